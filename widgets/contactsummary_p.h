/*
 * Not public API: what the merge dialog and the contacts view read of a contact.
 */
#ifndef ORVEL_CONTACTSUMMARY_P_H
#define ORVEL_CONTACTSUMMARY_P_H

#include <Orvel/contactmonitor.h>

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Orvel
{
// The address book of a contact: the authority of a URI with a path, the scheme otherwise.
QString sourceOfContactUri(const QString &contactUri);

// The distinct, non-empty texts of a value that is one text or a list of them.
QStringList distinctTexts(const QVariant &value);

// The monitor of the contact from its data source; null when the source is unknown. Holding it
// keeps the source's view of the contact alive.
QSharedPointer<ContactMonitor> contactMonitorForUri(const QString &contactUri);
}

#endif
