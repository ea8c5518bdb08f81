/*
 * Turns a person argument of the command into a URI or a sorted set of candidates. findPerson()
 * tries a URI first, then a person number, then four searches over the model, and stops at the
 * first reading that names anyone. The searches return model indexes, which handleOf() reduces to
 * one URI or passes on as candidates. Those indexes are not persistent, so they hold only while
 * the model stays unchanged.
 */
#include "personhandles.h"

#include "addressbook.h"

#include <Orvel/orvelconstants.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include <algorithm>
#include <functional>

using Orvel::AbstractContact;
using Orvel::PersonsModel;

namespace
{
typedef QList<QModelIndex> Persons;

const QLatin1String s_personPrefix(Orvel::PersonUriPrefix);

// A URI goes to the command as it is, known or not: it has messages of its own for them.
bool isUri(const QString &text, const AddressBook &book)
{
    // The lookup in the model also accepts an id it knows that has neither the person prefix nor
    // "://".
    return text.startsWith(s_personPrefix) || text.contains(QLatin1String("://")) || book.personIndex(text).isValid();
}

// "12" for orvel://12, written as the store writes ids.
QString numberedPerson(const QString &text, const AddressBook &book)
{
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    // Only the plain decimal form counts: "12" passes, while "012" and "+12" convert to a number
    // whose text differs and go on to the other readings.
    if (!ok || id <= 0 || QString::number(id) != text) {
        return QString();
    }
    const QString uri = s_personPrefix + text;
    // A person without a row in the model still counts when the store lists contacts for it. The
    // null string tells findPerson() to read on.
    return book.personIndex(uri).isValid() || !book.store()->contactsForPersonUri(uri).isEmpty() ? uri : QString();
}

// Looks at top-level rows only, in model order, so a merged person's single contacts never reach
// accept.
Persons personsWhere(const AddressBook &book, const std::function<bool(const QModelIndex &)> &accept)
{
    Persons persons;
    const PersonsModel *model = book.model();
    const int count = model->rowCount();
    for (int i = 0; i < count; ++i) {
        const QModelIndex person = model->index(i, 0);
        if (accept(person)) {
            persons.append(person);
        }
    }
    return persons;
}

Persons byEmail(const QString &text, const AddressBook &book)
{
    // Besides sparing a scan, this keeps an empty argument from matching persons without an
    // address, whose missing property also reads as an empty string.
    if (!text.contains(QLatin1Char('@'))) {
        return {};
    }
    const QString address = text.trimmed();
    return personsWhere(book, [&](const QModelIndex &person) {
        QVariantList emails = book.model()->contactCustomProperty(person, AbstractContact::AllEmailsProperty).toList();
        // Added in case the list lacks the single address; a repeat does no harm, as one match is
        // enough.
        emails.append(book.model()->contactCustomProperty(person, AbstractContact::EmailProperty));
        return std::any_of(emails.cbegin(), emails.cend(), [&address](const QVariant &email) {
            return email.toString().compare(address, Qt::CaseInsensitive) == 0;
        });
    });
}

// Tried before the folded comparison, so that "Zoe" finds just the person shown that way even when
// a "Zoë" exists too.
Persons byExactName(const QString &text, const AddressBook &book)
{
    return personsWhere(book, [&text](const QModelIndex &person) {
        return person.data(PersonsModel::FormattedNameRole).toString() == text;
    });
}

Persons byFoldedName(const QString &text, const AddressBook &book)
{
    const QString folded = foldedText(text);
    // Blanks alone fold to nothing, which would match every person without a name.
    if (folded.isEmpty()) {
        return {};
    }
    return personsWhere(book, [&folded](const QModelIndex &person) {
        return foldedText(person.data(PersonsModel::FormattedNameRole).toString()) == folded;
    });
}

// A merged person shows one of its contacts' names; the others name those contacts, which
// stand for the person everywhere but in an unmerge, where they are what is taken out.
Persons byContactName(const QString &text, const AddressBook &book)
{
    const QString folded = foldedText(text);
    if (folded.isEmpty()) {
        return {};
    }
    Persons contacts;
    const PersonsModel *model = book.model();
    const int count = model->rowCount();
    for (int i = 0; i < count; ++i) {
        const QModelIndex person = model->index(i, 0);
        const int contactCount = model->rowCount(person);
        // The second condition skips persons with a single contact, which are not merged.
        for (int j = 0; j < contactCount && contactCount > 1; ++j) {
            const QModelIndex contact = model->index(j, 0, person);
            if (foldedText(contact.data(PersonsModel::FormattedNameRole).toString()) == folded) {
                // Two contacts of one person that share the name are both kept, so the result is
                // ambiguous even within that person.
                contacts.append(contact);
            }
        }
    }
    return contacts;
}

// Needs at least one index: an empty list would come out as ambiguous without candidates.
PersonHandle handleOf(Persons persons, const AddressBook &book)
{
    PersonHandle handle;
    if (persons.size() == 1) {
        const QModelIndex found = persons.first();
        handle.outcome = PersonHandle::Found;
        // Only contact rows have a valid parent, which tells the two kinds of index apart.
        handle.uri = found.parent().isValid() ? book.contactUri(found) : found.data(PersonsModel::PersonUriRole).toString();
    } else {
        // Contacts by the order of their persons.
        std::stable_sort(persons.begin(), persons.end(), [&book](const QModelIndex &left, const QModelIndex &right) {
            // Contacts of the same person compare as equal, and the stable sort leaves them in
            // model order.
            return book.lessThan(left.parent().isValid() ? left.parent() : left, right.parent().isValid() ? right.parent() : right);
        });
        handle.outcome = PersonHandle::Ambiguous;
        handle.candidates = persons;
    }
    return handle;
}
}

QString foldedText(const QString &text)
{
    // Decomposition splits "ë" into "e" and a combining mark, which the loop then drops. A letter
    // that has no decomposition, such as "ø", stays as it is.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing) {
            bare.append(c);
        }
    }
    return bare.toCaseFolded().simplified();
}

PersonHandle findPerson(const QString &text, const AddressBook &book)
{
    PersonHandle handle;
    if (isUri(text, book)) {
        handle.outcome = PersonHandle::Uri;
        handle.uri = text;
        return handle;
    }
    const QString numbered = numberedPerson(text, book);
    if (!numbered.isNull()) {
        handle.outcome = PersonHandle::Found;
        handle.uri = numbered;
        return handle;
    }
    // The order is the precedence: a looser reading runs only when the stricter ones found nobody.
    const std::function<Persons(const QString &, const AddressBook &)> readings[] = {byEmail, byExactName, byFoldedName, byContactName};
    for (const auto &reading : readings) {
        const Persons persons = reading(text, book);
        if (!persons.isEmpty()) {
            return handleOf(persons, book);
        }
    }
    return handle;
}
