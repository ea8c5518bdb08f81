#include "fakedavserver.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace OrvelTest;

namespace
{
const int waitMs = 30000;
// The bound of one answer the command keeps to: its default.
const qint64 CardDavLimitBytes = 256 * 1024 * 1024;

// The values go in unescaped, so a name must not hold characters that vCard escapes, such as
// commas or line breaks. The tests search the server's cards for the resulting line, for example
// "FN:Anna Server".
QByteArray card(const QString &uid, const QString &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\nEND:VCARD\r\n";
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 peakKb = -1; // the command's peak resident size, where it was measured
};

qint64 residentKb(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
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
    void setChangesTheServersCard_data();
    void setChangesTheServersCard();
    void setFailsOnAConflict();
    void setFailsWhenTheServerRefuses_data();
    void setFailsWhenTheServerRefuses();
    void addGoesToTheBookChosen_data();
    void addGoesToTheBookChosen();
    void addToABookThatIsNot_data();
    void addToABookThatIsNot();
    void syncAfterAChangeCostsLittle_data();
    void syncAfterAChangeCostsLittle();
    void booksThatMovedAreFoundAgain_data();
    void booksThatMovedAreFoundAgain();
    void syncWaitsForTheAccountNamed();
    void listShowsTheLastError_data();
    void listShowsTheLastError();
    void deleteWaitsForTheServer_data();
    void deleteWaitsForTheServer();
    void endlessAnswerIsBoundedInMemory_data();
    void endlessAnswerIsBoundedInMemory();
    void largeAnswerArrivesWhole();

private:
    Run orvel(const QStringList &arguments);
    Run measuredOrvel(const QStringList &arguments, qint64 ceilingKb);
    QString configFile() const;
    bool addAndSync();
    QString uriOf(const QString &name);
    QString bookKey();

    // Lives from init() to cleanup(): what one orvel() run writes here, the next one in the same
    // test reads.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDavServer> m_server;
};

// Runs before each data row as well, so every row starts without accounts, with an empty cache and
// a book of two cards. The credentials match the "--user u" and "echo secret" that the tests give
// to account add.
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

// The path follows from the XDG_CONFIG_HOME that orvel() sets, so the two have to change together.
QString AccountCommandsTest::configFile() const
{
    return m_dir->filePath("config/orvel/carddav-accounts.conf");
}

Run AccountCommandsTest::orvel(const QStringList &arguments)
{
    QProcess process;
    // The rest of the environment is passed on, while the two XDG folders point below the
    // temporary folder and keep the user's own accounts and cache out of the test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    environment.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVEL_TOOL), arguments);
    Run run;
    if (!process.waitForStarted(waitMs)) {
        return run;
    }
    // QProcess::waitForFinished() would block the thread the fake server runs in, and the command
    // would wait for an answer that cannot come. qWaitFor() handles events between its checks.
    if (!QTest::qWaitFor([&process]() { return process.state() == QProcess::NotRunning; }, waitMs)) {
        // A killed process counts as a crash exit, which the line after this block turns into -1.
        // Waiting here lets QProcess take note of the end before its state and output are read.
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (run.exitCode == -1) {
        // A crash or a sanitizer's report: its stderr says which.
        qWarning().noquote() << "orvel" << arguments.join(QLatin1Char(' ')) << "did not exit normally:" << run.err;
    }
    return run;
}

// orvel() with the command's own peak resident size: wait4 gives that of the one child, where
// QProcess would leave only RUSAGE_CHILDREN, the largest of all children so far. This event loop
// keeps answering meanwhile. A command whose resident size passes @p ceilingKb is killed.
Run AccountCommandsTest::measuredOrvel(const QStringList &arguments, qint64 ceilingKb)
{
    std::vector<QByteArray> bytes{QByteArray(ORVEL_TOOL)};
    for (const QString &argument : arguments) {
        bytes.push_back(argument.toUtf8());
    }
    std::vector<QByteArray> environment{"XDG_CONFIG_HOME=" + QFile::encodeName(m_dir->filePath("config")),
                                        "XDG_DATA_HOME=" + QFile::encodeName(m_dir->filePath("data"))};
    for (char **variable = environ; *variable; ++variable) {
        if (!QByteArray(*variable).startsWith("XDG_CONFIG_HOME=") && !QByteArray(*variable).startsWith("XDG_DATA_HOME=")) {
            environment.emplace_back(*variable);
        }
    }
    auto pointers = [](std::vector<QByteArray> &list) {
        std::vector<char *> result;
        for (QByteArray &item : list) {
            result.push_back(item.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char *> argv = pointers(bytes);
    std::vector<char *> envp = pointers(environment);
    const QByteArray outPath = QFile::encodeName(m_dir->filePath("out.txt"));
    const QByteArray errPath = QFile::encodeName(m_dir->filePath("err.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(pid);
    const auto reaped = [&]() {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            return true;
        }
        // A command that grows without bound is stopped well before it takes the machine.
        if (residentKb(statusPath) > ceilingKb) {
            kill(pid, SIGKILL);
        }
        return false;
    };
    if (!QTest::qWaitFor(reaped, 4 * waitMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    run.out = readFile(m_dir->filePath("out.txt"));
    run.err = readFile(m_dir->filePath("err.txt"));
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
    // The stored command ends in "echo secret", which does not contain this text, so the check
    // concerns a plain password entry alone.
    QVERIFY(!text.contains("password=secret"));

    run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("work\n"));

    run = orvel({"sync"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // The book's key is "a", the last segment of its path, then a dash and eight hex digits. The
    // anchors make the whole line match, so a line that goes on after "synced" would fail.
    QVERIFY2(run.out.contains(QRegularExpression("^work/a-[0-9a-f]{8}: synced$", QRegularExpression::MultilineOption)), qPrintable(run.out));

    run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Book A\t2 cards\t") && !run.out.contains("never synced") && !run.out.contains("error"), qPrintable(run.out));

    run = orvel({"account", "remove", "work"});
    QCOMPARE(run.exitCode, 0);
    // Reads the file itself instead of asking the tool, so a section that is merely hidden from
    // the list would still be found.
    QVERIFY(!QSettings(configFile(), QSettings::IniFormat).childGroups().contains("work"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/orvel/carddav/work")));
    // An account that is not there is a failure, exit code 1, and not wrong usage, which exits 2.
    QCOMPARE(orvel({"account", "remove", "work"}).exitCode, 1);
    QCOMPARE(orvel({"sync", "work"}).exitCode, 1);
}

// A book the server fails makes the sync exit 1, with the server's reason.
void AccountCommandsTest::syncReportsAFailedBook()
{
    QCOMPARE(orvel({"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"}).exitCode, 0);
    // Only REPORT fails. Finding and listing the books still work, so the error belongs to the
    // book and not to the account.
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
    QTest::newRow("sync of an empty name") << QStringList{"sync", ""};
}

// Wrong usage exits 2 and writes nothing.
void AccountCommandsTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run run = orvel(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains("usage:"));
    // Says something about this row because init() made a new folder for it, in which no earlier
    // command has written.
    QVERIFY(!QFileInfo::exists(configFile()));
}

// Brings the account "work" and its cards into the cache, which uriOf() and bookKey() need. A
// failed add skips the sync, and either failure gives false.
bool AccountCommandsTest::addAndSync()
{
    const QStringList add{"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"};
    return orvel(add).exitCode == 0 && orvel({"sync"}).exitCode == 0;
}

// The contact URI of the person called @p name, as orvel persons lists it.
QString AccountCommandsTest::uriOf(const QString &name)
{
    // Each line holds the URI and then the name, separated by a tab. value(1) gives an empty
    // string for a line with fewer columns, such as the empty one after the last line break. The
    // first exact match wins, and an unknown name gives an empty URI.
    const QStringList lines = orvel({"--source", "carddav", "persons"}).out.split('\n');
    for (const QString &line : lines) {
        const QStringList columns = line.split('\t');
        if (columns.value(1) == name) {
            return columns.at(0);
        }
    }
    return QString();
}

// Takes the key of the book at /u/books/a/ from the account list, where a book's line starts with
// two spaces, the key and a tab. Without such a line the result is empty.
QString AccountCommandsTest::bookKey()
{
    const QRegularExpressionMatch match = QRegularExpression("^  (a-[0-9a-f]{8})\t", QRegularExpression::MultilineOption).match(orvel({"account", "list"}).out);
    return match.captured(1);
}

void AccountCommandsTest::setChangesTheServersCard_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::newRow("the CardDAV source alone") << QStringList{"--source", "carddav"};
    QTest::newRow("every source") << QStringList();
}

// The edit reaches the server before the command ends, and the cache follows it.
void AccountCommandsTest::setChangesTheServersCard()
{
    QFETCH(QStringList, sources);
    QVERIFY(addAndSync());
    const QString uri = uriOf("Anna A");
    QVERIFY(uri.startsWith("carddav://work/"));
    const Run run = orvel(sources + QStringList{"set", uri, "name=Anna Berg", "all-email=anna@berg.example"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Read from the server right after the command has ended, without waiting, so a write still
    // under way at the exit would be noticed.
    QVERIFY2(m_server->card("/u/books/a/", "anna.vcf").contains("FN:Anna Berg"), m_server->card("/u/books/a/", "anna.vcf").constData());
    QVERIFY(m_server->card("/u/books/a/", "anna.vcf").contains("anna@berg.example"));
    // Another process answers this from the cache: the card shows its new name there and keeps its
    // URI.
    QCOMPARE(uriOf("Anna Berg"), uri);
    // Named by the person's name too, and a value as it is: nothing to send, still a success.
    QCOMPARE(orvel({"--source", "carddav", "set", "Anna Berg", "name=Anna Berg"}).exitCode, 0);
}

// The server's card changed in the same property meanwhile: its card stays, the command fails.
void AccountCommandsTest::setFailsOnAConflict()
{
    QVERIFY(addAndSync());
    const QString uri = uriOf("Anna A");
    // The cache still says "Anna A", so the edit below starts from a card the server no longer
    // has, and both sides have changed the name.
    m_server->putCard("/u/books/a/", "anna.vcf", card("anna", "Anna Server"));
    const Run run = orvel({"--source", "carddav", "set", uri, "name=Anna Mine"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("changed on the server meanwhile, name too"), qPrintable(run.err));
    QVERIFY(m_server->card("/u/books/a/", "anna.vcf").contains("FN:Anna Server"));
    // Although the command failed, it left the server's new card in the cache, under the same URI.
    QCOMPARE(uriOf("Anna Server"), uri);
}

// A positive status is the server's answer to the PUT. With 0 the server works as usual and the
// key itself is refused, and with -1 the server no longer listens.
void AccountCommandsTest::setFailsWhenTheServerRefuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");
    QTest::newRow("forbidden") << 403 << "name" << "HTTP 403";
    QTest::newRow("a key the card cannot take") << 0 << "all-groups" << "all-groups cannot be changed in a CardDAV card";
    QTest::newRow("no server") << -1 << "name" << "did not take name";
}

// A refused write exits 1 with the reason and leaves the server's card as it was.
void AccountCommandsTest::setFailsWhenTheServerRefuses()
{
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QString, reason);
    QVERIFY(addAndSync());
    const QString uri = uriOf("Anna A");
    const QByteArray before = m_server->card("/u/books/a/", "anna.vcf");
    if (status > 0) {
        m_server->setOverride([status](const FakeRequest &request, FakeResponse *response) {
            if (request.method == "PUT") {
                *response = FakeResponse{status, {}, "no", FakeResponse::Whole};
                return true;
            }
            return false;
        });
    } else if (status < 0) {
        // New connections are refused from here on, but the object keeps its books, so the card
        // can still be compared at the end.
        m_server->close();
    }
    const Run run = orvel({"--source", "carddav", "set", uri, key + "=Anna Other"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(m_server->card("/u/books/a/", "anna.vcf"), before);
}

void AccountCommandsTest::addGoesToTheBookChosen_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("the book by its key") << true;
    QTest::newRow("the account's default book") << false;
}

// The new card is on the server when the command prints its URI, and in no other book.
void AccountCommandsTest::addGoesToTheBookChosen()
{
    QFETCH(bool, byKey);
    QVERIFY(addAndSync());
    const QString book = byKey ? "carddav://work/" + bookKey() : QStringLiteral("carddav://work");
    const Run run = orvel({"add", "--book", book, "name=Nora New", "email=nora@new.example"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString uri = run.out.trimmed();
    QVERIFY2(uri.startsWith("carddav://work/" + bookKey() + "/"), qPrintable(uri));
    // The last segment of the URI is the card's name on the server, so the new card can be looked
    // up there although the tool chose the name.
    const QString name = uri.section('/', -1);
    QVERIFY(m_server->card("/u/books/a/", name).contains("FN:Nora New"));
    QCOMPARE(uriOf("Nora New"), uri);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/orvel/addressbooks")));
}

void AccountCommandsTest::addToABookThatIsNot_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such book") << "carddav://work/nosuch" << "no CardDAV address book carddav://work/nosuch";
    QTest::newRow("no such account") << "carddav://home" << "no CardDAV address book carddav://home";
}

// An unknown book or account makes the command exit 1 and name the URI it was given. The account
// "work" exists in both rows, so a fallback to its default book would show up as a PUT.
void AccountCommandsTest::addToABookThatIsNot()
{
    QFETCH(QString, book);
    QFETCH(QString, reason);
    QVERIFY(addAndSync());
    // Requests of the first sync are already recorded, so the check below starts behind them.
    const int before = m_server->requests.size();
    const Run run = orvel({"--source", "carddav", "add", "--book", book, "name=Nora New"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    for (int i = before; i < m_server->requests.size(); ++i) {
        QVERIFY(m_server->requests.at(i).method != "PUT");
    }
}

// The two requests are the listing of the books and a report that brings the changed card along.
// The third is the multiget, needed when the report or the ETag listing says only which card
// changed.
void AccountCommandsTest::syncAfterAChangeCostsLittle_data()
{
    QTest::addColumn<bool>("syncCollection");
    QTest::addColumn<bool>("cardsInSync");
    QTest::addColumn<int>("requests"); // after one change
    QTest::newRow("sync-collection with the cards") << true << true << 2;
    QTest::newRow("sync-collection, the cards by multiget") << true << false << 3;
    QTest::newRow("ETags only") << false << false << 3;
}

// Each sync is a process of its own: where the books are is not found again every time, and
// the listing asks only for what the book's way of syncing reads.
void AccountCommandsTest::syncAfterAChangeCostsLittle()
{
    QFETCH(bool, syncCollection);
    QFETCH(bool, cardsInSync);
    QFETCH(int, requests);
    // init() made this book with sync-collection. It is put up again with the way of syncing that
    // the row asks for.
    m_server->removeBook("/u/books/a/");
    m_server->addBook("/u/books/a/", "Book A", syncCollection);
    m_server->setCardsInSyncCollection(cardsInSync);
    for (int i = 0; i < 20; ++i) {
        m_server->putCard("/u/books/a/", QStringLiteral("c%1.vcf").arg(i), card(QStringLiteral("c%1").arg(i), QStringLiteral("Card %1").arg(i)));
    }
    QVERIFY(addAndSync());
    // Nothing is known of the books yet: no tag, which a server with tokens makes at a cost.
    const auto firstListing = std::find_if(m_server->requests.cbegin(), m_server->requests.cend(), [](const FakeRequest &request) {
        return request.method == "PROPFIND" && request.path == QLatin1String("/u/books/");
    });
    QVERIFY(firstListing != m_server->requests.cend());
    QVERIFY(!firstListing->body.contains("getctag"));
    QVERIFY(orvel({"sync"}).exitCode == 0); // the book's first token, or its tag

    m_server->requests.clear();
    m_server->cardsSent = 0;
    QCOMPARE(orvel({"sync"}).exitCode, 0);
    // An unchanged book costs the listing and nothing more, whichever way it syncs.
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->cardsSent, 0);
    const QByteArray listing = m_server->requests.first().body;
    // A book that syncs by token needs neither property in the listing. Without tokens the tag has
    // to tell whether the book changed, and the supported reports are asked for again.
    QCOMPARE(listing.contains("getctag"), !syncCollection);
    QCOMPARE(listing.contains("supported-report-set"), !syncCollection);

    // Replaces one of the twenty cards, so exactly one has to be fetched again.
    m_server->putCard("/u/books/a/", "c7.vcf", card("c7", "Card Seven"));
    m_server->requests.clear();
    m_server->cardsSent = 0;
    QCOMPARE(orvel({"sync"}).exitCode, 0);
    QCOMPARE(m_server->requests.size(), requests);
    QCOMPARE(m_server->cardsSent, 1);
    QVERIFY(!uriOf("Card Seven").isEmpty());
}

void AccountCommandsTest::booksThatMovedAreFoundAgain_data()
{
    QTest::addColumn<int>("status"); // of the listing, once; 0: sync --rediscover
    QTest::newRow("asked to") << 0;
    QTest::newRow("gone") << 404;
    QTest::newRow("forbidden") << 403;
    QTest::newRow("moved") << 301;
}

// From the account's URL again, within the same sync; the books and their cards stay.
void AccountCommandsTest::booksThatMovedAreFoundAgain()
{
    QFETCH(int, status);
    QVERIFY(addAndSync());
    const QString anna = uriOf("Anna A");
    // The override holds a reference to this flag, so the flag has to outlive the runs of the
    // command below.
    bool refused = false;
    if (status > 0) {
        // std::exchange() runs only when method and path match, so requests elsewhere do not use
        // up the single refusal. The first listing finds false and is refused, the next finds true
        // and gets the server's normal answer.
        m_server->setOverride([status, &refused](const FakeRequest &request, FakeResponse *response) {
            if (request.method != "PROPFIND" || request.path != "/u/books/" || std::exchange(refused, true)) {
                return false;
            }
            *response = FakeResponse{status, {{"Location", "http://elsewhere.example/books/"}}, "moved", FakeResponse::Whole};
            return true;
        });
    }
    m_server->requests.clear();
    const Run run = orvel(status > 0 ? QStringList{"sync"} : QStringList{"sync", "--rediscover"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // A plain sync first tries the home set it remembers and falls back to the account's URL when
    // that is refused. With --rediscover it starts at the account's URL straight away.
    QCOMPARE(m_server->requests.first().path, status > 0 ? QStringLiteral("/u/books/") : QStringLiteral("/"));
    const bool probedRoot = std::any_of(m_server->requests.cbegin(), m_server->requests.cend(), [](const FakeRequest &request) {
        return request.path == QLatin1String("/");
    });
    QVERIFY(probedRoot);
    QCOMPARE(uriOf("Anna A"), anna);

    // Found where they are now: the next sync lists them at once.
    m_server->requests.clear();
    QCOMPARE(orvel({"sync"}).exitCode, 0);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests.first().path, QStringLiteral("/u/books/"));
}

// Another account that syncs on its interval meanwhile (and fails) neither ends the wait nor
// lends its result: the command reports the account it named, once that one has synced.
void AccountCommandsTest::syncWaitsForTheAccountNamed()
{
    FakeDavServer other;
    QVERIFY(other.start());
    other.addBook("/u/books/o/", "Other");
    other.setOverride([](const FakeRequest &request, FakeResponse *response) {
        if (request.method == "REPORT") {
            *response = FakeResponse{500, {}, "broken", FakeResponse::Whole};
            return true;
        }
        return false;
    });
    const QStringList add{"account", "add", "carddav"};
    QCOMPARE(orvel(add + QStringList{"other", other.url().toString(), "--user", "u", "--password-command", "echo secret", "--interval", "1"}).exitCode, 0);
    QCOMPARE(orvel(add + QStringList{"slow", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"}).exitCode, 0);
    // Slow to answer, but right: long after the other account's interval came round.
    bool late = false;
    m_server->setDelay([&late](const FakeRequest &request) {
        return request.method == "PROPFIND" && !std::exchange(late, true) ? 4000 : 0;
    });
    const Run run = orvel({"sync", "slow"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QRegularExpression("^slow/a-[0-9a-f]{8}: synced$", QRegularExpression::MultilineOption)), qPrintable(run.out));
    QVERIFY2(!run.out.contains("other/") && !run.err.contains(QRegularExpression("^other: ", QRegularExpression::MultilineOption)), qPrintable(run.out + run.err));
}

void AccountCommandsTest::listShowsTheLastError_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("failing"); // the method the server fails with 500
    QTest::addColumn<QString>("reason");
    QTest::newRow("a refused password") << "wrong" << QByteArray() << "the user name or password was refused";
    QTest::newRow("a book that fails") << "secret" << QByteArray("REPORT") << "HTTP 500";
    QTest::newRow("no address book") << "secret" << QByteArray("PROPFIND") << "HTTP 500";
}

// After a failed sync, the account's line says why, in a later process too; the next good
// sync clears it.
void AccountCommandsTest::listShowsTheLastError()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, failing);
    QFETCH(QString, reason);
    const QStringList add{"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo " + password};
    QCOMPARE(orvel(add).exitCode, 0);
    m_server->setOverride([failing](const FakeRequest &request, FakeResponse *response) {
        if (request.method != failing) {
            return false;
        }
        *response = FakeResponse{500, {}, "broken", FakeResponse::Whole};
        return true;
    });
    QCOMPARE(orvel({"sync", "work"}).exitCode, 1);
    Run run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    const QString first = run.out.section('\n', 0, 0);
    QVERIFY2(first.startsWith("work\terror: ") && first.contains(reason), qPrintable(run.out));

    m_server->setOverride({});
    QCOMPARE(orvel(add.mid(0, add.size() - 1) + QStringList{"echo secret"}).exitCode, 0);
    QCOMPARE(orvel({"sync", "work"}).exitCode, 0);
    run = orvel({"account", "list"});
    QVERIFY2(run.out.startsWith("work\n") && !run.out.contains("error"), qPrintable(run.out));
}

void AccountCommandsTest::deleteWaitsForTheServer_data()
{
    QTest::addColumn<int>("refusal"); // what the server answers the DELETE; 0: it deletes
    QTest::addColumn<QString>("reason");
    QTest::newRow("deleted") << 0 << QString();
    QTest::newRow("forbidden") << 403 << "HTTP 403";
    QTest::newRow("a precondition that fails") << 412 << "changed on the server meanwhile";
}

// The command ends with the server's answer: the card and its link go together, or neither.
void AccountCommandsTest::deleteWaitsForTheServer()
{
    QFETCH(int, refusal);
    QFETCH(QString, reason);
    QVERIFY(addAndSync());
    const QString anna = uriOf("Anna A");
    Run run = orvel({"--source", "carddav", "merge", anna, uriOf("Arne A")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString person = run.out.trimmed();
    QVERIFY2(person.startsWith("orvel://"), qPrintable(person));
    if (refusal > 0) {
        m_server->setOverride([refusal](const FakeRequest &request, FakeResponse *response) {
            if (request.method == "DELETE") {
                *response = FakeResponse{refusal, {}, "not this one", FakeResponse::Whole};
                return true;
            }
            return false;
        });
    }
    run = orvel({"--source", "carddav", "delete", anna});
    const bool deleteSent = std::any_of(m_server->requests.cbegin(), m_server->requests.cend(), [](const FakeRequest &request) {
        return request.method == "DELETE";
    });
    QVERIFY(deleteSent);
    m_server->setOverride({});
    const Run shown = orvel({"--source", "carddav", "show", person});
    if (refusal == 0) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(m_server->card("/u/books/a/", "anna.vcf").isEmpty());
        QVERIFY(uriOf("Anna A").isEmpty());
        QVERIFY2(!shown.out.contains(anna), qPrintable(shown.out));
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY(!m_server->card("/u/books/a/", "anna.vcf").isEmpty());
        QVERIFY2(shown.exitCode == 0 && shown.out.contains(anna), qPrintable(shown.out + shown.err));
    }
}

// A server that answers with a chunked body that never ends, as fast as it is read: the sync
// fails at the bound with the reason, and what the command holds meanwhile stays near the bound
// however far the network code could read ahead.
void AccountCommandsTest::endlessAnswerIsBoundedInMemory_data()
{
    QTest::addColumn<int>("redirect");
    QTest::addColumn<bool>("digest");
    QTest::newRow("at once") << 0 << false;
    QTest::newRow("after a redirect within the server") << 307 << false;
    QTest::newRow("after a Digest challenge") << 0 << true;
}

void AccountCommandsTest::endlessAnswerIsBoundedInMemory()
{
    QFETCH(int, redirect);
    QFETCH(bool, digest);
    m_server->setDigest(digest);
    QCOMPARE(orvel({"account", "add", "carddav", "work", m_server->url().toString(), "--user", "u", "--password-command", "echo secret"}).exitCode, 0);
    const QByteArray moved = m_server->url("/u/books/moved/").toEncoded();
    m_server->setOverride([redirect, digest, moved](const FakeRequest &request, FakeResponse *response) {
        // A challenge first, where it is asked for: the server itself sends that.
        if (request.method != "REPORT" || (digest && !request.headers.value("authorization").startsWith("Digest "))) {
            return false;
        }
        if (redirect != 0 && !request.path.endsWith("/moved/")) {
            *response = FakeResponse{redirect, {{"Location", moved}}, {}, FakeResponse::Whole};
        } else {
            *response = FakeResponse{207, {}, {}, FakeResponse::Flood};
        }
        return true;
    });
    const qint64 limitBytes = CardDavLimitBytes;
    const qint64 boundKb = (limitBytes + 64 * 1024 * 1024) / 1024;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and its quarantine of freed blocks are no measure of what is held.
    const bool measured = false;
#else
    const bool measured = true;
#endif
    const Run run = measuredOrvel({"sync", "work"}, measured ? 4 * boundKb : 16 * boundKb);
    if (measured) {
        QVERIFY2(run.peakKb > 0 && run.peakKb < boundKb, qPrintable(QStringLiteral("peak %1 KB, bound %2 KB").arg(run.peakKb).arg(boundKb)));
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("larger than %1 bytes").arg(limitBytes)), qPrintable(run.out + run.err));
    const bool flooded = std::any_of(m_server->requests.cbegin(), m_server->requests.cend(), [&](const FakeRequest &request) {
        return request.method == "REPORT" && request.path.endsWith(redirect != 0 ? "/moved/" : "/a/")
            && request.headers.value("authorization").startsWith(digest ? "Digest " : "Basic ");
    });
    QVERIFY(flooded);
}

// An answer many times what the network code may hold unread still comes whole: it is read as
// it arrives, not when it ends.
void AccountCommandsTest::largeAnswerArrivesWhole()
{
    const int cards = 2000;
    const QString note = QString(4096, QLatin1Char('n'));
    for (int i = 0; i < cards; ++i) {
        const QString uid = QStringLiteral("big%1").arg(i);
        m_server->putCard("/u/books/a/", uid + QStringLiteral(".vcf"),
                          card(uid, QStringLiteral("Big %1").arg(i)).replace("END:VCARD", "NOTE:" + note.toUtf8() + "\r\nEND:VCARD"));
    }
    QVERIFY(addAndSync());
    const Run run = orvel({"account", "list"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Book A\t%1 cards\t").arg(cards + 2)), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(AccountCommandsTest)

#include "tst_accountcommands.moc"
