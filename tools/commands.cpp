/*
 * Carries out the commands that list, show, merge, keep apart, unmerge, add, change and delete
 * persons and contacts. Control enters through runCommand(), which replaces arguments that name
 * persons by URIs and hands the changed options to the command's own function. These functions
 * share one AddressBook: they read persons from its model, change links through its store, and
 * change cards through the data source plugins. Searches and merges run as jobs on that model,
 * while a write to a source that answers later is followed by a WriteWait made before the write.
 * Results go to the console's output, reasons for failure to its error side, and the ExitCode says
 * which of the two happened.
 */
#include "commands.h"

#include "addressbook.h"
#include "console.h"
#include "duplicategroups_p.h"
#include "orveli18n.h"
#include "personhandles.h"
#include "picture_p.h"
#include "writewait.h"

#include <Orvel/abstracteditablecontact.h>
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/matchessolver.h>
#include <Orvel/orvelconstants.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <QSharedPointer>

#include <algorithm>

using Orvel::AbstractContact;
using Orvel::DuplicateGroup;
using Orvel::Match;
using Orvel::PersonsModel;

namespace
{
// Tells the two kinds of URI apart: one that begins with this names a person of the database, any
// other is taken for a contact's own. The commands below choose their lookups and error messages
// by it.
const QLatin1String s_personPrefix(Orvel::PersonUriPrefix);

// What 'show --json' prints, in this order.
const QStringList &shownKeys()
{
    // Unlike the plain output, the preferred value and the list stay separate keys here, so a
    // program can tell which address or number is the preferred one.
    static const QStringList keys = {
        AbstractContact::NameProperty,
        AbstractContact::EmailProperty,
        AbstractContact::AllEmailsProperty,
        AbstractContact::PhoneNumberProperty,
        AbstractContact::AllPhoneNumbersProperty,
        AbstractContact::PresenceProperty,
        AbstractContact::GroupsProperty,
        AbstractContact::PictureProperty,
    };
    return keys;
}

// What plain 'show' prints, in this order: a label for people, and the keys whose values it
// gathers (a list and its preferred value name the same addresses).
struct ShownField {
    QString label;
    // The list comes before the preferred value, because fieldValue() keeps the first spelling and
    // the first position of a value that occurs twice.
    QStringList keys;
};

// Built anew on each call rather than kept static, so the labels are translated at the time of the
// call. The card is left out unless asked for, as it belongs to a single contact and not to a
// person merged from several.
QList<ShownField> shownFields(bool withCard)
{
    QList<ShownField> fields = {
        {Orvel::i18nc("@label person's property", "Name"), {AbstractContact::NameProperty}},
        {Orvel::i18nc("@label person's property", "E-mail"), {AbstractContact::AllEmailsProperty, AbstractContact::EmailProperty}},
        {Orvel::i18nc("@label person's property", "Phone"), {AbstractContact::AllPhoneNumbersProperty, AbstractContact::PhoneNumberProperty}},
        {Orvel::i18nc("@label person's property", "Presence"), {AbstractContact::PresenceProperty}},
        {Orvel::i18nc("@label person's property", "Groups"), {AbstractContact::GroupsProperty}},
        {Orvel::i18nc("@label person's property", "Picture"), {AbstractContact::PictureProperty}},
    };
    if (withCard) {
        fields.append({Orvel::i18nc("@label person's property", "vCard"), {AbstractContact::VCardProperty}});
    }
    return fields;
}

// One person as four columns parted by tabs: URI, name, number of contacts, e-mail addresses.
// Scripts split on the tabs, so a new column belongs at the end. The addresses share the last
// column, parted by a comma and a blank.
QString personLine(const PersonSummary &person)
{
    return plainText(person.uri) + QLatin1Char('\t') + plainText(person.name) + QLatin1Char('\t')
        + QString::number(person.contactUris.size()) + QLatin1Char('\t') + plainText(person.emails.join(QLatin1String(", ")));
}

// The same facts as personLine(), plus the contacts' URIs. The strings go in without plainText(),
// since the JSON writer does its own escaping.
QJsonObject personJson(const PersonSummary &person)
{
    return QJsonObject{
        {QStringLiteral("uri"), person.uri},
        {QStringLiteral("name"), person.name},
        {QStringLiteral("contactCount"), person.contactUris.size()},
        {QStringLiteral("contacts"), QJsonArray::fromStringList(person.contactUris)},
        {QStringLiteral("emails"), QJsonArray::fromStringList(person.emails)},
    };
}

void printJson(Console *console, const QJsonObject &object)
{
    // The indented form already ends with a line break, so none is added here.
    console->out() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Fixed keys for programs, not translated, in contrast to the titles from matchReasons() that
// printGroups() shows to people. Changing one changes the JSON output of 'duplicates'.
QString reasonKey(Match::MatchReason reason)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // reason added later. The empty string below is for a value outside the enum.
    switch (reason) {
    case Match::NameMatch:
        return QStringLiteral("name");
    case Match::EmailMatch:
        return QStringLiteral("email");
    case Match::SimilarNameMatch:
        return QStringLiteral("similar-name");
    case Match::PhoneMatch:
        return QStringLiteral("phone");
    }
    return QString();
}

// The groups of duplicates as a merge makes them, as 'orvel persons' sorts their first persons.
QList<DuplicateGroup> groupMatches(const QList<Match> &matches, const AddressBook &book)
{
    QList<DuplicateGroup> groups = Orvel::groupDuplicates(matches);
    // A stable sort keeps groups whose first persons compare equal in the order groupDuplicates()
    // gave them. The comparison takes the first person of each group, so a group must not be
    // empty.
    std::stable_sort(groups.begin(), groups.end(), [&book](const DuplicateGroup &left, const DuplicateGroup &right) {
        return book.lessThan(left.persons.first(), right.persons.first());
    });
    return groups;
}

// Joins the named rules into one set of flags. Exact names are the default only when no rule is
// given: "email" and "phone" together give SharedEmail and SharedPhone, without ExactName.
Orvel::DuplicatesFinder::Rules rulesOf(const Options &options)
{
    static const QHash<QString, Orvel::DuplicatesFinder::Rule> byName{
        {QStringLiteral("exact"), Orvel::DuplicatesFinder::ExactName},
        {QStringLiteral("similar-name"), Orvel::DuplicatesFinder::SimilarName},
        {QStringLiteral("email"), Orvel::DuplicatesFinder::SharedEmail},
        {QStringLiteral("phone"), Orvel::DuplicatesFinder::SharedPhone},
    };
    if (options.rules.isEmpty()) {
        return Orvel::DuplicatesFinder::ExactName;
    }
    Orvel::DuplicatesFinder::Rules rules;
    for (const QString &name : options.rules) {
        // A name that is not in the table adds no flag. "all" has no entry, so the list has to
        // hold the single names by the time it gets here.
        rules |= byName.value(name);
    }
    return rules;
}

// Runs one search over the whole model. 'duplicates' and 'merge --duplicates' both start from it,
// and the merge calls it a second time to see what is left.
QList<Match> findDuplicates(const Options &options, AddressBook *book)
{
    // The finder warns about an empty model; there is simply nothing to find.
    if (book->model()->rowCount() == 0) {
        return {};
    }
    Orvel::DuplicatesFinder finder(book->model());
    // The finder lives on the stack and its results are read after the run, so it must not delete
    // itself when it is done.
    finder.setAutoDelete(false);
    finder.setRules(rulesOf(options));
    // The country of national phone numbers, apart from the locale (whose language the
    // messages follow). Only a two-letter code counts; else the locale's country stays.
    static const QRegularExpression regionCode(QStringLiteral("^[A-Za-z]{2}$"));
    const QString region = qEnvironmentVariable("ORVEL_PHONE_REGION");
    // "de" and "DE" both pass; "DEU", an empty value or an unset variable do not, and the finder
    // then keeps the region it has.
    if (regionCode.match(region).hasMatch()) {
        finder.setPhoneRegion(region);
    }
    // The results are taken on the next line, so run() has to return only after the job has ended.
    book->run(&finder);
    return finder.results();
}

}

// Prints the persons in the order of sortedPersons(), as JSON or one line each. An empty book is a
// success too: JSON then holds an empty "persons" array, and plain output into a pipe stays empty.
ExitCode listPersons(const Options &options, AddressBook *book, Console *console)
{
    const QList<QModelIndex> rows = book->sortedPersons();
    if (options.json) {
        QJsonArray persons;
        for (const QModelIndex &row : rows) {
            persons.append(personJson(book->summary(row)));
        }
        printJson(console, QJsonObject{{QStringLiteral("persons"), persons}});
    } else {
        for (const QModelIndex &row : rows) {
            console->out() << personLine(book->summary(row)) << '\n';
        }
        // Someone reading; a program reads the empty list.
        if (rows.isEmpty() && console->outIsTerminal()) {
            console->out() << Orvel::i18n("No persons found. Contacts come from %1 (see --source-dir and ORVEL_VCARD_PATH).",
                                          book->contactPlaces())
                           << '\n';
        }
    }
    return ExitSuccess;
}

namespace
{

// Says why a search came up empty, but only on a terminal: a script that reads the output gets no
// line that it could take for a person.
void sayNoDuplicates(const Options &options, AddressBook *book, Console *console)
{
    if (!console->outIsTerminal()) {
        return;
    }
    // Repeats the default of rulesOf() for the message; the two have to change together.
    const QStringList rules = options.rules.isEmpty() ? QStringList{QStringLiteral("exact")} : options.rules;
    console->out() << Orvel::i18n("No duplicates found among %1 persons (rules: %2). Contacts come from %3.", book->model()->rowCount(),
                                  rules.join(QLatin1String(", ")), book->contactPlaces())
                   << '\n';
}

// The groups as 'orvel duplicates' lists them.
void printGroups(const QList<DuplicateGroup> &groups, AddressBook *book, Console *console)
{
    QTextStream &out = console->out();
    // Puts a blank line between groups and none before the first, so a single group, as
    // askForGroups() prints it, starts without a gap.
    bool first = true;
    for (const DuplicateGroup &group : groups) {
        QStringList reasons;
        for (const Match &match : group.matches) {
            const QStringList titles = match.matchReasons();
            for (const QString &title : titles) {
                // A group may hold many pairs matched for the same reason. Each title is kept
                // once, in the order met: pairs matched by name, by name and e-mail, and by e-mail
                // give two titles, not four.
                if (!reasons.contains(title)) {
                    reasons.append(title);
                }
            }
        }
        if (!first) {
            out << '\n';
        }
        first = false;
        // A line for people: scripts read the persons' lines below it, or --json.
        out << Orvel::i18n("%1: %2 persons, matched by %3", plainText(group.persons.first().data(PersonsModel::FormattedNameRole).toString()),
                           group.persons.size(), reasons.join(QLatin1String(", ")))
            << '\n';
        for (const QPersistentModelIndex &person : group.persons) {
            // The leading tab sets a person's line apart from the group's heading. It also moves
            // the columns of personLine() by one, so the URI is the second field here.
            out << '\t' << personLine(book->summary(person)) << '\n';
        }
    }
}

// The value of @p key to show. A file that a contact other than the user's own names as its
// picture is not its picture: the apps do not read it, and the command does not name it.
QVariant shownValue(const PersonsModel *model, const QModelIndex &index, const QString &key)
{
    const QVariant value = model->contactCustomProperty(index, key);
    // The test covers local files only: a picture with a web address is shown whoever's contact it
    // is. Plain and JSON output both pass through here, so the rule holds for both.
    if (key == AbstractContact::PictureProperty && value.canConvert(QMetaType::QUrl) && value.toUrl().isLocalFile()
        && Orvel::pictureFilesFor(model->contactCustomProperty(index, Orvel::localPictureKey())) == Orvel::PictureFiles::Refused) {
        // An invalid value stands for no picture, as if the contact had none.
        return QVariant();
    }
    return value;
}

// The values of @p keys as one line: an address that several keys (or contacts) hold, once.
QString fieldValue(const PersonsModel *model, const QModelIndex &index, const QStringList &keys)
{
    QStringList values;
    for (const QString &key : keys) {
        const QVariant value = shownValue(model, index, key);
        // Brings both shapes to one: a list gives its items, a single value becomes a list of one,
        // so the loop below need not tell them apart.
        const QVariantList items = value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList
            ? value.toList()
            : QVariantList{value};
        for (const QVariant &item : items) {
            const QString text = plainValue(key, item);
            // The comparison ignores case and the first spelling stays. A list of "Ann" and "bob"
            // followed by the preferred value "ann" gives "Ann, bob".
            const bool seen = std::any_of(values.cbegin(), values.cend(), [&text](const QString &other) {
                return other.compare(text, Qt::CaseInsensitive) == 0;
            });
            // Empty texts are dropped, so a property without a value leaves no stray comma, and a
            // field without any values gives an empty string, which printFields() leaves out.
            if (!text.isEmpty() && !seen) {
                values.append(text);
            }
        }
    }
    return values.join(QLatin1String(", "));
}

// Prints a label and its values for each field that has some. It serves persons and contacts
// alike, as both are rows of the same model.
void printFields(QTextStream &out, const PersonsModel *model, const QModelIndex &index, bool withCard)
{
    const QList<ShownField> fields = shownFields(withCard);
    for (const ShownField &field : fields) {
        const QString value = fieldValue(model, index, field.keys);
        if (!value.isEmpty()) {
            out << "  " << field.label << ": " << value << '\n';
        }
    }
}

}

ExitCode showPerson(const Options &options, AddressBook *book, Console *console)
{
    const QString uri = options.arguments.first();
    const QModelIndex person = book->personIndex(uri);
    if (!person.isValid()) {
        // Tells two failures apart: the database still links contacts to this person but none of
        // them is loaded, or the URI is not known at all. Both end in ExitFailure.
        if (uri.startsWith(s_personPrefix) && !book->store()->contactsForPersonUri(uri).isEmpty()) {
            console->error(Orvel::i18n("none of the contacts of %1 is in the address books", uri));
        } else {
            console->error(Orvel::i18n("unknown URI %1", uri));
        }
        return ExitFailure;
    }

    PersonsModel *model = book->model();
    const PersonSummary summary = book->summary(person);
    if (options.json) {
        // Collects the properties of one row. The person's own object is made without the card,
        // each contact's with it, so a card always stands beside the contact it comes from.
        const auto properties = [&](const QModelIndex &index, bool withCard) {
            QJsonObject object;
            QStringList keys = shownKeys();
            if (withCard) {
                keys.append(AbstractContact::VCardProperty);
            }
            for (const QString &key : qAsConst(keys)) {
                const QJsonValue value = jsonValue(shownValue(model, index, key));
                // A key without a value is left out rather than written as null, so readers have
                // to expect missing keys.
                if (!value.isUndefined()) {
                    object.insert(key, value);
                }
            }
            return object;
        };
        QJsonArray contacts;
        // The contacts are the child rows of the person's row in the model, so their indexes need
        // the person as parent.
        for (int i = 0; i < model->rowCount(person); ++i) {
            const QModelIndex contact = model->index(i, 0, person);
            contacts.append(QJsonObject{{QStringLiteral("uri"), book->contactUri(contact)}, {QStringLiteral("properties"), properties(contact, true)}});
        }
        printJson(console,
                  QJsonObject{
                      {QStringLiteral("uri"), summary.uri},
                      {QStringLiteral("name"), summary.name},
                      {QStringLiteral("properties"), properties(person, false)},
                      {QStringLiteral("contacts"), contacts},
                  });
        return ExitSuccess;
    }

    QTextStream &out = console->out();
    out << Orvel::i18nc("@title orvel show", "Person %1", plainText(summary.uri)) << '\n';
    // A contact of its own would only repeat itself below.
    const bool single = summary.contactUris == QStringList{summary.uri};
    printFields(out, model, person, single);
    out << "  " << Orvel::i18nc("@label orvel show", "Contacts: %1", summary.contactUris.size()) << '\n';
    for (int i = 0; i < model->rowCount(person) && !single; ++i) {
        const QModelIndex contact = model->index(i, 0, person);
        out << '\n' << Orvel::i18nc("@title orvel show", "Contact %1", plainText(book->contactUri(contact))) << '\n';
        printFields(out, model, contact, true);
    }
    return ExitSuccess;
}


ExitCode listDuplicates(const Options &options, AddressBook *book, Console *console)
{
    const QList<DuplicateGroup> groups = groupMatches(findDuplicates(options, book), *book);
    if (options.json) {
        QJsonArray jsonGroups;
        for (const DuplicateGroup &group : groups) {
            QJsonArray persons;
            for (const QPersistentModelIndex &person : group.persons) {
                persons.append(personJson(book->summary(person)));
            }
            QJsonArray matches;
            // The matches are the pairs that hold the group together, each with the URIs of both
            // persons and its reasons. They let a program see why three persons form one group
            // when, say, the first and the third do not match each other.
            for (const Match &match : group.matches) {
                QJsonArray reasons;
                for (Match::MatchReason reason : match.reasons) {
                    reasons.append(reasonKey(reason));
                }
                matches.append(QJsonObject{
                    {QStringLiteral("first"), match.firstIndex.data(PersonsModel::PersonUriRole).toString()},
                    {QStringLiteral("second"), match.secondIndex.data(PersonsModel::PersonUriRole).toString()},
                    {QStringLiteral("reasons"), reasons},
                });
            }
            jsonGroups.append(QJsonObject{{QStringLiteral("persons"), persons}, {QStringLiteral("matches"), matches}});
        }
        printJson(console, QJsonObject{{QStringLiteral("groups"), jsonGroups}});
        return ExitSuccess;
    }

    // Prints nothing when there are no groups; the line for people follows separately and only on
    // a terminal.
    printGroups(groups, book, console);
    if (groups.isEmpty()) {
        sayNoDuplicates(options, book, console);
    }
    return ExitSuccess;
}

namespace
{

// Asks for each group whether to merge it; the matches of those accepted, until one says q.
QList<Match> askForGroups(const QList<DuplicateGroup> &groups, AddressBook *book, Console *console)
{
    // Collects matches rather than merging at once, so no merge changes the model while the groups
    // still to be asked about refer to its rows.
    QList<Match> accepted;
    for (int i = 0; i < groups.size(); ++i) {
        if (i > 0) {
            console->out() << '\n';
        }
        printGroups({groups.at(i)}, book, console);
        QString answer;
        do {
            // The answer is compared in lower case, so "Y" counts as "y". Anything else, an empty
            // line included, repeats the question.
            answer = console->ask(Orvel::i18n("Merge these %1 persons? [y/n/q] ", groups.at(i).persons.size())).toLower();
        } while (!answer.isNull() && answer != QLatin1String("y") && answer != QLatin1String("n") && answer != QLatin1String("q"));
        // A null answer means that there is none to be had; without this test the loop would have
        // no way out. It counts as q: groups accepted before it are still returned and merged,
        // later ones are not.
        if (answer.isNull() || answer == QLatin1String("q")) {
            break;
        }
        if (answer == QLatin1String("y")) {
            accepted += groups.at(i).matches;
        }
    }
    return accepted;
}

// Merges the persons of @p matches; the persons that took contacts, as 'orvel persons' sorts them.
QList<QModelIndex> mergeMatches(const QList<Match> &matches, AddressBook *book)
{
    QStringList merged;
    // The persons that took contacts are learned from the store's signal while the solver runs, so
    // the connection has to stand before the run.
    const QMetaObject::Connection connection =
        QObject::connect(book->store(), &PersonManager::contactAddedToPerson, book, [&merged](const QString &, const QString &personUri) {
            // The signal comes once per contact, so a person that takes three contacts would be
            // listed three times without this test.
            if (!merged.contains(personUri)) {
                merged.append(personUri);
            }
        });
    Orvel::MatchesSolver solver(matches, book->model());
    // As with the finder, the solver is a local variable and must not delete itself.
    solver.setAutoDelete(false);
    book->run(&solver);
    // The lambda refers to the local list above, so it must not outlive this function.
    QObject::disconnect(connection);

    QList<QModelIndex> rows;
    for (const QString &uri : qAsConst(merged)) {
        // Rows are looked up only after the solver is done, since merging moves rows about. A
        // person that took contacts but no longer has a row, for example one merged onward into
        // another, is left out.
        const QModelIndex row = book->model()->indexForPersonUri(uri);
        if (row.isValid()) {
            rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end(), [book](const QModelIndex &left, const QModelIndex &right) {
        return book->lessThan(left, right);
    });
    return rows;
}

// Searches, then shows, asks or merges. Finding nothing, a dry run and declining every group all
// count as success; only duplicates left after an unasked merge make it fail.
ExitCode mergeDuplicates(const Options &options, AddressBook *book, Console *console)
{
    const QList<Match> matches = findDuplicates(options, book);
    if (matches.isEmpty()) {
        sayNoDuplicates(options, book, console);
        return ExitSuccess;
    }
    const QList<DuplicateGroup> groups = groupMatches(matches, *book);
    if (options.dryRun) {
        printGroups(groups, book, console);
        if (console->outIsTerminal()) {
            console->out() << '\n' << Orvel::i18n("Nothing was merged (--dry-run).") << '\n';
        }
        return ExitSuccess;
    }

    // Without --interactive the matches go to the solver as found; the groups are needed just for
    // showing and asking.
    const QList<Match> accepted = options.interactive ? askForGroups(groups, book, console) : matches;
    if (accepted.isEmpty()) {
        return ExitSuccess;
    }
    // Parts the last question from the lines of the merged persons.
    if (options.interactive) {
        console->out() << '\n';
    }
    const QList<QModelIndex> rows = mergeMatches(accepted, book);
    for (const QModelIndex &row : rows) {
        console->out() << personLine(book->summary(row)) << '\n';
    }

    // The solver reports no failures; duplicates that are still there were refused.
    if (!options.interactive) {
        // Searches again with the same rules. After an interactive merge this would also count the
        // groups the user declined, so it is done only when nobody was asked.
        const int left = groupMatches(findDuplicates(options, book), *book).size();
        if (left > 0) {
            console->error(Orvel::i18n("%1 group(s) of duplicates could not be merged", left));
            return ExitFailure;
        }
    }
    return ExitSuccess;
}

}

ExitCode mergePersons(const Options &options, AddressBook *book, Console *console)
{
    if (options.duplicates) {
        return mergeDuplicates(options, book, console);
    }

    QStringList ids;
    // Turns each argument into the URI to merge by. Any one that cannot be resolved ends the
    // command before the store is touched, so a wrong URI never leads to a partial merge.
    for (const QString &uri : options.arguments) {
        QString id;
        const QModelIndex row = book->personIndex(uri);
        if (row.isValid()) {
            // A contact of a merged person stands for that person.
            id = row.data(PersonsModel::PersonUriRole).toString();
        } else if (uri.startsWith(s_personPrefix) && !book->store()->contactsForPersonUri(uri).isEmpty()) {
            // The database knows this person though none of its contacts is loaded, so it can
            // still take part in a merge.
            id = uri;
        } else if (uri.startsWith(s_personPrefix)) {
            console->error(Orvel::i18n("unknown person %1", uri));
            return ExitFailure;
        } else {
            console->error(Orvel::i18n("unknown URI %1", uri));
            return ExitFailure;
        }
        // Two contacts of one merged person both give that person's URI. Keeping it once lets the
        // test below notice that nothing is left to merge.
        if (!ids.contains(id)) {
            ids.append(id);
        }
    }
    // Example: two arguments that are contacts of the same person leave one entry here, and the
    // command fails with that person's URI instead of asking the store for a merge with itself.
    if (ids.size() < 2) {
        console->error(Orvel::i18n("nothing to merge: the URIs all name %1", ids.value(0)));
        return ExitFailure;
    }

    const QString personUri = book->store()->mergeContacts(ids);
    if (personUri.isEmpty()) {
        // Read before the loop, because the lookups in it set the store's last error anew and the
        // reason for the refusal would be lost.
        const QString reason = book->store()->lastError();
        // Another process may have dissolved a person named here while the merge waited.
        for (const QString &id : qAsConst(ids)) {
            // An empty list alone may also come from a failed lookup. Only an empty list without
            // an error shows that the person is gone.
            if (id.startsWith(s_personPrefix) && book->store()->contactsForPersonUri(id).isEmpty() && book->store()->lastError().isEmpty()) {
                console->error(Orvel::i18n("unknown person %1", id));
                return ExitFailure;
            }
        }
        console->error(reason.isEmpty() ? Orvel::i18n("the person database refused the merge")
                                        : Orvel::i18n("the person database refused the merge: %1", reason));
        return ExitFailure;
    }
    console->out() << plainText(personUri) << '\n';
    return ExitSuccess;
}

namespace
{

// The person a URI names (a contact of a merged person stands for it), or a null string.
QString personOf(const QString &uri, AddressBook *book)
{
    // The loaded book is asked first, the database second: a person with no loaded contact is
    // still found by its own URI, while a contact that is not loaded gives a null string.
    const QModelIndex row = book->personIndex(uri);
    if (row.isValid()) {
        return row.data(PersonsModel::PersonUriRole).toString();
    }
    if (uri.startsWith(s_personPrefix) && !book->store()->contactsForPersonUri(uri).isEmpty()) {
        return uri;
    }
    return QString();
}

}

// Records that two persons are not to be merged, or with --forget takes that back. It reads
// exactly two arguments by position, so the command's check has to ensure that they are there.
ExitCode keepApart(const Options &options, AddressBook *book, Console *console)
{
    QStringList persons;
    for (const QString &uri : options.arguments) {
        QString person = personOf(uri, book);
        // A decision on a contact that is gone may still be forgotten.
        if (person.isNull() && options.forget) {
            // The URI itself is used as given, so the store can look for a decision under it.
            person = uri;
        }
        if (person.isNull()) {
            console->error(Orvel::i18n("unknown URI %1", uri));
            return ExitFailure;
        }
        persons.append(person);
    }
    // Compared after resolving, so two different contacts of one merged person are caught here as
    // well.
    if (persons.at(0) == persons.at(1)) {
        console->error(Orvel::i18n("the URIs both name %1", persons.at(0)));
        return ExitFailure;
    }
    const bool done = options.forget ? book->store()->forgetKeepApart(persons.at(0), persons.at(1))
                                     : book->store()->keepApart(persons.at(0), persons.at(1));
    if (!done) {
        console->error(Orvel::i18n("the person database refused the change"));
        return ExitFailure;
    }
    return ExitSuccess;
}


// Dissolves a whole person when given its URI, or takes one contact out of its person when given
// the contact's. It prints the contacts released, one per line.
ExitCode unmergePerson(const Options &options, AddressBook *book, Console *console)
{
    const QString uri = options.arguments.first();
    QStringList released;
    if (uri.startsWith(s_personPrefix)) {
        // Read before the unmerge: afterwards the person holds no contacts to list.
        released = book->store()->contactsForPersonUri(uri);
        if (released.isEmpty()) {
            console->error(Orvel::i18n("unknown person %1", uri));
            return ExitFailure;
        }
    } else {
        if (book->store()->personUriForContact(uri).isEmpty()) {
            // Separates a loaded contact that simply belongs to no merged person from a URI that
            // nobody knows.
            if (book->contacts().contains(uri)) {
                console->error(Orvel::i18n("%1 is not part of a merged person", uri));
            } else {
                console->error(Orvel::i18n("unknown URI %1", uri));
            }
            return ExitFailure;
        }
        released.append(uri);
    }
    if (!book->store()->unmergeContact(uri)) {
        console->error(Orvel::i18n("the person database could not be changed"));
        return ExitFailure;
    }
    for (const QString &contact : qAsConst(released)) {
        console->out() << plainText(contact) << '\n';
    }
    return ExitSuccess;
}

namespace
{

// The properties of KEY=VALUE arguments, each key once and in the order first given: a key
// beginning with "all-" gathers its values into a list.
QList<QPair<QString, QVariant>> propertiesOf(const QStringList &assignments)
{
    QList<QPair<QString, QVariant>> properties;
    for (const QString &argument : assignments) {
        // The first '=' divides the argument, so a value may hold more of them: "note=a=b" gives
        // the key "note" and the value "a=b". "note=" gives an empty value.
        const int equals = argument.indexOf(QLatin1Char('='));
        const QString key = argument.left(equals);
        const QString value = argument.mid(equals + 1);
        const auto same = std::find_if(properties.begin(), properties.end(), [&key](const QPair<QString, QVariant> &property) {
            return property.first == key;
        });
        if (!key.startsWith(QLatin1String("all-"))) {
            properties.append({key, value});
        } else if (same == properties.end()) {
            properties.append({key, QStringList{value}});
        } else {
            // "all-x=1 all-x=2" makes one entry "all-x" with the list 1, 2, at the place of the
            // first.
            same->second = same->second.toStringList() << value;
        }
    }
    return properties;
}

// The same properties for adding a contact, where all are handed over at once. The map sorts by
// key and loses the order given, so setProperties() works on the list instead.
QVariantMap propertyMap(const QStringList &assignments)
{
    QVariantMap map;
    const QList<QPair<QString, QVariant>> properties = propertiesOf(assignments);
    for (const auto &property : properties) {
        map.insert(property.first, property.second);
    }
    return map;
}

const QLatin1String s_cardDavPrefix("carddav://");

// Why the source refused a write at once, when it says (the CardDAV source does).
QString refusal(QObject *source)
{
    QString reason;
    // The method is looked up and called by name, so this file needs no link to the plugin that
    // has it. A null source, or one without the method, gives an empty reason.
    if (source && source->metaObject()->indexOfMethod("lastWriteError()") >= 0) {
        QMetaObject::invokeMethod(source, "lastWriteError", Q_RETURN_ARG(QString, reason));
    }
    return reason;
}

// "add failed" with the reason "no name" gives "add failed: no name"; without a reason the message
// stays as it is, with no colon left at its end.
QString withReason(const QString &message, const QString &reason)
{
    return reason.isEmpty() ? message : message + QLatin1String(": ") + reason;
}

// A CardDAV contact is added once its server has taken it: the URI comes with the answer.
ExitCode addToCardDavBook(const Options &options, Console *console)
{
    Orvel::BasePersonsDataSource *source = Orvel::PersonPluginManager::dataSource(QStringLiteral("carddav"));
    // The cast gives null both when there is no such source and when it lacks the second
    // interface, so one test covers the two.
    auto writable = dynamic_cast<Orvel::BasePersonsDataSourceV2 *>(source);
    if (!writable) {
        console->error(Orvel::i18n("add: no CardDAV data source to take %1 (is the carddav plugin installed?)", options.book));
        return ExitFailure;
    }
    QVariantMap properties = propertyMap(options.arguments);
    // Inserted after the arguments, so --book wins over a "carddav-book" given among them.
    properties.insert(QStringLiteral("carddav-book"), options.book);
    // Made before the write, so that an answer arriving early is not missed. The URI is empty
    // because the new contact has none yet.
    WriteWait answer(source, QString());
    // Three failures are told apart from here on: the source refuses at once, the server does not
    // answer in time, or it answers with a refusal. Only after all three is there a URI to print.
    if (!writable->addContact(properties)) {
        const QString reason = refusal(source);
        console->error(reason.isEmpty() ? Orvel::i18n("add: no CardDAV address book %1 took the contact (it needs a name, an e-mail address or a "
                                                         "phone number; 'orvel account list' names the books, which come with a first 'orvel sync')", options.book)
                                        : QStringLiteral("add: %1").arg(reason));
        return ExitFailure;
    }
    if (!answer.wait(options.timeoutSeconds * 1000)) {
        console->error(Orvel::i18n("add: the server did not answer in %1 s (see --timeout)", options.timeoutSeconds));
        return ExitFailure;
    }
    if (!answer.succeeded()) {
        console->error(withReason(Orvel::i18n("add: the server did not take the contact"), answer.error()));
        return ExitFailure;
    }
    console->out() << plainText(answer.uri()) << '\n';
    return ExitSuccess;
}

}

ExitCode addContact(const Options &options, AddressBook *book, Console *console)
{
    // Without --book the string is null, which does not begin with the prefix, so the contact
    // takes the general way below.
    if (options.book.startsWith(s_cardDavPrefix)) {
        return addToCardDavBook(options, console);
    }
    const QVariantMap properties = propertyMap(options.arguments);

    // The sources announce what they created through their monitors.
    QStringList added;
    QList<QSharedPointer<Orvel::AllContactsMonitor>> monitors;
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        const QSharedPointer<Orvel::AllContactsMonitor> monitor = source->allContactsMonitor();
        // The URIs are gathered while addContact() runs: connected before the call and
        // disconnected right after it, as the lambda refers to the local list.
        QObject::connect(monitor.data(), &Orvel::AllContactsMonitor::contactAdded, book, [&added](const QString &uri) {
            added.append(uri);
        });
        // Holding the shared pointers keeps the monitors alive until they are disconnected.
        monitors.append(monitor);
    }
    const bool success = Orvel::PersonPluginManager::addContact(properties);
    for (const auto &monitor : qAsConst(monitors)) {
        QObject::disconnect(monitor.data(), nullptr, book, nullptr);
    }
    if (!success) {
        // A source that refused the contact for a reason of its own says so.
        QStringList reasons;
        for (Orvel::BasePersonsDataSource *source : sources) {
            const QString reason = refusal(source);
            if (!reason.isEmpty()) {
                reasons.append(reason);
            }
        }
        console->error(reasons.isEmpty() ? Orvel::i18n("no data source added the contact (it needs a name, an e-mail address or a phone number, and an address book to go to)")
                                         : withReason(Orvel::i18n("no data source added the contact"), reasons.join(QLatin1String("; "))));
        return ExitFailure;
    }
    // Only the chosen book was loaded; its name is the URIs' host.
    const QString bookPrefix = QStringLiteral("vcard://%1/").arg(options.book);
    for (const QString &uri : qAsConst(added)) {
        if (!options.book.isNull() && !uri.startsWith(bookPrefix)) {
            console->error(Orvel::i18n("add: the contact went to %1 rather than the address book %2; it was taken out again", uri, options.book));
            // Undoes the addition, so a contact never stays in a book other than the one asked for
            // while the command reports a failure.
            Orvel::PersonPluginManager::deleteContact(uri);
            return ExitFailure;
        }
        console->out() << plainText(uri) << '\n';
    }
    return ExitSuccess;
}

namespace
{

// The contact that @p uri names for an edit: the contact itself, or the only contact of a
// person. A person of several contacts is said, with its contacts, and ExitUsage returned.
ExitCode contactToEdit(const QString &uri, AddressBook *book, Console *console, QString *contactUri)
{
    // A contact's URI is checked against the loaded contacts and passed on unchanged. contactUri
    // is set only when ExitSuccess is returned.
    if (!uri.startsWith(s_personPrefix)) {
        if (!book->contacts().contains(uri)) {
            console->error(Orvel::i18n("unknown contact URI %1", uri));
            return ExitFailure;
        }
        *contactUri = uri;
        return ExitSuccess;
    }
    const QModelIndex person = book->personIndex(uri);
    // An unknown person and one without loaded contacts both count as zero, so the two share one
    // message below.
    const int count = person.isValid() ? book->model()->rowCount(person) : 0;
    if (count == 0) {
        console->error(Orvel::i18n("unknown person %1", uri));
        return ExitFailure;
    }
    if (count == 1) {
        *contactUri = book->contactUri(book->model()->index(0, 0, person));
        return ExitSuccess;
    }
    console->error(Orvel::i18n("%1 is a person of %2 contacts; name the contact to change:", uri, count));
    for (int i = 0; i < count; ++i) {
        console->detail(QStringLiteral("  %1").arg(book->contactUri(book->model()->index(i, 0, person))));
    }
    // Ambiguity is a matter of usage and not a failed operation; nothing has been changed at this
    // point.
    return ExitUsage;
}

// The source that lists @p uri.
Orvel::BasePersonsDataSource *sourceOf(const QString &uri)
{
    // Asks each plugin's monitor for its contacts and takes the first that lists the URI. Null
    // means that no source has it, which setProperty() reports as an unknown contact.
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        if (source->allContactsMonitor()->contacts().contains(uri)) {
            return source;
        }
    }
    return nullptr;
}

// Sets one property and, for a source that answers later, waits for its answer.
ExitCode setProperty(const QString &uri, const QString &key, const QVariant &value, int timeoutSeconds, AddressBook *book, Console *console)
{
    const AbstractContact::Ptr contact = book->contacts().value(uri);
    Orvel::BasePersonsDataSource *source = sourceOf(uri);
    // Both are needed: the contact to write to, and its source to learn the outcome and the reason
    // of a refusal.
    if (!contact || !source) {
        console->error(Orvel::i18n("unknown contact URI %1", uri));
        return ExitFailure;
    }
    // Being editable is a matter of the contact's type, so a contact from a source that only reads
    // fails here before anything is written.
    auto editable = dynamic_cast<Orvel::AbstractEditableContact *>(contact.data());
    if (!editable) {
        console->error(Orvel::i18n("set: the address book of %1 cannot be changed", uri));
        return ExitFailure;
    }
    // Set up before the write, like the one in addToCardDavBook(), but bound to the URI of the
    // contact being changed.
    WriteWait answer(source, uri);
    if (!editable->setCustomProperty(key, value)) {
        console->error(withReason(Orvel::i18n("set: the address book of %1 did not take %2", uri, key), refusal(source)));
        return ExitFailure;
    }
    // For a source that does not answer later, the return value of setCustomProperty() was already
    // the final outcome.
    if (!answer.answersLater()) {
        return ExitSuccess;
    }
    if (!answer.wait(timeoutSeconds * 1000)) {
        console->error(Orvel::i18n("set: the server did not answer for %1 in %2 s (see --timeout)", uri, timeoutSeconds));
        return ExitFailure;
    }
    // Tested before the general failure, because a conflict has its own message: the server's card
    // was kept.
    if (answer.hadConflict()) {
        // The property named by the conflict may differ from the one being set; the latter is used
        // when the conflict names none.
        const QString what = answer.conflictKey().isEmpty() ? key : answer.conflictKey();
        console->error(Orvel::i18n("set: %1 changed on the server meanwhile, %2 too: the server's card was kept, %2 was not set", uri, what));
        return ExitFailure;
    }
    if (!answer.succeeded()) {
        console->error(withReason(Orvel::i18n("set: the server did not take %1 of %2", key, uri), answer.error()));
        return ExitFailure;
    }
    return ExitSuccess;
}

// One property after the other: each edit starts from the card the one before left.
}

ExitCode setProperties(const Options &options, AddressBook *book, Console *console)
{
    QString uri;
    const ExitCode found = contactToEdit(options.arguments.first(), book, console, &uri);
    if (found != ExitSuccess) {
        return found;
    }
    // The first argument named the contact; the rest are the properties, kept in the order given.
    const QList<QPair<QString, QVariant>> properties = propertiesOf(options.arguments.mid(1));
    for (const auto &property : properties) {
        // Stops at the first failure, and what was set before it stays set. With three properties
        // of which the second fails, the first is changed and the third is not tried.
        const ExitCode status = setProperty(uri, property.first, property.second, options.timeoutSeconds, book, console);
        if (status != ExitSuccess) {
            return status;
        }
    }
    return ExitSuccess;
}

namespace
{

// A source that answers later (a CardDAV server) deletes the card only once its server has:
// the link goes after that, so that a refused delete leaves the contact as it was, merges and all.
ExitCode deleteFromServer(const QString &uri, QObject *source, int timeoutSeconds, AddressBook *book, Console *console)
{
    WriteWait answer(source, uri);
    if (!Orvel::PersonPluginManager::deleteContact(uri)) {
        console->error(withReason(Orvel::i18n("delete: the data source could not delete %1", uri), refusal(source)));
        return ExitFailure;
    }
    // Running out of time leaves the outcome open, so the link is kept: the contact may still
    // exist.
    if (!answer.wait(timeoutSeconds * 1000)) {
        console->error(Orvel::i18n("delete: the server did not answer for %1 in %2 s (see --timeout); it may still delete it", uri, timeoutSeconds));
        return ExitFailure;
    }
    if (answer.hadConflict()) {
        console->error(Orvel::i18n("delete: %1 changed on the server meanwhile: the server's card was kept, nothing was deleted", uri));
        return ExitFailure;
    }
    if (!answer.succeeded()) {
        console->error(withReason(Orvel::i18n("delete: the server did not delete %1", uri), answer.error()));
        return ExitFailure;
    }
    const QString person = book->store()->personUriForContact(uri);
    // An empty person has two meanings: the contact is not linked, or the lookup failed. With an
    // error set the link may exist, so its removal is tried all the same. The error has to be read
    // right after the lookup, before another call to the store.
    const bool mayBeLinked = !person.isEmpty() || !book->store()->lastError().isEmpty();
    if (mayBeLinked && !book->store()->unmergeContact(uri)) {
        console->error(Orvel::i18n("delete: the server deleted %1, but its link could not be removed from the person database (%2)", uri,
                                   book->store()->lastError()));
        return ExitFailure;
    }
    return ExitSuccess;
}

}

ExitCode deleteContact(const Options &options, AddressBook *book, Console *console)
{
    const QString uri = options.arguments.first();
    // Persons are refused, as deleting works on one card at a time; the message tells how to list
    // the contacts.
    if (uri.startsWith(s_personPrefix)) {
        console->error(Orvel::i18n("%1 is a person, not a contact: delete its contacts (orvel show %1 lists them)", uri));
        return ExitFailure;
    }
    if (!book->contacts().contains(uri)) {
        console->error(Orvel::i18n("unknown contact URI %1", uri));
        return ExitFailure;
    }
    Orvel::BasePersonsDataSource *source = sourceOf(uri);
    // This temporary object is only asked whether the source answers later. deleteFromServer()
    // makes its own for the actual delete, and takes the link away last instead of first.
    if (WriteWait(source, uri).answersLater()) {
        return deleteFromServer(uri, source, options.timeoutSeconds, book, console);
    }
    // The link first: a card deleted while its link stays would pull any later card with its
    // URI into the old person.
    const QString person = book->store()->personUriForContact(uri);
    // As in deleteFromServer(), a failed lookup counts as a possible link. If the link cannot be
    // removed, the command ends with the card untouched.
    const bool mayBeLinked = !person.isEmpty() || !book->store()->lastError().isEmpty();
    if (mayBeLinked && !book->store()->unmergeContact(uri)) {
        console->error(Orvel::i18n("the link of %1 could not be removed from the person database (%2); the contact was not deleted", uri,
                                   book->store()->lastError()));
        return ExitFailure;
    }
    if (!Orvel::PersonPluginManager::deleteContact(uri)) {
        // By now the link is gone though the card is still there. If the contact belonged to a
        // person, the message therefore gives the command that links it again.
        console->error(person.isEmpty() ? Orvel::i18n("the data source could not delete %1", uri)
                                        : Orvel::i18n("the data source could not delete %1; it no longer belongs to %2 ('orvel merge %2 %1' links it again)",
                                                      uri, person));
        return ExitFailure;
    }
    return ExitSuccess;
}

namespace
{

// Lists the persons that share a name, with URI, name and e-mail addresses, so the user can repeat
// the command with one of the URIs. It all goes to the error side, and the output stays empty for
// scripts.
void listCandidates(const QString &text, const PersonHandle &handle, AddressBook *book, Console *console)
{
    console->error(Orvel::i18n("\"%1\" names %2 persons; name one of them by its URI:", text, handle.candidates.size()));
    for (const QModelIndex &candidate : handle.candidates) {
        // A contact of a merged person is named by its own URI.
        const QString uri = candidate.parent().isValid() ? book->contactUri(candidate) : candidate.data(PersonsModel::PersonUriRole).toString();
        const QString name = candidate.data(PersonsModel::FormattedNameRole).toString();
        const QString emails = fieldValue(book->model(), candidate, {AbstractContact::AllEmailsProperty, AbstractContact::EmailProperty});
        console->detail(QStringLiteral("  %1  %2  %3").arg(uri, name, emails));
    }
}

// Puts the URI of the person each argument names in its place. A name of several persons or
// of nobody is said on standard error, and its exit status returned; ExitSuccess otherwise.
ExitCode resolvePersons(Options *options, AddressBook *book, Console *console)
{
    // set's properties after its first argument name no persons.
    const int count = findCommand(options->command)->persons == PersonArguments::First ? 1 : options->arguments.size();
    // The first argument that cannot be resolved ends the loop, so only one problem is reported at
    // a time. The lookup of the command above relies on runCommand() having checked that it
    // exists.
    for (int i = 0; i < count; ++i) {
        // A reference, so the URI replaces the text in the options themselves. They must be the
        // caller's own copy.
        QString &argument = options->arguments[i];
        const PersonHandle handle = findPerson(argument, *book);
        // An argument that is a URI already and one found by name, address or number end alike,
        // with the handle's URI in place. Shared names give ExitUsage, unknown ones ExitFailure.
        switch (handle.outcome) {
        case PersonHandle::Uri:
        case PersonHandle::Found:
            argument = handle.uri;
            break;
        case PersonHandle::Ambiguous:
            listCandidates(argument, handle, book, console);
            return ExitUsage;
        case PersonHandle::Unknown:
            console->error(Orvel::i18n("unknown person \"%1\": no URI, number, e-mail address or name of a person", argument));
            return ExitFailure;
        }
    }
    return ExitSuccess;
}
}

// The way in for each command: unknown names end with ExitUsage, person arguments are resolved,
// then the function from the command table runs and its status is returned.
ExitCode runCommand(const Options &options, AddressBook *book, Console *console)
{
    const Command *command = findCommand(options.command);
    if (!command) {
        console->error(unknownCommandError(options.command));
        return ExitUsage;
    }
    // Commands that name no persons run directly. This also matters for those that do not read the
    // address books: their book is null, and resolvePersons() would dereference it.
    if (command->persons == PersonArguments::None) {
        return command->run(options, book, console);
    }
    // The options are constant here, so the URIs go into a copy. The command sees that copy and
    // need not deal with names.
    Options resolved = options;
    const ExitCode status = resolvePersons(&resolved, book, console);
    return status == ExitSuccess ? command->run(resolved, book, console) : status;
}
