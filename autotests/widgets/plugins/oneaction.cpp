// Action plugin making one e-mail action, and none for a person without an address.
#include "testplugincounters.h"

#include "abstractpersonaction.h"
#include "actions.h"
#include "persondata.h"
#include "pluginfactory.h"

#include <QAction>

class OneAction : public Orvel::AbstractPersonAction
{
    Q_OBJECT
public:
    OneAction(QObject *parent, const QVariantList &args)
        : Orvel::AbstractPersonAction(parent)
    {
        Q_UNUSED(args)
        TestPluginCounters::add("liveActionProviders", 1);
    }
    ~OneAction() override
    {
        TestPluginCounters::add("liveActionProviders", -1);
    }

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override
    {
        if (data.email().isEmpty()) {
            return {};
        }
        auto *action = new QAction(QStringLiteral("Mail ") + data.email(), parent);
        action->setProperty("actionType", Orvel::SendEmailAction);
        action->setProperty("provider", QVariant::fromValue<QObject *>(this));
        return {action};
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(OneActionFactory, "oneaction.json", registerPlugin<OneAction>();)

#include "oneaction.moc"
