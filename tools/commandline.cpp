/*
 * Turns the arguments of the orvel command into checked Options, and writes the help, usage and
 * error texts that go with them. One table, s_commands, feeds both halves: parsing looks up the
 * command, its own options and its check there, and the help functions print its synopsis, summary
 * and description. parseCommandLine() first reads all options and positionals, then picks the
 * command, and only then judges whether options and arguments fit it, so options may stand before
 * or after the command name. Failures come back as false with one line of text. Table texts are
 * stored untranslated and pass through the catalog when shown.
 */
#include "commandline.h"

#include "accountcommands.h"
#include "commands.h"
#include "orveli18n.h"

#include <QStandardPaths>
#include <QVector>

#include <algorithm>

// Marks a text of the tables below for the catalog; it is translated where it is shown.
#define ORVEL_I18N_NOOP(text) text

namespace
{
// The longest --interval: a week, well within what the sync's timer counts in milliseconds.
const int s_maxIntervalSeconds = 7 * 24 * 3600;
// A day, 86400 seconds. The help in commonOptions() spells the number out, as the help of account
// does with 604800 for the interval, so a changed limit needs its text changed too.
const int s_maxTimeoutSeconds = 24 * 3600;

// KEY=VALUE each, a key not beginning with "all-" at most once.
bool checkAssignments(const QStringList &arguments, QString *problem)
{
    // Holds only the keys that may not repeat. A key beginning with "all-" is never entered, so
    // all-email=a all-email=b passes while email=a email=b is refused at the second.
    QStringList seen;
    for (const QString &argument : arguments) {
        // The first equals sign splits key from value, so a value may contain more of them:
        // name=a=b has the key name. At position 0 the key would be empty, and -1 means there is
        // no sign at all; both are refused. An empty value, as in email=, is let through.
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *problem = Orvel::i18n("expected KEY=VALUE, got \"%1\"", argument);
            return false;
        }
        const QString key = argument.left(equals);
        if (!key.startsWith(QLatin1String("all-"))) {
            if (seen.contains(key)) {
                *problem = Orvel::i18n("%1 is given twice", key);
                return false;
            }
            seen.append(key);
        }
    }
    return true;
}

// Always returns false, so that a check can be written as "condition || refuse(...)": the text is
// set only when the condition fails, and the whole expression is the result of the check.
bool refuse(QString *problem, const QString &why)
{
    *problem = why;
    return false;
}

bool checkNoArguments(const Options &options, QString *problem)
{
    return options.arguments.isEmpty() || refuse(problem, Orvel::i18n("takes no arguments"));
}

// Counts and tests for emptiness only. Whether the URI names anything is not known at this stage,
// since parsing happens without an address book.
bool checkOneUri(const Options &options, QString *problem)
{
    if (options.arguments.size() != 1) {
        return refuse(problem, Orvel::i18n("needs exactly one URI"));
    }
    return !options.arguments.first().isEmpty() || refuse(problem, Orvel::i18n("the URI is empty"));
}

// Merge has two forms, one with URIs and one with --duplicates. The table lets merge take all of
// its options in either form, so the ones that make sense only with --duplicates are sorted out
// here.
bool checkMerge(const Options &options, QString *problem)
{
    if ((options.dryRun || options.interactive) && !options.duplicates) {
        return refuse(problem, Orvel::i18n("--dry-run and --interactive are for merge --duplicates only"));
    }
    // Reached with both set only when --duplicates is given too, because the test above has
    // already refused the other case.
    if (options.dryRun && options.interactive) {
        return refuse(problem, Orvel::i18n("--dry-run and --interactive do not go together"));
    }
    // An empty rules list means that --rules was not given: readRules() either adds at least one
    // rule or fails the parsing.
    if (!options.rules.isEmpty() && !options.duplicates) {
        return refuse(problem, Orvel::i18n("--rules is for duplicates and merge --duplicates only"));
    }
    // The groups are searched for in this form, so URIs beside --duplicates are refused rather
    // than ignored. From here on only the form with URIs is left, which needs two of them to have
    // something to merge.
    if (options.duplicates) {
        return options.arguments.isEmpty() || refuse(problem, Orvel::i18n("--duplicates takes no URIs"));
    }
    return options.arguments.size() >= 2 || refuse(problem, Orvel::i18n("needs at least two URIs, or --duplicates"));
}

bool checkKeepApart(const Options &options, QString *problem)
{
    if (options.arguments.size() != 2) {
        return refuse(problem, Orvel::i18n("needs exactly two URIs"));
    }
    // QString compares a null and an empty string as equal, so contains(QString()) finds an
    // argument typed as "" as well.
    return !options.arguments.contains(QString()) || refuse(problem, Orvel::i18n("a URI is empty"));
}

bool checkAdd(const Options &options, QString *problem)
{
    if (options.arguments.isEmpty()) {
        return refuse(problem, Orvel::i18n("needs at least one KEY=VALUE"));
    }
    // Null and empty mean different things here. Null is no --book at all, which leaves the choice
    // of the address book to the command; empty but not null is a --book whose value is empty,
    // which must not pass for the first case.
    if (options.book.isEmpty() && !options.book.isNull()) {
        return refuse(problem, Orvel::i18n("--book needs an address book"));
    }
    return checkAssignments(options.arguments, problem);
}

bool checkSet(const Options &options, QString *problem)
{
    if (options.arguments.size() < 2) {
        return refuse(problem, Orvel::i18n("needs a URI and at least one KEY=VALUE"));
    }
    if (options.arguments.first().isEmpty()) {
        return refuse(problem, Orvel::i18n("the URI is empty"));
    }
    // The URI is left out of the check: it is no assignment, and an equals sign inside it must not
    // be read as one.
    return checkAssignments(options.arguments.mid(1), problem);
}

// The first argument is the action and the rest belongs to it, so each action checks its own
// arguments. value(0) and mid(1) give an empty string and an empty list when nothing follows
// "account", which needs no special case before the last line.
bool checkAccount(const Options &options, QString *problem)
{
    const QString action = options.arguments.value(0);
    const QStringList rest = options.arguments.mid(1);
    if (action != QLatin1String("add")) {
        // The table knows the options of account as a whole, so checkCommandArguments() lets these
        // through for list and remove as well. They are narrowed to add here. The test looks at
        // what was typed, not at the values, because --interval 0 is a valid value that could not
        // be told from an option left out by its number alone.
        for (const char *option : {"--user", "--password-command", "--interval"}) {
            if (options.given.contains(QLatin1String(option))) {
                return refuse(problem, Orvel::i18n("%1 is for account add only", QLatin1String(option)));
            }
        }
    }
    if (action == QLatin1String("add")) {
        // The three are the kind, the NAME and the URL, in that order, and none may be empty.
        // Their content is not judged here beyond the kind.
        if (rest.size() != 3 || rest.contains(QString())) {
            return refuse(problem, Orvel::i18n("add needs carddav NAME URL"));
        }
        if (rest.first() != QLatin1String("carddav")) {
            return refuse(problem, Orvel::i18n("add: no kind of account \"%1\" (carddav is the only one)", rest.first()));
        }
        // An empty user can only mean that --user is missing, since parseCommandLine() refuses the
        // option with an empty value.
        return !options.user.isEmpty() || refuse(problem, Orvel::i18n("add needs --user USER"));
    }
    if (action == QLatin1String("list")) {
        return rest.isEmpty() || refuse(problem, Orvel::i18n("list takes no arguments"));
    }
    if (action == QLatin1String("remove")) {
        return (rest.size() == 1 && !rest.first().isEmpty()) || refuse(problem, Orvel::i18n("remove needs the NAME of one account"));
    }
    // Two cases end here: no action at all, and a word that is none of the three. Only the second
    // has something to quote in the message.
    return refuse(problem, action.isEmpty() ? Orvel::i18n("needs add, list or remove")
                                            : Orvel::i18n("no action \"%1\" (add, list or remove)", action));
}

bool checkSync(const Options &options, QString *problem)
{
    if (options.arguments.size() > 1) {
        return refuse(problem, Orvel::i18n("takes at most one account NAME"));
    }
    // An empty name would pass for no name at all: every account.
    return options.arguments.value(0, QStringLiteral("-")) != QString() || refuse(problem, Orvel::i18n("the account name is empty"));
}

// The command is looked up here so that "help mrege" fails with the same suggestion as "mrege"
// itself, instead of reaching helpText(), which answers an unknown name with the overall help.
bool checkHelp(const Options &options, QString *problem)
{
    if (options.arguments.size() > 1) {
        return refuse(problem, Orvel::i18n("takes at most one command"));
    }
    if (!options.arguments.isEmpty() && !findCommand(options.arguments.first())) {
        return refuse(problem, unknownCommandError(options.arguments.first()));
    }
    return true;
}

// Fills the place of the function to run in the table row of help.
ExitCode runNothing(const Options &, AddressBook *, Console *)
{
    return ExitSuccess; // help is answered before any command runs
}

// Kept in the order of the overall help.
const Command s_commands[] = {
    {"persons", "persons [--json] [--no-links]", ORVEL_I18N_NOOP("list every person: URI, name, number of contacts, e-mail addresses"),
     ORVEL_I18N_NOOP("Lists every person, one per line, sorted by name: the person URI, the name, the number of\n"
     "contacts and the e-mail addresses, separated by tabs (addresses by \", \"). A person URI is\n"
     "orvel://N for a merged person and the contact URI for a contact of its own.\n"
     "\n"
     "When the person database cannot be read (not a database, locked by another program for\n"
     "longer than the wait), the command fails; with --no-links it lists every contact as a\n"
     "person of its own instead.\n"
     "\n"
     "With --json: an object whose \"persons\" array holds, for each person, \"uri\", \"name\",\n"
     "\"contactCount\", \"contacts\" (the contact URIs) and \"emails\".\n"),
     "--json --no-links", "persons --json", checkNoArguments, PersonArguments::None, true, false, listPersons},
    {"show", "show [--json] URI", ORVEL_I18N_NOOP("every property of a person and of its contacts"),
     ORVEL_I18N_NOOP("Shows the properties of the person named by URI (a person URI, or the URI of one of its\n"
     "contacts): first as the person's contacts answer them together, then those of each contact.\n"
     "\n"
     "With --json: an object with \"uri\", \"name\", \"properties\" and a \"contacts\" array of objects\n"
     "with \"uri\" and \"properties\"; a picture is {\"width\", \"height\"} or its URL.\n"),
     "--json", "show orvel://3", checkOneUri, PersonArguments::All, true, false, showPerson},
    {"duplicates", "duplicates [--json] [--rules RULE,...]", ORVEL_I18N_NOOP("groups of persons that look like the same human"),
     ORVEL_I18N_NOOP("Lists the groups of likely duplicates, as the merge dialog groups them. Each group starts\n"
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
     "'orvel persons --json') and \"matches\" ({\"first\", \"second\", \"reasons\"}).\n"),
     "--json --rules", "duplicates --rules all", checkNoArguments, PersonArguments::None, true, false, listDuplicates},
    {"merge", "merge URI URI...\n       orvel merge --duplicates [--rules RULE,...] [--dry-run | --interactive]",
     ORVEL_I18N_NOOP("merge persons or contacts into one person"),
     ORVEL_I18N_NOOP("Merges the persons named by the URIs into one person and prints its person URI. A URI is a\n"
     "person URI (orvel://N) or a contact URI; a contact that belongs to a merged person stands\n"
     "for that person. The first merged person named is kept.\n"
     "\n"
     "With --duplicates: merges every group that 'orvel duplicates' lists (under the same --rules),\n"
     "and prints the resulting persons as 'orvel persons' does. Merging persons that were kept\n"
     "apart is allowed and forgets that decision.\n"
     "\n"
     "With --dry-run: lists the groups that would be merged, as 'orvel duplicates' does, and\n"
     "changes nothing. With --interactive (on a terminal only): shows each group and asks\n"
     "whether to merge it: y merges it, n leaves it, q stops.\n"),
     "--duplicates --rules --dry-run --interactive", "merge orvel://3 vcard://work/anna-berg", checkMerge, PersonArguments::All, true, false, mergePersons},
    {"keep-apart", "keep-apart URI URI\n       orvel keep-apart --forget URI URI", ORVEL_I18N_NOOP("remember that two persons are not the same human"),
     ORVEL_I18N_NOOP("Records that the persons named by the two URIs (person or contact URIs) are different people,\n"
     "so that 'orvel duplicates' and the merge dialog never suggest them together again. The\n"
     "decision is kept in the person database until it is forgotten or the persons are merged.\n"
     "\n"
     "With --forget: forgets the decision again.\n"),
     "--forget", "keep-apart orvel://3 orvel://5", checkKeepApart, PersonArguments::All, true, false, keepApart},
    {"unmerge", "unmerge URI", ORVEL_I18N_NOOP("dissolve a merged person, or take one contact out of it"),
     ORVEL_I18N_NOOP("With a person URI (orvel://N): dissolves the person, so that each of its contacts is a person\n"
     "of its own again. With a contact URI: takes that contact out of its merged person. Prints the\n"
     "contact URIs that were taken out, one per line.\n"),
     "", "unmerge orvel://3", checkOneUri, PersonArguments::All, true, false, unmergePerson},
    {"add", "add [--book BOOK] KEY=VALUE...", ORVEL_I18N_NOOP("add a contact to the first address book, or to the one of --book"),
     ORVEL_I18N_NOOP("Creates a contact from the properties given and prints its contact URI. Keys: name, email,\n"
     "phoneNumber, all-email, all-phoneNumber, all-groups, vcard (a whole card to start from).\n"
     "Keys beginning with \"all-\" hold lists: give them once per value, for example\n"
     "  orvel add name='Ada Lovelace' all-email=ada@example.org all-email=countess@example.net\n"
     "\n"
     "With --book: the address book the contact goes to, a vCard book by the name its contact\n"
     "URIs carry (vcard://BOOK/...), or a CardDAV book as carddav://ACCOUNT/BOOK (or\n"
     "carddav://ACCOUNT for the account's default book; 'orvel account list' names the books).\n"
     "A CardDAV contact is printed once the server has taken it.\n"),
     "--book", "add name=Ada email=ada@example.org", checkAdd, PersonArguments::None, true, false, addContact},
    {"set", "set URI KEY=VALUE...", ORVEL_I18N_NOOP("change properties of a contact"),
     ORVEL_I18N_NOOP("Sets the properties given on the contact URI (or the only contact of the person named),\n"
     "in the address book it was read from, with the keys 'orvel add' takes, in the order given.\n"
     "A contact of a CardDAV book is changed on the server: the command waits for its answer,\n"
     "and fails when the server refused the change or changed the card meanwhile (the server's\n"
     "card is kept then, and the command says which property met the conflict).\n"),
     "", "set orvel://3 email=anna@example.org", checkSet, PersonArguments::First, true, false, setProperties},
    {"delete", "delete URI", ORVEL_I18N_NOOP("delete a contact from its address book"),
     ORVEL_I18N_NOOP("Deletes the contact URI from the address book it was read from, and removes it from the\n"
     "merged person it belonged to.\n"),
     "", "delete vcard://work/anna-berg", checkOneUri, PersonArguments::None, true, false, deleteContact},
    {"account", "account add carddav NAME URL --user USER\n"
                "                               [--password-command CMD] [--interval SECONDS]\n"
                "       orvel account list\n"
                "       orvel account remove NAME",
     ORVEL_I18N_NOOP("add, list or remove CardDAV accounts"),
     ORVEL_I18N_NOOP("Adds, lists or removes the CardDAV accounts, whose address books the other commands\n"
     "read too.\n"
     "\n"
     "account add: adds the account NAME, the server at URL (http or https) and its user USER.\n"
     "Without --password-command the command asks for the password and keeps it in the\n"
     "desktop's keyring; with it, the first line CMD prints is the password. With --interval:\n"
     "the seconds between synchronisations in a running program, at most 604800 (a week);\n"
     "0 syncs only on start and on demand (default 300).\n"
     "\n"
     "account list: each account and its address books, with the key, name, number of cards,\n"
     "last sync and last error of each.\n"
     "\n"
     "account remove: removes the account NAME and its copy of the address books.\n"
     "\n"
     "The account commands read no address book: --db, --source-dir, --source and --timeout\n"
     "change nothing for them.\n"),
     "--user --password-command --interval", "account add carddav work https://dav.example.com/ --user alice", checkAccount,
     PersonArguments::None, false, true, accountCommand},
    {"sync", "sync [--rediscover] [NAME]", ORVEL_I18N_NOOP("fetch the changes of CardDAV accounts now"),
     ORVEL_I18N_NOOP("Fetches the changes of every CardDAV account now, or of the account NAME, and prints one\n"
     "line per address book: synced, or failed and the server's reason (status 1 then). The\n"
     "progress shows on a terminal only.\n"
     "\n"
     "With --rediscover: finds the accounts' address books anew from their URL first.\n"),
     "--rediscover", "sync work", checkSync, PersonArguments::None, false, true, syncCommand},
    {"help", "help [COMMAND]", ORVEL_I18N_NOOP("this text, or the help of one command"), ORVEL_I18N_NOOP("Shows the help of the whole command or of COMMAND.\n"),
     "", "help merge", checkHelp, PersonArguments::None, false, false, runNothing},
};

// Only for display in the help. Without --db the options carry no path, and the default is chosen
// where the database is opened, so this must be kept equal to that choice; changing it here moves
// no file.
QString defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/persondb");
}

QString commonOptions()
{
    return Orvel::i18n("Options:\n"
               "  --db PATH          the person database (default: %1)\n"
               "  --source-dir DIR   read the vCard address books in DIR instead of those of\n"
               "                     ORVEL_VCARD_PATH; may be given several times (read\n"
               "                     beside the sources of --source, vcard or not)\n"
               "  --source ID        use only the data source ID (such as vcard); may be given\n"
               "                     several times\n"
               "  --json             JSON output (persons, show, duplicates)\n"
               "  --book BOOK        add: the address book of the new contact\n"
               "  --rules RULE,...   what makes duplicates (duplicates, merge --duplicates):\n"
               "                     exact, similar-name, email, phone or all\n"
               "  --dry-run          merge --duplicates: list what would merge, change nothing\n"
               "  --interactive      merge --duplicates: ask for each group (on a terminal)\n"
               "  --timeout SECONDS  give up when the data sources load nothing for this long\n"
               "                     (1 to 86400, default 60)\n"
               "  -h, --help         the help of the whole command, or of one command\n"
               "  --version          the version\n",
                       defaultDatabasePath());
}

// Stands in the overall help and in the help of each command whose table row has a persons value
// other than None.
QString personsNote()
{
    return Orvel::i18n(
        "Persons: wherever a command takes a URI, it also takes the number N of a person URI\n"
        "orvel://N, a person's e-mail address, or a person's name (exactly, or but for case and\n"
        "accents), or the name of one contact of a merged person (which unmerge takes out alone).\n"
        "When that names several persons, the command lists them and changes nothing (status 2).\n");
}

// The options every command takes.
const char *const s_commonOptions[] = {"--db", "--source-dir", "--source", "--timeout", "--help", "--version"};

// Where the other options belong, as the message that refuses them elsewhere says it (in words;
// the command names and options in it stay as typed).
struct OptionScope {
    // Spelled as parseCommandLine() records it in the given list: the long form with both dashes
    // and without a value.
    const char *option;
    // Ends up in "%1: %2 is for %3 only". Entries with words such as "and" are marked for the
    // catalog; those made up of command and option names alone are not, as they read the same in
    // each language.
    const char *scope;
};
// Each option that is not common to all commands needs a row here. Without one, scopeOf() returns
// a null string and the refusal names no command. A new option thus touches the parser, the
// options text of its command in s_commands, and this table.
const OptionScope s_optionScopes[] = {
    {"--json", ORVEL_I18N_NOOP("persons, show and duplicates")},
    {"--no-links", "persons"},
    {"--duplicates", "merge"},
    {"--dry-run", "merge --duplicates"},
    {"--interactive", "merge --duplicates"},
    {"--rules", ORVEL_I18N_NOOP("duplicates and merge --duplicates")},
    {"--forget", "keep-apart"},
    {"--book", "add"},
    {"--user", "account add"},
    {"--password-command", "account add"},
    {"--interval", "account add"},
    {"--rediscover", "sync"},
};

// Only asked about options that the current command does not take, to tell the user where they do
// belong.
QString scopeOf(const QString &option)
{
    for (const OptionScope &entry : s_optionScopes) {
        if (option == QLatin1String(entry.option)) {
            return Orvel::i18nd("orvel5", entry.scope);
        }
    }
    return QString();
}

// A number of seconds from @p least to @p most, in decimal digits only: no sign, blank or
// fraction that a conversion would quietly take or drop.
bool readSeconds(const QString &value, int least, int most, int *seconds)
{
    // Nine digits reach 999999999 at most, which fits an int, so the conversion below cannot
    // overflow. Leading zeros count as digits: 0060 is read as 60.
    if (value.isEmpty() || value.size() > 9) {
        return false;
    }
    // Compares with the ASCII digits because the Unicode notion of a digit includes those of other
    // scripts.
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    const int number = value.toInt();
    // Both ends are allowed. On any refusal the target keeps its earlier value, as it is written
    // only after this test.
    if (number < least || number > most) {
        return false;
    }
    *seconds = number;
    return true;
}

// Runs after the whole line has been read, because the command may stand behind its options.
// Options come first, so the check function of a command can rely on seeing only options of its
// own or common ones.
bool checkCommandArguments(const Command &command, const Options &options, QString *error)
{
    const QStringList own = optionsOf(command);
    const QStringList common = commonOptionNames();
    // Reports the first misplaced option in the order typed. For "persons --book work" the message
    // is "persons: --book is for add only".
    for (const QString &option : options.given) {
        if (!common.contains(option) && !own.contains(option)) {
            *error = Orvel::i18n("%1: %2 is for %3 only", QLatin1String(command.name), option, scopeOf(option));
            return false;
        }
    }
    QString problem;
    // The check words its problem without the command name, which is put in front here: "merge:
    // needs at least two URIs, or --duplicates".
    if (!command.check(options, &problem)) {
        *error = QLatin1String(command.name) + QLatin1String(": ") + problem;
        return false;
    }
    return true;
}
}

const QVector<Command> &commandTable()
{
    // Built once, on the first call, and constant afterwards. The pointers that findCommand()
    // hands out point into this vector and stay valid for as long as the program runs.
    static const QVector<Command> table(std::begin(s_commands), std::end(s_commands));
    return table;
}

// Matches the exact name, case included, and returns null when there is none. The caller does not
// own the result. "Merge" is not found here, though unknownCommandError() then suggests merge for
// it.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commandTable()) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

QStringList commonOptionNames()
{
    QStringList names;
    for (const char *option : s_commonOptions) {
        names.append(QLatin1String(option));
    }
    return names;
}

// Splits the blank-separated options text of the table row. Empty parts are dropped, so that a
// command without options of its own yields an empty list and not one empty name.
QStringList optionsOf(const Command &command)
{
    return QString::fromLatin1(command.options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The rules that exist, also used to check input and to list the choices in the error. "all" is
// missing on purpose: it is a word of the command line that readRules() replaces by this list.
QStringList ruleNames()
{
    return {QStringLiteral("exact"), QStringLiteral("similar-name"), QStringLiteral("email"), QStringLiteral("phone")};
}

namespace
{
// Adds to the rules already there instead of starting anew, so "--rules email --rules phone"
// equals "--rules email,phone". On failure the rules read before the unknown name stay in the
// list; the caller gives up the whole parse then.
bool readRules(const QString &value, QStringList *rules, QString *error)
{
    // Keeps empty parts, so an empty value or a doubled comma gives an empty name, which is
    // refused below as an unknown rule.
    const QStringList names = value.split(QLatin1Char(','));
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        // Replaces whatever was gathered so far and ends the reading, as no further name could add
        // a rule.
        if (trimmed == QLatin1String("all")) {
            *rules = ruleNames();
            return true;
        }
        if (!ruleNames().contains(trimmed)) {
            *error = Orvel::i18n("--rules: unknown rule \"%1\" (%2 or all)", trimmed, ruleNames().join(QLatin1String(", ")));
            return false;
        }
        // A rule named twice is kept once, at its first place.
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
    for (const Command &command : commandTable()) {
        names.append(QLatin1String(command.name));
    }
    return names;
}

// Expects the arguments without the program name. The options are reset first, so nothing survives
// from an earlier call. When it returns false the options are only partly filled, but the command
// is set if it was recognised, which lets a caller point at the help of that command.
bool parseCommandLine(const QStringList &arguments, Options *options, QString *error)
{
    *options = Options();
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" is an ordinary argument, and after "--" everything is, even when it begins
        // with a dash. Such an argument can also be the command name, as the first positional is
        // taken for it whatever came before.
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
        // Only long options can carry their value after an equals sign, split at the first one:
        // --password-command=a=b has the value a=b. A short form such as -h=1 stays whole and is
        // refused as unknown.
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
            hasValue = true;
        }
        // Fetches the value from the --name=value form or else from the next argument, moving the
        // loop index on so that this argument is not read again. The next argument is taken
        // whatever it looks like: in "--db --json" the file name is --json.
        const auto takeValue = [&]() {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= arguments.size()) {
                *error = Orvel::i18n("%1 needs a value", name);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        // For plain switches. Refuses --json=yes, and --json= with nothing behind it too, because
        // having an equals sign counts and not the length of the value.
        const auto noValue = [&]() {
            if (hasValue) {
                *error = Orvel::i18n("%1 takes no value", name);
                return false;
            }
            return true;
        };

        if (name == QLatin1String("--db")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = Orvel::i18n("--db needs a file name");
                return false;
            }
            // Given twice, the last one wins, as for the other options with a single value.
            // --source-dir and --source collect their values instead.
            options->databasePath = value;
        } else if (name == QLatin1String("--source-dir")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = Orvel::i18n("--source-dir needs a folder");
                return false;
            }
            options->sourceDirs.append(value);
        } else if (name == QLatin1String("--source")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = Orvel::i18n("--source needs a data source id");
                return false;
            }
            options->sourceIds.append(value);
        } else if (name == QLatin1String("--timeout")) {
            if (!takeValue()) {
                return false;
            }
            if (!readSeconds(value, 1, s_maxTimeoutSeconds, &options->timeoutSeconds)) {
                *error = Orvel::i18n("--timeout needs a number of seconds from 1 to %1, got \"%2\"", s_maxTimeoutSeconds, value);
                return false;
            }
        } else if (name == QLatin1String("--book")) {
            if (!takeValue()) {
                return false;
            }
            // Must not be null once the option was given, because checkAdd() takes null for no
            // --book at all.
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
            // The order matters: the value is there only after takeValue() has succeeded. Either
            // call sets the error text itself.
            if (!takeValue() || !readRules(value, &options->rules, error)) {
                return false;
            }
        } else if (name == QLatin1String("--forget")) {
            if (!noValue()) {
                return false;
            }
            options->forget = true;
        } else if (name == QLatin1String("--user")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = Orvel::i18n("--user needs a user name");
                return false;
            }
            options->user = value;
        } else if (name == QLatin1String("--password-command")) {
            if (!takeValue()) {
                return false;
            }
            if (value.isEmpty()) {
                *error = Orvel::i18n("--password-command needs a command");
                return false;
            }
            options->passwordCommand = value;
        } else if (name == QLatin1String("--interval")) {
            if (!takeValue()) {
                return false;
            }
            if (!readSeconds(value, 0, s_maxIntervalSeconds, &options->intervalSeconds)) {
                *error = Orvel::i18n("--interval needs a number of seconds from 0 to %1 (0: only on start and on demand), got \"%2\"", s_maxIntervalSeconds, value);
                return false;
            }
        } else if (name == QLatin1String("--rediscover")) {
            if (!noValue()) {
                return false;
            }
            options->rediscover = true;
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
            *error = Orvel::i18n("unknown option %1", name);
            return false;
        }
        // Both spellings are recorded as --help, the only one that the list of common options
        // holds. Each name is recorded once, so a repeated option is not reported twice.
        const QString given = name == QLatin1String("-h") ? QStringLiteral("--help") : name;
        if (!options->given.contains(given)) {
            options->given.append(given);
        }
    }

    // The first positional is the command and the others are its arguments. This comes before the
    // test for --help, so "mrege --help" fails with a suggestion instead of showing the overall
    // help.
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
    // Help and version need no valid call: "merge --help" has no URIs and must still work.
    // Mistakes found while reading the options, such as an unknown one, have already failed by
    // now.
    if (options->help || options->version) {
        return true;
    }
    if (options->command.isEmpty()) {
        *error = Orvel::i18n("no command given");
        return false;
    }
    // The lookup cannot return null here, since the command was set only after findCommand() had
    // found it.
    return checkCommandArguments(*findCommand(options->command), *options, error);
}

namespace
{
// Edits (insert, delete, replace, swap two neighbours) from one text to the other: typing slips.
int editDistance(const QString &from, const QString &to)
{
    const int m = from.size();
    const int n = to.size();
    // d[i][j] is the number of edits from the first i letters of one text to the first j of the
    // other. The extra row and column stand for the empty beginning, from which or to which each
    // letter costs one edit.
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
            // The cheapest of leaving out a letter, adding one, and keeping or replacing one, each
            // built on a cell already filled.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in the wrong order count as one edit, not two. For "mrege" and
            // "merge" at i = 3, j = 3 the letters "re" and "er" cross, so the cell becomes d[1][1]
            // + 1 = 1, and the equal rest "ge" keeps it at 1.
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
    // Command names are in lower case, so capitals in the typed word should not count as slips.
    const QString typed = name.toLower();
    QStringList begun;
    int best = 3;
    QStringList nearest;
    const QStringList names = commandNames();
    for (const QString &command : names) {
        // One letter is too little to guess from. From two letters on a beginning counts however
        // long the rest is: "dup" stands for duplicates, although it is seven edits away.
        if (typed.size() >= 2 && command.startsWith(typed)) {
            begun.append(command);
        }
        const int distance = editDistance(typed, command);
        // A nearer command starts the list anew and an equally near one joins it. A list of
        // several in the end means a tie, and a tie gives no suggestion.
        if (distance < best) {
            best = distance;
            nearest = QStringList{command};
        } else if (distance == best) {
            nearest.append(command);
        }
    }
    // A single command that the word begins goes before any that is merely near. With several, the
    // distances decide.
    if (begun.size() == 1) {
        return begun.first();
    }
    // Two slips in a word of three letters leave nothing of it.
    return nearest.size() == 1 && best < typed.size() ? nearest.first() : QString();
}
}

// Shared by parseCommandLine() and checkHelp(), so that both word the error alike. Without a
// suggestion it lists all the commands instead.
QString unknownCommandError(const QString &name)
{
    const QString closest = closestCommand(name);
    if (!closest.isNull()) {
        return Orvel::i18n("unknown command \"%1\"; did you mean \"%2\"?", name, closest);
    }
    return Orvel::i18n("unknown command \"%1\"; the commands are %2", name, commandNames().join(QLatin1String(", ")));
}

namespace
{
// Moves @p line by @p shift columns (left when negative), as far as its blanks allow.
QString shifted(const QString &line, int shift)
{
    if (shift >= 0) {
        return QString(shift, QLatin1Char(' ')) + line;
    }
    // Counts the blanks that may go, stopping at the first other character, so that text is never
    // cut off. A line with two blanks moved by -5 loses just those two.
    int blanks = 0;
    while (blanks < -shift && blanks < line.size() && line.at(blanks) == QLatin1Char(' ')) {
        ++blanks;
    }
    return line.mid(blanks);
}

// The synopsis after @p lead. The table lines its further lines up under "Usage: orvel [options] ":
// a further form ("       orvel ...") under its "orvel", a continued form under the arguments.
// Both move with the translated words of @p lead.
QStringList alignedSynopsis(const Command &command, const QString &lead)
{
    const QLatin1String english("Usage: orvel [options] ");
    // The table is laid out for the English lead, where "orvel" starts at column 7 and the
    // arguments at column 23. With a lead such as "Aufruf: orvel [Optionen] " they start at 8 and
    // 25, so a further form moves by 1 and continued arguments by 2. A lead without the word
    // "orvel" counts as having it at column 0.
    const int formShift = std::max(0, int(lead.indexOf(QLatin1String("orvel")))) - int(english.size() - QLatin1String("orvel [options] ").size());
    const int argumentShift = int(lead.size()) - int(english.size());
    QStringList lines = QString::fromLatin1(command.synopsis).split(QLatin1Char('\n'));
    // Starts at the second line, since the first gets the lead itself in front of it below.
    for (int i = 1; i < lines.size(); ++i) {
        const bool form = lines.at(i).trimmed().startsWith(QLatin1String("orvel "));
        lines[i] = shifted(lines.at(i), form ? formShift : argumentShift);
    }
    lines.first().prepend(lead);
    return lines;
}
}

// One string per line, the first with the lead, so that the caller decides how to print them. The
// lead is as wide as the English one the table is aligned to, so untranslated lines keep their
// indentation.
QStringList usageLines(const Command &command)
{
    return alignedSynopsis(command, Orvel::i18n("usage: orvel [options] "));
}

// An empty or unknown name gives the overall help. Otherwise the text is that of the one command.
QString helpText(const QString &command)
{
    if (const Command *one = findCommand(command)) {
        // The note ends with an extra newline to set it off from the options that follow. For a
        // command that takes no persons the string is empty, so neither note nor gap appears.
        const QString persons = one->persons != PersonArguments::None ? personsNote() + QLatin1Char('\n') : QString();
        const QString text = Orvel::i18nd("orvel5", "Usage: orvel [options] %1\n\n%2\nExample: orvel %3\n\n%4%5");
        // Takes what stands before %1 on the first line of the translated template, which is the
        // lead in the user's language. A translation must therefore keep %1 on that line.
        const QString lead = text.section(QLatin1Char('\n'), 0, 0).section(QLatin1String("%1"), 0, 0);
        // The lead is needed to work out the indentation, but the template already contains it, so
        // it is cut off again from the front of the first line.
        const QString synopsis = alignedSynopsis(*one, lead).join(QLatin1Char('\n')).mid(lead.size());
        return Orvel::I18nDetail::fillPlaceholders(text, {synopsis, Orvel::i18nd("orvel5", one->description), QLatin1String(one->example),
                                                          persons, commonOptions()});
    }

    QString commands;
    for (const Command &entry : commandTable()) {
        // Names are padded to 12 columns; the longest, such as duplicates with 10 letters, still
        // leave two blanks before the summary. Both values are filled in by one call to arg(), so
        // a percent sign in a translated summary is not taken for a placeholder.
        commands += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(entry.name).leftJustified(12), Orvel::i18nd("orvel5", entry.summary));
    }
    return Orvel::i18n("Usage: orvel [options] COMMAND [ARGUMENTS]\n"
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
               "a folder of --source-dir or a source of --source that could not be read, no address\n"
               "book could be read), 2 on wrong usage or a name of several persons.\n",
                       commands, commonOptions(), personsNote());
}
