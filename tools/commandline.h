#ifndef ORVEL_TOOL_COMMANDLINE_H
#define ORVEL_TOOL_COMMANDLINE_H

#include <QString>
#include <QStringList>

enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1, // the operation failed: unknown URI, refused merge, unreadable folder
    ExitUsage = 2, // wrong usage, or a name that several persons share
};

struct Options {
    QString command;
    QStringList arguments;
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
    bool help = false;
    bool version = false;
};

// The names of every command, in the order the help lists them.
QStringList commandNames();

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

/** The help of the whole command (@p command empty) or of one command. */
QString helpText(const QString &command);

#endif
