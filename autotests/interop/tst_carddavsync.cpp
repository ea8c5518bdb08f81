/*
 * Sends contact cards through a chain of CardDAV server, vdirsyncer, local folder, khard and an
 * open PersonsModel, and checks them at both ends. The setup builds this chain once, and the tests
 * share its server, folder, person database and model, so each test works with names and UIDs of
 * its own. Cards pass between server and folder only while sync() runs vdirsyncer; changes in the
 * folder then reach the model by themselves, so tests wait for them. A contact is found by its
 * name, and its URI is then held to show that an edit or a sync left it the same contact.
 */
#include "cardlines.h"
#include "davclient.h"
#include "radicaleserver.h"
#include "requiredprograms.h"
#include "syncprograms.h"

#include <Orvel/abstracteditablecontact.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/global.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Orvel;
using namespace OrvelTest;

namespace
{
// Every wait of this test: for a program, a request, or a change to reach the model.
const int waitMs = 30000;

const QString user = QStringLiteral("orvel");
// Relative and with a trailing slash: resource() appends the file name directly, and the setup
// resolves the path against the server's base URL. Without the slash, resource("srv-1") would give
// "orvel/booksrv-1.vcf".
const QString collectionPath = QStringLiteral("orvel/book/");

// Both uid and name go in as they are, so a caller has to escape what vCard text needs escaped.
// The extra text must be whole lines, each ending in CRLF, because END:VCARD follows it directly.
QByteArray card(const QString &uid, const QString &name, const QByteArray &extra = QByteArray(), const QByteArray &version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\n" + extra + "END:VCARD\r\n";
}

// A card with most of what address books carry: parameters, a folded note with escapes,
// non-ASCII text, a structured address, a small picture, a property of another program.
QByteArray richCard(const QString &uid, const QString &name, const QByteArray &version = "3.0")
{
    const QByteArray png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // The versions write an inline picture differently: 4.0 as a data URI, 3.0 as bare base64 with
    // the encoding and type as parameters.
    const QByteArray photo = version == "4.0" ? "PHOTO:data:image/png;base64," + png : "PHOTO;ENCODING=b;TYPE=PNG:" + png;
    // The adjacent literals are joined before photo is appended, so each needs its own CRLF. The
    // NOTE is folded by a CRLF and one space, which a reader removes together; the space before
    // the CRLF stays, and the text reads "of a note that is". The escapes \xc3\xb6 are the UTF-8
    // bytes of one letter.
    return card(uid, name,
                "N:Lindqvist;Edith;Maria;Dr.;\r\n"
                "NICKNAME:Edie\r\n"
                "ORG:Example AB;Research\r\n"
                "TITLE:Engineer\r\n"
                "EMAIL;TYPE=WORK:edith@work.example\r\n"
                "EMAIL;TYPE=HOME:edith@home.example\r\n"
                "TEL;TYPE=CELL:+46 70 555 01 00\r\n"
                "TEL;TYPE=WORK,VOICE:+46 8 555 01 01\r\n"
                "ADR;TYPE=HOME:;;Storgatan 1;Malm\xc3\xb6;;211 34;Sverige\r\n"
                "NOTE:Met at the conference\\, then again in G\xc3\xb6teborg.\\nSecond line of a \r\n"
                " note that is long enough to be folded by anyone who writes it.\r\n"
                "BDAY:1980-04-01\r\n"
                "URL:https://edith.example/\r\n"
                "CATEGORIES:friends,work\r\n"
                "X-PHONETIC-LAST-NAME:Lindkvist\r\n"
                + photo + "\r\n",
                version);
}

// The UID becomes part of the path unencoded, which suits the plain UIDs most tests use.
// unusualUidsRoundTrip() builds its own path, since a UID such as "folder/card?id=1" would not
// stay one path segment.
QString resource(const QString &uid)
{
    return collectionPath + uid + QLatin1String(".vcf");
}

// Takes the whole 2xx range, because a PUT may be answered with 201 for a new card and 204 for a
// replaced one, and the tests do both.
bool isSuccess(const DavClient::Reply &reply)
{
    return reply.status >= 200 && reply.status < 300;
}
}

// The vCard source in the path most users' address books take: a CardDAV server (Radicale), a
// synchroniser keeping a folder in step with it (vdirsyncer), another program reading the same
// folder (khard), and a persons model following that folder while all of them work.
class CardDavSyncTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // QtTest runs these slots in the order declared here, and many cards of earlier tests are
    // still in the book when a later one starts. A test must therefore look for its own names and
    // not rely on row counts.
    void serverChangesReachTheModel();
    void manyChangesInOneSync();
    void mergedContactsKeepTheirLinks();
    void mergeSeenByAnotherProcess();
    void conflictTakenFromTheServerKeepsTheLink();
    void editReachesTheServer_data();
    void editReachesTheServer();
    void unusualUidsRoundTrip_data();
    void unusualUidsRoundTrip();
    void deletionReachesTheServer();
    void khardListsWhatOrvelWrote();
    void khardCardReachesOrvelAndTheServer();

private:
    bool sync();
    BasePersonsDataSourceV2 *source() const;
    QMap<QString, AbstractContact::Ptr> contacts() const;
    QString uriOf(const QString &name) const;
    QVariant propertyOf(const QString &uri, const QString &key) const;
    QStringList namesInModel() const;
    QStringList contactNamesOfPerson(const QString &personUri) const;

    // Members are destroyed in reverse order, so the directory, declared first, is removed only
    // after the members that work in it are gone.
    QTemporaryDir m_dir;
    QString m_bookPath;
    RadicaleServer m_server;
    // Created in the setup once the server has started, because it takes the server's base URL.
    std::unique_ptr<DavClient> m_dav;
    Vdirsyncer m_vdirsyncer;
    Khard m_khard;
    std::unique_ptr<PersonsModel> m_model;
    // Declared after the model it watches, so that it is destroyed before it.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Replaced by each sync(). QVERIFY2 evaluates its condition before its message, so a failing
    // sync() reports its own output and not that of the run before.
    QString m_lastSyncOutput;
};

void CardDavSyncTest::initTestCase()
{
    // Nothing below can work without these three programs, so the setup ends here if one is
    // lacking.
    if (!requirePrograms({"radicale", "vdirsyncer", "khard"})) {
        return;
    }
    // Redirects the per-user locations of QStandardPaths, and so has to come before the first
    // Orvel object is made.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The first call names the database file; the later calls in these tests pass no path and
    // expect this same database. mergeSeenByAnotherProcess() hands the same path to the orvel
    // command.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));

    QVERIFY2(m_server.start(m_dir.filePath(QStringLiteral("server")), waitMs), qPrintable(m_server.log()));
    m_dav = std::make_unique<DavClient>(m_server.baseUrl(), user, waitMs);
    // Exactly 201, not just a success: the collection has to be newly created.
    const DavClient::Reply made = m_dav->makeAddressBook(collectionPath, QStringLiteral("Book"));
    QVERIFY2(made.status == 201, made.body.constData());
    // vdirsyncer refuses to sync a side that was emptied, as a safety against lost folders.
    QVERIFY(isSuccess(m_dav->put(resource("resident"), card("resident", "Resident Card"))));

    m_bookPath = m_dir.filePath(QStringLiteral("contacts/book"));
    QVERIFY(m_vdirsyncer.configure(m_dir.filePath(QStringLiteral("sync")), m_bookPath, m_server.baseUrl().resolved(QUrl(collectionPath)), user));
    // vdirsyncer wants its collections discovered before it can sync them. The sync that follows
    // brings the resident card into the folder before the model opens.
    const ProgramRun discovered = m_vdirsyncer.discover(waitMs);
    QVERIFY2(discovered.succeeded, discovered.describe(QStringLiteral("vdirsyncer discover")));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QVERIFY(m_khard.configure(m_dir.filePath(QStringLiteral("khard")), m_bookPath));

    // The environment is set before source() asks for the data source for the first time.
    // encodeName() gives the path in the byte form that file names have on this platform.
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(m_bookPath));
    // The book names the orvel command keeps beside this database, not those of earlier runs.
    qputenv("ORVEL_VCARD_BOOKS", QFile::encodeName(m_dir.filePath(QStringLiteral("persondb.vcard-books"))));
    // The helpers below use the source without testing it for null, so an absent or unsuitable
    // source must stop the setup here.
    QVERIFY(source());
    m_model = std::make_unique<PersonsModel>();
    // Stays attached through the tests that follow, so an inconsistent change of the model counts
    // as a failure in whichever test causes it.
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get());
    QSignalSpy initialized(m_model.get(), &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());
    // The model may have finished before the spy was attached, in which case no signal would come
    // and waiting would time out. So the state is asked first, and the spy is waited on only if
    // the model is not ready.
    QVERIFY(m_model->isInitialized() || initialized.wait(waitMs));
    // An empty spy means the model was ready at once; otherwise the first argument of the signal
    // tells whether initialisation succeeded.
    QVERIFY(initialized.isEmpty() || initialized.at(0).at(0).toBool());
    // The one row is the resident card, which shows that the model follows this test's folder and
    // nothing else.
    QCOMPARE(m_model->rowCount(), 1);
}

// The tester goes before the model it refers to, and the model before the server. After a setup
// that ended early the pointers are still null, and resetting them does nothing.
void CardDavSyncTest::cleanupTestCase()
{
    m_tester.reset();
    m_model.reset();
    m_server.stop();
}

// Returns when vdirsyncer has finished, which says nothing about the model yet: it learns of the
// changed files later, while the event loop runs. That is why callers follow this with a QTRY
// wait.
bool CardDavSyncTest::sync()
{
    const ProgramRun run = m_vdirsyncer.sync(waitMs);
    m_lastSyncOutput = run.describe(QStringLiteral("vdirsyncer sync"));
    return run.succeeded;
}

// Null when there is no such source or when it does not implement the V2 interface.
BasePersonsDataSourceV2 *CardDavSyncTest::source() const
{
    return dynamic_cast<BasePersonsDataSourceV2 *>(PersonPluginManager::dataSource(QStringLiteral("vcard")));
}

// Keyed by contact URI and returned by value, so the map is a snapshot; callers fetch it again
// after each change.
QMap<QString, AbstractContact::Ptr> CardDavSyncTest::contacts() const
{
    return source()->allContactsMonitor()->contacts();
}

// Found by name, so that the test holds whatever the URIs look like.
QString CardDavSyncTest::uriOf(const QString &name) const
{
    // QMap iterates in key order, so with two contacts of the same name the one with the lower URI
    // is returned. Names in the book therefore have to be unique. With no match the result is
    // empty and fails a comparison with a real URI.
    const QMap<QString, AbstractContact::Ptr> all = contacts();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value()->customProperty(AbstractContact::NameProperty).toString() == name) {
            return it.key();
        }
    }
    return QString();
}

// Null for a contact that is not there (any more).
QVariant CardDavSyncTest::propertyOf(const QString &uri, const QString &key) const
{
    const AbstractContact::Ptr contact = contacts().value(uri);
    // An invalid QVariant converts to an empty string or list, so callers can convert without
    // checking, and a QTRY comparison simply goes on waiting.
    return contact ? contact->customProperty(key) : QVariant();
}

// The top-level rows are persons and their children are contacts. Only the children's names are
// collected, so a contact counts by its own name, whichever person it belongs to.
QStringList CardDavSyncTest::namesInModel() const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex person = m_model->index(row, 0);
        for (int child = 0; child < m_model->rowCount(person); ++child) {
            names.append(m_model->index(child, 0, person).data(PersonsModel::FormattedNameRole).toString());
        }
    }
    return names;
}

QStringList CardDavSyncTest::contactNamesOfPerson(const QString &personUri) const
{
    QStringList names;
    const QModelIndex person = m_model->indexForPersonUri(personUri);
    // The validity check guards against more than a missing person: rowCount() of an invalid index
    // is the number of top-level rows, so without it the loop would list persons as if they were
    // contacts.
    for (int child = 0; person.isValid() && child < m_model->rowCount(person); ++child) {
        names.append(m_model->index(child, 0, person).data(PersonsModel::FormattedNameRole).toString());
    }
    // Makes the result independent of the order of the children. Expected lists have to be given
    // in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

// A card added, edited and deleted on the server appears, changes and goes in the open model.
void CardDavSyncTest::serverChangesReachTheModel()
{
    QVERIFY(isSuccess(m_dav->put(resource("srv-1"), card("srv-1", "Server Added", "EMAIL:added@example.org\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Server Added"), waitMs);
    const QString uri = uriOf("Server Added");

    // An edit is a change of the contact, not a contact gone and another one come.
    const AllContactsMonitor *monitor = source()->allContactsMonitor().data();
    // The spies start after the card has arrived, so its first appearance is not counted. Both
    // layers are watched, the source's monitor and the model, as either could replace a contact
    // where it should update it.
    QSignalSpy added(monitor, &AllContactsMonitor::contactAdded);
    QSignalSpy removed(monitor, &AllContactsMonitor::contactRemoved);
    QSignalSpy rowsRemoved(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QVERIFY(added.isValid() && removed.isValid() && rowsRemoved.isValid());
    // The same resource and UID as before, so the server replaces the card and does not gain a
    // second one.
    QVERIFY(isSuccess(m_dav->put(resource("srv-1"), card("srv-1", "Server Edited", "EMAIL:edited@example.org\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Server Edited"), waitMs);
    // Checked only after the new name is in the model, because counts of zero before that would
    // prove nothing.
    QCOMPARE(added.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(rowsRemoved.count(), 0);
    QVERIFY(!namesInModel().contains("Server Added"));
    QCOMPARE(uriOf("Server Edited"), uri);
    QCOMPARE(propertyOf(uri, AbstractContact::EmailProperty).toString(), QStringLiteral("edited@example.org"));

    QVERIFY(isSuccess(m_dav->remove(resource("srv-1"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(!namesInModel().contains("Server Edited"), waitMs);
    // Looked up by the URI remembered from the start, so a contact left behind under another name
    // would be noticed as well.
    QVERIFY(!contacts().contains(uri));
}

// A synchroniser's first run writes a whole address book at once, and a later one may empty it.
void CardDavSyncTest::manyChangesInOneSync()
{
    const int count = 200;
    const auto uid = [](int i) {
        // Padded with zeros to three digits: 7 gives "many-007".
        return QStringLiteral("many-%1").arg(i, 3, 10, QLatin1Char('0'));
    };
    // How many of the names are not in the model as they should be (the present ones) or should not.
    const auto mismatches = [this](const QStringList &present, const QStringList &absent) {
        // Both counts use one reading of the model. contains() compares whole strings, so "Many
        // many-000 renamed" does not count as "Many many-000".
        const QStringList inModel = namesInModel();
        return int(std::count_if(present.cbegin(), present.cend(), [&inModel](const QString &name) { return !inModel.contains(name); })
                   + std::count_if(absent.cbegin(), absent.cend(), [&inModel](const QString &name) { return inModel.contains(name); }));
    };
    QStringList added;
    for (int i = 0; i < count; ++i) {
        added.append(QStringLiteral("Many ") + uid(i));
        QVERIFY(isSuccess(m_dav->put(resource(uid(i)), card(uid(i), added.last()))));
    }
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    // Compares a count and not a plain true or false, so a timeout reports how many names are
    // still wrong.
    QTRY_COMPARE_WITH_TIMEOUT(mismatches(added, {}), 0, waitMs);

    // Every second card renamed on the server, the others deleted.
    QStringList renamed;
    // With i = 0, 2, up to 198, the even cards are renamed and the odd ones, 1 to 199, deleted.
    // The count has to be even; with an odd one the last i + 1 would name a card that was never
    // put there.
    for (int i = 0; i < count; i += 2) {
        renamed.append(added.at(i) + QLatin1String(" renamed"));
        QVERIFY(isSuccess(m_dav->put(resource(uid(i)), card(uid(i), renamed.last()))));
        QVERIFY(isSuccess(m_dav->remove(resource(uid(i + 1)))));
    }
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    // Reaches zero only when the 100 new names are present and the 200 old ones are gone, whether
    // their cards were renamed or deleted.
    QTRY_COMPARE_WITH_TIMEOUT(mismatches(renamed, added), 0, waitMs);
}

// A merge made in Orvel holds its two cards through edits on either side and cards added beside them.
void CardDavSyncTest::mergedContactsKeepTheirLinks()
{
    QVERIFY(isSuccess(m_dav->put(resource("merge-b"), card("merge-b", "Merge Anna", "EMAIL:anna@example.org\r\n"))));
    QVERIFY(isSuccess(m_dav->put(resource("merge-c"), card("merge-c", "Merge Bert", "TEL:+49 30 5550100\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Merge Anna") && namesInModel().contains("Merge Bert"), waitMs);
    const QString anna = uriOf("Merge Anna");
    const QString bert = uriOf("Merge Bert");
    const QString person = Orvel::mergeContacts({anna, bert});
    QVERIFY(!person.isEmpty());
    // The parentheses keep the comma inside the braces from being read as a separator of macro
    // arguments. Lists of one element do without them.
    QTRY_COMPARE_WITH_TIMEOUT(contactNamesOfPerson(person), (QStringList{"Merge Anna", "Merge Bert"}), waitMs);

    // On the server: one of them edited, and a card added that sorts before both, by UID and by name.
    QVERIFY(isSuccess(m_dav->put(resource("merge-b"), card("merge-b", "Merge Anna", "EMAIL:anna@new.example\r\n"))));
    QVERIFY(isSuccess(m_dav->put(resource("merge-a"), card("merge-a", "Merge Aaron"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Merge Aaron"), waitMs);
    // Waited for separately: the two cards are separate files, so the arrival of the new one does
    // not show that the edited one has been read.
    QTRY_COMPARE_WITH_TIMEOUT(propertyOf(anna, AbstractContact::EmailProperty).toString(),
                              QStringLiteral("anna@new.example"), waitMs);
    // An empty person URI means the contact belongs to no merged person, so the new card was not
    // drawn into the existing merge.
    QCOMPARE(PersonManager::instance()->personUriForContact(uriOf("Merge Aaron")), QString());

    // In Orvel: the other one edited, and synced out.
    const AbstractContact::Ptr contact = contacts().value(bert);
    // Null if the contact cannot be edited. The shared pointer in contact keeps the object alive
    // while editable is used.
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Merge Bertram")));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Merge Bertram"), waitMs);
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    // The first run carries the edit to the server. The second would bring back a copy the server
    // had changed, and the URIs and links have to hold through that as well.
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    // The whole list is compared, so an old FN line left beside the new one fails too.
    QCOMPARE(values(m_dav->get(resource("merge-c")).body, "FN"), QStringList{"Merge Bertram"});

    QCOMPARE(uriOf("Merge Anna"), anna);
    QCOMPARE(uriOf("Merge Bertram"), bert);
    // The size rules out a leftover link or an extra contact. The links are checked in the
    // database here and as rows of the model at the end.
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(person).size(), 2);
    QCOMPARE(PersonManager::instance()->personUriForContact(anna), person);
    QCOMPARE(PersonManager::instance()->personUriForContact(bert), person);
    QTRY_COMPARE_WITH_TIMEOUT(contactNamesOfPerson(person), (QStringList{"Merge Anna", "Merge Bertram"}), waitMs);
}

// The synced folder and the saved links, read afresh by the orvel command, give the same person.
void CardDavSyncTest::mergeSeenByAnotherProcess()
{
    QVERIFY(isSuccess(m_dav->put(resource("process-p"), card("process-p", "Process Paula"))));
    QVERIFY(isSuccess(m_dav->put(resource("process-q"), card("process-q", "Process Quinn"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Process Paula") && namesInModel().contains("Process Quinn"), waitMs);
    // Sorted here because the URIs read from the command's output are sorted before the two lists
    // are compared.
    QStringList merged{uriOf("Process Paula"), uriOf("Process Quinn")};
    merged.sort();
    const QString person = Orvel::mergeContacts(merged);
    QVERIFY(!person.isEmpty());
    // Changes a card after the merge, so the saved link has to match a file that has been written
    // again since. No wait on the model follows, because the command reads the folder itself.
    QVERIFY(isSuccess(m_dav->put(resource("process-q"), card("process-q", "Process Quinn", "NOTE:edited on the server\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));

    // Given the same database and folder that this process has open. ORVEL_COMMAND must expand to
    // a string literal for QStringLiteral to accept it.
    const ProgramRun listed = runProgram(QStringLiteral(ORVEL_COMMAND),
                                         {QStringLiteral("--db"), m_dir.filePath(QStringLiteral("persondb")), QStringLiteral("--source"),
                                          QStringLiteral("vcard"), QStringLiteral("--source-dir"), m_bookPath, QStringLiteral("persons"),
                                          QStringLiteral("--json")},
                                         m_dir.filePath(QStringLiteral("sync")), waitMs);
    QVERIFY2(listed.succeeded, listed.describe(QStringLiteral("orvel persons")));
    // Output that is not the expected JSON ends as an empty array here, so the comparison at the
    // end fails and no separate parse check is needed.
    const QJsonArray persons = QJsonDocument::fromJson(listed.output.toUtf8()).object().value(QLatin1String("persons")).toArray();
    QStringList contactsOfPerson;
    for (const QJsonValue &entry : persons) {
        if (entry.toObject().value(QLatin1String("uri")).toString() == person) {
            const QJsonArray uris = entry.toObject().value(QLatin1String("contacts")).toArray();
            for (const QJsonValue &uri : uris) {
                contactsOfPerson.append(uri.toString());
            }
        }
    }
    contactsOfPerson.sort();
    QCOMPARE(contactsOfPerson, merged);
}

// Edited in Orvel and on the server before a sync: the synchroniser replaces Orvel's copy, and
// the card stays the same contact of the same person.
void CardDavSyncTest::conflictTakenFromTheServerKeepsTheLink()
{
    QVERIFY(isSuccess(m_dav->put(resource("conflict-a"), card("conflict-a", "Conflict Carla", "EMAIL:carla@example.org\r\n"))));
    QVERIFY(isSuccess(m_dav->put(resource("conflict-b"), card("conflict-b", "Conflict Dirk"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Conflict Carla") && namesInModel().contains("Conflict Dirk"), waitMs);
    const QString carla = uriOf("Conflict Carla");
    const QString person = Orvel::mergeContacts({carla, uriOf("Conflict Dirk")});
    QVERIFY(!person.isEmpty());

    const AbstractContact::Ptr contact = contacts().value(carla);
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Conflict Carla (Orvel)")));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Conflict Carla (Orvel)"), waitMs);
    // There is no sync between Orvel's edit and this one, so both sides now differ from the last
    // synced state and the next run meets a conflict.
    QVERIFY(isSuccess(m_dav->put(resource("conflict-a"), card("conflict-a", "Conflict Carla (server)", "EMAIL:carla@example.org\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));

    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Conflict Carla (server)"), waitMs);
    // Checked after the server's name has arrived; Orvel's version must have been replaced, not
    // kept as a second contact.
    QVERIFY(!namesInModel().contains("Conflict Carla (Orvel)"));
    QCOMPARE(uriOf("Conflict Carla (server)"), carla);
    QCOMPARE(PersonManager::instance()->personUriForContact(carla), person);
    QTRY_COMPARE_WITH_TIMEOUT(contactNamesOfPerson(person), (QStringList{"Conflict Carla (server)", "Conflict Dirk"}), waitMs);
    // The other direction of the conflict: Orvel's name must not have gone up to the server.
    QCOMPARE(values(m_dav->get(resource("conflict-a")).body, "FN"), QStringList{"Conflict Carla (server)"});
}

void CardDavSyncTest::editReachesTheServer_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("key");
    // A QVariant, so that one column can hold a string for a single property and a list for an
    // "all-" one. The rows wrap their values explicitly because QtTest requires the exact column
    // type.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QStringList>("expected"); // the values of that property on the server, sorted

    QTest::newRow("name") << QByteArray("3.0") << "name" << QVariant(QStringLiteral("Edith Lindqvist-Berg")) << "FN" << QStringList{"Edith Lindqvist-Berg"};
    QTest::newRow("non-ASCII name") << QByteArray("3.0") << "name" << QVariant(QStringLiteral("Edith Ångström")) << "FN"
                                    << QStringList{QStringLiteral("Edith Ångström")};
    QTest::newRow("preferred e-mail") << QByteArray("3.0") << "email" << QVariant("edith@new.example") << "EMAIL"
                                      << QStringList{"edith@home.example", "edith@new.example"};
    // An "all-" key replaces the whole set, here two numbers by three; the 4.0 e-mail row below
    // shrinks two addresses to one.
    QTest::newRow("all phone numbers") << QByteArray("3.0") << "all-phoneNumber" << QVariant(QStringList{"+46 70 555 02 00", "+46 70 555 02 01", "+46 70 555 02 02"})
                                       << "TEL" << QStringList{"+46 70 555 02 00", "+46 70 555 02 01", "+46 70 555 02 02"};
    // The expected value is the text as it stands in the card, where vCard escapes the comma with
    // a backslash.
    QTest::newRow("4.0 name") << QByteArray("4.0") << "name" << QVariant(QStringLiteral("Edith Lindqvist, 4.0")) << "FN"
                              << QStringList{"Edith Lindqvist\\, 4.0"};
    QTest::newRow("4.0 all e-mails") << QByteArray("4.0") << "all-email" << QVariant(QStringList{"edith@four.example"}) << "EMAIL"
                                     << QStringList{"edith@four.example"};
}

// An edit made through Orvel reaches the server with nothing else of the card changed.
void CardDavSyncTest::editReachesTheServer()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, property);
    QFETCH(QStringList, expected);

    // Gives each row a card of its own: "4.0 all e-mails" becomes the UID "edit-4.0-all-e-mails".
    const QString uid = QStringLiteral("edit-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString name = QStringLiteral("Edith ") + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(isSuccess(m_dav->put(resource(uid), richCard(uid, name, version))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains(name), waitMs);
    const QString uri = uriOf(name);
    // Taken from the server and not from richCard(), so that both sides of the later comparison
    // are cards as the server returns them.
    const DavClient::Reply before = m_dav->get(resource(uid));
    QCOMPARE(before.status, 200);

    const AbstractContact::Ptr contact = contacts().value(uri);
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    const QString file = m_bookPath + QLatin1Char('/') + uid + QLatin1String(".vcf");
    // Most rows change an address or a number, which namesInModel() does not show, so the wait is
    // on the source's change signal instead.
    QSignalSpy changed(source()->allContactsMonitor().data(), &AllContactsMonitor::contactChanged);
    QVERIFY(changed.isValid());
    QVERIFY(editable->setCustomProperty(key, value));
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), waitMs);
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));

    const DavClient::Reply after = m_dav->get(resource(uid));
    QCOMPARE(after.status, 200);
    QStringList edited = values(after.body, property);
    std::sort(edited.begin(), edited.end());
    QCOMPARE(edited, expected);
    // The edited property is left out on both sides, so the remaining lines, among them the folded
    // note, the picture and the X- property, must be the same before and after.
    const QString changedLines = difference(linesExcept(before.body, {property}), linesExcept(after.body, {property}));
    QVERIFY2(changedLines.isEmpty(), qPrintable(changedLines));
    // The rows that edit the name have to be looked up by the new one, the others by the name they
    // started with.
    QCOMPARE(uriOf(key == AbstractContact::NameProperty ? value.toString() : name), uri);
    // The edit must leave one file under the card's own name, with no copy such as one with a
    // further suffix beside it. The pattern is a prefix, so a row tag must not begin with the
    // whole of another row's tag.
    QCOMPARE(QDir(m_bookPath).entryList({uid + QLatin1String("*")}, QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
}

void CardDavSyncTest::unusualUidsRoundTrip_data()
{
    QTest::addColumn<QString>("uid");

    QTest::newRow("URN") << "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1";
    QTest::newRow("e-mail-like") << "first.last+tag@example.org";
    QTest::newRow("slash and question mark") << "folder/card?id=1";
    QTest::newRow("spaces") << "a card with spaces";
    QTest::newRow("non-ASCII") << QStringLiteral("küche-straße-1");
    QTest::newRow("long") << QString(200, QLatin1Char('u'));
}

// UIDs as servers and other programs make them keep their card through an edit and two syncs.
void CardDavSyncTest::unusualUidsRoundTrip()
{
    QFETCH(QString, uid);

    // Named after the row and not the UID, so the path stays simple and the UID differs from the
    // file name: "spaces" gives "unusual-spaces.vcf".
    const QString href = collectionPath + QStringLiteral("unusual-%1.vcf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString name = QStringLiteral("Unusual ") + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(isSuccess(m_dav->put(href, card(uid, name))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains(name), waitMs);
    const QString uri = uriOf(name);

    const AbstractContact::Ptr contact = contacts().value(uri);
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, name + QLatin1String(" edited")));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains(name + QLatin1String(" edited")), waitMs);
    QCOMPARE(uriOf(name + QLatin1String(" edited")), uri);
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));

    const DavClient::Reply copy = m_dav->get(href);
    QCOMPARE(copy.status, 200);
    QCOMPARE(values(copy.body, "FN"), QStringList{name + QLatin1String(" edited")});
    // None of the UIDs above contains a comma, semicolon or backslash, so the text in the card has
    // to equal the plain UID without escaping.
    QCOMPARE(values(copy.body, "UID"), QStringList{uid});
    QCOMPARE(uriOf(name + QLatin1String(" edited")), uri);
}

// A card deleted through Orvel is deleted on the server; the card it was merged with stays as it
// was, in the same person.
void CardDavSyncTest::deletionReachesTheServer()
{
    QVERIFY(isSuccess(m_dav->put(resource("delete-gone"), card("delete-gone", "Delete Gone"))));
    // The rich card is the one that stays, so that there is much in it that an unwanted rewrite
    // could alter.
    QVERIFY(isSuccess(m_dav->put(resource("delete-kept"), richCard("delete-kept", "Delete Kept"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Delete Gone") && namesInModel().contains("Delete Kept"), waitMs);
    const DavClient::Reply kept = m_dav->get(resource("delete-kept"));
    QCOMPARE(kept.status, 200);
    const QString keptUri = uriOf("Delete Kept");
    const QString person = Orvel::mergeContacts({uriOf("Delete Gone"), keptUri});
    QVERIFY(!person.isEmpty());

    QVERIFY(source()->deleteContact(uriOf("Delete Gone")));
    // The deletion has to be seen locally before the sync, which then carries it to the server.
    QTRY_VERIFY_WITH_TIMEOUT(!namesInModel().contains("Delete Gone"), waitMs);
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));

    QCOMPARE(m_dav->get(resource("delete-gone")).status, 404);
    const DavClient::Reply still = m_dav->get(resource("delete-kept"));
    QCOMPARE(still.status, 200);
    // With no property excluded, the whole card is compared.
    const QString changedLines = difference(linesExcept(kept.body, {}), linesExcept(still.body, {}));
    QVERIFY2(changedLines.isEmpty(), qPrintable(changedLines));
    QCOMPARE(uriOf("Delete Kept"), keptUri);
    QCOMPARE(PersonManager::instance()->personUriForContact(keptUri), person);
    // A merged person with a single contact left must still be there, under the same URI.
    QTRY_COMPARE_WITH_TIMEOUT(contactNamesOfPerson(person), QStringList{"Delete Kept"}, waitMs);
}

// khard reads the folder after Orvel wrote to it: the edited card and a card Orvel added.
void CardDavSyncTest::khardListsWhatOrvelWrote()
{
    QVERIFY(isSuccess(m_dav->put(resource("khard-1"), card("khard-1", "Karl Khard", "EMAIL:karl@example.org\r\n"))));
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Karl Khard"), waitMs);
    const AbstractContact::Ptr contact = contacts().value(uriOf("Karl Khard"));
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Karl Kärnhård")));
    // Follows the name edit at once and through the same contact object, without a wait, so the
    // second write must not undo the first. khard's output is checked for both.
    QVERIFY(editable->setCustomProperty(AbstractContact::EmailProperty, QStringLiteral("karl@new.example")));
    QVERIFY(source()->addContact({{AbstractContact::NameProperty, QStringLiteral("Nora Neu")},
                                  {AbstractContact::EmailProperty, QStringLiteral("nora@example.org")}}));
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains(QStringLiteral("Karl Kärnhård")) && namesInModel().contains("Nora Neu"), waitMs);

    const ProgramRun list = m_khard.run({QStringLiteral("list"), QStringLiteral("--parsable")}, waitMs);
    QVERIFY2(list.succeeded, list.describe(QStringLiteral("khard list")));
    // The columns are UID, name and address book, separated by tabs. The UID of the added card is
    // not known here, so the next check starts at the tab before the name.
    QVERIFY2(list.output.contains(QStringLiteral("khard-1\tKarl Kärnhård\tbook")), qPrintable(list.output));
    QVERIFY2(list.output.contains(QStringLiteral("\tNora Neu\tbook")), qPrintable(list.output));
    QVERIFY2(!list.output.contains(QStringLiteral("Karl Khard")), qPrintable(list.output));

    const ProgramRun emails = m_khard.run({QStringLiteral("email"), QStringLiteral("--parsable")}, waitMs);
    QVERIFY2(emails.succeeded, emails.describe(QStringLiteral("khard email")));
    // In this listing the address comes first and the name second.
    QVERIFY2(emails.output.contains(QStringLiteral("karl@new.example\tKarl Kärnhård")), qPrintable(emails.output));
    QVERIFY2(emails.output.contains(QStringLiteral("nora@example.org\tNora Neu")), qPrintable(emails.output));

    const ProgramRun shown = m_khard.run({QStringLiteral("show"), QStringLiteral("--format"), QStringLiteral("yaml"), QStringLiteral("uid:khard-1")}, waitMs);
    QVERIFY2(shown.succeeded, shown.describe(QStringLiteral("khard show")));
    QVERIFY2(shown.output.contains(QStringLiteral("Formatted name: Karl Kärnhård")), qPrintable(shown.output));

    // The added card goes up too, as a card of its own.
    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    // The added card's UID and path are not known, so the whole collection is fetched and searched
    // by name.
    const DavClient::Reply book = m_dav->get(collectionPath);
    QCOMPARE(book.status, 200);
    QVERIFY2(values(book.body, "FN").contains("Nora Neu"), book.body.constData());
}

// A card khard creates appears in the open model; Orvel's edit of it reaches khard and the server.
void CardDavSyncTest::khardCardReachesOrvelAndTheServer()
{
    const QByteArray template_ = "Formatted name: Kira Klein\nFirst name: Kira\nLast name: Klein\n"
                                 "Email:\n    home: kira@example.org\nPhone:\n    cell: +49 170 5550123\n"
                                 "Note: written by khard\n";
    const ProgramRun created = m_khard.run({QStringLiteral("new"), QStringLiteral("--addressbook"), QStringLiteral("book")}, waitMs, template_);
    QVERIFY2(created.succeeded, created.describe(QStringLiteral("khard new")));
    // No sync comes before this: khard writes into the folder the model follows, so the server has
    // no part in it yet.
    QTRY_VERIFY_WITH_TIMEOUT(namesInModel().contains("Kira Klein"), waitMs);
    const QString uri = uriOf("Kira Klein");
    QCOMPARE(propertyOf(uri, AbstractContact::PhoneNumberProperty).toString(), QStringLiteral("+49 170 5550123"));

    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    const ProgramRun listed = m_khard.run({QStringLiteral("list"), QStringLiteral("--parsable"), QStringLiteral("Kira")}, waitMs);
    QVERIFY2(listed.succeeded, listed.describe(QStringLiteral("khard list")));
    // Takes the text before the first tab of the whole output, which is the UID on the first line.
    // The search term has to match this one card only.
    const QString uid = listed.output.section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(!uid.isEmpty(), qPrintable(listed.output));
    const DavClient::Reply before = m_dav->get(resource(uid));
    // Also shows that the card lies on the server under its UID, which the later comparison
    // depends on.
    QVERIFY2(before.status == 200, qPrintable(resource(uid)));

    const AbstractContact::Ptr contact = contacts().value(uri);
    auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::AllEmailsProperty, QStringList{"kira@example.org", "kira@work.example"}));
    QTRY_COMPARE_WITH_TIMEOUT(propertyOf(uri, AbstractContact::AllEmailsProperty).toStringList(),
                              (QStringList{"kira@example.org", "kira@work.example"}), waitMs);
    // khard reads the folder directly, so it has to show the new address before the edit is
    // synced.
    const ProgramRun emails = m_khard.run({QStringLiteral("email"), QStringLiteral("--parsable"), QStringLiteral("Kira")}, waitMs);
    QVERIFY2(emails.succeeded, emails.describe(QStringLiteral("khard email")));
    QVERIFY2(emails.output.contains(QStringLiteral("kira@work.example\tKira Klein")), qPrintable(emails.output));

    QVERIFY2(sync(), qPrintable(m_lastSyncOutput));
    const DavClient::Reply after = m_dav->get(resource(uid));
    QCOMPARE(after.status, 200);
    QStringList sent = values(after.body, "EMAIL");
    // The order of the EMAIL lines in the card does not matter here, only the set of addresses.
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, (QStringList{"kira@example.org", "kira@work.example"}));
    // The rest of the card khard wrote, its name, phone and note included, must come through
    // Orvel's edit unchanged.
    const QString changedLines = difference(linesExcept(before.body, {"EMAIL"}), linesExcept(after.body, {"EMAIL"}));
    QVERIFY2(changedLines.isEmpty(), qPrintable(changedLines));
    QCOMPARE(uriOf("Kira Klein"), uri);
}

// Runs the tests under a QCoreApplication, which provides the event loop that the waits need,
// without requiring a display.
QTEST_GUILESS_MAIN(CardDavSyncTest)

#include "tst_carddavsync.moc"
