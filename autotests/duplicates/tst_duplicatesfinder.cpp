/*
 * Tests DuplicatesFinder, a job that looks for persons of equal name in a PersonsModel, either
 * among all rows or for one given person. Most tests fill the address book, build a model on it,
 * run the finder through the event loop and compare its matches with a written list or with a
 * plain pair-by-pair search. The order of the matches is part of the result, so lists are compared
 * as they come. The last two tests slow the model down and add contacts while the search is
 * running. All tests share one environment, which is reset after each.
 */
#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/personsmodel.h>

#include "fixture.h"
#include "orvelqtcompat_p.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Orvel;
using namespace DuplicatesTest;

namespace
{
// A persons model some of whose person rows hold no contact.
class HoleyModel : public PersonsModel
{
public:
    // Looked up on every data() call, so a test can change the set between two searches without
    // building a new model.
    QSet<int> rowsWithoutContact;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only top-level rows are emptied, not a contact below a person that happens to have the
        // same row number. The other roles still answer, so such a person can be found by its URI
        // although it has no contact to compare.
        if (role == PersonVCardRole && !index.parent().isValid() && rowsWithoutContact.contains(index.row())) {
            return QVariant();
        }
        return PersonsModel::data(index, role);
    }
};

// A model whose every contact takes a millisecond to read, so that any search outlasts a slice.
class SlowModel : public PersonsModel
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only reading the contact is slowed. One pass over 150 rows thus takes about 150
        // milliseconds or more, while other roles stay fast.
        if (role == PersonVCardRole) {
            QThread::msleep(1);
        }
        return PersonsModel::data(index, role);
    }
};

// "later>earlier" per match, in order; every match must carry exactly the name reason.
QStringList pairs(const QList<Match> &matches)
{
    QStringList result;
    for (const Match &match : matches) {
        // The lower row is expected in firstIndex and the higher in secondIndex: a match of rows 0
        // and 2 reads "2>0". Swapped indexes would print "0>2" and fail the comparison.
        QString text = QStringLiteral("%1>%2").arg(match.secondIndex.row()).arg(match.firstIndex.row());
        // The mark goes into the text instead of ending the test, so a wrong reason shows up in
        // the printed lists next to the pair it belongs to.
        if (match.reasons != QList<Match::MatchReason>{Match::NameMatch}) {
            text += QStringLiteral(" (other reasons)");
        }
        result.append(text);
    }
    return result;
}

// One search by a new finder.
bool search(PersonsModel *model, const QString &specificPerson, QList<Match> *matches)
{
    DuplicatesFinder finder(model);
    // The finder lives on the stack and is read after it has finished, so the job must not delete
    // itself.
    finder.setAutoDelete(false);
    finder.setSpecificPerson(specificPerson);
    if (!runJob(&finder)) {
        // On failure the caller's list keeps its old content, so the return value has to be
        // checked before the list is used.
        return false;
    }
    *matches = finder.results();
    return true;
}

// The whole-model rule, pair by pair.
QList<Match> allPairsSearch(const PersonsModel &model)
{
    QList<Match> matches;
    QVector<AbstractContact::Ptr> contacts;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i, 0);
        // Appended even when null, so that the position in the list stays equal to the row and
        // contacts.at(j) is the contact of row j.
        contacts.append(index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>());
        if (!contacts.last()) {
            continue;
        }
        // Stopping below i takes each pair once and never a row with itself. Three equal rows give
        // the pairs 1 and 0, 2 and 0, 2 and 1, the order the finder has to keep.
        for (int j = 0; j < i; ++j) {
            if (!contacts.at(j)) {
                continue;
            }
            // The later contact is passed first. The order matters where comparing two names of
            // different types gives another answer when the sides are swapped.
            const QList<Match::MatchReason> reasons = Match::matchAt(contacts.at(i), contacts.at(j));
            if (!reasons.isEmpty()) {
                matches.append(Match(reasons, index, model.index(j, 0)));
            }
        }
    }
    return matches;
}
}

class DuplicatesFinderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void wholeModelSearch_data();
    void wholeModelSearch();
    void emptyModel();
    void specificSearch_data();
    void specificSearch();
    void unknownSpecificPerson();
    void mergedPersonIsOneWhole();
    void rowsWithoutContactAreSkipped();
    void specificPersonChoosesTheSearch();
    void repeatedStartRunsNewSearch();
    void autoDeletedFinderHandsOutResults();
    void modelDeletedBeforeSearch_data();
    void modelDeletedBeforeSearch();
    void sameResultAsAllPairsSearch();
    void searchGivesWayToTheEventLoop();
    void searchEndsWhileRowsKeepComing();

private:
    void addContacts(const QVariantList &names);
    Environment m_env;
};

void DuplicatesFinderTest::initTestCase()
{
    QVERIFY(m_env.setUp());
}

void DuplicatesFinderTest::cleanup()
{
    m_env.reset();
}

// Contacts in URI order, so that row n of a fresh model holds names[n].
void DuplicatesFinderTest::addContacts(const QVariantList &names)
{
    for (int n = 0; n < names.size(); ++n) {
        // The number is padded to five digits, so that URIs sort as their numbers do: 00002 comes
        // before 00010. An invalid name adds the contact with no name property at all.
        m_env.book().add(contactUri(n), named(names.at(n)));
    }
}

// Every pair once, ordered by the later row, then the earlier; names compared as QVariants.
void DuplicatesFinderTest::wholeModelSearch_data()
{
    QTest::addColumn<QVariantList>("names");
    QTest::addColumn<QStringList>("expected");

    // An invalid QVariant, which named() leaves out. It differs from QString(), which is valid and
    // gives the contact an empty name; hence nameless rows never match while empty names do.
    const QVariant none;
    const QString ada = QStringLiteral("Ada");
    const QString bob = QStringLiteral("Bob");
    const QString cy = QStringLiteral("Cy");
    const QString five = QStringLiteral("5");

    QTest::newRow("three of one name") << QVariantList{ada, ada, ada} << QStringList{"1>0", "2>0", "2>1"};
    QTest::newRow("three of one name among others") << QVariantList{ada, bob, ada, ada, cy} << QStringList{"2>0", "3>0", "3>2"};
    QTest::newRow("one pair among distinct names") << QVariantList{ada, bob, cy, QStringLiteral("Dee"), bob} << QStringList{"4>1"};
    QTest::newRow("one row") << QVariantList{ada} << QStringList();
    QTest::newRow("case and white space count") << QVariantList{ada, QStringLiteral("ada"), QStringLiteral("Ada ")} << QStringList();
    QTest::newRow("rows without names never match") << QVariantList{none, none, ada, none} << QStringList();
    QTest::newRow("empty names match") << QVariantList{QString(), ada, QStringLiteral("")} << QStringList{"2>0"};
    // This match is expected whatever the value of converts below, unlike those of a bool or a
    // list with a text.
    QTest::newRow("an int and its text") << QVariantList{5, five, five} << QStringList{"1>0", "2>0", "2>1"};
    // Only Qt 5's QVariant converts a text to a bool or a list to compare them.
    const bool converts = OrvelQt::variantEqualityConverts;
    // Where QVariant converts, the right side takes the type of the left. true == "Ada" compares
    // two bools and holds, so row 1 matches row 0; "Ada" == true compares "Ada" with "true" and
    // fails, so row 2 does not match row 1. Equality is therefore neither symmetric nor transitive
    // here, and names cannot simply be sorted into groups of equals.
    QTest::newRow("true equals an earlier text, not a later one") << QVariantList{ada, true, ada}
                                                                  << (converts ? QStringList{"1>0", "2>0"} : QStringList{"2>0"});
    // A list of one text and the text itself convert both ways, so with conversion all three Ada
    // rows match each other, in contrast to the bool above.
    QTest::newRow("a one-element list and its text") << QVariantList{ada, QStringList{ada}, ada, bob}
                                                     << (converts ? QStringList{"1>0", "2>0", "2>1"} : QStringList{"2>0"});
    // The last row is a text that matches a text, an int and a double. Its matches must come as 0,
    // 1, 3 by row and not grouped by the type of the name.
    QTest::newRow("texts and numbers in row order") << QVariantList{five, 5, ada, 5.0, five} << QStringList{"1>0", "3>0", "3>1", "4>0", "4>1", "4>3"};
}

void DuplicatesFinderTest::wholeModelSearch()
{
    QFETCH(QVariantList, names);
    QFETCH(QStringList, expected);

    addContacts(names);
    PersonsModel model;
    // Watches the model's signals and structure during the test and reports an inconsistency as a
    // failure of the running test.
    QAbstractItemModelTester tester(&model);
    // The expected pairs are row numbers, so they mean something only if every contact has become
    // a row of its own.
    QCOMPARE(model.rowCount(), names.size());

    // Created after the model, so that only warnings from the search itself are collected.
    WarningLog log;
    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    QVERIFY(runJob(&finder));
    QCOMPARE(pairs(finder.results()), expected);
    // The written list fixes the rule for small cases. This line also checks that the pair-by-pair
    // search agrees with it, which the large random test relies on.
    QCOMPARE(finder.results(), allPairsSearch(model));
    QVERIFY(log.messages().isEmpty());
}

// Only the whole-model search warns about an empty model; both finish with nothing.
void DuplicatesFinderTest::emptyModel()
{
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.rowCount(), 0);

    QList<Match> found;
    {
        // Each search gets a log in a scope of its own: the handler knows one current log at a
        // time, and warnings of the first search must not count for the second.
        WarningLog log;
        QVERIFY(search(&model, QString(), &found));
        QVERIFY(found.isEmpty());
        QCOMPARE(log.messages(), QStringList{QStringLiteral("finding duplicates on empty model!")});
    }
    {
        WarningLog log;
        // The URI belongs to no row here. It only serves to choose the search for one person.
        QVERIFY(search(&model, contactUri(0), &found));
        QVERIFY(found.isEmpty());
        QVERIFY(log.messages().isEmpty());
    }
}

// The named person against every other row, in row order, never against itself.
void DuplicatesFinderTest::specificSearch_data()
{
    QTest::addColumn<QVariantList>("names");
    QTest::addColumn<int>("person");
    QTest::addColumn<QList<int>>("expected");

    const QString ada = QStringLiteral("Ada");
    const QString bob = QStringLiteral("Bob");

    // The person is row 2, so it is the later one of the pair with row 0 and the earlier one of
    // the pair with row 3.
    QTest::newRow("others of the name") << QVariantList{ada, bob, ada, ada} << 2 << QList<int>{0, 3};
    QTest::newRow("first row") << QVariantList{ada, bob, ada} << 0 << QList<int>{2};
    QTest::newRow("nobody else of the name") << QVariantList{ada, bob} << 1 << QList<int>();
    QTest::newRow("alone in the model") << QVariantList{ada} << 0 << QList<int>();
    QTest::newRow("person without a name") << QVariantList{QVariant(), QVariant(), ada} << 0 << QList<int>();
    QTest::newRow("int against its text") << QVariantList{QStringLiteral("5"), bob, 5} << 2 << QList<int>{0};
}

void DuplicatesFinderTest::specificSearch()
{
    QFETCH(QVariantList, names);
    QFETCH(int, person);
    QFETCH(QList<int>, expected);

    addContacts(names);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    const QModelIndex personIndex = model.index(person, 0);
    // The expected rows rest on row n holding contact n, which is checked here before the search.
    QCOMPARE(personIndex.data(PersonsModel::PersonUriRole).toString(), contactUri(person));

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    finder.setSpecificPerson(contactUri(person));
    QVERIFY(runJob(&finder));

    QList<int> others;
    const QList<Match> matches = finder.results();
    for (const Match &match : matches) {
        QCOMPARE(match.reasons, QList<Match::MatchReason>{Match::NameMatch});
        QVERIFY(match.firstIndex == personIndex || match.secondIndex == personIndex);
        QVERIFY(match.firstIndex != match.secondIndex);
        // The person may be on either side of a match, so the other side is picked by comparing
        // with its index.
        others.append(match.firstIndex == personIndex ? match.secondIndex.row() : match.firstIndex.row());
    }
    QCOMPARE(others, expected);
}

void DuplicatesFinderTest::unknownSpecificPerson()
{
    // The two contacts share a name on purpose: if an unknown person led to a search of the whole
    // model, a match would turn up.
    addContacts({QStringLiteral("Ada"), QStringLiteral("Ada")});
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    finder.setSpecificPerson(QStringLiteral("orvel://4711"));
    QVERIFY(runJob(&finder));
    QVERIFY(finder.results().isEmpty());
}

// A merged person takes part through its own contact; its contacts are not compared.
void DuplicatesFinderTest::mergedPersonIsOneWhole()
{
    addContacts({QStringLiteral("Ada"), QStringLiteral("Ada"), QStringLiteral("Ada"), QStringLiteral("Bob")});
    const QString merged = PersonManager::instance()->mergeContacts({contactUri(0), contactUri(1)});
    QVERIFY(!merged.isEmpty());

    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.rowCount(), 3);
    // Looked up by URI because the test does not assume which row the merged person takes.
    const QModelIndex mergedIndex = model.indexForPersonUri(merged);
    const QModelIndex singleIndex = model.indexForPersonUri(contactUri(2));
    QVERIFY(mergedIndex.isValid());
    QVERIFY(singleIndex.isValid());
    const Match expected({Match::NameMatch}, mergedIndex, singleIndex);

    QList<Match> found;
    QVERIFY(search(&model, QString(), &found));
    // One match only. The merged person holds two contacts named Ada, and comparing contacts
    // instead of persons would give more.
    QCOMPARE(found, QList<Match>{expected});
    QVERIFY(search(&model, merged, &found));
    // The same match is expected with the same index order, although this time the search started
    // from the merged person.
    QCOMPARE(found, QList<Match>{expected});
}

// A row whose person data hold no contact is left out of both searches.
void DuplicatesFinderTest::rowsWithoutContactAreSkipped()
{
    const QString ada = QStringLiteral("Ada");
    addContacts({ada, ada, ada, 5, QStringLiteral("5")});
    HoleyModel model;
    QAbstractItemModelTester tester(&model);
    // With all contacts present the pairs would be 1>0, 2>0, 2>1 and 4>3. Without rows 1 and 3
    // only 2>0 is left, and the text "5" in row 4 has lost its only partner.
    model.rowsWithoutContact = {1, 3};

    QList<Match> found;
    QVERIFY(search(&model, QString(), &found));
    QCOMPARE(pairs(found), QStringList{"2>0"});
    QVERIFY(search(&model, contactUri(0), &found));
    QCOMPARE(pairs(found), QStringList{"2>0"});

    // The person itself has no contact: nothing to compare.
    QVERIFY(search(&model, contactUri(1), &found));
    QVERIFY(found.isEmpty());

    // The model still has five rows but no contact to compare, a different case from an empty
    // model.
    model.rowsWithoutContact = {0, 1, 2, 3, 4};
    QVERIFY(search(&model, QString(), &found));
    QVERIFY(found.isEmpty());
}

// The specific person set last decides the kind of search; an empty one means all pairs.
void DuplicatesFinderTest::specificPersonChoosesTheSearch()
{
    const QString ada = QStringLiteral("Ada");
    const QString bob = QStringLiteral("Bob");
    addContacts({ada, bob, ada, bob});
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    DuplicatesFinder specific(&model);
    specific.setAutoDelete(false);
    // Before the first start() the result is an empty list.
    QVERIFY(specific.results().isEmpty());
    specific.setSpecificPerson(contactUri(0));
    specific.setSpecificPerson(contactUri(1));
    QVERIFY(runJob(&specific));
    // Person 1 was set last. Had the first call won, the result would be 2>0.
    QCOMPARE(pairs(specific.results()), QStringList{"3>1"});

    DuplicatesFinder whole(&model);
    whole.setAutoDelete(false);
    whole.setSpecificPerson(contactUri(1));
    whole.setSpecificPerson(QString());
    QVERIFY(runJob(&whole));
    QCOMPARE(pairs(whole.results()), (QStringList{"2>0", "3>1"}));
}

// Each further start() runs a new search of the kind asked for, from an empty list.
void DuplicatesFinderTest::repeatedStartRunsNewSearch()
{
    const QString ada = QStringLiteral("Ada");
    const QString bob = QStringLiteral("Bob");
    addContacts({ada, bob, ada, bob});
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    QVERIFY(runJob(&finder));
    QCOMPARE(pairs(finder.results()), (QStringList{"2>0", "3>1"}));

    finder.setSpecificPerson(contactUri(1));
    QVERIFY(runJob(&finder));
    // The 2>0 of the first search must be gone, which shows that the list is emptied at each
    // start.
    QCOMPARE(pairs(finder.results()), QStringList{"3>1"});

    // The model is already built and takes the contact in as row 4, so the next search has to read
    // the rows anew: Ada in row 4 adds 4>0 and 4>2.
    m_env.book().add(contactUri(4), named(ada));
    finder.setSpecificPerson(QString());
    QVERIFY(runJob(&finder));
    QCOMPARE(pairs(finder.results()), (QStringList{"2>0", "3>1", "4>0", "4>2"}));
}

// The way the merge dialog uses it: no parent, read in the result slot, gone afterwards.
void DuplicatesFinderTest::autoDeletedFinderHandsOutResults()
{
    addContacts({QStringLiteral("Ada"), QStringLiteral("Ada")});
    PersonsModel model;
    QAbstractItemModelTester tester(&model);

    // Auto-deletion stays on here, so after start() the finder may be touched only through a
    // pointer that turns null when the object goes.
    QPointer<DuplicatesFinder> finder = new DuplicatesFinder(&model);
    QList<Match> seen;
    connect(finder, &Job::result, this, [&seen](Job *job) {
        // The list has to be copied inside the slot, because the finder is gone once the job is
        // over.
        seen = qobject_cast<DuplicatesFinder *>(job)->results();
    });
    finder->start();
    // Still empty, since the search waits for the event loop, which first runs in the wait below.
    QVERIFY(seen.isEmpty());
    QTRY_VERIFY(finder.isNull());
    QCOMPARE(pairs(seen), QStringList{"1>0"});
}

void DuplicatesFinderTest::modelDeletedBeforeSearch_data()
{
    QTest::addColumn<QString>("specificPerson");

    QTest::newRow("whole model") << QString();
    QTest::newRow("specific person") << contactUri(0);
}

// A model deleted between start() and the queued search: the job still finishes, with nothing.
void DuplicatesFinderTest::modelDeletedBeforeSearch()
{
    QFETCH(QString, specificPerson);

    addContacts({QStringLiteral("Ada"), QStringLiteral("Ada")});
    // On the heap, so that the test can delete it while the finder still refers to it.
    auto *model = new PersonsModel;
    QAbstractItemModelTester tester(model);
    QCOMPARE(model->rowCount(), 2);

    DuplicatesFinder finder(model);
    finder.setAutoDelete(false);
    finder.setSpecificPerson(specificPerson);
    QSignalSpy result(&finder, &Job::result);
    QVERIFY(result.isValid());
    finder.start();
    // The event loop has not run since start(), so the search has not begun and finds its model
    // gone.
    delete model;

    QVERIFY(result.wait(5000));
    QCOMPARE(result.count(), 1);
    QVERIFY(finder.results().isEmpty());
    // A vanished model counts as a search without matches, not as a failed job.
    QVERIFY(!finder.error());
}

// The finder gives the list of the pair-by-pair search, in the same order, on a model with
// many shared names, names of other types that QVariant converts, merged persons and rows
// without contact.
void DuplicatesFinderTest::sameResultAsAllPairsSearch()
{
    // The fixed seed makes every run build the same model, so a failure can be repeated.
    QRandomGenerator random(5);
    QStringList pool;
    for (int n = 0; n < 250; ++n) {
        pool.append(QStringLiteral("Person %1").arg(n));
    }
    // Texts that an int, a bool or a double may equal after conversion, one that differs from
    // "Person 1" only in case, and an empty name.
    pool << QStringLiteral("5") << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("true")
         << QStringLiteral("false") << QStringLiteral("5.0") << QStringLiteral("person 1") << QString();

    const int persons = 3000;
    for (int n = 0; n < persons; ++n) {
        QVariant name;
        // Out of 1000: 30 without a name, 30 small ints, 5 bools, 20 lists, 7 doubles, 5 byte
        // arrays, and the remaining 903 plain texts. With 258 texts for 3000 persons, each text is
        // shared by about ten.
        const int kind = random.bounded(1000);
        const QString text = pool.at(random.bounded(pool.size()));
        if (kind < 30) {
            // no name
        } else if (kind < 60) {
            name = random.bounded(7);
        } else if (kind < 65) {
            name = random.bounded(2) == 1;
        } else if (kind < 85) {
            name = QStringList{text};
        } else if (kind < 92) {
            name = 5.0;
        } else if (kind < 97) {
            name = text.toUtf8();
        } else {
            name = text;
        }
        m_env.book().add(contactUri(n), named(name));
    }
    for (int n = 0; n < 60; ++n) {
        // An even number is always joined with the odd one after it, so two draws name either the
        // same pair or separate pairs, and persons never grow beyond two contacts. The highest
        // possible number is 2 * 1499 + 1 = 2999, still within the contacts added.
        const int first = random.bounded(persons / 2);
        PersonManager::instance()->mergeContacts({contactUri(2 * first), contactUri(2 * first + 1)});
    }

    HoleyModel model;
    QAbstractItemModelTester tester(&model);
    QVERIFY(model.rowCount() > persons - 60);
    for (int n = 0; n < 20; ++n) {
        // Done before the reference search, so that it and the finder skip the same rows. A row
        // drawn twice counts once.
        model.rowsWithoutContact.insert(random.bounded(model.rowCount()));
    }

    const QList<Match> expected = allPairsSearch(model);
    int acrossTypes = 0;
    for (const Match &match : expected) {
        const QVariant first = match.firstIndex.data(PersonsModel::FormattedNameRole);
        const QVariant second = match.secondIndex.data(PersonsModel::FormattedNameRole);
        // Counts matches between names of different types. The two checks below make sure the
        // random data really hold many matches, and many across types, so that equal results mean
        // something.
        acrossTypes += first.userType() != second.userType() ? 1 : 0;
    }
    QVERIFY(expected.size() > 10000);
    QVERIFY(acrossTypes > 1000);

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    QVERIFY(runJob(&finder));
    const QList<Match> found = finder.results();
    // Going through the common part first names the earliest match that differs. The sizes are
    // compared afterwards and catch matches missing or left over at the end.
    const int common = qMin(found.size(), expected.size());
    for (int n = 0; n < common; ++n) {
        if (!(found.at(n) == expected.at(n))) {
            QFAIL(qPrintable(QStringLiteral("match %1 differs: %2 instead of %3").arg(n).arg(pairs({found.at(n)}).constFirst(), pairs({expected.at(n)}).constFirst())));
        }
    }
    QCOMPARE(found.size(), expected.size());
}

QTEST_GUILESS_MAIN(DuplicatesFinderTest)
#include "tst_duplicatesfinder.moc"

// A long search lets the event loop run between its slices; a row that comes in meanwhile
// starts it again, so that the result is that of the model as it is at the end.
void DuplicatesFinderTest::searchGivesWayToTheEventLoop()
{
    QVariantList names;
    for (int n = 0; n < 150; ++n) {
        // Halving gives each name to two neighbouring rows: 0 and 1 are "Person 0", 2 and 3
        // "Person 1", and so on for 75 pairs.
        names.append(QStringLiteral("Person %1").arg(n / 2));
    }
    addContacts(names);
    SlowModel model;
    QAbstractItemModelTester tester(&model);

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    bool finished = false;
    bool addedDuringSearch = false;
    connect(&finder, &Job::result, this, [&finished]() {
        finished = true;
    });
    finder.start();
    // Runs after the first slice, if the search has slices.
    QTimer::singleShot(0, this, [&]() {
        // Noted before the contact is added. If the search had already ended in one go, this stays
        // false and the test fails instead of passing without having tried anything.
        addedDuringSearch = !finished;
        // Contact 150 comes after all others and shares its name with rows 0 and 1, so a search
        // that missed it would lack matches.
        m_env.book().add(contactUri(names.size()), named(QStringLiteral("Person 0")));
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QVERIFY(addedDuringSearch);
    QCOMPARE(model.rowCount(), names.size() + 1);

    QList<Match> fresh;
    // A new search on the finished model gives the list the interrupted one must have reached.
    QVERIFY(search(&model, QString(), &fresh));
    QCOMPARE(pairs(finder.results()), pairs(fresh));
    // Makes sure the late row takes part in the reference at all; otherwise equal lists would not
    // show that it was noticed.
    QVERIFY(pairs(fresh).contains(QStringLiteral("%1>0").arg(names.size())) || pairs(fresh).contains(QStringLiteral("%1>1").arg(names.size())));
}

// Rows that keep coming between slices start the search again only a few times: it ends, with
// the result of the model as it is then.
void DuplicatesFinderTest::searchEndsWhileRowsKeepComing()
{
    QVariantList names;
    for (int n = 0; n < 150; ++n) {
        names.append(QStringLiteral("Person %1").arg(n / 2));
    }
    addContacts(names);
    SlowModel model;
    QAbstractItemModelTester tester(&model);

    DuplicatesFinder finder(&model);
    finder.setAutoDelete(false);
    int added = 0;
    QTimer arrivals;
    connect(&arrivals, &QTimer::timeout, this, [&]() {
        // The count gives both the URI and the name: arrival 0 is contact 150 named "Person 0",
        // arrival 1 is contact 151 named "Person 1". The first 75 arrivals thus each match an
        // existing pair and change the result.
        m_env.book().add(contactUri(names.size() + added), named(QStringLiteral("Person %1").arg(added)));
        ++added;
    });
    bool finished = false;
    connect(&finder, &Job::result, this, [&]() {
        finished = true;
        // Stopped in the result slot, so that no row comes in after the search has ended. One more
        // would put the model ahead of the result compared below.
        arrivals.stop();
    });
    finder.start();
    // An interval of zero fires whenever the event loop gets its turn, so rows arrive between
    // slices. A search that started again for every one of them would run into the timeout below.
    arrivals.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    // Without an arrival the test would have shown nothing about starting again.
    QVERIFY(added > 0);

    QList<Match> fresh;
    QVERIFY(search(&model, QString(), &fresh));
    QCOMPARE(pairs(finder.results()), pairs(fresh));
}
