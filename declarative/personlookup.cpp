#include "personlookup.h"

#include "orveli18n.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/contactmonitor.h>
#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

namespace Orvel
{

namespace
{
const QLatin1String s_personPrefix("orvel://");

// Asks the data source responsible for the URI's scheme, the part before the first ":". Without
// such a source or without a loaded contact the name is null, and displayName() shows the URI
// instead.
QString contactName(const QString &contactUri)
{
    BasePersonsDataSource *source = PersonPluginManager::dataSource(contactUri.section(QLatin1Char(':'), 0, 0));
    if (!source) {
        return QString();
    }
    const AbstractContact::Ptr contact = source->contactMonitor(contactUri)->contact();
    return contact ? contact->customProperty(AbstractContact::NameProperty).toString() : QString();
}
}

QStringList contactsOfPerson(const QString &uri)
{
    if (uri.startsWith(s_personPrefix)) {
        return PersonManager::instance()->contactsForPersonUri(uri);
    }
    // A contact stands for itself, so callers can loop over the result for either kind of URI.
    return {uri};
}

// Only the first contact is looked up, so the list should name contacts of one person. A contact
// that belongs to no person is its own answer, and an empty list gives a null string.
QString currentPersonUri(const QStringList &contactUris)
{
    if (contactUris.isEmpty()) {
        return QString();
    }
    const QString person = PersonManager::instance()->personUriForContact(contactUris.first());
    return person.isEmpty() ? contactUris.first() : person;
}

QString displayName(const QString &uri)
{
    // A linked contact's PersonData would be its whole person; the contact alone has its own name.
    const bool isContact = !uri.startsWith(s_personPrefix);
    const QString name = isContact ? contactName(uri) : PersonData(uri).name();
    return name.isEmpty() ? uri : name;
}

QString sourceLabel(const QString &contactUri)
{
    const QString scheme = contactUri.section(QLatin1Char(':'), 0, 0);
    // "vcard://work/alice.vcf": the book is what sits between "//" and the next "/".
    const int start = scheme.size() + 3;
    if (!QStringView(contactUri).mid(scheme.size(), 3).startsWith(QLatin1String("://"))) {
        return scheme;
    }
    const int end = contactUri.indexOf(QLatin1Char('/'), start);
    const QString book = contactUri.mid(start, end < 0 ? -1 : end - start);
    if (book.isEmpty() || end < 0) {
        return scheme;
    }
    return i18nc("@info a contact's address book, then its data source", "%1 (%2)", book, scheme);
}

// Joins names as in a sentence: A, B, C become "A, B and C". A single name is returned as it is,
// and an empty list gives a null string.
QString joinNames(const QStringList &names)
{
    if (names.size() < 2) {
        return names.value(0);
    }
    const QStringList leading = names.mid(0, names.size() - 1);
    return i18nc("@info the last of a list of names", "%1 and %2", leading.join(i18nc("@info between names", ", ")), names.last());
}

}
