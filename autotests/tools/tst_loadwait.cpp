/*
 * Checks how LoadWait::wait() ends, with a PersonsModel fed by a scripted contact source. Timers
 * add contacts and end the fetch while the wait is running, so it must let the event loop turn.
 * The environment is set up once and reset after every row.
 */
#include "loadwait.h"
#include "storeenvironment.h"

#include "personsmodel.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <QTimer>

#include <memory>

using OrvelTest::StoreEnvironment;

// Lets the enum be stored in a QVariant, which the test data column needs.
Q_DECLARE_METATYPE(LoadWait::Outcome)

class LoadWaitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void outcome_data();
    void outcome();

private:
    StoreEnvironment m_env;
};

void LoadWaitTest::initTestCase()
{
    QVERIFY(m_env.setUp());
}

void LoadWaitTest::cleanup()
{
    QVERIFY(m_env.reset());
}

// The source adds a contact at each of the given times and ends its fetch at another (or never);
// the wait gives up only after the idle limit has passed with no change at all.
void LoadWaitTest::outcome_data()
{
    QTest::addColumn<QList<int>>("additionsMs");
    QTest::addColumn<int>("finishMs"); // -1: never
    QTest::addColumn<bool>("finishOk");
    QTest::addColumn<int>("idleLimitMs");
    QTest::addColumn<LoadWait::Outcome>("expected");

    const QList<int> steady{100, 200, 300, 400, 500, 600, 700, 800};
    QTest::newRow("loads at once") << QList<int>{} << 0 << true << 300 << LoadWait::Loaded;
    // The gaps are 100 ms, well below the limit of 350, although the whole load takes 900.
    QTest::newRow("a steady trickle outlasts the limit") << steady << 900 << true << 350 << LoadWait::Loaded;
    QTest::newRow("loads with errors") << QList<int>{50} << 100 << false << 300 << LoadWait::LoadedWithErrors;
    QTest::newRow("never starts") << QList<int>{} << -1 << true << 200 << LoadWait::Stalled;
    QTest::newRow("stalls after a start") << QList<int>{50, 100} << -1 << true << 200 << LoadWait::Stalled;
    // After the addition at 200 ms nothing happens for 700 ms, more than the 250 allowed, so the
    // wait ends before the fetch does.
    QTest::newRow("a gap longer than the limit") << QList<int>{100, 200} << 900 << true << 250 << LoadWait::Stalled;
}

void LoadWaitTest::outcome()
{
    QFETCH(QList<int>, additionsMs);
    QFETCH(int, finishMs);
    QFETCH(bool, finishOk);
    QFETCH(int, idleLimitMs);
    QFETCH(LoadWait::Outcome, expected);

    auto model = std::make_unique<Orvel::PersonsModel>();
    // Checks the model's signals and indexes at each change and fails the test on an
    // inconsistency.
    QAbstractItemModelTester tester(model.get());
    // Context of all the timers: when it goes at the end of the row, those still pending are
    // cancelled, such as the finish at 900 ms after a stall, and cannot fire into the next row.
    QObject timers;
    for (int n = 0; n < additionsMs.size(); ++n) {
        QTimer::singleShot(additionsMs.at(n), &timers, [this, n]() {
            m_env.book().add(QStringLiteral("fake://%1").arg(n), {{QStringLiteral("name"), QStringLiteral("Contact %1").arg(n)}});
        });
    }
    if (finishMs >= 0) {
        QTimer::singleShot(finishMs, &timers, [this, finishOk]() {
            m_env.book().finishInitialFetch(finishOk);
        });
    }

    LoadWait loading(model.get(), idleLimitMs);
    QCOMPARE(loading.wait(), expected);
    // Rows are counted only after a finished load, when every addition must have arrived.
    if (expected != LoadWait::Stalled) {
        QCOMPARE(model->rowCount(), additionsMs.size());
    }
}

QTEST_GUILESS_MAIN(LoadWaitTest)

#include "tst_loadwait.moc"
