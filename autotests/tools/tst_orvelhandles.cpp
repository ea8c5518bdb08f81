// Persons named the way people name them: by name, e-mail address or number, besides URIs.

#include "orvelprocess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

// Runs orvel commands in a sandbox and checks how they resolve what a user types for a person:
// handles that reach one person, handles that fit several, and handles that fit nobody. Data
// functions supply rows, and the test function of the matching name runs once per row with a new
// sandbox, so a row cannot see changes made by another. Results are judged by exit code, standard
// output and error text, with the URI constants as the expected persons. The merge test differs:
// its commands share one sandbox and depend on their order.
class OrvelHandlesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handleNamesOnePerson_data();
    void handleNamesOnePerson();
    void mergeAndUnmergeByHandle();
    void handleOfSeveralPersonsListsThem_data();
    void handleOfSeveralPersonsListsThem();
    void handleOfNobodyFails_data();
    void handleOfNobodyFails();
};

namespace
{
// These URIs are compared with printed output character by character, so they have to stay in step
// with the sample cards.
const QString s_anton = QStringLiteral("vcard://personal/150775a0-38fc-491b-88d2-99c6198aed79");
const QString s_ahmed = QStringLiteral("vcard://work/f84951fd-5667-4e8a-ad84-2c192c066807");
// Two separate contacts carry the name Mia Schröder, which is what makes that name ambiguous in
// the tests below.
const QString s_miaFromPhone = QStringLiteral("vcard://personal/sha1-d2c074009a4ccd9fca43dbf5442f2cf1c01f449a");
const QString s_miaFromMailbox = QStringLiteral("vcard://personal/fd1ea52b-4558-4d75-9dcc-ace3bbae56ca");

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, while a readable file of zero length still gives a
    // 32-byte digest. Callers can therefore tell "not there" from "no content".
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}
}

void OrvelHandlesTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void OrvelHandlesTest::handleNamesOnePerson_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<QString>("uri");
    QTest::newRow("name as shown") << QStringLiteral("Anton Novák") << s_anton;
    QTest::newRow("name without accents, in small letters") << QStringLiteral("anton novak") << s_anton;
    // Case, accents, outer blanks and runs of inner blanks must not matter: this row and the one
    // before it both have to reach "Anton Novák".
    QTest::newRow("name in capitals, blanks doubled") << QStringLiteral("  ANTON   NOVÁK ") << s_anton;
    QTest::newRow("an e-mail address, not the preferred one") << QStringLiteral("anton2001@mailbox.example") << s_anton;
    QTest::newRow("an e-mail address in other case") << QStringLiteral("Ahmed.Khalil@Brightwater.example") << s_ahmed;
    QTest::newRow("contact URI") << s_anton << s_anton;
}

// show finds the person that a name, an address or a URI names.
void OrvelHandlesTest::handleNamesOnePerson()
{
    QFETCH(QString, handle);
    QFETCH(QString, uri);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun run = sandbox.run({QStringLiteral("show"), handle});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // value(0) yields an empty string when nothing was printed, so a silent run fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(run.lines().value(0), QStringLiteral("Person ") + uri);
}

// Merged by name and address, shown by number and by either name, taken apart by name and number.
void OrvelHandlesTest::mergeAndUnmergeByHandle()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun merge = sandbox.run({QStringLiteral("merge"), QStringLiteral("anton novak"), QStringLiteral("ahmed.khalil@brightwater.example")});
    QCOMPARE(merge.exitCode, 0);
    QCOMPARE(merge.err, QByteArray());
    QCOMPARE(merge.out, QByteArray("orvel://1\n"));

    // Either name now stands for the merged person.
    const OrvelRun show = sandbox.run({QStringLiteral("show"), QStringLiteral("1")});
    QCOMPARE(show.exitCode, 0);
    QCOMPARE(show.lines().value(0), QStringLiteral("Person orvel://1"));
    QCOMPARE(sandbox.run({QStringLiteral("show"), QStringLiteral("Ahmed Khalil")}).lines().value(0), QStringLiteral("Person orvel://1"));

    // The name of a contact that the person does not show names that contact: only it leaves.
    const OrvelRun takeOut = sandbox.run({QStringLiteral("unmerge"), QStringLiteral("ahmed khalil")});
    QCOMPARE(takeOut.exitCode, 0);
    // The output is the URI of the contact that left. Person 1 stays behind with Anton's contact
    // alone, which the last step needs.
    QCOMPARE(takeOut.lines(), QStringList{s_ahmed});
    QCOMPARE(sandbox.run({QStringLiteral("show"), QStringLiteral("Ahmed Khalil")}).lines().value(0), QStringLiteral("Person ") + s_ahmed);

    const OrvelRun unmerge = sandbox.run({QStringLiteral("unmerge"), QStringLiteral("1")});
    QCOMPARE(unmerge.exitCode, 0);
    QCOMPARE(unmerge.lines(), QStringList{s_anton});
}

void OrvelHandlesTest::handleOfSeveralPersonsListsThem_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The handle is stored apart from the arguments because its position varies by command, and
    // the error message must quote it as typed: "mia schroder", not "Mia Schröder".
    QTest::addColumn<QString>("handle");
    const QString mia = QStringLiteral("Mia Schröder");
    QTest::newRow("show") << QStringList{QStringLiteral("show"), mia} << mia;
    QTest::newRow("show, name without accents") << QStringList{QStringLiteral("show"), QStringLiteral("mia schroder")} << QStringLiteral("mia schroder");
    QTest::newRow("merge") << QStringList{QStringLiteral("merge"), s_anton, mia} << mia;
    QTest::newRow("unmerge") << QStringList{QStringLiteral("unmerge"), mia} << mia;
    QTest::newRow("keep-apart") << QStringList{QStringLiteral("keep-apart"), mia, s_anton} << mia;
}

// A name that several persons share changes nothing, exits 2 and lists each of them.
void OrvelHandlesTest::handleOfSeveralPersonsListsThem()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, handle);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // A listing runs first so that there is a database file to hash. Without the check for an
    // empty hash, two failed reads would compare equal and hide a missing file.
    QCOMPARE(sandbox.run({QStringLiteral("persons")}).exitCode, 0);
    const QByteArray before = fileHash(sandbox.databasePath());
    QVERIFY(!before.isEmpty());

    const OrvelRun run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    const QStringList errors = run.errorLines();
    // One heading plus two persons. A failed QCOMPARE leaves the function, so the at() calls below
    // stay within the list.
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors.at(0), QStringLiteral("orvel: \"%1\" names 2 persons; name one of them by its URI:").arg(handle));
    // The order is part of the expectation: the mailbox contact comes first, as its URI does in
    // text order ("fd1e" before "sha1").
    QCOMPARE(errors.at(1), QStringLiteral("  %1  Mia Schröder  mia.schroeder@mailbox.example").arg(s_miaFromMailbox));
    QCOMPARE(errors.at(2), QStringLiteral("  %1  Mia Schröder  mia.s@oldphone.example").arg(s_miaFromPhone));
    QCOMPARE(fileHash(sandbox.databasePath()), before);
}

void OrvelHandlesTest::handleOfNobodyFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("show a name") << QStringList{QStringLiteral("show"), QStringLiteral("Bob Jones")}
                                 << QStringLiteral("orvel: unknown person \"Bob Jones\"");
    QTest::newRow("show an address") << QStringList{QStringLiteral("show"), QStringLiteral("bob@nowhere.example")}
                                     << QStringLiteral("orvel: unknown person \"bob@nowhere.example\"");
    QTest::newRow("number of no person") << QStringList{QStringLiteral("show"), QStringLiteral("7")} << QStringLiteral("orvel: unknown person \"7\"");
    // One valid person does not rescue the command: the unknown second handle alone must make the
    // merge fail, with nothing on standard output.
    QTest::newRow("merge with a name of nobody") << QStringList{QStringLiteral("merge"), s_anton, QStringLiteral("Bob Jones")}
                                                 << QStringLiteral("orvel: unknown person \"Bob Jones\"");
    // A part of a name is no name.
    QTest::newRow("first name only") << QStringList{QStringLiteral("show"), QStringLiteral("Anton")} << QStringLiteral("orvel: unknown person \"Anton\"");
}

// Nobody by that handle: status 1 and one line, as for an unknown URI.
void OrvelHandlesTest::handleOfNobodyFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.errorLines().size(), 1);
    // Just the start is compared, so the line may continue after the message. On failure the whole
    // error output is shown.
    QVERIFY2(run.errorLines().first().startsWith(message), run.err.constData());
}

// Builds a main() with QCoreApplication, so the test needs no display. The moc include has to
// follow because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(OrvelHandlesTest)

#include "tst_orvelhandles.moc"
