/*
 * Mirrors the state of the CardDAV data source for the windows that show it, calling the source
 * only by method and signal names through Qt's meta-object system. Requests such as saving an
 * account or starting a sync go down through invokeMethod, and results and progress come back as
 * signals. The handlers first update two maps, the running syncs and the current errors, and then
 * pass the signal on, so a listener that reads the texts back sees the new state. Nothing reaches
 * the source until setSource() has been given one; without it the queries return empty values.
 */
#include "syncaccounts.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/personpluginmanager.h>

#include <QSet>

namespace
{
const QString CardDavSourceId = QStringLiteral("carddav");

// The newline keeps the two parts apart. An empty book gives "work\n", which sorts before
// "work\nfriends", so in the sorted error map an account's own line comes ahead of its books'
// lines.
QString errorKey(const QString &account, const QString &book)
{
    return account + QLatin1Char('\n') + book;
}
}

SyncAccounts::SyncAccounts(QObject *parent)
    : QObject(parent)
{
}

SyncAccounts::~SyncAccounts() = default;

// Null entries in the plugin list are skipped, and the first match wins. The result is only looked
// up here; following it takes a call to setSource().
QObject *SyncAccounts::findSource()
{
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        if (source && source->sourceId() == CardDavSourceId) {
            return source;
        }
    }
    return nullptr;
}

void SyncAccounts::setSource(QObject *source)
{
    // Connecting the same source again would double each connection, and every handler would then
    // run twice per signal.
    if (source == m_source) {
        return;
    }
    if (m_source) {
        // Drops the handlers and the signal-to-signal relays alike, so a replaced source that
        // lives on can no longer write into the maps.
        disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    m_progress.clear();
    m_errors.clear();
    connectSource();
    // Needs the new m_source and the emptied maps. It fills m_errors directly rather than through
    // setError(), so listeners get one errorsChanged() below instead of one per failed book.
    takeLastErrors();
    Q_EMIT sourceChanged();
    Q_EMIT progressChanged();
    Q_EMIT errorsChanged();
}

QObject *SyncAccounts::source() const
{
    return m_source;
}

bool SyncAccounts::isAvailable() const
{
    return m_source != nullptr;
}

// By signature: the plugin's class is not known here.
void SyncAccounts::connectSource()
{
    // These strings are matched at run time: a signal the source lacks costs a warning and that
    // one connection, while the others still work. The last two go straight to this class's own
    // signals because nothing is stored for them.
    if (!m_source) {
        return;
    }
    connect(m_source, SIGNAL(syncStarted(QString)), this, SLOT(onSyncStarted(QString)));
    connect(m_source, SIGNAL(syncProgress(QString, int, int)), this, SLOT(onSyncProgress(QString, int, int)));
    connect(m_source, SIGNAL(bookSynced(QString, QString, bool, QString)), this, SLOT(onBookSynced(QString, QString, bool, QString)));
    connect(m_source, SIGNAL(syncFinished(QString, bool, QString)), this, SLOT(onSyncFinished(QString, bool, QString)));
    connect(m_source, SIGNAL(conflict(QString, QString)), this, SIGNAL(conflict(QString, QString)));
    connect(m_source, SIGNAL(passwordSaved(QString, bool, QString)), this, SIGNAL(passwordSaved(QString, bool, QString)));
}

// Books and accounts keep their last error across restarts: what failed before is said before
// the next sync.
void SyncAccounts::takeLastErrors()
{
    QSet<QString> failedBooks; // by account
    const QVariantList all = books();
    for (const QVariant &entry : all) {
        const QVariantMap book = entry.toMap();
        const QString error = book.value(QStringLiteral("lastError")).toString();
        if (!error.isEmpty()) {
            const QString account = book.value(QStringLiteral("account")).toString();
            const QString key = book.value(QStringLiteral("book")).toString();
            m_errors.insert(errorKey(account, key), bookError(account, key, error));
            failedBooks.insert(account);
        }
    }
    // An account whose books failed only names them again: its books' lines say it better.
    const QStringList names = accounts();
    for (const QString &account : names) {
        const QString error = accountState(account).value(QStringLiteral("lastError")).toString();
        // With a failed book in "work" and an error on "work" itself, only the book's line is
        // kept; an account error with no failed book gets its own line.
        if (!error.isEmpty() && !failedBooks.contains(account)) {
            m_errors.insert(errorKey(account, QString()), tr("Could not sync %1: %2").arg(account, error));
        }
    }
}

QString SyncAccounts::bookError(const QString &account, const QString &book, const QString &error) const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a book's name is left
    // as it is.
    return tr("Could not sync %1: %2").arg(bookName(account, book), error);
}

QStringList SyncAccounts::accounts() const
{
    QStringList accounts;
    if (m_source) {
        // If the call cannot be made, the list stays empty, so callers see no accounts rather than
        // an error. The other queries below work the same way.
        QMetaObject::invokeMethod(m_source, "accounts", Q_RETURN_ARG(QStringList, accounts));
    }
    return accounts;
}

QVariantList SyncAccounts::books() const
{
    QVariantList books;
    if (m_source) {
        QMetaObject::invokeMethod(m_source, "books", Q_RETURN_ARG(QVariantList, books));
    }
    return books;
}

QVariantMap SyncAccounts::accountState(const QString &account) const
{
    QVariantMap state;
    if (m_source) {
        QMetaObject::invokeMethod(m_source, "accountState", Q_RETURN_ARG(QVariantMap, state), Q_ARG(QString, account));
    }
    return state;
}

bool SyncAccounts::saveAccount(const QVariantMap &account)
{
    // False covers a missing source, a missing method and a refusal by the source; the caller
    // cannot tell them apart.
    bool saved = false;
    if (m_source) {
        QMetaObject::invokeMethod(m_source, "saveAccount", Q_RETURN_ARG(bool, saved), Q_ARG(QVariantMap, account));
    }
    return saved;
}

bool SyncAccounts::removeAccount(const QString &name)
{
    bool removed = false;
    if (m_source) {
        QMetaObject::invokeMethod(m_source, "removeAccount", Q_RETURN_ARG(bool, removed), Q_ARG(QString, name));
    }
    return removed;
}

void SyncAccounts::savePassword(const QString &account, const QString &password)
{
    // The outcome is reported by passwordSaved(), normally relayed from the source. When the call
    // cannot even be made, no such signal would come, so a failure is emitted here.
    if (!m_source || !QMetaObject::invokeMethod(m_source, "savePassword", Q_ARG(QString, account), Q_ARG(QString, password))) {
        Q_EMIT passwordSaved(account, false, tr("the CardDAV source cannot store passwords"));
    }
}

bool SyncAccounts::synchronize(const QString &account)
{
    bool started = false;
    if (m_source) {
        QMetaObject::invokeMethod(m_source, "synchronize", Q_RETURN_ARG(bool, started), Q_ARG(QString, account));
    }
    return started;
}

QString SyncAccounts::bookName(const QString &account, const QString &book) const
{
    const QVariantList all = books();
    for (const QVariant &entry : all) {
        const QVariantMap map = entry.toMap();
        // Both parts must match, since two accounts may hold books with the same key.
        if (map.value(QStringLiteral("account")).toString() == account && map.value(QStringLiteral("book")).toString() == book) {
            const QString displayName = map.value(QStringLiteral("displayName")).toString();
            return displayName.isEmpty() ? book : displayName;
        }
    }
    return book;
}

QString SyncAccounts::progressText() const
{
    // The parts come in order of account name, for example "Syncing home… 1/3; Syncing work… 2/5".
    return QStringList(m_progress.values()).join(QStringLiteral("; "));
}

QStringList SyncAccounts::errors() const
{
    return m_errors.values();
}

// An empty @p line clears the error.
void SyncAccounts::setError(const QString &account, const QString &book, const QString &line)
{
    const QString key = errorKey(account, book);
    // Clearing counts as a change only if an entry was there, and setting only if the text
    // differs, so repeated successes or identical failures emit nothing.
    const bool changed = line.isEmpty() ? m_errors.remove(key) > 0 : m_errors.value(key) != line;
    if (!line.isEmpty()) {
        m_errors.insert(key, line);
    }
    if (changed) {
        Q_EMIT errorsChanged();
    }
}

void SyncAccounts::onSyncStarted(const QString &account)
{
    m_progress.insert(account, tr("Syncing %1…").arg(account));
    Q_EMIT progressChanged();
    Q_EMIT syncStarted(account);
}

void SyncAccounts::onSyncProgress(const QString &account, int done, int total)
{
    // Replaces the account's earlier text, so each account has one part in progressText() however
    // many steps are reported.
    m_progress.insert(account, tr("Syncing %1… %2/%3").arg(account).arg(done).arg(total));
    Q_EMIT progressChanged();
    Q_EMIT syncProgress(account, done, total);
}

void SyncAccounts::onBookSynced(const QString &account, const QString &book, bool success, const QString &error)
{
    setError(account, book, success ? QString() : bookError(account, book, error));
    Q_EMIT bookSynced(account, book, success, error);
}

void SyncAccounts::onSyncFinished(const QString &account, bool success, const QString &error)
{
    // Removed on success and failure alike, or the account would go on showing as being synced.
    // The outcome is then stored under the empty book key, apart from the entries of its books.
    m_progress.remove(account);
    Q_EMIT progressChanged();
    setError(account, QString(), success ? QString() : tr("Could not sync %1: %2").arg(account, error));
    Q_EMIT syncFinished(account, success, error);
}
