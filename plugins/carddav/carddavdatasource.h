#ifndef ORVEL_CARDDAVDATASOURCE_H
#define ORVEL_CARDDAVDATASOURCE_H

#include <Orvel/basepersonsdatasourcev2.h>

#include <QVariantList>

#include <memory>

class CardDavDataSourcePrivate;

// Contacts from the address books of CardDAV accounts: those of the settings (the first of
// args, a map; see README.md) and of $XDG_CONFIG_HOME/orvel/carddav-accounts.conf. Each book
// is cached as a vCard folder below $XDG_DATA_HOME/orvel/carddav, so contacts show at once and
// while offline. Source id and URI scheme: "carddav".
//
// Applications reach the slots and signals by name (the plugin manager hands out the base):
// QMetaObject::invokeMethod(source, "synchronize") and connections through the meta-object.
class CardDavDataSource : public Orvel::BasePersonsDataSourceV2
{
    Q_OBJECT
public:
    CardDavDataSource(QObject *parent, const QVariantList &args = QVariantList());
    ~CardDavDataSource() override;

    QString sourceId() const override;
    bool addContact(const QVariantMap &properties) override;
    bool deleteContact(const QString &uri) override;

    /** The accounts' names. */
    Q_INVOKABLE QStringList accounts() const;
    /**
     * One map per cached book: "account", "book" (its key), "displayName", "url", "cards",
     * "lastSync" (a QDateTime, invalid before the first) and "lastError" (empty when it synced).
     */
    Q_INVOKABLE QVariantList books() const;
    /**
     * The account's own state, kept across processes: "lastSync" (a QDateTime, invalid before
     * the first success) and "lastError" (why its last sync failed; empty when it synced).
     */
    Q_INVOKABLE QVariantMap accountState(const QString &account) const;
    Q_INVOKABLE bool isSyncing() const;
    /** Why the last edit, addContact() or deleteContact() that returned false sent nothing. */
    Q_INVOKABLE QString lastWriteError() const;
    /**
     * Writes @p account (the keys of the accounts file, plus "name") into the accounts file of
     * the settings; a password in it is not written. Takes effect in sources created afterwards.
     */
    Q_INVOKABLE bool saveAccount(const QVariantMap &account);
    /** Removes the account @p name from the accounts file, and its cache. */
    Q_INVOKABLE bool removeAccount(const QString &name);
    /** Starts storing @p password in the desktop's keyring for @p account; passwordSaved() tells. */
    Q_INVOKABLE void savePassword(const QString &account, const QString &password);

public Q_SLOTS:
    /** Syncs @p account, or every account; false when there is no such account. */
    bool synchronize(const QString &account = QString());
    /**
     * Syncs as synchronize() does, but first finds the books again from the account's URL
     * rather than where they were found before (which is kept until they move).
     */
    bool rediscover(const QString &account = QString());

Q_SIGNALS:
    void syncStarted(const QString &account);
    void syncProgress(const QString &account, int done, int total);
    void bookSynced(const QString &account, const QString &book, bool success, const QString &error);
    void syncFinished(const QString &account, bool success, const QString &error);
    /** An edit or delete of @p uri met a newer card on the server, which was kept. */
    void conflict(const QString &uri, const QString &key);
    void writeFinished(const QString &uri, bool success, const QString &error);
    void passwordSaved(const QString &account, bool success, const QString &error);

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override;

private:
    const std::unique_ptr<CardDavDataSourcePrivate> d;
};

#endif
