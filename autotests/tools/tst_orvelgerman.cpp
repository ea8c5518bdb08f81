// The command as a German user runs it: the help of every command, its usage errors and the
// messages of failed operations speak German, while what scripts read stays as it is.

#include "commandline.h"
#include "orvelprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace
{
// Returns section 0 of the text split at newlines, so a text without a newline comes back whole.
// helpOfEveryCommand() searches for this line alone, because a description may run over several
// lines.
QString firstLine(const char *text)
{
    return QString::fromUtf8(text).section(QLatin1Char('\n'), 0, 0);
}

// @p sandbox set up for a German user, or for one who reads the untranslated texts.
void speak(OrvelSandbox *sandbox, const QString &language)
{
    // LC_ALL outranks LANG and the single LC_ variables, so the locale of the machine running the
    // tests has no say. The character set has to be UTF-8, because onTerminal() decodes the output
    // as such and the expected texts hold umlauts.
    sandbox->environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // A second call replaces the first one's value, which lets machineOutput() switch one sandbox
    // between languages. An empty language leaves LANGUAGE set to nothing.
    sandbox->environment.insert(QStringLiteral("LANGUAGE"), language);
}

// Rows are written before their sandbox exists, so they name its paths by placeholder. messages()
// passes both the arguments and the expected lines through here, which makes "{missing}" the same
// path in the command line and in the message about it. The text is taken by value because
// replace() changes it in place; without a placeholder it comes back unchanged.
QString substituted(QString text, const OrvelSandbox &sandbox)
{
    return text.replace(QLatin1String("{missing}"), sandbox.path(QStringLiteral("missing")))
        .replace(QLatin1String("{folder}"), sandbox.path(QStringLiteral("home")));
}
}

// Qt Test calls each _data slot first and then its test once per row. Every call builds its own
// OrvelSandbox, so a row that merges persons or empties the address books leaves nothing behind
// for the next. speak() has to come before the run whose language it sets.
class OrvelGermanTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpOfEveryCommand_data()
    {
        QTest::addColumn<QString>("name");
        // The rows come from the command table itself, so a new command is tested for a German
        // help text without any change here.
        for (const Command &command : commandTable()) {
            QTest::newRow(command.name) << QString::fromLatin1(command.name);
        }
    }

    // Each command's own help is German, its further forms still lined up under the first.
    void helpOfEveryCommand()
    {
        QFETCH(QString, name);
        const Command *command = findCommand(name);
        // QVERIFY leaves the function on failure, so the pointer is not followed below when the
        // name is unknown.
        QVERIFY(command);
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        speak(&sandbox, QStringLiteral("de"));

        const OrvelRun help = sandbox.runBare({name, QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.lines();
        // value(0) gives an empty string when there is no output at all, so that case fails with a
        // message instead of reading past the end of the list.
        QVERIFY2(lines.value(0).startsWith(QLatin1String("Aufruf: orvel [Optionen] ") + name), qPrintable(lines.value(0)));
        // contains() on the list compares whole lines: the example must stand alone on its line,
        // with the command line exactly as the table has it and only the word before it
        // translated.
        QVERIFY2(lines.contains(QLatin1String("Beispiel: orvel ") + QLatin1String(command->example)), help.out.constData());
        QVERIFY2(lines.contains(QLatin1String("Optionen:")), help.out.constData());
        // A missing translation would fall back to the table's own text, so finding its first line
        // in the output means the description was not translated.
        QVERIFY2(!help.out.contains(firstLine(command->description).toUtf8()), help.out.constData());

        // As wide as the English help, though German words are longer.
        for (const QString &line : lines) {
            if (!line.startsWith(QLatin1String("  --db PATH"))) {
                // size() counts characters of the decoded line, so an umlaut counts as one
                // although it takes two bytes in UTF-8.
                QVERIFY2(line.size() <= 100, qPrintable(line));
            }
        }

        // The column is measured in the German line, since the word before the command differs in
        // length between languages: after "Aufruf: " it is 8.
        const int column = lines.value(0).indexOf(QLatin1String("orvel"));
        // The synopsis holds one line per form or continuation, so its line count tells how many
        // lines of the help belong to the usage.
        const int forms = QString::fromLatin1(command->synopsis).split(QLatin1Char('\n')).size();
        for (int i = 1; i < forms; ++i) {
            const QString line = lines.value(i);
            // Continuation lines are passed over, as they begin with further arguments. For
            // account, the line "[--password-command CMD] ..." is skipped, while "orvel account
            // list" must start at column 8.
            if (line.trimmed().startsWith(QLatin1String("orvel "))) {
                QCOMPARE(line.indexOf(QLatin1String("orvel")), column);
            }
        }
    }

    // The overall help names every command by its German summary.
    void overallHelp()
    {
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        speak(&sandbox, QStringLiteral("de"));
        const OrvelRun help = sandbox.runBare({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.lines();
        QVERIFY2(lines.contains(QLatin1String("Befehle:")), help.out.constData());
        for (const Command &command : commandTable()) {
            // The padding is part of what is searched for: "show" becomes two spaces, the name and
            // eight more spaces. This keeps a name from matching a longer one that begins with it,
            // and holds the summaries to one column.
            const QString prefix = QLatin1String("  ") + QString::fromLatin1(command.name).leftJustified(12);
            const auto line = std::find_if(lines.cbegin(), lines.cend(), [&prefix](const QString &each) {
                return each.startsWith(prefix);
            });
            // The iterator may only be followed once it is known not to be the end, so this check
            // must stay before the next one.
            QVERIFY2(line != lines.cend(), qPrintable(prefix));
            QVERIFY2(!line->contains(QLatin1String(command.summary)), qPrintable(*line));
        }
    }

    void messages_data()
    {
        // Chooses between runBare() and run() in messages().
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Lines of standard output or standard error, each the beginning of one line there.
        QTest::addColumn<QStringList>("expected");

        // The rows expect exit code 2 where the command line itself is wrong, 1 where a
        // well-formed command fails, and 0 where it succeeds.
        QTest::newRow("usage error") << false << QStringList{QStringLiteral("show")} << 2
                                     << QStringList{QStringLiteral("orvel: show: braucht genau eine URI (siehe orvel show --help)")};
        QTest::newRow("mistyped command") << false << QStringList{QStringLiteral("shw")} << 2
                                          << QStringList{QStringLiteral("orvel: unbekannter Befehl \"shw\"; war \"show\" gemeint? (siehe orvel --help)")};
        // Each expected line is looked for on its own, so this row checks the presence and
        // indentation of the usage lines but not their order.
        QTest::newRow("usage lines below the reason")
            << false << QStringList{QStringLiteral("account")} << 2
            << QStringList{QStringLiteral("orvel: account: braucht add, list oder remove"),
                           QStringLiteral("Aufruf: orvel [Optionen] account add carddav NAME URL --user USER"),
                           QStringLiteral("                                 [--password-command CMD] [--interval SECONDS]"),
                           QStringLiteral("        orvel account list")};
        QTest::newRow("unknown URI") << false << QStringList{QStringLiteral("show"), QStringLiteral("orvel://999")} << 1
                                     << QStringList{QStringLiteral("orvel: unbekannte URI orvel://999")};
        QTest::newRow("unknown contact") << false << QStringList{QStringLiteral("delete"), QStringLiteral("vcard://work/nobody")} << 1
                                         << QStringList{QStringLiteral("orvel: unbekannte Kontakt-URI vcard://work/nobody")};
        QTest::newRow("nothing to merge") << false
                                          << QStringList{QStringLiteral("merge"), QStringLiteral("Ahmed Khalil"),
                                                         QStringLiteral("ahmed.khalil@brightwater.example")}
                                          << 1 << QStringList{QStringLiteral("orvel: nichts zusammenzuführen: die URIs nennen alle vcard://")};
        QTest::newRow("missing folder") << false << QStringList{QStringLiteral("--source-dir"), QStringLiteral("{missing}"), QStringLiteral("persons")}
                                        << 1 << QStringList{QStringLiteral("orvel: diesen Ordner gibt es nicht: {missing}")};
        QTest::newRow("database is a folder") << true << QStringList{QStringLiteral("--db"), QStringLiteral("{folder}"), QStringLiteral("persons")} << 1
                                              << QStringList{QStringLiteral("orvel: die Personendatenbank {folder} ist keine Datei")};
        QTest::newRow("show") << false << QStringList{QStringLiteral("show"), QStringLiteral("Ahmed Khalil")} << 0
                              << QStringList{QStringLiteral("Person vcard://work/"), QStringLiteral("  E-Mail: ahmed.khalil@brightwater.example"),
                                             QStringLiteral("  Telefon: "), QStringLiteral("  vCard: "), QStringLiteral("  Kontakte: 1")};
        QTest::newRow("duplicates") << false << QStringList{QStringLiteral("duplicates")} << 0
                                    << QStringList{QStringLiteral("Aisha Rahman: 2 Personen, übereinstimmend in ")};
    }

    void messages()
    {
        QFETCH(bool, bare);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expected);
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        speak(&sandbox, QStringLiteral("de"));
        for (QString &argument : arguments) {
            argument = substituted(argument, sandbox);
        }

        const OrvelRun run = bare ? sandbox.runBare(arguments) : sandbox.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        const QStringList lines = run.lines() + run.errorLines();
        // qAsConst keeps the loop from detaching, that is copying, the shared list.
        for (const QString &beginning : qAsConst(expected)) {
            const QString wanted = substituted(beginning, sandbox);
            const bool found = std::any_of(lines.cbegin(), lines.cend(), [&wanted](const QString &line) {
                return line.startsWith(wanted);
            });
            // Both values go into one arg() call, which fills them in a single pass. With two
            // chained calls, a "%2" inside the first value would be replaced as well.
            QVERIFY2(found, qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(wanted, lines.join(QLatin1Char('\n')))));
        }
    }

    void onTerminal_data()
    {
        QTest::addColumn<bool>("emptyBooks");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no persons") << true << QStringList{QStringLiteral("persons")} << QByteArray()
                                    << QStringLiteral("Keine Personen gefunden. Die Kontakte kommen aus dem vCard-Ordner {books} "
                                                      "(siehe --source-dir und ORVEL_VCARD_PATH).");
        QTest::newRow("no duplicates") << true << QStringList{QStringLiteral("duplicates")} << QByteArray()
                                       << QStringLiteral("Keine Duplikate unter 0 Personen gefunden (Regeln: exact). "
                                                         "Die Kontakte kommen aus dem vCard-Ordner {books}.");
        // This row needs the address books as the sandbox provides them, since there must be
        // duplicates to report on.
        QTest::newRow("dry run") << false << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--dry-run")}
                                 << QByteArray() << QStringLiteral("Nichts wurde zusammengeführt (--dry-run).");
        // The input answers the question with q, and onTerminal() expects exit code 0 even so:
        // stopping at the question is not a failure.
        QTest::newRow("question") << false << QStringList{QStringLiteral("merge"), QStringLiteral("--duplicates"), QStringLiteral("--interactive")}
                                  << QByteArray("q\n") << QStringLiteral("Diese 2 Personen zusammenführen? [y/n/q] ");
    }

    // What the command says only to someone reading on a terminal, and asks there.
    void onTerminal()
    {
        QFETCH(bool, emptyBooks);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        speak(&sandbox, QStringLiteral("de"));
        if (emptyBooks) {
            // The folder is emptied by deleting and recreating it, because the expected message is
            // about a folder without contacts, not about a missing one. mkpath() runs only if the
            // removal succeeded.
            QVERIFY(QDir(sandbox.addressBooks()).removeRecursively() && QDir().mkpath(sandbox.addressBooks()));
        }
        const OrvelRun run = sandbox.runOnTerminal(arguments, input);
        QCOMPARE(run.exitCode, 0);
        const QString wanted = QString(expected).replace(QLatin1String("{books}"), sandbox.addressBooks());
        // The text is searched for in the whole output, not line by line, so whatever else stands
        // on the same line does not matter.
        QVERIFY2(QString::fromUtf8(run.out).contains(wanted), run.out.constData());
    }

    void machineOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // When true, only lines starting with a tab are compared. The heading above them is
        // translated, as the duplicates row of messages_data() shows, and would differ.
        QTest::addColumn<bool>("indentedOnly");
        QTest::newRow("persons") << QStringList{QStringLiteral("persons")} << false;
        QTest::newRow("persons --json") << QStringList{QStringLiteral("persons"), QStringLiteral("--json")} << false;
        QTest::newRow("show --json") << QStringList{QStringLiteral("show"), QStringLiteral("--json"), QStringLiteral("Ahmed Khalil")} << false;
        QTest::newRow("duplicates --json") << QStringList{QStringLiteral("duplicates"), QStringLiteral("--json"), QStringLiteral("--rules"), QStringLiteral("all")}
                                           << false;
        QTest::newRow("duplicates' person lines") << QStringList{QStringLiteral("duplicates"), QStringLiteral("--rules"), QStringLiteral("all")} << true;
    }

    // Listings and JSON are read by programs: a German user's are the same.
    void machineOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, indentedOnly);
        OrvelSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // Both runs share one sandbox, so that paths and data are equal and only the language
        // differs. The arguments must therefore be of commands that only read; one that changed
        // the database would make the second run differ from the first.
        const auto output = [&](const QString &language) {
            speak(&sandbox, language);
            const OrvelRun run = sandbox.run(arguments);
            QStringList lines = run.lines();
            if (indentedOnly) {
                lines = lines.filter(QRegularExpression(QStringLiteral("^\t")));
            }
            return qMakePair(run.exitCode, lines);
        };
        const auto untranslated = output(QString());
        const auto german = output(QStringLiteral("de"));
        QCOMPARE(german.first, 0);
        // Two empty lists would compare equal, so without this check a command that printed
        // nothing, or a filter that matched nothing, would pass.
        QVERIFY(!german.second.isEmpty());
        // The pairs hold exit code and lines, so this also requires the untranslated run to have
        // ended with 0.
        QCOMPARE(german, untranslated);
    }
};

// This main function creates a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(OrvelGermanTest)

#include "tst_orvelgerman.moc"
