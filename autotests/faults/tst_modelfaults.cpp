// A persons model whose person database goes bad while it is open, and one whose source never
// finishes its initial fetch. Failures come back as results, rows stay as they are, and the
// links in the file survive.

#include "databasefile.h"
#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace Orvel;
using OrvelTest::FakeAddressBook;

namespace
{
const QString personA = QStringLiteral("fault://a");
const QString personB = QStringLiteral("fault://b");
const QString personC = QStringLiteral("fault://c");
const QString personD = QStringLiteral("fault://d");
// The URI expected from the first merge after init() has emptied personIds, so the person of a and
// b carries it in each test.
const QString merged = QStringLiteral("orvel://1");

// person URI -> contact URIs, as the model shows them
typedef QMap<QString, QStringList> Persons;

// Walks the top rows and their children, so that a whole model compares in one step. Contacts are
// sorted and persons keyed by URI, so row order does not matter. A child without a contact adds a
// null string instead of being skipped, which makes the comparison fail visibly.
Persons personsOf(const PersonsModel &model)
{
    Persons persons;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        QStringList contacts;
        for (int child = 0; child < model.rowCount(person); ++child) {
            const auto contact = model.data(model.index(child, 0, person), PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
            contacts << (contact ? contact->customProperty(QStringLiteral("uri")).toString() : QString());
        }
        contacts.sort();
        persons.insert(model.data(person, PersonsModel::PersonUriRole).toString(), contacts);
    }
    return persons;
}

// Truncates and refills the existing file instead of making a new one, so whoever holds it open
// sees the new bytes. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// The same 8192 bytes on each run: the first three are 7, 138 and 18, so the file does not begin
// with SQLite's header text.
QByteArray garbage()
{
    QByteArray bytes(8192, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131 + 7) % 251);
    }
    return bytes;
}

QSqlDatabase storeConnection()
{
    return QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false);
}
}

class ModelFaultsTest : public QObject
{
    Q_OBJECT
public:
    enum Fault { QueryOnly, OverwrittenInPlace, ReplacedByRename, FolderRemoved };
    Q_ENUM(Fault)

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void databaseGoesBad_data();
    void databaseGoesBad();
    void sourceNeverFinishes();

private:
    void useBooks(const QList<FakeAddressBook *> &books);
    bool breakDatabase(Fault fault);
    bool repairDatabase(Fault fault);

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
    // Second hard link to the database while its usual name is gone. It lies outside m_folder, so
    // removing that folder spares it, and link() fails if the name is already taken, so the repair
    // has to move it away again.
    QString m_keep;
    QByteArray m_saved;
    // Owns the books whose sources the plugin manager currently holds.
    std::vector<std::unique_ptr<FakeAddressBook>> m_books;
};

// The store gets a subfolder of its own, so that it can be removed while the kept link and the
// replacement stay in m_dir. Later calls to instance() pass no path and rely on this one.
void ModelFaultsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.filePath(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(m_folder));
    m_path = m_folder + QStringLiteral("/persondb");
    m_keep = m_dir.filePath(QStringLiteral("kept"));
    PersonManager::instance(m_path);
}

// Person 1 holds a and b; c and d stand alone.
void ModelFaultsTest::init()
{
    PersonManager *store = PersonManager::instance();
    // uniqueKeys() returns a separate list, so unmerging does not disturb the loop, and a person
    // with several contacts comes up once.
    for (const QString &personUri : store->allPersons().uniqueKeys()) {
        QVERIFY(store->unmergeContact(personUri));
    }
    // As in a new file, whose ids start at 1: the file remembers those handed out before.
    QSqlQuery forget(storeConnection());
    QVERIFY(forget.exec(QStringLiteral("DELETE FROM personIds")));
    QCOMPARE(store->mergeContacts({personA, personB}), merged);

    auto book = new FakeAddressBook(QStringLiteral("fault"));
    for (const QString &uri : {personA, personB, personC, personD}) {
        book->add(uri, {{QStringLiteral("name"), uri.mid(8).toUpper()}, {QStringLiteral("uri"), uri}});
    }
    book->setCompleteOnCreate(true);
    useBooks({book});
}

void ModelFaultsTest::cleanup()
{
    PersonPluginManager::setDataSourcePlugins({});
    m_books.clear();
}

// Takes ownership of the books. The manager is given the new sources before the previous books are
// destroyed, so it is not left holding sources of deleted books. Sources are keyed by id, so two
// books with the same id would leave just one source filed.
void ModelFaultsTest::useBooks(const QList<FakeAddressBook *> &books)
{
    QHash<QString, BasePersonsDataSource *> sources;
    for (FakeAddressBook *book : books) {
        sources.insert(book->sourceId(), book->createSource());
    }
    PersonPluginManager::setDataSourcePlugins(sources);
    m_books.clear();
    for (FakeAddressBook *book : books) {
        m_books.emplace_back(book);
    }
}

// Returns false if the fault could not be set up, so that the test stops there and does not go on
// with an intact database.
bool ModelFaultsTest::breakDatabase(Fault fault)
{
    switch (fault) {
    case QueryOnly: {
        QSqlQuery query(storeConnection());
        return query.exec(QStringLiteral("PRAGMA query_only = ON"));
    }
    case OverwrittenInPlace: {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_saved = file.readAll();
        return writeFile(m_path, garbage());
    }
    case ReplacedByRename: {
        // A second name keeps the store's file, so that it can be put back.
        const QString replacement = m_dir.filePath(QStringLiteral("replacement"));
        // The link has to come before the rename, which takes m_path away from the original file.
        // A descriptor already open still refers to that original, so its links remain readable
        // although the path now leads to garbage.
        return ::link(QFile::encodeName(m_path).constData(), QFile::encodeName(m_keep).constData()) == 0
            && writeFile(replacement, garbage()) && ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(m_path).constData()) == 0;
    }
    case FolderRemoved:
        return ::link(QFile::encodeName(m_path).constData(), QFile::encodeName(m_keep).constData()) == 0
            && QDir(m_folder).removeRecursively() && !QFile::exists(m_folder);
    }
    return false;
}

// Undoes the matching breakDatabase() and has to be given the same fault, since it depends on
// m_saved or m_keep having been filled by it.
bool ModelFaultsTest::repairDatabase(Fault fault)
{
    switch (fault) {
    case QueryOnly: {
        QSqlQuery query(storeConnection());
        return query.exec(QStringLiteral("PRAGMA query_only = OFF"));
    }
    case OverwrittenInPlace:
        return writeFile(m_path, m_saved);
    case ReplacedByRename:
    case FolderRemoved:
        // mkpath() also succeeds when the folder is still there, so both faults share this.
        // Renaming the kept link brings back the very file the store has open; a copy would leave
        // the store writing to a file that m_path does not name.
        return QDir().mkpath(m_folder) && ::rename(QFile::encodeName(m_keep).constData(), QFile::encodeName(m_path).constData()) == 0;
    }
    return false;
}

void ModelFaultsTest::databaseGoesBad_data()
{
    QTest::addColumn<Fault>("fault");
    // Whether a store that reads again still finds the links (in the file it holds open).
    QTest::addColumn<bool>("linksStillRead");
    QTest::newRow("made read-only") << QueryOnly << true;
    QTest::newRow("overwritten with garbage") << OverwrittenInPlace << false;
    QTest::newRow("replaced by a file that is not a database") << ReplacedByRename << true;
    QTest::newRow("folder removed") << FolderRemoved << true;
}

// Merges and unmerges fail without announcing anything, so the open model keeps its persons;
// it still follows its sources; once the file is back, its links are all there.
void ModelFaultsTest::databaseGoesBad()
{
    QFETCH(Fault, fault);
    QFETCH(bool, linksStillRead);

    PersonManager *store = PersonManager::instance();
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    const Persons before{{merged, {personA, personB}}, {personC, {personC}}, {personD, {personD}}};
    QCOMPARE(personsOf(model), before);
    QSignalSpy added(store, &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(store, &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QVERIFY(breakDatabase(fault));

    // Covers a new person from two lone contacts, an addition to an existing person, and the
    // removal of one contact and of a whole person.
    QVERIFY(store->mergeContacts({personC, personD}).isNull());
    QVERIFY(store->mergeContacts({merged, personC}).isNull());
    QVERIFY(!store->unmergeContact(personA));
    QVERIFY(!store->unmergeContact(merged));
    QCOMPARE(added.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(personsOf(model), before);

    // The sources are not touched by the fault; the model's own links still place contacts.
    FakeAddressBook *book = m_books.front().get();
    // Contact b comes back while the database is unusable and must land under the merged person
    // again, so the expected rows gain only e.
    book->remove(personB);
    book->add(personB, {{QStringLiteral("uri"), personB}});
    const QString personE = QStringLiteral("fault://e");
    book->add(personE, {{QStringLiteral("uri"), personE}});
    Persons now = before;
    now.insert(personE, {personE});
    QCOMPARE(personsOf(model), now);

    {
        // A second model, built during the fault, has to get its links from the store and cannot
        // lean on what the first one remembers.
        PersonsModel reread;
        QAbstractItemModelTester rereadTester(&reread);
        if (linksStillRead) {
            QCOMPARE(personsOf(reread), now);
        } else {
            // Nothing to read: every contact stands alone, and nothing was written.
            QCOMPARE(reread.rowCount(), 5);
            QVERIFY(!reread.indexForPersonUri(merged).isValid());
        }
    }

    QVERIFY(repairDatabase(fault));
    // Checks the file itself, before any new merge, for traces of the failed calls.
    QCOMPARE(DatabaseFile(m_path).links(), (Links{{personA, 1}, {personB, 1}}));
    // The failed merges must not have used up an id: a and b hold 1, so the next person is 2.
    QCOMPARE(store->mergeContacts({personC, personD}), QStringLiteral("orvel://2"));
    now.remove(personC);
    now.remove(personD);
    now.insert(QStringLiteral("orvel://2"), {personC, personD});
    QCOMPARE(personsOf(model), now);
    QCOMPARE(DatabaseFile(m_path).links(), (Links{{personA, 1}, {personB, 1}, {personC, 2}, {personD, 2}}));
}

// The model shows what the slow source reported so far and keeps following it, but is not
// initialised until it reports; a model gone before that report is not called.
void ModelFaultsTest::sourceNeverFinishes()
{
    auto done = new FakeAddressBook(QStringLiteral("done"));
    done->add(QStringLiteral("done://1"), {{QStringLiteral("uri"), QStringLiteral("done://1")}});
    done->setCompleteOnCreate(true);
    auto slow = new FakeAddressBook(QStringLiteral("slow"));
    // Without setCompleteOnCreate(), this book's initial fetch stays open until
    // finishInitialFetch() is called.
    slow->add(QStringLiteral("slow://1"), {{QStringLiteral("uri"), QStringLiteral("slow://1")}});
    useBooks({done, slow});

    auto model = std::make_unique<PersonsModel>();
    QAbstractItemModelTester tester(model.get());
    QSignalSpy initialized(model.get(), &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());
    // Delivers anything queued, so that a count of zero means no signal was sent and not that one
    // is still waiting.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(initialized.count(), 0);
    QVERIFY(!model->isInitialized());
    QCOMPARE(personsOf(*model), (Persons{{QStringLiteral("done://1"), {QStringLiteral("done://1")}},
                                         {QStringLiteral("slow://1"), {QStringLiteral("slow://1")}}}));

    slow->add(QStringLiteral("slow://2"), {{QStringLiteral("uri"), QStringLiteral("slow://2")}});
    const QString person = PersonManager::instance()->mergeContacts({QStringLiteral("slow://2"), QStringLiteral("done://1")});
    QCOMPARE(person, QStringLiteral("orvel://2"));
    QCOMPARE(personsOf(*model), (Persons{{QStringLiteral("slow://1"), {QStringLiteral("slow://1")}},
                                         {person, {QStringLiteral("done://1"), QStringLiteral("slow://2")}}}));
    QCOMPARE(initialized.count(), 0);
    QVERIFY(!model->isInitialized());

    model.reset();
    QVERIFY(!slow->liveMonitor());
    // The monitor went with the model, so this report must reach nobody.
    slow->finishInitialFetch();

    // A later model shares nothing with the old one and counts the report it gets.
    PersonsModel later;
    QAbstractItemModelTester laterTester(&later);
    QSignalSpy laterInitialized(&later, &PersonsModel::modelInitialized);
    QVERIFY(laterInitialized.isValid());
    QVERIFY(slow->liveMonitor());
    // One source reports failure and the other success: the signal comes once and carries false,
    // yet the model counts as initialised, because that means each source has reported, not that
    // each succeeded.
    slow->finishInitialFetch(false);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(laterInitialized.count(), 1);
    QCOMPARE(laterInitialized.at(0).at(0).toBool(), false);
    QVERIFY(later.isInitialized());
}

QTEST_GUILESS_MAIN(ModelFaultsTest)

#include "tst_modelfaults.moc"
