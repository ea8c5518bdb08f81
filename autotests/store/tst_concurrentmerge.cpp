#include "databasefile.h"
#include <Orvel/personmanager.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Several processes merging into one file at once: no lost merge, no shared id, no damage.
class ConcurrentMergeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void disjointPairs_data();
    void disjointPairs();
    void mergesOutlastBusyWriters();
    void unmergedIdIsNotHandedOutByAnotherProcess();
};

void ConcurrentMergeTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void ConcurrentMergeTest::disjointPairs_data()
{
    QTest::addColumn<bool>("existingFile");
    QTest::newRow("new file") << false;
    QTest::newRow("file with persons") << true;
}

void ConcurrentMergeTest::disjointPairs()
{
    QFETCH(bool, existingFile);
    const int processes = 6;
    const int merges = 40;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("persondb"));
    if (existingFile) {
        DatabaseFile(path).seed({{"test:old1", 1}, {"test:old2", 1}, {"test:old3", 4}});
    }
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/store-merger");

    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int p = 0; p < processes; ++p) {
        helpers.emplace_back(new QProcess);
        QProcess *process = helpers.back().get();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(helper, {path, QString::number(p * merges), QString::number(merges)});
    }
    for (const auto &process : helpers) {
        QVERIFY2(process->waitForStarted(10000), qPrintable(process->errorString()));
    }
    // Each helper has opened the file and waits for this line; QProcess only sends it on a
    // wait, so send to all before waiting for any to finish.
    for (const auto &process : helpers) {
        process->write("go\n");
        QVERIFY(process->waitForBytesWritten(10000));
    }

    QHash<int, QString> results;
    for (const auto &process : helpers) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 2) {
                results.insert(fields.at(0).toInt(), QString::fromUtf8(fields.at(1)));
            }
        }
    }

    QCOMPARE(results.size(), processes * merges);
    DatabaseFile file(path);
    const Links links = file.links();
    QSet<QString> persons;
    for (int i = 0; i < processes * merges; ++i) {
        const QString person = results.value(i);
        QVERIFY2(person.startsWith(QLatin1String("orvel://")), qPrintable(QStringLiteral("pair %1: %2").arg(i).arg(person)));
        QVERIFY2(!persons.contains(person), qPrintable(QStringLiteral("pair %1 shares %2").arg(i).arg(person)));
        persons.insert(person);
        const qlonglong id = person.mid(8).toLongLong();
        QCOMPARE(links.value(QStringLiteral("test:a%1").arg(i), -1), id);
        QCOMPARE(links.value(QStringLiteral("test:b%1").arg(i), -1), id);
    }
    if (existingFile) {
        QVERIFY(!persons.contains(QStringLiteral("orvel://1")));
        QVERIFY(!persons.contains(QStringLiteral("orvel://4")));
    }
    QCOMPARE(links.size(), processes * merges * 2 + (existingFile ? 3 : 0));
    QCOMPARE(file.column(QStringLiteral("PRAGMA integrity_check")), QStringList(QStringLiteral("ok")));
}

// Writers that keep the file busy for longer than the busy timeout, each holding the lock only
// briefly, must not make a merge fail: the timeout counts only while nobody commits, and the
// lock is asked for often enough to be had between two of their transactions.
void ConcurrentMergeTest::mergesOutlastBusyWriters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("persondb"));
    PersonManager store(path);
    {
        // Much shorter than the others' run, so that waiting for the lock outlasts it; long
        // enough that someone commits within it even on a loaded machine.
        QSqlQuery timeout(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
        QVERIFY(timeout.exec(QStringLiteral("PRAGMA busy_timeout = 500")));
    }

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/store-editor");
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int p = 0; p < 6; ++p) {
        writers.emplace_back(new QProcess);
        QProcess *process = writers.back().get();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(helper, {path, QStringLiteral("busy:c"), QStringLiteral("30"), QString::number(p + 1), QStringLiteral("0")});
    }
    for (const auto &process : writers) {
        QVERIFY2(process->waitForStarted(10000), qPrintable(process->errorString()));
        process->write("go\n");
        QVERIFY(process->waitForBytesWritten(10000));
    }
    for (const auto &process : writers) {
        QVERIFY(process->waitForReadyRead(10000));
    }

    QStringList failures;
    for (int i = 0; i < 300; ++i) {
        const QStringList pair{QStringLiteral("mine:a%1").arg(i), QStringLiteral("mine:b%1").arg(i)};
        if (store.mergeContacts(pair).isNull()) {
            failures << QString::number(i) + QLatin1Char(' ') + store.lastError();
        }
    }
    for (const auto &process : writers) {
        process->kill();
        QVERIFY(process->waitForFinished(10000));
    }
    QCOMPARE(failures, QStringList());
}

// The newest person is dissolved here; a merge in another process must not take its id.
void ConcurrentMergeTest::unmergedIdIsNotHandedOutByAnotherProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("persondb"));
    PersonManager store(path);
    QCOMPARE(store.mergeContacts({QStringLiteral("test:x1"), QStringLiteral("test:y1")}), QStringLiteral("orvel://1"));
    QCOMPARE(store.mergeContacts({QStringLiteral("test:x2"), QStringLiteral("test:y2")}), QStringLiteral("orvel://2"));
    QVERIFY(store.unmergeContact(QStringLiteral("orvel://2")));

    QProcess merger;
    merger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    merger.start(QCoreApplication::applicationDirPath() + QStringLiteral("/store-merger"), {path, QStringLiteral("7"), QStringLiteral("1")});
    QVERIFY2(merger.waitForStarted(10000), qPrintable(merger.errorString()));
    merger.write("go\n");
    QVERIFY(merger.waitForFinished(60000));
    QCOMPARE(merger.exitCode(), 0);
    QCOMPARE(merger.readAllStandardOutput(), QByteArray("7 orvel://3\n"));

    QVERIFY(store.unmergeContact(QStringLiteral("orvel://3")));
    QCOMPARE(store.mergeContacts({QStringLiteral("test:x4"), QStringLiteral("test:y4")}), QStringLiteral("orvel://4"));
}

QTEST_GUILESS_MAIN(ConcurrentMergeTest)

#include "tst_concurrentmerge.moc"
