#ifndef ORVEL_CARDDAVACCOUNTSYNC_H
#define ORVEL_CARDDAVACCOUNTSYNC_H

// Internal to the CardDAV source: one account's address books, kept in step with the server.
//
//   discovery:  URL ──PROPFIND──> principal ──PROPFIND──> home set ──PROPFIND Depth 1──> books
//               (the home set is kept on disk: found again only when the books moved, 404/403/3xx)
//   each book:  new to the cache                             → addressbook-query of every card
//               sync-token unchanged (or getctag unchanged)  → nothing more
//               sync-collection since the token (most servers send the changed cards along),
//               or every ETag by PROPFIND Depth 1
//               → addressbook-multiget of what did not come, in batches → the cache → the signals
//
// A book's token and tag move on only once every change they cover is in its cache, so a sync
// that fails half-way is redone, never skipped. A book that fails keeps its cache; the others go
// on. Cards are known by their names on the server (the last segment of their href), so a card
// keeps its URI and its merges across syncs and restarts.

#include "carddavaccount.h"
#include "carddavbookcache.h"
#include "davtransport.h"
#include "davxml.h"
#include "vcardformat.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QProcess;

class CardDavAccountSync : public QObject
{
    Q_OBJECT
public:
    CardDavAccountSync(const CardDavAccount &account, const CardDavLimits &limits, QObject *parent = nullptr);
    ~CardDavAccountSync() override;

    const CardDavAccount &account() const;
    QStringList bookKeys() const;
    const CardDavBookCache *book(const QString &key) const;
    /** The cards of the cache, by book key and name, as read at start. */
    void readCache(const std::function<void(const QString &book, const QString &name, const VCardCard &card)> &found);

    /** Starts a sync unless one is running. */
    void sync();
    /** Forgets where the books were found, and syncs, finding them again. */
    void rediscover();
    bool isSyncing() const;
    /** The last sync could not reach the server. */
    bool isOffline() const;
    QString lastError() const;
    QDateTime lastSync() const;
    int requestCount() const;

    // Write-back; each returns false (with writeFailed not emitted) when nothing was sent.
    bool editCard(const QString &book, const QString &name, const QString &key, const QVariant &value);
    bool addCard(const QString &book, const VCardCard &card, const QString &name);
    bool removeCard(const QString &book, const QString &name);
    /** The book new cards go to: the account's default, else the first. */
    QString defaultBook() const;
    /** Why the last write that returned false sent nothing. */
    QString writeError() const;

Q_SIGNALS:
    void cardStored(const QString &book, const QString &name, const VCardCard &card);
    void cardRemoved(const QString &book, const QString &name);
    void syncStarted();
    void progress(int done, int total);
    void bookSynced(const QString &book, bool success, const QString &error);
    void syncFinished(bool success);
    void conflict(const QString &book, const QString &name, const QString &key);
    void writeFinished(const QString &book, const QString &name, bool success, const QString &error);

private:
    struct Listed {
        QString path;
        QString displayName;
        QString ctag;
        QString syncToken;
        bool supportsSync = false;
    };
    struct Arrived {
        QString name;
        CardDavCardState state;
        QByteArray data;
    };
    struct BookRun {
        Listed listed;
        CardDavBookCache *cache = nullptr;
        QMap<QString, CardDavCardState> changed; // by name: the new href and ETag
        QStringList removed;
        QList<Arrived> arrived; // cards that came with the changes, stored a few at a time
        int stored = 0;
        QString newToken;
        bool fullSync = false;
        bool etagsOnly = false; // the cards came too large in one answer: fetched in batches
        int fetched = 0;
        QString problem; // the cache could not take a card; the book fails, the others stay
    };
    using Done = std::function<void(const DavResult &)>;

    void request(const QByteArray &verb, const QUrl &url, const QByteArray &body, const DavHeaders &headers, const Done &done);
    QUrl urlOf(const QString &path) const;

    void withPassword(const std::function<void()> &ready, const std::function<void(const QString &error)> &failed);
    void passwordObtained(const QString &password);
    void passwordFailed(const QString &error);
    void runPasswordCommand();
    void readKeyring();
    QString discoveryFile() const;
    void loadDiscovery();
    void saveDiscovery();
    void forgetDiscovery();
    void discover();
    void probe(const QUrl &url, int step);
    void onProbed(const DavResult &result, int step);
    void followWithin(const QUrl &url, const std::function<void()> &next);
    void listBooks();
    bool everyBookHasToken() const;
    bool noBookLacksToken() const;
    void onBooksListed(const DavResult &result);
    QList<Listed> booksOf(const DavMultistatus &answer) const;
    void markVanishedBooks(const QList<Listed> &books);
    void syncNextBook();
    void syncBook();
    void requestChanges();
    void onSyncCollection(const DavResult &result);
    void onEveryCard(const DavResult &result);
    void onEtags(const DavResult &result);
    bool memberName(const QString &href, QString *name, QString *path) const;
    void warnOutside(const QString &href) const;
    void takeOrFetch(const QString &name, const CardDavCardState &state, const QByteArray &data);
    void storeArrived();
    void fetchNextBatch();
    void onMultiget(const DavResult &result, const QStringList &names);
    void storeCard(const QString &name, const CardDavCardState &state, const QByteArray &data);
    void applyRemovals();
    void bookRequestFailed(const DavResult &result);
    bool bookAnswer(const DavResult &result, DavMultistatus *answer);
    void finishBook(bool success, const QString &error);
    void finish(bool success, const QString &error);

    bool canWrite(const QString &book);
    bool refuseWrite(const char *action, const QString &name, const QString &why);
    void putCard(const QString &href, const VCardCard &card, const QByteArray &precondition, const QByteArray &value, const Done &done);
    struct Edit {
        QString book;
        QString name;
        QString key;
        QVariant value;
        VCardCard base; // the card the edit was made on
        VCardCard edited;
        bool retried = false;
    };
    void sendEdit(const Edit &edit, const QByteArray &etag);
    void onEdited(const DavResult &result, const Edit &edit);
    void resolveConflict(const Edit &edit);
    void fetchServerCopy(const QString &book, const QString &name,
                         const std::function<void(bool ok, const VCardCard &card, const QByteArray &etag, const QString &error)> &done);
    void keepServerCopy(const QString &book, const QString &name, const QString &key, const VCardCard &card, const QByteArray &etag);
    void afterWrite(const DavResult &result, const QString &book, const QString &name, const QString &href, const VCardCard &card);
    void sendRemoval(const QString &book, const QString &name, const CardDavCardState &state);
    void keepWritten(const QString &book, const QString &name, const VCardCard &card, const QByteArray &etag);
    void saveBook(const QString &book);

    CardDavAccount m_account;
    CardDavLimits m_limits;
    DavTransport *m_transport;
    QTimer m_interval;
    QProcess *m_passwordProcess = nullptr;
    struct WaitingForPassword {
        std::function<void()> ready;
        std::function<void(const QString &)> failed;
    };
    QList<WaitingForPassword> m_waitingForPassword;
    std::map<QString, std::unique_ptr<CardDavBookCache>> m_books; // by key
    QUrl m_homeSet; // found once, kept in the account's cache folder until the books move
    bool m_homeIsBook = false; // the account's URL is an address book rather than a home set
    bool m_rediscovered = false; // this sync found the books again already
    QString m_probeProblem; // why a URL of the discovery led nowhere
    QList<Listed> m_queue;
    std::unique_ptr<BookRun> m_run;
    bool m_syncing = false;
    bool m_offline = false;
    bool m_failedBooks = false;
    QStringList m_bookErrors; // "<book key>: <why>" of each book that failed this sync
    QString m_lastError;
    QString m_writeError;
    QDateTime m_lastSync;
    int m_booksTotal = 0;
};

#endif
