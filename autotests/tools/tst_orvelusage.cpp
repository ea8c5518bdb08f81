// orvel's exit status and messages on wrong usage and failed operations, and its help.

#include "orvelprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

// Runs orvel as a child process with wrong, failing or help-seeking arguments and checks its exit
// status, standard output and standard error. Status 2 stands for a wrong call, 1 for an operation
// that failed and 0 for success, warnings included. Each row of a _data slot is one call in a new
// sandbox, so no row sees what another one changed. Some tests also change the child's
// environment, to hide the plugins or to name address books that cannot be read. Messages are
// compared in full or by their beginning, so a changed text has to be changed here too.
class OrvelUsageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failuresSayWhyInOneLine_data();
    void failuresSayWhyInOneLine();
    void noDataSourceIsAFailure();
    void helpNeedsNoDataSource_data();
    void helpNeedsNoDataSource();
    void helpOfEveryCommand();
    void onlyTheChosenSource();
    void unknownCommandPointsAtTheOverallHelp_data();
    void unknownCommandPointsAtTheOverallHelp();
    void nothingReadableIsAFailure_data();
    void nothingReadableIsAFailure();
    void buildTreePluginsWithoutPluginPath();
    void accountUsageSaysWhyAndHow_data();
    void accountUsageSaysWhyAndHow();
    void accountCommandsFindTheBuildTreePlugins_data();
    void accountCommandsFindTheBuildTreePlugins();
    void namedSourceUnreadIsAFailure_data();
    void namedSourceUnreadIsAFailure();
};

// A contact of the sample address book. The rows need a URI that exists, so that only the rest of
// the call is at fault: merging it with itself must fail for being one person, not for being
// unknown.
static const QString s_someContact = QStringLiteral("vcard://personal/sha1-d2c074009a4ccd9fca43dbf5442f2cf1c01f449a");

void OrvelUsageTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void OrvelUsageTest::failuresSayWhyInOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Compared with the beginning of the line only, so a row may stop before the closing hint or
    // before a part that another test checks.
    QTest::addColumn<QString>("message");

    // Wrong usage: status 2.
    QTest::newRow("no command") << QStringList() << 2 << QStringLiteral("orvel: no command given (see orvel --help)");
    // Stops at the quoted word; what follows it is checked by
    // unknownCommandPointsAtTheOverallHelp().
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2 << QStringLiteral("orvel: unknown command \"frobnicate\"");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("persons"), QStringLiteral("--frob")} << 2
                                    << QStringLiteral("orvel: unknown option --frob");
    QTest::newRow("option without its value") << QStringList{QStringLiteral("persons"), QStringLiteral("--db")} << 2
                                              << QStringLiteral("orvel: --db needs a value");
    QTest::newRow("timeout not a number") << QStringList{QStringLiteral("--timeout"), QStringLiteral("soon"), QStringLiteral("persons")} << 2
                                          << QStringLiteral("orvel: --timeout needs a number");
    QTest::newRow("persons with an argument") << QStringList{QStringLiteral("persons"), QStringLiteral("x")} << 2
                                              << QStringLiteral("orvel: persons: takes no arguments (see orvel persons --help)");
    QTest::newRow("show without URI") << QStringList{QStringLiteral("show")} << 2 << QStringLiteral("orvel: show: needs exactly one URI");
    QTest::newRow("show two URIs") << QStringList{QStringLiteral("show"), s_someContact, s_someContact} << 2
                                   << QStringLiteral("orvel: show: needs exactly one URI");
    QTest::newRow("merge one URI") << QStringList{QStringLiteral("merge"), s_someContact} << 2 << QStringLiteral("orvel: merge: needs at least two URIs");
    QTest::newRow("merge --duplicates with URIs") << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), s_someContact} << 2
                                                  << QStringLiteral("orvel: merge: --duplicates takes no URIs");
    // The text ends before the commands that take --json, so another one among them does not break
    // this row.
    QTest::newRow("--json on merge") << QStringList{QStringLiteral("merge"), QStringLiteral("--json"), s_someContact, s_someContact} << 2
                                     << QStringLiteral("orvel: merge: --json is for");
    // Two URIs are given and the option is a known one. What is refused is the combination, as a
    // dry run belongs to --duplicates.
    QTest::newRow("--dry-run without --duplicates") << QStringList{QStringLiteral("merge"), QStringLiteral("--dry-run"), s_someContact, s_someContact}
                                                    << 2 << QStringLiteral("orvel: merge: --dry-run and --interactive are for merge --duplicates only");
    QTest::newRow("--dry-run and --interactive") << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--dry-run"),
                                                                QStringLiteral("--interactive")}
                                                 << 2 << QStringLiteral("orvel: merge: --dry-run and --interactive do not go together");
    // The child process has no terminal to ask on, so the command must refuse at once instead of
    // waiting for an answer.
    QTest::newRow("--interactive without a terminal") << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--interactive")}
                                                      << 2 << QStringLiteral("orvel: merge: --interactive asks on a terminal, and this is none");
    QTest::newRow("--duplicates on persons") << QStringList{QStringLiteral("persons"), QStringLiteral("--duplicates")} << 2
                                             << QStringLiteral("orvel: persons: --duplicates is for merge only");
    // The first rule of the list is a valid one, so the items are judged one by one and the
    // message names just the one that is unknown.
    QTest::newRow("unknown rule") << QStringList{QStringLiteral("duplicates"), QStringLiteral("--rules"), QStringLiteral("exact,soundex")} << 2
                                  << QStringLiteral("orvel: --rules: unknown rule \"soundex\" (exact, similar-name, email, phone or all)");
    QTest::newRow("--rules without its value") << QStringList{QStringLiteral("duplicates"), QStringLiteral("--rules")} << 2
                                               << QStringLiteral("orvel: --rules needs a value");
    QTest::newRow("--rules on persons") << QStringList{QStringLiteral("persons"), QStringLiteral("--rules=all")} << 2
                                        << QStringLiteral("orvel: persons: --rules is for duplicates and merge --duplicates only");
    QTest::newRow("--rules on merge of URIs") << QStringList{QStringLiteral("merge"), QStringLiteral("--rules=all"), s_someContact, s_someContact} << 2
                                              << QStringLiteral("orvel: merge: --rules is for duplicates and merge --duplicates only");
    QTest::newRow("keep-apart one URI") << QStringList{QStringLiteral("keep-apart"), s_someContact} << 2
                                        << QStringLiteral("orvel: keep-apart: needs exactly two URIs");
    QTest::newRow("--forget on unmerge") << QStringList{QStringLiteral("unmerge"), QStringLiteral("--forget"), s_someContact} << 2
                                         << QStringLiteral("orvel: unmerge: --forget is for keep-apart only");
    QTest::newRow("add nothing") << QStringList{QStringLiteral("add")} << 2 << QStringLiteral("orvel: add: needs at least one KEY=VALUE");
    QTest::newRow("add without =") << QStringList{QStringLiteral("add"), QStringLiteral("Ada")} << 2
                                   << QStringLiteral("orvel: add: expected KEY=VALUE, got \"Ada\"");
    // The second name is refused rather than put in place of the first, so that no value is
    // dropped unnoticed.
    QTest::newRow("add a key twice") << QStringList{QStringLiteral("add"), QStringLiteral("name=A"), QStringLiteral("name=B")} << 2
                                     << QStringLiteral("orvel: add: name is given twice");
    // A complete and correct call, so that the --interval which the next two rows add is the only
    // thing wrong with it.
    const QStringList addAccount = {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("carddav"), QStringLiteral("work"),
                                    QStringLiteral("https://dav.example.com/"), QStringLiteral("--user"), QStringLiteral("alice")};
    QTest::newRow("account interval not a number") << (addAccount + QStringList{QStringLiteral("--interval"), QStringLiteral("abc")}) << 2
                                                   << QStringLiteral("orvel: --interval needs a number of seconds from 0 to 604800");
    // The -5 must be taken as the value of --interval and not as an option, or the message would
    // be another one. A 0 would be in range here, while the range of --timeout starts at 1.
    QTest::newRow("account interval below zero") << (addAccount + QStringList{QStringLiteral("--interval"), QStringLiteral("-5")}) << 2
                                                 << QStringLiteral("orvel: --interval needs a number of seconds from 0 to 604800");
    QTest::newRow("sync timeout below zero") << QStringList{QStringLiteral("sync"), QStringLiteral("--timeout"), QStringLiteral("-5")} << 2
                                             << QStringLiteral("orvel: --timeout needs a number of seconds from 1 to 86400");
    QTest::newRow("--rediscover on persons") << QStringList{QStringLiteral("persons"), QStringLiteral("--rediscover")} << 2
                                             << QStringLiteral("orvel: persons: --rediscover is for sync only");
    QTest::newRow("help of no such command") << QStringList{QStringLiteral("help"), QStringLiteral("frobnicate")} << 2
                                             << QStringLiteral("orvel: help: unknown command");
    QTest::newRow("help of a misspelt command") << QStringList{QStringLiteral("help"), QStringLiteral("shwo")} << 2
                                                << QStringLiteral("orvel: help: unknown command \"shwo\"; did you mean \"show\"? (see orvel --help)");

    // Failed operations: status 1.
    QTest::newRow("show unknown contact") << QStringList{QStringLiteral("show"), QStringLiteral("vcard://work/nobody")} << 1
                                          << QStringLiteral("orvel: unknown URI vcard://work/nobody");
    QTest::newRow("show unknown person") << QStringList{QStringLiteral("show"), QStringLiteral("orvel://7")} << 1
                                         << QStringLiteral("orvel: unknown URI orvel://7");
    // The known URI comes first: the row shows that later arguments are looked up too, and that
    // the message names the one that failed.
    QTest::newRow("merge unknown URI") << QStringList{QStringLiteral("merge"), s_someContact, QStringLiteral("vcard://work/nobody")} << 1
                                       << QStringLiteral("orvel: unknown URI vcard://work/nobody");
    // Two arguments satisfy the count, so the usage is right. Both lead to the same contact, which
    // leaves a single person and makes this status 1, not 2.
    QTest::newRow("merge a person with itself") << QStringList{QStringLiteral("merge"), s_someContact, s_someContact} << 1
                                                << QStringLiteral("orvel: nothing to merge");
    QTest::newRow("keep-apart unknown URI") << QStringList{QStringLiteral("keep-apart"), s_someContact, QStringLiteral("vcard://work/nobody")} << 1
                                            << QStringLiteral("orvel: unknown URI vcard://work/nobody");
    QTest::newRow("keep-apart a person from itself") << QStringList{QStringLiteral("keep-apart"), s_someContact, s_someContact} << 1
                                                     << QStringLiteral("orvel: the URIs both name");
    QTest::newRow("unmerge unknown person") << QStringList{QStringLiteral("unmerge"), QStringLiteral("orvel://3")} << 1
                                            << QStringLiteral("orvel: unknown person orvel://3");
    QTest::newRow("unmerge unknown contact") << QStringList{QStringLiteral("unmerge"), QStringLiteral("vcard://work/nobody")} << 1
                                             << QStringLiteral("orvel: unknown URI vcard://work/nobody");
    QTest::newRow("unmerge a contact of its own") << QStringList{QStringLiteral("unmerge"), s_someContact} << 1
                                                  << QStringLiteral("orvel: ") + s_someContact + QStringLiteral(" is not part of a merged person");
    QTest::newRow("delete unknown contact") << QStringList{QStringLiteral("delete"), QStringLiteral("vcard://work/nobody")} << 1
                                            << QStringLiteral("orvel: unknown contact URI vcard://work/nobody");
    // A new sandbox has no person 1 either, so the refusal rests on the form of the URI and not on
    // finding the person: delete works on the card of one contact.
    QTest::newRow("delete a person") << QStringList{QStringLiteral("delete"), QStringLiteral("orvel://1")} << 1
                                     << QStringLiteral("orvel: orvel://1 is a person, not a contact");
    // The argument is a well-formed pair, so the usage is right. The failure comes from the
    // sources, none of which takes a contact with nothing but a nickname.
    QTest::newRow("add nothing a source can use") << QStringList{QStringLiteral("add"), QStringLiteral("nickname=Ada")} << 1
                                                  << QStringLiteral("orvel: no data source added the contact");
    QTest::newRow("missing address-book folder") << QStringList{QStringLiteral("--source-dir"), QStringLiteral("/nonexistent/books"), QStringLiteral("persons")}
                                                 << 1 << QStringLiteral("orvel: no such folder: /nonexistent/books");
    // Only the database file itself may be new; a folder missing on the way to it is not created.
    QTest::newRow("database in a missing folder") << QStringList{QStringLiteral("--db"), QStringLiteral("/nonexistent/persondb"), QStringLiteral("persons")}
                                                  << 1 << QStringLiteral("orvel: no folder for the person database /nonexistent/persondb");
    QTest::newRow("unknown source id") << QStringList{QStringLiteral("--source"), QStringLiteral("nosuch"), QStringLiteral("persons")} << 1
                                       << QStringLiteral("orvel: no data source \"nosuch\"");
}

// Nothing on standard output, one line on standard error that begins as expected.
void OrvelUsageTest::failuresSayWhyInOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    const QStringList errors = run.errorLines();
    // Has to come before first(), which needs a list that is not empty. A failed QCOMPARE leaves
    // the function, so the next line is not reached then.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(message), qPrintable(errors.first()));
}

// Without any data-source plugin there is nothing to list: a failure, not an empty list.
void OrvelUsageTest::noDataSourceIsAFailure()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The sandbox's home folder holds no plugins, so a search that starts there finds no data
    // source.
    sandbox.environment.insert(QStringLiteral("QT_PLUGIN_PATH"), sandbox.path(QStringLiteral("home")));
    const OrvelRun run = sandbox.run({QStringLiteral("persons")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.errorLines().size(), 1);
    QVERIFY2(run.errorLines().first().startsWith(QLatin1String("orvel: no data sources found")), run.err.constData());
}

void OrvelUsageTest::helpNeedsNoDataSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    // The two beginnings tell the overall help from that of one command. --help before the
    // command, after it, and the help command must all lead to the same text.
    const QString whole = QStringLiteral("Usage: orvel [options] COMMAND [ARGUMENTS]");
    const QString merge = QStringLiteral("Usage: orvel [options] merge URI URI...");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << whole;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << whole;
    QTest::newRow("help") << QStringList{QStringLiteral("help")} << whole;
    QTest::newRow("merge --help") << QStringList{QStringLiteral("merge"), QStringLiteral("--help")} << merge;
    QTest::newRow("--help merge") << QStringList{QStringLiteral("--help"), QStringLiteral("merge")} << merge;
    QTest::newRow("help merge") << QStringList{QStringLiteral("help"), QStringLiteral("merge")} << merge;
    // A merge of one URI is wrong usage and ends with status 2 elsewhere; asking for help goes
    // before that check.
    QTest::newRow("help on a wrong call") << QStringList{QStringLiteral("merge"), QStringLiteral("--help"), QStringLiteral("only-one")} << merge;
}

// Help goes to standard output with status 0, and loads nothing.
void OrvelUsageTest::helpNeedsNoDataSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // With no plugin to be found, help that tried to load the sources would give itself away by a
    // message or by its exit status.
    sandbox.environment.insert(QStringLiteral("QT_PLUGIN_PATH"), sandbox.path(QStringLiteral("home")));
    const OrvelRun run = sandbox.runBare(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QVERIFY2(run.lines().value(0).startsWith(usage), run.out.constData());
}

// The overall help names every command, and each command has a help of its own.
void OrvelUsageTest::helpOfEveryCommand()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString overall = QString::fromUtf8(sandbox.runBare({QStringLiteral("--help")}).out);
    const QStringList commands = {QStringLiteral("persons"), QStringLiteral("show"), QStringLiteral("duplicates"), QStringLiteral("merge"),
                                  QStringLiteral("unmerge"), QStringLiteral("keep-apart"), QStringLiteral("add"), QStringLiteral("delete")};
    for (const QString &command : commands) {
        // The line break and two blanks before the name and the blank after it pin down an entry
        // of the command list. Without them merge would also be found inside unmerge, and add in a
        // sentence that uses the word.
        QVERIFY2(overall.contains(QStringLiteral("\n  ") + command + QLatin1Char(' ')), qPrintable(command));
        const OrvelRun run = sandbox.runBare({command, QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Usage: orvel [options] " + command.toUtf8()), run.out.constData());
        QVERIFY(run.out.contains("--db PATH"));
    }
    // The blank at the end of "--source " matters: without it, the text --source-dir alone would
    // satisfy the search.
    for (const char *option : {"--db", "--source-dir", "--source ", "--json", "--rules", "--timeout", "--help"}) {
        QVERIFY2(overall.contains(QLatin1String(option)), option);
    }
}

// --source limits the persons to those of one data source.
void OrvelUsageTest::onlyTheChosenSource()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun all = sandbox.run({QStringLiteral("persons")});
    const OrvelRun vcard = sandbox.run({QStringLiteral("--source"), QStringLiteral("vcard"), QStringLiteral("persons")});
    QCOMPARE(vcard.exitCode, 0);
    QCOMPARE(vcard.err, QByteArray());
    // Two empty outputs would be equal as well, so the next comparison says something only when
    // there are persons. Here they all come from the vcard source, which is why choosing it
    // changes nothing.
    QVERIFY(!all.out.isEmpty());
    QCOMPARE(vcard.out, all.out);
}

void OrvelUsageTest::unknownCommandPointsAtTheOverallHelp_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    // The test compares the whole line, so this list must agree with the command's own in names
    // and order, and a new command has to be added here.
    const QString all = QStringLiteral("the commands are persons, show, duplicates, merge, keep-apart, unmerge, add, set, delete, account, sync, help");
    QTest::newRow("nothing like a command") << QStringLiteral("frobnicate") << QStringLiteral("unknown command \"frobnicate\"; ") + all;
    // A close match takes the place of the list of commands: mrege is merge with two letters
    // swapped. The next rows get theirs by a missing letter, a shared beginning and a difference
    // in case alone.
    QTest::newRow("two letters swapped") << QStringLiteral("mrege") << QStringLiteral("unknown command \"mrege\"; did you mean \"merge\"?");
    QTest::newRow("a letter missing") << QStringLiteral("persns") << QStringLiteral("unknown command \"persns\"; did you mean \"persons\"?");
    QTest::newRow("the start of one") << QStringLiteral("dup") << QStringLiteral("unknown command \"dup\"; did you mean \"duplicates\"?");
    QTest::newRow("in capitals") << QStringLiteral("SHOW") << QStringLiteral("unknown command \"SHOW\"; did you mean \"show\"?");
    // One letter is too little to guess from.
    QTest::newRow("too short to guess") << QStringLiteral("x") << QStringLiteral("unknown command \"x\"; ") + all;
}

// One line that names the closest command or all of them, and the help that exists.
void OrvelUsageTest::unknownCommandPointsAtTheOverallHelp()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The extra argument shows that the command's name is judged first: what follows an unknown
    // command is not complained about.
    const OrvelRun run = sandbox.runBare({command, QStringLiteral("Bob")});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    // The hint is the same for all rows and so is added here. The row for mrege expects: orvel:
    // unknown command "mrege"; did you mean "merge"? (see orvel --help). Comparing lists also
    // proves that it is the only line.
    QCOMPARE(run.errorLines(), QStringList{QStringLiteral("orvel: %1 (see orvel --help)").arg(message)});
}

void OrvelUsageTest::nothingReadableIsAFailure_data()
{
    QTest::addColumn<QStringList>("folders"); // below the sandbox; "-" names the sample's copy
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("unreadable");
    QTest::newRow("missing folder") << QStringList{QStringLiteral("gone")} << 1 << QStringList{QStringLiteral("gone")};
    QTest::newRow("a file for a folder") << QStringList{QStringLiteral("home/file")} << 1 << QStringList{QStringLiteral("home/file")};
    QTest::newRow("two folders, both missing") << QStringList{QStringLiteral("gone"), QStringLiteral("lost")} << 1
                                               << QStringList{QStringLiteral("gone"), QStringLiteral("lost")};
    // The home folder has no cards in it, yet it counts as read. One folder read is enough for
    // status 0, and the missing one is then only a warning.
    QTest::newRow("a missing folder beside an empty one") << QStringList{QStringLiteral("gone"), QStringLiteral("home")} << 0
                                                          << QStringList{QStringLiteral("gone")};
    QTest::newRow("a missing folder beside the sample") << QStringList{QStringLiteral("gone"), QStringLiteral("-")} << 0
                                                        << QStringList{QStringLiteral("gone")};
    QTest::newRow("an empty folder") << QStringList{QStringLiteral("home")} << 0 << QStringList();
}

// When no address book could be read at all, the listing fails and says which ones: an
// empty one is no failure, nor is one that fails beside one that was read.
void OrvelUsageTest::nothingReadableIsAFailure()
{
    QFETCH(QStringList, folders);
    QFETCH(int, exitCode);
    QFETCH(QStringList, unreadable);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // A plain file where a folder is expected, for the row that names it. It is made in every row,
    // so those that read home as a folder also show that an unrelated file in it is no error.
    QFile file(sandbox.path(QStringLiteral("home/file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QStringList paths;
    for (const QString &folder : qAsConst(folders)) {
        paths.append(folder == QLatin1String("-") ? sandbox.addressBooks() : sandbox.path(folder));
    }
    // The folders are given through the environment because a missing one named with --source-dir
    // has a message of its own, as failuresSayWhyInOneLine_data() shows.
    sandbox.environment.insert(QStringLiteral("ORVEL_VCARD_PATH"), paths.join(QLatin1Char(':')));
    // Silences Qt's own warnings in the child. Mixed with orvel's lines they would upset the exact
    // line count and the check for empty output below.
    sandbox.environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));

    const OrvelRun run = sandbox.runBare({QStringLiteral("--db"), sandbox.databasePath(), QStringLiteral("persons")});
    QCOMPARE(run.exitCode, exitCode);
    const QString errors = QString::fromUtf8(run.err);
    for (const QString &folder : qAsConst(unreadable)) {
        // The line for a folder begins with "orvel: PATH: " when the command fails and with
        // "orvel: warning: PATH: " when it goes on. The reason after it is left open.
        QVERIFY2(errors.contains(QStringLiteral("orvel: %1%2: ").arg(exitCode == 1 ? QString() : QStringLiteral("warning: "), sandbox.path(folder))),
                 qPrintable(errors));
    }
    if (exitCode == 1) {
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.errorLines().last(), QStringLiteral("orvel: no address book could be read"));
        // One line for each folder and the closing one, so two missing folders make three lines.
        QCOMPARE(run.errorLines().size(), unreadable.size() + 1);
    } else if (unreadable.isEmpty()) {
        QCOMPARE(run.err, QByteArray());
    } else {
        QVERIFY2(errors.contains(QStringLiteral("warning: not every address book could be read")), qPrintable(errors));
    }
}

// Run from the build tree, the command finds the plugins built there; a copy elsewhere (as
// installed) does not look there.
void OrvelUsageTest::buildTreePluginsWithoutPluginPath()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Leaves the command to its own search for plugins. Naming the vcard source makes it fail with
    // a clear message when that search finds nothing.
    sandbox.environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    const QStringList arguments{QStringLiteral("--db"), sandbox.databasePath(), QStringLiteral("--source"), QStringLiteral("vcard"),
                                QStringLiteral("--source-dir"), sandbox.addressBooks(), QStringLiteral("persons")};
    const OrvelRun built = sandbox.runBare(arguments);
    QCOMPARE(built.exitCode, 0);
    QCOMPARE(built.err, QByteArray());
    // The sample has more than 40 persons. The bound shows that it was really read, without tying
    // the test to an exact number.
    QVERIFY(built.lines().size() > 40);

    // The same program in a folder without plugins beside it; QFile::copy() keeps the permissions,
    // so the copy can be run. Arguments and environment stay as they were, which leaves the
    // program's place as the only difference.
    const QString copy = sandbox.path(QStringLiteral("home/orvel"));
    QVERIFY(QFile::copy(QStringLiteral(ORVEL_TOOL), copy));
    const OrvelRun installed = sandbox.runProgram(copy, arguments);
    QCOMPARE(installed.exitCode, 1);
    QVERIFY2(installed.err.startsWith("orvel: no data source \"vcard\""), installed.err.constData());
}

void OrvelUsageTest::accountUsageSaysWhyAndHow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("usage"); // the first line of the usage below it

    const QString account = QStringLiteral("usage: orvel [options] account add carddav NAME URL --user USER");
    const QString sync = QStringLiteral("usage: orvel [options] sync [--rediscover] [NAME]");
    const QStringList add = {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("carddav"), QStringLiteral("work"),
                             QStringLiteral("https://dav.example.com/")};
    QTest::newRow("account without --user") << add << QStringLiteral("orvel: account: add needs --user USER (see orvel account --help)") << account;
    // The other parts of the call are right, so the kind of account is the only thing to refuse.
    QTest::newRow("account of another kind")
        << QStringList{QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("ldap"), QStringLiteral("work"), QStringLiteral("https://dav.example.com/"),
                       QStringLiteral("--user"), QStringLiteral("alice")}
        << QStringLiteral("orvel: account: add: no kind of account \"ldap\" (carddav is the only one) (see orvel account --help)") << account;
    QTest::newRow("account without action") << QStringList{QStringLiteral("account")}
                                            << QStringLiteral("orvel: account: needs add, list or remove (see orvel account --help)") << account;
    QTest::newRow("account list --user") << QStringList{QStringLiteral("account"), QStringLiteral("list"), QStringLiteral("--user"), QStringLiteral("alice")}
                                         << QStringLiteral("orvel: account: --user is for account add only (see orvel account --help)") << account;
    QTest::newRow("account remove without a name") << QStringList{QStringLiteral("account"), QStringLiteral("remove")}
                                                   << QStringLiteral("orvel: account: remove needs the NAME of one account (see orvel account --help)")
                                                   << account;
    // A sync without a name is a valid call. An empty name, as an unset variable in quotes gives
    // in a shell, must be refused and not taken for that call.
    QTest::newRow("sync an empty name") << QStringList{QStringLiteral("sync"), QString()}
                                        << QStringLiteral("orvel: sync: the account name is empty (see orvel sync --help)") << sync;
    QTest::newRow("sync two accounts") << QStringList{QStringLiteral("sync"), QStringLiteral("work"), QStringLiteral("home")}
                                       << QStringLiteral("orvel: sync: takes at most one account NAME (see orvel sync --help)") << sync;
}

// Wrong usage of an account command says why in one line and shows the command's forms below,
// in lines as wide as the help's; it saves nothing.
void OrvelUsageTest::accountUsageSaysWhyAndHow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, usage);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const OrvelRun run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    const QStringList errors = run.errorLines();
    // The whole line counts here, with its hint. value() gives an empty string for a line that is
    // not there, so missing output fails the check instead of running past the end.
    QCOMPARE(errors.value(0), message);
    QCOMPARE(errors.value(1), usage);
    for (const QString &line : errors) {
        QVERIFY2(line.size() <= 100, qPrintable(line));
    }
    // A wrong call must be refused before anything is stored, so even the file itself has to be
    // absent.
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("home/config/orvel/carddav-accounts.conf"))));
}

void OrvelUsageTest::accountCommandsFindTheBuildTreePlugins_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("account list") << QStringList{QStringLiteral("account"), QStringLiteral("list")};
    QTest::newRow("sync") << QStringList{QStringLiteral("sync")};
}

// The account commands run from the build tree find its CardDAV plugin, as the other
// commands find theirs, and take the common options (no account: nothing to list or sync).
void OrvelUsageTest::accountCommandsFindTheBuildTreePlugins()
{
    QFETCH(QStringList, arguments);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    // The option follows the command here, while a row of failuresSayWhyInOneLine_data() puts it
    // first: the common options are taken in both places.
    const OrvelRun run = sandbox.run(arguments + QStringList{QStringLiteral("--timeout"), QStringLiteral("30")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray());
}

void OrvelUsageTest::namedSourceUnreadIsAFailure_data()
{
    QTest::addColumn<QStringList>("arguments"); // "UNREADABLE": a folder nobody may read, "SAMPLE": the sample's copy
    QTest::addColumn<QString>("csvPath"); // ORVEL_CSV_PATH, below the sandbox
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("unread"); // the path said unread, below the sandbox; empty: none

    const QString dir = QStringLiteral("--source-dir");
    const QString source = QStringLiteral("--source");
    // As the CSV path, home is a source that reads well but holds nothing. The unreadable folder
    // was asked for by name, so its failure counts all the same.
    QTest::newRow("an unreadable folder beside an empty source") << QStringList{dir, QStringLiteral("UNREADABLE")} << "home" << 1 << "unreadable";
    QTest::newRow("an unreadable folder beside the sample") << QStringList{dir, QStringLiteral("SAMPLE"), dir, QStringLiteral("UNREADABLE")} << "home" << 1
                                                            << "unreadable";
    // The file gone.csv is never created. Since csv is named with --source, its failure gives
    // status 1, although the sample beside it reads well and has persons to list.
    QTest::newRow("a source named that read nothing") << QStringList{dir, QStringLiteral("SAMPLE"), source, QStringLiteral("csv"), source, QStringLiteral("vcard")}
                                                      << "gone.csv" << 1 << "gone.csv";
    // The same missing file, but nobody asked for csv by name: a warning and status 0.
    QTest::newRow("a source not named that read nothing") << QStringList{dir, QStringLiteral("SAMPLE")} << "gone.csv" << 0 << "gone.csv";
    // Only csv is named, yet the sample's persons are listed, because --source-dir adds its folder
    // to the sources chosen. The empty path at the end means that standard error must be empty
    // too.
    QTest::newRow("a folder beside another source") << QStringList{source, QStringLiteral("csv"), dir, QStringLiteral("SAMPLE")} << "home" << 0 << "";
}

// A folder or a source named that could not be read fails the command, though the sources
// beside it read well (the empty ones too); one not named is a warning. A folder named is read
// beside the sources of --source.
void OrvelUsageTest::namedSourceUnreadIsAFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, csvPath);
    QFETCH(int, exitCode);
    QFETCH(QString, unread);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Puts the CSV plugin into the sandbox's plugin folder, so that this test has a second source.
    // It has to be there before orvel starts.
    QVERIFY(QFile::link(QStringLiteral(ORVEL_CSV_PLUGIN), sandbox.path(QStringLiteral("plugins/orvel/datasource/orvel_csv.so"))));
    const QString unreadable = sandbox.path(QStringLiteral("unreadable"));
    QVERIFY(QDir().mkpath(unreadable));
    if (arguments.contains(QStringLiteral("UNREADABLE"))) {
        QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
        // Mode 000 does not stop root, for whom the row would prove nothing. The rights are given
        // back first, because the skip leaves the function here.
        if (QFileInfo(unreadable).isReadable()) {
            QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("every folder is readable to this user (root)");
        }
    }
    // The rows cannot hold the real paths, as the sandbox is made only after them. The placeholder
    // words are replaced here, before the arguments are used.
    arguments.replaceInStrings(QStringLiteral("UNREADABLE"), unreadable);
    arguments.replaceInStrings(QStringLiteral("SAMPLE"), sandbox.addressBooks());
    sandbox.environment.insert(QStringLiteral("ORVEL_CSV_PATH"), sandbox.path(csvPath));
    sandbox.environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));

    const OrvelRun run = sandbox.runBare(QStringList{QStringLiteral("--db"), sandbox.databasePath()} + arguments + QStringList{QStringLiteral("persons")});
    // Must come before the first check: a failed one returns, and the folder would be left without
    // any rights.
    QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(run.exitCode, exitCode);
    const QString errors = QString::fromUtf8(run.err);
    if (unread.isEmpty()) {
        QCOMPARE(run.err, QByteArray());
    } else {
        const QString said = QStringLiteral("orvel: %1%2: ").arg(exitCode == 1 ? QString() : QStringLiteral("warning: "), sandbox.path(unread));
        QVERIFY2(errors.contains(said), qPrintable(errors));
    }
    if (exitCode == 1) {
        // Even where the sample was read well nothing is listed, since a partial list could be
        // taken for the whole.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.errorLines().last(), QStringLiteral("orvel: not every folder of --source-dir or source of --source could be read"));
    } else {
        // The rows that expect status 0 all name the sample, so its more than 40 persons must be
        // listed, with or without a warning.
        QVERIFY2(run.lines().size() > 40, run.out.constData());
    }
}

QTEST_GUILESS_MAIN(OrvelUsageTest)

#include "tst_orvelusage.moc"
