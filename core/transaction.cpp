#include "transaction_p.h"
#include "orvelcore_debug.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace Orvel
{

namespace
{
// However busy others keep the file, a merge gives up after this long.
const qint64 s_longestWaitMs = 60000;

void setBusyTimeoutMs(const QSqlDatabase &database, int milliseconds)
{
    QSqlQuery query(database);
    query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}
}

QString sqliteText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

bool isBusy(const QSqlError &error)
{
    return (error.nativeErrorCode().toInt() & 0xff) == 5; // SQLITE_BUSY, extended or not
}

NoBusyWait::NoBusyWait(const QSqlDatabase &database)
    : m_database(database)
{
    QSqlQuery query(m_database);
    if (query.exec(QStringLiteral("PRAGMA busy_timeout")) && query.next()) {
        m_timeoutMs = query.value(0).toInt();
    }
    setBusyTimeoutMs(m_database, 0);
}

NoBusyWait::~NoBusyWait()
{
    setBusyTimeoutMs(m_database, m_timeoutMs);
}

int NoBusyWait::timeoutMs() const
{
    return m_timeoutMs;
}

// QSqlDatabase::transaction() would issue a deferred BEGIN, which takes the write lock only at
// the first write: too late to keep two processes from choosing the same person id.
Transaction::Transaction(const QSqlDatabase &database)
    : m_database(database)
{
    if (!m_database.isOpen()) {
        return;
    }
    QSqlQuery query(m_database);
    m_active = beginWhenFree(&query);
    if (!m_active) {
        m_error = sqliteText(query.lastError());
        qCDebug(ORVEL_CORE_LOG) << "Couldn't begin a transaction:" << query.lastError().text();
    }
}

// SQLite's own wait backs off to 100 ms between tries. With many writers taking turns, each
// holding the lock for a millisecond or two, a waiter that has backed off finds it taken
// nearly every time and can lose for the whole busy timeout while others, trying at once, get
// in. So ask again every millisecond or two, with some jitter; and count the busy timeout only
// while nobody commits: a file that other writers keep changing is busy, not stuck.
bool Transaction::beginWhenFree(QSqlQuery *query)
{
    const NoBusyWait noWait(m_database);
    const int timeoutMs = noWait.timeoutMs();
    bool begun = query->exec(QStringLiteral("BEGIN IMMEDIATE"));
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 version = begun ? -1 : dataVersion();
    while (!begun && isBusy(query->lastError()) && sinceProgress.elapsed() < timeoutMs && waited.elapsed() < s_longestWaitMs) {
        QThread::usleep(500 + QRandomGenerator::global()->bounded(1500));
        begun = query->exec(QStringLiteral("BEGIN IMMEDIATE"));
        const qint64 now = begun ? version : dataVersion();
        if (now != version && now >= 0) {
            version = now;
            sinceProgress.restart();
        }
    }
    return begun;
}

// Changes when another connection commits; -1 while it cannot be read.
qint64 Transaction::dataVersion() const
{
    QSqlQuery query(m_database);
    return query.exec(QStringLiteral("PRAGMA data_version")) && query.next() ? query.value(0).toLongLong() : -1;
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
    m_error = sqliteText(query.lastError());
    qCWarning(ORVEL_CORE_LOG) << "Couldn't commit to the person database:" << query.lastError().text();
    // A failed COMMIT can leave the transaction open; never leave the write lock held.
    QSqlQuery rollback(m_database);
    rollback.exec(QStringLiteral("ROLLBACK"));
    m_cancelled = true;
    return false;
}

QString Transaction::error() const
{
    return m_error;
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
