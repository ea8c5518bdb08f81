/*
 * Exposes a CardDavStore as a contact source: calls go down to the store, and its signals come
 * back up under the same names. The source and the store are set up from one settings map, which
 * is kept because account changes need it again. Saving or removing an account works on the
 * accounts file and the cache folder, not on the running store. Passwords take a separate path to
 * the keyring and are reported through passwordSaved.
 */
#include "carddavdatasource.h"
#include "carddavaccount.h"
#include "carddavkeyring.h"
#include "carddavstore.h"
#include "storecontactsmonitor.h"

#include <QDir>

class CardDavDataSourcePrivate
{
public:
    // In the initialisers the name settings means the parameter, so both members are built from
    // the caller's map whatever their order.
    explicit CardDavDataSourcePrivate(const QVariantMap &settings)
        : settings(settings)
        , store(settings)
    {
    }

    QString configFile() const
    {
        return settings.value(QStringLiteral("configFile"), CardDavAccounts::defaultConfigFile()).toString();
    }

    const QVariantMap settings;
    CardDavStore store;
};

// Without arguments value(0) is an invalid variant and toMap() gives an empty map, so the source
// then runs on defaults.
CardDavDataSource::CardDavDataSource(QObject *parent, const QVariantList &args)
    : BasePersonsDataSourceV2(parent, args)
    , d(std::make_unique<CardDavDataSourcePrivate>(args.value(0).toMap()))
{
    // Connecting after the store is built loses nothing: its constructor calls neither
    // startLoading() nor sync().
    connect(&d->store, &CardDavStore::syncStarted, this, &CardDavDataSource::syncStarted);
    connect(&d->store, &CardDavStore::syncProgress, this, &CardDavDataSource::syncProgress);
    connect(&d->store, &CardDavStore::bookSynced, this, &CardDavDataSource::bookSynced);
    connect(&d->store, &CardDavStore::syncFinished, this, &CardDavDataSource::syncFinished);
    connect(&d->store, &CardDavStore::conflict, this, &CardDavDataSource::conflict);
    connect(&d->store, &CardDavStore::writeFinished, this, &CardDavDataSource::writeFinished);
}

CardDavDataSource::~CardDavDataSource() = default;

QString CardDavDataSource::sourceId() const
{
    return QStringLiteral("carddav");
}

bool CardDavDataSource::addContact(const QVariantMap &properties)
{
    return d->store.addContact(properties);
}

bool CardDavDataSource::deleteContact(const QString &uri)
{
    return d->store.deleteContact(uri);
}

QStringList CardDavDataSource::accounts() const
{
    return d->store.accounts();
}

QVariantList CardDavDataSource::books() const
{
    QVariantList books;
    for (const CardDavStore::BookStatus &book : d->store.books()) {
        books.append(QVariantMap{{QStringLiteral("account"), book.account},
                                 {QStringLiteral("book"), book.key},
                                 {QStringLiteral("displayName"), book.displayName},
                                 {QStringLiteral("url"), book.url},
                                 {QStringLiteral("cards"), book.cards},
                                 {QStringLiteral("lastSync"), book.lastSync},
                                 {QStringLiteral("lastError"), book.lastError}});
    }
    return books;
}

QVariantMap CardDavDataSource::accountState(const QString &account) const
{
    // An unknown account gives the same map as one that has neither synced nor failed: an invalid
    // date and an empty error.
    return QVariantMap{{QStringLiteral("lastSync"), d->store.accountLastSync(account)}, {QStringLiteral("lastError"), d->store.accountError(account)}};
}

bool CardDavDataSource::isSyncing() const
{
    return d->store.isSyncing();
}

QString CardDavDataSource::lastWriteError() const
{
    return d->store.lastWriteError();
}

bool CardDavDataSource::saveAccount(const QVariantMap &account)
{
    // The password is taken out of a copy before anything else sees the entry, so it cannot reach
    // the accounts file from here.
    QVariantMap entry = account;
    entry.remove(QStringLiteral("password"));
    QVariantMap settings = d->settings;
    // The entry replaces the account list in a copy of the settings and goes through the reader
    // the store uses at start. Unless exactly one account comes back, the && stops before save()
    // and the file stays as it was.
    settings.insert(QStringLiteral("accounts"), QVariantList{entry});
    settings.insert(QStringLiteral("configFile"), QString());
    const QList<CardDavAccount> read = CardDavAccounts::read(settings);
    return read.size() == 1 && CardDavAccounts::save(d->configFile(), read.first());
}

bool CardDavDataSource::removeAccount(const QString &name)
{
    // The name is checked first because it becomes a path segment of the folder that is deleted
    // recursively below. If the file cannot be changed the cache is kept, so an account that is
    // still configured does not lose its cards.
    if (!CardDavAccounts::isValidName(name) || !CardDavAccounts::remove(d->configFile(), name)) {
        return false;
    }
    const QString cacheRoot = d->settings.value(QStringLiteral("cacheFolder"), CardDavAccounts::defaultCacheRoot()).toString();
    QDir(cacheRoot + QLatin1Char('/') + name).removeRecursively();
    return true;
}

void CardDavDataSource::savePassword(const QString &account, const QString &password)
{
    // The account is captured by value, as the answer may arrive after this call has returned. On
    // success the signal carries an empty error whatever text the callback received.
    CardDavKeyring::write(account, password, this, [this, account](bool success, const QString &error) {
        Q_EMIT passwordSaved(account, success, success ? QString() : error);
    });
}

bool CardDavDataSource::synchronize(const QString &account)
{
    return d->store.sync(account);
}

bool CardDavDataSource::rediscover(const QString &account)
{
    return d->store.rediscover(account);
}

Orvel::AllContactsMonitor *CardDavDataSource::createAllContactsMonitor()
{
    // Each monitor gets a pointer to the same store, which belongs to this source and is destroyed
    // with it.
    auto *monitor = new StoreContactsMonitor<CardDavStore>(&d->store);
    monitor->finishWithLoad(true);
    return monitor;
}
