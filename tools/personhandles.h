#ifndef ORVEL_TOOL_PERSONHANDLES_H
#define ORVEL_TOOL_PERSONHANDLES_H

#include <QList>
#include <QModelIndex>
#include <QString>

class AddressBook;

// What a person argument of the command names.
struct PersonHandle {
    enum Outcome {
        Uri, // a URI (person or contact, known or not): for the command to judge
        Found, // one person (or a contact of a merged person), by number, e-mail address or name
        Ambiguous, // several persons
        Unknown, // nobody
    };
    Outcome outcome = Unknown;
    QString uri; // Uri: the argument; Found: the person URI, or the contact URI of a contact named
    QList<QModelIndex> candidates; // Ambiguous: person rows (or contact rows), sorted as 'orvel persons' lists them
};

/**
 * Reads @p text as a URI, the number N of the person orvel://N, an e-mail address of a
 * person, or a person's name: exactly as shown, else but for case, accents and blanks, else
 * as the name of one of a merged person's contacts (but for case and accents too), which
 * gives that contact's URI. The first of these readings that names anyone is taken.
 */
PersonHandle findPerson(const QString &text, const AddressBook &book);

/** @p text compared but for case, accents and repeated blanks: "Zoë  Müller" as "zoe muller". */
QString foldedText(const QString &text);

#endif
