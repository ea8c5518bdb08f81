#include "storewatcher_p.h"
#include "orvelcore_debug.h"
#include "transaction_p.h"

#include <Orvel/orvelconstants.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace Orvel
{

namespace
{
const QString personUriPrefix = QLatin1String(PersonUriPrefix);

// Long enough to take a burst of events (a merge writes the file and the journal several
// times) as one, short enough that a change shows at once to a person looking at it.
const int s_debounceMs = 40;
// A large table under a stream of other processes' writes: wait at least this many times as
// long as the last read took, so that following them never takes more than a third of the
// thread.
const int s_idleFactor = 2;
const int s_longestDebounceMs = 1000;

typedef std::pair<QString, QString> Link; // contact URI, person URI

// Ordered by person, so that each person's contacts arrive together and a model moves its
// rows once per person.
void sortByPerson(std::vector<Link> *links)
{
    std::sort(links->begin(), links->end(), [](const Link &left, const Link &right) {
        return left.second != right.second ? left.second < right.second : left.first < right.first;
    });
}
}

StoreWatcher::StoreWatcher(const QSqlDatabase &database, const QString &path, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
    const QFileInfo info(path);
    // ":memory:" and URI file names name no file of their own to watch.
    if (!path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:")) && info.isFile()) {
        m_path = info.absoluteFilePath();
        m_folder = info.absolutePath();
    }
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(s_debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &StoreWatcher::check);
}

StoreWatcher::~StoreWatcher() = default;

bool StoreWatcher::canWatch() const
{
    return !m_path.isEmpty() && m_database.isOpen();
}

bool StoreWatcher::isWatching() const
{
    return m_watching;
}

void StoreWatcher::setListenerCheck(const std::function<bool()> &hasListeners)
{
    m_hasListeners = hasListeners;
}

qint64 StoreWatcher::snapshotVersion() const
{
    return m_dataVersion;
}

bool StoreWatcher::hasListeners() const
{
    return !m_hasListeners || m_hasListeners();
}

void StoreWatcher::start(const LinkSnapshot &links, qint64 dataVersion)
{
    if (!canWatch()) {
        return;
    }
    m_links.clear();
    m_links.reserve(links.size());
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        m_links.insert(it.key(), Entry{it.value(), m_pass});
    }
    m_apart.clear();
    KeepApartTable(m_database).readAll(&m_apart);
    m_dataVersion = dataVersion;
    m_watching = true;
    watchPaths();
}

void StoreWatcher::start()
{
    if (m_watching || !canWatch()) {
        return;
    }
    const qint64 version = dataVersion();
    LinkSnapshot links;
    if (version < 0 || !readLinks(m_database, &links)) {
        // Unreadable (locked, damaged): what listeners could read was no links either.
        start(LinkSnapshot(), -1);
        return;
    }
    start(links, version);
}

void StoreWatcher::stop()
{
    m_watching = false;
    m_debounce.stop();
    m_links = QHash<QString, Entry>();
    m_apart = KeepApartSnapshot();
    m_dataVersion = -1;
    delete m_files;
    m_files = nullptr;
}

void StoreWatcher::watchPaths()
{
    if (!m_files) {
        m_files = new QFileSystemWatcher(this);
        connect(m_files, &QFileSystemWatcher::fileChanged, this, &StoreWatcher::onFileEvent);
        connect(m_files, &QFileSystemWatcher::directoryChanged, this, &StoreWatcher::onFileEvent);
    }
    // A file that was replaced or deleted drops out of the watch; take the new one up again.
    if (!m_files->files().contains(m_path) && QFileInfo::exists(m_path)) {
        m_files->addPath(m_path);
    }
    if (!m_files->directories().contains(m_folder) && QFileInfo::exists(m_folder)) {
        m_files->addPath(m_folder);
    }
}

void StoreWatcher::onFileEvent()
{
    if (!m_debounce.isActive()) {
        m_debounce.start();
    }
}

qint64 StoreWatcher::dataVersion(bool *busy) const
{
    if (!m_database.isOpen()) {
        return -1;
    }
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) {
        if (busy) {
            *busy = isBusy(query.lastError());
        }
        return -1;
    }
    return query.value(0).toLongLong();
}

bool StoreWatcher::readLinks(const QSqlDatabase &database, LinkSnapshot *links)
{
    if (!database.isOpen()) {
        return false;
    }
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT personID, contactID FROM persons"))) {
        return false;
    }
    while (query.next()) {
        links->insert(query.value(1).toString(), personUriPrefix + query.value(0).toString());
    }
    // A read that broke off half way would look like a mass unmerge.
    return !query.lastError().isValid();
}

void StoreWatcher::linked(const QString &contactUri, const QString &personUri)
{
    if (m_watching) {
        m_links.insert(contactUri, Entry{personUri, m_pass});
    }
}

void StoreWatcher::unlinked(const QString &contactUri)
{
    if (m_watching) {
        m_links.remove(contactUri);
    }
}

void StoreWatcher::recordedApart(const ContactPair &pair)
{
    if (m_watching) {
        m_apart.insert(pair);
    }
}

void StoreWatcher::forgotApart(const ContactPair &pair)
{
    if (m_watching) {
        m_apart.remove(pair);
    }
}

void StoreWatcher::checkNow()
{
    m_debounce.stop();
    check();
}

void StoreWatcher::check()
{
    if (!m_watching) {
        return;
    }
    watchPaths();
    // Keeping a snapshot and reading the table on every change is for listeners only.
    if (m_hasListeners && !m_hasListeners()) {
        stop();
        return;
    }
    // Another process in the middle of its commit must not block this thread: come back
    // later instead.
    const NoBusyWait noWait(m_database);
    bool busy = false;
    const qint64 version = dataVersion(&busy);
    if (version < 0 || version == m_dataVersion) {
        if (busy) {
            m_debounce.start();
        }
        return;
    }
    QElapsedTimer reading;
    reading.start();
    ++m_pass;
    Links added;
    const bool read = readChanges(&added, &busy);
    m_debounce.setInterval(int(qBound(qint64(s_debounceMs), s_idleFactor * reading.elapsed(), qint64(s_longestDebounceMs))));
    if (!read) {
        // Keep what was last reported. Locked: try again shortly; damaged: on the next change.
        qCDebug(ORVEL_CORE_LOG) << "Couldn't read the person database's changes";
        if (busy) {
            m_debounce.start();
        }
        return;
    }
    m_dataVersion = version;
    // The snapshot is brought up to date before reporting, so that a listener merging in
    // response finds it current.
    for (const auto &link : added) {
        m_links.insert(link.first, Entry{link.second, m_pass});
    }
    report(takeUnseen(), std::move(added));
    checkKeepApart();
}

void StoreWatcher::checkKeepApart()
{
    KeepApartSnapshot now;
    if (!KeepApartTable(m_database).readAll(&now)) {
        return;
    }
    QList<ContactPair> forgotten = (m_apart - now).values();
    QList<ContactPair> recorded = (now - m_apart).values();
    std::sort(forgotten.begin(), forgotten.end());
    std::sort(recorded.begin(), recorded.end());
    m_apart = now;
    for (const ContactPair &pair : qAsConst(forgotten)) {
        Q_EMIT keepApartForgotten(pair.first, pair.second);
    }
    for (const ContactPair &pair : qAsConst(recorded)) {
        Q_EMIT contactsKeptApart(pair.first, pair.second);
    }
}

// Marks every row's contact as seen in this pass and collects those whose person is new.
// The snapshot's persons stay as they are until the whole table has been read.
bool StoreWatcher::readChanges(Links *added, bool *busy)
{
    if (!m_database.isOpen()) {
        return false;
    }
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT personID, contactID FROM persons"))) {
        *busy = isBusy(query.lastError());
        return false;
    }
    const int prefixSize = personUriPrefix.size();
    while (query.next()) {
        const QString contactUri = query.value(1).toString();
        const QString id = query.value(0).toString();
        const auto it = m_links.find(contactUri);
        if (it != m_links.end()) {
            it->seenInPass = m_pass;
            if (QStringView(it->personUri).mid(prefixSize) == id) {
                continue;
            }
        }
        added->emplace_back(contactUri, personUriPrefix + id);
    }
    // A read that broke off half way would look like a mass unmerge.
    *busy = isBusy(query.lastError());
    return !query.lastError().isValid();
}

// Takes the contacts that no row held in this pass out of the snapshot.
StoreWatcher::Links StoreWatcher::takeUnseen()
{
    Links removed;
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (it->seenInPass != m_pass) {
            removed.emplace_back(it.key(), it->personUri);
            it = m_links.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

void StoreWatcher::report(Links removed, Links added)
{
    sortByPerson(&removed);
    sortByPerson(&added);
    for (const auto &link : removed) {
        Q_EMIT contactRemovedFromPerson(link.first);
    }
    for (const auto &link : added) {
        Q_EMIT contactAddedToPerson(link.first, link.second);
    }
}


}
