#ifndef ORVEL_PERSONLOOKUP_H
#define ORVEL_PERSONLOOKUP_H

// Small questions about persons that the QML types ask the store and the data sources, for
// texts shown to the user. Not public API.

#include <QString>
#include <QStringList>

namespace Orvel
{

/** The contacts of the person @p uri: the store's for "orvel://...", else @p uri alone. */
QStringList contactsOfPerson(const QString &uri);

/** What names the contacts @p contactUris in a merge today: their person's URI, or the contact itself. */
QString currentPersonUri(const QStringList &contactUris);

/** The name of the person or contact @p uri, or @p uri itself when it has none. */
QString displayName(const QString &uri);

/** Where the contact @p contactUri comes from, for people: its address book and source ("work (vcard)"). */
QString sourceLabel(const QString &contactUri);

/** "Alice", "Alice and Bob", "Alice, Bob and Carol": a translated list of names. */
QString joinNames(const QStringList &names);

}

#endif
