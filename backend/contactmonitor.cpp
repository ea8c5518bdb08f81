/*
 * Holds one contact URI, fixed at construction, and the contact now known for it. setContact()
 * stores the new pointer before it signals, so a slot that calls contact() already gets the new
 * value.
 */
#include <Orvel/contactmonitor.h>

namespace Orvel
{

class ContactMonitorPrivate
{
public:
    QString contactUri;
    AbstractContact::Ptr contact;
};

ContactMonitor::ContactMonitor(const QString &contactUri)
    : d(new ContactMonitorPrivate)
{
    d->contactUri = contactUri;
}

ContactMonitor::~ContactMonitor() = default;

QString ContactMonitor::contactUri() const
{
    return d->contactUri;
}

AbstractContact::Ptr ContactMonitor::contact() const
{
    return d->contact;
}

void ContactMonitor::setContact(const AbstractContact::Ptr &contact)
{
    if (d->contact != contact) {
        d->contact = contact;
    }
    // Emitted also for the same pointer: the object itself may have changed.
    Q_EMIT contactChanged();
}

}
