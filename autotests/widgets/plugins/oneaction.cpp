// Action plugin making one e-mail action, and none for a person without an address.
#include "countedpersonaction.h"

#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>

class OneAction : public CountedPersonAction
{
    Q_OBJECT
public:
    using CountedPersonAction::CountedPersonAction;

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override
    {
        if (data.email().isEmpty()) {
            return {};
        }
        return {newAction(QStringLiteral("Mail ") + data.email(), Orvel::SendEmailAction, parent)};
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(OneActionFactory, "oneaction.json", registerPlugin<OneAction>();)

#include "oneaction.moc"
