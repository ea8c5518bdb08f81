/*
 * Turns CardDAV account settings into CardDavAccount values and writes accounts back to an INI
 * file with one group per account. read() gathers maps from the passed settings and from the
 * configuration file, then puts both through the same name check and fromMap(). save() and
 * remove() change a single group of the file. The key constants are shared by reading and writing,
 * so renaming one makes existing entries unreadable.
 */
#include "carddavaccount.h"
#include "carddav_debug.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace
{
const QString urlKey = QStringLiteral("url");
const QString userKey = QStringLiteral("user");
const QString passwordKey = QStringLiteral("password");
const QString commandKey = QStringLiteral("password-command");
const QString keyringKey = QStringLiteral("keyring");
const QString certificateKey = QStringLiteral("certificate-sha256");
const QString intervalKey = QStringLiteral("interval");
const QString defaultBookKey = QStringLiteral("default-book");

// Accepts hex digits with or without colons: "AB:CD" and "abcd" both give the two bytes 0xAB 0xCD.
// save() writes the form without colons, which reads back to the same bytes.
QByteArray certificateDigest(const QString &text)
{
    QByteArray hex = text.toLatin1();
    hex.replace(':', QByteArray());
    return QByteArray::fromHex(hex.trimmed());
}

// Expects account->name to be set already, as the cache folder and the warning use it. On false
// the account has been partly filled in and should be discarded, as read() does.
bool fromMap(const QVariantMap &map, const QString &cacheRoot, CardDavAccount *account)
{
    account->url = QUrl(map.value(urlKey).toString());
    account->user = map.value(userKey).toString();
    account->password = map.value(passwordKey).toString();
    account->passwordCommand = map.value(commandKey).toString();
    account->useKeyring = map.value(keyringKey, false).toBool();
    account->pinnedCertificate = certificateDigest(map.value(certificateKey).toString());
    // Accounts that give no interval get 300 seconds.
    account->intervalSeconds = map.value(intervalKey, 300).toInt();
    account->defaultBook = map.value(defaultBookKey).toString();
    account->cacheFolder = cacheRoot + QLatin1Char('/') + account->name;
    const QString scheme = account->url.scheme();
    // The host is checked separately because a URL can be valid without one. QUrl lowercases the
    // scheme, so "HTTPS" passes too.
    if (!account->url.isValid() || account->url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Ignoring the CardDAV account" << account->name << "without an http(s) URL";
        return false;
    }
    return true;
}

// Returns one map per group, in the same shape as the entries of the "accounts" setting, so that
// read() can treat both alike. A missing file simply means no accounts.
QList<QVariantMap> accountsFromFile(const QString &path)
{
    QList<QVariantMap> accounts;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return accounts;
    }
    QSettings file(path, QSettings::IniFormat);
    for (const QString &group : file.childGroups()) {
        file.beginGroup(group);
        QVariantMap map;
        for (const QString &key : file.childKeys()) {
            // An unquoted value with commas reads as a list: a command's commas are its own.
            const QVariant value = file.value(key);
            // A password in the file is left out; one is taken only from the settings passed to
            // read(). In the file, an account can name a command or the keyring instead.
            if (key != passwordKey) {
                map.insert(key, value.type() == QVariant::StringList ? QVariant(value.toStringList().join(QLatin1Char(','))) : value);
            }
        }
        // Inserted after the keys so that the group name wins over a key called "name" inside the
        // group.
        map.insert(QStringLiteral("name"), group);
        accounts.append(map);
        file.endGroup();
    }
    return accounts;
}
}

QString CardDavAccounts::defaultConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/orvel/carddav-accounts.conf");
}

QString CardDavAccounts::defaultCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/carddav");
}

// The name becomes both a folder below the cache root and a group in the INI file, where a slash
// would mean nesting. Names such as "a/b", ".." or ".cache" are refused, and the length is limited
// to 64 characters.
bool CardDavAccounts::isValidName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$"));
    return plain.match(name).hasMatch();
}

QList<CardDavAccount> CardDavAccounts::read(const QVariantMap &settings)
{
    const QString cacheRoot = settings.value(QStringLiteral("cacheFolder"), defaultCacheRoot()).toString();
    QList<QVariantMap> maps;
    for (const QVariant &entry : settings.value(QStringLiteral("accounts")).toList()) {
        maps.append(entry.toMap());
    }
    // File accounts follow those from the settings, so on a shared name the one from the settings
    // is kept.
    maps += accountsFromFile(settings.value(QStringLiteral("configFile"), defaultConfigFile()).toString());

    QList<CardDavAccount> accounts;
    QStringList names;
    for (const QVariantMap &map : qAsConst(maps)) {
        CardDavAccount account;
        account.name = map.value(QStringLiteral("name")).toString();
        if (!isValidName(account.name) || names.contains(account.name)) {
            qCWarning(ORVEL_CARDDAV_LOG) << "Ignoring the CardDAV account" << account.name << "whose name is taken or not a plain file name";
            continue;
        }
        if (fromMap(map, cacheRoot, &account)) {
            // A name counts as taken only once its account is accepted; an entry with an unusable
            // URL does not block a later one of the same name.
            names.append(account.name);
            accounts.append(account);
        }
    }
    return accounts;
}

// The initial values of CardDavLimits serve as the defaults for settings that are absent.
CardDavLimits CardDavAccounts::limits(const QVariantMap &settings)
{
    CardDavLimits limits;
    limits.maxResponseBytes = settings.value(QStringLiteral("maxResponseBytes"), limits.maxResponseBytes).toLongLong();
    limits.maxCardBytes = settings.value(QStringLiteral("maxCardBytes"), limits.maxCardBytes).toLongLong();
    limits.idleTimeoutMs = settings.value(QStringLiteral("idleTimeoutMs"), limits.idleTimeoutMs).toInt();
    limits.requestTimeoutMs = settings.value(QStringLiteral("requestTimeoutMs"), limits.requestTimeoutMs).toInt();
    // Zero, negative or non-numeric values become 1, so a batch has room for at least one item.
    limits.batchSize = qMax(1, settings.value(QStringLiteral("batchSize"), limits.batchSize).toInt());
    return limits;
}

bool CardDavAccounts::syncOnStart(const QVariantMap &settings)
{
    return settings.value(QStringLiteral("syncOnStart"), true).toBool();
}

// Replaces the account's whole group and leaves other groups alone. The password field is not
// written. Returns false for an unusable name, a folder that cannot be created, or a failed write.
bool CardDavAccounts::save(const QString &configFile, const CardDavAccount &account)
{
    if (!isValidName(account.name) || !QDir().mkpath(QFileInfo(configFile).absolutePath())) {
        return false;
    }
    QSettings file(configFile, QSettings::IniFormat);
    // Optional keys are written only when set, so the old group must go first; otherwise a former
    // keyring or certificate entry would survive being switched off.
    file.remove(account.name);
    file.beginGroup(account.name);
    file.setValue(urlKey, account.url.toString());
    file.setValue(userKey, account.user);
    if (!account.passwordCommand.isEmpty()) {
        file.setValue(commandKey, account.passwordCommand);
    }
    if (account.useKeyring) {
        file.setValue(keyringKey, true);
    }
    if (!account.pinnedCertificate.isEmpty()) {
        file.setValue(certificateKey, QString::fromLatin1(account.pinnedCertificate.toHex()));
    }
    file.setValue(intervalKey, account.intervalSeconds);
    if (!account.defaultBook.isEmpty()) {
        file.setValue(defaultBookKey, account.defaultBook);
    }
    file.endGroup();
    // Writes now instead of at some later point, so that status() reflects the result.
    file.sync();
    return file.status() == QSettings::NoError;
}

bool CardDavAccounts::remove(const QString &configFile, const QString &name)
{
    QSettings file(configFile, QSettings::IniFormat);
    // QSettings::remove() does not report an unknown group, so the check is what lets the caller
    // learn that there was no such account.
    if (!file.childGroups().contains(name)) {
        return false;
    }
    file.remove(name);
    file.sync();
    return file.status() == QSettings::NoError;
}
