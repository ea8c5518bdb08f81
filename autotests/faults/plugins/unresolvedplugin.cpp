// A data source built against a function that no library provides, as a plugin built for
// another version of its dependencies would be. Linked with undefined symbols allowed.
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/pluginfactory.h>

void orvelFaultsFunctionNobodyProvides();

class UnresolvedSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    UnresolvedSource(QObject *parent, const QVariantList &args)
        : Orvel::BasePersonsDataSource(parent, args)
    {
        orvelFaultsFunctionNobodyProvides();
    }

    QString sourceId() const override
    {
        return QStringLiteral("unresolved");
    }

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        return new Orvel::AllContactsMonitor;
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(UnresolvedFactory, "faultplugin.json", registerPlugin<UnresolvedSource>();)

#include "unresolvedplugin.moc"
