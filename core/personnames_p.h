#ifndef ORVEL_PERSONNAMES_P_H
#define ORVEL_PERSONNAMES_P_H

//
// Not public API: used by OrvelCore's models only, may change at any time.
//

#include <QHash>
#include <QString>

class PersonManager;

namespace Orvel
{

/**
 * Which contact each merged person is named after, as the person store keeps it beside the
 * links: the first contact named in the merge that made the person (see PersonsModel's
 * FormattedNameRole). Only a contact that still belongs to its person counts.
 */
class PersonNames
{
public:
    /** Person URI to the URI of the contact it is named after, for every person that has one. */
    static QHash<QString, QString> all(const PersonManager *store);

    /** The contact that @p personUri is named after, or a null string. */
    static QString of(const PersonManager *store, const QString &personUri);
};

}

#endif
