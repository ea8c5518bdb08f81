#include "databasefile.h"
#include <Orvel/personmanager.h>

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <limits>
#include <memory>

#include <unistd.h>

namespace
{
// The list keeps the order of emission and any repeats, so comparing it also checks that contacts
// were announced in the right order and once each. For both of the store's signals recorded here
// this argument is the contact's URI.
QStringList firstArguments(const QSignalSpy &spy)
{
    QStringList values;
    for (const QList<QVariant> &arguments : spy) {
        values << arguments.at(0).toString();
    }
    return values;
}

// Only for spies on contactAddedToPerson, whose second argument is the person's URI.
// contactRemovedFromPerson carries a single argument, so at(1) would be out of range.
QStringList secondArguments(const QSignalSpy &spy)
{
    QStringList values;
    for (const QList<QVariant> &arguments : spy) {
        values << arguments.at(1).toString();
    }
    return values;
}

// Root acting as nobody for the length of a scope.
class AsOtherUser
{
public:
    // Only the effective user id changes. The real one stays root, which is what lets the
    // destructor go back. When the call fails, as it does for an ordinary user, m_switched stays
    // false and the destructor leaves the ids alone.
    AsOtherUser()
        : m_switched(::seteuid(65534) == 0)
    {
    }
    ~AsOtherUser()
    {
        // Ending the whole run is deliberate: later tests and the removal of the temporary folder
        // would otherwise go on as the wrong user and fail for reasons that have nothing to do
        // with them.
        if (m_switched && ::seteuid(0) != 0) {
            qFatal("could not act as root again");
        }
    }
    bool isOtherUser() const
    {
        return m_switched;
    }

private:
    // A copy would switch back to root when it was destroyed, while the first object still counted
    // as the other user.
    Q_DISABLE_COPY(AsOtherUser)
    const bool m_switched;
};

// Swaps single UTF-16 units, so the length stays the same: "test:x", U+D800, "y" with '?' becomes
// "test:x?y", and two swapped surrogates become two replacements. The halves of a valid pair would
// be replaced too, so it is meant for URIs with lone surrogates. The text is taken by value and
// the caller's string stays as it was.
QString withoutSurrogates(QString text, QChar replacement)
{
    for (QChar &c : text) {
        if (c.isSurrogate()) {
            c = replacement;
        }
    }
    return text;
}
}

// Qt Test calls the private slots as tests, in the order declared, and runs a test once per row of
// the slot with the same name and "_data". The names initTestCase, init and cleanup are special to
// it and must stay as they are.
class PersonManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void metaObjectSurface();
    void fileFormat();
    void newPersonsCountUp();
    void tooFewIds_data();
    void tooFewIds();
    void merge_data();
    void merge();
    void failingMergeChangesNothing_data();
    void failingMergeChangesNothing();
    void failedCommitChangesNothing();
    void fullDatabaseSaysSo();
    void personsAreNamedByTheFirstNamedContact_data();
    void personsAreNamedByTheFirstNamedContact();
    void dissolvedPersonTakesNoContacts();
    void personDissolvedWhileTheMergeWaitsTakesNoContacts();
    void unmergedIdsAreNotHandedOutAgain_data();
    void unmergedIdsAreNotHandedOutAgain();
    void idsStayUniqueAcrossStoresOnOneFile();
    void fileOfAnOlderBuildCountsOnFromItsLinks();
    void foreignIdsAreNotCountedOn_data();
    void foreignIdsAreNotCountedOn();
    void highestPossibleIdTakesTheLowestFree_data();
    void highestPossibleIdTakesTheLowestFree();
    void nonCanonicalPersonUrisNameNoOne_data();
    void nonCanonicalPersonUrisNameNoOne();
    void contactUrisMustBeValidUnicode_data();
    void contactUrisMustBeValidUnicode();
    void lastErrorTellsFailedReads();
    void reads();
    void unmerge_data();
    void unmerge();
    void failingUnmergeReportsFalse_data();
    void failingUnmergeReportsFalse();
    void unusableDatabase_data();
    void unusableDatabase();
    void secondStoreLeavesFirstWorking();
    void storesShareTheFile();
    void otherConnectionsChangesAreAnnounced_data();
    void otherConnectionsChangesAreAnnounced();
    void readerAfterAnUnnoticedChangeIsNotToldAgain_data();
    void readerAfterAnUnnoticedChangeIsNotToldAgain();
    void ownChangesAreAnnouncedOnce_data();
    void ownChangesAreAnnouncedOnce();
    void changeSeenWhileLockedArrivesAfterTheLock();
    void linksThatCouldNotBeReadComeLater_data();
    void linksThatCouldNotBeReadComeLater();

private:
    // Declared before the store, so that it is destroyed after it: the file is closed before its
    // folder is deleted. cleanup() keeps the same order by hand.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<PersonManager> m_store;
};

void PersonManagerTest::initTestCase()
{
    // Sends QStandardPaths to separate test locations, so that code asking it for a data folder
    // does not land in the user's own. The stores in these tests are given their path explicitly.
    QStandardPaths::setTestModeEnabled(true);
}

void PersonManagerTest::init()
{
    // A failed check here makes Qt Test skip the test function itself. The store is opened last
    // because its file lies in the new folder. Opening it already creates the tables, which is why
    // tests can write to personIds and personNames before any merge.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("persondb"));
    m_store.reset(new PersonManager(m_path));
}

void PersonManagerTest::cleanup()
{
    // Also frees the connection name "orvelPersonsManager", so that the next init() gets a store
    // under that same name. Tests that look the connection up by name depend on it.
    m_store.reset();
    m_dir.reset();
}

// Signals then slots, callable by name (queued calls, scripts) with these signatures.
void PersonManagerTest::metaObjectSurface()
{
    const QMetaObject &meta = PersonManager::staticMetaObject;
    QCOMPARE(meta.className(), "PersonManager");
    QStringList methods;
    // Starting at methodOffset() leaves out what QObject itself declares. Indexes follow the order
    // of declaration within signals and within slots, so moving a declaration in the class changes
    // the list compared below.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Gives strings such as "bool unmergeContact(QString) slot". Qt normalizes signatures, so
        // a parameter declared as const QString & shows up as plain QString.
        methods << QString::fromLatin1(method.typeName()) + QLatin1Char(' ') + QString::fromLatin1(method.methodSignature())
                + (method.methodType() == QMetaMethod::Signal ? QStringLiteral(" signal") : QStringLiteral(" slot"));
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
    // The keep-apart signals and slots come after the original ones of their kind.
    QCOMPARE(methods, QStringList({"void contactRemovedFromPerson(QString) signal", "void contactAddedToPerson(QString,QString) signal",
                                   "void contactsKeptApart(QString,QString) signal", "void keepApartForgotten(QString,QString) signal",
                                   "QString mergeContacts(QStringList) slot", "bool unmergeContact(QString) slot",
                                   "bool keepApart(QString,QString) slot", "bool forgetKeepApart(QString,QString) slot"}));
}

// The file holds the links' table and its two indexes, the keep-apart table, the record of the
// highest id handed out and the contact each person is named after (all of their own, which an
// older build never reads), integer ids, and the default journal.
void PersonManagerTest::fileFormat()
{
    // The merge provides the rows checked further down: 1 as the highest id handed out, and
    // test:a, the id named first, as the name of person 1.
    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:a"), QStringLiteral("test:b")}), QStringLiteral("orvel://1"));

    DatabaseFile file(m_path);
    // SQLite also makes an index of its own for each UNIQUE constraint. Those have no SQL text and
    // are left out by the condition. Sorting by type puts the indexes before the tables.
    // DatabaseFile::seed() creates the persons table with the very text expected here, so a change
    // of the table has to be made in both places.
    QCOMPARE(file.column(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name")),
             QStringList({QStringLiteral("CREATE INDEX contactIdIndex ON persons (contactId)"),
                          QStringLiteral("CREATE INDEX keepApartSecondIndex ON keepApart (secondContactID)"),
                          QStringLiteral("CREATE INDEX personIdIndex ON persons (personId)"),
                          QStringLiteral("CREATE TABLE keepApart (firstContactID VARCHAR NOT NULL, secondContactID VARCHAR NOT NULL, "
                                         "UNIQUE(firstContactID, secondContactID))"),
                          QStringLiteral("CREATE TABLE personIds (highest INTEGER NOT NULL)"),
                          QStringLiteral("CREATE TABLE personNames (personID INTEGER PRIMARY KEY, contactID VARCHAR NOT NULL)"),
                          QStringLiteral("CREATE TABLE persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)")}));
    QCOMPARE(file.column(QStringLiteral("SELECT highest FROM personIds")), QStringList(QStringLiteral("1")));
    QCOMPARE(file.column(QStringLiteral("SELECT personID || ' ' || contactID FROM personNames")), QStringList(QStringLiteral("1 test:a")));
    // The check is on how the value is stored, not on how it reads: an id written as text or as a
    // real could look the same when printed.
    QCOMPARE(file.nonIntegerIds(), QStringList());
    // Write-ahead logging is recorded in the file itself, so this second connection would report
    // it if the store had turned it on. The tests that lock the file depend on the rollback
    // journal, under which BEGIN EXCLUSIVE keeps readers out as well.
    QCOMPARE(file.column(QStringLiteral("PRAGMA journal_mode")), QStringList(QStringLiteral("delete")));
}

// Merges of plain contacts make persons 1, 2, ... and announce each contact in order.
void PersonManagerTest::newPersonsCountUp()
{
    // The spies are connected before the first merge, and nothing below runs the event loop: the
    // signals have to be emitted during the call itself.
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:a"), QStringLiteral("test:b")}), QStringLiteral("orvel://1"));
    // test:d is named before test:c on purpose. The signals must follow the order of the
    // arguments, which the links read back cannot show, since a QMap sorts them by contact.
    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:d"), QStringLiteral("test:c"), QStringLiteral("other:e")}),
             QStringLiteral("orvel://2"));

    QCOMPARE(firstArguments(added), QStringList({"test:a", "test:b", "test:d", "test:c", "other:e"}));
    QCOMPARE(secondArguments(added), QStringList({"orvel://1", "orvel://1", "orvel://2", "orvel://2", "orvel://2"}));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(DatabaseFile(m_path).links(), Links({{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}, {"other:e", 2}}));
}

void PersonManagerTest::tooFewIds_data()
{
    // The file holds no person in these rows, so the last one names a person that does not exist
    // and is a single id as well.
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one contact") << QStringList{QStringLiteral("test:a")};
    QTest::newRow("one person") << QStringList{QStringLiteral("orvel://1")};
}

void PersonManagerTest::tooFewIds()
{
    QFETCH(QStringList, ids);
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    // isNull() and not isEmpty(): a null string is how mergeContacts() reports failure.
    QVERIFY(m_store->mergeContacts(ids).isNull());
    QCOMPARE(added.count(), 0);
    QCOMPARE(DatabaseFile(m_path).links(), Links());
}

void PersonManagerTest::merge_data()
{
    // "before" is written to the file behind the store's back. "announced" lists only contacts
    // whose person changes, so those already in the kept person must not show up there.
    QTest::addColumn<Links>("before");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("result");
    QTest::addColumn<Links>("after");
    QTest::addColumn<QStringList>("announced");

    // The ids start at 3 and leave a gap, so a result that came from counting persons or rows
    // would differ from the one expected.
    const Links three{{"test:a", 3}, {"test:b", 3}};
    const Links threeAndFive{{"test:a", 3}, {"test:b", 5}, {"test:c", 5}};

    QTest::newRow("contact into a person") << three << QStringList{"orvel://3", "test:c"} << "orvel://3"
                                           << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}} << QStringList{"test:c"};
    QTest::newRow("person named last") << three << QStringList{"test:c", "test:d", "orvel://3"} << "orvel://3"
                                       << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}, {"test:d", 3}}
                                       << QStringList{"test:c", "test:d"};
    // The person named first survives: test:b and test:c move from 5 to 3 and are announced before
    // the new test:d. The next two rows name 5 first and keep it though 3 is lower, so it is the
    // order of the arguments that decides and not the size of the id.
    QTest::newRow("two persons, first kept") << threeAndFive << QStringList{"orvel://3", "orvel://5", "test:d"} << "orvel://3"
                                             << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}, {"test:d", 3}}
                                             << QStringList{"test:b", "test:c", "test:d"};
    QTest::newRow("two persons, second first") << threeAndFive << QStringList{"orvel://5", "orvel://3", "test:d"} << "orvel://5"
                                               << Links{{"test:a", 5}, {"test:b", 5}, {"test:c", 5}, {"test:d", 5}}
                                               << QStringList{"test:a", "test:d"};
    QTest::newRow("two persons only") << threeAndFive << QStringList{"orvel://5", "orvel://3"} << "orvel://5"
                                      << Links{{"test:a", 5}, {"test:b", 5}, {"test:c", 5}} << QStringList{"test:a"};
    QTest::newRow("absorbed person named twice") << threeAndFive << QStringList{"orvel://3", "orvel://5", "orvel://5"} << "orvel://3"
                                                 << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}}
                                                 << QStringList{"test:b", "test:c"};
    // Two ids are enough for a merge even when they are the same person: it succeeds, changes no
    // row and announces nothing. The same contact named twice is refused instead, see
    // failingMergeChangesNothing_data().
    QTest::newRow("person with itself") << three << QStringList{"orvel://3", "orvel://3"} << "orvel://3" << three << QStringList();
    // The highest id in use is 7, so the new person gets 8. The free ids 1 and 3 to 6 are not
    // filled.
    QTest::newRow("new person above the highest id") << Links{{"test:a", 7}, {"test:b", 2}} << QStringList{"test:c", "test:d"}
                                                     << "orvel://8"
                                                     << Links{{"test:a", 7}, {"test:b", 2}, {"test:c", 8}, {"test:d", 8}}
                                                     << QStringList{"test:c", "test:d"};
}

// The kept person, the rows afterwards, and the contacts announced: moved ones first.
void PersonManagerTest::merge()
{
    QFETCH(Links, before);
    QFETCH(QStringList, ids);
    QFETCH(QString, result);
    QFETCH(Links, after);
    QFETCH(QStringList, announced);

    DatabaseFile file(m_path);
    // Seeding is a change by another connection, which the store announces only through the event
    // loop. Nothing here runs the loop, so the spies hold the merge's own signals and no others.
    file.seed(before);
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QCOMPARE(m_store->mergeContacts(ids), result);
    QCOMPARE(file.links(), after);
    QCOMPARE(file.nonIntegerIds(), QStringList());
    QCOMPARE(firstArguments(added), announced);
    // Moved and new contacts alike are announced with the person that was kept, which is also the
    // one returned.
    for (const QString &person : secondArguments(added)) {
        QCOMPARE(person, result);
    }
    QCOMPARE(removed.count(), 0);
}

void PersonManagerTest::failingMergeChangesNothing_data()
{
    QTest::addColumn<QStringList>("ids");
    // test:a already belongs to person 1. test:x comes first and is free, so a merge that wrote
    // ids one by one would have to take its row back.
    QTest::newRow("contact already in a person") << QStringList{"test:x", "test:a"};
    // Person 2 is absorbed into person 1, which moves test:b, and then test:b is named as a plain
    // contact although it is linked by now. The move has to be undone together with the rest.
    QTest::newRow("contact of the absorbed person") << QStringList{"orvel://1", "orvel://2", "test:b"};
    // The second test:x would break the UNIQUE constraint on contactID or find itself linked
    // already. Either way no person with test:x may remain.
    QTest::newRow("same contact twice") << QStringList{"test:x", "test:x"};
    QTest::newRow("person id not a number") << QStringList{"orvel://abc", "test:x"};
    QTest::newRow("person id with a leading zero") << QStringList{"orvel://01", "test:x"};
    QTest::newRow("unknown person") << QStringList{"orvel://9", "test:x"};
    // The contacts come before the person nobody knows, so the failure must not leave them linked
    // to a person 9 made up on the way.
    QTest::newRow("contacts into an unknown person") << QStringList{"test:x", "test:y", "orvel://9"};
    QTest::newRow("unknown person takes a known one") << QStringList{"orvel://9", "orvel://2"};
    QTest::newRow("known person takes an unknown one") << QStringList{"orvel://2", "orvel://9"};
    QTest::newRow("two unknown persons") << QStringList{"orvel://8", "orvel://9"};
}

// A merge that fails leaves every row as it was (moves included) and announces nothing.
void PersonManagerTest::failingMergeChangesNothing()
{
    QFETCH(QStringList, ids);
    const Links before{{"test:a", 1}, {"test:b", 2}, {"test:c", 2}};
    DatabaseFile file(m_path);
    file.seed(before);
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    QVERIFY(m_store->mergeContacts(ids).isNull());
    QCOMPARE(file.links(), before);
    QCOMPARE(added.count(), 0);
    // Person 2 is the highest seeded, so 3 shows two things: the failed merge used up no id, and
    // it left no transaction open that would block the next one.
    QCOMPARE(m_store->mergeContacts({"test:y", "test:z"}), QStringLiteral("orvel://3"));
}

// A merge whose COMMIT fails must not be reported as done, nor keep the file locked.
void PersonManagerTest::failedCommitChangesNothing()
{
    DatabaseFile file(m_path);
    // An insert of "test:doomed" breaks a deferred constraint, which only COMMIT checks.
    QVERIFY(file.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    // The insert into child refers to parent 1, which does not exist. Being deferred, the
    // constraint lets the insert pass and fails at COMMIT, the one point this test wants to see
    // fail.
    QVERIFY(file.exec("CREATE TABLE child (parentId INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
    QVERIFY(file.exec("CREATE TRIGGER doom AFTER INSERT ON persons WHEN NEW.contactID = 'test:doomed' "
                      "BEGIN INSERT INTO child VALUES (1); END"));
    {
        QSqlQuery pragma(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
        QVERIFY(pragma.exec("PRAGMA foreign_keys = ON"));
    }
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    // Has to come before the merge that prints the warning. It also demands the warning: the test
    // fails when no message matches.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't commit to the person database: .*FOREIGN KEY")));
    // test:a is harmless in itself, and its row must vanish with the doomed one.
    QVERIFY(m_store->mergeContacts({"test:a", "test:doomed"}).isNull());
    QCOMPARE(m_store->lastError(), QStringLiteral("FOREIGN KEY constraint failed"));
    QCOMPARE(added.count(), 0);
    QCOMPARE(file.links(), Links());
    // SQLite keeps a transaction open when COMMIT fails on a deferred constraint. This write from
    // another connection goes through only if the store rolled back and let go of the lock.
    QVERIFY(file.exec("INSERT INTO parent VALUES (7)"));
    // The id is 1 and not 2: the record of the highest id was rolled back along with the links.
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(file.links(), Links({{"test:a", 1}, {"test:b", 1}}));
}

// A merge that finds no room in the file fails with SQLite's reason and leaves the file as it was.
void PersonManagerTest::fullDatabaseSaysSo()
{
    // Puts the tables and a first person in place, so that the limit set below leaves the file
    // valid but with no room to grow.
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QSqlQuery pragma(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
    QVERIFY(pragma.exec("PRAGMA page_count") && pragma.next());
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pragma.value(0).toLongLong())));
    // Longer than a page: it needs pages the file may not grow by.
    const QString longUri = QStringLiteral("test:") + QString(20000, QLatin1Char('x'));

    // This merge would make a new person and the one below adds to an existing one. Both have to
    // store the long URI, and both must fail with the reason kept in lastError().
    QVERIFY(m_store->mergeContacts({longUri, "test:c"}).isNull());
    QCOMPARE(m_store->lastError(), QStringLiteral("database or disk is full"));
    QVERIFY(m_store->mergeContacts({"orvel://1", longUri}).isNull());
    QCOMPARE(m_store->lastError(), QStringLiteral("database or disk is full"));
    QCOMPARE(DatabaseFile(m_path).links(), Links({{"test:a", 1}, {"test:b", 1}}));
}

void PersonManagerTest::personsAreNamedByTheFirstNamedContact_data()
{
    // Person 1 is test:a and test:b, named after test:b; person 2 is test:c and test:d, made by
    // an older build that named nobody.
    QTest::addColumn<QStringList>("change"); // ids to merge, or "unmerge" and the id
    QTest::addColumn<QStringList>("names"); // "personID contactID" rows afterwards
    const QStringList unmerge{QStringLiteral("unmerge")};
    // test:y gives the name because it was named first, though test:x sorts before it. The person
    // is 3, since 2 is the highest seeded id, and person 2 stays without a name because nothing
    // touched it.
    QTest::newRow("new person") << QStringList{"test:y", "test:x"} << QStringList{"1 test:b", "3 test:y"};
    QTest::newRow("contact named first") << QStringList{"test:x", "orvel://1"} << QStringList{"1 test:b"};
    // Person 2 has no name yet. It gets one from its own contacts, test:c, and not from test:x,
    // although that contact is named first in the call.
    QTest::newRow("older person takes a contact") << QStringList{"test:x", "orvel://2"} << QStringList{"1 test:b", "2 test:c"};
    QTest::newRow("person named first") << QStringList{"orvel://1", "test:x"} << QStringList{"1 test:b"};
    // Person 1 is dissolved into 2, so the row "1 test:b" has to go. Its name does not move along:
    // person 2 gets test:c, one of the contacts it had before.
    QTest::newRow("absorbed person's name goes") << QStringList{"orvel://2", "orvel://1"} << QStringList{"2 test:c"};
    QTest::newRow("named person takes an older one") << QStringList{"orvel://1", "orvel://2"} << QStringList{"1 test:b"};
    // The person lives on with test:a alone, so the name passes to it. Left as it was, the row
    // would name a contact that is no longer part of the person.
    QTest::newRow("naming contact leaves") << unmerge + QStringList{"test:b"} << QStringList{"1 test:a"};
    QTest::newRow("another contact leaves") << unmerge + QStringList{"test:a"} << QStringList{"1 test:b"};
    QTest::newRow("person dissolved") << unmerge + QStringList{"orvel://1"} << QStringList();
    // test:a is linked already, so the merge fails, and test:x must not have left a name behind
    // for a new person.
    QTest::newRow("failed merge") << QStringList{"test:x", "test:a"} << QStringList{"1 test:b"};
}

// The file keeps which contact names each person, beside the links and as they change.
void PersonManagerTest::personsAreNamedByTheFirstNamedContact()
{
    QFETCH(QStringList, change);
    QFETCH(QStringList, names);
    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}});
    // Only person 1 gets a name, which leaves person 2 as an older build would have written it.
    QVERIFY(file.exec("INSERT INTO personNames VALUES (1, 'test:b')"));

    if (change.first() == QLatin1String("unmerge")) {
        QVERIFY(m_store->unmergeContact(change.at(1)));
    } else {
        // The result is not checked, since the row "failed merge" comes this way too. The names
        // compared below tell the outcomes apart.
        m_store->mergeContacts(change);
    }
    // The space makes each row one string, such as "1 test:b", because column() returns only the
    // first column of a result.
    QCOMPARE(file.column(QStringLiteral("SELECT personID || ' ' || contactID FROM personNames ORDER BY personID")), names);
}

// A person id that was handed out and dissolved names nobody: it does not come back to life.
void PersonManagerTest::dissolvedPersonTakesNoContacts()
{
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(m_store->mergeContacts({"test:d", "test:e"}), QStringLiteral("orvel://2"));
    QVERIFY(m_store->unmergeContact(QStringLiteral("orvel://1")));
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    // The dissolved person is tried in both roles: here as the one to receive a contact, below as
    // the one to be absorbed by person 2. Both must fail with the same message.
    QVERIFY(m_store->mergeContacts({"orvel://1", "test:c"}).isNull());
    QCOMPARE(m_store->lastError(), QStringLiteral("unknown person orvel://1"));
    QVERIFY(m_store->mergeContacts({"orvel://2", "orvel://1"}).isNull());
    QCOMPARE(m_store->lastError(), QStringLiteral("unknown person orvel://1"));
    QCOMPARE(added.count(), 0);
    QVERIFY(m_store->contactsForPersonUri(QStringLiteral("orvel://1")).isEmpty());
    QVERIFY(m_store->personUriForContact(QStringLiteral("test:c")).isNull());
    // test:c can still be merged, which shows that the refused merge left it unlinked. The new id
    // is 3, as 1 and 2 have both been handed out.
    QCOMPARE(m_store->mergeContacts({"test:c", "test:f"}), QStringLiteral("orvel://3"));
}

// Another connection dissolves the person while holding the write lock that the merge waits
// for: the merge must look again once it has the lock, not trust what it saw before.
void PersonManagerTest::personDissolvedWhileTheMergeWaitsTakesNoContacts()
{
    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 1}});
    QVERIFY(file.exec("INSERT INTO personIds VALUES (1)"));
    // The unmerge is in place but not committed: the merging store still sees person 1.
    QVERIFY(file.exec("BEGIN IMMEDIATE"));
    // BEGIN IMMEDIATE has taken the write lock, which still lets others read. They see the rows as
    // last committed, so person 1 looks alive to them until the COMMIT below.
    QVERIFY(file.exec("DELETE FROM persons WHERE personID = 1"));

    // Not null on purpose: the check for a null result further down cannot pass unless the merge
    // ran and returned one.
    QString merged = QStringLiteral("not run");
    QString error;
    QAtomicInt waiting;
    std::unique_ptr<QThread> merger(QThread::create([&]() {
        // A Qt database connection may only be used in the thread that made it, so the second
        // store is created inside this one. Its connection cannot have the name m_store is using,
        // so it is found by comparing the names before and after.
        const QStringList connections = QSqlDatabase::connectionNames();
        PersonManager store(m_path);
        // However long this test is held up, the merge waits for the lock rather than give up.
        for (const QString &name : QSqlDatabase::connectionNames()) {
            if (!connections.contains(name)) {
                QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("PRAGMA busy_timeout = 600000"));
            }
        }
        // Proves that this store saw person 1 with both contacts before the merge. If it did not,
        // the thread ends without setting the flag and the check after the wait fails.
        if (store.contactsForPersonUri(QStringLiteral("orvel://1")).size() != 2) {
            return;
        }
        // Set just before the call, since nothing can be signalled from within it. The flag means
        // "about to merge", and the short wait in the main thread gives the merge time to reach
        // the lock.
        waiting.storeRelease(1);
        merged = store.mergeContacts({"orvel://1", "test:c"});
        error = store.lastError();
    }));
    merger->start();
    // Also ends when the thread gave up early, so that the test need not sit out the timeout. The
    // next line then tells the two cases apart.
    QTRY_VERIFY_WITH_TIMEOUT(waiting.loadAcquire() == 1 || merger->isFinished(), 30000);
    QVERIFY(waiting.loadAcquire() == 1);
    // The merge cannot get past the lock, so how long it has waited by now changes nothing.
    QTest::qWait(100);
    // A merge that had finished by now would have gone ahead without the lock, and the rest of the
    // test would prove nothing.
    QVERIFY(!merger->isFinished());
    QVERIFY(file.exec("COMMIT"));
    // The thread writes "merged" and "error". Waiting for its end is what allows this thread to
    // read them.
    QVERIFY(merger->wait(600000));

    QVERIFY(merged.isNull());
    QCOMPARE(error, QStringLiteral("unknown person orvel://1"));
    QCOMPARE(file.links(), Links());
    // Neither contact was linked by the refused merge, and the recorded id 1 is passed over though
    // no link is left in the file.
    QCOMPARE(m_store->mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://2"));
}

// An id an application may have saved never comes back to name someone else, however the
// person who held it went away.
void PersonManagerTest::unmergedIdsAreNotHandedOutAgain_data()
{
    QTest::addColumn<QStringList>("unmerges");
    QTest::addColumn<QString>("expected");
    // With person 2 gone the highest linked id is 1, so counting from the links alone would hand
    // out 2 again. In "every person dissolved" there is no link left at all, and the answer is
    // still 3.
    QTest::newRow("newest person dissolved") << QStringList{"orvel://2"} << "orvel://3";
    QTest::newRow("newest person's contacts taken out one by one") << QStringList{"test:c", "test:d"} << "orvel://3";
    QTest::newRow("every person dissolved") << QStringList{"orvel://2", "orvel://1"} << "orvel://3";
    QTest::newRow("an older person dissolved") << QStringList{"orvel://1"} << "orvel://3";
}

void PersonManagerTest::unmergedIdsAreNotHandedOutAgain()
{
    QFETCH(QStringList, unmerges);
    QFETCH(QString, expected);
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(m_store->mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://2"));
    for (const QString &id : qAsConst(unmerges)) {
        QVERIFY(m_store->unmergeContact(id));
    }
    QCOMPARE(m_store->mergeContacts({"test:e", "test:f"}), expected);
    // A second round on the id just handed out: the record has to move on with each new person,
    // not only hold what it was at the first dissolution.
    QVERIFY(m_store->unmergeContact(expected));
    QCOMPARE(m_store->mergeContacts({"test:g", "test:h"}), QStringLiteral("orvel://4"));
}

// The record is in the file, not in the store: another store on the file, or the same file
// opened again, goes on from it.
void PersonManagerTest::idsStayUniqueAcrossStoresOnOneFile()
{
    // Opened before there is any person and kept open throughout, so whatever either store
    // remembers from opening the file is out of date when it merges.
    PersonManager other(m_path);
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(m_store->mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://2"));
    // The other store dissolves a person it did not make, and its next merge must still go on to
    // 3. The two lines that follow do the same with the roles swapped.
    QVERIFY(other.unmergeContact(QStringLiteral("orvel://2")));
    QCOMPARE(other.mergeContacts({"test:e", "test:f"}), QStringLiteral("orvel://3"));
    QVERIFY(m_store->unmergeContact(QStringLiteral("orvel://3")));
    QCOMPARE(m_store->mergeContacts({"test:g", "test:h"}), QStringLiteral("orvel://4"));
    QVERIFY(other.unmergeContact(QStringLiteral("orvel://4")));

    // Two steps are needed. reset(new ...) alone would open the new store while the old one still
    // existed, and the file would never have been closed in between.
    m_store.reset();
    m_store.reset(new PersonManager(m_path));
    // Person 4 was dissolved by a store other than the one closed here. Only the file can know
    // about it, since the highest id still linked is 1.
    QCOMPARE(m_store->mergeContacts({"test:i", "test:j"}), QStringLiteral("orvel://5"));
    QCOMPARE(DatabaseFile(m_path).links(), Links({{"test:a", 1}, {"test:b", 1}, {"test:i", 5}, {"test:j", 5}}));
}

// A file that only older builds wrote has no record: its next id follows its links, as
// those builds would choose it, and from then on it is recorded.
void PersonManagerTest::fileOfAnOlderBuildCountsOnFromItsLinks()
{
    // init() has already opened a store on this path and so created the newer tables. The file is
    // deleted and seeded again, so that it holds the links' table and nothing else when the store
    // opens it.
    m_store.reset();
    QFile::remove(m_path);
    DatabaseFile file(m_path);
    file.seed({{"test:a", 7}, {"test:b", 7}, {"test:c", 2}});
    m_store.reset(new PersonManager(m_path));

    // The highest link is 7, so the next id is 8. Dissolving 8 and then 7 leaves test:c with
    // person 2 as the only link, from which the next id would be 3. Getting 9 shows that the first
    // merge started a record.
    QCOMPARE(m_store->mergeContacts({"test:d", "test:e"}), QStringLiteral("orvel://8"));
    QVERIFY(m_store->unmergeContact(QStringLiteral("orvel://8")));
    QVERIFY(m_store->unmergeContact(QStringLiteral("orvel://7")));
    QCOMPARE(m_store->mergeContacts({"test:f", "test:g"}), QStringLiteral("orvel://9"));

    // An older build ignores the record and takes the next id after its links; the file stays
    // good for both.
    QVERIFY(file.exec(QStringLiteral("INSERT INTO persons SELECT 'test:old', MAX(personID) + 1 FROM persons")));
    // The insert took 9 + 1 = 10 without touching the record, which still says 9. The next id has
    // to follow the higher of record and links, hence 11.
    QCOMPARE(m_store->personUriForContact(QStringLiteral("test:old")), QStringLiteral("orvel://10"));
    QCOMPARE(m_store->mergeContacts({"test:h", "test:i"}), QStringLiteral("orvel://11"));
}

// Rows that another program left with a person id that is no integer take no part in choosing
// the next id: the new person must not join them, nor person 1.
void PersonManagerTest::foreignIdsAreNotCountedOn_data()
{
    // The values are SQL literals that go into the statement as they stand, which is why the text
    // has quotes of its own. A column declared INT keeps each of them as it is: none converts to
    // an integer without loss.
    QTest::addColumn<QString>("foreignId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "'work'" << "orvel://3";
    // A cast to integer would read this as 7 and make the next id 8. SQLite also sorts text above
    // every number and blobs above text, so a plain MAX over the column would pick such a row as
    // the highest.
    QTest::newRow("text starting with digits") << "'7x'" << "orvel://3";
    QTest::newRow("real above every integer") << "1e20" << "orvel://3";
    // Cut down to an integer this is 1, a person that exists. The last check of the test makes
    // sure that person 1 does not gain these contacts.
    QTest::newRow("real below the highest id") << "1.5" << "orvel://3";
    QTest::newRow("blob") << "x'0107'" << "orvel://3";
}

void PersonManagerTest::foreignIdsAreNotCountedOn()
{
    QFETCH(QString, foreignId);
    QFETCH(QString, expected);
    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 2}});
    // Both placeholders are %1, and a single arg() fills them both, so the two foreign rows share
    // one id.
    QVERIFY(file.exec(QStringLiteral("INSERT INTO persons VALUES ('test:f1', %1), ('test:f2', %1)").arg(foreignId)));

    QCOMPARE(m_store->mergeContacts({"test:c", "test:d"}), expected);
    QCOMPARE(m_store->contactsForPersonUri(expected), QStringList({"test:c", "test:d"}));
    // A second merge, as the foreign rows must also be passed over once a record exists.
    QCOMPARE(m_store->mergeContacts({"test:e", "test:g"}), QStringLiteral("orvel://4"));
    QCOMPARE(m_store->contactsForPersonUri("orvel://1"), QStringList{"test:a"});
}

// Once a person holds the highest possible id, new persons fill the lowest free id instead of
// failing (or wrapping round into a negative id).
void PersonManagerTest::highestPossibleIdTakesTheLowestFree_data()
{
    QTest::addColumn<Links>("before");
    QTest::addColumn<QStringList>("expected");
    // 9223372036854775807, the largest signed 64-bit integer and the largest SQLite can store. One
    // more does not fit, so counting on is impossible once a link has this id.
    const qlonglong highest = std::numeric_limits<qlonglong>::max();
    QTest::newRow("alone") << Links{{"test:a", highest}} << QStringList{"orvel://1", "orvel://2"};
    QTest::newRow("after 1 and 2") << Links{{"test:a", highest}, {"test:b", 1}, {"test:c", 2}} << QStringList{"orvel://3", "orvel://4"};
    // Ids 1 and 3 are taken, so the first new person gets 2 and the second has to step over 3 to
    // reach 4.
    QTest::newRow("in a gap") << Links{{"test:a", highest}, {"test:b", 1}, {"test:c", 3}} << QStringList{"orvel://2", "orvel://4"};
    QTest::newRow("below the lowest") << Links{{"test:a", highest}, {"test:b", 5}} << QStringList{"orvel://1", "orvel://2"};
    // The search begins at 1. The rows with -1 and 0 neither lower its start nor count as taken
    // ids.
    QTest::newRow("beside negative ids") << Links{{"test:a", highest}, {"test:b", -1}, {"test:c", 0}} << QStringList{"orvel://1", "orvel://2"};
}

void PersonManagerTest::highestPossibleIdTakesTheLowestFree()
{
    QFETCH(Links, before);
    QFETCH(QStringList, expected);
    DatabaseFile file(m_path);
    file.seed(before);

    QCOMPARE(m_store->mergeContacts({"test:x1", "test:y1"}), expected.at(0));
    // The second merge shows that the first one's id now counts as taken.
    QCOMPARE(m_store->mergeContacts({"test:x2", "test:y2"}), expected.at(1));
    const Links after = file.links();
    // The old links must be untouched: a new person given an id in use would silently join the
    // contacts of whoever holds it.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(after.value(it.key()), it.value());
    }
    // Exactly the two new contacts, so the id chosen was really free.
    QCOMPARE(m_store->contactsForPersonUri(expected.at(0)), QStringList({"test:x1", "test:y1"}));
    QCOMPARE(file.nonIntegerIds(), QStringList());
}

// Only the decimal spelling the store writes names a person; every other one names nobody,
// in lookups, unmerges and merges alike, as an unknown id does.
void PersonManagerTest::nonCanonicalPersonUrisNameNoOne_data()
{
    QTest::addColumn<QString>("personUri");
    QTest::newRow("decimal point") << "orvel://1.0";
    QTest::newRow("leading zero") << "orvel://01";
    QTest::newRow("leading blank") << "orvel:// 2";
    QTest::newRow("trailing blank") << "orvel://2 ";
    QTest::newRow("exponent") << "orvel://2e0";
    QTest::newRow("plus sign") << "orvel://+2";
    QTest::newRow("hexadecimal") << "orvel://0x2";
    QTest::newRow("no id") << "orvel://";
    // One more than the largest signed 64-bit integer. It must not wrap round or be cut to the
    // highest id.
    QTest::newRow("too big") << "orvel://9223372036854775808";
}

void PersonManagerTest::nonCanonicalPersonUrisNameNoOne()
{
    QFETCH(QString, personUri);
    // Persons 1 and 2 both exist, so a lenient reading of "01", "1.0", "+2" or "2e0" would find
    // somebody and show up as a changed row or a signal.
    const Links before{{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}};
    DatabaseFile file(m_path);
    file.seed(before);
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    QCOMPARE(m_store->contactsForPersonUri(personUri), QStringList());
    // True although nobody is named: there was nothing to take out, which counts as success. A
    // merge with such an id fails, whichever place it has in the list.
    QVERIFY(m_store->unmergeContact(personUri));
    QVERIFY(m_store->mergeContacts({personUri, "test:e"}).isNull());
    QVERIFY(m_store->mergeContacts({"orvel://1", personUri}).isNull());
    QCOMPARE(file.links(), before);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(added.count(), 0);
}

// A URI with a lone surrogate cannot be written as UTF-8: refused, and never taken for the
// contact its mangled form would name.
void PersonManagerTest::contactUrisMustBeValidUnicode_data()
{
    QTest::addColumn<QString>("contactUri");
    // The outer QString() gives the value the column's type even where Qt is built to make +
    // return a string builder. newRow() fails at run time when the types differ.
    QTest::newRow("lone high surrogate") << QString(QStringLiteral("test:x") + QChar(0xd800) + QStringLiteral("y"));
    QTest::newRow("lone low surrogate") << QString(QStringLiteral("test:x") + QChar(0xdc00) + QStringLiteral("y"));
    QTest::newRow("high surrogate at the end") << QString(QStringLiteral("test:x") + QChar(0xdbff));
    // A low surrogate followed by a high one is no pair: both are lone, though each half is
    // present.
    QTest::newRow("surrogates swapped") << QString(QStringLiteral("test:x") + QChar(0xdc00) + QChar(0xd800));
}

void PersonManagerTest::contactUrisMustBeValidUnicode()
{
    QFETCH(QString, contactUri);
    DatabaseFile file(m_path);
    // What SQLite and Qt may turn the surrogate into.
    const QString replaced = withoutSurrogates(contactUri, QChar(0xfffd));
    const QString questioned = withoutSurrogates(contactUri, QLatin1Char('?'));
    QCOMPARE(m_store->mergeContacts({replaced, questioned}), QStringLiteral("orvel://1"));
    const Links before = file.links();
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    QVERIFY(m_store->mergeContacts({contactUri, "test:b"}).isNull());
    QVERIFY(m_store->mergeContacts({"orvel://1", contactUri}).isNull());
    QCOMPARE(added.count(), 0);
    QVERIFY(m_store->personUriForContact(contactUri).isNull());
    // Reports success without deleting anything, as for a person nobody knows.
    QVERIFY(m_store->unmergeContact(contactUri));
    QCOMPARE(file.links(), before);
    // A valid pair is one character, as it should be.
    const QString pair = QStringLiteral("test:") + QChar(0xd83d) + QChar(0xde00);
    // U+D83D and U+DE00 together stand for U+1F600, so a check that refused surrogates one by one
    // would wrongly turn this URI away.
    QCOMPARE(m_store->mergeContacts({pair, "test:b"}), QStringLiteral("orvel://2"));
    QCOMPARE(m_store->personUriForContact(pair), QStringLiteral("orvel://2"));
}

// An answer that could not be read is told from an empty one.
void PersonManagerTest::lastErrorTellsFailedReads()
{
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    // allPersons() has one entry per linked contact, so a single person with two contacts gives 2.
    QVERIFY(m_store->allPersons().size() == 2);
    QCOMPARE(m_store->lastError(), QString());
    // A contact without a person also gives a null string. Only lastError() tells it from a failed
    // read, and it must stay empty here.
    QVERIFY(m_store->personUriForContact("test:z").isNull());
    QCOMPARE(m_store->lastError(), QString());

    DatabaseFile file(m_path);
    // Exclusive, because an immediate transaction would still let the store read.
    QVERIFY(file.exec("BEGIN EXCLUSIVE"));
    QSqlQuery timeout(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
    // With this the blocked reads below give up after about 10 ms instead of the store's usual
    // wait. Setting it does not need the locked file.
    QVERIFY(timeout.exec("PRAGMA busy_timeout = 10"));
    QVERIFY(m_store->allPersons().isEmpty());
    QVERIFY(!m_store->lastError().isEmpty());
    QVERIFY(m_store->personUriForContact("test:a").isNull());
    QVERIFY(!m_store->lastError().isEmpty());
    QVERIFY(file.exec("ROLLBACK"));

    QCOMPARE(m_store->personUriForContact("test:a"), QStringLiteral("orvel://1"));
    // A read that works must clear the error of the one before, or callers would take a good
    // answer for a failed one.
    QCOMPARE(m_store->lastError(), QString());
}

void PersonManagerTest::reads()
{
    DatabaseFile(m_path).seed({{"test:a", 3}, {"test:b", 3}, {"test:c", 5}});

    QMultiHash<QString, QString> all = m_store->allPersons();
    QCOMPARE(all.size(), 3);
    // The order in which a QMultiHash returns the values of a key is not the order of the file, so
    // they are sorted before comparing. contactsForPersonUri() below is compared unsorted: its
    // order is part of what is checked.
    QStringList three = all.values(QStringLiteral("orvel://3"));
    three.sort();
    QCOMPARE(three, QStringList({"test:a", "test:b"}));
    QCOMPARE(all.values(QStringLiteral("orvel://5")), QStringList{"test:c"});

    QCOMPARE(m_store->contactsForPersonUri("orvel://3"), QStringList({"test:a", "test:b"}));
    QCOMPARE(m_store->contactsForPersonUri("orvel://9"), QStringList());
    // The scheme has to match in case, and a bare number is no person URI. Contact URIs are
    // case-sensitive as well, as the last lookup shows.
    QCOMPARE(m_store->contactsForPersonUri("ORVEL://3"), QStringList());
    QCOMPARE(m_store->contactsForPersonUri("3"), QStringList());

    QCOMPARE(m_store->personUriForContact("test:c"), QStringLiteral("orvel://5"));
    QVERIFY(m_store->personUriForContact("test:z").isNull());
    QVERIFY(m_store->personUriForContact("TEST:c").isNull());
}

void PersonManagerTest::unmerge_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<Links>("after");
    QTest::addColumn<QStringList>("announced");

    QTest::newRow("person") << "orvel://3" << Links{{"test:c", 5}} << QStringList{"test:a", "test:b"};
    // Person 3 remains with test:b alone: taking out a contact does not dissolve a person who
    // still has another.
    QTest::newRow("linked contact") << "test:a" << Links{{"test:b", 3}, {"test:c", 5}} << QStringList{"test:a"};
    QTest::newRow("last contact of a person") << "test:c" << Links{{"test:a", 3}, {"test:b", 3}} << QStringList{"test:c"};
    // The contact has no row to delete, yet the call succeeds and the removal is announced. An
    // unknown person, in the row below, also counts as success but has no contacts to announce.
    QTest::newRow("unlinked contact") << "test:z" << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 5}} << QStringList{"test:z"};
    QTest::newRow("unknown person") << "orvel://9" << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 5}} << QStringList();
}

void PersonManagerTest::unmerge()
{
    QFETCH(QString, id);
    QFETCH(Links, after);
    QFETCH(QStringList, announced);

    DatabaseFile file(m_path);
    file.seed({{"test:a", 3}, {"test:b", 3}, {"test:c", 5}});
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    QVERIFY(m_store->unmergeContact(id));
    QCOMPARE(file.links(), after);
    QCOMPARE(firstArguments(removed), announced);
    QCOMPARE(added.count(), 0);
}

void PersonManagerTest::failingUnmergeReportsFalse_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("person") << "orvel://3";
    QTest::newRow("contact") << "test:a";
}

// Models split persons on the removal signal: it must not come when the rows stayed.
void PersonManagerTest::failingUnmergeReportsFalse()
{
    QFETCH(QString, id);
    const Links before{{"test:a", 3}, {"test:b", 3}};
    DatabaseFile file(m_path);
    file.seed(before);
    // The trigger makes SQLite refuse each delete from the table, for whichever connection asks,
    // while reads go on working.
    QVERIFY(file.exec("CREATE TRIGGER keep BEFORE DELETE ON persons BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QVERIFY(!m_store->unmergeContact(id));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(file.links(), before);
}

void PersonManagerTest::unusableDatabase_data()
{
    QTest::addColumn<QString>("relativePath");
    // Whether SQLite can open the path at all. It looks at the contents only later, so a file that
    // is no database opens and fails when the tables are set up, with a different warning.
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason");
    // Tests may run as root, who can read and write anywhere: most of these fail for everyone.
    QTest::newRow("parent is a file") << "garbage/persondb" << false << "unable to open database file (not a directory)";
    QTest::newRow("missing folder") << "missing/folder/persondb" << false << "unable to open database file (no such file or directory)";
    QTest::newRow("dangling link into a missing folder") << "dangling" << false << "unable to open database file (no such file or directory)";
    QTest::newRow("a folder") << "folder" << false << "unable to open database file";
    QTest::newRow("no permission") << "private" << false << "unable to open database file (permission denied)";
    QTest::newRow("not a database") << "garbage" << true << "file is not a database";
}

// Reads come back empty and say why, merges and unmerges fail, nothing is announced, the file
// survives.
void PersonManagerTest::unusableDatabase()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, opens);
    QFETCH(QString, reason);

    // A fixed pattern, so that the bytes can be compared at the end. It starts with 7 and 138,
    // which is not how an SQLite file begins, and so gives "file is not a database".
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        garbage[i] = char((i * 131 + 7) % 251);
    }
    const QString garbagePath = m_dir->filePath(QStringLiteral("garbage"));
    {
        QFile file(garbagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // The link itself is made, but the folder "missing" it points into never is. SQLite follows
    // the link and reports the missing folder.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("missing/persondb")), m_dir->filePath(QStringLiteral("dangling"))));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    {
        QFile file(m_dir->filePath(QStringLiteral("private")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty set of permissions, mode 000. It is set while the file is open, as it could not
        // be opened afterwards by an ordinary user.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    }
    // Root reads and writes a file of mode 000: the store opens it as another user then.
    std::unique_ptr<AsOtherUser> otherUser;
    if (relativePath == QLatin1String("private") && ::geteuid() == 0) {
        // A temporary folder is open to its owner alone. The other user needs to list and enter
        // it, so that it is the mode of the file "private" that stands in the way and not that of
        // the folder.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        otherUser.reset(new AsOtherUser);
        if (!otherUser->isOtherUser()) {
            QSKIP("root reads and writes a file of mode 000, and cannot act as another user here");
        }
    }

    const QString path = m_dir->filePath(relativePath);
    const QString warning = opens ? QStringLiteral("Couldn't set up the database at \"%1\" \"%2\"") : QStringLiteral("Couldn't open the database at \"%1\" \"%2\"");
    // The whole text has to match, path and reason included, and the warning must come. arg() with
    // two values fills both in one pass, so a percent sign in the path is not taken for a
    // placeholder.
    QTest::ignoreMessage(QtWarningMsg, warning.arg(path, reason).toUtf8().constData());
    PersonManager store(path);
    // The reason is kept from opening. The calls below must repeat it in lastError() even though
    // they come later and ask for different things.
    QCOMPARE(store.openError(), reason);
    QSignalSpy added(&store, &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(&store, &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QVERIFY(store.allPersons().isEmpty());
    QCOMPARE(store.lastError(), reason);
    QVERIFY(store.contactsForPersonUri("orvel://1").isEmpty());
    QCOMPARE(store.lastError(), reason);
    QVERIFY(store.personUriForContact("test:a").isNull());
    QCOMPARE(store.lastError(), reason);
    QVERIFY(store.mergeContacts({"test:a", "test:b"}).isNull());
    QCOMPARE(store.lastError(), reason);
    QVERIFY(store.mergeContacts({"orvel://1", "orvel://2"}).isNull());
    QVERIFY(!store.unmergeContact("test:a"));
    QCOMPARE(store.lastError(), reason);
    QVERIFY(!store.unmergeContact("orvel://1"));
    QCOMPARE(added.count(), 0);
    QCOMPARE(removed.count(), 0);
    // Back to root before the file is read again, and before cleanup() removes a folder in which
    // the other user may not write.
    otherUser.reset();

    QFile file(garbagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage);
}

// Qt drops a connection whose name is registered again; the first store must keep its own.
void PersonManagerTest::secondStoreLeavesFirstWorking()
{
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    const QString otherPath = m_dir->filePath(QStringLiteral("other"));
    {
        PersonManager other(otherPath);
        // Ids count per file, so this store starts at 1 as well. The next line uses the first
        // store while the second is still open, and the checks after the block use it once the
        // second is gone.
        QCOMPARE(other.mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://1"));
        QCOMPARE(m_store->mergeContacts({"test:e", "test:f"}), QStringLiteral("orvel://2"));
        QCOMPARE(other.allPersons().values("orvel://1").size(), 2);
        QVERIFY(other.personUriForContact("test:a").isNull());
    }
    QCOMPARE(m_store->personUriForContact("test:f"), QStringLiteral("orvel://2"));
    QCOMPARE(m_store->mergeContacts({"test:g", "test:h"}), QStringLiteral("orvel://3"));
    QVERIFY(m_store->unmergeContact("orvel://3"));
    QCOMPARE(DatabaseFile(otherPath).links(), Links({{"test:c", 1}, {"test:d", 1}}));

    // The connection name is free again once its store is gone.
    m_store.reset();
    // The lookups by name in the other tests rest on this: the first store to be opened gets this
    // name, and closing it releases the name for the next.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("orvelPersonsManager")));
    PersonManager reopened(m_path);
    QVERIFY(QSqlDatabase::contains(QStringLiteral("orvelPersonsManager")));
    QCOMPARE(reopened.contactsForPersonUri("orvel://2"), QStringList({"test:e", "test:f"}));
}

// Two stores on one file see each other's rows on their next read and never share an id.
void PersonManagerTest::storesShareTheFile()
{
    PersonManager other(m_path);
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(other.mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://2"));
    QCOMPARE(m_store->mergeContacts({"test:e", "test:f"}), QStringLiteral("orvel://3"));
    QCOMPARE(m_store->personUriForContact("test:c"), QStringLiteral("orvel://2"));
    // test:a was linked by the other store, and this one must find that out and refuse. The six
    // entries counted below are the three merged pairs, with test:x not among them.
    QVERIFY(other.mergeContacts({"test:x", "test:a"}).isNull());
    QCOMPARE(other.allPersons().size(), 6);
}

// What another connection to the file commits reaches the store's signals through the event
// loop: removals first, then additions, each grouped by person.
void PersonManagerTest::otherConnectionsChangesAreAnnounced_data()
{
    // Reading the links and merely connecting a signal both have to give the store a state to
    // compare later changes with, so each case runs once after either.
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<Links>("before");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("removedContacts");
    QTest::addColumn<QStringList>("addedContacts"); // "contact person"

    const Links two{{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}};
    for (const bool readFirst : {false, true}) {
        const QByteArray how = readFirst ? " (links read first)" : " (only connected)";
        QTest::newRow("merge of two contacts" + how) << readFirst << Links()
                                                     << QStringList{"INSERT INTO persons VALUES ('test:x', 1), ('test:y', 1)"}
                                                     << QStringList() << QStringList{"test:x orvel://1", "test:y orvel://1"};
        QTest::newRow("contact into a person" + how) << readFirst << two << QStringList{"INSERT INTO persons VALUES ('test:x', 2)"}
                                                     << QStringList() << QStringList{"test:x orvel://2"};
        // A contact that moves to another person is announced as added to the new one, with no
        // removal before it. A listener must therefore take an addition as a move when it knows
        // the contact already.
        QTest::newRow("two persons merged" + how) << readFirst << two << QStringList{"UPDATE persons SET personID = 1 WHERE personID = 2"}
                                                  << QStringList() << QStringList{"test:c orvel://1", "test:d orvel://1"};
        QTest::newRow("person unmerged" + how) << readFirst << two << QStringList{"DELETE FROM persons WHERE personID = 1"}
                                               << QStringList{"test:a", "test:b"} << QStringList();
        QTest::newRow("contact unmerged" + how) << readFirst << two << QStringList{"DELETE FROM persons WHERE contactID = 'test:c'"}
                                                << QStringList{"test:c"} << QStringList();
        // The file ends up with test:b and test:y in person 1, and test:c and test:z in person 7.
        // Removals come as test:a, from person 1, then test:d, from person 2, although test:d was
        // deleted first: the order follows person and contact, not the commits.
        QTest::newRow("several commits at once" + how)
            << readFirst << two
            << QStringList{"DELETE FROM persons WHERE contactID = 'test:d'", "INSERT INTO persons VALUES ('test:z', 7), ('test:y', 1)",
                           "DELETE FROM persons WHERE contactID = 'test:a'", "UPDATE persons SET personID = 7 WHERE contactID = 'test:c'"}
            << QStringList{"test:a", "test:d"} << QStringList{"test:y orvel://1", "test:c orvel://7", "test:z orvel://7"};
        // Only the difference between the last known state and the present one is announced, so a
        // contact that came and went in between leaves no trace.
        QTest::newRow("merged and unmerged again" + how)
            << readFirst << two
            << QStringList{"INSERT INTO persons VALUES ('test:x', 1)", "DELETE FROM persons WHERE contactID = 'test:x'"} << QStringList()
            << QStringList();
    }
}

void PersonManagerTest::otherConnectionsChangesAreAnnounced()
{
    QFETCH(bool, readFirst);
    QFETCH(Links, before);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, removedContacts);
    QFETCH(QStringList, addedContacts);

    DatabaseFile file(m_path);
    // Done before the spies connect, so that the seeded links belong to the known state and are
    // not announced as additions.
    file.seed(before);
    if (readFirst) {
        QCOMPARE(m_store->allPersons().size(), before.size());
    }
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    // The event loop does not run between these statements, so the store meets all of them as a
    // single difference.
    for (const QString &statement : qAsConst(statements)) {
        QVERIFY2(file.exec(statement), qPrintable(statement));
    }
    // A last change of a contact nobody asked about marks the end of what is awaited.
    QVERIFY(file.exec("INSERT INTO persons VALUES ('zz:end', 99)"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty() && added.last().at(0).toString() == QLatin1String("zz:end"), 10000);
    // The marker is not part of what the rows expect.
    added.removeLast();

    QCOMPARE(firstArguments(removed), removedContacts);
    QStringList announced;
    for (const QList<QVariant> &arguments : qAsConst(added)) {
        announced << arguments.at(0).toString() + QLatin1Char(' ') + arguments.at(1).toString();
    }
    QCOMPARE(announced, addedContacts);
}

// Another connection's change not yet noticed when a new reader (a model being built) reads all
// links reaches the listeners already there, and never that reader: it holds the change already.
void PersonManagerTest::readerAfterAnUnnoticedChangeIsNotToldAgain_data()
{
    QTest::addColumn<bool>("listenerBefore");
    QTest::newRow("a listener already there") << true;
    // The last reader gone (a model deleted), the next one built.
    QTest::newRow("nobody listening in between") << false;
}

void PersonManagerTest::readerAfterAnUnnoticedChangeIsNotToldAgain()
{
    QFETCH(bool, listenerBefore);

    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 1}});
    // Gives the store a known state with test:a and test:b, against which the two changes below
    // are a difference.
    QCOMPARE(m_store->allPersons().size(), 2);
    std::unique_ptr<QSignalSpy> earlierRemoved;
    if (listenerBefore) {
        earlierRemoved = std::make_unique<QSignalSpy>(m_store.get(), &PersonManager::contactRemovedFromPerson);
        QVERIFY(earlierRemoved->isValid());
    }

    QVERIFY(file.exec("DELETE FROM persons WHERE contactID = 'test:b'"));
    QVERIFY(file.exec("INSERT INTO persons VALUES ('test:x', 1)"));
    // The event loop has not run since the changes, so the store has not noticed them by itself.
    // This read already returns both: test:b is gone and test:x is there, two links in all.
    const QMultiHash<QString, QString> links = m_store->allPersons();
    QCOMPARE(links.values(QStringLiteral("orvel://1")).size(), 2);
    QVERIFY(links.contains(QStringLiteral("orvel://1"), QStringLiteral("test:x")));
    // Stands for the new reader. A signal reaches whoever is connected when it is emitted, so what
    // an earlier listener is owed has to go out before this point.
    QSignalSpy laterRemoved(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(laterRemoved.isValid());
    QSignalSpy laterAdded(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(laterAdded.isValid());

    QVERIFY(file.exec("INSERT INTO persons VALUES ('zz:end', 99)"));
    QTRY_VERIFY_WITH_TIMEOUT(!laterAdded.isEmpty() && laterAdded.last().at(0).toString() == QLatin1String("zz:end"), 10000);
    // test:x must be missing here: the reader got it from allPersons(). The marker added after
    // connecting is the only news.
    QCOMPARE(firstArguments(laterAdded), QStringList{"zz:end"});
    QCOMPARE(laterRemoved.count(), 0);
    if (earlierRemoved) {
        // The listener from before the read did not know about the removal, and must be told
        // exactly once.
        QCOMPARE(firstArguments(*earlierRemoved), QStringList{"test:b"});
    }
}

// The store's own merges and unmerges are announced when they happen, and not again once
// the file's change is noticed.
void PersonManagerTest::ownChangesAreAnnouncedOnce_data()
{
    // A row fills either "merge" or "unmerge", and the empty one is skipped.
    QTest::addColumn<QStringList>("merge");
    QTest::addColumn<QString>("unmerge");
    QTest::addColumn<QStringList>("removedContacts");
    QTest::addColumn<QStringList>("addedContacts");
    QTest::newRow("merge of contacts") << QStringList{"test:x", "test:y"} << QString() << QStringList() << QStringList{"test:x", "test:y"};
    // Person 2 is named first and kept, so the contacts of person 1 are the ones that move and are
    // announced.
    QTest::newRow("merge of persons") << QStringList{"orvel://2", "orvel://1"} << QString() << QStringList() << QStringList{"test:a", "test:b"};
    QTest::newRow("unmerge of a person") << QStringList() << "orvel://1" << QStringList{"test:a", "test:b"} << QStringList();
    QTest::newRow("unmerge of a contact") << QStringList() << "test:c" << QStringList{"test:c"} << QStringList();
}

void PersonManagerTest::ownChangesAreAnnouncedOnce()
{
    QFETCH(QStringList, merge);
    QFETCH(QString, unmerge);
    QFETCH(QStringList, removedContacts);
    QFETCH(QStringList, addedContacts);

    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}});
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    // Another connection's change first, so that the file's version has moved on as well.
    QVERIFY(file.exec("INSERT INTO persons VALUES ('zz:other', 98)"));
    if (!merge.isEmpty()) {
        QVERIFY(!m_store->mergeContacts(merge).isNull());
    }
    if (!unmerge.isEmpty()) {
        QVERIFY(m_store->unmergeContact(unmerge));
    }
    QVERIFY(file.exec("INSERT INTO persons VALUES ('zz:end', 99)"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty() && added.last().at(0).toString() == QLatin1String("zz:end"), 10000);

    QCOMPARE(firstArguments(removed), removedContacts);
    // zz:other was committed first but comes after the store's own contacts: those are announced
    // during the call, the other connection's change only from the event loop. A second
    // announcement of an own change would show up between them or at the end.
    QCOMPARE(firstArguments(added), addedContacts + QStringList({"zz:other", "zz:end"}));
}

// A change noticed while another connection holds the file locked is read once the lock is
// gone, though the file does not change again.
void PersonManagerTest::changeSeenWhileLockedArrivesAfterTheLock()
{
    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}});
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSqlQuery timeout(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
    // Shorter than the wait below, so that the store's attempt to read gives up while the lock is
    // still held.
    QVERIFY(timeout.exec("PRAGMA busy_timeout = 100"));

    QVERIFY(file.exec("INSERT INTO persons VALUES ('test:b', 1)"));
    QVERIFY(file.exec("BEGIN EXCLUSIVE"));
    // Long enough for the store to notice the insert and find the file locked.
    QTest::qWait(300);
    QCOMPARE(added.count(), 0);
    QVERIFY(file.exec("ROLLBACK"));
    // A rollback of an empty transaction writes nothing, so no new change of the file wakes the
    // store: it has to try again by itself. Exactly one addition is expected, since test:a was
    // known before.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 10000);
    QCOMPARE(firstArguments(added), QStringList{"test:b"});
}

// A reader that found the file locked holds no links: once the file changes and can be read
// again, every link reaches it as an addition.
void PersonManagerTest::linksThatCouldNotBeReadComeLater_data()
{
    QTest::addColumn<bool>("readFirst");
    QTest::newRow("links read first") << true;
    QTest::newRow("only connected") << false;
}

void PersonManagerTest::linksThatCouldNotBeReadComeLater()
{
    QFETCH(bool, readFirst);
    DatabaseFile file(m_path);
    file.seed({{"test:a", 1}, {"test:b", 1}});
    QSqlQuery timeout(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
    QVERIFY(timeout.exec("PRAGMA busy_timeout = 10"));
    // Taken before the first read and before the spy connects, and held until both are done.
    // Released earlier, the store could learn the links and would rightly not announce them.
    QVERIFY(file.exec("BEGIN EXCLUSIVE"));
    if (readFirst) {
        QVERIFY(m_store->allPersons().isEmpty());
        QVERIFY(!m_store->lastError().isEmpty());
    }
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QVERIFY(file.exec("ROLLBACK"));

    QVERIFY(file.exec("INSERT INTO persons VALUES ('zz:end', 99)"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty() && added.last().at(0).toString() == QLatin1String("zz:end"), 10000);
    // The seeded links count as news here, whereas in the other tests they were part of the known
    // state. An empty answer from a failed read must not be taken for the file's real contents.
    QCOMPARE(firstArguments(added), QStringList({"test:a", "test:b", "zz:end"}));
}

// Creates a QCoreApplication, which provides the event loop the announcements need, without
// requiring a display.
QTEST_GUILESS_MAIN(PersonManagerTest)

#include "tst_personmanager.moc"
