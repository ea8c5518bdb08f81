/*
 * Checks how the data source base class shares, recreates and releases the monitors it hands out.
 * Each test asks a ScriptedSource for monitors, then looks at the pointers, the source's creation
 * counters or the count of living monitors. The tests expect the source to keep no monitor alive
 * by itself: the handles given out decide the lifetime.
 */
#include "testsource.h"

#include <QPointer>
#include <QTest>

using namespace Orvel;

// The header only declares this static member, so the program supplies its one definition.
int ScriptedMonitor::alive = 0;

class DataSourceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void allContactsMonitorIsShared();
    void allContactsMonitorIsRecreatedAfterRelease();
    void contactMonitorsAreSharedPerUri();
    void defaultContactMonitorHoldsAllContactsMonitor();
    void ownContactMonitorLeavesAllContactsMonitorAlone();
    void monitorsOutliveTheirSource();
};

void DataSourceTest::init()
{
    // Qt Test calls init before each test function, so a monitor leaked by one test fails the
    // next.
    QCOMPARE(ScriptedMonitor::alive, 0);
}

void DataSourceTest::allContactsMonitorIsShared()
{
    ScriptedSource source;
    const auto first = source.allContactsMonitor();
    const auto second = source.allContactsMonitor();
    QCOMPARE(first.data(), second.data());
    QCOMPARE(source.allCreated, 1);
}

// A released monitor is not resurrected: the next user gets a fresh one.
void DataSourceTest::allContactsMonitorIsRecreatedAfterRelease()
{
    ScriptedSource source;
    auto first = source.allContactsMonitor();
    // QPointer does not keep the object alive and turns null on its destruction, which proves that
    // reset deleted the monitor.
    QPointer<AllContactsMonitor> watch(first.data());
    first.reset();
    QVERIFY(watch.isNull());
    const auto second = source.allContactsMonitor();
    QVERIFY(second);
    QCOMPARE(source.allCreated, 2);
}

void DataSourceTest::contactMonitorsAreSharedPerUri()
{
    ScriptedSource source;
    const auto a1 = source.contactMonitor(QStringLiteral("scripted:/a"));
    const auto a2 = source.contactMonitor(QStringLiteral("scripted:/a"));
    const auto b = source.contactMonitor(QStringLiteral("scripted:/b"));
    QCOMPARE(a1.data(), a2.data());
    QVERIFY(a1.data() != b.data());
    // Three requests for two URIs make two monitors, because the second request for /a reuses the
    // first.
    QCOMPARE(source.contactCreated, 2);
    QCOMPARE(a1->contactUri(), QStringLiteral("scripted:/a"));
}

void DataSourceTest::defaultContactMonitorHoldsAllContactsMonitor()
{
    ScriptedSource source;
    auto contact = source.contactMonitor(QStringLiteral("scripted:/a"));
    QCOMPARE(source.allCreated, 1);
    QCOMPARE(ScriptedMonitor::alive, 1);
    // Nobody but the contact monitor holds the all-contacts monitor, yet it is reused.
    QCOMPARE(source.allContactsMonitor().data(), source.allContactsMonitor().data());
    QCOMPARE(source.allCreated, 1);
    contact.reset();
    QCOMPARE(ScriptedMonitor::alive, 0);
}

void DataSourceTest::ownContactMonitorLeavesAllContactsMonitorAlone()
{
    ScriptedSource source(true);
    const auto contact = source.contactMonitor(QStringLiteral("scripted:/a"));
    QVERIFY(contact);
    QCOMPARE(source.contactCreated, 1);
    QCOMPARE(source.allCreated, 0);
}

void DataSourceTest::monitorsOutliveTheirSource()
{
    QSharedPointer<AllContactsMonitor> all;
    QSharedPointer<ContactMonitor> contact;
    {
        ScriptedSource source;
        all = source.allContactsMonitor();
        contact = source.contactMonitor(QStringLiteral("scripted:/a"));
    }
    // Both handles lead to the same all-contacts monitor, so exactly one is alive after the source
    // is gone.
    QCOMPARE(ScriptedMonitor::alive, 1);
    QCOMPARE(contact->contactUri(), QStringLiteral("scripted:/a"));
    contact.reset();
    all.reset();
}

QTEST_GUILESS_MAIN(DataSourceTest)
#include "tst_basepersonsdatasource.moc"
