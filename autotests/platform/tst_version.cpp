// The version header agrees with the project's version, and its check macro orders versions
// as their numbers do.
#include <Orvel/orvel_version.h>

#include <QTest>

// Compares the version macros with ORVEL_TEST_PROJECT_VERSION and with each other, then checks
// that packed version numbers compare as plain ints in version order.
class VersionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesTheProject()
    {
        QCOMPARE(QStringLiteral(ORVEL_VERSION_STRING), QStringLiteral(ORVEL_TEST_PROJECT_VERSION));
        QCOMPARE(QStringLiteral("%1.%2.%3").arg(ORVEL_VERSION_MAJOR).arg(ORVEL_VERSION_MINOR).arg(ORVEL_VERSION_PATCH),
                 QStringLiteral(ORVEL_VERSION_STRING));
        QCOMPARE(ORVEL_VERSION, ORVEL_VERSION_CHECK(ORVEL_VERSION_MAJOR, ORVEL_VERSION_MINOR, ORVEL_VERSION_PATCH));
    }

    void checkOrders_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("higher");
        QTest::newRow("patch") << ORVEL_VERSION_CHECK(1, 0, 0) << ORVEL_VERSION_CHECK(1, 0, 1);
        // Puts the highest patch tried here just below the next minor step, so a patch part that
        // reached into the minor part would fail the row.
        QTest::newRow("minor over any patch") << ORVEL_VERSION_CHECK(1, 0, 255) << ORVEL_VERSION_CHECK(1, 1, 0);
        QTest::newRow("major over any minor") << ORVEL_VERSION_CHECK(1, 255, 255) << ORVEL_VERSION_CHECK(2, 0, 0);
        // A macro that pasted its arguments in without parentheses could apply an operator to only
        // part of 1 + 1.
        QTest::newRow("arguments are expressions") << ORVEL_VERSION_CHECK(1, 1 + 1, 0) << ORVEL_VERSION_CHECK(1 + 1, 0, 0);
    }
    void checkOrders()
    {
        QFETCH(int, lower);
        QFETCH(int, higher);
        QVERIFY(lower < higher);
    }
};

QTEST_GUILESS_MAIN(VersionTest)
#include "tst_version.moc"
