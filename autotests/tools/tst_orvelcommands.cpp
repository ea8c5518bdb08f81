// The command's table of commands, read as the command reads it: every command has a help of
// its own, takes the common options, is named when a command is mistyped, and checks the
// values of its options; progress stays off a redirected standard error.

#include "commandline.h"
#include "console.h"
#include "orvelprocess.h"

#include <QHash>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
// Splits at blanks and drops empty parts, with no quoting: "a  b" gives a and b. An example in the
// command table can therefore not hold an argument that itself contains a blank.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Values differ from those in s_commonAfter, so a test can tell which occurrence of an option took
// effect. --timeout stands only here and must survive the later options.
const QStringList s_commonBefore = {QStringLiteral("--db"), QStringLiteral("first.db"), QStringLiteral("--source-dir"), QStringLiteral("books"),
                                    QStringLiteral("--source"), QStringLiteral("vcard"), QStringLiteral("--timeout"), QStringLiteral("5")};
// A second --db is meant to replace the first, a second --source-dir to add to it. The form with
// an equals sign covers the other way to give a value.
const QStringList s_commonAfter = {QStringLiteral("--db"), QStringLiteral("second.db"), QStringLiteral("--source-dir=more")};
}

// Two levels are tested: the parser, called directly in this process, and the built command, run
// as a child in a sandbox. A test that needs a sandbox makes a new one for each row, so no row
// sees what another left behind.
class OrvelCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test does not run a slot ending in _data by itself; the data slots below call this one to
    // get a row for each command. A command added to the table is thus covered without a change
    // here.
    void everyCommand_data()
    {
        QTest::addColumn<QString>("name");
        for (const Command &command : commandTable()) {
            QTest::newRow(command.name) << QString::fromLatin1(command.name);
        }
    }

    // orvel help NAME, orvel NAME --help and the same after the common options say one thing, in
    // lines as wide as the rest of the help, with an example; the overall help lists the command.
    void helpOfEveryCommand_data()
    {
        everyCommand_data();
    }

    void helpOfEveryCommand()
    {
        QFETCH(QString, name);
        const Command *command = findCommand(name);
        // QVERIFY returns from the test when it fails, so the pointer is not followed below if the
        // name is not found.
        QVERIFY(command);
        QVERIFY(qstrlen(command->summary) > 0);
        QVERIFY(qstrlen(command->description) > 0);
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());

        // This output is the reference; the other ways to ask for help must match it byte for
        // byte.
        const OrvelRun help = sandbox.runBare({QStringLiteral("help"), name});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.err, QByteArray());
        // The blank after the name keeps a longer name with the same beginning from matching. It
        // also requires the usage line to go on after the name.
        QVERIFY2(help.out.startsWith("Usage: orvel [options] " + name.toUtf8() + ' '), help.out.constData());
        QVERIFY2(help.out.contains("\nExample: orvel " + QByteArray(command->example) + '\n'), help.out.constData());
        // The second form puts the help option between common options that name first.db and
        // books, so help must come out with exit code 0 whatever those names lead to.
        for (const QStringList &other : {QStringList{name, QStringLiteral("--help")}, s_commonBefore + QStringList{name, QStringLiteral("-h")} + s_commonAfter}) {
            const OrvelRun run = sandbox.runBare(other);
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.out, help.out);
        }
        const QStringList lines = help.lines();
        for (const QString &line : lines) {
            // The width of the rest of the help; the default database's path is as long as the
            // home folder's.
            if (!line.startsWith(QLatin1String("  --db PATH"))) {
                QVERIFY2(line.size() <= 100, qPrintable(line));
            }
        }

        const OrvelRun overall = sandbox.runBare({QStringLiteral("--help")});
        // The name is padded to 12 characters: "sync" gets eight blanks before its summary.
        // leftJustified() does not cut a longer name, which would run straight into the summary.
        // The comparison is with whole lines, so a summary wrapped onto a second line would not be
        // found.
        QVERIFY(overall.lines().contains(QStringLiteral("  %1%2").arg(name.leftJustified(12), QLatin1String(command->summary))));
    }

    // The common options stand before or after any command, and its example passes its check.
    void takesTheCommonOptions_data()
    {
        everyCommand_data();
    }

    void takesTheCommonOptions()
    {
        QFETCH(QString, name);
        const Command *command = findCommand(name);
        Options options;
        QString error;
        // Expected from the three parts: second.db as the later --db, books and then more in the
        // order given, and 5 seconds from the only --timeout.
        QVERIFY2(parseCommandLine(s_commonBefore + words(command->example) + s_commonAfter, &options, &error), qPrintable(error));
        QCOMPARE(options.command, name);
        QCOMPARE(options.databasePath, QStringLiteral("second.db"));
        QCOMPARE(options.sourceDirs, (QStringList{QStringLiteral("books"), QStringLiteral("more")}));
        QCOMPARE(options.timeoutSeconds, 5);

        // Run, too: whatever comes of the example on the sample, it is no wrong usage.
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        const QStringList common = {QStringLiteral("--db"), sandbox.databasePath(), QStringLiteral("--source-dir"), sandbox.addressBooks()};
        // The sandbox's paths come last because the later --db wins, so an example naming a
        // database of its own still runs on the sandbox's. That is why this uses runBare() and not
        // run(), which puts them first.
        const OrvelRun run = sandbox.runBare(QStringList{QStringLiteral("--timeout"), QStringLiteral("30")} + words(command->example) + common);
        // The exit code is left unchecked, since an example may name something the sample does not
        // have. Only the marks of a usage error count, such as the closing hint that ends in
        // "--help)".
        QVERIFY2(!run.err.contains("--help)") && !run.err.contains("unknown command") && !run.err.contains("unknown option"), run.err.constData());
    }

    void unknownCommandNamesEveryCommand_data()
    {
        everyCommand_data();
    }

    void unknownCommandNamesEveryCommand()
    {
        QFETCH(QString, name);
        const QString message = unknownCommandError(QStringLiteral("frobnicate"));
        // Takes all that follows the introducing words; if they are absent the result is empty and
        // the check fails. Names are compared as whole entries, so nothing may follow the last
        // name in the message.
        const QString list = message.section(QStringLiteral("the commands are "), 1);
        QVERIFY2(list.split(QStringLiteral(", ")).contains(name), qPrintable(message));
    }

    // A command's own options are refused on every other command, saying where they belong.
    void ownOptionsOnlyWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("option");
        QStringList owned;
        for (const Command &command : commandTable()) {
            for (const QString &option : optionsOf(command)) {
                // Commands may share an option; without this check each of its rows would be added
                // more than once.
                if (!owned.contains(option)) {
                    owned.append(option);
                }
            }
        }
        for (const QString &option : qAsConst(owned)) {
            // Pairs each owned option with the commands that lack it. As --rediscover belongs to
            // sync, one row is "--rediscover on persons".
            for (const Command &other : commandTable()) {
                if (!optionsOf(other).contains(option)) {
                    QTest::addRow("%s on %s", qPrintable(option), other.name) << QString::fromLatin1(other.name) << option;
                }
            }
        }
    }

    void ownOptionsOnlyWhereTheyBelong()
    {
        QFETCH(QString, name);
        QFETCH(QString, option);
        // A good value for the options that take one: the option is refused, not its value.
        static const QHash<QString, QString> values = {
            {QStringLiteral("--rules"), QStringLiteral("all")}, {QStringLiteral("--book"), QStringLiteral("personal")},
            {QStringLiteral("--user"), QStringLiteral("alice")}, {QStringLiteral("--password-command"), QStringLiteral("true")},
            {QStringLiteral("--interval"), QStringLiteral("60")},
        };
        // Starting from the command's valid example leaves the appended option as the one thing to
        // refuse.
        QStringList arguments = words(findCommand(name)->example);
        // The value is joined with an equals sign so it cannot be taken for a further argument. A
        // new option that takes a value needs an entry in the table above; otherwise it is passed
        // bare here.
        arguments.append(values.contains(option) ? option + QLatin1Char('=') + values.value(option) : option);
        Options options;
        QString error;
        QVERIFY(!parseCommandLine(arguments, &options, &error));
        QVERIFY2(error.startsWith(name + QLatin1String(": ") + option), qPrintable(error));
    }

    // Numbers are whole and within bounds; whatever a conversion would take or drop is refused.
    void optionValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Negative numbers are outside the bounds of both options, so -2 cannot be mistaken for a
        // value read.
        QTest::addColumn<int>("seconds"); // the value read; -2: refused

        // The list ends in --interval, so each row supplies the value as a separate argument. "-5"
        // must then be read as the value and not as another option.
        const QStringList account = {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("carddav"), QStringLiteral("work"),
                                     QStringLiteral("https://dav.example.com/"), QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--interval")};
        QTest::newRow("interval zero: only on demand") << (account + QStringList{QStringLiteral("0")}) << 0;
        QTest::newRow("interval") << (account + QStringList{QStringLiteral("300")}) << 300;
        QTest::newRow("interval a week") << (account + QStringList{QStringLiteral("604800")}) << 604800;
        QTest::newRow("interval over a week") << (account + QStringList{QStringLiteral("604801")}) << -2;
        QTest::newRow("interval not a number") << (account + QStringList{QStringLiteral("abc")}) << -2;
        QTest::newRow("interval below zero") << (account + QStringList{QStringLiteral("-5")}) << -2;
        QTest::newRow("interval with a sign") << (account + QStringList{QStringLiteral("+5")}) << -2;
        QTest::newRow("interval with a blank") << (account + QStringList{QStringLiteral(" 5")}) << -2;
        QTest::newRow("interval with a fraction") << (account + QStringList{QStringLiteral("2.5")}) << -2;
        // QString::toInt() gives 0 for an empty text, and 0 is a valid interval, so the empty
        // value has to be refused explicitly.
        QTest::newRow("interval empty") << (account + QStringList{QString()}) << -2;
        // Larger than 2147483647, the greatest 32-bit int, so it must be refused and not wrapped
        // or cut.
        QTest::newRow("interval past any int") << (account + QStringList{QStringLiteral("99999999999")}) << -2;

        // Unlike --interval, --timeout starts at 1: zero is refused here.
        const QStringList persons = {QStringLiteral("persons"), QStringLiteral("--timeout")};
        QTest::newRow("timeout") << (persons + QStringList{QStringLiteral("1")}) << 1;
        QTest::newRow("timeout a day") << (persons + QStringList{QStringLiteral("86400")}) << 86400;
        QTest::newRow("timeout zero") << (persons + QStringList{QStringLiteral("0")}) << -2;
        QTest::newRow("timeout below zero") << (persons + QStringList{QStringLiteral("-5")}) << -2;
        QTest::newRow("timeout with a sign") << (persons + QStringList{QStringLiteral("+5")}) << -2;
        QTest::newRow("timeout not a number") << (persons + QStringList{QStringLiteral("abc")}) << -2;
        QTest::newRow("timeout over a day") << (persons + QStringList{QStringLiteral("86401")}) << -2;
        QTest::newRow("timeout on sync") << QStringList{QStringLiteral("sync"), QStringLiteral("--timeout=-1")} << -2;
    }

    void optionValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, seconds);
        Options options;
        QString error;
        const bool parsed = parseCommandLine(arguments, &options, &error);
        QCOMPARE(parsed, seconds != -2);
        if (!parsed) {
            // contains() compares whole arguments, so "--timeout=-1" would not be found as
            // "--timeout"; looking for --interval and falling back to --timeout handles both
            // spellings.
            const QString option = arguments.contains(QStringLiteral("--interval")) ? QStringLiteral("--interval") : QStringLiteral("--timeout");
            QVERIFY2(error.startsWith(option + QLatin1String(" needs a number of seconds from ")), qPrintable(error));
            QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
        } else if (options.command == QLatin1String("account")) {
            QCOMPARE(options.intervalSeconds, seconds);
        } else {
            QCOMPARE(options.timeoutSeconds, seconds);
        }
    }

    // In German, with the build tree's catalogs (ORVEL_LOCALE_DIR, as the tests run), the
    // messages and the help are German; the command names, options and values stay as typed.
    void germanMessages_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine"); // of standard error, or else of standard output
        QTest::newRow("overall help") << QStringList{QStringLiteral("--help")} << QStringLiteral("Aufruf: orvel [Optionen] BEFEHL [ARGUMENTE]");
        QTest::newRow("help of a command") << QStringList{QStringLiteral("help"), QStringLiteral("sync")}
                                           << QStringLiteral("Aufruf: orvel [Optionen] sync [--rediscover] [NAME]");
        QTest::newRow("an empty account name") << QStringList{QStringLiteral("sync"), QString()}
                                               << QStringLiteral("orvel: sync: der Kontoname ist leer (siehe orvel sync --help)");
        QTest::newRow("an option of another command") << QStringList{QStringLiteral("persons"), QStringLiteral("--rediscover")}
                                                      << QStringLiteral("orvel: persons: --rediscover gibt es nur für sync (siehe orvel persons --help)");
        QTest::newRow("a value out of range") << QStringList{QStringLiteral("--timeout"), QStringLiteral("0"), QStringLiteral("persons")}
                                              << QStringLiteral("orvel: --timeout braucht eine Anzahl Sekunden von 1 bis 86400, nicht \"0\" (siehe orvel --help)");
        QTest::newRow("a mistyped command") << QStringList{QStringLiteral("snyc")}
                                            << QStringLiteral("orvel: unbekannter Befehl \"snyc\"; war \"sync\" gemeint? (siehe orvel --help)");
    }

    void germanMessages()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        if (!qEnvironmentVariableIsSet("ORVEL_LOCALE_DIR")) {
            QSKIP("run by ctest, which names the build tree's catalogs");
        }
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // LC_ALL overrides LANG and the other LC_ variables, so the tester's own locale does not
        // decide the result. It is set for the sandbox's runs, not for this process.
        sandbox.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        sandbox.environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
        const OrvelRun run = sandbox.runBare(arguments);
        // Errors are expected on standard error and help on standard output. value(0) gives an
        // empty string for a run that wrote nothing, which fails the comparison instead of reading
        // past the list.
        const QStringList lines = run.err.isEmpty() ? run.lines() : run.errorLines();
        QCOMPARE(lines.value(0), firstLine);
    }

    // Every command's line of the overall help is German.
    void germanSummaries_data()
    {
        everyCommand_data();
    }

    void germanSummaries()
    {
        QFETCH(QString, name);
        if (!qEnvironmentVariableIsSet("ORVEL_LOCALE_DIR")) {
            QSKIP("run by ctest, which names the build tree's catalogs");
        }
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        sandbox.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        sandbox.environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
        const QStringList lines = sandbox.runBare({QStringLiteral("--help")}).lines();
        // The padding is part of the prefix, so a command whose name merely begins with this one
        // does not match.
        const QString prefix = QStringLiteral("  ") + name.leftJustified(12);
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&prefix](const QString &text) {
            return text.startsWith(prefix);
        });
        // Must come before the iterator is followed below.
        QVERIFY2(line != lines.cend(), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(line->size() > prefix.size());
        // Only a difference from the untranslated summary is asked for; the wording of the
        // translation is not checked.
        QVERIFY2(line->mid(prefix.size()) != QLatin1String(findCommand(name)->summary), qPrintable(*line));
    }

    // Into a file, as when standard error is redirected, progress writes nothing at all.
    void progressOnlyOnATerminal()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        // Text still buffered from before must go to the old target, or it would end up in the
        // file.
        fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        QVERIFY(saved >= 0);
        // From here until the descriptor is restored there must be no QVERIFY or QCOMPARE: a
        // failing one returns at once and would leave standard error pointing at the file.
        QVERIFY(dup2(file.handle(), STDERR_FILENO) >= 0);
        {
            // The block ends the console's life before the flush, so anything it writes on
            // destruction is caught in the file too.
            Console console;
            console.progress(QStringLiteral("Loading the address books... 10 persons"));
            console.progress(QStringLiteral("work: 1 of 2 address books"));
            console.progress(QString());
            console.error(QStringLiteral("said"));
        }
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        // The duplicated descriptor shares its file position with the file, which now stands after
        // the written text.
        file.seek(0);
        // Comparing the whole content also catches stray line breaks or erasing sequences from the
        // progress calls, including the one with an empty text.
        QCOMPARE(file.readAll(), QByteArray("orvel: said\n"));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(OrvelCommandsTest)

#include "tst_orvelcommands.moc"
