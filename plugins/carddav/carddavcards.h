#ifndef ORVEL_CARDDAVCARDS_H
#define ORVEL_CARDDAVCARDS_H

// Internal to the CardDAV source: what an edit through a contact's keys does to its card, on
// the vCard source's reader and writer, so that untouched lines go back to the server as they
// came.

#include "vcardformat.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace CardDavCards
{
/** The one card of @p data; false, with @p problem set, when it is not exactly one vCard. */
bool parseOne(const QByteArray &data, VCardCard *card, QString *problem);
/** @p card as a resource of its own: its lines as they are, nothing around them. */
QByteArray toBytes(const VCardCard &card);

bool isWritableKey(const QString &key);
/** Applies the edit of @p key to @p value; false, leaving @p card as it was, when it cannot. */
bool apply(VCardCard &card, const QString &key, const QVariant &value);
/** What @p key reads in @p card, to tell whether the server changed it meanwhile. */
QStringList texts(const VCardCard &card, const QString &key);

/** A new card from property values keyed as the contact's keys, with @p uid as its UID. */
bool fromProperties(const QVariantMap &properties, const QString &uid, VCardCard *card);
}

#endif
