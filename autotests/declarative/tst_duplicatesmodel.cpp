/*
 * Checks the search for duplicate persons on a small book with known answers, and what merging or
 * keeping apart a found group does to the rows and the store. init() fills the book and waits for
 * a persons model; a test hands such a model to a DuplicatesModel, runs a search through
 * refreshed() and finds rows by a name in them. The standard book has 26 cards that give two
 * groups, one of 23 persons and one of 2, and one person without a match. Merges and keep-apart
 * pairs go to a shared store, so cleanup() has to undo them before the next test counts rows.
 */
#include "duplicatesmodel.h"
#include "personmerger.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include "storeenvironment.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Orvel::AbstractContact;
using Orvel::DuplicatesModel;
using Orvel::PersonsModel;

namespace
{
QString contactUri(int number)
{
    return QStringLiteral("fake://%1").arg(number, 3, 10, QLatin1Char('0'));
}

// 23 cards of one name, two cards of different names that share an address, one of its own.
void fillBook(OrvelTest::FakeAddressBook &book)
{
    // These cards have nothing but the name, so no other rule can group them.
    for (int number = 1; number <= 23; ++number) {
        book.add(contactUri(number), {{AbstractContact::NameProperty, QStringLiteral("Sam Lee")}});
    }
    book.add(contactUri(30),
             {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")},
              {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("alice@example.org")}}});
    // The second address belongs to this card alone. It shows that a row lists the addresses of
    // the whole group and not just the shared one.
    book.add(contactUri(31),
             {{AbstractContact::NameProperty, QStringLiteral("A. Smith")},
              {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("alice@example.org"), QStringLiteral("as@example.com")}}});
    book.add(contactUri(40), {{AbstractContact::NameProperty, QStringLiteral("Nobody Else")}});
}

// Runs refresh() and waits for its rows.
bool refreshed(DuplicatesModel &duplicates)
{
    // The spy has to exist before the search starts. wait() needs an emission that comes after it
    // was called, so one sent from within refresh() does not end it early. If the search does not
    // end within the spy's time limit, the result is false.
    QSignalSpy finished(&duplicates, &DuplicatesModel::runningChanged);
    duplicates.refresh();
    return duplicates.isRunning() && finished.wait() && !duplicates.isRunning();
}

// The pairs of cards of one name that the slice test adds to the book.
constexpr int Pairs = 200;

// The tests look rows up by name, so most of them do not depend on the order of the groups. The
// whole name has to match one of the group's names; without a match the result is -1, which
// merge() and keepApart() are then given as a row.
int rowOfName(const DuplicatesModel &duplicates, const QString &name)
{
    for (int row = 0; row < duplicates.rowCount(); ++row) {
        if (duplicates.get(row, QStringLiteral("names")).toStringList().contains(name)) {
            return row;
        }
    }
    return -1;
}
}

// The tests share one environment with its book and store, but start from a freshly filled book
// and a new persons model. Each test makes its own DuplicatesModel, so rules, rows and merger do
// not carry over.
class DuplicatesModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rowsDescribeEachGroup_data();
    void rowsDescribeEachGroup();
    void rulesChooseWhatMatches();
    void mergeJoinsTheWholeGroup();
    void chainedMatchesAreOneGroup_data();
    void chainedMatchesAreOneGroup();
    void mergeFollowsMergesSinceTheSearch();
    void keepApartIsNeverSuggestedAgain();
    void mergerMakesTheMergeUndoable();
    void searchHandsBackTheEventLoop_data();
    void searchHandsBackTheEventLoop();

private:
    OrvelTest::StoreEnvironment m_env;
    // Reads the contacts of the environment, so cleanup() releases it before resetting m_env. The
    // slice test also replaces or drops it halfway.
    std::unique_ptr<PersonsModel> m_persons;
};

void DuplicatesModelTest::initTestCase()
{
    QVERIFY(m_env.setUp(true));
}

void DuplicatesModelTest::init()
{
    // The book is filled before the model is made, so that the model finds all 26 cards when it
    // loads.
    fillBook(m_env.book());
    m_persons.reset(new PersonsModel);
    // The model may become ready later through the event loop, so this waits instead of checking
    // once.
    QTRY_VERIFY(m_persons->isInitialized());
}

void DuplicatesModelTest::cleanup()
{
    m_persons.reset();
    QVERIFY(m_env.reset());
    // A pair left here would keep the two Smith cards out of later searches, and tests that expect
    // two rows would find one. The loop runs over its own copy of the list, so forgetting pairs
    // does not disturb it.
    const auto keptApart = PersonManager::instance()->allKeptApart();
    for (const auto &pair : keptApart) {
        QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
    }
}

void DuplicatesModelTest::rowsDescribeEachGroup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QString>("accessibleText");

    QTest::newRow("23 persons of one name, shown whole") << QStringLiteral("Sam Lee") << 23 << QStringList() << QStringList{"same name"}
                                                        << QStringLiteral("Sam Lee, 23 persons, same name");
    // The row is looked up by one name of the group while its accessible text uses the other. The
    // shared address is listed once although both cards have it.
    QTest::newRow("two names that share an address")
        << QStringLiteral("A. Smith") << 2 << QStringList{"alice@example.org", "as@example.com"} << QStringList{"same e-mail address"}
        << QStringLiteral("Alice Smith, 2 persons, same e-mail address");
}

// One row per group, with every person of it, whatever its size.
void DuplicatesModelTest::rowsDescribeEachGroup()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QStringList, emails);
    QFETCH(QStringList, reasons);
    QFETCH(QString, accessibleText);

    DuplicatesModel duplicates;
    // In this mode a broken model rule, such as a wrong row signal, is reported as a failure of
    // the running test.
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    duplicates.setModel(m_persons.get());
    QVERIFY(refreshed(duplicates));
    // The 26 persons give two rows: "Nobody Else" matches no one and gets none.
    QCOMPARE(duplicates.rowCount(), 2);
    QCOMPARE(duplicates.property("count").toInt(), 2);

    const int row = rowOfName(duplicates, name);
    QVERIFY(row >= 0);
    const QStringList persons = duplicates.get(row, QStringLiteral("persons")).toStringList();
    QCOMPARE(persons.size(), count);
    QCOMPARE(duplicates.get(row, QStringLiteral("count")).toInt(), count);
    // Names are listed per person and not reduced to distinct ones, so the first group has "Sam
    // Lee" 23 times.
    QCOMPARE(duplicates.get(row, QStringLiteral("names")).toStringList().size(), count);
    // A set drops repeats, so an equal size proves that no person is listed twice.
    QCOMPARE(QSet<QString>(persons.begin(), persons.end()).size(), count);
    QCOMPARE(duplicates.get(row, QStringLiteral("emails")).toStringList(), emails);
    QCOMPARE(duplicates.get(row, QStringLiteral("sources")).toStringList(), QStringList{QStringLiteral("fake")});
    QCOMPARE(duplicates.get(row, QStringLiteral("reasons")).toStringList(), reasons);
    QCOMPARE(duplicates.get(row, QStringLiteral("accessibleText")).toString(), accessibleText);
    QCOMPARE(duplicates.reasonsForPerson(persons.last()), reasons);
    // A person in no group has an empty list of reasons.
    QCOMPARE(duplicates.reasonsForPerson(contactUri(40)), QStringList());
}

// Only the rules asked for find groups.
void DuplicatesModelTest::rulesChooseWhatMatches()
{
    DuplicatesModel duplicates;
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(duplicates.rules(), int(DuplicatesModel::AllRules));
    duplicates.setModel(m_persons.get());
    // Set before the search, which uses the rules in force. The 23 cards of one name have no
    // address, so just the Smith pair is left.
    duplicates.setRules(DuplicatesModel::SharedEmail);
    QVERIFY(refreshed(duplicates));
    QCOMPARE(duplicates.rowCount(), 1);
    QCOMPARE(duplicates.get(0, QStringLiteral("count")).toInt(), 2);
}

// A merge makes one person of the whole group and takes its row out.
void DuplicatesModelTest::mergeJoinsTheWholeGroup()
{
    DuplicatesModel duplicates;
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    duplicates.setModel(m_persons.get());
    QVERIFY(refreshed(duplicates));
    const int personsBefore = m_persons->rowCount();
    // Created after the search, so it counts the merge's own signal alone.
    QSignalSpy countSpy(&duplicates, &DuplicatesModel::countChanged);

    const QString merged = duplicates.merge(rowOfName(duplicates, QStringLiteral("Sam Lee")));

    QVERIFY(merged.startsWith(QLatin1String("orvel://")));
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(merged).size(), 23);
    // 23 persons become one, which takes 22 rows from the persons model: 26 before, 4 after.
    QCOMPARE(m_persons->rowCount(), personsBefore - 22);
    QCOMPARE(duplicates.rowCount(), 1);
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(rowOfName(duplicates, QStringLiteral("Sam Lee")), -1);
    // One row is left, so row 5 does not exist. Nothing is merged and the returned URI is empty.
    QCOMPARE(duplicates.merge(5), QString());
}

void DuplicatesModelTest::chainedMatchesAreOneGroup_data()
{
    // Where the card that shares the others' address and number comes among the three.
    QTest::addColumn<int>("link");
    QTest::newRow("link first") << 0;
    QTest::newRow("link in the middle") << 1;
    QTest::newRow("link last") << 2;
}

// Ann and the link share an address, Bea and the link a number: one row of the three, as the
// command and the merge dialog show them, and its merge makes one person of them.
void DuplicatesModelTest::chainedMatchesAreOneGroup()
{
    QFETCH(int, link);
    const QStringList address{QStringLiteral("chain@example.org")};
    const QStringList number{QStringLiteral("+49 30 5550099")};
    QList<QVariantMap> cards{{{AbstractContact::NameProperty, QStringLiteral("Ann")}, {AbstractContact::AllEmailsProperty, address}},
                             {{AbstractContact::NameProperty, QStringLiteral("Bea")}, {AbstractContact::AllPhoneNumbersProperty, number}}};
    // With link 0 the order is Cy, Ann, Bea, with 1 Ann, Cy, Bea, and with 2 Ann, Bea, Cy. The
    // last is the hardest: Ann and Bea have nothing in common, and the third card has to join what
    // looked like two separate persons.
    cards.insert(link,
                 {{AbstractContact::NameProperty, QStringLiteral("Cy")},
                  {AbstractContact::AllEmailsProperty, address},
                  {AbstractContact::AllPhoneNumbersProperty, number}});
    for (int i = 0; i < cards.size(); ++i) {
        m_env.book().add(contactUri(50 + i), cards.at(i));
    }
    // init() built m_persons before these three cards came. A new model has them from the start.
    PersonsModel persons;
    QTRY_VERIFY(persons.isInitialized());
    DuplicatesModel duplicates;
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    duplicates.setModel(&persons);
    // The names differ and the name rule is off, so the address and the number are the sole links
    // between the three.
    duplicates.setRules(DuplicatesModel::SharedEmail | DuplicatesModel::SharedPhone);
    QVERIFY(refreshed(duplicates));

    const int row = rowOfName(duplicates, QStringLiteral("Cy"));
    QVERIFY(row >= 0);
    QCOMPARE(rowOfName(duplicates, QStringLiteral("Ann")), row);
    QCOMPARE(rowOfName(duplicates, QStringLiteral("Bea")), row);
    QCOMPARE(duplicates.get(row, QStringLiteral("count")).toInt(), 3);
    // The reasons of the whole group are gathered, though neither holds for all three persons.
    QCOMPARE(duplicates.get(row, QStringLiteral("reasons")).toStringList(), (QStringList{"same e-mail address", "same phone number"}));

    const QString merged = duplicates.merge(row);
    QVERIFY(merged.startsWith(QLatin1String("orvel://")));
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(merged).size(), 3);
}

// Persons of a group that were merged elsewhere after the search still merge with the rest.
void DuplicatesModelTest::mergeFollowsMergesSinceTheSearch()
{
    DuplicatesModel duplicates;
    duplicates.setModel(m_persons.get());
    QVERIFY(refreshed(duplicates));
    const int row = rowOfName(duplicates, QStringLiteral("Sam Lee"));
    // Happens behind the back of the search result: contacts 2 and 3 now belong to a new person,
    // while the row was made when each was a person of its own.
    const QString early = PersonManager::instance()->mergeContacts({contactUri(2), contactUri(3)});
    QVERIFY(!early.isEmpty());

    const QString merged = duplicates.merge(row);

    // The merge extends the person that already exists and keeps its URI. The other 21 join the 2
    // already in it, which makes 23.
    QCOMPARE(merged, early);
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(merged).size(), 23);
}

// "Not the same person": the group leaves the list and a new search does not bring it back.
void DuplicatesModelTest::keepApartIsNeverSuggestedAgain()
{
    DuplicatesModel duplicates;
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    duplicates.setModel(m_persons.get());
    QVERIFY(refreshed(duplicates));

    QVERIFY(duplicates.keepApart(rowOfName(duplicates, QStringLiteral("Alice Smith"))));
    QCOMPARE(duplicates.rowCount(), 1);
    // The decision is stored between the contacts in the person manager, not just in this model,
    // so a later search can respect it.
    QVERIFY(PersonManager::instance()->isKeptApart(contactUri(30), contactUri(31)));

    QVERIFY(refreshed(duplicates));
    QCOMPARE(duplicates.rowCount(), 1);
    QCOMPARE(rowOfName(duplicates, QStringLiteral("Alice Smith")), -1);
    // -1 is also what rowOfName() gives for a missing name; it has to be refused without storing
    // anything.
    QVERIFY(!duplicates.keepApart(-1));
}

// Through a merger, the merge of a group and the keep-apart are each one undoable step.
void DuplicatesModelTest::mergerMakesTheMergeUndoable()
{
    // Declared before the model that is given a pointer to it, so it is destroyed after that
    // model.
    Orvel::PersonMerger merger;
    DuplicatesModel duplicates;
    duplicates.setModel(m_persons.get());
    duplicates.setMerger(&merger);
    QVERIFY(refreshed(duplicates));
    const int personsBefore = m_persons->rowCount();

    QVERIFY(!duplicates.merge(rowOfName(duplicates, QStringLiteral("Sam Lee"))).isEmpty());
    // The merge took out the "Sam Lee" row, so row 0 is now the Smith pair.
    QVERIFY(duplicates.keepApart(0));
    QVERIFY(merger.canUndo());

    // Undo works from the newest step back: first the keep-apart, then the merge. Two calls empty
    // the history, so joining 23 persons was recorded as one step and not as 22.
    QVERIFY(merger.undo());
    QVERIFY(!PersonManager::instance()->isKeptApart(contactUri(30), contactUri(31)));
    QVERIFY(merger.undo());
    QCOMPARE(m_persons->rowCount(), personsBefore);
    QVERIFY(!merger.canUndo());
    QVERIFY(refreshed(duplicates));
    QCOMPARE(duplicates.rowCount(), 2);
}

// No GUI is needed, but the searches and the waits do need the event loop of the core application.
QTEST_GUILESS_MAIN(DuplicatesModelTest)


void DuplicatesModelTest::searchHandsBackTheEventLoop_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("addedRows");
    QTest::newRow("nothing changes") << QString() << 0;
    // The new card has the same name as "Nobody Else", who had no match before, so the two form
    // one more group.
    QTest::newRow("a card comes while the groups are described") << QStringLiteral("card comes") << 1;
    // All 200 pairs and the two standard groups disappear, 202 rows in all, which leaves none.
    QTest::newRow("the persons model goes while the groups are described") << QStringLiteral("model goes") << -(Pairs + 2);
}

// The groups are described a slice at a time, the event loop running in between: the rows
// stay those of the last search until it ends, a card that comes meanwhile is searched too, and
// persons of a model that went meanwhile are not listed.
void DuplicatesModelTest::searchHandsBackTheEventLoop()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, addedRows);
    for (int pair = 0; pair < Pairs; ++pair) {
        // Pair 0 gets the numbers 100 and 101, pair 199 gets 498 and 499. This stays clear of the
        // standard cards and of card 41, which may come later.
        for (int number : {100 + 2 * pair, 101 + 2 * pair}) {
            m_env.book().add(contactUri(number), {{AbstractContact::NameProperty, QStringLiteral("Pair %1").arg(pair)}});
        }
    }
    m_persons.reset(new PersonsModel);
    QTRY_VERIFY(m_persons->isInitialized());

    DuplicatesModel duplicates;
    QAbstractItemModelTester tester(&duplicates, QAbstractItemModelTester::FailureReportingMode::QtTest);
    duplicates.setModel(m_persons.get());
    // A complete first search provides the 202 rows that have to stay in place during the second
    // one.
    QVERIFY(refreshed(duplicates));
    const int before = duplicates.rowCount();
    QCOMPARE(before, Pairs + 2);

    bool sawPartly = false;
    bool changed = false;
    bool rowsKept = true;
    QTimer ticker;
    // A timer with interval 0 fires whenever the event loop gets a turn. It can run during a
    // search just if the search returns to the loop between slices.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&]() {
        if (!duplicates.isRunning()) {
            return;
        }
        rowsKept = rowsKept && duplicates.rowCount() == before;
        const qreal progress = duplicates.progress();
        // Strictly between 0 and 1 means that some of the work is done and some is left, so the
        // change below falls into the middle of the search.
        if (progress > 0 && progress < 1) {
            sawPartly = true;
            if (!changed && meanwhile == QLatin1String("card comes")) {
                m_env.book().add(contactUri(41), {{AbstractContact::NameProperty, QStringLiteral("Nobody Else")}});
            } else if (!changed && meanwhile == QLatin1String("model goes")) {
                m_persons.reset();
            }
            // Set on the first such tick even if nothing was changed, so the card is added or the
            // model dropped at most once.
            changed = true;
        }
    });
    ticker.start();
    duplicates.refresh();
    // refresh() returns while the search is still running; had it done all the work at once, this
    // would fail.
    QVERIFY(duplicates.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!duplicates.isRunning(), 60000);
    ticker.stop();

    QVERIFY(sawPartly);
    QVERIFY(rowsKept);
    // -1 means that no search is running, which keeps it apart from a search at 0.
    QCOMPARE(duplicates.progress(), -1.0);
    QCOMPARE(duplicates.rowCount(), before + addedRows);
    QCOMPARE(rowOfName(duplicates, QStringLiteral("Nobody Else")) >= 0, addedRows > 0);
    // Contact 101 is the second card of pair 0. Its reason remains as long as its persons model
    // does and is gone once that model was destroyed.
    QCOMPARE(duplicates.reasonsForPerson(contactUri(101)), addedRows >= 0 ? QStringList{QStringLiteral("same name")} : QStringList());
}

#include "tst_duplicatesmodel.moc"
