#ifndef ORVELTEST_FAKEADDRESSBOOK_H
#define ORVELTEST_FAKEADDRESSBOOK_H

#include "orveltestsupport_export.h"

#include <Orvel/abstractcontact.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace Orvel
{
class AllContactsMonitor;
}

namespace OrvelTest
{
class FakeContactSource;
class FakeContactsMonitor;

/**
 * The test face of an in-memory data source: a contact list that a test drives.
 *
 * Contact URIs should have the source id as URL scheme ("fake://1" for the id "fake"), so that
 * code finding a source by scheme finds this one. Every change is announced on the live
 * monitors at once, with direct calls. The book does not check what a test asks for: adding a
 * URI twice, changing or removing an unknown one emits the signal anyway, as a faulty source
 * would.
 */
class ORVELTESTSUPPORT_EXPORT FakeAddressBook : public QObject
{
    Q_OBJECT
public:
    explicit FakeAddressBook(const QString &sourceId = QStringLiteral("fake"), QObject *parent = nullptr);
    ~FakeAddressBook() override;

    QString sourceId() const;

    /** Stores a new FakeContact (replacing any under @p uri) and emits contactAdded with it. */
    Orvel::AbstractContact::Ptr add(const QString &uri, const QVariantMap &properties = {}, bool editable = true);
    /** Stores @p contact under @p uri and emits contactAdded with it. */
    void addObject(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    /**
     * Replaces the properties of the stored fake contact in place and emits contactChanged with
     * that same object. For a URI the book does not hold, emits contactChanged with a fresh
     * contact and stores nothing.
     */
    void change(const QString &uri, const QVariantMap &properties);
    /** Forgets the contact and emits contactRemoved (also for an unknown URI). */
    void remove(const QString &uri);
    /** The stored contact, or null. */
    Orvel::AbstractContact::Ptr contact(const QString &uri) const;
    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    /** Reports the end of the initial fetch on every live monitor, now or through the event loop. */
    void finishInitialFetch(bool success = true, Qt::ConnectionType type = Qt::DirectConnection);
    /** Reports (or, with an empty @p message, clears) a read error on every live monitor. */
    void setReadError(const QString &path, const QString &message);

    /** Makes every monitor created from now on complete its fetch at creation. */
    void setCompleteOnCreate(bool complete, bool success = true);

    /** How many all-contacts monitors the sources over this book have created. */
    int monitorsCreated() const;
    /** The most recently created monitor that is still alive, or null. */
    Orvel::AllContactsMonitor *liveMonitor() const;

    /** A data source over this book; it does not own the book. */
    FakeContactSource *createSource(QObject *parent = nullptr);

private:
    friend class FakeContactSource;
    Orvel::AllContactsMonitor *createMonitor();
    QList<FakeContactsMonitor *> liveMonitors() const;
    QString nextGeneratedUri();

    QString m_sourceId;
    QMap<QString, Orvel::AbstractContact::Ptr> m_contacts;
    QList<QPointer<FakeContactsMonitor>> m_monitors;
    int m_monitorsCreated = 0;
    int m_generated = 0;
    bool m_completeOnCreate = false;
    bool m_completeSuccess = true;
};

}

#endif
