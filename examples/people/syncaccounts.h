#ifndef ORVEL_EXAMPLE_SYNCACCOUNTS_H
#define ORVEL_EXAMPLE_SYNCACCOUNTS_H

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The CardDAV accounts of the "carddav" data source, reached through its meta-object so that
// the application links neither the plugin nor network code. Also keeps what the window and
// the accounts dialog both show: the syncs under way and the books that failed.
class SyncAccounts : public QObject
{
    Q_OBJECT
public:
    explicit SyncAccounts(QObject *parent = nullptr);
    ~SyncAccounts() override;

    // The loaded source whose sourceId() is "carddav", or null.
    static QObject *findSource();

    // Follows @p source (null: none) from now on; what was kept of the old one is dropped.
    void setSource(QObject *source);
    QObject *source() const;
    bool isAvailable() const;

    QStringList accounts() const;
    // One map per book: "account", "book", "displayName", "url", "cards", "lastSync", "lastError".
    QVariantList books() const;
    // The account's own outcome, kept by the source across runs: "lastSync", "lastError".
    QVariantMap accountState(const QString &account) const;
    bool saveAccount(const QVariantMap &account);
    bool removeAccount(const QString &name);
    void savePassword(const QString &account, const QString &password);
    // Syncs @p account, or every account when it is empty; false when there is none such.
    bool synchronize(const QString &account = QString());

    // The name a person reads for @p book of @p account: its display name, else its key.
    QString bookName(const QString &account, const QString &book) const;
    // "Syncing work… 2/5", one part per account being synced; empty when none is.
    QString progressText() const;
    // "Could not sync Contacts: reason", one line per book or account whose last sync failed.
    QStringList errors() const;

Q_SIGNALS:
    void sourceChanged();
    void syncStarted(const QString &account);
    void syncProgress(const QString &account, int done, int total);
    void bookSynced(const QString &account, const QString &book, bool success, const QString &error);
    void syncFinished(const QString &account, bool success, const QString &error);
    void conflict(const QString &uri, const QString &key);
    void passwordSaved(const QString &account, bool success, const QString &error);
    void progressChanged();
    void errorsChanged();

private Q_SLOTS:
    void onSyncStarted(const QString &account);
    void onSyncProgress(const QString &account, int done, int total);
    void onBookSynced(const QString &account, const QString &book, bool success, const QString &error);
    void onSyncFinished(const QString &account, bool success, const QString &error);

private:
    void connectSource();
    void takeLastErrors();
    QString bookError(const QString &account, const QString &book, const QString &error) const;
    void setError(const QString &account, const QString &book, const QString &line);

    QPointer<QObject> m_source;
    QMap<QString, QString> m_progress; // by account
    QMap<QString, QString> m_errors; // by account and book, the book empty for the account's own
};

#endif
