#ifndef ORVEL_GLOBAL_H
#define ORVEL_GLOBAL_H

#include <Orvel/orvelcore_export.h>

#include <QString>
#include <QStringList>

namespace Orvel
{

// Person store

/**
 * Merges contacts and persons into one person in the store of this process
 * (PersonManager::instance()). Returns the person URI, or a null string on failure.
 */
ORVELCORE_EXPORT QString mergeContacts(const QStringList &ids);

/**
 * Unmerges a contact or a whole person ("orvel://...") in the store of this process.
 * Returns false when the store could not be changed.
 */
ORVELCORE_EXPORT bool unmergeContact(const QString &id);

/**
 * Records in the store of this process that the two contacts (or persons) belong to different
 * people, so that they are never suggested as duplicates. False when nothing was recorded.
 */
ORVELCORE_EXPORT bool keepApart(const QString &contactUri, const QString &otherContactUri);

/** Forgets such a decision; false when the store could not be changed. */
ORVELCORE_EXPORT bool forgetKeepApart(const QString &contactUri, const QString &otherContactUri);

/** Whether the two contacts are kept apart. */
ORVELCORE_EXPORT bool isKeptApart(const QString &contactUri, const QString &otherContactUri);

/** The contacts that @p contactUri is kept apart from. */
ORVELCORE_EXPORT QStringList keptApartFrom(const QString &contactUri);

// Presence

/**
 * The themed icon name for a presence word ("available", "away", "busy", "dnd", "xa",
 * "hidden"); "user-offline" for anything else. Words are compared case-sensitively.
 */
ORVELCORE_EXPORT QString iconNameForPresenceString(const QString &presenceName);

/**
 * A sort priority for a presence word, lower sorting first: available 0, busy and dnd 1,
 * hidden 2, away 3, xa 4, unknown 5, offline 6, anything else 7.
 */
ORVELCORE_EXPORT int presenceSortPriority(const QString &presenceName);

}

#endif
