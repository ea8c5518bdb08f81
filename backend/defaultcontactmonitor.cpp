/*
 * Follows one contact by listening to an all-contacts monitor and passing on only the signals
 * whose URI equals its own. The constructor connects, then looks up the contact known now;
 * afterwards the three slots keep it current through setContact().
 */
#include <Orvel/defaultcontactmonitor.h>

using namespace Orvel;

class DefaultContactMonitorPrivate
{
public:
    QSharedPointer<AllContactsMonitor> allContactsMonitor;
};

DefaultContactMonitor::DefaultContactMonitor(const QString &contactUri, const QSharedPointer<AllContactsMonitor> &allContactsMonitor)
    : ContactMonitor(contactUri)
    , d(new DefaultContactMonitorPrivate{allContactsMonitor})
{
    connect(allContactsMonitor.data(), &AllContactsMonitor::contactAdded, this, &DefaultContactMonitor::onContactAdded);
    connect(allContactsMonitor.data(), &AllContactsMonitor::contactRemoved, this, &DefaultContactMonitor::onContactRemoved);
    connect(allContactsMonitor.data(), &AllContactsMonitor::contactChanged, this, &DefaultContactMonitor::onContactChanged);

    // The map is returned by value, so it is held in a local for the iterator to stay valid.
    const auto contacts = allContactsMonitor->contacts();
    const auto it = contacts.constFind(contactUri);
    if (it != contacts.constEnd()) {
        // Nobody can be connected to this object yet, so the signal emitted here goes unheard:
        // users read contact() once after creation.
        setContact(it.value());
    }
}

DefaultContactMonitor::~DefaultContactMonitor()
{
    // Release the all-contacts monitor before the base part goes; this may destroy it.
    d->allContactsMonitor.reset();
}

void DefaultContactMonitor::onContactAdded(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    if (contactUri == this->contactUri()) {
        setContact(contact);
    }
}

void DefaultContactMonitor::onContactChanged(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    if (contactUri == this->contactUri()) {
        setContact(contact);
    }
}

void DefaultContactMonitor::onContactRemoved(const QString &contactUri)
{
    if (contactUri == this->contactUri()) {
        // Only the contact becomes null. The connections stay, so a later contactAdded() for the
        // same URI fills it again.
        setContact(AbstractContact::Ptr());
    }
}
