/*
 * Hands out shared monitors, creating one only when no live one exists. Both request methods try a
 * weak reference first, then call the virtual create method and remember its result weakly, so the
 * monitor dies with its last holder. A default contact monitor is built on the all-contacts
 * monitor, so asking for a single contact can create both.
 */
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/defaultcontactmonitor.h>

#include <QHash>
#include <QWeakPointer>

namespace Orvel
{

class BasePersonsDataSourcePrivate
{
public:
    QWeakPointer<AllContactsMonitor> allContactsMonitor;
    // Entries of dead monitors stay until the URI is asked for again.
    QHash<QString, QWeakPointer<ContactMonitor>> contactMonitors;
};

BasePersonsDataSource::BasePersonsDataSource(QObject *parent, const QVariantList &args)
    : QObject(parent)
    , d(new BasePersonsDataSourcePrivate)
{
    Q_UNUSED(args)
}

BasePersonsDataSource::~BasePersonsDataSource() = default;

QSharedPointer<AllContactsMonitor> BasePersonsDataSource::allContactsMonitor()
{
    QSharedPointer<AllContactsMonitor> monitor = d->allContactsMonitor.toStrongRef();
    if (!monitor) {
        monitor.reset(createAllContactsMonitor());
        d->allContactsMonitor = monitor;
    }
    return monitor;
}

QSharedPointer<ContactMonitor> BasePersonsDataSource::contactMonitor(const QString &contactUri)
{
    // Inserts an empty entry for a new URI. The reference is written again after
    // createContactMonitor(), so an override of that method must not add entries to this hash,
    // which could move them.
    QWeakPointer<ContactMonitor> &entry = d->contactMonitors[contactUri];
    QSharedPointer<ContactMonitor> monitor = entry.toStrongRef();
    if (!monitor) {
        monitor.reset(createContactMonitor(contactUri));
        entry = monitor;
    }
    return monitor;
}

ContactMonitor *BasePersonsDataSource::createContactMonitor(const QString &contactUri)
{
    return new DefaultContactMonitor(contactUri, allContactsMonitor());
}

// Empty for now: it is there so that members can be added without changing the class size.
class BasePersonsDataSourceV2Private
{
};

BasePersonsDataSourceV2::BasePersonsDataSourceV2(QObject *parent, const QVariantList &args)
    : BasePersonsDataSource(parent, args)
    , d(new BasePersonsDataSourceV2Private)
{
}

BasePersonsDataSourceV2::~BasePersonsDataSourceV2() = default;

}
