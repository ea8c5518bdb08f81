#include "carddavbookcache.h"
#include "carddav_debug.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

namespace
{
const QString stateFileName = QStringLiteral(".carddav-state.json");
// The state of a book of 10,000 cards is about a megabyte; anything far larger is not ours.
const qint64 maxStateBytes = 64 * 1024 * 1024;

// The first length hex digits of the SHA-1 of the UTF-8 text: 40 is the whole hash, 8 keeps 32
// bits of it. Changing this orphans the folders and card files already on disk.
QString digest(const QString &text, int length)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(length));
}

// Keeps ASCII letters and digits, lower-cased, and turns each run of other characters into one
// dash, so no slash or dot gets through. "My Contacts (2)" becomes "my-contacts-2"; a segment with
// nothing usable becomes "book".
QString readablePart(const QString &segment)
{
    QString part;
    for (const QChar c : segment) {
        if (part.size() >= 32) {
            break;
        }
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            part += c;
        } else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            part += c.toLower();
        } else if (!part.isEmpty() && !part.endsWith(QLatin1Char('-'))) {
            part += QLatin1Char('-');
        }
    }
    // A run of other characters at the end, or the cut at 32, can leave a dash here, and keyFor()
    // adds its own.
    while (part.endsWith(QLatin1Char('-'))) {
        part.chop(1);
    }
    return part.isEmpty() ? QStringLiteral("book") : part;
}

QJsonObject cardsToJson(const QMap<QString, CardDavCardState> &cards)
{
    QJsonObject object;
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        object.insert(it.key(), QJsonArray{it->href, it->etag});
    }
    return object;
}

// Relies on the order href, ETag that cardsToJson() writes. A missing or mistyped entry reads as
// an empty string rather than failing the load.
QMap<QString, CardDavCardState> cardsFromJson(const QJsonObject &object)
{
    QMap<QString, CardDavCardState> cards;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonArray pair = it.value().toArray();
        cards.insert(it.key(), CardDavCardState{pair.at(0).toString(), pair.at(1).toString()});
    }
    return cards;
}
}

// The digest covers the whole path, so two books both ending in "contacts" get different folders.
// "/dav/Friends/" and "/dav/Friends" share one key, "friends-" and eight hex digits, because
// trailing slashes go first.
QString CardDavBookCache::keyFor(const QString &path)
{
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    // Decoded, so that a book keeps its key however the server escapes its path.
    const QString decoded = QUrl::fromPercentEncoding(trimmed.toUtf8());
    return readablePart(decoded.section(QLatin1Char('/'), -1)) + QLatin1Char('-') + digest(decoded, 8);
}

CardDavBookCache::CardDavBookCache(const QString &accountFolder, const QString &key)
    : m_accountFolder(accountFolder)
    , m_key(key)
{
}

QString CardDavBookCache::key() const
{
    return m_key;
}

QString CardDavBookCache::folder() const
{
    return m_accountFolder + QLatin1Char('/') + m_key;
}

QString CardDavBookCache::cardFile(const QString &name) const
{
    return folder() + QLatin1Char('/') + digest(name, 40) + QLatin1String(".vcf");
}

bool CardDavBookCache::load()
{
    QFile file(folder() + QLatin1Char('/') + stateFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxStateBytes) {
        return false;
    }
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    if (state.isEmpty()) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot read the sync state of" << folder();
        return false;
    }
    href = state.value(QStringLiteral("href")).toString();
    displayName = state.value(QStringLiteral("displayName")).toString();
    syncToken = state.value(QStringLiteral("syncToken")).toString();
    ctag = state.value(QStringLiteral("ctag")).toString();
    lastSync = QDateTime::fromString(state.value(QStringLiteral("lastSync")).toString(), Qt::ISODate);
    lastError = state.value(QStringLiteral("lastError")).toString();
    cards = cardsFromJson(state.value(QStringLiteral("cards")).toObject());
    unreadable.clear();
    const QJsonObject unread = state.value(QStringLiteral("unreadable")).toObject();
    for (auto it = unread.begin(); it != unread.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        unreadable.insert(it.key(), CardDavUnreadable{pair.at(0).toString(), pair.at(1).toString()});
    }
    return true;
}

bool CardDavBookCache::save() const
{
    if (!QDir().mkpath(folder())) {
        return false;
    }
    QJsonObject unread;
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        unread.insert(it.key(), QJsonArray{it->href, it->problem});
    }
    const QJsonObject state{{QStringLiteral("href"), href},
                            {QStringLiteral("displayName"), displayName},
                            {QStringLiteral("syncToken"), syncToken},
                            {QStringLiteral("ctag"), ctag},
                            {QStringLiteral("lastSync"), lastSync.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("lastError"), lastError},
                            {QStringLiteral("cards"), cardsToJson(cards)},
                            {QStringLiteral("unreadable"), unread}};
    QSaveFile file(folder() + QLatin1Char('/') + stateFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(state).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot write the sync state of" << folder() << file.errorString();
        return false;
    }
    return true;
}

bool CardDavBookCache::removeAll()
{
    return QDir(folder()).removeRecursively();
}

// Empty both for a card without a readable file and for an empty file; callers cannot tell them
// apart.
QByteArray CardDavBookCache::readCard(const QString &name) const
{
    QFile file(cardFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written beside and renamed over, so that a reader never sees half a card; not synced to disk
// card by card (QSaveFile would), which cost more than the transfer: the server has the cards,
// and a card lost to a crash is fetched again because the state still holds its old ETag.
// A card the cache holds is replaced through a file beside it, so that a reader of the folder
// never sees half of it; a new one is written in place (a first sync writes thousands, and a
// card cut short by a crash is fetched again, see CardDavAccountSync::readCache()).
bool CardDavBookCache::writeCard(const QString &name, const QByteArray &data)
{
    if (!m_folderMade && !QDir().mkpath(folder())) {
        return false;
    }
    m_folderMade = true;
    const QString path = cardFile(name);
    const bool replacing = cards.contains(name);
    QFile file(replacing ? path + QLatin1String(".part") : path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
    file.close();
    if (!written || (replacing && ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)) {
        qCWarning(ORVEL_CARDDAV_LOG) << "Cannot write the cached card" << path << file.errorString();
        file.remove();
        return false;
    }
    return true;
}

// A file already gone counts as success, so a removal can be repeated after an interrupted sync.
bool CardDavBookCache::removeCard(const QString &name)
{
    const QString path = cardFile(name);
    return !QFile::exists(path) || QFile::remove(path);
}
