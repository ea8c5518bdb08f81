#ifndef ORVEL_STOREWATCHER_P_H
#define ORVEL_STOREWATCHER_P_H

//
// Not public API: used by the person store only, may change at any time.
//

#include "keepapart_p.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QFileSystemWatcher;

namespace Orvel
{

// contact URI -> person URI
typedef QHash<QString, QString> LinkSnapshot;

/**
 * Notices links that other connections (in practice other processes) committed to the person
 * database file, and reports them as the store's own signals would.
 *
 * There is no daemon and no bus: the file and its folder are watched (SQLite writes the main
 * file in place and creates and deletes the -journal beside it on every write transaction).
 * A file event starts a short single-shot timer; when it fires, "PRAGMA data_version", which
 * changes only when another connection committed, tells whether the table must be read. The
 * table is then read whole and compared with the snapshot of the last state reported: one
 * lookup per row, marking the rows found, then one pass over the snapshot for the contacts no
 * row holds any more. Nothing runs while the file is quiet.
 *
 * The store keeps the snapshot in step with its own merges and unmerges (linked(), unlinked()),
 * so that they are not reported a second time. Keep-apart decisions, in a table of their own,
 * travel the same way with a second snapshot (recordedApart(), forgotApart()).
 */
class StoreWatcher : public QObject
{
    Q_OBJECT
public:
    StoreWatcher(const QSqlDatabase &database, const QString &path, QObject *parent = nullptr);
    ~StoreWatcher() override;

    /** Whether the file can be watched at all (not an in-memory or a missing database). */
    bool canWatch() const;
    bool isWatching() const;

    /** Whether anybody listens to the store's signals (always, without a listener check). */
    bool hasListeners() const;

    /**
     * Starts watching with @p links read after @p dataVersion was; when watching already, they
     * replace the snapshot. A version of -1 makes the next change of the file read the table
     * whatever its version.
     */
    void start(const LinkSnapshot &links, qint64 dataVersion);
    /** Starts watching with a snapshot of its own. */
    void start();
    /** Stops watching and drops the snapshot. */
    void stop();

    /** The data version the snapshot was taken (or last brought up to date) at; -1 for none. */
    qint64 snapshotVersion() const;

    /** The database's current data version, or -1 (with @p busy set when locked). */
    qint64 dataVersion(bool *busy = nullptr) const;

    void linked(const QString &contactUri, const QString &personUri);
    void unlinked(const QString &contactUri);
    void recordedApart(const ContactPair &pair);
    void forgotApart(const ContactPair &pair);

    /** Asked before each check; with nobody listening, watching stops until start() again. */
    void setListenerCheck(const std::function<bool()> &hasListeners);

    /** Reads the table now and reports what changed since the last snapshot. */
    void checkNow();

    /** Reads every link into @p links; false when the table could not be read whole. */
    static bool readLinks(const QSqlDatabase &database, LinkSnapshot *links);

Q_SIGNALS:
    void contactRemovedFromPerson(const QString &contactUri);
    void contactAddedToPerson(const QString &contactUri, const QString &newPersonUri);
    void contactsKeptApart(const QString &contactUri, const QString &otherContactUri);
    void keepApartForgotten(const QString &contactUri, const QString &otherContactUri);

private:
    void onFileEvent();
    void watchPaths();
    void check();
    typedef std::vector<std::pair<QString, QString>> Links; // contact URI, person URI
    bool readChanges(Links *added, bool *busy);
    Links takeUnseen();
    void report(Links removed, Links added);
    void checkKeepApart();

    // A contact's person, and the pass of check() that last found the row.
    struct Entry {
        QString personUri;
        quint32 seenInPass = 0;
    };

    QSqlDatabase m_database;
    QString m_path;
    QString m_folder;
    QFileSystemWatcher *m_files = nullptr;
    QTimer m_debounce;
    QHash<QString, Entry> m_links;
    // The keep-apart decisions last reported, compared whole: there are few of them.
    KeepApartSnapshot m_apart;
    quint32 m_pass = 0;
    qint64 m_dataVersion = -1;
    std::function<bool()> m_hasListeners;
    bool m_watching = false;
};

}

#endif
