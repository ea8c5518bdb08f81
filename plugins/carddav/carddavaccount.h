#ifndef ORVEL_CARDDAVACCOUNT_H
#define ORVEL_CARDDAVACCOUNT_H

// Internal to the CardDAV source: the accounts it syncs and where their caches live.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

struct CardDavLimits {
    qint64 maxResponseBytes = 256 * 1024 * 1024;
    qint64 maxCardBytes = 16 * 1024 * 1024;
    int idleTimeoutMs = 30000; // no byte for this long ends a request
    int requestTimeoutMs = 600000; // nor may one take longer than this in all
    int batchSize = 250; // cards per addressbook-multiget
};

struct CardDavAccount {
    QString name; // a plain file name: letters, digits, "_", "-", "."
    QUrl url; // a server root, a principal or an address book
    QString user;
    QString password; // only from the settings map, never from the accounts file
    QString passwordCommand; // run by the shell; its first line of output is the password
    bool useKeyring = false; // no command given: the password is in the desktop's keyring
    QByteArray pinnedCertificate; // SHA-256 of a certificate accepted despite TLS errors
    int intervalSeconds = 300; // 0: no sync at an interval
    QString defaultBook; // the book of new cards: its key, or empty for the first one
    QString cacheFolder; // <cache root>/<name>
};

namespace CardDavAccounts
{
/** $XDG_CONFIG_HOME/orvel/carddav-accounts.conf */
QString defaultConfigFile();
/** $XDG_DATA_HOME/orvel/carddav */
QString defaultCacheRoot();

bool isValidName(const QString &name);

/**
 * The accounts of @p settings' "accounts" (a list of maps with the keys of the accounts file,
 * plus "password") and those of the accounts file ("configFile" or the default one), their
 * caches below "cacheFolder" or the default root. Accounts that cannot be used are left out
 * with a warning.
 */
QList<CardDavAccount> read(const QVariantMap &settings);
CardDavLimits limits(const QVariantMap &settings);
bool syncOnStart(const QVariantMap &settings);

/** Writes @p account into @p configFile (all but its password); false on failure. */
bool save(const QString &configFile, const CardDavAccount &account);
bool remove(const QString &configFile, const QString &name);
}

#endif
