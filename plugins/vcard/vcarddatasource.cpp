/*
 * Presents one VCardStore, built from the settings map, as a persons data source: additions,
 * removals and the last write error go straight to it, and the contacts monitor works on that same
 * store.
 */
#include "vcarddatasource.h"
#include "vcardstore.h"
#include "storecontactsmonitor.h"

class VCardDataSourcePrivate
{
public:
    explicit VCardDataSourcePrivate(const QVariantMap &settings)
        : store(settings)
    {
    }

    VCardStore store;
};

// Without arguments value(0) is an invalid QVariant, which toMap() turns into an empty map, so the
// store gets no settings.
VCardDataSource::VCardDataSource(QObject *parent, const QVariantList &args)
    : BasePersonsDataSourceV2(parent, args)
    , d(std::make_unique<VCardDataSourcePrivate>(args.value(0).toMap()))
{
}

VCardDataSource::~VCardDataSource() = default;

QString VCardDataSource::sourceId() const
{
    return QStringLiteral("vcard");
}

bool VCardDataSource::addContact(const QVariantMap &properties)
{
    return d->store.addContact(properties);
}

bool VCardDataSource::deleteContact(const QString &uri)
{
    return d->store.deleteContact(uri);
}

QString VCardDataSource::lastWriteError() const
{
    return d->store.lastWriteError();
}

Orvel::AllContactsMonitor *VCardDataSource::createAllContactsMonitor()
{
    auto *monitor = new StoreContactsMonitor<VCardStore>(&d->store);
    monitor->followReadErrors();
    monitor->finishWithLoad(d->store.loadSucceeded());
    return monitor;
}
