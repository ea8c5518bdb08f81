#include "transaction_p.h"
#include "orvelcore_debug.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Orvel
{

// QSqlDatabase::transaction() would issue a deferred BEGIN, which takes the write lock only at
// the first write: too late to keep two processes from choosing the same person id.
Transaction::Transaction(const QSqlDatabase &database)
    : m_database(database)
{
    if (!m_database.isOpen()) {
        return;
    }
    QSqlQuery query(m_database);
    m_active = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_active) {
        qCDebug(ORVEL_CORE_LOG) << "Couldn't begin a transaction:" << query.lastError().text();
    }
}

Transaction::~Transaction()
{
    if (!m_cancelled) {
        commit();
    }
}

bool Transaction::isActive() const
{
    return m_active;
}

bool Transaction::commit()
{
    if (!m_active) {
        return false;
    }
    m_active = false;
    QSqlQuery query(m_database);
    if (query.exec(QStringLiteral("COMMIT"))) {
        return true;
    }
    qCWarning(ORVEL_CORE_LOG) << "Couldn't commit to the person database:" << query.lastError().text();
    // A failed COMMIT can leave the transaction open; never leave the write lock held.
    QSqlQuery rollback(m_database);
    rollback.exec(QStringLiteral("ROLLBACK"));
    m_cancelled = true;
    return false;
}

void Transaction::cancel()
{
    if (m_active) {
        QSqlQuery query(m_database);
        query.exec(QStringLiteral("ROLLBACK"));
    }
    m_active = false;
    m_cancelled = true;
}

}
