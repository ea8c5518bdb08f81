/*
 * Keeps contacts in memory by URI and announces changes to the monitors that data sources over the
 * book have created. Sources and monitors hold the book through guarded pointers, and the book
 * holds its monitors the same way, so either side may be destroyed first. Adding or removing
 * alters the map first and then emits on a list of the surviving monitors. The source passes its
 * own add and delete requests to the book, so they reach the monitors by the same route.
 */
#include "fakeaddressbook.h"
#include "fakecontact.h"
#include "fakecontactsource.h"

#include <Orvel/allcontactsmonitor.h>

namespace OrvelTest
{

class FakeContactsMonitor : public Orvel::AllContactsMonitor
{
public:
    explicit FakeContactsMonitor(FakeAddressBook *book)
        : m_book(book)
    {
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_book ? m_book->contacts() : QMap<QString, Orvel::AbstractContact::Ptr>();
    }

    void finish(bool success)
    {
        emitInitialFetchComplete(success);
    }

    void setReadError(const QString &path, const QString &message)
    {
        if (message.isEmpty()) {
            clearReadError(path);
        } else {
            reportReadError(path, message);
        }
    }

private:
    // The source may outlive the book (the plugin manager deletes sources at exit).
    QPointer<FakeAddressBook> m_book;
};

FakeAddressBook::FakeAddressBook(const QString &sourceId, QObject *parent)
    : QObject(parent)
    , m_sourceId(sourceId)
{
}

FakeAddressBook::~FakeAddressBook() = default;

QString FakeAddressBook::sourceId() const
{
    return m_sourceId;
}

Orvel::AbstractContact::Ptr FakeAddressBook::add(const QString &uri, const QVariantMap &properties, bool editable)
{
    Orvel::AbstractContact::Ptr contact(new FakeContact(properties, editable));
    addObject(uri, contact);
    return contact;
}

void FakeAddressBook::addObject(const QString &uri, const Orvel::AbstractContact::Ptr &contact)
{
    // The map is updated before the signal goes out, so a slot that asks the book for its contacts
    // already finds the new one.
    m_contacts.insert(uri, contact);
    const auto monitors = liveMonitors();
    for (FakeContactsMonitor *monitor : monitors) {
        Q_EMIT monitor->contactAdded(uri, contact);
    }
}

void FakeAddressBook::change(const QString &uri, const QVariantMap &properties)
{
    Orvel::AbstractContact::Ptr contact = m_contacts.value(uri);
    if (!contact) {
        contact = new FakeContact(properties);
    } else if (auto fake = dynamic_cast<FakeContact *>(contact.data())) {
        // Updating in place keeps the object identity, so a holder of the pointer reads the new
        // values even before the signal arrives.
        fake->setProperties(properties);
    } else if (auto readOnly = dynamic_cast<FakeReadOnlyContact *>(contact.data())) {
        readOnly->setProperties(properties);
    }
    const auto monitors = liveMonitors();
    for (FakeContactsMonitor *monitor : monitors) {
        Q_EMIT monitor->contactChanged(uri, contact);
    }
}

void FakeAddressBook::setReadError(const QString &path, const QString &message)
{
    const auto monitors = liveMonitors();
    for (FakeContactsMonitor *monitor : monitors) {
        monitor->setReadError(path, message);
    }
}

void FakeAddressBook::remove(const QString &uri)
{
    m_contacts.remove(uri);
    const auto monitors = liveMonitors();
    for (FakeContactsMonitor *monitor : monitors) {
        Q_EMIT monitor->contactRemoved(uri);
    }
}

Orvel::AbstractContact::Ptr FakeAddressBook::contact(const QString &uri) const
{
    return m_contacts.value(uri);
}

QMap<QString, Orvel::AbstractContact::Ptr> FakeAddressBook::contacts() const
{
    return m_contacts;
}

void FakeAddressBook::finishInitialFetch(bool success, Qt::ConnectionType type)
{
    const auto monitors = liveMonitors();
    for (FakeContactsMonitor *monitor : monitors) {
        if (type == Qt::QueuedConnection) {
            // The monitor is the context object, so the queued call is dropped if the monitor is
            // destroyed before the event loop gets to it.
            QMetaObject::invokeMethod(
                monitor,
                [monitor, success] {
                    monitor->finish(success);
                },
                Qt::QueuedConnection);
        } else {
            monitor->finish(success);
        }
    }
}

void FakeAddressBook::setCompleteOnCreate(bool complete, bool success)
{
    m_completeOnCreate = complete;
    m_completeSuccess = success;
}

int FakeAddressBook::monitorsCreated() const
{
    return m_monitorsCreated;
}

Orvel::AllContactsMonitor *FakeAddressBook::liveMonitor() const
{
    const auto monitors = liveMonitors();
    // Monitors are appended as they are created and liveMonitors() keeps that order, so the last
    // one is the newest.
    return monitors.isEmpty() ? nullptr : monitors.last();
}

FakeContactSource *FakeAddressBook::createSource(QObject *parent)
{
    return new FakeContactSource(this, parent);
}

Orvel::AllContactsMonitor *FakeAddressBook::createMonitor()
{
    auto monitor = new FakeContactsMonitor(this);
    ++m_monitorsCreated;
    m_monitors.append(monitor);
    if (m_completeOnCreate) {
        // This runs before the caller has the pointer, so the caller cannot have connected to the
        // monitor yet.
        monitor->finish(m_completeSuccess);
    }
    return monitor;
}

QList<FakeContactsMonitor *> FakeAddressBook::liveMonitors() const
{
    QList<FakeContactsMonitor *> result;
    for (const QPointer<FakeContactsMonitor> &monitor : m_monitors) {
        // A destroyed monitor stays in m_monitors as a null entry and is skipped here.
        if (monitor) {
            result.append(monitor);
        }
    }
    return result;
}

QString FakeAddressBook::nextGeneratedUri()
{
    QString uri;
    do {
        uri = m_sourceId + QStringLiteral("://new-") + QString::number(++m_generated);
    } while (m_contacts.contains(uri));
    return uri;
}

FakeContactSource::FakeContactSource(FakeAddressBook *book, QObject *parent)
    : Orvel::BasePersonsDataSourceV2(parent)
    , m_book(book)
    , m_sourceId(book ? book->sourceId() : QString())
{
}

FakeContactSource::~FakeContactSource() = default;

QString FakeContactSource::sourceId() const
{
    return m_sourceId;
}

bool FakeContactSource::addContact(const QVariantMap &properties)
{
    // Only the presence of the key is checked, so an empty name is accepted.
    if (!m_book || !properties.contains(Orvel::AbstractContact::NameProperty)) {
        return false;
    }
    m_book->add(m_book->nextGeneratedUri(), properties);
    return true;
}

bool FakeContactSource::deleteContact(const QString &uri)
{
    // Stricter than the book's own remove(): an unknown URI is refused and no contactRemoved goes
    // out.
    if (!m_book || !m_book->contact(uri)) {
        return false;
    }
    m_book->remove(uri);
    return true;
}

FakeAddressBook *FakeContactSource::addressBook() const
{
    return m_book;
}

Orvel::AllContactsMonitor *FakeContactSource::createAllContactsMonitor()
{
    if (!m_book) {
        return new FakeContactsMonitor(nullptr);
    }
    return m_book->createMonitor();
}

}
