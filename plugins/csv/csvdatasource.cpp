#include "csvdatasource.h"
#include "csvstore.h"

#include <QPointer>

namespace
{
class CsvContactsMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    explicit CsvContactsMonitor(CsvStore *store)
        : m_store(store)
    {
        connect(store, &CsvStore::contactAdded, this, &AllContactsMonitor::contactAdded);
        connect(store, &CsvStore::contactChanged, this, &AllContactsMonitor::contactChanged);
        connect(store, &CsvStore::contactRemoved, this, &AllContactsMonitor::contactRemoved);
        connect(store, &CsvStore::readErrorsChanged, this, &CsvContactsMonitor::followReadErrors);
        // Exports are small: read at once, and report the end of the fetch from the event loop,
        // after the creator has had the chance to connect.
        store->load();
        followReadErrors();
        const bool success = store->loadSucceeded();
        QMetaObject::invokeMethod(
            this,
            [this, success]() {
                emitInitialFetchComplete(success);
            },
            Qt::QueuedConnection);
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_store ? m_store->contacts() : QMap<QString, Orvel::AbstractContact::Ptr>();
    }

private:
    void followReadErrors()
    {
        setReadErrors(m_store ? m_store->readErrors() : QMap<QString, QString>());
    }

    // The source (and its store) may go before the last monitor does.
    QPointer<CsvStore> m_store;
};
}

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
    return new CsvContactsMonitor(&d->store);
}

#include "csvdatasource.moc"
