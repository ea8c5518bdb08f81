// A data source filed under several ids is released once when the process exits.

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

class SharedSourceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void releasedOnceAtExit_data();
    void releasedOnceAtExit();
};

// These strings are the helper's own argument values; it exits with 2 for others, which fails the
// row.
void SharedSourceTest::releasedOnceAtExit_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("added under two ids") << "added twice";
    QTest::newRow("handed in under two ids") << "handed in together";
    QTest::newRow("one of its ids given another source") << "one id replaced";
}

// Needs a process of its own, because the sources are released after the helper's main() has
// returned.
void SharedSourceTest::releasedOnceAtExit()
{
    QFETCH(QString, how);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/shared-source"), {how});
    QVERIFY2(helper.waitForStarted(10000), qPrintable(helper.errorString()));
    QVERIFY(helper.waitForFinished(30000));
    // A crash during that release shows up here, even though main() returned 0. Exit code 3 would
    // mean the model had no rows.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SharedSourceTest)

#include "tst_sharedsource.moc"
