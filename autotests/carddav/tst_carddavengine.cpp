/*
 * Runs a CardDavDataSource against a FakeDavServer in the same process and compares what reaches
 * the contacts monitor, the cache folder and the server's request log. Before each test init()
 * sets up a new folder and a server with two books; startSource() then builds the source and waits
 * for its cache to be read, and sync() runs one synchronization to its end. Tests bend the
 * server's answers through setOverride(), whose function returns true when it has answered and
 * false to let the server answer as usual. Calling startSource() again within a test acts as an
 * application restart, because the cache folder stays. Merged persons live in a store shared by
 * the whole run, so they outlast a single test row.
 */
#include "fakedavserver.h"

#include "carddavbookcache.h"
#include "carddavdatasource.h"

#include <Orvel/abstracteditablecontact.h>
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/personmanager.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QSslCertificate>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

// Lets FakeResponse be a column type in test tables. The macro has to stand at global scope,
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(OrvelTest::FakeResponse)

using namespace Orvel;
using namespace OrvelTest;

namespace
{
// An upper limit, not a delay: the waits return as soon as their signal or condition comes. It
// must stay above the idle timeout of 3000 ms set in startSource(), or a stalled answer would end
// the test before the engine reports it.
const int waitMs = 10000;
// The last path segment matters: a book's key begins with it, so tests recognize this book by the
// prefix "a-" and the other by "b-".
const QString bookA = QStringLiteral("/u/books/a/");
const QString bookB = QStringLiteral("/u/books/b/");

// Anything in extra goes in just before END:VCARD and must be made of complete lines ending in
// CRLF.
QByteArray card(const QString &uid, const QString &name, const QByteArray &extra = QByteArray())
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\n" + extra + "END:VCARD\r\n";
}

// A null contact yields an empty name, so looking up a URI that has gone makes a comparison fail
// instead of crashing the test.
QString nameOf(const AbstractContact::Ptr &contact)
{
    return contact ? contact->customProperty(AbstractContact::NameProperty).toString() : QString();
}

// A multiget is also a REPORT on the book's path; the body is what tells the two apart.
bool isSyncCollection(const FakeRequest &request, const QString &book)
{
    return request.method == "REPORT" && request.path == book && request.body.contains("sync-collection");
}
}

// The CardDAV engine against a server of the test's own: what it asks, what it keeps, and that
// no answer of a broken or hostile server costs more than that server's own cards.
class CardDavEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readsTheAccountsFile();
    void discovers_data();
    void discovers();
    void renamedBookKeepsItsUris();
    void syncsIncrementally_data();
    void syncsIncrementally();
    void storesABookOfManyCards();
    void fetchesInBatchesWhenTheCardsComeTooLarge();
    void syncsOnStartAndAtItsInterval();
    void readsTheCacheOffline();
    void keepsUrisOfOddNames();
    void comparesPathsDecoded();
    void refetchesACardLostFromTheCache();
    void hostileHrefsStayOutside_data();
    void hostileHrefsStayOutside();
    void brokenAnswersFailOneBook_data();
    void brokenAnswersFailOneBook();
    void readsCompressedAnswers();
    void brokenCardKeepsItsBookInStep_data();
    void brokenCardKeepsItsBookInStep();
    void bookDeletedOnTheServer();
    void noCredentialsToAnotherOrigin_data();
    void noCredentialsToAnotherOrigin();
    void discoveryFailsWithTheReason_data();
    void discoveryFailsWithTheReason();
    void passwordFromTheCommand_data();
    void passwordFromTheCommand();
    void asksAgainAfterARefusedPassword();
    void keyringWithoutPasswordFails();
    void certificateErrorsFail_data();
    void certificateErrorsFail();
    void writesWithPreconditions();
    void conflictKeepsTheServersCard_data();
    void conflictKeepsTheServersCard();

private:
    void startSource(const QUrl &url, const QVariantMap &extra = QVariantMap());
    bool sync(QList<QVariantList> *books = nullptr);
    QString uriOf(const QString &name) const;
    QStringList namesInCache() const;

    // Holds the person store and lives as long as the test object, unlike m_dir, which is replaced
    // for each test and row.
    QTemporaryDir m_storeDir;
    // Holds the cache, the accounts file and other files of one test. It survives a second
    // startSource(), which is how tests look at what a restart reads back.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDavServer> m_server;
    std::unique_ptr<CardDavDataSource> m_source;
    // Shared with the source that handed it out; startSource() and cleanup() let go of it before
    // they destroy that source.
    QSharedPointer<AllContactsMonitor> m_monitor;
};

// The person manager gets its path here, before a test can use it; the later calls to instance()
// pass none. Test mode keeps standard paths away from the user's own files.
void CardDavEngineTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_storeDir.isValid());
    PersonManager::instance(m_storeDir.filePath("persondb"));
}

// Two cards in book A and one in book B: the counts of 3 contacts in the tests below come from
// here.
void CardDavEngineTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<FakeDavServer>();
    QVERIFY(m_server->start());
    m_server->addBook(bookA, QStringLiteral("Book A"));
    m_server->addBook(bookB, QStringLiteral("Book B"));
    m_server->putCard(bookA, QStringLiteral("anna.vcf"), card("anna", "Anna A"));
    m_server->putCard(bookA, QStringLiteral("arne.vcf"), card("arne", "Arne A"));
    m_server->putCard(bookB, QStringLiteral("bert.vcf"), card("bert", "Bert B"));
}

// Goes from user to used: the source is destroyed while its server and its cache folder still
// exist.
void CardDavEngineTest::cleanup()
{
    m_monitor.reset();
    m_source.reset();
    m_server.reset();
    m_dir.reset();
}

// Builds a source on the current m_dir and returns once its initial fetch is complete, with no
// sync run unless extra asks for one. Called twice in a test, it reads the cache the first source
// left. A failing QVERIFY here leaves this function and not the calling test.
void CardDavEngineTest::startSource(const QUrl &url, const QVariantMap &extra)
{
    m_monitor.reset();
    m_source.reset();
    // The defaults make runs repeatable: no sync at start and an interval of 0, so that a sync
    // happens when a test asks for it. The bounds of 1 MiB for an answer and 64 KiB for a card are
    // what the oversized answers below are measured against.
    QVariantMap settings{{"accounts", QVariantList{QVariantMap{{"name", "acct"}, {"url", url.toString()}, {"user", "u"}, {"password", "p"}, {"interval", 0}}}},
                         {"configFile", m_dir->filePath("none.conf")},
                         {"cacheFolder", m_dir->filePath("cache")},
                         {"syncOnStart", false},
                         {"maxResponseBytes", 1024 * 1024},
                         {"maxCardBytes", 64 * 1024},
                         {"idleTimeoutMs", 3000}};
    // Replaces whole values and does not merge into them: a test that passes its own "accounts"
    // loses the default user and password too and must name what it needs.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        settings.insert(it.key(), it.value());
    }
    m_source = std::make_unique<CardDavDataSource>(nullptr, QVariantList{settings});
    m_monitor = m_source->allContactsMonitor();
    QSignalSpy fetched(m_monitor.data(), &AllContactsMonitor::initialFetchComplete);
    // The cache may have been read before the spy was attached, in which case its signal would
    // never be seen; hence the check of the state first.
    QVERIFY(m_monitor->isInitialFetchComplete() || fetched.wait(waitMs));
}

// Syncs the account; every book's report lands in @p books.
bool CardDavEngineTest::sync(QList<QVariantList> *books)
{
    // Both spies are attached before the sync starts, so that no report is missed. False is
    // returned alike when no sync could be started, when it did not end in time and when it ended
    // with an error.
    QSignalSpy finished(m_source.get(), &CardDavDataSource::syncFinished);
    QSignalSpy synced(m_source.get(), &CardDavDataSource::bookSynced);
    if (!m_source->synchronize() || !finished.wait(waitMs)) {
        return false;
    }
    // Filled for a failed sync too, which is when the tests want it. In each entry index 1 is the
    // book's key, 2 its success and 3 its error.
    if (books) {
        *books = synced;
    }
    // The arguments of syncFinished used in these tests are success at index 1 and the error text
    // at index 2.
    return finished.at(0).at(1).toBool();
}

// Searches by exact display name and returns the first match, or an empty string when there is
// none. Tests use it both to get a URI and to ask whether a contact is there, so names within a
// test should be unique.
QString CardDavEngineTest::uriOf(const QString &name) const
{
    const auto contacts = m_monitor->contacts();
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        if (nameOf(it.value()) == name) {
            return it.key();
        }
    }
    return QString();
}

// Every file below the test's folder, relative to it.
QStringList CardDavEngineTest::namesInCache() const
{
    QStringList files;
    // The hidden filter matters: the cache's own state files begin with a dot and would otherwise
    // be left out of the checks on file names.
    QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The extra 1 skips the slash after the folder's path, leaving names such as
        // "cache/acct/...".
        files.append(it.next().mid(m_dir->path().size() + 1));
    }
    return files;
}

// The accounts file as users write it: a password in it is ignored, a name that is no plain
// file name is refused, and a quoted command keeps its commas.
void CardDavEngineTest::readsTheAccountsFile()
{
    // The server takes just "p,q", so a sync that succeeds proves that the password came from the
    // command, with its comma, and not from the password line in the file.
    m_server->setCredentials("u", "p,q");
    QFile file(m_dir->filePath("accounts.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Three sections, of which one is usable: the second has a name with an encoded slash that
    // would lead out of the cache folder, and the third has no URL.
    file.write("[work]\nurl=" + m_server->url().toEncoded() + "\nuser=u\npassword=leaked\npassword-command=\"printf 'p,q'\"\ninterval=0\n"
               "[..%2Fescape]\nurl=" + m_server->url().toEncoded() + "\n"
               "[nourl]\nuser=u\n");
    file.close();
    // The empty list removes the default account, so the accounts found can come from the file
    // alone.
    startSource(m_server->url(), {{"accounts", QVariantList()}, {"configFile", file.fileName()}});
    QCOMPARE(m_source->accounts(), QStringList{"work"});
    QVERIFY(sync());
    QVERIFY(!uriOf("Anna A").isEmpty());
    QVERIFY(uriOf("Anna A").startsWith("carddav://work/"));
}

void CardDavEngineTest::discovers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("rootAnswers"); // false: the root knows no principal, the well-known URL does
    QTest::addColumn<int>("books");
    QTest::newRow("server root") << "/" << true << 2;
    QTest::newRow("server root through /.well-known/carddav") << "/" << false << 2;
    QTest::newRow("principal") << "/u/" << true << 2;
    QTest::newRow("home set") << "/u/books/" << true << 2;
    // A URL that is itself a book limits the account to that book, so book A's cards must not
    // appear.
    QTest::newRow("one address book") << "/u/books/b/" << true << 1;
}

// Whichever URL the user gives, the account finds its books from it.
void CardDavEngineTest::discovers()
{
    QFETCH(QString, path);
    QFETCH(bool, rootAnswers);
    QFETCH(int, books);
    if (!rootAnswers) {
        m_server->setOverride([](const FakeRequest &request, FakeResponse *response) {
            // The root answers properly but names no principal, which leaves the well-known URL as
            // the way to the books.
            if (request.path == QLatin1String("/")) {
                *response = FakeResponse{207, {}, multistatus("<d:response><d:href>/</d:href><d:propstat><d:prop><d:resourcetype/></d:prop>"
                                                              "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"),
                                         FakeResponse::Whole};
                return true;
            }
            return false;
        });
    }
    startSource(m_server->url(path));
    QVERIFY(sync());
    QCOMPARE(m_source->books().size(), books);
    QVERIFY(!uriOf("Bert B").isEmpty());
    // Anna is in book A, so she is missing exactly when the URL named book B alone.
    QCOMPARE(uriOf("Anna A").isEmpty(), books == 1);
}

// The book's key comes from its path: a new display name changes no URI.
void CardDavEngineTest::renamedBookKeepsItsUris()
{
    startSource(m_server->url());
    QVERIFY(sync());
    const QString anna = uriOf("Anna A");
    m_server->addBook(bookA, QStringLiteral("Renamed"));
    m_server->putCard(bookA, QStringLiteral("anna.vcf"), card("anna", "Anna A"));
    // Attached after the first sync, so it counts only what the rename causes. A key made from the
    // display name would show up here as contacts removed under their old URIs.
    QSignalSpy removed(m_monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(sync());
    QCOMPARE(uriOf("Anna A"), anna);
    QCOMPARE(removed.count(), 0);
    bool renamed = false;
    for (const QVariant &book : m_source->books()) {
        renamed = renamed || book.toMap().value("displayName") == QLatin1String("Renamed");
    }
    QVERIFY(renamed);
}

void CardDavEngineTest::syncsIncrementally_data()
{
    QTest::addColumn<bool>("syncCollection");
    QTest::addColumn<bool>("cardsInSync"); // the server sends the changed cards with the changes
    // The three requests are the listing of the books, the question for changes and the fetch of
    // the changed card. When the cards come along with the changes, the last one falls away. Book
    // B is unchanged and costs nothing beyond the listing.
    QTest::addColumn<int>("requests"); // for a sync after one card changed and one went
    QTest::newRow("sync-collection") << true << false << 3;
    QTest::newRow("sync-collection with the cards") << true << true << 2;
    QTest::newRow("getctag and ETags") << false << false << 3;
}

// A first sync takes every card; later ones ask only for what changed, and say it as changes.
void CardDavEngineTest::syncsIncrementally()
{
    QFETCH(bool, syncCollection);
    QFETCH(bool, cardsInSync);
    QFETCH(int, requests);
    m_server->setCardsInSyncCollection(cardsInSync);
    m_server->addBook(bookA, QStringLiteral("Book A"), syncCollection);
    m_server->putCard(bookA, QStringLiteral("anna.vcf"), card("anna", "Anna A"));
    m_server->putCard(bookA, QStringLiteral("arne.vcf"), card("arne", "Arne A"));
    startSource(m_server->url());
    // Nothing is there before the first sync, so the three additions counted below are all its
    // work.
    QVERIFY(m_monitor->contacts().isEmpty());
    QSignalSpy added(m_monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy changed(m_monitor.data(), &AllContactsMonitor::contactChanged);
    QSignalSpy removed(m_monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(sync());
    QCOMPARE(added.count(), 3);
    const QString anna = uriOf("Anna A");
    // The URI is made of the account's name, the book's key (last path segment, a hyphen and eight
    // hex digits) and the card's name on the server.
    QVERIFY2(QRegularExpression("^carddav://acct/a-[0-9a-f]{8}/anna\\.vcf$").match(anna).hasMatch(), qPrintable(anna));

    // The log is emptied before each sync under test, so that its size is the cost of that sync.
    m_server->requests.clear();
    QVERIFY(sync());
    QCOMPARE(m_server->requests.size(), 1); // the listing of the books: nothing changed
    // The sum is still the three additions of the first sync: an unchanged account must not emit
    // anything.
    QCOMPARE(added.count() + changed.count() + removed.count(), 3);

    // One change and one removal in the same sync, to see that they are told apart. The change
    // alters the name within the card but not the card's name on the server, so the URI must stay.
    m_server->putCard(bookA, QStringLiteral("anna.vcf"), card("anna", "Anna Renamed"));
    m_server->removeCard(bookA, QStringLiteral("arne.vcf"));
    m_server->requests.clear();
    QVERIFY(sync());
    QCOMPARE(m_server->requests.size(), requests);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), anna);
    QCOMPARE(uriOf("Anna Renamed"), anna);
    QCOMPARE(removed.count(), 1);
    // Still 3: a changed card must not be reported as removed and added again.
    QCOMPARE(added.count(), 3);
    QVERIFY(uriOf("Arne A").isEmpty());
}

// A book of more cards than go into the cache in one turn of the event loop arrives whole.
void CardDavEngineTest::storesABookOfManyCards()
{
    // Cards m0 to m600 are 601, and with the three from init() they make the 604 additions
    // expected below.
    for (int i = 0; i < 601; ++i) {
        m_server->putCard(bookA, QStringLiteral("m%1.vcf").arg(i), card(QStringLiteral("m%1").arg(i), QStringLiteral("Many %1").arg(i)));
    }
    startSource(m_server->url());
    QSignalSpy added(m_monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(sync());
    QCOMPARE(added.count(), 604);
    QVERIFY(!uriOf("Many 600").isEmpty());
}

// A book too large to come in one answer comes as ETags, then its cards in batches.
void CardDavEngineTest::fetchesInBatchesWhenTheCardsComeTooLarge()
{
    m_server->setCardsInSyncCollection(true);
    for (int i = 0; i < 12; ++i) {
        // Each card is a little over 50 KiB, so it passes the default card bound of 64 KiB. Twelve
        // of them exceed 600 KiB and cannot fit an answer of 256 KiB, while a batch of three,
        // about 150 KiB, can.
        m_server->putCard(bookA, QStringLiteral("big%1.vcf").arg(i), card(QStringLiteral("big%1").arg(i), QStringLiteral("Big %1").arg(i), "NOTE:" + QByteArray(50 * 1024, 'n') + "\r\n"));
    }
    startSource(m_server->url(), {{"maxResponseBytes", 256 * 1024}, {"batchSize", 3}});
    QVERIFY(sync());
    // Twelve large cards and the three from init().
    QCOMPARE(m_monitor->contacts().size(), 15);
    int multigets = 0;
    for (const FakeRequest &request : qAsConst(m_server->requests)) {
        multigets += request.body.contains("addressbook-multiget") ? 1 : 0;
    }
    // Four full batches and one of two cards. Book B fits a single answer that already carries its
    // card, so it adds no multiget.
    QCOMPARE(multigets, 5); // 14 cards of book A, 3 a time
}

// Started as applications start it, the source syncs once its cache is read, then at its interval.
void CardDavEngineTest::syncsOnStartAndAtItsInterval()
{
    // This list stands in for the default account, whose interval of 0 would keep the source from
    // syncing by itself.
    const QVariantList accounts{QVariantMap{{"name", "acct"}, {"url", m_server->url().toString()}, {"interval", 1}}};
    startSource(m_server->url(), {{"accounts", accounts}, {"syncOnStart", true}});
    // Waiting for the first sync to end as well keeps it from being mistaken for the one the
    // interval starts.
    QTRY_VERIFY_WITH_TIMEOUT(!uriOf("Anna A").isEmpty() && !m_source->isSyncing(), waitMs);
    QSignalSpy started(m_source.get(), &CardDavDataSource::syncStarted);
    m_server->putCard(bookB, QStringLiteral("bea.vcf"), card("bea", "Bea Later"));
    QTRY_VERIFY_WITH_TIMEOUT(!uriOf("Bea Later").isEmpty(), waitMs);
    QVERIFY(!started.isEmpty()); // nobody asked: the interval did
}

// Started with the server gone, the cards of the last sync are there at once; edits are refused.
void CardDavEngineTest::readsTheCacheOffline()
{
    startSource(m_server->url());
    QVERIFY(sync());
    const QString anna = uriOf("Anna A");
    // The address is copied before the server goes, so the second source is set up for the same
    // account but finds nobody listening.
    QUrl gone = m_server->url();
    m_server.reset();
    startSource(gone);
    QCOMPARE(uriOf("Anna A"), anna);
    QCOMPARE(m_monitor->contacts().size(), 3);
    // The failed sync must not take the cached cards away, which the count after it confirms.
    QVERIFY(!sync());
    QCOMPARE(m_monitor->contacts().size(), 3);
    // The monitor hands out the base type; the cast relies on this source's contacts being
    // editable ones.
    auto *contact = static_cast<AbstractEditableContact *>(m_monitor->contacts().value(anna).data());
    // The edit is turned down by its return value right away and not accepted for a later write,
    // and the name shown stays the old one.
    QVERIFY(!contact->setCustomProperty(AbstractContact::NameProperty, "Anna Offline"));
    QCOMPARE(nameOf(m_monitor->contacts().value(anna)), QStringLiteral("Anna A"));
}

// A cached card cut short by a crash is taken again from the server by the next sync.
void CardDavEngineTest::refetchesACardLostFromTheCache()
{
    startSource(m_server->url());
    QVERIFY(sync());
    const QString anna = uriOf("Anna A");
    // Looks under the account's folder only, since the cache keeps each account below its own
    // name.
    QDir folder(m_dir->filePath("cache/acct"));
    bool cut = false;
    QDirIterator it(folder.path(), {"*.vcf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The files have names made by the cache, so the one to damage is found by its content.
        if (file.readAll().contains("FN:Anna A")) {
            // Ten bytes are shorter than even the line BEGIN:VCARD, so what remains cannot be read
            // as a card.
            QVERIFY(file.resize(10));
            cut = true;
        }
    }
    QVERIFY(cut);
    // A new source has to read the damaged file; the running one already holds the card in memory.
    startSource(m_server->url());
    QVERIFY(uriOf("Anna A").isEmpty());
    // Nothing changed on the server since the last sync, so the card comes back only if the engine
    // notices its own loss and does not stop at the book's unchanged state.
    QVERIFY(sync());
    QCOMPARE(uriOf("Anna A"), anna);
}

// A book listed with "@" and its members with "%40" (or the other way) is one book.
void CardDavEngineTest::comparesPathsDecoded()
{
    m_server->addBook("/u/books/a@b/", "At");
    m_server->putCard("/u/books/a@b/", "at.vcf", card("at", "At Sign"));
    m_server->setOverride([](const FakeRequest &request, FakeResponse *response) {
        // The request is matched with "@" while the answer names its member with "%40", so the
        // card is accepted only if both are compared in decoded form.
        if (request.method == "REPORT" && request.path.startsWith(QLatin1String("/u/books/a@b/"))) {
            *response = FakeResponse{207, {}, multistatus("<d:response><d:href>/u/books/a%40b/at.vcf</d:href><d:propstat><d:prop><d:getetag>\"e\"</d:getetag>"
                                                          "<card:address-data>BEGIN:VCARD\r\nVERSION:3.0\r\nFN:At Sign\r\nEND:VCARD\r\n</card:address-data>"
                                                          "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"),
                                     FakeResponse::Whole};
            return true;
        }
        return false;
    });
    startSource(m_server->url());
    QVERIFY(sync());
    QVERIFY2(uriOf("At Sign").endsWith(QLatin1String("/at.vcf")), qPrintable(uriOf("At Sign")));
    // The key has to agree as well, or the two spellings would lead to two cache folders and two
    // sets of URIs.
    QCOMPARE(CardDavBookCache::keyFor("/u/books/a%40b/"), CardDavBookCache::keyFor("/u/books/a@b/"));
}

// A name no file could have keeps its URI; the cache names its file itself.
void CardDavEngineTest::keepsUrisOfOddNames()
{
    // The name holds a space, a colon, angle brackets and a question mark. In the URI they appear
    // percent-encoded, for instance the space as %20 and the colon as %3A.
    m_server->putCard(bookA, QStringLiteral("we ird:<name>?.vcf"), card("odd", "Odd Name"));
    startSource(m_server->url());
    QVERIFY(sync());
    QVERIFY(uriOf("Odd Name").endsWith(QLatin1String("/we%20ird%3A%3Cname%3E%3F.vcf")));
    for (const QString &file : namesInCache()) {
        // Lists what may exist below the test's folder: one account file and, per book folder,
        // cards named by 40 hex digits and a state file. Nothing of the server's own card name may
        // show up.
        QVERIFY2(QRegularExpression("^cache/acct/(\\.carddav-account\\.json|[ab]-[0-9a-f]{8}/([0-9a-f]{40}\\.vcf|\\.carddav-state\\.json))$").match(file).hasMatch(), qPrintable(file));
    }
}

void CardDavEngineTest::hostileHrefsStayOutside_data()
{
    QTest::addColumn<QByteArray>("href");
    // Relative to book A this resolves to /u/books/escape.vcf, one level above the book.
    QTest::newRow("parent segment") << QByteArray("../escape.vcf");
    QTest::newRow("parent segments in a path") << QByteArray("/u/books/a/../../../escape.vcf");
    // Decoded, %2e%2e is "..", which makes the path /u/escape.vcf. A check made before decoding
    // would take it for a name inside the book.
    QTest::newRow("encoded parent segments") << QByteArray("/u/books/a/%2e%2e/%2e%2e/escape.vcf");
    QTest::newRow("absolute path outside the book") << QByteArray("/elsewhere/escape.vcf");
    // Within the account but outside the book being synced: one book's answer may not place cards
    // in another.
    QTest::newRow("another book of the account") << QByteArray("/u/books/b/escape.vcf");
    QTest::newRow("another host") << QByteArray("http://other.example/u/books/a/escape.vcf");
    // Decoded, the name holds a slash and so points into a subfolder, like the row after it.
    QTest::newRow("encoded slash") << QByteArray("/u/books/a/sub%2Fescape.vcf");
    QTest::newRow("subfolder") << QByteArray("/u/books/a/sub/escape.vcf");
    // Resolves to the book's own path, so no card name is left.
    QTest::newRow("dot") << QByteArray("/u/books/a/.");
}

// A member the server places outside its book is left out: no contact, no file.
void CardDavEngineTest::hostileHrefsStayOutside()
{
    QFETCH(QByteArray, href);
    m_server->setOverride([href](const FakeRequest &request, FakeResponse *response) {
        const QByteArray member = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"e\"</d:getetag>"
                                  "<card:address-data>BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Escaped\r\nEND:VCARD\r\n</card:address-data>"
                                  "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        // Catches both the sync-collection and a multiget of book A, so the misplaced member comes
        // back whichever way the engine asks.
        if (request.method == "REPORT" && request.path == bookA) {
            *response = FakeResponse{207, {}, multistatus(member + "<d:sync-token>t1</d:sync-token>"), FakeResponse::Whole};
            return true;
        }
        return false;
    });
    startSource(m_server->url());
    // The result is left open: what counts is what the sync leaves behind, not whether it reports
    // the book as failed.
    sync();
    QVERIFY(uriOf("Escaped").isEmpty());
    // Book B's card shows that a sync really took place; without it the checks for absence would
    // also pass when nothing ran.
    QVERIFY(!uriOf("Bert B").isEmpty());
    for (const QString &file : namesInCache()) {
        QVERIFY2(QRegularExpression("^cache/acct/(\\.carddav-account\\.json|[ab]-[0-9a-f]{8}/([0-9a-f]{40}\\.vcf|\\.carddav-state\\.json))$").match(file).hasMatch(), qPrintable(file));
    }
    // The place a "../" would reach from a book's folder in the cache.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("cache/acct/escape.vcf")));
}

void CardDavEngineTest::brokenAnswersFailOneBook_data()
{
    QTest::addColumn<FakeResponse>("broken");
    // False breaks every report on book A, so the sync fails at its first question; true lets the
    // list of changes through and breaks the fetch of the cards after it.
    QTest::addColumn<bool>("multiget"); // the answer to the multiget rather than the sync-collection
    QTest::addColumn<QString>("error");
    // 200 levels, properly closed, so the depth is the one thing wrong with this answer.
    const QByteArray nested = QByteArray("<d:prop>").repeated(200) + QByteArray("</d:prop>").repeated(200);
    // Expanded, b would be just 8 times 10 characters, 80 in all. The answer is refused because it
    // declares entities, not because of its size.
    const QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&b;</d:href></d:response></d:multistatus>";
    const QByteArray notACard = "<d:response><d:href>/u/books/a/anna.vcf</d:href><d:propstat><d:prop><d:getetag>\"x\"</d:getetag>"
                                "<card:address-data>this is no vCard</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    // The note of 100 KiB breaks the card's bound of 64 KiB while the answer stays below 1 MiB, so
    // the error must come from the card check.
    const QByteArray bigCard = "<d:response><d:href>/u/books/a/anna.vcf</d:href><d:propstat><d:prop><d:getetag>\"x\"</d:getetag><card:address-data>"
        + card("anna", "Anna Big", "NOTE:" + QByteArray(100 * 1024, 'n') + "\r\n") + "</card:address-data></d:prop>"
          "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    QTest::newRow("500") << FakeResponse{500, {}, "oops", FakeResponse::Whole} << false << "HTTP 500";
    QTest::newRow("401 after a password change") << FakeResponse{401, {{"WWW-Authenticate", "Basic realm=\"fake\""}}, {}, FakeResponse::Whole}
                                                  << false << "password was refused";
    QTest::newRow("malformed multistatus") << FakeResponse{207, {}, "<d:multistatus xmlns:d=\"DAV:\"><d:response>", FakeResponse::Whole}
                                           << false << "malformed";
    QTest::newRow("no multistatus") << FakeResponse{207, {}, "<html>hello</html>", FakeResponse::Whole} << false << "no multistatus";
    QTest::newRow("card that is no vCard") << FakeResponse{207, {}, multistatus(notACard), FakeResponse::Whole} << true << "no vCard";
    QTest::newRow("card over its bound") << FakeResponse{207, {}, multistatus(bigCard), FakeResponse::Whole} << true << "too large";
    // 2 MiB of blanks against the bound of 1 MiB; blanks are harmless to the parser, so size is
    // the reason for the failure.
    QTest::newRow("huge multistatus") << FakeResponse{207, {}, multistatus(QByteArray(2 * 1024 * 1024, ' ')), FakeResponse::Whole} << false << "larger than";
    QTest::newRow("endless chunked body") << FakeResponse{207, {}, {}, FakeResponse::EndlessChunks} << false << "larger than";
    QTest::newRow("stops mid-answer") << FakeResponse{207, {}, multistatus(notACard), FakeResponse::Stall} << true << "stopped answering";
    QTest::newRow("trickles") << FakeResponse{207, {}, {}, FakeResponse::Trickle, 8000} << false << "stopped answering";
    // qCompress puts a four-byte length before the zlib stream, and mid(4) removes it to leave
    // what "deflate" stands for in HTTP. 64 MiB of blanks shrink to a small body, so the bound of
    // 1 MiB has to be applied to the unpacked bytes.
    QTest::newRow("compressed past the bound") << FakeResponse{207, {{"Content-Encoding", "deflate"}}, qCompress(QByteArray(64 * 1024 * 1024, ' '), 9).mid(4), FakeResponse::Whole}
                                               << false << "larger than";
    QTest::newRow("deeply nested") << FakeResponse{207, {}, multistatus(nested), FakeResponse::Whole} << false << "nested too deeply";
    QTest::newRow("entity-laden") << FakeResponse{207, {}, entities, FakeResponse::Whole} << false << "declares entities, which are refused";
}

// A book whose answer is broken says why, keeps its last good cards and merges; the other book
// of the account syncs as usual.
void CardDavEngineTest::brokenAnswersFailOneBook()
{
    QFETCH(FakeResponse, broken);
    QFETCH(bool, multiget);
    QFETCH(QString, error);
    // A complete sync first, so that there are good cards and a merge for the broken answer to
    // endanger.
    startSource(m_server->url());
    QVERIFY(sync());
    const QString anna = uriOf("Anna A");
    const QString bert = uriOf("Bert B");
    // The URIs are the same in every row: merged in the first.
    QString person = PersonManager::instance()->personUriForContact(anna);
    if (!person.startsWith(QLatin1String("orvel://"))) {
        person = PersonManager::instance()->mergeContacts({anna, bert});
    }
    QVERIFY(!person.isEmpty());

    // Both books change, so both have to be asked about: book A for the failure and book B to show
    // that its change still arrives.
    m_server->putCard(bookA, QStringLiteral("anna.vcf"), card("anna", "Anna Changed"));
    m_server->putCard(bookB, QStringLiteral("bert.vcf"), card("bert", "Bert Changed"));
    m_server->setOverride([broken, multiget](const FakeRequest &request, FakeResponse *response) {
        // The multiget when there is one, so that the failure comes after a good first answer.
        const bool target = request.method == "REPORT" && request.path == bookA && (!multiget || !isSyncCollection(request, bookA));
        if (target) {
            *response = broken;
        }
        return target;
    });
    QSignalSpy removed(m_monitor.data(), &AllContactsMonitor::contactRemoved);
    QList<QVariantList> books;
    // One failed book makes the whole sync report failure, even though book B succeeded.
    QVERIFY(!sync(&books));
    // The failed book is reported too, so the list has two entries; their order is not assumed,
    // hence the look at the key's prefix.
    QCOMPARE(books.size(), 2);
    for (const QVariantList &book : books) {
        const bool isA = book.at(1).toString().startsWith(QLatin1String("a-"));
        QCOMPARE(book.at(2).toBool(), !isA);
        if (isA) {
            QVERIFY2(book.at(3).toString().contains(error), qPrintable(book.at(3).toString()));
        }
    }
    // Still found under the old name: the changed card on the server was not taken from a broken
    // answer.
    QCOMPARE(uriOf("Anna A"), anna);
    QCOMPARE(uriOf("Bert Changed"), bert);
    QCOMPARE(removed.count(), 0);
    // Had the failure removed Anna, even for a moment, the merged person could have lost a member.
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(person).size(), 2);
    bool reported = false;
    for (const QVariant &book : m_source->books()) {
        // The reason must also be readable from the list of books afterwards, not only from the
        // signal.
        reported = reported || book.toMap().value("lastError").toString().contains(error);
    }
    QVERIFY(reported);

    // Mended, the next sync takes what the broken one could not.
    m_server->setOverride(nullptr);
    QVERIFY(sync());
    // The change missed before is still taken, so the failed sync must not have recorded book A as
    // up to date.
    QCOMPARE(uriOf("Anna Changed"), anna);
}

// Answers come compressed when the server can: they read as they would have come plain.
void CardDavEngineTest::readsCompressedAnswers()
{
    m_server->setCompression(true);
    startSource(m_server->url());
    QVERIFY(sync());
    QVERIFY(!uriOf("Anna A").isEmpty());
    QVERIFY(!uriOf("Bert B").isEmpty());
    // Without this the test would also pass if the client had never offered compression and got
    // plain answers.
    QVERIFY(m_server->compressedAnswers > 0);
}

void CardDavEngineTest::brokenCardKeepsItsBookInStep_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("kept"); // the name the broken card is still listed with
    // The first row damages a card that is already cached, the second one that never had a good
    // version, so that nothing can be listed for it.
    QTest::newRow("a card with a good copy") << "anna.vcf" << "Anna A";
    QTest::newRow("a new card") << "zoe.vcf" << QString();
}

// A card that is no vCard is skipped and named in its book's error; the book's other changes
// are taken and its state moves on, so that only the broken card is asked for again.
void CardDavEngineTest::brokenCardKeepsItsBookInStep()
{
    QFETCH(QString, broken);
    QFETCH(QString, kept);
    startSource(m_server->url());
    QVERIFY(sync());
    m_server->putCard(bookA, broken, "this is no vCard");
    m_server->putCard(bookA, QStringLiteral("arne.vcf"), card("arne", "Arne Changed"));
    QList<QVariantList> books;
    QVERIFY(!sync(&books));
    QVERIFY(!uriOf("Arne Changed").isEmpty());
    // Looks at URIs because a new broken card has no name to search by; its URI ends in the card's
    // name on the server.
    const QStringList uris = m_monitor->contacts().keys();
    const bool listed = std::any_of(uris.cbegin(), uris.cend(), [&broken](const QString &uri) {
        return uri.endsWith(QLatin1Char('/') + broken);
    });
    // A card without an earlier good copy must not appear as an empty contact.
    QCOMPARE(listed, !kept.isEmpty());
    QVERIFY(kept.isEmpty() || !uriOf(kept).isEmpty());
    QString error;
    for (const QVariantList &book : books) {
        if (book.at(1).toString().startsWith(QLatin1String("a-"))) {
            error = book.at(3).toString();
        }
    }
    // The text is fixed up to the reason: for the first row it begins with "1 card could not be
    // read: anna.vcf: ".
    QVERIFY2(error.startsWith("1 card could not be read: " + broken + ": "), qPrintable(error));
    bool reported = false;
    for (const QVariant &book : m_source->books()) {
        reported = reported || book.toMap().value("lastError").toString() == error;
    }
    QVERIFY(reported);

    m_server->requests.clear();
    // Fails again because the card is still broken. The requests of this sync show what the engine
    // considers open.
    QVERIFY(!sync());
    for (const FakeRequest &request : qAsConst(m_server->requests)) {
        // Arne's change was stored by the sync before, so asking for it again would mean the
        // book's state had not moved on.
        QVERIFY2(!request.body.contains("arne.vcf"), request.body.constData());
    }
    // The server reports no new change for the broken card, so the engine itself must remember to
    // ask for it.
    const bool askedAgain = std::any_of(m_server->requests.cbegin(), m_server->requests.cend(), [&broken](const FakeRequest &request) {
        return request.body.contains(broken.toUtf8());
    });
    QVERIFY(askedAgain);

    // Mended on the server, it comes at the next sync, and the book's error goes.
    m_server->putCard(bookA, broken, card("mended", "Mended"));
    // The card's name on the server stays the same while its content becomes valid; this is enough
    // for it to appear as "Mended".
    QVERIFY(sync());
    QVERIFY(!uriOf("Mended").isEmpty());
    for (const QVariant &book : m_source->books()) {
        // Holds for both books: an error must not linger after a sync that succeeded.
        QVERIFY(book.toMap().value("lastError").toString().isEmpty());
    }
}

// A book gone from the server keeps its cards (and their merges) and reports why.
void CardDavEngineTest::bookDeletedOnTheServer()
{
    startSource(m_server->url());
    QVERIFY(sync());
    m_server->removeBook(bookA);
    // Watches the second sync alone; a vanished book must not be treated like one whose cards were
    // deleted one by one.
    QSignalSpy removed(m_monitor.data(), &AllContactsMonitor::contactRemoved);
    QList<QVariantList> books;
    QVERIFY(!sync(&books));
    QVERIFY(!uriOf("Anna A").isEmpty());
    QCOMPARE(removed.count(), 0);
    bool reported = false;
    for (const QVariantList &book : books) {
        // Searches the reports of both books, as their order is not assumed.
        reported = reported || (!book.at(2).toBool() && book.at(3).toString().contains("no longer on the server"));
    }
    QVERIFY(reported);
}

void CardDavEngineTest::noCredentialsToAnotherOrigin_data()
{
    QTest::addColumn<QString>("path"); // of the answer that leads elsewhere
    // Each kind diverts a different step on the way to the books, at the path given beside it: the
    // principal at the root, the home set at the principal, and a redirect at the home set.
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("a redirect") << "/u/books/" << QByteArray("redirect");
    QTest::newRow("a principal elsewhere") << "/" << QByteArray("principal");
    QTest::newRow("a home set elsewhere") << "/u/" << QByteArray("home");
}

// A redirect or a discovery answer that leads to another origin is not followed, so neither
// the password nor any request reaches it.
void CardDavEngineTest::noCredentialsToAnotherOrigin()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, kind);
    // A second running server has its own address and port, which makes it another origin. It has
    // a matching book and takes the same password, so following the lead would succeed and be
    // noticed.
    FakeDavServer other;
    QVERIFY(other.start());
    other.addBook(bookA, QStringLiteral("Elsewhere"));
    other.setCredentials("u", "p");
    m_server->setCredentials("u", "p");
    const QByteArray target = other.url("/u/books/").toString().toUtf8();
    m_server->setOverride([target, path, kind](const FakeRequest &request, FakeResponse *response) {
        // Requests without credentials go to the server's normal handling, which asks for them.
        // The misleading answer is given once the password has been sent, when following it would
        // matter most.
        if (request.path != path || !request.headers.contains("authorization")) {
            return false;
        }
        if (kind == "redirect") {
            *response = FakeResponse{301, {{"Location", target}}, {}, FakeResponse::Whole};
        } else {
            const QByteArray prop = kind == "principal" ? "<d:current-user-principal><d:href>" + target + "</d:href></d:current-user-principal>"
                                                        : "<card:addressbook-home-set><d:href>" + target + "</d:href></card:addressbook-home-set>";
            *response = FakeResponse{207, {}, multistatus("<d:response><d:href>" + path.toUtf8() + "</d:href><d:propstat><d:prop>" + prop
                                                          + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"),
                                     FakeResponse::Whole};
        }
        return true;
    });
    startSource(m_server->url());
    QVERIFY(!sync());
    bool authorized = false;
    for (const FakeRequest &request : qAsConst(m_server->requests)) {
        authorized = authorized || request.headers.contains("authorization");
    }
    QVERIFY(authorized); // the account's own server got the password
    // Counts requests of whatever sort, so even one without credentials would fail the test.
    QCOMPARE(other.requests.size(), 0);
    QVERIFY(m_source->books().isEmpty());
}

void CardDavEngineTest::discoveryFailsWithTheReason_data()
{
    // Given to each PROPFIND, so that discovery has no other answer to fall back on.
    QTest::addColumn<FakeResponse>("answer"); // of every discovery URL
    QTest::addColumn<QString>("error");
    // Expanded, c would be 8 times 8 times 10 characters, 640 in all; as in the table for a single
    // book, declaring entities is enough for the refusal.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&c;</d:href></d:response></d:multistatus>";
    // Names a local file as the entity's content. The refusal is the same one, so the file's
    // content has no part in the answer's reading.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&e;</d:href></d:response></d:multistatus>";
    const QString refused = QStringLiteral("the server's answer declares entities, which are refused");
    QTest::newRow("billion laughs") << FakeResponse{207, {}, laughs, FakeResponse::Whole} << refused;
    QTest::newRow("an external entity") << FakeResponse{207, {}, external, FakeResponse::Whole} << refused;
    // This row checks the target in the message as well; the next one has the same host but
    // another scheme, which also counts as another origin.
    QTest::newRow("a redirect to another origin") << FakeResponse{301, {{"Location", "http://127.0.0.2:1/dav/"}}, {}, FakeResponse::Whole}
                                                  << "the server redirected to another origin, which is not followed: http://127.0.0.2:1/dav/";
    QTest::newRow("a redirect to another scheme") << FakeResponse{308, {{"Location", "https://127.0.0.1/dav/"}}, {}, FakeResponse::Whole}
                                                  << "the server redirected to another origin, which is not followed";
}

// Discovery that finds nothing because of what the server answered says so, not "no address
// book was found".
void CardDavEngineTest::discoveryFailsWithTheReason()
{
    QFETCH(FakeResponse, answer);
    QFETCH(QString, error);
    m_server->setOverride([answer](const FakeRequest &request, FakeResponse *response) {
        *response = answer;
        // The response is filled in for each request but used only where this returns true, so
        // other methods get the server's normal answer.
        return request.method == "PROPFIND";
    });
    startSource(m_server->url());
    // The steps of sync() are written out here because the test needs the error text, which sync()
    // does not return.
    QSignalSpy finished(m_source.get(), &CardDavDataSource::syncFinished);
    QVERIFY(m_source->synchronize());
    QVERIFY(finished.wait(waitMs));
    QVERIFY(!finished.at(0).at(1).toBool());
    // Comparing the beginning makes sure that the specific reason leads the message.
    QVERIFY2(finished.at(0).at(2).toString().startsWith(error), qPrintable(finished.at(0).at(2).toString()));
    QVERIFY(m_source->books().isEmpty());
}

void CardDavEngineTest::passwordFromTheCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("digest");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    // The doubled backslashes reach printf as \n, so the command prints two lines, of which only
    // "p" may be sent.
    QTest::newRow("the password") << "printf 'p\\nsecond line\\n'" << false << true << QString();
    QTest::newRow("the password, Digest") << "echo p" << true << true << QString();
    QTest::newRow("a wrong password") << "echo wrong" << false << false << "password was refused";
    QTest::newRow("a wrong password, Digest") << "echo wrong" << true << false << "password was refused";
    // Prints nothing and ends with code 3: the error has to speak of the command, not of a
    // password the server refused.
    QTest::newRow("a failing command") << "exit 3" << false << false << "password command failed";
}

// The password is the first line the command prints, for Basic and Digest alike; a refused or
// missing one is the error.
void CardDavEngineTest::passwordFromTheCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, digest);
    QFETCH(bool, success);
    QFETCH(QString, error);
    m_server->setCredentials("u", "p");
    m_server->setDigest(digest);
    // Replaces the default account, so there is no "password" entry that could hide a command not
    // being run.
    const QVariantList accounts{QVariantMap{{"name", "acct"}, {"url", m_server->url().toString()}, {"user", "u"}, {"password-command", command}, {"interval", 0}}};
    startSource(m_server->url(), {{"accounts", accounts}});
    QSignalSpy finished(m_source.get(), &CardDavDataSource::syncFinished);
    QVERIFY(m_source->synchronize());
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished.at(0).at(1).toBool(), success);
    QVERIFY2(finished.at(0).at(2).toString().contains(error), qPrintable(finished.at(0).at(2).toString()));
    // Ties the reported result to its effect: contacts arrive exactly when the sync says it
    // succeeded.
    QCOMPARE(uriOf("Anna A").isEmpty(), !success);
}

// A password changed on the server is asked for again by the next sync, not kept refused.
void CardDavEngineTest::asksAgainAfterARefusedPassword()
{
    m_server->setCredentials("u", "p");
    QFile secret(m_dir->filePath("secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("old\n") > 0);
    // Closing writes the buffered text to disk, so that the command sees it when the sync runs it.
    secret.close();
    const QVariantList accounts{QVariantMap{{"name", "acct"}, {"url", m_server->url().toString()}, {"user", "u"},
                                            {"password-command", "cat '" + secret.fileName() + "'"}, {"interval", 0}}};
    startSource(m_server->url(), {{"accounts", accounts}});
    // The server wants "p" and the file says "old", so this sync is refused.
    QVERIFY(!sync());
    QVERIFY(secret.open(QIODevice::WriteOnly | QIODevice::Truncate) && secret.write("p\n") > 0);
    secret.close();
    // The same source goes on without a restart; success means that the command was run again and
    // its earlier output not reused.
    QVERIFY(sync());
    QVERIFY(!uriOf("Anna A").isEmpty());
}

// No keyring to ask (none runs in the tests) is a clear error, and nothing is sent unasked.
void CardDavEngineTest::keyringWithoutPasswordFails()
{
    m_server->setCredentials("u", "p");
    // The account has a user and asks for the keyring but gives no password or command, leaving
    // the keyring as the one place to look.
    const QVariantList accounts{QVariantMap{{"name", "acct"}, {"url", m_server->url().toString()}, {"user", "u"}, {"keyring", true}, {"interval", 0}}};
    startSource(m_server->url(), {{"accounts", accounts}});
    QSignalSpy finished(m_source.get(), &CardDavDataSource::syncFinished);
    QVERIFY(m_source->synchronize());
    QVERIFY(finished.wait(waitMs));
    QVERIFY(!finished.at(0).at(1).toBool());
    QVERIFY2(finished.at(0).at(2).toString().contains("keyring"), qPrintable(finished.at(0).at(2).toString()));
    // The sync must give up before the first request and not try the server without a password.
    QVERIFY(m_server->requests.isEmpty());
}

void CardDavEngineTest::certificateErrorsFail_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("a certificate nobody vouches for") << false;
    QTest::newRow("the certificate the account pins") << true;
}

// A TLS error fails the sync, unless the certificate is the very one the account names.
void CardDavEngineTest::certificateErrorsFail()
{
    QFETCH(bool, pinned);
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir->path());
    // The certificate is made at run time, signed by its own key and valid for one day, so no
    // authority vouches for it and none has to be stored with the tests.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
    // Also covers a machine without openssl: a process that never started makes waitForFinished
    // return false, and the test is skipped, not failed.
    if (!openssl.waitForFinished(waitMs) || openssl.exitCode() != 0) {
        QSKIP("openssl cannot make a certificate here");
    }
    QFile certificate(m_dir->filePath("cert.pem"));
    QFile key(m_dir->filePath("key.pem"));
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    const QByteArray pem = certificate.readAll();
    m_server->setTls(pem, key.readAll());
    // The account names the certificate by the SHA-256 digest of its binary form, written as 64
    // lowercase hex digits.
    const QString digest = QString::fromLatin1(QSslCertificate(pem).digest(QCryptographicHash::Sha256).toHex());
    const QVariantList accounts{QVariantMap{{"name", "acct"}, {"url", m_server->url().toString()}, {"interval", 0},
                                            {"certificate-sha256", pinned ? digest : QString()}}};
    startSource(m_server->url(), {{"accounts", accounts}});
    QSignalSpy finished(m_source.get(), &CardDavDataSource::syncFinished);
    QVERIFY(m_source->synchronize());
    QVERIFY(finished.wait(waitMs));
    // Server and certificate are the same in both rows, so the pinned digest alone decides whether
    // the sync succeeds.
    QCOMPARE(finished.at(0).at(1).toBool(), pinned);
    QCOMPARE(uriOf("Anna A").isEmpty(), !pinned);
    if (!pinned) {
        QVERIFY2(finished.at(0).at(2).toString().contains("not trusted"), qPrintable(finished.at(0).at(2).toString()));
    }
}

// Edits go with the ETag they were made on, new cards with If-None-Match, deletes likewise.
void CardDavEngineTest::writesWithPreconditions()
{
    startSource(m_server->url());
    QVERIFY(sync());
    // An accepted edit returns before the server has answered; the outcome comes later through
    // this signal, with its success at index 1.
    QSignalSpy written(m_source.get(), &CardDavDataSource::writeFinished);
    const QString anna = uriOf("Anna A");
    auto *contact = static_cast<AbstractEditableContact *>(m_monitor->contacts().value(anna).data());
    m_server->requests.clear();
    QVERIFY(contact->setCustomProperty(AbstractContact::EmailProperty, "anna@example.org"));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, waitMs);
    QVERIFY(written.at(0).at(1).toBool());
    // The PUT is the first request after the log was cleared: no fetch goes before it, since the
    // ETag is known from the sync.
    QCOMPARE(m_server->requests.at(0).method, QByteArray("PUT"));
    // The fake server's ETags begin with "v, and the quote belongs to the value that is sent back.
    QVERIFY(m_server->requests.at(0).headers.value("if-match").startsWith("\"v"));
    QVERIFY(m_server->card(bookA, "anna.vcf").contains("EMAIL:anna@example.org"));
    // The contact is looked up anew, so this reads what the monitor lists after the write and does
    // not depend on the earlier pointer.
    QCOMPARE(m_monitor->contacts().value(anna)->customProperty(AbstractContact::EmailProperty).toString(), QStringLiteral("anna@example.org"));

    const QString book = anna.section(QLatin1Char('/'), 0, 3);
    QVERIFY(m_source->addContact({{AbstractContact::NameProperty, "Nils New"}, {"carddav-book", book}}));
    // With two books to choose from and none named, the contact is refused at once; no write is
    // started for it, so the count below goes to 2 and not 3.
    QVERIFY(!m_source->addContact({{AbstractContact::NameProperty, "Nobody Asked"}}));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, waitMs);
    QVERIFY(written.at(1).at(1).toBool());
    // With "*" the server creates the card only if nothing exists at that address yet, so a new
    // contact cannot overwrite another card.
    QCOMPARE(m_server->requests.last().headers.value("if-none-match"), QByteArray("*"));
    const QString nils = uriOf("Nils New");
    QVERIFY(nils.startsWith(book + QLatin1Char('/')));

    QVERIFY(m_source->deleteContact(nils));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 3, waitMs);
    QCOMPARE(m_server->requests.last().method, QByteArray("DELETE"));
    // The new card had no sync since its creation, yet its deletion already carries an ETag.
    QVERIFY(!m_server->requests.last().headers.value("if-match").isEmpty());
    QVERIFY(uriOf("Nils New").isEmpty());
}

void CardDavEngineTest::conflictKeepsTheServersCard_data()
{
    QTest::addColumn<QByteArray>("serverEdit");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<QString>("name");
    // The server adds an address and leaves the name alone, so the name edit can go on top of it.
    // In the other row both sides change the name, and the server's wins.
    QTest::newRow("another property edited there") << QByteArray("EMAIL:server@example.org\r\n") << false << "Anna Orvel";
    QTest::newRow("the same property edited there") << QByteArray("") << true << "Anna Server";
}

// The server's card changed after the last sync: the edit goes on top when its property is as
// it was, else the server's card stays and the conflict is reported.
void CardDavEngineTest::conflictKeepsTheServersCard()
{
    QFETCH(QByteArray, serverEdit);
    QFETCH(bool, conflict);
    QFETCH(QString, name);
    startSource(m_server->url());
    QVERIFY(sync());
    const QString anna = uriOf("Anna A");
    // Changes the card after the sync, so the ETag the source holds is out of date when the edit
    // is sent.
    m_server->putCard(bookA, "anna.vcf", card("anna", serverEdit.isEmpty() ? "Anna Server" : "Anna A", serverEdit));
    QSignalSpy written(m_source.get(), &CardDavDataSource::writeFinished);
    QSignalSpy conflicts(m_source.get(), &CardDavDataSource::conflict);
    auto *contact = static_cast<AbstractEditableContact *>(m_monitor->contacts().value(anna).data());
    QVERIFY(contact->setCustomProperty(AbstractContact::NameProperty, "Anna Orvel"));
    // One result is reported for the edit, also where the engine has to take the server's card and
    // try again.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, waitMs);
    QCOMPARE(written.at(0).at(1).toBool(), !conflict);
    QCOMPARE(conflicts.count(), conflict ? 1 : 0);
    QVERIFY(m_server->card(bookA, "anna.vcf").contains("FN:" + name.toUtf8()));
    // In the first row the server's new address must survive beside the new name; sending the old
    // card with only the name changed would lose it.
    QVERIFY(m_server->card(bookA, "anna.vcf").contains(serverEdit));
    // The local contact ends up with the same name as the server's card in both rows, so a lost
    // edit does not stay visible.
    QCOMPARE(nameOf(m_monitor->contacts().value(anna)), name);
}

QTEST_GUILESS_MAIN(CardDavEngineTest)

#include "tst_carddavengine.moc"
