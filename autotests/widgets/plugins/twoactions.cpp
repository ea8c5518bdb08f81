// Action plugin making a chat and a call action.
#include "countedpersonaction.h"

#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>

// A trigger goes back to the provider that made the action, so the provider has to outlive its
// actions.
class TwoActions : public CountedPersonAction
{
    Q_OBJECT
public:
    using CountedPersonAction::CountedPersonAction;

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override
    {
        QList<QAction *> actions;
        // An unknown contact has an empty name, which leaves the text as "Chat with " with nothing
        // after it.
        actions << makeAction(QStringLiteral("Chat with ") + data.name(), Orvel::TextChatAction, data.personUri(), parent);
        actions << makeAction(QStringLiteral("Call ") + data.name(), Orvel::AudioCallAction, data.personUri(), parent);
        return actions;
    }

private:
    QAction *makeAction(const QString &text, Orvel::ActionType type, const QString &uri, QObject *parent)
    {
        QAction *action = newAction(text, type, parent);
        // Uses the provider when triggered, long after actionsForPerson() returned.
        connect(action, &QAction::triggered, this, [this, uri] {
            m_triggered.append(uri);
            qApp->setProperty("lastTriggered", m_triggered.join(QLatin1Char(',')));
        });
        return action;
    }

    QStringList m_triggered;
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(TwoActionsFactory, "twoactions.json", registerPlugin<TwoActions>();)

#include "twoactions.moc"
