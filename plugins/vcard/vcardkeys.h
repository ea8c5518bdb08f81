#ifndef ORVEL_VCARDKEYS_H
#define ORVEL_VCARDKEYS_H

// Internal to the vCard and CardDAV sources: which card lines a contact's keys stand for, and
// how a value given under a key goes into a card, so that both write cards alike.

#include "vcardformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace VCardKeys
{
/** The card line that @p key is written to (FN, EMAIL, TEL); empty for a key no edit writes. */
QByteArray lineName(const QString &key);

/**
 * The texts of a list value, trimmed, without empty ones or repeats; a plain string is taken
 * as a list of one (what a QML caller passes). False for any other value, which must not be
 * taken as an empty list.
 */
bool stringList(const QVariant &value, QStringList *list);
/** As above, an empty list for a value that is no list of texts. */
QStringList stringList(const QVariant &value);

/** The values of the list key @p listKey of @p properties, the value of its single key @p key first. */
QStringList preferredFirst(const QVariantMap &properties, const QString &listKey, const QString &key);

/**
 * Writes @p value under @p key into @p card: the name into FN, a single address or number as
 * the preferred one, a list as the whole list. False when the key is none of those, the name is
 * empty, or the card cannot carry the value; @p card may then be partly changed.
 */
bool apply(VCardCard &card, const QString &key, const QVariant &value);

/** The lists a new card takes from the properties a contact is added with. */
struct NewCardLists {
    QStringList emails;
    QStringList phones;
    QStringList groups;
};
/** The addresses and numbers of @p properties, each list with its preferred value first, and the groups. */
NewCardLists newCardLists(const QVariantMap &properties);
/** Writes @p lists into @p card as EMAIL, TEL and CATEGORIES lines; an empty list writes none. */
bool writeLists(VCardCard &card, const NewCardLists &lists);
}

#endif
