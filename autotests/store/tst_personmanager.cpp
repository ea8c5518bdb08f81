#include "databasefile.h"
#include "personmanager.h"

#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
QStringList firstArguments(const QSignalSpy &spy)
{
    QStringList values;
    for (const QList<QVariant> &arguments : spy) {
        values << arguments.at(0).toString();
    }
    return values;
}

QStringList secondArguments(const QSignalSpy &spy)
{
    QStringList values;
    for (const QList<QVariant> &arguments : spy) {
        values << arguments.at(1).toString();
    }
    return values;
}
}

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
    void highestIdIsReused();
    void reads();
    void unmerge_data();
    void unmerge();
    void failingUnmergeReportsFalse_data();
    void failingUnmergeReportsFalse();
    void unusableDatabase_data();
    void unusableDatabase();
    void secondStoreLeavesFirstWorking();
    void storesShareTheFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<PersonManager> m_store;
};

void PersonManagerTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void PersonManagerTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("persondb"));
    m_store.reset(new PersonManager(m_path));
}

void PersonManagerTest::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

// Signals then slots, callable by name (queued calls, scripts) with these signatures.
void PersonManagerTest::metaObjectSurface()
{
    const QMetaObject &meta = PersonManager::staticMetaObject;
    QCOMPARE(meta.className(), "PersonManager");
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        methods << QString::fromLatin1(method.typeName()) + QLatin1Char(' ') + QString::fromLatin1(method.methodSignature())
                + (method.methodType() == QMetaMethod::Signal ? QStringLiteral(" signal") : QStringLiteral(" slot"));
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
    QCOMPARE(methods, QStringList({"void contactRemovedFromPerson(QString) signal", "void contactAddedToPerson(QString,QString) signal",
                                   "QString mergeContacts(QStringList) slot", "bool unmergeContact(QString) slot"}));
}

// The file holds the one table and its two indexes, integer ids, and the default journal.
void PersonManagerTest::fileFormat()
{
    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:a"), QStringLiteral("test:b")}), QStringLiteral("orvel://1"));

    DatabaseFile file(m_path);
    QCOMPARE(file.column(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name")),
             QStringList({QStringLiteral("CREATE INDEX contactIdIndex ON persons (contactId)"),
                          QStringLiteral("CREATE INDEX personIdIndex ON persons (personId)"),
                          QStringLiteral("CREATE TABLE persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)")}));
    QCOMPARE(file.nonIntegerIds(), QStringList());
    QCOMPARE(file.column(QStringLiteral("PRAGMA journal_mode")), QStringList(QStringLiteral("delete")));
}

// Merges of plain contacts make persons 1, 2, ... and announce each contact in order.
void PersonManagerTest::newPersonsCountUp()
{
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:a"), QStringLiteral("test:b")}), QStringLiteral("orvel://1"));
    QCOMPARE(m_store->mergeContacts({QStringLiteral("test:d"), QStringLiteral("test:c"), QStringLiteral("other:e")}),
             QStringLiteral("orvel://2"));

    QCOMPARE(firstArguments(added), QStringList({"test:a", "test:b", "test:d", "test:c", "other:e"}));
    QCOMPARE(secondArguments(added), QStringList({"orvel://1", "orvel://1", "orvel://2", "orvel://2", "orvel://2"}));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(DatabaseFile(m_path).links(), Links({{"test:a", 1}, {"test:b", 1}, {"test:c", 2}, {"test:d", 2}, {"other:e", 2}}));
}

void PersonManagerTest::tooFewIds_data()
{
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

    QVERIFY(m_store->mergeContacts(ids).isNull());
    QCOMPARE(added.count(), 0);
    QCOMPARE(DatabaseFile(m_path).links(), Links());
}

void PersonManagerTest::merge_data()
{
    QTest::addColumn<Links>("before");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("result");
    QTest::addColumn<Links>("after");
    QTest::addColumn<QStringList>("announced");

    const Links three{{"test:a", 3}, {"test:b", 3}};
    const Links threeAndFive{{"test:a", 3}, {"test:b", 5}, {"test:c", 5}};

    QTest::newRow("contact into a person") << three << QStringList{"orvel://3", "test:c"} << "orvel://3"
                                           << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}} << QStringList{"test:c"};
    QTest::newRow("person named last") << three << QStringList{"test:c", "test:d", "orvel://3"} << "orvel://3"
                                       << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 3}, {"test:d", 3}}
                                       << QStringList{"test:c", "test:d"};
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
    QTest::newRow("person with itself") << three << QStringList{"orvel://3", "orvel://3"} << "orvel://3" << three << QStringList();
    QTest::newRow("unknown person") << three << QStringList{"orvel://9", "test:c"} << "orvel://9"
                                    << Links{{"test:a", 3}, {"test:b", 3}, {"test:c", 9}} << QStringList{"test:c"};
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
    file.seed(before);
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(m_store.get(), &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QCOMPARE(m_store->mergeContacts(ids), result);
    QCOMPARE(file.links(), after);
    QCOMPARE(file.nonIntegerIds(), QStringList());
    QCOMPARE(firstArguments(added), announced);
    for (const QString &person : secondArguments(added)) {
        QCOMPARE(person, result);
    }
    QCOMPARE(removed.count(), 0);
}

void PersonManagerTest::failingMergeChangesNothing_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("contact already in a person") << QStringList{"test:x", "test:a"};
    QTest::newRow("contact of the absorbed person") << QStringList{"orvel://1", "orvel://2", "test:b"};
    QTest::newRow("same contact twice") << QStringList{"test:x", "test:x"};
    QTest::newRow("person id not a number") << QStringList{"orvel://abc", "test:x"};
    QTest::newRow("person id with a leading zero") << QStringList{"orvel://01", "test:x"};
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
    QCOMPARE(m_store->mergeContacts({"test:y", "test:z"}), QStringLiteral("orvel://3"));
}

// A merge whose COMMIT fails must not be reported as done, nor keep the file locked.
void PersonManagerTest::failedCommitChangesNothing()
{
    DatabaseFile file(m_path);
    // An insert of "test:doomed" breaks a deferred constraint, which only COMMIT checks.
    QVERIFY(file.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    QVERIFY(file.exec("CREATE TABLE child (parentId INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
    QVERIFY(file.exec("CREATE TRIGGER doom AFTER INSERT ON persons WHEN NEW.contactID = 'test:doomed' "
                      "BEGIN INSERT INTO child VALUES (1); END"));
    {
        QSqlQuery pragma(QSqlDatabase::database(QStringLiteral("orvelPersonsManager"), false));
        QVERIFY(pragma.exec("PRAGMA foreign_keys = ON"));
    }
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't commit to the person database: .*FOREIGN KEY")));
    QVERIFY(m_store->mergeContacts({"test:a", "test:doomed"}).isNull());
    QCOMPARE(added.count(), 0);
    QCOMPARE(file.links(), Links());
    QVERIFY(file.exec("INSERT INTO parent VALUES (7)"));
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(file.links(), Links({{"test:a", 1}, {"test:b", 1}}));
}

void PersonManagerTest::highestIdIsReused()
{
    QCOMPARE(m_store->mergeContacts({"test:a", "test:b"}), QStringLiteral("orvel://1"));
    QCOMPARE(m_store->mergeContacts({"test:c", "test:d"}), QStringLiteral("orvel://2"));
    QVERIFY(m_store->unmergeContact("orvel://2"));
    QCOMPARE(m_store->mergeContacts({"test:e", "test:f"}), QStringLiteral("orvel://2"));
    QVERIFY(m_store->unmergeContact("test:a"));
    QCOMPARE(m_store->mergeContacts({"test:g", "test:h"}), QStringLiteral("orvel://3"));
}

void PersonManagerTest::reads()
{
    DatabaseFile(m_path).seed({{"test:a", 3}, {"test:b", 3}, {"test:c", 5}});

    QMultiHash<QString, QString> all = m_store->allPersons();
    QCOMPARE(all.size(), 3);
    QStringList three = all.values(QStringLiteral("orvel://3"));
    three.sort();
    QCOMPARE(three, QStringList({"test:a", "test:b"}));
    QCOMPARE(all.values(QStringLiteral("orvel://5")), QStringList{"test:c"});

    QCOMPARE(m_store->contactsForPersonUri("orvel://3"), QStringList({"test:a", "test:b"}));
    QCOMPARE(m_store->contactsForPersonUri("orvel://9"), QStringList());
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
    QTest::newRow("linked contact") << "test:a" << Links{{"test:b", 3}, {"test:c", 5}} << QStringList{"test:a"};
    QTest::newRow("last contact of a person") << "test:c" << Links{{"test:a", 3}, {"test:b", 3}} << QStringList{"test:c"};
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
    QTest::addColumn<bool>("opens");
    // Tests may run as root, who can write anywhere: these fail for everyone.
    QTest::newRow("parent is a file") << "garbage/persondb" << false;
    QTest::newRow("missing folder") << "missing/folder/persondb" << false;
    QTest::newRow("not a database") << "garbage" << true;
}

// Reads come back empty, merges and unmerges fail, nothing is announced, the file survives.
void PersonManagerTest::unusableDatabase()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, opens);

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

    const QString path = m_dir->filePath(relativePath);
    if (!opens) {
        QTest::ignoreMessage(QtWarningMsg, QStringLiteral("Couldn't open the database at \"%1\"").arg(path).toUtf8().constData());
    }
    PersonManager store(path);
    QSignalSpy added(&store, &PersonManager::contactAddedToPerson);
    QVERIFY(added.isValid());
    QSignalSpy removed(&store, &PersonManager::contactRemovedFromPerson);
    QVERIFY(removed.isValid());

    QVERIFY(store.allPersons().isEmpty());
    QVERIFY(store.contactsForPersonUri("orvel://1").isEmpty());
    QVERIFY(store.personUriForContact("test:a").isNull());
    QVERIFY(store.mergeContacts({"test:a", "test:b"}).isNull());
    QVERIFY(store.mergeContacts({"orvel://1", "orvel://2"}).isNull());
    QVERIFY(!store.unmergeContact("test:a"));
    QVERIFY(!store.unmergeContact("orvel://1"));
    QCOMPARE(added.count(), 0);
    QCOMPARE(removed.count(), 0);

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
    QVERIFY(other.mergeContacts({"test:x", "test:a"}).isNull());
    QCOMPARE(other.allPersons().size(), 6);
}

QTEST_GUILESS_MAIN(PersonManagerTest)

#include "tst_personmanager.moc"
