#include "csvdatasource.h"
#include "csvstore.h"
#include "storecontactsmonitor.h"

class CsvDataSourcePrivate
{
public:
    CsvStore store;
};

CsvDataSource::CsvDataSource(QObject *parent, const QVariantList &args)
    : BasePersonsDataSource(parent, args)
    , d(std::make_unique<CsvDataSourcePrivate>())
{
}

CsvDataSource::~CsvDataSource() = default;

QString CsvDataSource::sourceId() const
{
    return QStringLiteral("csv");
}

Orvel::AllContactsMonitor *CsvDataSource::createAllContactsMonitor()
{
    auto *monitor = new StoreContactsMonitor<CsvStore>(&d->store);
    // Exports are small: read at once, before the end of the fetch is reported.
    d->store.load();
    monitor->followReadErrors();
    monitor->finishLater(d->store.loadSucceeded());
    return monitor;
}
