#include "vcarddatasource.h"
#include "vcardstore.h"

#include <QPointer>

namespace
{
class VCardContactsMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    explicit VCardContactsMonitor(VCardStore *store)
        : m_store(store)
    {
        connect(store, &VCardStore::contactAdded, this, &AllContactsMonitor::contactAdded);
        connect(store, &VCardStore::contactChanged, this, &AllContactsMonitor::contactChanged);
        connect(store, &VCardStore::contactRemoved, this, &AllContactsMonitor::contactRemoved);
        connect(store, &VCardStore::readErrorsChanged, this, &VCardContactsMonitor::followReadErrors);
        followReadErrors();
        if (store->isLoaded()) {
            const bool success = store->loadSucceeded();
            QMetaObject::invokeMethod(
                this,
                [this, success]() {
                    emitInitialFetchComplete(success);
                },
                Qt::QueuedConnection);
        } else {
            connect(store, &VCardStore::loadFinished, this, &VCardContactsMonitor::emitInitialFetchComplete);
            store->startLoading();
        }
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
    QPointer<VCardStore> m_store;
};
}

class VCardDataSourcePrivate
{
public:
    explicit VCardDataSourcePrivate(const QVariantMap &settings)
        : store(settings)
    {
    }

    VCardStore store;
};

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
    return new VCardContactsMonitor(&d->store);
}

#include "vcarddatasource.moc"
