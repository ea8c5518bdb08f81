#ifndef ORVEL_CARDDAVSTORE_H
#define ORVEL_CARDDAVSTORE_H

#include <Orvel/abstractcontact.h>
#include "carddavaccount.h"
#include "vcardformat.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <vector>

class CardDavAccountSync;
class CardDavContact;

// The CardDAV source's contacts: every book of every account, read from the caches at once and
// then kept in step with the servers. Lives as long as its source; monitors come and go.
//
// A card is "carddav://<account>/<book key>/<name>", its name on the server percent-encoded;
// the book key comes from the book's path (CardDavBookCache::keyFor), never its display name.
class CardDavStore : public QObject
{
    Q_OBJECT
public:
    struct BookStatus {
        QString account;
        QString key;
        QString displayName;
        QString url;
        int cards = 0;
        QDateTime lastSync;
        QString lastError;
    };

    explicit CardDavStore(const QVariantMap &settings, QObject *parent = nullptr);
    ~CardDavStore() override;

    /** Reads the caches, reports the load finished, then syncs if the settings say so. */
    void startLoading();
    bool isLoaded() const;

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    bool writeProperty(const QString &uri, const QString &key, const QVariant &value);
    bool addContact(const QVariantMap &properties);
    bool deleteContact(const QString &uri);
    /** Why the last write, add or delete that returned false was refused. */
    QString lastWriteError() const;

    /** Syncs the account @p name, or every account for an empty name; false for no such account. */
    bool sync(const QString &name);
    /** As sync(), finding each account's books again from its URL first. */
    bool rediscover(const QString &name);
    bool isSyncing() const;
    QStringList accounts() const;
    QList<BookStatus> books() const;
    QString accountError(const QString &name) const;
    QDateTime accountLastSync(const QString &name) const;
    int requestCount(const QString &name) const;

Q_SIGNALS:
    void contactAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactRemoved(const QString &uri);
    void loadFinished(bool success);
    void syncStarted(const QString &account);
    void syncProgress(const QString &account, int done, int total);
    void bookSynced(const QString &account, const QString &book, bool success, const QString &error);
    void syncFinished(const QString &account, bool success, const QString &error);
    void conflict(const QString &uri, const QString &key);
    void writeFinished(const QString &uri, bool success, const QString &error);

private:
    void connectAccount(CardDavAccountSync *account);
    void onCardStored(const QString &account, const QString &book, const QString &name, const VCardCard &card);
    void onCardRemoved(const QString &account, const QString &book, const QString &name);
    CardDavAccountSync *accountNamed(const QString &name) const;
    bool locate(const QString &uri, CardDavAccountSync **account, QString *book, QString *name) const;
    bool targetBook(const QVariantMap &properties, CardDavAccountSync **account, QString *book) const;
    bool refuse(const QString &why);

    std::vector<std::unique_ptr<CardDavAccountSync>> m_accounts;
    QHash<QString, QExplicitlySharedDataPointer<CardDavContact>> m_contacts;
    QMap<QString, Orvel::AbstractContact::Ptr> m_published;
    bool m_syncOnStart = true;
    bool m_addNewContacts = false;
    bool m_loadStarted = false;
    bool m_loaded = false;
    QString m_writeError;
};

QString cardDavUri(const QString &account, const QString &book, const QString &name);

#endif
