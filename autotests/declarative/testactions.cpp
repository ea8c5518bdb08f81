// Action plugin for the actions model tests: one e-mail action per address of the person, in
// the person's order, and a call action without a kind for a person with a phone number.
#include <Orvel/abstractcontact.h>
#include <Orvel/abstractpersonaction.h>
#include <Orvel/actions.h>
#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>

#include <QAction>
#include <QIcon>

class TestActions : public Orvel::AbstractPersonAction
{
    Q_OBJECT
public:
    TestActions(QObject *parent, const QVariantList &args)
        : Orvel::AbstractPersonAction(parent)
    {
        Q_UNUSED(args)
    }

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override
    {
        QList<QAction *> actions;
        const QStringList emails = data.allEmails();
        for (const QString &email : emails) {
            auto *action = new QAction(QIcon::fromTheme(QStringLiteral("mail-message-new")), QStringLiteral("Mail ") + email, parent);
            action->setToolTip(QStringLiteral("Write to ") + email);
            action->setProperty("actionType", Orvel::SendEmailAction);
            actions.append(action);
        }
        const QString phone = data.contactCustomProperty(Orvel::AbstractContact::PhoneNumberProperty).toString();
        if (!phone.isEmpty()) {
            actions.append(new QAction(QStringLiteral("Call ") + phone, parent));
        }
        return actions;
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(TestActionsFactory, "testactions.json", registerPlugin<TestActions>();)

#include "testactions.moc"
