// A data-source plugin linked the way plugin authors are told to: against OrvelBackend alone.
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/pluginfactory.h>

// Adds nothing to the base class; the source only needs a concrete monitor to hand out.
class EmptyMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
};

class BackendOnlySource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    BackendOnlySource(QObject *parent, const QVariantList &args)
        : Orvel::BasePersonsDataSource(parent, args)
    {
    }
    QString sourceId() const override
    {
        return QStringLiteral("backendonly");
    }

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        // Created without a parent, so ownership passes to the caller of this hook.
        return new EmptyMonitor;
    }
};

// The Id in this JSON is what the link test compares with "backendonly".
ORVEL_PLUGIN_FACTORY_WITH_JSON(BackendOnlyFactory, "backendonly.json", registerPlugin<BackendOnlySource>();)

#include "backendonlyplugin.moc"
