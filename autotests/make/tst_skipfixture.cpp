// A QtTest program whose rows pass, skip or fail as ORVEL_SKIP_FIXTURE says, for checking how
// ctest reports each outcome (ctestskips.sh). Without the variable every row passes.
#include <QTest>

class SkipFixture : public QObject
{
    Q_OBJECT
    const QByteArray mode = qgetenv("ORVEL_SKIP_FIXTURE");

private Q_SLOTS:
    void initTestCase()
    {
        if (mode == "init")
            QSKIP("skipped in initTestCase");
    }
    void row_data()
    {
        QTest::addColumn<bool>("first");
        QTest::newRow("first") << true;
        QTest::newRow("second") << false;
    }
    void row()
    {
        QFETCH(bool, first);
        if (mode == "rows" || (first && (mode == "some" || mode == "fail")))
            QSKIP("skipped row");
        QVERIFY(mode != "fail");
    }
    void cleanupTestCase() { }
};

QTEST_GUILESS_MAIN(SkipFixture)
#include "tst_skipfixture.moc"
