// The commands of orvel that change something: merge, unmerge, add, delete.

#include "orvelprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

class OrvelEditingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase once, ahead of the other slots. A slot with a partner ending in
    // _data runs once per row of that partner, so the two names have to stay in step.
    void initTestCase();
    void mergeThenUnmergeShowsInPersons();
    void contactOfAMergedPersonStandsForIt();
    void mergeDuplicatesMergesEveryGroup();
    void refusedMergesFail_data();
    void refusedMergesFail();
    void mergedPersonIsNamedByTheFirstNamed_data();
    void mergedPersonIsNamedByTheFirstNamed();
    void rulesFindNearDuplicates_data();
    void rulesFindNearDuplicates();
    void phoneRegionApartFromTheLocale_data();
    void phoneRegionApartFromTheLocale();
    void keepApartHidesAGroupUntilForgotten();
    void explicitMergeAcrossADecision();
    void addThenDeleteAContact();
    void deleteRemovesTheContactsLink();
    void chainedMatchesAreOneGroup_data();
    void chainedMatchesAreOneGroup();
    void dryRunChangesNothing_data();
    void dryRunChangesNothing();
    void interactiveMergeAsksForEachGroup_data();
    void interactiveMergeAsksForEachGroup();
    void unmergedIdIsNotHandedOutAgain();
    void emptyResultsSaySoOnATerminal_data();
    void emptyResultsSaySoOnATerminal();
    void showSaysASharedAddressOnce();
    void addGoesToTheBookChosen_data();
    void addGoesToTheBookChosen();
    void addToABookThatIsNot_data();
    void addToABookThatIsNot();
    void addToABookWhoseFolderNameIsTaken();
    void setChangesAContact_data();
    void setChangesAContact();
    void setRefusals_data();
    void setRefusals();
};

namespace
{
// Fields of a line of orvel persons by position: 0 is the URI, 1 the name, 2 the number of
// contacts, 3 the e-mail addresses joined by a comma and a space. Empty fields are kept by
// split(), so the positions hold for persons without an address. Even an empty line gives one
// field, which is why at(0) is fine on whatever comes back.
QStringList columns(const QString &line)
{
    return line.split(QLatin1Char('\t'));
}

// The URIs of the persons called @p name, as orvel persons lists them.
QStringList urisOf(const OrvelSandbox &sandbox, const QString &name)
{
    QStringList uris;
    const QStringList lines = sandbox.run({QStringLiteral("persons")}).lines();
    for (const QString &line : lines) {
        // The whole name has to match, case included. value(1) gives an empty string for a line
        // without a second column, where at(1) would assert.
        if (columns(line).value(1) == name) {
            uris.append(columns(line).at(0));
        }
    }
    // The order is that of the listing. Tests that hand this list to merge therefore name the
    // contact listed first as the first one.
    return uris;
}

// Looks a person up by URI and returns its columns, or an empty list when no line has that URI.
// Callers read the result with value(), so a missing person makes a comparison fail instead of
// ending the test run on a bad index.
QStringList personLine(const OrvelSandbox &sandbox, const QString &uri)
{
    const QStringList lines = sandbox.run({QStringLiteral("persons")}).lines();
    for (const QString &line : lines) {
        if (columns(line).at(0) == uri) {
            return columns(line);
        }
    }
    return {};
}

// Runs @p statements on the person database file at @p path; returns the first column of the last.
QStringList query(const QString &path, const QStringList &statements)
{
    QStringList result;
    {
        // The inner block exists to end the lives of db and the queries before removeDatabase().
        // Qt wants no handle on a connection left when it is removed. The fixed connection name
        // can be used again by the next call because the connection is gone by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("orveltest"));
        db.setDatabaseName(path);
        if (db.open()) {
            // A statement that fails does not stop the ones after it, so a CREATE TABLE for a
            // table already present can stand in front of the statement that matters.
            for (const QString &statement : statements) {
                QSqlQuery q(db);
                q.exec(statement);
                // Emptied per statement, so rows of an earlier SELECT do not mix with those of the
                // last one. Statements such as CREATE have no rows and leave the list empty.
                result.clear();
                while (q.next()) {
                    result.append(q.value(0).toString());
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("orveltest"));
    return result;
}
}

// Fingerprint of a file's bytes, for telling whether a command wrote to it. A file that cannot be
// opened gives an empty array, so a caller has to check for that before it compares two results.
static QByteArray fileHash(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

void OrvelEditingTest::initTestCase()
{
    // Points the standard paths of this process at Qt's test locations instead of the user's own
    // folders. It has to come before the first sandbox is made.
    QStandardPaths::setTestModeEnabled(true);
}

// A merge makes one person of two in the next listing; unmerging it brings both back.
void OrvelEditingTest::mergeThenUnmergeShowsInPersons()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const int count = sandbox.run({QStringLiteral("persons")}).lines().size();
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    // The sandbox's own cards hold two persons of this name, which is what makes them a pair to
    // merge. Were the cards changed, this would fail here and not in some later, less clear check.
    QCOMPARE(aisha.size(), 2);
    // Kept whole, to show at the end that unmerging restores the listing line by line, order
    // included.
    const QStringList duplicatesBefore = sandbox.run({QStringLiteral("duplicates")}).lines();

    const OrvelRun merge = sandbox.run(QStringList{QStringLiteral("merge")} + aisha);
    QCOMPARE(merge.exitCode, 0);
    QCOMPARE(merge.err, QByteArray());
    // The first merge in a fresh database gets id 1. The output is compared with its newline, so
    // nothing else may be printed.
    QCOMPARE(merge.out, QByteArray("orvel://1\n"));

    // Two persons became one, so the listing is one line shorter.
    QCOMPARE(sandbox.run({QStringLiteral("persons")}).lines().size(), count - 1);
    QCOMPARE(urisOf(sandbox, QStringLiteral("Aisha Rahman")), QStringList{QStringLiteral("orvel://1")});
    const QStringList merged = personLine(sandbox, QStringLiteral("orvel://1"));
    QCOMPARE(merged.value(2), QStringLiteral("2"));
    // The two contacts have different addresses, and the merged person lists both in one column.
    QCOMPARE(merged.value(3).split(QStringLiteral(", ")).size(), 2);

    const QStringList show = sandbox.run({QStringLiteral("show"), QStringLiteral("orvel://1")}).lines();
    QCOMPARE(show.value(0), QStringLiteral("Person orvel://1"));
    QVERIFY(show.contains(QStringLiteral("  Contacts: 2")));
    for (const QString &uri : aisha) {
        QVERIFY2(show.contains(QStringLiteral("Contact ") + uri), qPrintable(uri));
    }
    // The merged person is no longer its own duplicate: one group (three lines and a gap) less.
    const QStringList duplicatesAfter = sandbox.run({QStringLiteral("duplicates")}).lines();
    QCOMPARE(duplicatesAfter.size(), duplicatesBefore.size() - 4);
    QVERIFY(!duplicatesAfter.join(QLatin1Char('\n')).contains(QStringLiteral("Aisha Rahman")));

    const OrvelRun unmerge = sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://1")});
    QCOMPARE(unmerge.exitCode, 0);
    QCOMPARE(unmerge.err, QByteArray());
    QStringList released = unmerge.lines();
    // The order in which unmerge prints the released URIs is not part of the check, so both sides
    // are sorted.
    released.sort();
    QStringList expected = aisha;
    expected.sort();
    QCOMPARE(released, expected);

    QCOMPARE(sandbox.run({QStringLiteral("persons")}).lines().size(), count);
    QStringList after = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    after.sort();
    QCOMPARE(after, expected);
    QCOMPARE(sandbox.run({QStringLiteral("duplicates")}).lines(), duplicatesBefore);
}

// merge and unmerge accept the URI of a contact of a merged person.
void OrvelEditingTest::contactOfAMergedPersonStandsForIt()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    const QStringList ahmed = urisOf(sandbox, QStringLiteral("Ahmed Khalil"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(ahmed.size(), 1);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).out, QByteArray("orvel://1\n"));

    // The contact names its person, which takes the other contact in.
    const OrvelRun merge = sandbox.run({QStringLiteral("merge"), ahmed.first(), aisha.last()});
    QCOMPARE(merge.exitCode, 0);
    QCOMPARE(merge.out, QByteArray("orvel://1\n"));
    QCOMPARE(personLine(sandbox, QStringLiteral("orvel://1")).value(2), QStringLiteral("3"));
    // The person kept its earlier name, so the name of the contact that joined is no longer listed
    // as a person.
    QVERIFY(urisOf(sandbox, QStringLiteral("Ahmed Khalil")).isEmpty());

    // Taking one contact out leaves the others merged.
    const OrvelRun unmerge = sandbox.run({QStringLiteral("unmerge"), ahmed.first()});
    QCOMPARE(unmerge.exitCode, 0);
    // Given the URI of one contact, unmerge releases that contact alone. Given the person's URI,
    // as in the test before, it releases them all.
    QCOMPARE(unmerge.lines(), ahmed);
    QCOMPARE(personLine(sandbox, QStringLiteral("orvel://1")).value(2), QStringLiteral("2"));
    QCOMPARE(urisOf(sandbox, QStringLiteral("Ahmed Khalil")), ahmed);
}

// merge --duplicates merges every group and prints the merged persons; nothing is left to find.
void OrvelEditingTest::mergeDuplicatesMergesEveryGroup()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const int count = sandbox.run({QStringLiteral("persons")}).lines().size();
    const QString duplicates = QString::fromUtf8(sandbox.run({QStringLiteral("duplicates")}).out);
    QStringList names;
    // A blank line separates the groups. The trimming takes off the final newline, so the last
    // block has the same shape as the others and its newlines can be counted in the same way.
    const QStringList blocks = duplicates.trimmed().split(QStringLiteral("\n\n"));
    int absorbed = 0;
    for (const QString &block : blocks) {
        // The header reads like "Smith, Zelda: 2 persons, matched by Phone", so the text before
        // the first colon and space is the name.
        names.append(block.section(QStringLiteral(": "), 0, 0));
        // A group of two is a header and two member lines, with 2 newlines between them: 2 - 1 = 1
        // person disappears in the merge. A group of three has 3 newlines and loses 2.
        absorbed += block.count(QLatin1Char('\n')) - 1; // members beyond the first
    }
    // Splitting an empty output still gives one empty block, so a size of one would not prove that
    // a group was found. More than one does, and it makes the order of the merged persons worth
    // comparing.
    QVERIFY(names.size() > 1);

    const OrvelRun run = sandbox.run({QStringLiteral("merge"), QStringLiteral("--duplicates")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    const QStringList lines = run.lines();
    QCOMPARE(lines.size(), names.size());
    QStringList mergedNames;
    for (const QString &line : lines) {
        QVERIFY2(line.startsWith(QLatin1String("orvel://")), qPrintable(line));
        mergedNames.append(columns(line).at(1));
    }
    // The merged persons come out in the order of the groups, under the names the groups' headers
    // had.
    QCOMPARE(mergedNames, names);

    // Each group leaves one person, so the listing shrinks by the members beyond the first, added
    // up over the groups.
    QCOMPARE(sandbox.run({QStringLiteral("persons")}).lines().size(), count - absorbed);
    const OrvelRun again = sandbox.run({QStringLiteral("duplicates")});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray());
    // With nothing to merge, a second run is a success that prints nothing.
    const OrvelRun nothing = sandbox.run({QStringLiteral("merge"), QStringLiteral("--duplicates")});
    QCOMPARE(nothing.exitCode, 0);
    QCOMPARE(nothing.out, QByteArray());
}

void OrvelEditingTest::refusedMergesFail_data()
{
    QTest::addColumn<bool>("duplicates");
    QTest::addColumn<QString>("message");
    // %1: the number of duplicate groups
    QTest::newRow("merge URIs") << false << QStringLiteral("orvel: the person database refused the merge: refused");
    // The number is filled in by the test, as the groups can be counted only once a sandbox
    // exists. The other message has no %1 and is compared as it is.
    QTest::newRow("merge --duplicates") << true << QStringLiteral("orvel: %1 group(s) of duplicates could not be merged");
}

// A database that refuses every write: the merge fails with status 1 and one line saying so.
void OrvelEditingTest::refusedMergesFail()
{
    QFETCH(bool, duplicates);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    // Counted before the trigger is in place, from the blocks between blank lines.
    const int groups = QString::fromUtf8(sandbox.run({QStringLiteral("duplicates")}).out).trimmed().split(QStringLiteral("\n\n")).size();
    // Works whether or not an earlier run has already created the table: if it has, the first
    // statement fails and the trigger is still created. From then on an INSERT into persons is
    // aborted with the text "refused", which ends the message expected for the merge by URIs.
    query(sandbox.databasePath(),
          {QStringLiteral("CREATE TABLE persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)"),
           QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON persons BEGIN SELECT RAISE(ABORT, 'refused'); END")});

    const OrvelRun run = duplicates ? sandbox.run({QStringLiteral("merge"), QStringLiteral("--duplicates")})
                                    : sandbox.run(QStringList{QStringLiteral("merge")} + aisha);
    QCOMPARE(run.exitCode, 1);
    // Other lines may appear on standard error, so only those that orvel itself prefixed are
    // compared. There has to be exactly one.
    const QStringList errors = run.errorLines().filter(QRegularExpression(QStringLiteral("^orvel: ")));
    QCOMPARE(errors, QStringList{duplicates ? message.arg(groups) : message});
    QCOMPARE(run.out, QByteArray());
    // A refused merge leaves both persons as they were, with no half-made person in the listing.
    QCOMPARE(urisOf(sandbox, QStringLiteral("Aisha Rahman")).size(), 2);
}

void OrvelEditingTest::mergedPersonIsNamedByTheFirstNamed_data()
{
    // A row is a sequence of merge commands, each a list of names in the order given on the
    // command line. The names double as handles here: merge takes them in place of URIs.
    QTest::addColumn<QList<QStringList>>("merges");
    QTest::addColumn<QString>("name");
    const QString bob = QStringLiteral("Bob Jones");
    const QString robert = QStringLiteral("Robert Jones");
    const QString rob = QStringLiteral("Rob Jones");
    const QString bobby = QStringLiteral("Bobby Jones");
    QTest::newRow("Bob first") << QList<QStringList>{{bob, robert}} << bob;
    QTest::newRow("Robert first") << QList<QStringList>{{robert, bob}} << robert;
    // The first merge makes a person called Bob Jones. In the second, Rob is named first but only
    // joins that person, so the name stays Bob Jones.
    QTest::newRow("a contact named first joins a person") << QList<QStringList>{{bob, robert}, {rob, bob}} << bob;
    QTest::newRow("a person named first takes a contact") << QList<QStringList>{{robert, bob}, {bob, rob}} << robert;
    // Bob and Robert become one person, Bobby and Rob another. The last merge joins the two, and
    // the name of the person named first, Bobby Jones, wins.
    QTest::newRow("two merged persons") << QList<QStringList>{{bob, robert}, {bobby, rob}, {bobby, bob}} << bobby;
}

// The name of the first contact named in the merge that made the person is its name, in every
// later run; later merges keep it.
void OrvelEditingTest::mergedPersonIsNamedByTheFirstNamed()
{
    QFETCH(QList<QStringList>, merges);
    QFETCH(QString, name);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Robert's URI sorts first: the rule is not the order of the URIs.
    const QList<QPair<QString, QString>> cards{{QStringLiteral("personal/robert.vcf"), QStringLiteral("Robert Jones")},
                                               {QStringLiteral("work/bob.vcf"), QStringLiteral("Bob Jones")},
                                               {QStringLiteral("personal/rob.vcf"), QStringLiteral("Rob Jones")},
                                               {QStringLiteral("work/bobby.vcf"), QStringLiteral("Bobby Jones")}};
    for (const auto &card : cards) {
        // The UID comes from the file name, so personal/robert.vcf gets the UID robert and the
        // four cards have distinct ones.
        QVERIFY(sandbox.writeCard(card.first, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + QFileInfo(card.first).baseName().toUtf8() + "\r\nFN:"
                                                  + card.second.toUtf8() + "\r\nEND:VCARD\r\n"));
    }

    QString person;
    for (const QStringList &merge : merges) {
        const OrvelRun run = sandbox.run(QStringList{QStringLiteral("merge")} + merge);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Overwritten by each merge: the person to look at is the one the last merge printed, as a
        // merge of two persons leaves only one of them.
        person = QString::fromUtf8(run.out).trimmed();
    }
    QVERIFY(person.startsWith(QLatin1String("orvel://")));

    const QStringList listed = sandbox.run({QStringLiteral("persons")}).lines().filter(QRegularExpression(QLatin1Char('^') + person + QLatin1Char('\t')));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().section(QLatin1Char('\t'), 1, 1), name);
    const OrvelRun show = sandbox.run({QStringLiteral("show"), person});
    QCOMPARE(show.exitCode, 0);
    // The name is the second line of show, right below the line with the person's URI.
    QCOMPARE(show.lines().value(1), QStringLiteral("  Name: ") + name);
    // The name is a handle of the person, as listed.
    const OrvelRun byName = sandbox.run({QStringLiteral("show"), name});
    QCOMPARE(byName.lines().value(0), QStringLiteral("Person ") + person);
}

namespace
{
// One human in two books: another spelling, the address in another case, the number written
// nationally. Phone numbers are read as German ones, whatever the locale (whose language the
// expected texts are in).
bool writeZelda(OrvelSandbox *sandbox)
{
    // With the region DE, 030 5550001 loses its leading 0 and gains 49, which makes it the same
    // number as +49 30 5550001. A test that wants another region has to set it after this call.
    sandbox->environment.insert(QStringLiteral("ORVEL_PHONE_REGION"), QStringLiteral("DE"));
    return sandbox->writeCard(QStringLiteral("personal/zelda.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zelda\r\nFN:Smith\\, Zelda\r\nEMAIL:zelda@example.org\r\n"
                              "TEL:+49 30 5550001\r\nEND:VCARD\r\n")
        && sandbox->writeCard(QStringLiteral("work/zelda.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zelda\r\nFN:zelda smith\r\nEMAIL:Zelda@Example.ORG\r\n"
                              "TEL:030 5550001\r\nEND:VCARD\r\n");
}

// The header line of the group that holds Zelda, or an empty string.
QString zeldaGroup(const OrvelSandbox &sandbox, const QStringList &arguments, int *exitCode = nullptr)
{
    const OrvelRun run = sandbox.run(QStringList{QStringLiteral("duplicates")} + arguments);
    if (exitCode) {
        *exitCode = run.exitCode;
    }
    const QStringList blocks = QString::fromUtf8(run.out).split(QStringLiteral("\n\n"));
    for (const QString &block : blocks) {
        // Both URIs in one block mean one group. The sandbox's other cards may form groups of
        // their own under the same rules, and those are passed over.
        if (block.contains(QLatin1String("vcard://personal/zelda")) && block.contains(QLatin1String("vcard://work/zelda"))) {
            return block.section(QLatin1Char('\n'), 0, 0);
        }
    }
    // An empty string stands for "not grouped", which the rows of the tests use as their expected
    // header.
    return QString();
}
}

// The expected header is empty where the rule must not match the two cards. The rows show which
// rule bridges which difference in spelling.
void OrvelEditingTest::rulesFindNearDuplicates_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("header");
    // Without --rules the result is that of the exact rule: "Smith, Zelda" and "zelda smith" are
    // not the same name, so there is no group.
    QTest::newRow("exact names by default") << QStringList() << QString();
    QTest::newRow("exact") << QStringList{"--rules", "exact"} << QString();
    QTest::newRow("similar-name") << QStringList{"--rules", "similar-name"} << "Smith, Zelda: 2 persons, matched by Similar name";
    // Also covers the form with an equals sign. The addresses differ in case alone and still
    // match.
    QTest::newRow("email") << QStringList{"--rules=email"} << "Smith, Zelda: 2 persons, matched by E-mail";
    QTest::newRow("phone") << QStringList{"--rules", "phone"} << "Smith, Zelda: 2 persons, matched by Phone";
    // The rules are given as phone,email but reported as E-mail, Phone: the header has an order of
    // its own and does not follow the argument.
    QTest::newRow("two rules") << QStringList{"--rules", "phone,email"} << "Smith, Zelda: 2 persons, matched by E-mail, Phone";
    // Exact names are among the rules asked for here but not in the header, which lists the rules
    // that matched and not those that were tried.
    QTest::newRow("all") << QStringList{"--rules", "all"} << "Smith, Zelda: 2 persons, matched by Similar name, E-mail, Phone";
}

// --rules chooses what makes duplicates, and each group says which matched it.
void OrvelEditingTest::rulesFindNearDuplicates()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, header);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(writeZelda(&sandbox));
    int exitCode = -1;
    // The call fills in exitCode as well, so the check of the status has to come after it. Finding
    // no group is a success too: the status is 0 in the rows with an empty header.
    QCOMPARE(zeldaGroup(sandbox, arguments, &exitCode), header);
    QCOMPARE(exitCode, 0);
}

// The two cards match by phone only if 030 5550001 is read as a German number, so a match tells
// which country was used.
void OrvelEditingTest::phoneRegionApartFromTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("matched");
    // The C locale names no country, so the match can come only from the region given.
    QTest::newRow("region given") << QStringLiteral("C.UTF-8") << QStringLiteral("DE") << true;
    QTest::newRow("region in lower case") << QStringLiteral("C.UTF-8") << QStringLiteral("de") << true;
    // The region wins over the locale: read as a number of the US, 030 5550001 is not +49 30
    // 5550001.
    QTest::newRow("region over the locale's") << QStringLiteral("de_DE.UTF-8") << QStringLiteral("US") << false;
    // The variable is set to an empty value here, not taken out of the environment, and that
    // counts as no region.
    QTest::newRow("no region: the locale's") << QStringLiteral("de_DE.UTF-8") << QString() << true;
    QTest::newRow("not a region: the locale's") << QStringLiteral("de_DE.UTF-8") << QStringLiteral("Germany") << true;
    // With no country from either side the national number cannot be completed, so it matches
    // nothing. The status is still 0.
    QTest::newRow("neither") << QStringLiteral("C.UTF-8") << QString() << false;
}

// ORVEL_PHONE_REGION, a two-letter code, says whose national numbers the phone rule reads;
// without one (or with anything else) the locale's country does.
void OrvelEditingTest::phoneRegionApartFromTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, region);
    QFETCH(bool, matched);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(writeZelda(&sandbox));
    // LC_ALL takes precedence over the other locale variables, so the machine's own settings do
    // not decide the result.
    sandbox.environment.insert(QStringLiteral("LC_ALL"), locale);
    // Replaces the DE that writeZelda() put there, which is why it comes after that call.
    sandbox.environment.insert(QStringLiteral("ORVEL_PHONE_REGION"), region);
    int exitCode = -1;
    QCOMPARE(!zeldaGroup(sandbox, {QStringLiteral("--rules"), QStringLiteral("phone")}, &exitCode).isEmpty(), matched);
    QCOMPARE(exitCode, 0);
}

// keep-apart takes a suggestion away for good, --forget brings it back, and merging under the
// same rules finds it again.
void OrvelEditingTest::keepApartHidesAGroupUntilForgotten()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(writeZelda(&sandbox));
    const QStringList all{QStringLiteral("--rules"), QStringLiteral("all")};
    // Shows that the group is there to begin with. Without this, the empty result after keep-apart
    // would prove nothing.
    QVERIFY(!zeldaGroup(sandbox, all).isEmpty());

    const OrvelRun keep = sandbox.run({QStringLiteral("keep-apart"), QStringLiteral("vcard://personal/zelda"), QStringLiteral("vcard://work/zelda")});
    QCOMPARE(keep.exitCode, 0);
    QCOMPARE(keep.out, QByteArray());
    QCOMPARE(keep.err, QByteArray());
    QCOMPARE(zeldaGroup(sandbox, all), QString());
    const OrvelRun mergeKept = sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates")} + all);
    QCOMPARE(mergeKept.exitCode, 0);
    // Other groups of the sandbox may be merged by this run, so the output need not be empty; it
    // must just not mention this pair.
    QVERIFY(!mergeKept.out.contains("zelda"));

    // The URIs are given in the opposite order from before: a decision is about the pair,
    // whichever contact is named first.
    const OrvelRun forget = sandbox.run({QStringLiteral("keep-apart"), QStringLiteral("--forget"), QStringLiteral("vcard://work/zelda"),
                                         QStringLiteral("vcard://personal/zelda")});
    QCOMPARE(forget.exitCode, 0);
    QCOMPARE(forget.out, QByteArray());
    QVERIFY(!zeldaGroup(sandbox, all).isEmpty());
    const OrvelRun merge = sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates")} + all);
    QCOMPARE(merge.exitCode, 0);
    // The tabs around the name and the 2 make this a match of whole columns: the name, then a
    // count of two contacts.
    QVERIFY2(merge.out.contains("\tSmith, Zelda\t2\t"), merge.out.constData());
}

// Persons kept apart may still be merged by name; the merge forgets the decision.
void OrvelEditingTest::explicitMergeAcrossADecision()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(writeZelda(&sandbox));
    const QString personal = QStringLiteral("vcard://personal/zelda");
    const QString work = QStringLiteral("vcard://work/zelda");
    QCOMPARE(sandbox.run({QStringLiteral("keep-apart"), personal, work}).exitCode, 0);
    const QString decisions = QStringLiteral("SELECT firstContactID || ' ' || secondContactID FROM keepApart");
    // One decision is one row. Seeing it here also gives the empty result after the merge its
    // meaning, as the same statement is known to work.
    QCOMPARE(query(sandbox.databasePath(), {decisions}), QStringList{personal + QLatin1Char(' ') + work});

    // An explicit merge goes ahead without --forget, unlike merge --duplicates, which passes over
    // a pair kept apart.
    const OrvelRun merge = sandbox.run({QStringLiteral("merge"), work, personal});
    QCOMPARE(merge.exitCode, 0);
    QVERIFY2(merge.out.startsWith("orvel://"), merge.out.constData());
    QCOMPARE(query(sandbox.databasePath(), {decisions}), QStringList());
}

// add writes a card and prints its URI; delete removes it again; a second delete fails.
void OrvelEditingTest::addThenDeleteAContact()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // A repeated all-email key adds a further address and does not replace the one before. The
    // listing below shows the two in the order given.
    const OrvelRun add = sandbox.run({QStringLiteral("add"), QStringLiteral("name=Zoë Quinn"), QStringLiteral("all-email=zoe@one.example"),
                                      QStringLiteral("all-email=zoe@two.example"), QStringLiteral("phoneNumber=+1 555 0100")});
    QCOMPARE(add.exitCode, 0);
    QCOMPARE(add.err, QByteArray());
    QCOMPARE(add.lines().size(), 1);
    const QString uri = add.lines().first();
    QVERIFY2(uri.startsWith(QLatin1String("vcard://")), qPrintable(uri));

    QCOMPARE(personLine(sandbox, uri), (QStringList{uri, QStringLiteral("Zoë Quinn"), QStringLiteral("1"), QStringLiteral("zoe@one.example, zoe@two.example")}));
    const QStringList show = sandbox.run({QStringLiteral("show"), uri}).lines();
    QVERIFY(show.contains(QStringLiteral("  Phone: +1 555 0100")));

    QStringList files;
    // Looks into the card files themselves, so the test does not rely on orvel's own listing to
    // prove that something was written.
    QDirIterator it(sandbox.addressBooks(), {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The name is searched as the UTF-8 bytes of its ë. The space after \xab also ends the
        // hexadecimal escape, which would otherwise take in following letters that are hexadecimal
        // digits.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Zo\xc3\xab Quinn")) {
            files.append(file.fileName());
        }
    }
    // Exactly one card was written, and its path is kept to check that delete removes that file.
    QCOMPARE(files.size(), 1);

    const OrvelRun remove = sandbox.run({QStringLiteral("delete"), uri});
    QCOMPARE(remove.exitCode, 0);
    QCOMPARE(remove.err, QByteArray());
    QVERIFY(!QFile::exists(files.first()));
    QVERIFY(personLine(sandbox, uri).isEmpty());

    const OrvelRun again = sandbox.run({QStringLiteral("delete"), uri});
    QCOMPARE(again.exitCode, 1);
    // A contact that is already gone is an error with status 1, and the message repeats the URI
    // given.
    QCOMPARE(again.errorLines(), QStringList{QStringLiteral("orvel: unknown contact URI ") + uri});
}

// Deleting a contact of a merged person takes it out of the person and out of the database.
void OrvelEditingTest::deleteRemovesTheContactsLink()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).exitCode, 0);

    const OrvelRun remove = sandbox.run({QStringLiteral("delete"), aisha.first()});
    QCOMPARE(remove.exitCode, 0);
    QCOMPARE(personLine(sandbox, QStringLiteral("orvel://1")).value(2), QStringLiteral("1"));
    // Read from the database directly, since the listing alone could hide a link to a contact that
    // no longer exists. The contact left is the only row.
    QCOMPARE(query(sandbox.databasePath(), {QStringLiteral("SELECT contactID FROM persons ORDER BY contactID")}), QStringList{aisha.last()});
}

// The position matters because a search that compares persons one after another could join the
// first two cards and miss the third, or the reverse, depending on where the link stands.
void OrvelEditingTest::chainedMatchesAreOneGroup_data()
{
    // Which of the three cards, in the order of their files, shares the others' address and number.
    QTest::addColumn<int>("link");
    QTest::newRow("link first") << 0;
    QTest::newRow("link in the middle") << 1;
    QTest::newRow("link last") << 2;
}

// Ann and the link share an address, Bea and the link a number: duplicates, --dry-run and
// merge --duplicates all see one group of the three, wherever the link comes in the list.
void OrvelEditingTest::chainedMatchesAreOneGroup()
{
    QFETCH(int, link);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Makes 030 5550099 and +49 30 5550099 the same number, which is what ties Bea to the link.
    sandbox.environment.insert(QStringLiteral("ORVEL_PHONE_REGION"), QStringLiteral("DE"));
    QDir books(sandbox.addressBooks());
    // The sandbox's own books go away first, so the counts below are exact: three cards in one
    // book named chain, and nothing else.
    QVERIFY(books.removeRecursively() && QDir().mkpath(sandbox.addressBooks() + QLatin1String("/chain")));
    QList<QByteArray> cards{"FN:Ann Chain\r\nEMAIL:chain@example.org\r\n", "FN:Bea Other\r\nTEL:030 5550099\r\n"};
    // The position decides the file name: with link 1 the order is Ann, Cy, Bea in 0.vcf, 1.vcf
    // and 2.vcf. Ann and Bea have nothing in common themselves, so only Cy can bring them
    // together.
    cards.insert(link, "FN:Cy Link\r\nEMAIL:chain@example.org\r\nTEL:+49 30 5550099\r\n");
    for (int i = 0; i < cards.size(); ++i) {
        QVERIFY(sandbox.writeCard(QStringLiteral("chain/%1.vcf").arg(i),
                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + QByteArray::number(i) + "\r\n" + cards.at(i) + "END:VCARD\r\n"));
    }
    const QStringList rules{QStringLiteral("--rules"), QStringLiteral("email,phone")};

    const OrvelRun duplicates = sandbox.run(QStringList{QStringLiteral("duplicates")} + rules);
    QCOMPARE(duplicates.exitCode, 0);
    const QStringList lines = duplicates.lines();
    // One header and three members. Two overlapping pairs would print 3 + 1 + 3 = 7 lines instead.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.first().contains(QLatin1String(": 3 persons, matched by ")), qPrintable(lines.first()));
    // Has to run before the real merge, while there is still a group to list. The output is
    // compared byte for byte with that of duplicates.
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--dry-run")} + rules).out,
             duplicates.out);

    const OrvelRun merge = sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates")} + rules);
    QCOMPARE(merge.exitCode, 0);
    QCOMPARE(merge.err, QByteArray());
    QCOMPARE(merge.lines().size(), 1);
    // The third column is the number of contacts, so one person holds all three cards.
    QCOMPARE(columns(merge.lines().first()).value(2), QStringLiteral("3"));
    QCOMPARE(sandbox.run({QStringLiteral("persons")}).lines().size(), 1);
}

// An empty list leaves the default rule in force; the other row checks the same with all the
// rules.
void OrvelEditingTest::dryRunChangesNothing_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::newRow("exact names") << QStringList();
    QTest::newRow("every rule") << QStringList{QStringLiteral("--rules"), QStringLiteral("all")};
}

// --dry-run lists what merge --duplicates would merge, as duplicates lists it, and leaves the
// file as it was; the same merge without it does change the file.
void OrvelEditingTest::dryRunChangesNothing()
{
    QFETCH(QStringList, rules);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun duplicates = sandbox.run(QStringList{QStringLiteral("duplicates")} + rules);
    // Two groups of two persons print 3 + 1 + 3 = 7 lines, the least this accepts. The dry run
    // thus has something it could have merged.
    QVERIFY(duplicates.lines().size() > 6);
    // Taken after duplicates has run, so that whatever a reading command writes when it first
    // opens the database is already in the file. The check for an empty hash makes sure that the
    // file exists.
    const QByteArray before = fileHash(sandbox.databasePath());
    QVERIFY(!before.isEmpty());

    const OrvelRun dryRun = sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--dry-run")} + rules);
    QCOMPARE(dryRun.exitCode, 0);
    QCOMPARE(dryRun.err, QByteArray());
    QCOMPARE(dryRun.out, duplicates.out);
    QCOMPARE(fileHash(sandbox.databasePath()), before);
    // The unchanged hash says that the file was not written; this says that it holds no links at
    // all. The hash is taken first, so that opening the database here cannot affect it.
    QCOMPARE(query(sandbox.databasePath(), {QStringLiteral("SELECT COUNT(*) FROM persons")}), QStringList{QStringLiteral("0")});

    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates")} + rules).exitCode, 0);
    // The counterpart that gives the check above its worth: a real merge does change the hash of
    // this very file.
    QVERIFY(fileHash(sandbox.databasePath()) != before);
}

// The input is what a user would type, and the last column counts the prompts shown, so a row also
// tells where the asking stops.
void OrvelEditingTest::interactiveMergeAsksForEachGroup_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<bool>>("merged"); // per group of 'orvel duplicates', in its order
    QTest::addColumn<int>("questions");
    // Three prompts: y for the first group, n for the second, q at the third. The q merges nothing
    // and ends the run, so groups after it are not asked about.
    QTest::newRow("yes, no, quit") << QByteArray("y\nn\nq\n") << QList<bool>{true, false, false} << 3;
    // A capital Y counts as yes.
    QTest::newRow("no, then yes") << QByteArray("n\nY\nq\n") << QList<bool>{false, true, false} << 3;
    // "maybe" is no answer, so the first group is asked about twice. The q at the second group
    // makes the third prompt.
    QTest::newRow("an answer asked again") << QByteArray("maybe\ny\nq\n") << QList<bool>{true, false} << 3;
    // \x04 is Ctrl-D, which a terminal turns into the end of input at the start of a line. It
    // comes at the second prompt and acts like q: the first merge stands and the status is 0.
    QTest::newRow("end of input") << QByteArray("y\n\x04") << QList<bool>{true, false} << 2;
}

// On a terminal, --interactive shows each group, asks, and merges only those accepted.
void OrvelEditingTest::interactiveMergeAsksForEachGroup()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<bool>, merged);
    QFETCH(int, questions);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList groups = QString::fromUtf8(sandbox.run({QStringLiteral("duplicates")}).out).trimmed().split(QStringLiteral("\n\n"));
    // There is at least one group beyond those the row speaks of, so the test can see that
    // quitting leaves the rest alone.
    QVERIFY(groups.size() > merged.size());

    const OrvelRun run = sandbox.runOnTerminal({QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--interactive")}, input);
    QCOMPARE(run.exitCode, 0);
    const QString shown = QString::fromUtf8(run.out);
    // The text has the count 2 in it, so this relies on the groups asked about being pairs.
    QCOMPARE(shown.count(QStringLiteral("Merge these 2 persons? [y/n/q] ")), questions);
    // The first group is shown before its question, in the same form as duplicates prints it.
    QVERIFY2(shown.startsWith(groups.first() + QLatin1Char('\n')), qPrintable(shown));

    for (int i = 0; i < groups.size(); ++i) {
        const QString name = groups.at(i).section(QStringLiteral(": "), 0, 0);
        const QStringList uris = urisOf(sandbox, name);
        // Groups past the end of the list were not accepted, so they are expected to be untouched.
        const bool wanted = merged.value(i, false);
        // The default rule matches exact names, so both members of a pair go by the name in the
        // header: two persons of that name before a merge, one after it.
        QVERIFY2(uris.size() == (wanted ? 1 : 2), qPrintable(name));
        QCOMPARE(uris.first().startsWith(QLatin1String("orvel://")), wanted);
    }
}

// The newest person dissolved, the next merge gets an id of its own: one that was saved
// never comes to name someone else.
void OrvelEditingTest::unmergedIdIsNotHandedOutAgain()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    const QStringList mia = urisOf(sandbox, QStringLiteral("Mia Schröder"));
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).out, QByteArray("orvel://1\n"));
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + mia).out, QByteArray("orvel://2\n"));
    QCOMPARE(sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://2")}).exitCode, 0);
    // Id 2 is free again, yet the same two contacts now get 3.
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + mia).out, QByteArray("orvel://3\n"));
    QCOMPARE(sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://3")}).exitCode, 0);
    QCOMPARE(sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://1")}).exitCode, 0);
    // No person is left at this point, and still the next id is 4 and not 1. The highest id given
    // out therefore has to be remembered between runs, and cannot be worked out from the persons
    // that exist.
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).out, QByteArray("orvel://4\n"));
}

void OrvelEditingTest::emptyResultsSaySoOnATerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The %1 stays open until the test knows its sandbox's folder.
    const QString place = QStringLiteral("Contacts come from the vCard folder %1");
    QTest::newRow("persons") << QStringList{QStringLiteral("persons")} << QStringLiteral("No persons found. ") + place;
    // The message says how many persons were compared and by which rules; without --rules that is
    // exact.
    QTest::newRow("duplicates") << QStringList{QStringLiteral("duplicates")} << QStringLiteral("No duplicates found among 0 persons (rules: exact). ") + place;
    QTest::newRow("merge --duplicates") << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates")}
                                        << QStringLiteral("No duplicates found among 0 persons (rules: exact). ") + place;
}

// Someone who reads an empty result is told what it means and where contacts come from (a
// program that reads it gets nothing, as emptyAddressBookListsNothing checks).
void OrvelEditingTest::emptyResultsSaySoOnATerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The folder is made again right after its removal, so it exists but holds no books. This is
    // the case of an empty source, not of a missing one.
    QVERIFY(QDir(sandbox.addressBooks()).removeRecursively() && QDir().mkpath(sandbox.addressBooks()));
    const OrvelRun run = sandbox.runOnTerminal(arguments);
    QCOMPARE(run.exitCode, 0);
    // Just the beginning is compared, so the line may go on after the folder.
    QVERIFY2(QString::fromUtf8(run.out).startsWith(message.arg(sandbox.addressBooks())), run.out.constData());
    // The whole message is one line, whatever follows the folder's name.
    QCOMPARE(run.out.count('\n'), 1);
}

// A merged person's addresses are its contacts' together: one that both hold (in any case),
// and the preferred one among all of them, are said once.
void OrvelEditingTest::showSaysASharedAddressOnce()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The two cards share one address, in different case, and one phone number. The first card
    // also has an address of its own, so the merged list has two different ones.
    QVERIFY(sandbox.writeCard(QStringLiteral("work/sam-one.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:sam-one\r\nFN:Sam One\r\nEMAIL:shared@sam.example\r\nEMAIL:one@sam.example\r\n"
                              "TEL:+1 555 0101\r\nEND:VCARD\r\n"));
    QVERIFY(sandbox.writeCard(QStringLiteral("work/sam-two.vcf"),
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:sam-two\r\nFN:Sam Two\r\nEMAIL:Shared@Sam.example\r\nTEL:+1 555 0101\r\nEND:VCARD\r\n"));
    QCOMPARE(sandbox.run({QStringLiteral("merge"), QStringLiteral("vcard://work/sam-one"), QStringLiteral("vcard://work/sam-two")}).exitCode, 0);

    const OrvelRun show = sandbox.run({QStringLiteral("show"), QStringLiteral("orvel://1")});
    QCOMPARE(show.exitCode, 0);
    // The person's own block ends at the first blank line. The blocks of its contacts follow and
    // may repeat the addresses, so they are cut off before counting.
    const QStringList person = QString::fromUtf8(show.out).section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
    QCOMPARE(person.value(0), QStringLiteral("Person orvel://1"));
    QVERIFY2(person.contains(QStringLiteral("  E-mail: shared@sam.example, one@sam.example")), qPrintable(person.join(QLatin1Char('\n'))));
    QVERIFY2(person.contains(QStringLiteral("  Phone: +1 555 0101")), qPrintable(person.join(QLatin1Char('\n'))));
    // One line for e-mail in all, so the preferred address does not get a line of its own beside
    // the list.
    QCOMPARE(person.filter(QStringLiteral("E-mail")).size(), 1);
}

namespace
{
// The .vcf files below @p folder that hold @p text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The text is compared as raw bytes, so names outside ASCII have to be passed in UTF-8. A
        // file that cannot be read counts as not holding the text.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            files.append(QFileInfo(file.fileName()).absoluteFilePath());
        }
    }
    return files;
}
}

void OrvelEditingTest::addGoesToTheBookChosen_data()
{
    QTest::addColumn<QString>("book");
    QTest::newRow("the first book") << QStringLiteral("personal");
    QTest::newRow("another book") << QStringLiteral("work");
}

// The card is written into the folder of the book named, and listed with every other book.
void OrvelEditingTest::addGoesToTheBookChosen()
{
    QFETCH(QString, book);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const int before = sandbox.run({QStringLiteral("persons")}).lines().size();
    const OrvelRun add = sandbox.run({QStringLiteral("add"), QStringLiteral("--book"), book, QStringLiteral("name=Zoë Quinn")});
    QCOMPARE(add.exitCode, 0);
    QCOMPARE(add.err, QByteArray());
    QCOMPARE(add.lines().size(), 1);
    QVERIFY2(add.lines().first().startsWith(QStringLiteral("vcard://%1/").arg(book)), add.out.constData());
    const QStringList files = filesHolding(sandbox.addressBooks(), "Zo\xc3\xab Quinn");
    QCOMPARE(files.size(), 1);
    // The file lies directly in the book's folder, not in a folder below it and not in another
    // book.
    QCOMPARE(QFileInfo(files.first()).absolutePath(), QFileInfo(sandbox.addressBooks() + QLatin1Char('/') + book).absoluteFilePath());
    // The listing is asked for without --book, so it covers the other books too and grows by
    // exactly one person.
    QCOMPARE(sandbox.run({QStringLiteral("persons")}).lines().size(), before + 1);
}

void OrvelEditingTest::addToABookThatIsNot_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("linkTo"); // a folder of that name linking to this book, if any
    QTest::newRow("no folder of that name") << QStringLiteral("holiday") << QString();
    // The source reads the book once, under its own name.
    QTest::newRow("a link to a book") << QStringLiteral("work-link") << QStringLiteral("work");
}

// A book that is not there fails, and nothing is written anywhere.
void OrvelEditingTest::addToABookThatIsNot()
{
    QFETCH(QString, book);
    QFETCH(QString, linkTo);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (!linkTo.isEmpty()) {
        // The target is relative, so it is resolved from the folder that holds the link, and
        // work-link leads to the work folder beside it.
        QVERIFY(QFile::link(linkTo, sandbox.addressBooks() + QLatin1Char('/') + book));
    }
    const OrvelRun add = sandbox.run({QStringLiteral("add"), QStringLiteral("--book"), book, QStringLiteral("name=Zoë Quinn")});
    QCOMPARE(add.exitCode, 1);
    QCOMPARE(add.out, QByteArray());
    QVERIFY2(add.err.contains("no vCard address book " + book.toUtf8()), add.err.constData());
    // Nothing was written in any book. For the link this includes the folder it leads to.
    QVERIFY(filesHolding(sandbox.addressBooks(), "Zo\xc3\xab Quinn").isEmpty());
    // The same option on show ends with status 2, although work is a book of this sandbox; a book
    // that add could not find gave 1.
    const OrvelRun elsewhere = sandbox.run({QStringLiteral("show"), QStringLiteral("--book"), QStringLiteral("work"), QStringLiteral("Bob")});
    QCOMPARE(elsewhere.exitCode, 2);
}

// A second folder of a book's name is a book by the name its contacts' URIs carry, and --book
// finds it by that name: the command names the books as the source does.
void OrvelEditingTest::addToABookWhoseFolderNameIsTaken()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The folder is called work like one in the first source folder, but lies under a second one.
    const QString second = sandbox.path(QStringLiteral("second/work"));
    QVERIFY(QDir().mkpath(second));
    QFile card(second + QStringLiteral("/zed.vcf"));
    QVERIFY(card.open(QIODevice::WriteOnly));
    QVERIFY(card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zed-one\r\nFN:Zed One\r\nEND:VCARD\r\n") > 0);
    // Closed before orvel runs, so that the buffered card is on disk when it is read.
    card.close();
    // runBare() is given the database and both source folders here. The sandbox's own folder comes
    // first, so its work book has the plain name and the second one needs another.
    const QStringList bothRoots{QStringLiteral("--db"), sandbox.databasePath(), QStringLiteral("--source-dir"), sandbox.addressBooks(),
                                QStringLiteral("--source-dir"), sandbox.path(QStringLiteral("second"))};

    QString book;
    const OrvelRun persons = sandbox.runBare(bothRoots + QStringList{QStringLiteral("persons")});
    QCOMPARE(persons.exitCode, 0);
    for (const QString &line : persons.lines()) {
        if (columns(line).value(1) == QLatin1String("Zed One")) {
            // The name of the second book is read from the URI of its contact, since the test
            // knows only how it begins. For a vcard URI the host is the book.
            book = QUrl(columns(line).at(0)).host();
        }
    }
    // Also fails when Zed One was not listed, as the name is then still empty.
    QVERIFY2(book.startsWith(QLatin1String("work-")), persons.out.constData());

    const OrvelRun add = sandbox.runBare(bothRoots + QStringList{QStringLiteral("add"), QStringLiteral("--book"), book, QStringLiteral("name=Zoë Quinn")});
    QCOMPARE(add.exitCode, 0);
    QCOMPARE(add.err, QByteArray());
    QVERIFY2(add.lines().value(0).startsWith(QStringLiteral("vcard://%1/").arg(book)), add.out.constData());
    const QStringList files = filesHolding(sandbox.path(QStringLiteral("second")), "Zo\xc3\xab Quinn");
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(files.first()).absolutePath(), QFileInfo(second).absoluteFilePath());
    // The first work folder got nothing, so the two books of that folder name were not confused.
    QVERIFY(filesHolding(sandbox.addressBooks(), "Zo\xc3\xab Quinn").isEmpty());
}

void OrvelEditingTest::setChangesAContact_data()
{
    // The URI is known only after the contact has been added, so an empty handle tells the test to
    // use it.
    QTest::addColumn<QString>("handle"); // empty: the contact URI
    QTest::newRow("by its URI") << QString();
    QTest::newRow("by the person's name") << QStringLiteral("Zoë Quinn");
}

// Every property given is written into the card's file, in the book it came from.
void OrvelEditingTest::setChangesAContact()
{
    QFETCH(QString, handle);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun add = sandbox.run({QStringLiteral("add"), QStringLiteral("--book"), QStringLiteral("work"), QStringLiteral("name=Zoë Quinn")});
    QCOMPARE(add.exitCode, 0);
    const QString uri = add.lines().value(0);
    // The handle by name is the old name, which the same command then changes. The contact is
    // found first and changed afterwards.
    const OrvelRun set = sandbox.run({QStringLiteral("set"), handle.isEmpty() ? uri : handle, QStringLiteral("name=Zoë Quinn-Park"),
                                      QStringLiteral("all-email=zoe@one.example"), QStringLiteral("all-email=zoe@two.example")});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(set.err, QByteArray());
    QCOMPARE(set.out, QByteArray());
    // The URI is the one that add printed: renaming a contact does not change it, so it stays
    // usable as a handle.
    QCOMPARE(personLine(sandbox, uri),
             (QStringList{uri, QStringLiteral("Zoë Quinn-Park"), QStringLiteral("1"), QStringLiteral("zoe@one.example, zoe@two.example")}));
    const QStringList files = filesHolding(sandbox.addressBooks(), "zoe@two.example");
    QCOMPARE(files.size(), 1);
    // The changed card is still in the work book, where it was added, and there is just one file
    // with the new address.
    QVERIFY(files.first().contains(QLatin1String("/work/")));
}

void OrvelEditingTest::setRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("an unknown contact") << QStringList{QStringLiteral("vcard://work/nobody"), QStringLiteral("name=X")} << 1
                                        << QStringLiteral("unknown contact URI vcard://work/nobody");
    // The test replaces this text with the URI of the Aisha contact in the personal book, which it
    // learns from the listing.
    QTest::newRow("a key the book cannot change") << QStringList{QStringLiteral("Aisha Rahman <personal>"), QStringLiteral("all-groups=x")} << 1
                                                  << QStringLiteral("did not take all-groups");
    // A merged person has no card of its own, so with two contacts set cannot tell which one to
    // change and asks for it to be named.
    QTest::newRow("a person of two contacts") << QStringList{QStringLiteral("orvel://1"), QStringLiteral("name=X")} << 2
                                              << QStringLiteral("orvel://1 is a person of 2 contacts; name the contact to change:");
    QTest::newRow("no property") << QStringList{QStringLiteral("orvel://1")} << 2 << QStringLiteral("set: needs a URI and at least one KEY=VALUE");
    QTest::newRow("no KEY=VALUE") << QStringList{QStringLiteral("orvel://1"), QStringLiteral("name")} << 2
                                  << QStringLiteral("set: expected KEY=VALUE, got \"name\"");
}

// What set cannot do fails with its reason and leaves every file as it was.
void OrvelEditingTest::setRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).lines(), QStringList{QStringLiteral("orvel://1")});
    const QStringList personal = aisha.filter(QStringLiteral("vcard://personal/"));
    // Rows without the text keep their arguments as they are. QFETCH made a local copy, so the row
    // itself does not change.
    arguments.replaceInStrings(QStringLiteral("Aisha Rahman <personal>"), personal.value(0));
    // BEGIN:VCARD opens every vCard, so this picks out all the cards and not just those of one
    // contact.
    const QStringList before = filesHolding(sandbox.addressBooks(), "BEGIN:VCARD");
    QByteArray contents;
    for (const QString &file : before) {
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        contents += read.readAll();
    }

    const OrvelRun set = sandbox.run(QStringList{QStringLiteral("set")} + arguments);
    QCOMPARE(set.exitCode, exitCode);
    QVERIFY2(set.err.contains(message.toUtf8()), set.err.constData());
    QByteArray after;
    for (const QString &file : filesHolding(sandbox.addressBooks(), "BEGIN:VCARD")) {
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        after += read.readAll();
    }
    // The contents are compared as one run of bytes, so a card that was edited, added or lost
    // would show.
    QCOMPARE(after, contents);
}

// Supplies a main() with a QCoreApplication, as nothing here needs a display. The moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same unit.
QTEST_GUILESS_MAIN(OrvelEditingTest)

#include "tst_orvelediting.moc"
