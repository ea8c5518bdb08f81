/*
 * Checks the signals and state that monitors offer, with the test itself playing the part of the
 * backend. Changes go into a ScriptedMonitor, and a DefaultContactMonitor narrows its signals down
 * to one URI and reports them as its own contactChanged. Signal spies count the emissions, and
 * pointer comparisons show that the very same contact object comes through.
 */
#include <Orvel/defaultcontactmonitor.h>
#include "testsource.h"

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

int ScriptedMonitor::alive = 0;

namespace
{
AbstractContact::Ptr contactNamed(const QString &name)
{
    return AbstractContact::Ptr(new MapContact({{AbstractContact::NameProperty, name}}));
}

// Exposes the protected setter so the test can drive a bare ContactMonitor.
class SettableMonitor : public ContactMonitor
{
public:
    using ContactMonitor::ContactMonitor;
    using ContactMonitor::setContact;
};
}

class MonitorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialFetchFlags();
    void setContactAlwaysNotifies();
    void defaultMonitorPicksUpKnownContact();
    void defaultMonitorFollowsItsUriOnly();
    void defaultMonitorKeepsAllContactsMonitorAlive();
    void queuedSignalsCarryContacts();
};

// Each report sets both flags again and emits again, failure included.
void MonitorsTest::initialFetchFlags()
{
    ScriptedMonitor monitor;
    QVERIFY(!monitor.isInitialFetchComplete());
    QVERIFY(!monitor.initialFetchSuccess());
    // The qualified call bypasses the override in ScriptedMonitor and reaches the base version,
    // which has no contacts to offer.
    QVERIFY(monitor.AllContactsMonitor::contacts().isEmpty());

    QSignalSpy spy(&monitor, &AllContactsMonitor::initialFetchComplete);
    QVERIFY(spy.isValid());
    monitor.finish(false);
    QVERIFY(monitor.isInitialFetchComplete());
    QVERIFY(!monitor.initialFetchSuccess());
    monitor.finish(true);
    QVERIFY(monitor.initialFetchSuccess());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
}

void MonitorsTest::setContactAlwaysNotifies()
{
    SettableMonitor monitor(QStringLiteral("scripted:/a"));
    QCOMPARE(monitor.contactUri(), QStringLiteral("scripted:/a"));
    QVERIFY(!monitor.contact());
    QSignalSpy spy(&monitor, &ContactMonitor::contactChanged);
    const auto contact = contactNamed(QStringLiteral("A"));
    monitor.setContact(contact);
    // The same handle is set twice on purpose: the monitor does not compare old with new, so the
    // spy counts 2.
    monitor.setContact(contact);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(monitor.contact().data(), contact.data());
}

void MonitorsTest::defaultMonitorPicksUpKnownContact()
{
    QSharedPointer<ScriptedMonitor> all(new ScriptedMonitor);
    const auto contact = contactNamed(QStringLiteral("A"));
    // Written straight into the map without a signal, so the monitor can learn of this contact
    // only by reading contacts() while it is constructed.
    all->known.insert(QStringLiteral("scripted:/a"), contact);

    DefaultContactMonitor known(QStringLiteral("scripted:/a"), all);
    QCOMPARE(known.contact().data(), contact.data());
    DefaultContactMonitor unknown(QStringLiteral("scripted:/b"), all);
    QVERIFY(!unknown.contact());
}

// Only signals for exactly the monitored URI reach it; letter case matters.
void MonitorsTest::defaultMonitorFollowsItsUriOnly()
{
    QSharedPointer<ScriptedMonitor> all(new ScriptedMonitor);
    DefaultContactMonitor monitor(QStringLiteral("scripted:/a"), all);
    QSignalSpy spy(&monitor, &ContactMonitor::contactChanged);

    all->add(QStringLiteral("scripted:/b"), contactNamed(QStringLiteral("B")));
    all->add(QStringLiteral("scripted:/A"), contactNamed(QStringLiteral("upper")));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!monitor.contact());

    const auto first = contactNamed(QStringLiteral("A"));
    all->add(QStringLiteral("scripted:/a"), first);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(monitor.contact().data(), first.data());

    const auto replacement = contactNamed(QStringLiteral("A2"));
    all->change(QStringLiteral("scripted:/a"), replacement);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(monitor.contact().data(), replacement.data());

    all->remove(QStringLiteral("scripted:/b"));
    QCOMPARE(spy.count(), 2);
    all->remove(QStringLiteral("scripted:/a"));
    // The count went 1, 2, 3 for the add, change and removal of /a; a removal is reported as a
    // change to a null contact.
    QCOMPARE(spy.count(), 3);
    QVERIFY(!monitor.contact());

    // Removal does not end the monitoring: a later add under the same URI is picked up again.
    all->add(QStringLiteral("scripted:/a"), first);
    QCOMPARE(monitor.contact().data(), first.data());
}

void MonitorsTest::defaultMonitorKeepsAllContactsMonitorAlive()
{
    QCOMPARE(ScriptedMonitor::alive, 0);
    // The temporary shared pointer is gone after this statement, so from then on only the contact
    // monitor keeps the ScriptedMonitor alive.
    auto *monitor = new DefaultContactMonitor(QStringLiteral("scripted:/a"), QSharedPointer<ScriptedMonitor>(new ScriptedMonitor));
    QCOMPARE(ScriptedMonitor::alive, 1);
    delete monitor;
    QCOMPARE(ScriptedMonitor::alive, 0);
}

// The signal argument type is registered, so a queued connection delivers the contact.
void MonitorsTest::queuedSignalsCarryContacts()
{
    ScriptedMonitor monitor;
    AbstractContact::Ptr received;
    QObject receiver;
    // A queued call has to copy its arguments, which Qt can do only for types known to its
    // meta-type system.
    connect(&monitor, &AllContactsMonitor::contactAdded, &receiver, [&](const QString &, const AbstractContact::Ptr &contact) {
        received = contact;
    }, Qt::QueuedConnection);
    const auto contact = contactNamed(QStringLiteral("A"));
    monitor.add(QStringLiteral("scripted:/a"), contact);
    // Nothing has arrived yet because the event loop has not run; QTRY_COMPARE then spins it until
    // the queued call is delivered.
    QVERIFY(!received);
    QTRY_COMPARE(received.data(), contact.data());
}

QTEST_GUILESS_MAIN(MonitorsTest)
#include "tst_monitors.moc"
