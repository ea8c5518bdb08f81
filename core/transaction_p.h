#ifndef ORVEL_TRANSACTION_P_H
#define ORVEL_TRANSACTION_P_H

//
// Not public API: used by the person store only, may change at any time.
//

#include <QSqlDatabase>

class QSqlError;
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

    /** What SQLite said when the transaction could not begin or commit; empty otherwise. */
    QString error() const;

private:
    Q_DISABLE_COPY(Transaction)

    bool beginWhenFree(QSqlQuery *query);
    qint64 dataVersion() const;

    QSqlDatabase m_database;
    bool m_cancelled = false;
    bool m_active = false;
    QString m_error;
};

/** SQLite's own words for @p error, without Qt's note on which call failed. */
QString sqliteText(const QSqlError &error);

/** Whether @p error is SQLite's "database is locked" (SQLITE_BUSY). */
bool isBusy(const QSqlError &error);

/**
 * Turns SQLite's own waiting for a lock off on a connection for the length of a scope, for
 * callers that wait in a way of their own (or not at all) and must not block meanwhile.
 */
class NoBusyWait
{
public:
    explicit NoBusyWait(const QSqlDatabase &database);
    ~NoBusyWait();

    /** The connection's own busy timeout, restored at the end of the scope. */
    int timeoutMs() const;

private:
    Q_DISABLE_COPY(NoBusyWait)

    QSqlDatabase m_database;
    int m_timeoutMs = 0;
};

}

#endif
