#include "fakedavserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace OrvelTest;

namespace
{
const int waitMs = 30000;

QByteArray card(const QString &uid, const QString &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\nEND:VCARD\r\n";
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};
}

// orvel account add|list|remove and orvel sync, run as users run them, against a server of the
// test's own (which answers while the command runs, so every wait spins this event loop).
class AccountCommandsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void addsSyncsListsAndRemoves();
    void syncReportsAFailedBook();
    void usageErrors_data();
    void usageErrors();

private:
    Run orvel(const QStringList &arguments);
    QString configFile() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDavServer> m_server;
};

void AccountCommandsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<FakeDavServer>();
    QVERIFY(m_server->start());
    m_server->setCredentials("u", "secret");
    m_server->addBook("/u/books/a/", "Book A");
    m_server->putCard("/u/books/a/", "anna.vcf", card("anna", "Anna A"));
    m_server->putCard("/u/books/a/", "arne.vcf", card("arne", "Arne A"));
}

void AccountCommandsTest::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

QString AccountCommandsTest::configFile() const
{
    return m_dir->filePath("config/orvel/carddav-accounts.conf");
}

Run AccountCommandsTest::orvel(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    environment.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVEL_TOOL), arguments);
    Run run;
    if (!process.waitForStarted(waitMs)) {
        return run;
    }
    if (!QTest::qWaitFor([&process]() { return process.state() == QProcess::NotRunning; }, waitMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// An account goes into the accounts file without its password, syncs, lists and goes again.
void AccountCommandsTest::addsSyncsListsAndRemoves()
{
    Run run = orvel({"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile file(configFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("[work]"));
    QVERIFY(text.contains("password-command=echo secret"));
    QVERIFY(!text.contains("password=secret"));

    run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("work\n"));

    run = orvel({"sync"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QVERIFY2(run.out.contains(QRegularExpression("^work/a-[0-9a-f]{8}: synced$", QRegularExpression::MultilineOption)), qPrintable(run.out));

    run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Book A\t2 cards\t") && !run.out.contains("never synced") && !run.out.contains("error"), qPrintable(run.out));

    run = orvel({"account", "remove", "work"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QSettings(configFile(), QSettings::IniFormat).childGroups().contains("work"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/orvel/carddav/work")));
    QCOMPARE(orvel({"account", "remove", "work"}).exitCode, 1);
    QCOMPARE(orvel({"sync", "work"}).exitCode, 1);
}

// A book the server fails makes the sync exit 1, with the server's reason.
void AccountCommandsTest::syncReportsAFailedBook()
{
    QCOMPARE(orvel({"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"}).exitCode, 0);
    m_server->setOverride([](const FakeRequest &request, FakeResponse *response) {
        if (request.method == "REPORT") {
            *response = FakeResponse{500, {}, "broken", FakeResponse::Whole};
            return true;
        }
        return false;
    });
    const Run run = orvel({"sync", "work"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains("failed: HTTP 500"), qPrintable(run.out));
}

void AccountCommandsTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("add without a user") << QStringList{"account", "add", "carddav", "work", "http://127.0.0.1/"};
    QTest::newRow("add of another kind") << QStringList{"account", "add", "ldap", "work", "http://127.0.0.1/", "--user", "u"};
    QTest::newRow("remove without a name") << QStringList{"account", "remove"};
    QTest::newRow("an unknown action") << QStringList{"account", "rename", "work"};
    QTest::newRow("sync of two accounts") << QStringList{"sync", "one", "two"};
}

// Wrong usage exits 2 and writes nothing.
void AccountCommandsTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run run = orvel(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains("usage:"));
    QVERIFY(!QFileInfo::exists(configFile()));
}

QTEST_GUILESS_MAIN(AccountCommandsTest)

#include "tst_accountcommands.moc"
