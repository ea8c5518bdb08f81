/*
 * Runs the CardDAV source against a Radicale and a Xandikos process and checks changes at both
 * ends: on the server through DavClient, and locally through a PersonsModel or the orvel command.
 * initTestCase() starts and fills the servers and builds the source and model that the tests
 * share. Cards left by one test are still there for the next, so tests that add cards use uids of
 * their own. A server change reaches the model through syncAccount(); a local edit is settled when
 * writeFinished is reported. init() checks between tests that the model and a merge made at the
 * start are intact.
 */
#include "cardlines.h"
#include "davclient.h"
#include "radicaleserver.h"
#include "requiredprograms.h"
#include "xandikosserver.h"

#include "carddavdatasource.h"

#include <Orvel/abstracteditablecontact.h>
#include <Orvel/global.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Orvel;
using namespace OrvelTest;

namespace
{
// Upper limit in milliseconds for a single wait, be it a server start, a reply or a signal: 30 s.
// The waits end as soon as their condition holds, so a run that passes gains no time from a
// smaller value.
const int waitMs = 30000;
// Radicale runs with owner_only rights, so this has to equal the first segment of its book's path,
// "/orvel/book/".
const QString radicaleUser = QStringLiteral("orvel");

// Builds a vCard 3.0 with CRLF line ends. uid and name go in unescaped, so they must hold no
// comma, semicolon, backslash or line break. The whole name becomes the first component of N:
// "Anna Start" gives "FN:Anna Start" and "N:Anna Start;;;;". extra lands right before END:VCARD,
// so each line in it must bring its own CRLF.
QByteArray card(const QString &uid, const QString &name, const QByteArray &extra = QByteArray())
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\nN:" + name.toUtf8() + ";;;;\r\n" + extra
        + "END:VCARD\r\n";
}

// One server as the tests address it. The name is also the account name in startSource() and in
// the accounts file of orvel(), and the data rows carry it; all of these must agree.
struct Server {
    QString name;
    QUrl root;
    // With a slash at both ends: resource() drops the first and appends the file name straight
    // after the last.
    QString book; // path of the address book the test writes into
    // Shared, because DavClient holds a QNetworkAccessManager and so cannot be copied, while
    // Server is copied into a QList.
    std::shared_ptr<DavClient> dav;
};
}

// The CardDAV source against the servers users run: discovery from the server's root, sync
// both ways, conflicts, and a restart without the server, each seen in a running PersonsModel.
class CardDavSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // QTest runs the slots in the order they are declared here, each one once per row of its _data
    // function.
    void discoversAndSyncs_data();
    void discoversAndSyncs();
    void serverChangesReachTheModel_data();
    void serverChangesReachTheModel();
    void writesBack_data();
    void writesBack();
    void conflicts_data();
    void conflicts();
    void commandDeleteWaitsForTheServer_data();
    void commandDeleteWaitsForTheServer();
    void brokenCardKeepsItsBookInStep_data();
    void brokenCardKeepsItsBookInStep();
    // Last: it leaves the source without its servers.
    void restartsOfflineFromTheCache();

private:
    void serverRows();
    Server &server(const QString &name);
    void startSource(const QUrl &radicaleUrl, const QUrl &xandikosUrl);
    QString resource(const Server &server, const QString &uid) const;
    AbstractContact::Ptr contactNamed(const QString &account, const QString &name) const;
    QString uriNamed(const QString &account, const QString &name) const;
    bool syncAccount(const QString &account);
    // What one call of the orvel command left behind. The exit code stays -1 when the command did
    // not end by itself, which no check for 0 or 1 can mistake for an answer.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run orvel(const QStringList &arguments);
    QString commandUriOf(const QString &account, const QString &name);
    int childrenOf(const QString &person) const;

    // Declared before the servers, so it is destroyed after them: their folders are removed once
    // their destructors have stopped the processes writing there.
    QTemporaryDir m_dir;
    RadicaleServer m_radicale;
    XandikosServer m_xandikos;
    QList<Server> m_servers;
    // The merge of the two "Bert Start" contacts, one from each server. Empty until initTestCase()
    // has made it.
    QString m_keptPerson;
    // Handed to PersonPluginManager::setDataSourcePlugins() and not deleted here. startSource()
    // points it at a new source at each call.
    CardDavDataSource *m_source = nullptr;
    std::unique_ptr<PersonsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::unique_ptr<QSignalSpy> m_resets;
};

void CardDavSourceTest::initTestCase()
{
    // A skip or failure recorded here keeps QTest from running the test functions, but
    // cleanupTestCase() still runs.
    if (!requirePrograms({"radicale", "xandikos"})) {
        return;
    }
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // Asked for with a path in the temporary folder before the first model and the first merge, so
    // that merges are stored there.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));

    QVERIFY2(m_radicale.start(m_dir.filePath(QStringLiteral("radicale")), waitMs), qPrintable(m_radicale.log()));
    QVERIFY2(m_xandikos.start(m_dir.filePath(QStringLiteral("xandikos")), waitMs), qPrintable(m_xandikos.log()));
    m_servers.append(Server{QStringLiteral("radicale"), m_radicale.baseUrl(), QStringLiteral("/orvel/book/"),
                            std::make_shared<DavClient>(m_radicale.baseUrl(), radicaleUser, waitMs)});
    m_servers.append(Server{QStringLiteral("xandikos"), m_xandikos.baseUrl(), QStringLiteral("/user/contacts/addressbook/"),
                            std::make_shared<DavClient>(m_xandikos.baseUrl(), radicaleUser, waitMs)});
    // Radicale needs its book made before a card can be put into it. The path has no leading slash
    // because DavClient takes paths below the base URL.
    const DavClient::Reply made = server(QStringLiteral("radicale")).dav->makeAddressBook(QStringLiteral("orvel/book/"), QStringLiteral("Book"));
    QVERIFY2(made.status == 201, made.body.constData());
    // Put before startSource(), so that the source's first sync already has two cards to find on
    // each server. A status of 201 also shows that the cards are new and the storage was empty.
    for (Server &each : m_servers) {
        QCOMPARE(each.dav->put(resource(each, QStringLiteral("anna")), card(QStringLiteral("anna"), QStringLiteral("Anna Start"))).status, 201);
        QCOMPARE(each.dav->put(resource(each, QStringLiteral("bert")), card(QStringLiteral("bert"), QStringLiteral("Bert Start"))).status, 201);
    }
    startSource(m_radicale.baseUrl(), m_xandikos.baseUrl());
    // Followed through every test: syncs, edits and conflicts keep it.
    m_keptPerson = mergeContacts({uriNamed("radicale", "Bert Start"), uriNamed("xandikos", "Bert Start")});
    QVERIFY(m_keptPerson.startsWith(QLatin1String("orvel://")));
}

void CardDavSourceTest::cleanupTestCase()
{
    // The tester and the spy watch the model, so they go before it.
    m_resets.reset();
    m_tester.reset();
    m_model.reset();
    // While the application runs: the network code cannot wind down after it.
    PersonPluginManager::setDataSourcePlugins({});
    // Also reached when initTestCase() skipped: stop() returns at once for a process that is not
    // running, and resetting an empty pointer does nothing.
    m_radicale.stop();
    m_xandikos.stop();
}

// Runs before each data row, so a failure here usually points at the test or row that ran before
// the one named.
void CardDavSourceTest::init()
{
    // The spy is attached in startSource() and not cleared between tests, so a single modelReset
    // since then fails each later test.
    if (m_resets) {
        QCOMPARE(m_resets->count(), 0);
    }
    // One child per server. Fewer means that a sync, an edit or a conflict has dropped a contact
    // from the merge.
    if (!m_keptPerson.isEmpty()) {
        QCOMPARE(childrenOf(m_keptPerson), 2);
    }
}

// Looks at the top-level rows for the person's URI and counts the contacts below. A person who is
// not in the model gives 0, so comparing with 2 also proves that the row exists.
int CardDavSourceTest::childrenOf(const QString &person) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (index.data(PersonsModel::PersonUriRole).toString() == person) {
            return m_model->rowCount(index);
        }
    }
    return 0;
}

// Both accounts start from the server's root; the cache outlives the source.
void CardDavSourceTest::startSource(const QUrl &radicaleUrl, const QUrl &xandikosUrl)
{
    m_resets.reset();
    m_tester.reset();
    m_model.reset();
    const QVariantList accounts{
        QVariantMap{{"name", "radicale"}, {"url", radicaleUrl.toString()}, {"user", radicaleUser}, {"password-command", "echo secret"}, {"interval", 0}},
        QVariantMap{{"name", "xandikos"}, {"url", xandikosUrl.toString()}, {"interval", 0}},
    };
    // The cache folder is the same path at each call, so a second source starts from what the
    // first one stored.
    const QVariantMap settings{{"accounts", accounts},
                               {"configFile", m_dir.filePath(QStringLiteral("none.conf"))},
                               {"cacheFolder", m_dir.filePath(QStringLiteral("cache"))},
                               {"idleTimeoutMs", 5000}};
    m_source = new CardDavDataSource(nullptr, {settings});
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("carddav"), m_source}});
    // Attached before the model is built, so that reports sent while the model is still filling
    // are counted too.
    QSignalSpy finished(m_source, &CardDavDataSource::syncFinished);
    m_model = std::make_unique<PersonsModel>();
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get());
    // Attached before the wait for modelInitialized, so a reset during the initial filling that
    // happens in that wait counts as well.
    m_resets = std::make_unique<QSignalSpy>(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy initialized(m_model.get(), &PersonsModel::modelInitialized);
    QVERIFY(m_model->isInitialized() || initialized.wait(waitMs));
    // The sync on start: one report per account.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, waitMs);
}

void CardDavSourceTest::serverRows()
{
    QTest::addColumn<QString>("serverName");
    QTest::newRow("radicale") << QStringLiteral("radicale");
    QTest::newRow("xandikos") << QStringLiteral("xandikos");
}

// The name must be one of those added in initTestCase(); the end of the loop is declared
// unreachable, so another name is undefined behaviour.
Server &CardDavSourceTest::server(const QString &name)
{
    for (Server &each : m_servers) {
        if (each.name == name) {
            return each;
        }
    }
    Q_UNREACHABLE();
}

// Path below the base URL, as DavClient expects it: "/orvel/book/" and "anna" give
// "orvel/book/anna.vcf".
QString CardDavSourceTest::resource(const Server &server, const QString &uid) const
{
    return server.book.mid(1) + uid + QLatin1String(".vcf");
}

// Walks the children of each person row, so a hit proves that the contact has reached the model
// and not just the source. A null pointer means no match, which the tests use to check that a
// contact is gone.
AbstractContact::Ptr CardDavSourceTest::contactNamed(const QString &account, const QString &name) const
{
    const QString prefix = QStringLiteral("carddav://") + account + QLatin1Char('/');
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex person = m_model->index(row, 0);
        for (int child = 0; child < m_model->rowCount(person); ++child) {
            const auto contact = m_model->index(child, 0, person).data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
            if (contact && contact->customProperty(AbstractContact::NameProperty).toString() == name
                && uriNamed(account, name).startsWith(prefix)) {
                return contact;
            }
        }
    }
    return AbstractContact::Ptr();
}

// Asks the source's own monitor, not the model, for the first contact of that name. The slash that
// ends the prefix keeps an account from matching another whose name merely begins the same. Empty
// when there is none.
QString CardDavSourceTest::uriNamed(const QString &account, const QString &name) const
{
    const QString prefix = QStringLiteral("carddav://") + account + QLatin1Char('/');
    const auto contacts = m_source->allContactsMonitor()->contacts();
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        if (it.key().startsWith(prefix) && it.value()->customProperty(AbstractContact::NameProperty).toString() == name) {
            return it.key();
        }
    }
    return QString();
}

// Syncs one account and waits for the report. False has three causes: the sync was not accepted,
// no report came within waitMs, or the report's second argument says it failed.
// brokenCardKeepsItsBookInStep() counts on the last, and therefore checks the book's error as
// well.
bool CardDavSourceTest::syncAccount(const QString &account)
{
    QSignalSpy finished(m_source, &CardDavDataSource::syncFinished);
    if (!m_source->synchronize(account) || !finished.wait(waitMs)) {
        return false;
    }
    return finished.at(0).at(1).toBool();
}

void CardDavSourceTest::discoversAndSyncs_data()
{
    serverRows();
}

// The server's root leads to the book; its cards are contacts named after their resources.
void CardDavSourceTest::discoversAndSyncs()
{
    QFETCH(QString, serverName);
    QVERIFY(contactNamed(serverName, QStringLiteral("Anna Start")));
    QVERIFY(contactNamed(serverName, QStringLiteral("Bert Start")));
    QVERIFY2(uriNamed(serverName, QStringLiteral("Anna Start")).endsWith(QLatin1String("/anna.vcf")), qPrintable(uriNamed(serverName, "Anna Start")));
    // Without this flag the loop would pass when no book belongs to the account at all.
    bool found = false;
    for (const QVariant &book : m_source->books()) {
        const QVariantMap map = book.toMap();
        if (map.value("account") == serverName) {
            found = true;
            QVERIFY(map.value("lastSync").toDateTime().isValid());
            QCOMPARE(map.value("lastError").toString(), QString());
        }
    }
    QVERIFY(found);
}

void CardDavSourceTest::serverChangesReachTheModel_data()
{
    serverRows();
}

// Added, edited and deleted on the server: seen after a sync as row changes, never a reset.
void CardDavSourceTest::serverChangesReachTheModel()
{
    QFETCH(QString, serverName);
    Server &s = server(serverName);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QCOMPARE(s.dav->put(resource(s, "live"), card("live", "Live Added")).status, 201);
    QVERIFY(syncAccount(serverName));
    QVERIFY(contactNamed(serverName, "Live Added"));
    QVERIFY(!inserted.isEmpty());

    // Taken before the rename: the name changes, the resource does not, and the URI has to stay,
    // since merges refer to contacts by it.
    const QString uri = uriNamed(serverName, "Live Added");
    // Replacing a resource may be answered with 200, 201 or 204, so any 2xx will do: 204 / 100 is
    // 2, while 412 / 100 is 4. Creating one is checked for 201 exactly.
    QVERIFY(s.dav->put(resource(s, "live"), card("live", "Live Edited")).status / 100 == 2);
    QVERIFY(syncAccount(serverName));
    QVERIFY(contactNamed(serverName, "Live Edited"));
    QCOMPARE(uriNamed(serverName, "Live Edited"), uri);

    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QVERIFY(s.dav->remove(resource(s, "live")).status / 100 == 2);
    QVERIFY(syncAccount(serverName));
    QVERIFY(!contactNamed(serverName, "Live Edited"));
    QVERIFY(!removed.isEmpty());
}

void CardDavSourceTest::writesBack_data()
{
    serverRows();
}

// An edit, a new card and a delete, each compared with what the server then holds.
void CardDavSourceTest::writesBack()
{
    QFETCH(QString, serverName);
    Server &s = server(serverName);
    const QByteArray original = card("wendy", "Wendy Write", "EMAIL;TYPE=WORK:wendy@example.org\r\nNOTE:kept as it is\r\n");
    QCOMPARE(s.dav->put(resource(s, "wendy"), original).status, 201);
    QVERIFY(syncAccount(serverName));
    auto contact = contactNamed(serverName, "Wendy Write");
    QVERIFY(contact);
    QSignalSpy written(m_source, &CardDavDataSource::writeFinished);
    // The cast is unchecked and holds because the contact comes from the CardDAV source. True
    // means that the edit was accepted, not that the server has it yet.
    QVERIFY(static_cast<AbstractEditableContact *>(contact.data())->setCustomProperty(AbstractContact::NameProperty, "Wendy Edited"));
    // The report follows later and carries the URI, the success and a message. The spy is not
    // cleared, so the edit, the new card and the delete are reports 0, 1 and 2.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, waitMs);
    QVERIFY2(written.at(0).at(1).toBool(), qPrintable(written.at(0).at(2).toString()));
    const QByteArray stored = s.dav->get(resource(s, "wendy")).body;
    QCOMPARE(values(stored, "FN"), QStringList{"Wendy Edited"});
    // Left out of the comparison: FN, which the edit changes, and properties that may be added or
    // altered on the way to the server. N is not among them, so the edit must leave "N:Wendy
    // Write;;;;" alone.
    const QStringList untouched{"FN", "PRODID", "REV", "X-RADICALE-NAME"};
    QCOMPARE(difference(linesExcept(original, untouched), linesExcept(stored, untouched)), QString());
    QVERIFY(contactNamed(serverName, "Wendy Edited"));

    const QString book = QStringLiteral("carddav://") + serverName;
    QVERIFY(PersonPluginManager::addContact({{AbstractContact::NameProperty, "Nina New"}, {AbstractContact::EmailProperty, "nina@example.org"}, {"carddav-book", book}}));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, waitMs);
    QVERIFY2(written.at(1).at(1).toBool(), qPrintable(written.at(1).at(2).toString()));
    // The test does not choose the new card's resource name; it learns it from the report. The
    // last segment of the URI is the file name, which is then looked up in the book's path on the
    // server.
    const QString newUri = written.at(1).at(0).toString();
    QVERIFY(contactNamed(serverName, "Nina New"));
    const DavClient::Reply added = s.dav->get(s.book.mid(1) + newUri.section(QLatin1Char('/'), -1));
    QCOMPARE(added.status, 200);
    QCOMPARE(values(added.body, "EMAIL"), QStringList{"nina@example.org"});

    QVERIFY(PersonPluginManager::deleteContact(newUri));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 3, waitMs);
    QVERIFY(written.at(2).at(1).toBool());
    // Asked of the server itself, because the contact's absence from the model would not prove
    // that the card was deleted there.
    QCOMPARE(s.dav->get(s.book.mid(1) + newUri.section(QLatin1Char('/'), -1)).status, 404);
    QVERIFY(!contactNamed(serverName, "Nina New"));
}

void CardDavSourceTest::conflicts_data()
{
    serverRows();
}

// Edited on both sides: another property edited on the server takes the edit on top; the same
// property edited there keeps the server's card and reports the conflict.
void CardDavSourceTest::conflicts()
{
    QFETCH(QString, serverName);
    Server &s = server(serverName);
    QCOMPARE(s.dav->put(resource(s, "carla"), card("carla", "Carla Both")).status, 201);
    QVERIFY(syncAccount(serverName));
    QSignalSpy written(m_source, &CardDavDataSource::writeFinished);
    QSignalSpy conflicts(m_source, &CardDavDataSource::conflict);

    // No sync follows, so the source still holds the card without EMAIL when the name is edited.
    // Syncing here would bring the server's version in first and leave nothing to reconcile.
    QVERIFY(s.dav->put(resource(s, "carla"), card("carla", "Carla Both", "EMAIL:server@example.org\r\n")).status / 100 == 2);
    auto contact = contactNamed(serverName, "Carla Both");
    QVERIFY(static_cast<AbstractEditableContact *>(contact.data())->setCustomProperty(AbstractContact::NameProperty, "Carla Orvel"));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, waitMs);
    QVERIFY2(written.at(0).at(1).toBool(), qPrintable(written.at(0).at(2).toString()));
    QByteArray stored = s.dav->get(resource(s, "carla")).body;
    QCOMPARE(values(stored, "FN"), QStringList{"Carla Orvel"});
    QCOMPARE(values(stored, "EMAIL"), QStringList{"server@example.org"});
    QCOMPARE(conflicts.count(), 0);

    // Now both sides start from "Carla Orvel" and change FN, the server to "Carla Server" and the
    // contact to "Carla Lost".
    QVERIFY(s.dav->put(resource(s, "carla"), card("carla", "Carla Server", "EMAIL:server@example.org\r\n")).status / 100 == 2);
    QVERIFY(static_cast<AbstractEditableContact *>(contact.data())->setCustomProperty(AbstractContact::NameProperty, "Carla Lost"));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, waitMs);
    QVERIFY(!written.at(1).at(1).toBool());
    // Compared without waiting, so the conflict has to be reported by the time the failed write is
    // seen.
    QCOMPARE(conflicts.count(), 1);
    QCOMPARE(conflicts.at(0).at(1).toString(), AbstractContact::NameProperty);
    stored = s.dav->get(resource(s, "carla")).body;
    QCOMPARE(values(stored, "FN"), QStringList{"Carla Server"});
    // No syncAccount() ran in between: the refused write alone must bring the server's value into
    // the contact the test already holds.
    QCOMPARE(contact->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Carla Server"));
}

// Merged while online, then started with both servers unreachable: the cache reads, the merge
// holds, and edits are refused rather than lost.
void CardDavSourceTest::restartsOfflineFromTheCache()
{
    const QString anna = uriNamed("radicale", "Anna Start");
    const QString otherAnna = uriNamed("xandikos", "Anna Start");
    QVERIFY(!anna.isEmpty() && !otherAnna.isEmpty());
    const QString person = mergeContacts({anna, otherAnna});
    QVERIFY(!person.isEmpty());

    // The servers keep running; the source is merely pointed at a loopback port where nobody
    // listens, so its connections are refused.
    QUrl dead = m_radicale.baseUrl();
    dead.setPort(freeLoopbackPort());
    startSource(dead, dead);
    QVERIFY(contactNamed("radicale", "Anna Start"));
    QVERIFY(contactNamed("xandikos", "Bert Start"));
    // Both accounts now share one dead URL, so equal URIs show that they depend neither on the
    // host nor on the port.
    QCOMPARE(uriNamed("radicale", "Anna Start"), anna);
    QCOMPARE(uriNamed("xandikos", "Anna Start"), otherAnna);
    QCOMPARE(childrenOf(person), 2);
    QCOMPARE(childrenOf(m_keptPerson), 2);
    auto contact = contactNamed("radicale", "Anna Start");
    // Refused by the return value itself, so there is no writeFinished to wait for.
    QVERIFY(!static_cast<AbstractEditableContact *>(contact.data())->setCustomProperty(AbstractContact::NameProperty, "Anna Offline"));
}



// The orvel command, in a home of its own: its accounts file names both servers, its cache and
// person database are its own.
CardDavSourceTest::Run CardDavSourceTest::orvel(const QStringList &arguments)
{
    const QString home = m_dir.filePath(QStringLiteral("command"));
    QDir().mkpath(home + QLatin1String("/config/orvel"));
    QFile accounts(home + QLatin1String("/config/orvel/carddav-accounts.conf"));
    // Written by the first call and kept by later ones, which is enough because the servers hold
    // their ports for the whole run.
    if (!accounts.exists() && accounts.open(QIODevice::WriteOnly)) {
        accounts.write("[radicale]\nurl=" + m_radicale.baseUrl().toEncoded() + "\nuser=" + radicaleUser.toUtf8()
                       + "\npassword-command=echo secret\ninterval=0\n[xandikos]\nurl=" + m_xandikos.baseUrl().toEncoded() + "\ninterval=0\n");
        accounts.close();
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVEL_COMMAND), arguments);
    Run run;
    // Blocks without running this thread's event loop. The servers are processes of their own and
    // go on answering the command. After 60 s it is killed, and the Run returned still has exit
    // code -1.
    if (!process.waitForFinished(waitMs * 2)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The URI of the contact named @p name, as orvel persons lists it (a contact of no merge).
QString CardDavSourceTest::commandUriOf(const QString &account, const QString &name)
{
    const QStringList lines = orvel({QStringLiteral("--source"), QStringLiteral("carddav"), QStringLiteral("persons")}).out.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // value(1) gives an empty string for a line without a tab, such as the empty one after the
        // last newline, where at(1) would be out of range. The name must match in full, so "Dora
        // Deleted" does not find "Dora Deleted Twin".
        if (columns.value(1) == name && columns.at(0).startsWith(QStringLiteral("carddav://") + account + QLatin1Char('/'))) {
            return columns.at(0);
        }
    }
    return QString();
}

void CardDavSourceTest::commandDeleteWaitsForTheServer_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<bool>("changedMeanwhile"); // on the server, after the command's last sync
    for (const char *name : {"radicale", "xandikos"}) {
        QTest::addRow("%s, deleted", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s, changed meanwhile", name) << QString::fromLatin1(name) << true;
    }
}

// orvel delete ends with the server's answer: exit 0 once the server deleted the card, its
// merge link gone with it; refused (the card changed there), exit 1, card and link kept.
void CardDavSourceTest::commandDeleteWaitsForTheServer()
{
    QFETCH(QString, serverName);
    QFETCH(bool, changedMeanwhile);
    Server &s = server(serverName);
    // Each row has its own uid, because the refused delete leaves its card on the server and a
    // second put to that resource would not be a creation with 201.
    const QString uid = QStringLiteral("dora-%1").arg(changedMeanwhile ? "changed" : "deleted");
    const QString name = QStringLiteral("Dora %1").arg(changedMeanwhile ? "Changed" : "Deleted");
    QCOMPARE(s.dav->put(resource(s, uid), card(uid, name, "EMAIL:" + uid.toUtf8() + "@example.org\r\n")).status, 201);
    QCOMPARE(s.dav->put(resource(s, uid + "-twin"), card(uid + "-twin", name + " Twin", "EMAIL:" + uid.toUtf8() + "@example.org\r\n")).status, 201);
    // Fills the command's own cache, which is separate from that of m_source in this process.
    Run run = orvel({QStringLiteral("sync"), serverName});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // Looked up before the merge, as the list names a merged contact by its person and no longer
    // by this URI.
    const QString uri = commandUriOf(serverName, name);
    const QString twin = commandUriOf(serverName, name + QLatin1String(" Twin"));
    QVERIFY2(!uri.isEmpty() && !twin.isEmpty(), qPrintable(uri + twin));
    run = orvel({QStringLiteral("--source"), QStringLiteral("carddav"), QStringLiteral("merge"), uri, twin});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString person = run.out.trimmed();
    // The command has synced already, so its copy is now older than the server's card, and the
    // delete has to notice that.
    if (changedMeanwhile) {
        QVERIFY(s.dav->put(resource(s, uid), card(uid, name, "EMAIL:" + uid.toUtf8() + "@example.org\r\nNOTE:changed\r\n")).status / 100 == 2);
    }
    run = orvel({QStringLiteral("--source"), QStringLiteral("carddav"), QStringLiteral("delete"), uri});
    const Run shown = orvel({QStringLiteral("--source"), QStringLiteral("carddav"), QStringLiteral("show"), person});
    if (changedMeanwhile) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("changed on the server meanwhile")), qPrintable(run.err));
        QCOMPARE(s.dav->get(resource(s, uid)).status, 200);
        // The twin cannot cause a false match: "dora-changed.vcf" is not part of
        // "dora-changed-twin.vcf".
        QVERIFY2(shown.out.contains(uri), qPrintable(shown.out + shown.err));
    } else {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(s.dav->get(resource(s, uid)).status, 404);
        QVERIFY2(!shown.out.contains(uri), qPrintable(shown.out));
    }
}

void CardDavSourceTest::brokenCardKeepsItsBookInStep_data()
{
    serverRows();
}

// A resource that holds two cards is no card of ours: the book's other changes still come, the
// broken one is named in the book's error. Radicale refuses such a resource when it is put, so
// none of its books can hold one.
void CardDavSourceTest::brokenCardKeepsItsBookInStep()
{
    QFETCH(QString, serverName);
    Server &s = server(serverName);
    // Two complete cards with different uids in one body, put as a single resource.
    const QByteArray two = card("twice-a", "Twice A") + card("twice-b", "Twice B");
    const int status = s.dav->put(resource(s, "twice"), two).status;
    // 400 / 100 is 4 and skips the row; another failure, such as 500 or no answer (0), goes on to
    // fail the check for 201.
    if (status / 100 == 4) {
        QSKIP("the server refuses a resource of two cards");
    }
    QCOMPARE(status, 201);
    QCOMPARE(s.dav->put(resource(s, "fine"), card("fine", "Fine Beside")).status, 201);
    // The sync counts as failed although the other cards arrive; the checks below tell this from a
    // timeout.
    QVERIFY(!syncAccount(serverName));
    QString error;
    for (const QVariant &book : m_source->books()) {
        if (book.toMap().value("account") == serverName) {
            error = book.toMap().value("lastError").toString();
        }
    }
    QVERIFY2(contactNamed(serverName, "Fine Beside"), qPrintable(error));
    QVERIFY2(error.startsWith(QLatin1String("1 card could not be read: twice.vcf: ")), qPrintable(error));

    // The next sync asks for the broken card alone; gone from the server, the error goes.
    QCOMPARE(s.dav->put(resource(s, "later"), card("later", "Later Beside")).status, 201);
    // Still false, because the broken card is still on the server, yet the card added since must
    // come through.
    QVERIFY(!syncAccount(serverName));
    QVERIFY(contactNamed(serverName, "Later Beside"));
    QVERIFY(s.dav->remove(resource(s, "twice")).status / 100 == 2);
    QVERIFY(syncAccount(serverName));
    for (const QVariant &book : m_source->books()) {
        if (book.toMap().value("account") == serverName) {
            QCOMPARE(book.toMap().value("lastError").toString(), QString());
        }
    }
}

// A QCoreApplication is enough: the test needs an event loop for network, processes and signals,
// but no display.
QTEST_GUILESS_MAIN(CardDavSourceTest)

#include "tst_carddavsource.moc"
