#include "commandline.h"

#include <QStandardPaths>
#include <QVector>

#include <algorithm>

namespace
{
struct Command {
    const char *name;
    const char *synopsis;
    const char *summary;
    const char *description;
};

// Kept in the order of the overall help.
const Command s_commands[] = {
    {"persons", "persons [--json] [--no-links]", "list every person: URI, name, number of contacts, e-mail addresses",
     "Lists every person, one per line, sorted by name: the person URI, the name, the number of\n"
     "contacts and the e-mail addresses, separated by tabs (addresses by \", \"). A person URI is\n"
     "orvel://N for a merged person and the contact URI for a contact of its own.\n"
     "\n"
     "When the person database cannot be read (not a database, locked by another program for\n"
     "longer than the wait), the command fails; with --no-links it lists every contact as a\n"
     "person of its own instead.\n"
     "\n"
     "With --json: an object whose \"persons\" array holds, for each person, \"uri\", \"name\",\n"
     "\"contactCount\", \"contacts\" (the contact URIs) and \"emails\".\n"},
    {"show", "show [--json] URI", "every property of a person and of its contacts",
     "Shows the properties of the person named by URI (a person URI, or the URI of one of its\n"
     "contacts): first as the person's contacts answer them together, then those of each contact.\n"
     "\n"
     "With --json: an object with \"uri\", \"name\", \"properties\" and a \"contacts\" array of objects\n"
     "with \"uri\" and \"properties\"; a picture is {\"width\", \"height\"} or its URL.\n"},
    {"duplicates", "duplicates [--json] [--rules RULE,...]", "groups of persons that look like the same human",
     "Lists the groups of likely duplicates, as the merge dialog groups them. Each group starts\n"
     "with a line \"NAME: N persons, matched by REASONS\", followed by one line per person of the\n"
     "group, indented by a tab, with the columns of 'orvel persons'. An empty line separates groups.\n"
     "Persons kept apart ('orvel keep-apart') are never listed together.\n"
     "\n"
     "With --rules: what makes persons alike, comma-separated: exact (the same name, the\n"
     "default), similar-name (the same name but for case, accents, punctuation and word order),\n"
     "email (an address in common), phone (a number in common, in any notation; national numbers\n"
     "of the country ORVEL_PHONE_REGION names, else of the locale's), or all.\n"
     "\n"
     "With --json: an object whose \"groups\" array holds, for each group, \"persons\" (as in\n"
     "'orvel persons --json') and \"matches\" ({\"first\", \"second\", \"reasons\"}).\n"},
    {"merge", "merge URI URI...\n       orvel merge --duplicates [--rules RULE,...] [--dry-run | --interactive]",
     "merge persons or contacts into one person",
     "Merges the persons named by the URIs into one person and prints its person URI. A URI is a\n"
     "person URI (orvel://N) or a contact URI; a contact that belongs to a merged person stands\n"
     "for that person. The first merged person named is kept.\n"
     "\n"
     "With --duplicates: merges every group that 'orvel duplicates' lists (under the same --rules),\n"
     "and prints the resulting persons as 'orvel persons' does. Merging persons that were kept\n"
     "apart is allowed and forgets that decision.\n"
     "\n"
     "With --dry-run: lists the groups that would be merged, as 'orvel duplicates' does, and\n"
     "changes nothing. With --interactive (on a terminal only): shows each group and asks\n"
     "whether to merge it: y merges it, n leaves it, q stops.\n"},
    {"keep-apart", "keep-apart URI URI\n       orvel keep-apart --forget URI URI", "remember that two persons are not the same human",
     "Records that the persons named by the two URIs (person or contact URIs) are different people,\n"
     "so that 'orvel duplicates' and the merge dialog never suggest them together again. The\n"
     "decision is kept in the person database until it is forgotten or the persons are merged.\n"
     "\n"
     "With --forget: forgets the decision again.\n"},
    {"unmerge", "unmerge URI", "dissolve a merged person, or take one contact out of it",
     "With a person URI (orvel://N): dissolves the person, so that each of its contacts is a person\n"
     "of its own again. With a contact URI: takes that contact out of its merged person. Prints the\n"
     "contact URIs that were taken out, one per line.\n"},
    {"add", "add [--book BOOK] KEY=VALUE...", "add a contact to the first address book, or to the one of --book",
     "Creates a contact from the properties given and prints its contact URI. Keys: name, email,\n"
     "phoneNumber, all-email, all-phoneNumber, all-groups, vcard (a whole card to start from).\n"
     "Keys beginning with \"all-\" hold lists: give them once per value, for example\n"
     "  orvel add name='Ada Lovelace' all-email=ada@example.org all-email=countess@example.net\n"
     "\n"
     "With --book: the address book the contact goes to, a vCard book by the name its contact\n"
     "URIs carry (vcard://BOOK/...), or a CardDAV book as carddav://ACCOUNT/BOOK (or\n"
     "carddav://ACCOUNT for the account's default book; 'orvel account list' names the books).\n"
     "A CardDAV contact is printed once the server has taken it.\n"},
    {"set", "set URI KEY=VALUE...", "change properties of a contact",
     "Sets the properties given on the contact URI (or the only contact of the person named),\n"
     "in the address book it was read from, with the keys 'orvel add' takes, in the order given.\n"
     "A contact of a CardDAV book is changed on the server: the command waits for its answer,\n"
     "and fails when the server refused the change or changed the card meanwhile (the server's\n"
     "card is kept then, and the command says which property met the conflict).\n"},
    {"delete", "delete URI", "delete a contact from its address book",
     "Deletes the contact URI from the address book it was read from, and removes it from the\n"
     "merged person it belonged to.\n"},
    {"help", "help [COMMAND]", "this text, or the help of one command", "Shows the help of the whole command or of COMMAND.\n"},
};

const Command *findCommand(const QString &name)
{
    for (const Command &command : s_commands) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

QString defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/persondb");
}

QString commonOptions()
{
    return QStringLiteral(
               "Options:\n"
               "  --db PATH          the person database (default: %1)\n"
               "  --source-dir DIR   read the vCard address books in DIR instead of those of\n"
               "                     ORVEL_VCARD_PATH; may be given several times\n"
               "  --source ID        use only the data source ID (such as vcard); may be given\n"
               "                     several times\n"
               "  --json             JSON output (persons, show, duplicates)\n"
               "  --book BOOK        add: the address book of the new contact\n"
               "  --rules RULE,...   what makes duplicates (duplicates, merge --duplicates):\n"
               "                     exact, similar-name, email, phone or all\n"
               "  --dry-run          merge --duplicates: list what would merge, change nothing\n"
               "  --interactive      merge --duplicates: ask for each group (on a terminal)\n"
               "  --timeout SECONDS  give up when the data sources load nothing for this long\n"
               "                     (default 60)\n"
               "  -h, --help         the help of the whole command, or of one command\n"
               "  --version          the version\n")
        .arg(defaultDatabasePath());
}

QString personsNote()
{
    return QStringLiteral(
        "Persons: wherever a command takes a URI, it also takes the number N of a person URI\n"
        "orvel://N, a person's e-mail address, or a person's name (exactly, or but for case and\n"
        "accents), or the name of one contact of a merged person (which unmerge takes out alone).\n"
        "When that names several persons, the command lists them and changes nothing (status 2).\n");
}

bool takesPersons(const QString &command)
{
    return command == QLatin1String("show") || command == QLatin1String("merge") || command == QLatin1String("unmerge")
        || command == QLatin1String("keep-apart") || command == QLatin1String("set");
}

// KEY=VALUE each, a key not beginning with "all-" at most once.
bool checkAssignments(const QStringList &arguments, QString *problem)
{
    QStringList seen;
    for (const QString &argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *problem = QStringLiteral("expected KEY=VALUE, got \"%1\"").arg(argument);
            return false;
        }
        const QString key = argument.left(equals);
        if (!key.startsWith(QLatin1String("all-"))) {
            if (seen.contains(key)) {
                *problem = QStringLiteral("%1 is given twice").arg(key);
                return false;
            }
            seen.append(key);
        }
    }
    return true;
}

bool checkCommandArguments(Options *options, QString *error)
{
    const QString &command = options->command;
    const int count = options->arguments.size();
    const auto usage = [&](const QString &text) {
        *error = command + QLatin1String(": ") + text;
        return false;
    };

    if (options->json && command != QLatin1String("persons") && command != QLatin1String("show")
        && command != QLatin1String("duplicates")) {
        return usage(QStringLiteral("--json is for persons, show and duplicates only"));
    }
    if (options->duplicates && command != QLatin1String("merge")) {
        return usage(QStringLiteral("--duplicates is for merge only"));
    }
    if ((options->dryRun || options->interactive) && !(command == QLatin1String("merge") && options->duplicates)) {
        return usage(QStringLiteral("--dry-run and --interactive are for merge --duplicates only"));
    }
    if (options->dryRun && options->interactive) {
        return usage(QStringLiteral("--dry-run and --interactive do not go together"));
    }
    if (!options->rules.isEmpty() && command != QLatin1String("duplicates") && !(command == QLatin1String("merge") && options->duplicates)) {
        return usage(QStringLiteral("--rules is for duplicates and merge --duplicates only"));
    }
    if (options->forget && command != QLatin1String("keep-apart")) {
        return usage(QStringLiteral("--forget is for keep-apart only"));
    }
    if (options->noLinks && command != QLatin1String("persons")) {
        return usage(QStringLiteral("--no-links is for persons only"));
    }
    if (!options->book.isNull() && command != QLatin1String("add")) {
        return usage(QStringLiteral("--book is for add only"));
    }

    if (command == QLatin1String("persons") || command == QLatin1String("duplicates")) {
        if (count > 0) {
            return usage(QStringLiteral("takes no arguments"));
        }
    } else if (command == QLatin1String("show") || command == QLatin1String("unmerge") || command == QLatin1String("delete")) {
        if (count != 1) {
            return usage(QStringLiteral("needs exactly one URI"));
        }
        if (options->arguments.first().isEmpty()) {
            return usage(QStringLiteral("the URI is empty"));
        }
    } else if (command == QLatin1String("merge")) {
        if (options->duplicates) {
            if (count > 0) {
                return usage(QStringLiteral("--duplicates takes no URIs"));
            }
        } else if (count < 2) {
            return usage(QStringLiteral("needs at least two URIs, or --duplicates"));
        }
    } else if (command == QLatin1String("keep-apart")) {
        if (count != 2) {
            return usage(QStringLiteral("needs exactly two URIs"));
        }
        if (options->arguments.contains(QString())) {
            return usage(QStringLiteral("a URI is empty"));
        }
    } else if (command == QLatin1String("add")) {
        if (count == 0) {
            return usage(QStringLiteral("needs at least one KEY=VALUE"));
        }
        if (options->book.isEmpty() && !options->book.isNull()) {
            return usage(QStringLiteral("--book needs an address book"));
        }
        QString problem;
        if (!checkAssignments(options->arguments, &problem)) {
            return usage(problem);
        }
    } else if (command == QLatin1String("set")) {
        if (count < 2) {
            return usage(QStringLiteral("needs a URI and at least one KEY=VALUE"));
        }
        if (options->arguments.first().isEmpty()) {
            return usage(QStringLiteral("the URI is empty"));
        }
        QString problem;
        if (!checkAssignments(options->arguments.mid(1), &problem)) {
            return usage(problem);
        }
    } else if (command == QLatin1String("help")) {
        if (count > 1) {
            return usage(QStringLiteral("takes at most one command"));
        }
        if (count == 1 && !findCommand(options->arguments.first())) {
            return usage(unknownCommandError(options->arguments.first()));
        }
    }
    return true;
}
}

QStringList ruleNames()
{
    return {QStringLiteral("exact"), QStringLiteral("similar-name"), QStringLiteral("email"), QStringLiteral("phone")};
}

namespace
{
bool readRules(const QString &value, QStringList *rules, QString *error)
{
    const QStringList names = value.split(QLatin1Char(','));
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed == QLatin1String("all")) {
            *rules = ruleNames();
            return true;
        }
        if (!ruleNames().contains(trimmed)) {
            *error = QStringLiteral("--rules: unknown rule \"%1\" (%2 or all)").arg(trimmed, ruleNames().join(QLatin1String(", ")));
            return false;
        }
        if (!rules->contains(trimmed)) {
            rules->append(trimmed);
        }
    }
    return true;
}
}

QStringList commandNames()
{
    QStringList names;
    for (const Command &command : s_commands) {
        names.append(QLatin1String(command.name));
    }
    return names;
}

bool parseCommandLine(const QStringList &arguments, Options *options, QString *error)
{
    *options = Options();
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        QString name = argument;
        QString value;
        bool hasValue = false;
        const int equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
            hasValue = true;
        }
        const auto takeValue = [&]() {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        const auto noValue = [&]() {
            if (hasValue) {
                *error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            return true;
        };

        if (name == QLatin1String("--db")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--db needs a file name");
                return false;
            }
            options->databasePath = value;
        } else if (name == QLatin1String("--source-dir")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--source-dir needs a folder");
                return false;
            }
            options->sourceDirs.append(value);
        } else if (name == QLatin1String("--source")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--source needs a data source id");
                return false;
            }
            options->sourceIds.append(value);
        } else if (name == QLatin1String("--timeout")) {
            if (!takeValue()) {
                return false;
            }
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds <= 0 || seconds > 24 * 3600) {
                *error = QStringLiteral("--timeout needs a number of seconds, got \"%1\"").arg(value);
                return false;
            }
            options->timeoutSeconds = seconds;
        } else if (name == QLatin1String("--book")) {
            if (!takeValue()) {
                return false;
            }
            options->book = value.isNull() ? QLatin1String("") : value;
        } else if (name == QLatin1String("--json")) {
            if (!noValue()) {
                return false;
            }
            options->json = true;
        } else if (name == QLatin1String("--no-links")) {
            if (!noValue()) {
                return false;
            }
            options->noLinks = true;
        } else if (name == QLatin1String("--duplicates")) {
            if (!noValue()) {
                return false;
            }
            options->duplicates = true;
        } else if (name == QLatin1String("--dry-run")) {
            if (!noValue()) {
                return false;
            }
            options->dryRun = true;
        } else if (name == QLatin1String("--interactive")) {
            if (!noValue()) {
                return false;
            }
            options->interactive = true;
        } else if (name == QLatin1String("--rules")) {
            if (!takeValue() || !readRules(value, &options->rules, error)) {
                return false;
            }
        } else if (name == QLatin1String("--forget")) {
            if (!noValue()) {
                return false;
            }
            options->forget = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            if (!noValue()) {
                return false;
            }
            options->help = true;
        } else if (name == QLatin1String("--version")) {
            if (!noValue()) {
                return false;
            }
            options->version = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
    }

    if (!positional.isEmpty()) {
        const QString command = positional.takeFirst();
        if (!findCommand(command)) {
            // Left unset, so that the hint points at the overall help.
            *error = unknownCommandError(command);
            return false;
        }
        options->command = command;
        options->arguments = positional;
    }
    if (options->help || options->version) {
        return true;
    }
    if (options->command.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    return checkCommandArguments(options, error);
}

namespace
{
// Edits (insert, delete, replace, swap two neighbours) from one text to the other: typing slips.
int editDistance(const QString &from, const QString &to)
{
    const int m = from.size();
    const int n = to.size();
    QVector<QVector<int>> d(m + 1, QVector<int>(n + 1));
    for (int i = 0; i <= m; ++i) {
        d[i][0] = i;
    }
    for (int j = 0; j <= n; ++j) {
        d[0][j] = j;
    }
    for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= n; ++j) {
            const int cost = from.at(i - 1) == to.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && from.at(i - 1) == to.at(j - 2) && from.at(i - 2) == to.at(j - 1)) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[m][n];
}

// The command @p name was most likely meant to be: the only one it begins, or the only one
// nearest within two slips; a null string when there is no such one.
QString closestCommand(const QString &name)
{
    const QString typed = name.toLower();
    QStringList begun;
    int best = 3;
    QStringList nearest;
    const QStringList names = commandNames();
    for (const QString &command : names) {
        if (typed.size() >= 2 && command.startsWith(typed)) {
            begun.append(command);
        }
        const int distance = editDistance(typed, command);
        if (distance < best) {
            best = distance;
            nearest = QStringList{command};
        } else if (distance == best) {
            nearest.append(command);
        }
    }
    if (begun.size() == 1) {
        return begun.first();
    }
    // Two slips in a word of three letters leave nothing of it.
    return nearest.size() == 1 && best < typed.size() ? nearest.first() : QString();
}
}

QString unknownCommandError(const QString &name)
{
    const QString closest = closestCommand(name);
    if (!closest.isNull()) {
        return QStringLiteral("unknown command \"%1\"; did you mean \"%2\"?").arg(name, closest);
    }
    return QStringLiteral("unknown command \"%1\"; the commands are %2").arg(name, commandNames().join(QLatin1String(", ")));
}

QString helpText(const QString &command)
{
    if (const Command *one = findCommand(command)) {
        const QString persons = takesPersons(command) ? personsNote() + QLatin1Char('\n') : QString();
        return QStringLiteral("Usage: orvel [options] %1\n\n%2\n%3%4")
            .arg(QLatin1String(one->synopsis), QLatin1String(one->description), persons, commonOptions());
    }

    // The account commands parse their own arguments (accountcommands.cpp) but belong in the list.
    static const Command accountCommands[] = {
        {"account", "", "add, list or remove CardDAV accounts ('orvel account --help')", ""},
        {"sync", "", "fetch the changes of CardDAV accounts now", ""},
    };
    QString commands;
    const auto addLine = [&commands](const Command &entry) {
        commands += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(entry.name).leftJustified(12), QLatin1String(entry.summary));
    };
    for (const Command &entry : s_commands) {
        if (qstrcmp(entry.name, "help") == 0) {
            for (const Command &account : accountCommands) {
                addLine(account);
            }
        }
        addLine(entry);
    }
    return QStringLiteral(
               "Usage: orvel [options] COMMAND [ARGUMENTS]\n"
               "\n"
               "The persons of your address books, from the shell.\n"
               "\n"
               "Commands:\n"
               "%1"
               "\n"
               "%2"
               "\n"
               "%3"
               "\n"
               "'orvel COMMAND --help' shows the help of one command.\n"
               "Exit status: 0 on success, 1 when the operation failed (an unknown URI, a refused merge,\n"
               "no address book could be read), 2 on wrong usage or a name of several persons.\n")
        .arg(commands, commonOptions(), personsNote());
}
