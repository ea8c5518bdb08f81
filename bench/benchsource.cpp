/*
 * Provides an in-memory data source for benchmarks. The map given to setContacts() is copied into
 * the next monitor created, which the benchmark reaches through liveMonitor() to announce
 * additions and changes. Announcing only emits the signal; the monitor's own map, and so
 * contacts(), stays as it was.
 */
#include "benchsource.h"

#include <QVariantList>

namespace OrvelBench
{

BenchContact::BenchContact(const QString &name, const QString &email, const QString &phoneNumber)
    : m_name(name)
    , m_email(email)
    , m_phoneNumber(phoneNumber)
{
}

BenchContact::~BenchContact() = default;

QVariant BenchContact::customProperty(const QString &key) const
{
    if (key == NameProperty) {
        return m_name;
    }
    if (key == EmailProperty) {
        return m_email;
    }
    if (key == PhoneNumberProperty) {
        return m_phoneNumber;
    }
    if (key == AllEmailsProperty) {
        return QVariantList{m_email};
    }
    if (key == AllPhoneNumbersProperty) {
        return QVariantList{m_phoneNumber};
    }
    return QVariant();
}

void BenchContact::setEmail(const QString &email)
{
    // Changes the contact in place and signals nothing; announceChanged() has to follow for models
    // to notice.
    m_email = email;
}

BenchMonitor::BenchMonitor(const ContactMap &contacts)
    : m_contacts(contacts)
{
    // Emitted before anyone can connect, so users must check isInitialFetchComplete() rather than
    // wait for the signal.
    emitInitialFetchComplete(true);
}

BenchMonitor::~BenchMonitor() = default;

ContactMap BenchMonitor::contacts()
{
    return m_contacts;
}

void BenchMonitor::announceAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact)
{
    Q_EMIT contactAdded(uri, contact);
}

void BenchMonitor::announceChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact)
{
    Q_EMIT contactChanged(uri, contact);
}

BenchSource::BenchSource(QObject *parent)
    : BasePersonsDataSource(parent)
{
}

BenchSource::~BenchSource() = default;

QString BenchSource::sourceId() const
{
    return QStringLiteral("bench");
}

void BenchSource::setContacts(const ContactMap &contacts)
{
    m_contacts = contacts;
}

BenchMonitor *BenchSource::liveMonitor() const
{
    return m_live;
}

Orvel::AllContactsMonitor *BenchSource::createAllContactsMonitor()
{
    auto *monitor = new BenchMonitor(m_contacts);
    // The QPointer does not own the monitor and turns null when its last holder releases it.
    m_live = monitor;
    return monitor;
}

}
