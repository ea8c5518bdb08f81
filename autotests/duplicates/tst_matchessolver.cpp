/*
 * Checks how MatchesSolver turns a list of matches into merged persons: persons linked by matches,
 * directly or through others, form a group that becomes one person. A test adds contacts, builds a
 * PersonsModel, makes matches from its indexes, runs the solver as a job and reads the outcome
 * back from PersonManager and from the model. The matches point into that model, so it has to
 * exist before them and outlive the job. The environment is reset after each test, but the numbers
 * in the person URIs go on counting.
 */
#include <Orvel/matchessolver.h>
#include <Orvel/match.h>
#include <Orvel/personsmodel.h>

#include "fixture.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Orvel;
using namespace DuplicatesTest;

class MatchesSolverTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void emptyList();
    void components_data();
    void components();
    void groupsMergeInMatchOrder();
    void mergedPersonsJoinTheFirstNamed();
    void refusedGroupIsLoggedOthersMerge();
    void personGoneFromModelIsSkipped();

private:
    void addContacts(int count);
    QList<Match> matchesFor(const PersonsModel &model, const QStringList &pairs) const;
    // Supplies the address book and also the path of the database, which one test opens a second
    // time to act as another process.
    Environment m_env;
};

void MatchesSolverTest::initTestCase()
{
    QVERIFY(m_env.setUp());
}

void MatchesSolverTest::cleanup()
{
    m_env.reset();
}

void MatchesSolverTest::addContacts(int count)
{
    for (int n = 0; n < count; ++n) {
        // The names all differ, because the matches are written by hand and no finder has to
        // discover them.
        m_env.book().add(contactUri(n), named(QStringLiteral("Contact %1").arg(n)));
    }
}

// "a-b" names the persons of contacts a and b.
QList<Match> MatchesSolverTest::matchesFor(const PersonsModel &model, const QStringList &pairs) const
{
    QList<Match> matches;
    for (const QString &pair : pairs) {
        const QStringList ends = pair.split(QLatin1Char('-'));
        // A contact that is not merged is a person of its own under its contact URI. The tests
        // therefore call this before the solver has merged anything.
        const QModelIndex a = model.indexForPersonUri(contactUri(ends.at(0).toInt()));
        const QModelIndex b = model.indexForPersonUri(contactUri(ends.at(1).toInt()));
        matches.append(Match({Match::NameMatch}, a, b));
    }
    return matches;
}

void MatchesSolverTest::emptyList()
{
    addContacts(2);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    MatchesSolver solver({}, &model);
    solver.setAutoDelete(false);
    // With nothing to do the job still has to finish, and the store must stay without links.
    QVERIFY(runJob(&solver));
    QVERIFY(PersonManager::instance()->allPersons().isEmpty());
    QCOMPARE(model.rowCount(), 2);
}

// Every person joined by a chain of matches ends in one person, whatever the order of the
// matches and of their indexes.
void MatchesSolverTest::components_data()
{
    QTest::addColumn<int>("contacts");
    QTest::addColumn<QStringList>("matches");
    // Each entry lists the contacts of one expected person. A single number is a contact that
    // stays unmerged, so "0 1" and "2" mean two rows in the model.
    QTest::addColumn<QStringList>("groups");

    QTest::newRow("one pair") << 3 << QStringList{"0-1"} << QStringList{"0 1", "2"};
    QTest::newRow("triangle") << 3 << QStringList{"0-1", "0-2", "1-2"} << QStringList{"0 1 2"};
    QTest::newRow("two matches onto one person") << 3 << QStringList{"0-1", "2-1"} << QStringList{"0 1 2"};
    QTest::newRow("chain x-y then y-z") << 3 << QStringList{"0-1", "1-2"} << QStringList{"0 1 2"};
    // The first two matches start two groups, and 0-2 then has to join them, not just add one
    // person to one of them.
    QTest::newRow("two pairs joined by a third match") << 4 << QStringList{"0-1", "2-3", "0-2"} << QStringList{"0 1 2 3"};
    QTest::newRow("two separate pairs") << 5 << QStringList{"0-1", "3-4"} << QStringList{"0 1", "2", "3 4"};
    // Each match shares one person with the match before it, and the links arrive against the row
    // order.
    QTest::newRow("long chain from the end") << 6 << QStringList{"4-5", "3-4", "2-3", "1-2", "0-1"} << QStringList{"0 1 2 3 4 5"};
    // The constructor of Match sorts the indexes, so both entries are the same match, and the
    // repetition must not disturb the merge.
    QTest::newRow("same match twice") << 2 << QStringList{"0-1", "1-0"} << QStringList{"0 1"};
}

void MatchesSolverTest::components()
{
    QFETCH(int, contacts);
    QFETCH(QStringList, matches);
    QFETCH(QStringList, groups);

    addContacts(contacts);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    WarningLog log;
    MatchesSolver solver(matchesFor(model, matches), &model);
    solver.setAutoDelete(false);
    QVERIFY(runJob(&solver));
    QVERIFY(log.messages().isEmpty());

    PersonManager *store = PersonManager::instance();
    // Holds the persons of the groups checked so far. Finding one again would mean that two
    // separate groups were merged into one.
    QSet<QString> persons;
    for (const QString &group : groups) {
        const QStringList members = group.split(QLatin1Char(' '));
        // The first member supplies the person, and the other members are then compared with it.
        const QString person = store->personUriForContact(contactUri(members.constFirst().toInt()));
        if (members.size() == 1) {
            // A contact outside the matches has no link in the store, but keeps its row under its
            // own URI.
            QVERIFY(person.isNull());
            QVERIFY(model.indexForPersonUri(contactUri(members.constFirst().toInt())).isValid());
            continue;
        }
        QVERIFY(person.startsWith(QLatin1String("orvel://")));
        QVERIFY(!persons.contains(person));
        persons.insert(person);
        for (const QString &member : members) {
            QCOMPARE(store->personUriForContact(contactUri(member.toInt())), person);
        }
        const QModelIndex row = model.indexForPersonUri(person);
        QVERIFY(row.isValid());
        // One child row for each contact, so a stranger pulled into the group would be noticed.
        QCOMPARE(model.rowCount(row), members.size());
    }
    // Catches rows left behind for contacts that now belong to a merged person.
    QCOMPARE(model.rowCount(), groups.size());
}

// Groups are merged in the order in which the matches first name them.
void MatchesSolverTest::groupsMergeInMatchOrder()
{
    addContacts(4);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    // Contacts 2 and 3 are named first although they come later in the model, so merging by row
    // order would give the opposite numbers.
    MatchesSolver solver(matchesFor(model, {"2-3", "0-1"}), &model);
    solver.setAutoDelete(false);
    QVERIFY(runJob(&solver));

    // Ids count up from merge to merge (earlier tests of this program have used some).
    PersonManager *store = PersonManager::instance();
    const QString first = store->personUriForContact(contactUri(2));
    const QString second = store->personUriForContact(contactUri(0));
    QVERIFY(first.startsWith(QLatin1String("orvel://")));
    QCOMPARE(store->personUriForContact(contactUri(3)), first);
    QCOMPARE(store->personUriForContact(contactUri(1)), second);
    QCOMPARE(second.mid(8).toLongLong(), first.mid(8).toLongLong() + 1);
}

// Already merged persons joined by matches become one; the first one named survives.
void MatchesSolverTest::mergedPersonsJoinTheFirstNamed()
{
    addContacts(5);
    PersonManager *store = PersonManager::instance();
    const QString first = store->mergeContacts({contactUri(0), contactUri(1)});
    const QString second = store->mergeContacts({contactUri(2), contactUri(3)});
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());

    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.rowCount(), 3);
    const QModelIndex firstRow = model.indexForPersonUri(first);
    const QModelIndex secondRow = model.indexForPersonUri(second);
    const QModelIndex single = model.indexForPersonUri(contactUri(4));
    // The second person occurs in both matches and links all three rows, which hold five contacts
    // together.
    const QList<Match> matches{Match({Match::NameMatch}, secondRow, single), Match({Match::NameMatch}, firstRow, secondRow)};
    // The single contact's row comes after the merged persons, so the second person is named first.
    QCOMPARE(matches.constFirst().firstIndex, QPersistentModelIndex(secondRow));

    WarningLog log;
    MatchesSolver solver(matches, &model);
    solver.setAutoDelete(false);
    QVERIFY(runJob(&solver));
    QVERIFY(log.messages().isEmpty());

    for (int n = 0; n < 5; ++n) {
        // The survivor is the person merged later, so the order of the matches decides and not the
        // age of the persons.
        QCOMPARE(store->personUriForContact(contactUri(n)), second);
    }
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.indexForPersonUri(second)), 5);
}

// A group that the store refuses (another process linked one of its contacts meanwhile) is
// logged; the groups after it are still merged.
void MatchesSolverTest::refusedGroupIsLoggedOthersMerge()
{
    addContacts(4);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    // Made before the other connection writes, while contacts 2 and 3 are still persons of their
    // own in the model.
    const QList<Match> matches = matchesFor(model, {"2-3", "0-1"});

    {
        // The connection and its query live in this block because both must be destroyed before
        // removeDatabase() drops the connection name.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProcess"));
        other.setDatabaseName(m_env.databasePath());
        QVERIFY(other.open());
        QSqlQuery insert(other);
        // Links contact 2 to person 99 directly in the database, without going through
        // PersonManager.
        QVERIFY(insert.exec(QStringLiteral("INSERT INTO persons VALUES ('%1', 99)").arg(contactUri(2))));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherProcess"));

    WarningLog log;
    MatchesSolver solver(matches, &model);
    solver.setAutoDelete(false);
    QVERIFY(runJob(&solver));

    const QStringList warnings = log.messages();
    // One refused group gives one warning. The order inside a printed QSet is not fixed, so the
    // two URIs are looked for one by one below.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.constFirst().startsWith(QLatin1String("error: failing to merge contacts:  QSet(")));
    QVERIFY(warnings.constFirst().contains(QLatin1Char('"') + contactUri(2) + QLatin1Char('"')));
    QVERIFY(warnings.constFirst().contains(QLatin1Char('"') + contactUri(3) + QLatin1Char('"')));

    PersonManager *store = PersonManager::instance();
    // The refusal covers the whole group: contact 3 must not be linked on its own.
    QCOMPARE(store->personUriForContact(contactUri(3)), QString());
    const QString merged = store->personUriForContact(contactUri(0));
    QVERIFY(!merged.isEmpty());
    QCOMPARE(store->personUriForContact(contactUri(1)), merged);
    QCOMPARE(model.rowCount(model.indexForPersonUri(merged)), 2);
}

// A match whose person has left the model since it was found merges nothing, and no empty
// contact URI reaches the store.
void MatchesSolverTest::personGoneFromModelIsSkipped()
{
    addContacts(4);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    const QList<Match> matches = matchesFor(model, {"0-1", "2-3"});
    // Removes the row of contact 3, which makes the persistent index in the second match invalid
    // while the match stays in the list.
    m_env.book().remove(contactUri(3));
    QVERIFY(!matches.at(1).secondIndex.isValid());

    WarningLog log;
    MatchesSolver solver(matches, &model);
    solver.setAutoDelete(false);
    QVERIFY(runJob(&solver));
    // Skipping such a match is an ordinary case and not worth a warning.
    QVERIFY(log.messages().isEmpty());

    const QMultiHash<QString, QString> links = PersonManager::instance()->allPersons();
    QStringList linked = links.values();
    // A QMultiHash has no fixed order, so the contact URIs are sorted before they are compared.
    linked.sort();
    // Contact 2 must be missing here too, since a match with only one person left has nothing to
    // merge.
    QCOMPARE(linked, (QStringList{contactUri(0), contactUri(1)}));
}

QTEST_GUILESS_MAIN(MatchesSolverTest)
#include "tst_matchessolver.moc"
