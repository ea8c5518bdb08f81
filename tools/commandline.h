#ifndef ORVEL_TOOL_COMMANDLINE_H
#define ORVEL_TOOL_COMMANDLINE_H

#include <QString>
#include <QStringList>
#include <QVector>

class AddressBook;
class Console;

enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1, // the operation failed: unknown URI, refused merge, unreadable folder
    ExitUsage = 2, // wrong usage, or a name that several persons share
};

struct Options {
    QString command;
    QStringList arguments;
    QStringList given; // the options given, by their long names, each once
    QString databasePath;
    QStringList sourceDirs;
    QStringList sourceIds;
    int timeoutSeconds = 60;
    bool json = false;
    bool noLinks = false; // list even when the person database cannot be read
    bool duplicates = false;
    bool dryRun = false; // merge --duplicates: show what would merge, change nothing
    bool interactive = false; // merge --duplicates: ask per group
    QStringList rules; // --rules, each a name of ruleNames(); empty: the exact name only
    bool forget = false; // keep-apart --forget
    QString book; // add --book: null when not given
    QString user; // account add --user
    QString passwordCommand; // account add --password-command: null when not given
    int intervalSeconds = -1; // account add --interval: -1 when not given, 0 only on demand
    bool rediscover = false; // sync --rediscover
    bool help = false;
    bool version = false;
};

// What a command runs: @p book is loaded when the command reads the address books, else null.
using CommandFunction = ExitCode (*)(const Options &options, AddressBook *book, Console *console);

// Which of a command's arguments name persons, to be found by name, address or number first.
enum class PersonArguments {
    None,
    All,
    First, // set: the properties after it do not
};

/**
 * One command of orvel. The table of them is what the parser, the dispatcher, the help and
 * the unknown-command message read, and what the tests hold the man page and the shell
 * completions to.
 */
struct Command {
    const char *name;
    const char *synopsis; // after "orvel [options] "; further lines as they are printed
    const char *summary; // one line of the overall help
    const char *description;
    const char *options; // the options it takes besides the common ones, blank-separated
    const char *example; // arguments that it takes, for the help (and the tests)
    /** Checks the arguments and the values of its options; on wrong usage says why in @p problem. */
    bool (*check)(const Options &options, QString *problem);
    PersonArguments persons;
    bool readsAddressBooks; // the persons and contacts are loaded before it runs
    bool showsUsage; // wrong usage prints the synopsis too, below the reason
    CommandFunction run;
};

/** Every command, in the order the help lists them. */
const QVector<Command> &commandTable();

/** The command called @p name; null when there is none. */
const Command *findCommand(const QString &name);

// The names of every command, in the order the help lists them.
QStringList commandNames();

/** The options every command takes, by their long names. */
QStringList commonOptionNames();

/** The options @p command takes besides the common ones. */
QStringList optionsOf(const Command &command);

// The names --rules takes: exact, similar-name, email, phone; "all" stands for all of them.
QStringList ruleNames();

/**
 * Reads @p arguments (without the program name). Options may stand before or after the command;
 * "--" ends them. On wrong usage returns false and sets @p error to one line without the
 * program name, such as "merge: needs at least two URIs".
 */
bool parseCommandLine(const QStringList &arguments, Options *options, QString *error);

/**
 * The one line that says @p name is no command: the closest command, or else all of them.
 * Without the program name, as parseCommandLine()'s errors.
 */
QString unknownCommandError(const QString &name);

/** The synopsis of @p command as lines beginning "usage: orvel [options] ". */
QStringList usageLines(const Command &command);

/** The help of the whole command (@p command empty) or of one command. */
QString helpText(const QString &command);

#endif
