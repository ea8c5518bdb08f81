/*
 * Checks how PersonManager records that two contacts are to stay apart, and how such decisions
 * fare under forgetting, merging, reopening and edits by another process. Operations go in as
 * short text commands, and the outcome is compared with return values, with spied signals and with
 * the rows that plain SQL finds in the file. All three are written as "first second" text with the
 * lesser URI first, so one expected list can serve for several of them. The store answers its own
 * calls at once, while changes by the helper process reach its signals through the event loop and
 * have to be waited for.
 */
#include <Orvel/personmanager.h>

#include "databasefile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
typedef QList<QPair<QString, QString>> Pairs;

// "first second" per emission of a two-string signal.
QStringList emitted(const QSignalSpy &spy)
{
    QStringList pairs;
    for (const QList<QVariant> &arguments : spy) {
        pairs << arguments.at(0).toString() + QLatin1Char(' ') + arguments.at(1).toString();
    }
    return pairs;
}

// Gives the same text form as emitted() and rows(), so that the API's answer can be held against
// the list expected from the file.
QStringList asText(const Pairs &pairs)
{
    QStringList texts;
    for (const auto &pair : pairs) {
        texts << pair.first + QLatin1Char(' ') + pair.second;
    }
    return texts;
}

// Reads the table past the store, so a decision that the store merely remembers but did not write
// would show up here as missing.
QStringList rows(const QString &path)
{
    // Without ORDER BY the row order would be SQLite's choice; sorting by the joined text matches
    // the way the expected lists are written.
    return DatabaseFile(path).column(QStringLiteral("SELECT firstContactID || ' ' || secondContactID FROM keepApart ORDER BY 1"));
}
}

class KeepApartTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void record_data();
    void record();
    void forget();
    void persistsInTheFile();
    void fileOfAnOlderBuild();
    void mergeForgetsDecisionsWithin_data();
    void mergeForgetsDecisionsWithin();
    void failedMergeKeepsDecisions();
    void followsAnotherProcess();

private:
    bool runHelper(const QStringList &arguments);
    // Runs "keep a b", "forget a b" or "merge a b" on the test's store; "ok" or "refused" each.
    QStringList apply(const QStringList &operations);

    // Declared before m_store, and members are destroyed in reverse order: the store closes its
    // file before the directory is deleted, even if cleanup() did not run.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<PersonManager> m_store;
};

void KeepApartTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("persondb"));
    m_store.reset(new PersonManager(m_path));
}

void KeepApartTest::cleanup()
{
    // The store goes first because its file lies in the directory that the next line removes.
    m_store.reset();
    m_dir.reset();
}

// Splits at single blanks and keeps empty parts: "keep test:a " gives three words, the last one
// empty, which is how the row with an empty URI hands one to keepApart().
QStringList KeepApartTest::apply(const QStringList &operations)
{
    QStringList results;
    for (const QString &operation : operations) {
        const QStringList words = operation.split(QLatin1Char(' '));
        bool ok = false;
        if (words.at(0) == QLatin1String("keep")) {
            ok = m_store->keepApart(words.at(1), words.at(2));
        } else if (words.at(0) == QLatin1String("forget")) {
            ok = m_store->forgetKeepApart(words.at(1), words.at(2));
        } else {
            // Any first word other than "keep" and "forget" lands here. All remaining words are
            // passed on, so a merge may name three or more ids, and a null person URI counts as
            // refused.
            ok = !m_store->mergeContacts(words.mid(1)).isNull();
        }
        results << (ok ? QStringLiteral("ok") : QStringLiteral("refused"));
    }
    return results;
}

bool KeepApartTest::runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/store-apart"), QStringList{m_path} + arguments);
    // The order matters: exit status and code mean something only once the process has finished. A
    // helper that could not start fails the first test.
    return helper.waitForFinished(30000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

void KeepApartTest::record_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("announced");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("two contacts, stored in order") << QStringList{"keep test:b test:a"} << QStringList{"ok"} << QStringList{"test:a test:b"}
                                                   << QStringList{"test:a test:b"};
    // The second call succeeds although the pair is already there, but it adds neither a signal
    // nor a row: two "ok", one announcement, one row.
    QTest::newRow("recorded twice, either way") << QStringList{"keep test:a test:b", "keep test:b test:a"} << QStringList{"ok", "ok"}
                                                << QStringList{"test:a test:b"} << QStringList{"test:a test:b"};
    QTest::newRow("one contact with itself") << QStringList{"keep test:a test:a"} << QStringList{"refused"} << QStringList() << QStringList();
    QTest::newRow("an empty URI") << QStringList{"keep test:a "} << QStringList{"refused"} << QStringList() << QStringList();
    QTest::newRow("a person stands for its contacts")
        << QStringList{"merge test:a test:b", "keep orvel://1 test:c"} << QStringList{"ok", "ok"} << QStringList{"test:a test:c", "test:b test:c"}
        << QStringList{"test:a test:c", "test:b test:c"};
    // Person 1 contains test:a, so the decision would set a contact apart from itself; nothing is
    // stored for test:b either.
    QTest::newRow("a person and its own contact") << QStringList{"merge test:a test:b", "keep orvel://1 test:a"} << QStringList{"ok", "refused"}
                                                  << QStringList() << QStringList();
    // No merge has made a person 7, so there is no contact for which a decision could be stored.
    QTest::newRow("a person without contacts") << QStringList{"keep orvel://7 test:a"} << QStringList{"refused"} << QStringList() << QStringList();
}

// Decisions are stored once per pair, the lesser URI first, and announced when new.
void KeepApartTest::record()
{
    QFETCH(QStringList, operations);
    QFETCH(QStringList, results);
    QFETCH(QStringList, announced);
    QFETCH(QStringList, stored);

    // Connected before the operations run. The counts are compared without an event loop in
    // between, so the signals have to be sent before keepApart() returns.
    QSignalSpy kept(m_store.get(), &PersonManager::contactsKeptApart);
    QVERIFY(kept.isValid());
    QCOMPARE(apply(operations), results);
    QCOMPARE(emitted(kept), announced);
    QCOMPARE(rows(m_path), stored);
    QCOMPARE(asText(m_store->allKeptApart()), stored);
    // A decision holds both ways round although it is stored one way. For refused rows the list is
    // empty and the comparisons above do the work.
    for (const QString &pair : stored) {
        const QStringList uris = pair.split(QLatin1Char(' '));
        QVERIFY(m_store->isKeptApart(uris.at(0), uris.at(1)));
        QVERIFY(m_store->isKeptApart(uris.at(1), uris.at(0)));
        QVERIFY(m_store->keptApartFrom(uris.at(1)).contains(uris.at(0)));
    }
}

// Forgetting removes the row and says so once; forgetting what was never recorded is no failure.
void KeepApartTest::forget()
{
    QCOMPARE(apply({"keep test:a test:b", "keep test:a test:c"}), QStringList({"ok", "ok"}));
    QCOMPARE(m_store->keptApartFrom(QStringLiteral("test:a")), QStringList({"test:b", "test:c"}));
    QSignalSpy forgotten(m_store.get(), &PersonManager::keepApartForgotten);
    QVERIFY(forgotten.isValid());

    // The pair was recorded as a, b and is forgotten as b, a. The repeat and the unknown pair
    // return true as well but send no signal.
    QCOMPARE(apply({"forget test:b test:a", "forget test:b test:a", "forget test:x test:y"}), QStringList({"ok", "ok", "ok"}));
    QCOMPARE(emitted(forgotten), QStringList{"test:a test:b"});
    QVERIFY(!m_store->isKeptApart(QStringLiteral("test:a"), QStringLiteral("test:b")));
    QCOMPARE(rows(m_path), QStringList{"test:a test:c"});
}

void KeepApartTest::persistsInTheFile()
{
    QVERIFY(m_store->keepApart(QStringLiteral("test:a"), QStringLiteral("other:b")));
    // The new store is built before reset() destroys the old one, so for a moment both have the
    // file open.
    m_store.reset(new PersonManager(m_path));
    QVERIFY(m_store->isKeptApart(QStringLiteral("other:b"), QStringLiteral("test:a")));
}

// A file written by a build without decisions holds only the links; it gains the table and
// its links read as before.
void KeepApartTest::fileOfAnOlderBuild()
{
    m_store.reset();
    // The store from init() has used this path already; its file has to go, or the seed would not
    // start from a file that holds links alone.
    QFile::remove(m_path);
    DatabaseFile(m_path).seed(Links{{"test:a", 4}, {"test:b", 4}});
    m_store.reset(new PersonManager(m_path));
    QCOMPARE(m_store->contactsForPersonUri(QStringLiteral("orvel://4")), QStringList({"test:a", "test:b"}));
    QVERIFY(m_store->keepApart(QStringLiteral("test:a"), QStringLiteral("test:c")));
    QCOMPARE(rows(m_path), QStringList{"test:a test:c"});
}

void KeepApartTest::mergeForgetsDecisionsWithin_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("forgotten");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("two contacts") << QStringList{"keep test:a test:b", "merge test:a test:b"} << QStringList{"test:a test:b"} << QStringList();
    // Person 1 is a and c. Taking in b makes a, b, c, so the decision b with c falls inside and is
    // forgotten, while b with d stays because d is outside.
    QTest::newRow("a contact into a person")
        << QStringList{"merge test:a test:c", "keep test:b test:c", "keep test:b test:d", "merge orvel://1 test:b"} << QStringList{"test:b test:c"}
        << QStringList{"test:b test:d"};
    // Persons 1 (a, b) and 2 (c, d) become one. Both decisions across them go; a with e keeps one
    // end outside and survives.
    QTest::newRow("two persons") << QStringList{"merge test:a test:b", "merge test:c test:d", "keep test:a test:d", "keep test:b test:c",
                                                "keep test:a test:e", "merge orvel://2 orvel://1"}
                                 << QStringList{"test:a test:d", "test:b test:c"} << QStringList{"test:a test:e"};
    QTest::newRow("no decision between them") << QStringList{"keep test:a test:c", "merge test:a test:b"} << QStringList() << QStringList{"test:a test:c"};
}

// An explicit merge is allowed across a decision and forgets the decisions between the
// contacts of the merged person, in the merge's own transaction.
void KeepApartTest::mergeForgetsDecisionsWithin()
{
    QFETCH(QStringList, operations);
    QFETCH(QStringList, forgotten);
    QFETCH(QStringList, stored);

    QSignalSpy forgottenSpy(m_store.get(), &PersonManager::keepApartForgotten);
    QVERIFY(forgottenSpy.isValid());
    QStringList allOk;
    // The rows differ in length, so the expected results are built with one "ok" per operation.
    for (int i = 0; i < operations.size(); ++i) {
        allOk << QStringLiteral("ok");
    }
    QCOMPARE(apply(operations), allOk);
    QCOMPARE(emitted(forgottenSpy), forgotten);
    QCOMPARE(rows(m_path), stored);
}

// The merge is all or nothing, its forgetting included.
void KeepApartTest::failedMergeKeepsDecisions()
{
    // test:x already belongs to person 1, which makes the last merge fail. The links for a and b
    // and the forgetting of their decision must all be undone with it.
    QCOMPARE(apply({"merge test:x test:y", "keep test:a test:b", "merge test:a test:b test:x"}), QStringList({"ok", "ok", "refused"}));
    QCOMPARE(rows(m_path), QStringList{"test:a test:b"});
    QCOMPARE(m_store->personUriForContact(QStringLiteral("test:a")), QString());
}

// Another process's decisions, forgettings and merges reach this store's signals.
void KeepApartTest::followsAnotherProcess()
{
    QSignalSpy kept(m_store.get(), &PersonManager::contactsKeptApart);
    QSignalSpy forgotten(m_store.get(), &PersonManager::keepApartForgotten);
    QSignalSpy added(m_store.get(), &PersonManager::contactAddedToPerson);
    QVERIFY(kept.isValid());
    QVERIFY(forgotten.isValid());
    QVERIFY(added.isValid());

    QVERIFY(runHelper({"keep", "test:b", "test:a"}));
    // Runs the event loop while it waits, which is what lets the store notice the helper's commit
    // and send its signal.
    QTRY_COMPARE_WITH_TIMEOUT(emitted(kept), QStringList{"test:a test:b"}, 10000);
    QVERIFY(m_store->isKeptApart(QStringLiteral("test:a"), QStringLiteral("test:b")));

    QVERIFY(runHelper({"forget", "test:a", "test:b"}));
    QTRY_COMPARE_WITH_TIMEOUT(emitted(forgotten), QStringList{"test:a test:b"}, 10000);

    QVERIFY(m_store->keepApart(QStringLiteral("test:a"), QStringLiteral("test:c")));
    // No waiting here: one signal came from the helper's decision and the second was sent within
    // our own keepApart() call.
    QCOMPARE(kept.count(), 2);
    QVERIFY(runHelper({"merge", "test:c", "test:a"}));
    // The helper's merge links two contacts, so two additions arrive, and the decision between
    // them is reported as forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(emitted(forgotten), QStringList({"test:a test:b", "test:a test:c"}), 10000);
    // Our own decision was not announced a second time by the watcher.
    QCOMPARE(kept.count(), 2);
}

// A QCoreApplication is enough: the tests need an event loop for the helper process and the
// store's signals, but no display.
QTEST_GUILESS_MAIN(KeepApartTest)
#include "tst_keepapart.moc"
