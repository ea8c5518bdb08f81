#ifndef ORVEL_KEEPAPART_P_H
#define ORVEL_KEEPAPART_P_H

//
// Not public API: used by the person store and the duplicates finder, may change at any time.
//

#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Orvel
{

// Two contact URIs, the lesser first, so that a decision is one row whichever way it was given.
typedef QPair<QString, QString> ContactPair;
typedef QSet<ContactPair> KeepApartSnapshot;

ContactPair orderedPair(const QString &contactUri, const QString &otherContactUri);

/**
 * Decisions that two contacts belong to different people, in a table of their own beside the
 * links (an older build never reads it). Each call runs its statements on the store's
 * connection; failures answer false with the database's reason in @p error.
 */
class KeepApartTable
{
public:
    explicit KeepApartTable(const QSqlDatabase &database);

    bool create(QString *error) const;
    /** Records the pair; @p added tells whether it was new. */
    bool insert(const ContactPair &pair, bool *added, QString *error) const;
    /** Forgets the pair; @p removed tells whether it was there. */
    bool remove(const ContactPair &pair, bool *removed, QString *error) const;
    bool contains(const ContactPair &pair) const;
    QStringList partnersOf(const QString &contactUri) const;
    bool readAll(KeepApartSnapshot *pairs) const;

    /**
     * Forgets the decisions between contacts that now belong to the person @p personId, inside
     * the merge's transaction, and tells which they were.
     */
    bool forgetWithinPerson(const QString &personId, QVector<ContactPair> *forgotten, QString *error) const;

private:
    QSqlDatabase m_database;
};

}

#endif
