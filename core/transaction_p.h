#ifndef ORVEL_TRANSACTION_P_H
#define ORVEL_TRANSACTION_P_H

//
// Not public API: used by the person store only, may change at any time.
//

#include <QSqlDatabase>

class QSqlQuery;

namespace Orvel
{

/**
 * A write transaction on the person database for the length of a scope.
 *
 * It begins immediate, taking SQLite's write lock at once, so that whatever the merge reads
 * inside it (the next person id) cannot be changed by another process before it is written.
 * Destruction commits unless the transaction was cancelled or already finished; call commit()
 * where the outcome matters.
 */
class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &database);
    ~Transaction();

    /** True when the transaction began and has not been committed or cancelled yet. */
    bool isActive() const;

    /** Commits; on failure rolls back and returns false. */
    bool commit();

    /** Rolls back. */
    void cancel();

private:
    Q_DISABLE_COPY(Transaction)

    bool beginWhenFree(QSqlQuery *query);
    qint64 dataVersion() const;

    QSqlDatabase m_database;
    bool m_cancelled = false;
    bool m_active = false;
};

}

#endif
