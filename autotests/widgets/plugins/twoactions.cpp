// Action plugin making a chat and a call action.
#include "testplugincounters.h"

#include "abstractpersonaction.h"
#include "actions.h"
#include "persondata.h"
#include "pluginfactory.h"

#include <QAction>

class TwoActions : public Orvel::AbstractPersonAction
{
    Q_OBJECT
public:
    TwoActions(QObject *parent, const QVariantList &args)
        : Orvel::AbstractPersonAction(parent)
    {
        Q_UNUSED(args)
        TestPluginCounters::add("liveActionProviders", 1);
    }
    ~TwoActions() override
    {
        TestPluginCounters::add("liveActionProviders", -1);
    }

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override
    {
        QList<QAction *> actions;
        actions << makeAction(QStringLiteral("Chat with ") + data.name(), Orvel::TextChatAction, data.personUri(), parent);
        actions << makeAction(QStringLiteral("Call ") + data.name(), Orvel::AudioCallAction, data.personUri(), parent);
        return actions;
    }

private:
    QAction *makeAction(const QString &text, Orvel::ActionType type, const QString &uri, QObject *parent)
    {
        auto *action = new QAction(text, parent);
        action->setProperty("actionType", type);
        action->setProperty("provider", QVariant::fromValue<QObject *>(this));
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
