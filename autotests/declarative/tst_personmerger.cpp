/*
 * Runs PersonMerger over a store with four fake contacts and checks what its steps did through
 * return values, the text of its signals, the store's own answers and the rows of a live persons
 * model. Before a test, init() adds the contacts and builds the model; afterwards cleanup() drops
 * the model and then resets the environment. Persons a test needs beforehand are merged directly
 * in the store, so the merger's history starts empty and its first undo is that of its own first
 * step. The spies are emptied with takeFirst(), which ties each message to the step just made.
 */
#include "personmerger.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include "storeenvironment.h"

#include <QSignalSpy>
#include <QTest>

using Orvel::AbstractContact;
using Orvel::PersonMerger;
using Orvel::PersonsModel;

namespace
{
const QString s_alice = QStringLiteral("fake://alice");
const QString s_aliceWork = QStringLiteral("fake://alice-work");
const QString s_bob = QStringLiteral("fake://bob");
const QString s_bobWork = QStringLiteral("fake://bob-work");

// Merges made through this bypass PersonMerger and so never show up in its history.
PersonManager *store()
{
    return PersonManager::instance();
}

// What the persons model shows: each person's contacts, sorted, one string per person.
QStringList personsShown(const PersonsModel &model)
{
    // Sorting the contacts of a person and then the persons makes two snapshots equal whenever the
    // grouping is equal. Undo may bring persons back in other rows, and that must not count as a
    // difference.
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        QStringList contacts;
        for (int child = 0; child < model.rowCount(person); ++child) {
            contacts.append(model.index(child, 0, person).data(PersonsModel::FormattedNameRole).toString());
        }
        contacts.sort();
        shown.append(contacts.join(QLatin1Char('+')));
    }
    shown.sort();
    return shown;
}
}

class PersonMergerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void undoRestoresThePersons_data();
    void undoRestoresThePersons();
    void unmergeThenUndoJoinsAgain();
    void separationNamesWhatItLeft_data();
    void separationNamesWhatItLeft();
    void unmergeDissolvesAPerson();
    void keepApartIsUndone();
    void refusedStepsLeaveTheHistoryAlone();
    void newStepForgetsTheRedo();

private:
    OrvelTest::StoreEnvironment m_env;
    // Held by pointer because each test needs a new model, built after the contacts are added and
    // destroyed before the environment is reset.
    std::unique_ptr<PersonsModel> m_persons;
};

void PersonMergerTest::initTestCase()
{
    QVERIFY(m_env.setUp(true));
}

void PersonMergerTest::init()
{
    // These names are what the expected messages quote, so a change here has to be carried into
    // the texts of the tests.
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}});
    m_env.book().add(s_aliceWork, {{AbstractContact::NameProperty, QStringLiteral("Alice W")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    m_env.book().add(s_bobWork, {{AbstractContact::NameProperty, QStringLiteral("Bob W")}});
    m_persons.reset(new PersonsModel);
    // The tests compare row counts directly, without waiting, so none may begin before the model
    // has been filled.
    QTRY_VERIFY(m_persons->isInitialized());
}

void PersonMergerTest::cleanup()
{
    // The model goes first, so that it does not have to follow the changes the reset makes
    // underneath it.
    m_persons.reset();
    QVERIFY(m_env.reset());
}

void PersonMergerTest::undoRestoresThePersons_data()
{
    QTest::addColumn<QStringList>("before"); // contacts merged beforehand, each list one person
    QTest::addColumn<QStringList>("merged"); // what is merged: "alice" for fake://alice, "1" for the first person made before
    QTest::addColumn<QString>("message");

    // A merged person appears in the message under one name: alice and alice-work together are
    // still "Alice", which is why the first four rows expect the same text.
    QTest::newRow("two contacts") << QStringList() << QStringList{"alice", "bob"} << QStringLiteral("Merged Alice and Bob");
    QTest::newRow("a person and a contact") << QStringList{"alice,alice-work"} << QStringList{"1", "bob"}
                                            << QStringLiteral("Merged Alice and Bob");
    QTest::newRow("a contact and a person") << QStringList{"bob,bob-work"} << QStringList{"alice", "1"}
                                            << QStringLiteral("Merged Alice and Bob");
    QTest::newRow("two persons") << QStringList{"alice,alice-work", "bob,bob-work"} << QStringList{"1", "2"}
                                 << QStringLiteral("Merged Alice and Bob");
    QTest::newRow("three contacts") << QStringList() << QStringList{"alice", "bob", "bob-work"}
                                    << QStringLiteral("Merged Alice, Bob and Bob W");
}

// Merge, undo: the persons are back as they were; redo merges them again.
void PersonMergerTest::undoRestoresThePersons()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, merged);
    QFETCH(QString, message);

    QStringList madeBefore;
    for (const QString &person : qAsConst(before)) {
        QStringList contacts;
        for (const QString &name : person.split(QLatin1Char(','))) {
            contacts.append(QStringLiteral("fake://") + name);
        }
        madeBefore.append(store()->mergeContacts(contacts));
        // An empty id means the store refused the merge; stopping here keeps that from looking
        // like a fault of the merger later on.
        QVERIFY(!madeBefore.last().isEmpty());
    }
    QStringList ids;
    for (const QString &id : qAsConst(merged)) {
        // A leading digit marks a person made above, counted from one: "1" is madeBefore.at(0).
        // This works as long as no contact name in the table begins with a digit.
        const bool isPerson = id.at(0).isDigit();
        ids.append(isPerson ? madeBefore.at(id.toInt() - 1) : QStringLiteral("fake://") + id);
    }
    // Taken after the preparatory merges, so undo has to return to those persons and not to four
    // single contacts.
    const QStringList shownBefore = personsShown(*m_persons);

    PersonMerger merger;
    QSignalSpy done(&merger, &PersonMerger::done);
    QSignalSpy history(&merger, &PersonMerger::historyChanged);
    QVERIFY(done.isValid());
    QVERIFY(history.isValid());
    const QString person = merger.merge(ids);
    QVERIFY(person.startsWith(QLatin1String("orvel://")));
    // takeFirst() needs an entry in the spy, so done() must have been emitted before merge()
    // returned.
    QCOMPARE(done.takeFirst().at(0).toString(), message);
    // The merged rows collapse into one. Two of four contacts leave 4 - 2 + 1 = 3 rows; two
    // persons of two contacts each leave 2 - 2 + 1 = 1.
    QCOMPARE(m_persons->rowCount(), shownBefore.size() - merged.size() + 1);
    QVERIFY(merger.canUndo());
    QVERIFY(!merger.canRedo());
    // mid(7) cuts off "Merged ", so "Merged Alice and Bob" gives "Undo merge of Alice and Bob".
    QCOMPARE(merger.undoText(), QStringLiteral("Undo merge of ") + message.mid(7));

    QVERIFY(merger.undo());
    QCOMPARE(personsShown(*m_persons), shownBefore);
    QCOMPARE(done.takeFirst().at(0).toString(), QStringLiteral("Undid the merge of ") + message.mid(7));
    QVERIFY(!merger.canUndo());
    QVERIFY(merger.canRedo());
    // The person that kept its id through the merge keeps it, with its own contacts only, and
    // a contact merged on its own is on its own again.
    for (const QString &id : qAsConst(ids)) {
        if (id.startsWith(QLatin1String("orvel://"))) {
            // Two is the right size for each person in the table, since every entry of "before"
            // joins exactly two contacts.
            QCOMPARE(store()->contactsForPersonUri(id).size(), 2);
            // Only the first person in the list is held to its old id. When two persons were
            // merged, the test does not demand that the second returns under the id it had.
            break;
        }
    }
    for (const QString &id : qAsConst(ids)) {
        if (!id.startsWith(QLatin1String("orvel://"))) {
            QCOMPARE(store()->personUriForContact(id), QString());
        }
    }

    QVERIFY(merger.redo());
    QCOMPARE(m_persons->rowCount(), shownBefore.size() - merged.size() + 1);
    QCOMPARE(done.takeFirst().at(0).toString(), message);
    QVERIFY(merger.undo());
    QCOMPARE(personsShown(*m_persons), shownBefore);
    // Merge, undo, redo and undo again: each of the four steps reports the history change once.
    QCOMPARE(history.count(), 4);
}

// Separating a contact from its person, then undoing it, puts it back into the same person.
void PersonMergerTest::unmergeThenUndoJoinsAgain()
{
    const QString person = store()->mergeContacts({s_alice, s_aliceWork, s_bob});
    PersonMerger merger;
    QSignalSpy done(&merger, &PersonMerger::done);

    QVERIFY(merger.unmerge(s_bob));
    QCOMPARE(done.takeFirst().at(0).toString(), QStringLiteral("Separated Bob from Alice"));
    QCOMPARE(store()->personUriForContact(s_bob), QString());
    // Three contacts were merged, so two stay behind and the person lives on under the same URI,
    // ready for undo to rejoin it.
    QCOMPARE(store()->contactsForPersonUri(person).size(), 2);

    QVERIFY(merger.undo());
    QCOMPARE(store()->personUriForContact(s_bob), person);
    QCOMPARE(store()->contactsForPersonUri(person).size(), 3);
    QVERIFY(merger.redo());
    QCOMPARE(store()->personUriForContact(s_bob), QString());
}

void PersonMergerTest::separationNamesWhatItLeft_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("contactName");

    QTest::newRow("first of the merge") << s_alice << QStringLiteral("Alice");
    QTest::newRow("last of the merge") << s_bob << QStringLiteral("Bob");
}

// The message names the contact separated and the person it left as the list names them
// afterwards, so it never reads "Separated Alice from Alice" for two people.
void PersonMergerTest::separationNamesWhatItLeft()
{
    QFETCH(QString, contact);
    QFETCH(QString, contactName);

    QVERIFY(!store()->mergeContacts({s_alice, s_aliceWork, s_bob}).isEmpty());
    PersonMerger merger;
    QSignalSpy done(&merger, &PersonMerger::done);
    QVERIFY(merger.unmerge(contact));

    // alice-work is never the contact separated, so it leads to the person that was left in both
    // data rows.
    const QModelIndex left = m_persons->indexForPersonUri(store()->personUriForContact(s_aliceWork));
    QVERIFY(left.isValid());
    const QString leftName = left.data(Qt::DisplayRole).toString();
    // When Alice leaves, the remaining person must no longer be called Alice. This rules out a
    // message with the same name on both sides before the text itself is compared.
    QVERIFY(leftName != contactName);
    QCOMPARE(done.takeFirst().at(0).toString(), QStringLiteral("Separated %1 from %2").arg(contactName, leftName));
    QCOMPARE(merger.undoText(), QStringLiteral("Undo separation of %1 from %2").arg(contactName, leftName));
}

// Unmerging a person URI dissolves the person; undo joins its contacts again.
void PersonMergerTest::unmergeDissolvesAPerson()
{
    const QString person = store()->mergeContacts({s_alice, s_aliceWork});
    // Four contacts with one pair merged make three rows; dissolving the pair makes four, and undo
    // returns to three.
    const int rows = m_persons->rowCount();
    PersonMerger merger;

    QVERIFY(merger.unmerge(person));
    QCOMPARE(m_persons->rowCount(), rows + 1);
    QVERIFY(merger.undo());
    QCOMPARE(m_persons->rowCount(), rows);
    QCOMPARE(store()->personUriForContact(s_alice), store()->personUriForContact(s_aliceWork));
    // The comparison above would also hold if both URIs were empty, that is, if neither contact
    // belonged to a person.
    QVERIFY(!store()->personUriForContact(s_alice).isEmpty());
}

void PersonMergerTest::keepApartIsUndone()
{
    PersonMerger merger;
    QSignalSpy done(&merger, &PersonMerger::done);
    QVERIFY(merger.keepApart(s_alice, s_bob));
    QVERIFY(store()->isKeptApart(s_alice, s_bob));
    QCOMPARE(done.takeFirst().at(0).toString(), QStringLiteral("Alice and Bob will not be suggested as duplicates again"));
    QVERIFY(merger.undo());
    QVERIFY(!store()->isKeptApart(s_alice, s_bob));
}

// A step the store refuses reports failed() and adds nothing to undo.
void PersonMergerTest::refusedStepsLeaveTheHistoryAlone()
{
    PersonMerger merger;
    QSignalSpy failed(&merger, &PersonMerger::failed);
    QSignalSpy done(&merger, &PersonMerger::done);
    QVERIFY(failed.isValid());

    // A single contact is nothing to merge, and the refusal shows as an empty person URI.
    QCOMPARE(merger.merge({s_alice}), QString());
    QVERIFY(!merger.unmerge(s_bob)); // belongs to no person
    QVERIFY(!merger.keepApart(s_alice, s_alice));
    QVERIFY(!merger.undo());
    QVERIFY(!merger.redo());

    // The three refused steps count. undo() and redo() on an empty history return false without
    // reporting a failure.
    QCOMPARE(failed.count(), 3);
    QCOMPARE(done.count(), 0);
    QVERIFY(!merger.canUndo());
    QCOMPARE(merger.undoText(), QString());
}

void PersonMergerTest::newStepForgetsTheRedo()
{
    PersonMerger merger;
    QVERIFY(!merger.merge({s_alice, s_bob}).isEmpty());
    QVERIFY(merger.undo());
    QVERIFY(merger.canRedo());
    // This merge uses the two contacts the first one left alone, so the redo is dropped because a
    // new step was made and not because the contacts clash.
    QVERIFY(!merger.merge({s_aliceWork, s_bobWork}).isEmpty());
    QVERIFY(!merger.canRedo());
    merger.clearHistory();
    QVERIFY(!merger.canUndo());
}

QTEST_GUILESS_MAIN(PersonMergerTest)

#include "tst_personmerger.moc"
