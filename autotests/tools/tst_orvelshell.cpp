// What the shell offers for orvel beside the command itself: the man page and the bash and zsh
// completions, each compared with what `orvel --help` says and with the command's table of
// commands, so that neither falls behind a new command or option.

#include "commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// What one finished program left behind. The exit code stays at -1, with both texts empty, when
// the program did not start, crashed or ran out of time, so comparing it with 0 covers those cases
// too.
struct Output {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and collects its output. With an empty workingDir the program runs in
// the directory of the test itself.
Output run(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), const QString &workingDir = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    Output result;
    // waitForFinished() is false both for a program that never started and for one still running
    // after 60 seconds. The second must be killed and waited for, since a QProcess should not be
    // destroyed while its program runs.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The exit code is dropped: a command that cannot be run yields an empty help text. initTestCase()
// catches that for the overall help.
QString orvelHelp(const QStringList &arguments)
{
    return run(QStringLiteral(ORVEL_TOOL), arguments).out;
}

// The overall help, asked for once: most checks read it.
QString overallHelp()
{
    static const QString help = orvelHelp({QStringLiteral("--help")});
    return help;
}

// The lines of one list of the overall help ("Commands:", "Options:"), up to the empty line.
QStringList helpList(const QString &heading)
{
    QStringList list;
    bool inList = false;
    const QStringList lines = overallHelp().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The heading must be the whole line. A heading that does not occur gives an empty list.
        if (line == heading) {
            inList = true;
        } else if (inList && line.trimmed().isEmpty()) {
            break;
        } else if (inList) {
            list.append(line);
        }
    }
    return list;
}

// The names in the overall help's list of commands.
QStringList helpCommands()
{
    QStringList commands;
    const QStringList lines = helpList(QStringLiteral("Commands:"));
    for (const QString &line : lines) {
        // Each line of the list is taken for one command: of "  show   ..." the first word "show"
        // remains. A summary wrapped onto a second line would add its first word as a command.
        commands.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
    }
    return commands;
}

// Collects the long options, and -h, named anywhere in a text, whether it is help, man page or
// completion script. The result is a set, so neither order nor repetition matters to the callers.
QSet<QString> optionsIn(const QString &text)
{
    QSet<QString> options;
    // The look-around on both sides rejects parts of longer words: "-h" inside "-help" does not
    // count, and "--source-dir" is found as a whole and not also as "--source". A long option
    // needs at least two letters and ends in a letter, so a "=" or bracket after it is left out.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*[a-z]|-h)(?![\\w-])"));
    for (auto match = option.globalMatch(text); match.hasNext();) {
        options.insert(match.next().captured(1));
    }
    return options;
}

// Every option any help text of the command names: the overall one and each command's.
QSet<QString> helpOptions()
{
    QSet<QString> options = optionsIn(overallHelp());
    const QStringList commands = helpCommands();
    for (const QString &command : commands) {
        // This starts the program once per command, and unlike the overall help the result is not
        // kept between calls.
        options += optionsIn(orvelHelp({command, QStringLiteral("--help")}));
    }
    return options;
}

// The options of the overall help's list of options, each as it starts its line.
QStringList commonOptions()
{
    QStringList options;
    // Only lines indented by exactly two spaces begin an entry; continuation lines are indented
    // further and do not match. "  -h, --help" yields "--help", so an entry is known by its long
    // name. The order is kept, because manPageNamesEveryOption() compares it.
    static const QRegularExpression entry(QStringLiteral("^  (?:-h, )?(--[a-z-]+)"));
    const QStringList lines = helpList(QStringLiteral("Options:"));
    for (const QString &line : lines) {
        const auto match = entry.match(line);
        if (match.hasMatch()) {
            options.append(match.captured(1));
        }
    }
    return options;
}

QString readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, which the callers' checks then turn
    // into a failure.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page's text with roff's escapes of the minus sign and its font changes taken out.
QString manSource()
{
    QString page = readFile(QStringLiteral(ORVEL_MAN_PAGE));
    // Without this step optionsIn() would find nothing in the page, where an option is written
    // like "\-\-source\-dir".
    page.replace(QLatin1String("\\-"), QLatin1String("-"));
    page.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return page;
}

// The lines of one section of the page (from its .SH to the next).
QStringList manSection(const QString &name)
{
    QStringList section;
    bool inSection = false;
    const QStringList lines = manSource().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(".SH "))) {
            // Each section heading decides anew, so the wanted section ends at the next one. For
            // ".SH OPTIONS" the name starts after four characters.
            inSection = line.mid(4).trimmed() == name;
        } else if (inSection) {
            section.append(line);
        }
    }
    return section;
}

// The first word of every tag (the line after .TP, or after .TQ) of a section.
QStringList manTags(const QString &section)
{
    QStringList tags;
    const QStringList lines = manSection(section);
    // The bound leaves room for the line after the tag macro, so a macro on the very last line is
    // not followed past the end.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String(".TP") || lines.at(i) == QLatin1String(".TQ")) {
            QString tag = lines.at(i + 1);
            // Strips the font macro and then the quotes, so that only the tag's words are left.
            // From .BI "--source-dir " DIR this makes --source-dir, two spaces and DIR, of which
            // the first word is kept.
            tag.remove(QRegularExpression(QStringLiteral("^\\.(B|I|BI|BR|IR|RB)\\s+")));
            tag.remove(QLatin1Char('"'));
            tags.append(tag.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
        }
    }
    return tags;
}

QString zsh()
{
    // An empty result means that the shell is not installed, which the tests take as the reason to
    // skip.
    return QStandardPaths::findExecutable(QStringLiteral("zsh"));
}

// The command line zsh's completion makes of @p typed and a Tab (trailing spaces dropped).
QString zshCompletion(const QString &typed)
{
    const QString folder = QFileInfo(QStringLiteral(ORVEL_ZSH_COMPLETION)).absolutePath();
    // The option -f keeps the user's own zsh startup files out, which could change how completion
    // behaves. The driver script receives the folder of the completion and the text to complete.
    const Output completed = run(zsh(), {QStringLiteral("-f"), QStringLiteral(ORVEL_ZSH_DRIVER), folder, typed});
    if (completed.exitCode != 0) {
        // The returned text cannot equal any expected command line, so the comparison fails and
        // shows what zsh complained about.
        return QStringLiteral("<zsh failed: %1>").arg(completed.err);
    }
    QString line = completed.out;
    // zsh puts a space after a word it has completed for good, so "orvel show " has to be compared
    // as "orvel show".
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char(' '))) {
        line.chop(1);
    }
    return line;
}

QString bash()
{
    return QStandardPaths::findExecutable(QStringLiteral("bash"));
}

// What the bash completion offers for the words typed so far; the last word is the one being
// completed.
QStringList bashCompletion(const QStringList &words, const QString &workingDir = QString())
{
    // Calls the completion function directly, without an interactive shell, and so sets up the
    // variables bash would set on a Tab. After the shift only the typed words are left, and
    // COMP_CWORD points to the last: for "orvel" and "sh" it is 1. An empty last word survives
    // because "$@" is quoted. Exit codes 3 and 4 tell a script that does not load from one that
    // registers nothing for orvel.
    const QString script = QStringLiteral(
        "source \"$1\" || exit 3\n"
        "shift\n"
        "complete -p orvel >/dev/null || exit 4\n"
        "COMP_WORDS=(\"$@\")\n"
        "COMP_CWORD=$(($# - 1))\n"
        "_orvel\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // With -c, the first argument after the script becomes $0. The word "bash" fills that place,
    // so that the completion's path arrives as $1.
    const QStringList arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), QStringLiteral(ORVEL_BASH_COMPLETION)} + words;
    const Output completed = run(bash(), arguments, QProcessEnvironment::systemEnvironment(), workingDir);
    if (completed.exitCode != 0) {
        return {QStringLiteral("<bash failed: %1>").arg(completed.err)};
    }
    // printf writes one empty line even when nothing is offered, and skipping empty parts turns
    // that into an empty list. Splitting at newlines alone keeps names with spaces in one piece.
    QStringList offered = completed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order of the offers is not tested; expected lists have to be written in sorted order to
    // match.
    offered.sort();
    return offered;
}
}

// Three sources are held against each other: the help output read by the functions above, the
// command table from the header, and the files on offer. Tests of a shell or of man's rendering
// skip themselves, wholly or in part, where that program is not installed.
class OrvelShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the tests and runs none of them if it fails. The later comparisons
    // rely on these lists, and an empty one would leave loops with nothing to check.
    void initTestCase()
    {
        QVERIFY2(!helpCommands().isEmpty(), "orvel --help lists no commands");
        QVERIFY(!commonOptions().isEmpty());
        QVERIFY2(!manSource().isEmpty(), ORVEL_MAN_PAGE);
    }

    // Shared by the data slots below, which call it so that its rows land in their own test's
    // table. Qt Test does not run a slot ending in _data as a test of its own.
    void everyCommand_data()
    {
        QTest::addColumn<QString>("name");
        for (const Command &command : commandTable()) {
            QTest::newRow(command.name) << QString::fromLatin1(command.name);
        }
    }

    // Each command of the table has its entry, and its options are described.
    void manPageDescribesEveryCommand_data()
    {
        everyCommand_data();
    }

    void manPageDescribesEveryCommand()
    {
        QFETCH(QString, name);
        QVERIFY2(manTags(QStringLiteral("COMMANDS")).contains(name), qPrintable(name));
        // The options are looked for in the whole page, as a command's options may be described
        // outside its own entry.
        const QSet<QString> inPage = optionsIn(manSource());
        for (const QString &option : optionsOf(*findCommand(name))) {
            QVERIFY2(inPage.contains(option), qPrintable(option));
        }
    }

    // Each command is offered, and after it the common options and its own.
    void bashCompletesEveryCommand_data()
    {
        everyCommand_data();
    }

    void bashCompletesEveryCommand()
    {
        QFETCH(QString, name);
        if (bash().isEmpty()) {
            QSKIP("bash is not installed");
        }
        // An empty last word stands for a Tab after "orvel ", where all commands are on offer.
        QVERIFY(bashCompletion({"orvel", ""}).contains(name));
        // "x.db" has to be recognised as the value of --db; taken for a command, it would keep the
        // real one from being offered. The name is typed without its last letter, "sho" for show.
        QVERIFY(bashCompletion({"orvel", "--db", "x.db", name.left(name.size() - 1)}).contains(name));
        // The same holds for the 5 after --timeout. The lone "-" asks for options only.
        const QStringList offered = bashCompletion({"orvel", "--timeout", "5", name, "-"});
        // These names come from the program's own table, not from the help text that
        // commonOptions() reads.
        for (const QString &option : commonOptionNames() + optionsOf(*findCommand(name))) {
            QVERIFY2(offered.contains(option), qPrintable(option));
        }
    }

    void zshCompletesEveryCommand_data()
    {
        everyCommand_data();
    }

    void zshCompletesEveryCommand()
    {
        QFETCH(QString, name);
        if (zsh().isEmpty()) {
            QSKIP("zsh is not installed");
        }
        // zsh fills in a word only when a single candidate fits, so no two commands may differ in
        // their last letter alone, nor may one be another plus a letter.
        QCOMPARE(zshCompletion("orvel " + name.left(name.size() - 1)), "orvel " + name);
        // The options that no other one begins with but for its last letter.
        const QStringList options = QStringList{QStringLiteral("--source-dir"), QStringLiteral("--timeout")} + optionsOf(*findCommand(name));
        for (const QString &option : options) {
            const QString typed = "orvel " + name + " " + option.left(option.size() - 1);
            QCOMPARE(zshCompletion(typed), "orvel " + name + " " + option);
        }
    }

    void manPageNamesEveryCommand()
    {
        QStringList manCommands = manTags(QStringLiteral("COMMANDS"));
        // A command with several forms has several tags. Only the first of each name is kept,
        // which leaves the order intact: the page must list the commands in the order of the help.
        manCommands.removeDuplicates();
        QCOMPARE(manCommands, helpCommands());
    }

    void manPageNamesEveryOption()
    {
        const QSet<QString> inPage = optionsIn(manSource());
        const QSet<QString> inHelp = helpOptions();
        // Subtracting in both directions, instead of comparing the sets, makes a failure show just
        // the options missing on one side. The copies are needed because subtract() changes the
        // set it is called on. The page may thus not mention an option that orvel's help does not
        // name.
        QCOMPARE(QSet<QString>(inHelp).subtract(inPage), QSet<QString>());
        QCOMPARE(QSet<QString>(inPage).subtract(inHelp), QSet<QString>());
        // The common options are described in OPTIONS, in the help's order.
        QStringList described = manTags(QStringLiteral("OPTIONS"));
        // "-h, --help" is one entry.
        described.replaceInStrings(QRegularExpression(QStringLiteral("^-h$")), QStringLiteral("--help"));
        QCOMPARE(described, commonOptions());
    }

    void manPageRendersWithoutWarnings()
    {
        const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
        if (man.isEmpty()) {
            QSKIP("man is not installed");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed width keeps the line breaks, and with them the phrases searched for below,
        // independent of the terminal the tests run in.
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // man may discard what the formatter writes to standard error; this variable keeps it, and
        // the check for an empty error output depends on it.
        environment.insert(QStringLiteral("MAN_KEEP_STDERR"), QStringLiteral("1"));
        // The option -l makes man read the given file instead of searching the installed pages,
        // and --warnings turns on the formatter's warnings.
        const Output rendered = run(man, {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-l"), QStringLiteral(ORVEL_MAN_PAGE)}, environment);
        QCOMPARE(rendered.exitCode, 0);
        QCOMPARE(rendered.err, QString());
        QVERIFY(rendered.out.contains(QLatin1String("orvel - the persons of your address books")));
        QVERIFY(rendered.out.contains(QLatin1String("--source-dir DIR")));
    }

    void bashCompletes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("command from its start") << QStringList{"orvel", "sh"} << QStringList{"show"};
        QTest::newRow("command after options") << QStringList{"orvel", "--db", "x.db", "--json", "dup"} << QStringList{"duplicates"};
        // --source is complete in itself but also begins --source-dir, so both must be offered.
        QTest::newRow("options") << QStringList{"orvel", "--so"} << QStringList{"--source", "--source-dir"};
        QTest::newRow("option of the command") << QStringList{"orvel", "merge", "--du"} << QStringList{"--duplicates"};
        // The counterpart of the row above: the same beginning offers nothing once a command
        // without that option has been typed.
        QTest::newRow("no option of another command") << QStringList{"orvel", "persons", "--du"} << QStringList{};
        QTest::newRow("data source") << QStringList{"orvel", "--source", "c"} << QStringList{"carddav", "csv"};
        // An offer replaces the whole word being typed, so the rules already in the list have to
        // be repeated in it.
        QTest::newRow("second rule of a list") << QStringList{"orvel", "duplicates", "--rules", "exact,si"} << QStringList{"exact,similar-name"};
        QTest::newRow("account subcommand") << QStringList{"orvel", "account", "re"} << QStringList{"remove"};
        QTest::newRow("account kind") << QStringList{"orvel", "account", "add", ""} << QStringList{"carddav"};
        QTest::newRow("help topic") << QStringList{"orvel", "help", "un"} << QStringList{"unmerge"};
        // The offer ends in "=", after which the user types the value.
        QTest::newRow("property key") << QStringList{"orvel", "add", "all-p"} << QStringList{"all-phoneNumber="};
        // A number is expected here, so offering commands or options would be wrong.
        QTest::newRow("nothing after a timeout") << QStringList{"orvel", "--timeout", ""} << QStringList{};
    }

    void bashCompletes()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        if (bash().isEmpty()) {
            QSKIP("bash is not installed");
        }
        QCOMPARE(bashCompletion(words), offered);
    }

    void bashCompletesFolders()
    {
        if (bash().isEmpty()) {
            QSKIP("bash is not installed");
        }
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("abooks/personal")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a folder with spaces")));
        // The file is opened and closed only to make it exist; its content plays no part.
        QFile file(dir.filePath(QStringLiteral("alice.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // A folder argument offers folders only; the database any file.
        QCOMPARE(bashCompletion({"orvel", "--source-dir", "a"}, dir.path()), (QStringList{"a folder with spaces", "abooks"}));
        // A path typed up to its slash is continued inside that folder, and the offer keeps the
        // part already typed.
        QCOMPARE(bashCompletion({"orvel", "--source-dir", "abooks/"}, dir.path()), QStringList{"abooks/personal"});
        // Sorted by character code, the space comes before the letters, which puts "a folder with
        // spaces" ahead of "abooks".
        QCOMPARE(bashCompletion({"orvel", "--db", "a"}, dir.path()), (QStringList{"a folder with spaces", "abooks", "alice.db"}));
    }

    // Every command and option of the help is offered, and nothing else.
    void bashOffersWhatTheHelpNames()
    {
        if (bash().isEmpty()) {
            QSKIP("bash is not installed");
        }
        QStringList commands = helpCommands();
        // bashCompletion() returns its offers sorted, so the help's order has to be given up here.
        commands.sort();
        QCOMPARE(bashCompletion({"orvel", ""}), commands);

        QSet<QString> offered;
        const QStringList helpCommandList = helpCommands();
        for (const QString &command : helpCommandList) {
            const QStringList options = bashCompletion({"orvel", command, "-"});
            // The offers are gathered over all commands, since an option may belong to a single
            // one of them.
            offered += QSet<QString>(options.begin(), options.end());
        }
        QSet<QString> expected = helpOptions();
        // The bash completion offers --help but not its short form, which the help names as well.
        expected.remove(QStringLiteral("-h"));
        QCOMPARE(offered, expected);
    }

    void zshCompletes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("completed");

        QTest::newRow("command from its start") << "orvel sh" << "orvel show";
        QTest::newRow("command after options") << "orvel --db x.db --json dup" << "orvel --db x.db --json duplicates";
        QTest::newRow("option") << "orvel --interac" << "orvel --interactive";
        QTest::newRow("option of the command") << "orvel merge --du" << "orvel merge --duplicates";
        // Where nothing fits, zsh leaves the line as it was typed.
        QTest::newRow("no option of another command") << "orvel persons --du" << "orvel persons --du";
        // Two letters are needed here: "c" alone would fit both carddav and csv, and zsh would not
        // settle on either.
        QTest::newRow("data source") << "orvel --source cs" << "orvel --source csv";
        QTest::newRow("second rule of a list") << "orvel duplicates --rules exact,si" << "orvel duplicates --rules exact,similar-name";
        QTest::newRow("account subcommand") << "orvel account re" << "orvel account remove";
        QTest::newRow("help topic") << "orvel help un" << "orvel help unmerge";
        QTest::newRow("property key") << "orvel add all-p" << "orvel add all-phoneNumber=";
    }

    void zshCompletes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, completed);
        if (zsh().isEmpty()) {
            QSKIP("zsh is not installed");
        }
        QCOMPARE(zshCompletion(typed), completed);
    }

    // A folder argument offers folders only, before and after the command; the database any file.
    void zshCompletesFolders()
    {
        if (zsh().isEmpty()) {
            QSKIP("zsh is not installed");
        }
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("abooks/personal")));
        // File and folder both begin with "ab". That the line is completed to "abooks" therefore
        // shows that the file was not considered, as two candidates would have left the word
        // unfinished.
        QFile file(dir.filePath(QStringLiteral("abc.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The paths are absolute because zshCompletion() does not set a working directory.
        const QString start = dir.filePath(QStringLiteral("ab"));

        QCOMPARE(zshCompletion("orvel --source-dir " + start), "orvel --source-dir " + dir.filePath("abooks"));
        QCOMPARE(zshCompletion("orvel persons --source-dir " + start), "orvel persons --source-dir " + dir.filePath("abooks"));
        // "abc" fits only the file, which shows that --db accepts files.
        QCOMPARE(zshCompletion("orvel --db " + dir.filePath("abc")), "orvel --db " + dir.filePath("abc.db"));
    }

    void zshCompletionNamesWhatTheHelpNames()
    {
        const QString script = readFile(QStringLiteral(ORVEL_ZSH_COMPLETION));
        // zsh's completion system reads the first line of the file to learn which command it
        // serves, so nothing may stand before it.
        QVERIFY(script.startsWith(QLatin1String("#compdef orvel\n")));
        if (zsh().isEmpty()) {
            // A warning instead of a skip, because the checks of the script's text below work
            // without zsh.
            QWARN("zsh is not installed: its completion is checked but not parsed");
        } else {
            // With -n zsh reads the script for syntax errors without executing it.
            const Output parsed = run(zsh(), {QStringLiteral("-n"), QStringLiteral(ORVEL_ZSH_COMPLETION)});
            QCOMPARE(parsed.err, QString());
            QCOMPARE(parsed.exitCode, 0);
        }

        QStringList commands;
        // Matches an indented line that opens a quote, a name and a colon, such as 'show: followed
        // by its summary. The multiline option lets ^ match at each line. Another list in the
        // script written in this shape would be counted as commands too.
        static const QRegularExpression entry(QStringLiteral("^\\s+'([a-z-]+):"), QRegularExpression::MultilineOption);
        for (auto match = entry.globalMatch(script); match.hasNext();) {
            commands.append(match.next().captured(1));
        }
        QCOMPARE(commands, helpCommands());
        QSet<QString> expected = helpOptions();
        // Here -h stays in the expected set, unlike in the bash test, since the script's text is
        // read and not its offers. The sets must be equal, so an option named only in the script
        // fails as well.
        QCOMPARE(optionsIn(script), expected);
    }
};

// As no window is opened, a main function with a plain QCoreApplication is enough, and the tests
// run without a display.
QTEST_GUILESS_MAIN(OrvelShellTest)
#include "tst_orvelshell.moc"
