#include <Orvel/personmanager.h>
#include <Orvel/global.h>
#include "keepapart_p.h"
#include "personnames_p.h"
#include "orvelcore_debug.h"
#include "storewatcher_p.h"
#include "transaction_p.h"

#include <Orvel/orvelconstants.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const QString personUriPrefix = QLatin1String(Orvel::PersonUriPrefix);
const QString connectionBaseName = QStringLiteral("orvelPersonsManager");

// Registering a taken connection name makes Qt drop the old connection, which would leave the
// store using it silently failing every statement. A second store in the process therefore
// gets a name of its own; the first one (in practice the process-wide instance) keeps the
// plain name.
QString freeConnectionName()
{
    if (!QSqlDatabase::contains(connectionBaseName)) {
        return connectionBaseName;
    }
    static int counter = 0;
    QString name;
    do {
        name = connectionBaseName + QLatin1Char('-') + QString::number(++counter);
    } while (QSqlDatabase::contains(name));
    return name;
}

// Ids are written as decimal integers, and only that spelling names a person: SQLite would
// compare any other text with the integer column as a number, so that "orvel://1.0",
// "orvel://01" or "orvel:// 1" reached person 1 while a merge refused them.
bool isValidPersonUri(const QString &personUri)
{
    const QString idText = personUri.mid(personUriPrefix.size());
    bool ok = false;
    const qlonglong id = idText.toLongLong(&ok);
    return ok && QString::number(id) == idText;
}

// The file holds UTF-8, into which a lone surrogate cannot be written: it would be stored as
// another contact's URI and never be found under its own.
bool isValidUnicode(const QString &text)
{
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 == size || !text.at(i + 1).isLowSurrogate()) {
                return false;
            }
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}

class PersonManagerPrivate
{
public:
    // Runs the statement with the values bound in order. A database that did not open is left
    // alone: Qt would answer every statement on it with a warning of its own.
    bool exec(QSqlQuery &query, const QString &statement, const QVariantList &values = {}) const
    {
        if (!database.isOpen()) {
            lastError = openError;
            return false;
        }
        bool ok = false;
        if (values.isEmpty()) {
            ok = query.exec(statement);
        } else if (query.prepare(statement)) {
            for (const QVariant &value : values) {
                query.addBindValue(value);
            }
            ok = query.exec();
        }
        if (!ok) {
            lastSqlError = query.lastError();
            // A file the store could not set up fails on tables that are not there: the reason
            // it could not be set up is the one that helps.
            lastError = openError.isEmpty() ? Orvel::sqliteText(query.lastError()) : openError;
        }
        return ok;
    }

    // Why a write transaction could not begin or commit.
    QString notWritable(const Orvel::Transaction &transaction) const
    {
        if (!openError.isEmpty()) {
            return openError;
        }
        return transaction.error().isEmpty() ? QStringLiteral("the person database is locked or cannot be written") : transaction.error();
    }

    // What SQLite says when it cannot open a file is the same for every cause ("unable to open
    // database file"); the system's answer for the file, or for the folder it would be made
    // in, tells them apart.
    static QString whyNotOpened(const QString &path, const QString &sqliteReason)
    {
        const QFileInfo info(path);
        const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
        int reason = 0;
        if (QFileInfo::exists(target)) {
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                reason = errno;
            } else {
                ::close(fd);
            }
        } else {
            const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                reason = errno;
            } else {
                ::close(fd);
                if (::access(folder.constData(), W_OK | X_OK) != 0) {
                    reason = errno;
                }
            }
        }
        if (reason == 0) {
            return sqliteReason;
        }
        QString osReason = QString::fromLocal8Bit(std::strerror(reason));
        if (!osReason.isEmpty()) {
            osReason[0] = osReason.at(0).toLower();
        }
        return sqliteReason.isEmpty() ? osReason : QStringLiteral("%1 (%2)").arg(sqliteReason, osReason);
    }

    // The highest id of the file's integer ids: another program may have left text, reals or
    // blobs there, which MAX() would return (text sorts above every number).
    bool highestId(qlonglong *id) const
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, QStringLiteral("SELECT personID FROM persons WHERE personID <= 9223372036854775807 AND typeof(personID) = 'integer' "
                                        "ORDER BY personID DESC LIMIT 1"))) {
            return false;
        }
        *id = query.next() ? query.value(0).toLongLong() : 0;
        return true;
    }

    // A person keeps the name it was given by the merge that made it. One that has none (made
    // by an older build) is given, before it takes in the others, the contact it is named after
    // when its contacts are read in URI order, so that the merge does not rename it.
    bool keepName(const QString &targetId) const
    {
        QString namedBy;
        if (!nameOf(targetId, &namedBy)) {
            return false;
        }
        QSqlQuery query(database);
        return !namedBy.isNull()
            || exec(query, QStringLiteral("INSERT OR REPLACE INTO personNames SELECT personID, MIN(contactID) FROM persons WHERE personID = ? GROUP BY personID"),
                    {targetId});
    }

    // After the links changed: a new person is named after the first contact named, and the
    // absorbed persons' names go with them.
    bool recordName(const QString &targetId, const QString &newPersonsName, const QStringList &absorbed) const
    {
        QSqlQuery query(database);
        for (const QString &personUri : absorbed) {
            if (!exec(query, QStringLiteral("DELETE FROM personNames WHERE personID = ?"), {personUri.mid(personUriPrefix.size())})) {
                return false;
            }
        }
        return newPersonsName.isEmpty() || exec(query, QStringLiteral("INSERT OR REPLACE INTO personNames VALUES (?, ?)"), {targetId, newPersonsName});
    }

    // The contact the person @p personId is named after, if it still belongs to the person.
    bool nameOf(const QString &personId, QString *contactUri) const
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, QStringLiteral("SELECT n.contactID FROM personNames AS n JOIN persons AS p ON p.contactID = n.contactID AND p.personID = n.personID "
                                        "WHERE n.personID = ?"),
                  {personId})) {
            return false;
        }
        *contactUri = query.next() ? query.value(0).toString() : QString();
        return true;
    }

    // Whether any contact belongs to the person: one without contacts is gone.
    bool personExists(const QString &personUri, bool *exists) const
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, QStringLiteral("SELECT 1 FROM persons WHERE personID = ? LIMIT 1"), {personUri.mid(personUriPrefix.size())})) {
            return false;
        }
        *exists = query.next();
        return true;
    }

    // The lowest positive id no row holds, or 0 when there is none.
    bool lowestUnusedId(qlonglong *id) const
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, QStringLiteral("SELECT MIN(candidate) FROM ("
                                        "SELECT 1 AS candidate WHERE NOT EXISTS (SELECT 1 FROM persons WHERE personID = 1) "
                                        "UNION ALL SELECT personID + 1 FROM persons AS used "
                                        "WHERE typeof(personID) = 'integer' AND personID > 0 AND personID < 9223372036854775807 "
                                        "AND NOT EXISTS (SELECT 1 FROM persons WHERE personID = used.personID + 1))"))
            || !query.next()) {
            return false;
        }
        *id = query.value(0).isNull() ? 0 : query.value(0).toLongLong();
        return true;
    }

    // The highest id this file ever handed out, kept beside the links so that an unmerged
    // person's id is not handed out again: an application may have saved it. A file written
    // only by older builds has none (0), and its first new id is the one they would give.
    bool highestHandedOut(qlonglong *id) const
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, QStringLiteral("SELECT MAX(highest) FROM personIds WHERE typeof(highest) = 'integer'")) || !query.next()) {
            return false;
        }
        *id = query.value(0).isNull() ? 0 : query.value(0).toLongLong();
        return true;
    }

    // Inside the merge's transaction, so that the id and its record are committed together.
    bool recordHandedOut(const QString &idText) const
    {
        bool ok = false;
        const qlonglong id = idText.toLongLong(&ok);
        if (!ok || id <= 0) {
            return true;
        }
        QSqlQuery query(database);
        return exec(query, QStringLiteral("DELETE FROM personIds WHERE highest < ? OR typeof(highest) != 'integer'"), {id})
            && exec(query, QStringLiteral("INSERT INTO personIds SELECT ? WHERE NOT EXISTS (SELECT 1 FROM personIds)"), {id});
    }

    // Ids count up from the highest one handed out or in use. Once that is the highest possible
    // id, counting up would wrap round into another person: fill the lowest gap instead.
    QString newPersonUri() const
    {
        qlonglong highest = 0;
        qlonglong handedOut = 0;
        if (!highestId(&highest) || !highestHandedOut(&handedOut)) {
            return QString();
        }
        highest = std::max(highest, handedOut);
        if (highest < std::numeric_limits<qlonglong>::max()) {
            return personUriPrefix + QString::number(highest + 1);
        }
        qlonglong lowest = 0;
        if (!lowestUnusedId(&lowest) || lowest == 0) {
            return QString();
        }
        return personUriPrefix + QString::number(lowest);
    }

    // A later caller of instance() who names another file would otherwise merge into this one
    // unawares. Said once per file named, so that a caller in a loop does not flood the log.
    void warnIfOtherPath(const QString &databasePath)
    {
        const QString asked = QDir::cleanPath(QFileInfo(databasePath).absoluteFilePath());
        const QString used = QDir::cleanPath(QFileInfo(database.databaseName()).absoluteFilePath());
        if (asked == used || warnedPaths.contains(asked)) {
            return;
        }
        warnedPaths.insert(asked);
        qCWarning(ORVEL_CORE_LOG) << "The person store is already open on" << used << "; ignoring the database path" << asked;
    }

    // The contacts a URI stands for in a keep-apart decision: a person's, or the contact itself.
    QStringList contactsOf(const PersonManager *store, const QString &uri) const
    {
        if (uri.startsWith(personUriPrefix)) {
            return store->contactsForPersonUri(uri);
        }
        return isValidUnicode(uri) && !uri.isEmpty() ? QStringList{uri} : QStringList();
    }

    // Every pair of one contact of each side; none when the sides share a contact.
    QVector<Orvel::ContactPair> pairsBetween(const QStringList &contacts, const QStringList &others) const
    {
        QVector<Orvel::ContactPair> pairs;
        for (const QString &contact : contacts) {
            if (others.contains(contact)) {
                return {};
            }
            for (const QString &other : others) {
                pairs.append(Orvel::orderedPair(contact, other));
            }
        }
        return pairs;
    }

    QSqlDatabase database;
    QString connectionName;
    mutable QString lastError;
    mutable QSqlError lastSqlError;
    // Why the file could not be opened or given the store's tables; empty once it was.
    QString openError;
    Orvel::StoreWatcher *watcher = nullptr;
    QSet<QString> warnedPaths;
};

PersonManager *PersonManager::instance(const QString &databasePath)
{
    static PersonManager *s_instance = nullptr;
    if (!s_instance) {
        QString path = databasePath;
        if (path.isEmpty()) {
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvel/");
            QDir().mkpath(folder);
            path = folder + QStringLiteral("persondb");
        }
        s_instance = new PersonManager(path);
    } else if (!databasePath.isEmpty()) {
        s_instance->d->warnIfOtherPath(databasePath);
    }
    return s_instance;
}

PersonManager::PersonManager(const QString &databasePath, QObject *parent)
    : QObject(parent)
    , d(new PersonManagerPrivate)
{
    d->connectionName = freeConnectionName();
    d->database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName);
    d->database.setDatabaseName(databasePath);
    // Other processes hold the file's lock for the length of their merge: wait for them.
    d->database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!d->database.open()) {
        d->openError = PersonManagerPrivate::whyNotOpened(databasePath, d->database.lastError().databaseText());
        qCWarning(ORVEL_CORE_LOG) << "Couldn't open the database at" << databasePath << d->openError;
    }

    // Once one fails, so do the others (no table, a file that is no database, a lock held
    // past the wait), and each would wait out the busy timeout again.
    QSqlQuery query(d->database);
    const bool setUp = d->exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)"))
        && d->exec(query, QStringLiteral("CREATE INDEX IF NOT EXISTS contactIdIndex ON persons (contactId)"))
        && d->exec(query, QStringLiteral("CREATE INDEX IF NOT EXISTS personIdIndex ON persons (personId)"))
        && d->database.isOpen() && Orvel::KeepApartTable(d->database).create(&d->lastError)
        && d->exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS personIds (highest INTEGER NOT NULL)"))
        && d->exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS personNames (personID INTEGER PRIMARY KEY, contactID VARCHAR NOT NULL)"));
    // A lock held by another process passes, and so does a file that can be read though not
    // given a table of a newer build (read-only, or a full disk); a new file on a full disk or
    // a file that is no database cannot be used at all.
    const QSqlError setUpError = d->lastSqlError;
    const QString setUpText = d->lastError;
    if (!setUp && d->database.isOpen() && !Orvel::isBusy(setUpError) && !d->exec(query, QStringLiteral("SELECT 1 FROM persons LIMIT 1"))) {
        // SQLite's own words, without Qt's note on which call failed.
        const QString reason = setUpError.databaseText();
        d->openError = reason.isEmpty() ? setUpText : reason;
        qCWarning(ORVEL_CORE_LOG) << "Couldn't set up the database at" << databasePath << d->openError;
    }
    d->lastError.clear();

    d->watcher = new Orvel::StoreWatcher(d->database, databasePath, this);
    d->watcher->setListenerCheck([this]() {
        return isSignalConnected(QMetaMethod::fromSignal(&PersonManager::contactAddedToPerson))
            || isSignalConnected(QMetaMethod::fromSignal(&PersonManager::contactRemovedFromPerson))
            || isSignalConnected(QMetaMethod::fromSignal(&PersonManager::contactsKeptApart))
            || isSignalConnected(QMetaMethod::fromSignal(&PersonManager::keepApartForgotten));
    });
    connect(d->watcher, &Orvel::StoreWatcher::contactRemovedFromPerson, this, &PersonManager::contactRemovedFromPerson);
    connect(d->watcher, &Orvel::StoreWatcher::contactAddedToPerson, this, &PersonManager::contactAddedToPerson);
    connect(d->watcher, &Orvel::StoreWatcher::contactsKeptApart, this, &PersonManager::contactsKeptApart);
    connect(d->watcher, &Orvel::StoreWatcher::keepApartForgotten, this, &PersonManager::keepApartForgotten);
}

PersonManager::~PersonManager()
{
    // The watcher holds a copy of the connection handle; it must go before the connection.
    delete d->watcher;
    d->watcher = nullptr;
    const bool stillRegistered = QSqlDatabase::database(d->connectionName, false).driver() == d->database.driver();
    d->database = QSqlDatabase();
    // Someone else may have registered the name since; their connection is not ours to drop.
    if (stillRegistered) {
        QSqlDatabase::removeDatabase(d->connectionName);
    }
}

QString PersonManager::lastError() const
{
    return d->lastError;
}

QString PersonManager::openError() const
{
    return d->openError;
}

void PersonManager::connectNotify(const QMetaMethod &signal)
{
    // Other processes' changes are followed only from the first listener on: a program that
    // never listens never reads the table for them.
    if (d->watcher && !d->watcher->isWatching()
        && (signal == QMetaMethod::fromSignal(&PersonManager::contactAddedToPerson)
            || signal == QMetaMethod::fromSignal(&PersonManager::contactRemovedFromPerson)
            || signal == QMetaMethod::fromSignal(&PersonManager::contactsKeptApart)
            || signal == QMetaMethod::fromSignal(&PersonManager::keepApartForgotten))) {
        d->watcher->start();
    }
    QObject::connectNotify(signal);
}

QMultiHash<QString, QString> PersonManager::allPersons() const
{
    d->lastError.clear();
    // A model built from this read and connected right after must be told of later changes
    // only, so the read becomes the snapshot they are compared with. Changes of other
    // connections not yet reported go to the listeners already there first.
    bool takeSnapshot = !d->watcher->isWatching();
    if (!takeSnapshot) {
        if (d->watcher->hasListeners()) {
            d->watcher->checkNow();
        } else {
            // Nobody to tell: the snapshot is taken again when another connection has
            // committed since it was.
            takeSnapshot = d->watcher->dataVersion() != d->watcher->snapshotVersion();
        }
    }
    const bool startWatching = d->watcher->canWatch() && takeSnapshot;
    const qint64 version = startWatching ? d->watcher->dataVersion() : -1;

    QMultiHash<QString, QString> persons;
    Orvel::LinkSnapshot links;
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    if (!d->exec(query, QStringLiteral("SELECT personID, contactID FROM persons"))) {
        // The caller now holds no links; once the file can be read, they come as additions.
        if (startWatching) {
            d->watcher->start(Orvel::LinkSnapshot(), -1);
        }
        return persons;
    }
    while (query.next()) {
        const QString personUri = personUriPrefix + query.value(0).toString();
        const QString contactUri = query.value(1).toString();
        persons.insert(personUri, contactUri);
        if (startWatching) {
            links.insert(contactUri, personUri);
        }
    }
    if (query.lastError().isValid()) {
        d->lastError = query.lastError().text();
    }
    if (startWatching) {
        d->watcher->start(links, query.lastError().isValid() ? -1 : version);
    }
    return persons;
}

QStringList PersonManager::contactsForPersonUri(const QString &personUri) const
{
    d->lastError.clear();
    if (!personUri.startsWith(personUriPrefix) || !isValidPersonUri(personUri)) {
        return {};
    }
    QStringList contacts;
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    d->exec(query, QStringLiteral("SELECT contactID FROM persons WHERE personId = ?"), {personUri.mid(personUriPrefix.size())});
    while (query.next()) {
        contacts << query.value(0).toString();
    }
    return contacts;
}

QString PersonManager::personUriForContact(const QString &contactUri) const
{
    d->lastError.clear();
    if (!isValidUnicode(contactUri)) {
        return QString();
    }
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    d->exec(query, QStringLiteral("SELECT personId FROM persons WHERE contactId = ?"), {contactUri});
    if (query.next()) {
        return personUriPrefix + query.value(0).toString();
    }
    return QString();
}

QString PersonManager::mergeContacts(const QStringList &ids)
{
    d->lastError.clear();
    if (ids.size() < 2) {
        return QString();
    }

    QStringList personUris;
    QStringList contactUris;
    for (const QString &id : ids) {
        if (id.startsWith(personUriPrefix)) {
            if (!isValidPersonUri(id)) {
                return QString();
            }
            personUris << id;
        } else {
            if (!isValidUnicode(id)) {
                return QString();
            }
            contactUris << id;
        }
    }

    Orvel::Transaction transaction(d->database);
    if (!transaction.isActive()) {
        d->lastError = d->notWritable(transaction);
        return QString();
    }

    // Checked under the write lock: a person another process dissolved while this merge waited
    // for it must not come back to life under its old id with other contacts.
    for (const QString &personUri : qAsConst(personUris)) {
        bool exists = false;
        if (!d->personExists(personUri, &exists)) {
            transaction.cancel();
            return QString();
        }
        if (!exists) {
            d->lastError = QStringLiteral("unknown person %1").arg(personUri);
            transaction.cancel();
            return QString();
        }
    }

    // Chosen under the write lock, so no other process can hand out the same id meanwhile.
    const QString target = personUris.isEmpty() ? d->newPersonUri() : personUris.first();
    if (target.isNull()) {
        transaction.cancel();
        return QString();
    }
    const QString targetId = target.mid(personUriPrefix.size());

    // Nothing runs after the first failure: on some (a full disk) SQLite rolls the whole
    // transaction back by itself, and every later statement would commit on its own.
    bool success = personUris.isEmpty() || d->keepName(targetId);
    QStringList moved;
    QStringList absorbed;
    if (success && personUris.size() > 1) {
        for (const QString &personUri : qAsConst(personUris)) {
            // A repeated person URI would move (and announce) its contacts twice.
            if (personUri != target && !absorbed.contains(personUri)) {
                absorbed << personUri;
                moved << contactsForPersonUri(personUri);
            }
        }
        for (const QString &contactUri : qAsConst(moved)) {
            QSqlQuery query(d->database);
            if (!d->exec(query, QStringLiteral("UPDATE persons SET personID = ? WHERE contactID = ?"), {targetId, contactUri})) {
                qCDebug(ORVEL_CORE_LOG) << "Couldn't move" << contactUri << "to" << target << query.lastError().text();
                success = false;
                break;
            }
        }
    }

    for (const QString &contactUri : qAsConst(contactUris)) {
        QSqlQuery query(d->database);
        if (!success || !d->exec(query, QStringLiteral("INSERT INTO persons VALUES (?, ?)"), {contactUri, targetId})) {
            qCDebug(ORVEL_CORE_LOG) << "Couldn't add" << contactUri << "to" << target << query.lastError().text();
            success = false;
            break;
        }
    }

    // Merging is the user's word that they are one person after all.
    QVector<Orvel::ContactPair> forgotten;
    success = success && Orvel::KeepApartTable(d->database).forgetWithinPerson(targetId, &forgotten, &d->lastError);
    success = success && d->recordHandedOut(targetId);
    success = success && d->recordName(targetId, personUris.isEmpty() ? contactUris.first() : QString(), absorbed);

    if (!success) {
        transaction.cancel();
        return QString();
    }
    if (!transaction.commit()) {
        d->lastError = d->notWritable(transaction);
        return QString();
    }
    for (const Orvel::ContactPair &pair : qAsConst(forgotten)) {
        d->watcher->forgotApart(pair);
    }

    // In the same step as the write: the watcher must not report our own change again.
    for (const QString &contactUri : qAsConst(moved)) {
        d->watcher->linked(contactUri, target);
    }
    for (const QString &contactUri : qAsConst(contactUris)) {
        d->watcher->linked(contactUri, target);
    }
    for (const QString &contactUri : qAsConst(moved)) {
        Q_EMIT contactAddedToPerson(contactUri, target);
    }
    for (const QString &contactUri : qAsConst(contactUris)) {
        Q_EMIT contactAddedToPerson(contactUri, target);
    }
    for (const Orvel::ContactPair &pair : qAsConst(forgotten)) {
        Q_EMIT keepApartForgotten(pair.first, pair.second);
    }
    return target;
}

bool PersonManager::isKeptApart(const QString &contactUri, const QString &otherContactUri) const
{
    d->lastError.clear();
    const QVector<Orvel::ContactPair> pairs = d->pairsBetween(d->contactsOf(this, contactUri), d->contactsOf(this, otherContactUri));
    const Orvel::KeepApartTable table(d->database);
    return std::any_of(pairs.cbegin(), pairs.cend(), [&table](const Orvel::ContactPair &pair) {
        return table.contains(pair);
    });
}

QStringList PersonManager::keptApartFrom(const QString &contactUri) const
{
    d->lastError.clear();
    return isValidUnicode(contactUri) ? Orvel::KeepApartTable(d->database).partnersOf(contactUri) : QStringList();
}

QList<QPair<QString, QString>> PersonManager::allKeptApart() const
{
    d->lastError.clear();
    Orvel::KeepApartSnapshot pairs;
    Orvel::KeepApartTable(d->database).readAll(&pairs);
    QList<QPair<QString, QString>> result = pairs.values();
    std::sort(result.begin(), result.end());
    return result;
}

bool PersonManager::keepApart(const QString &contactUri, const QString &otherContactUri)
{
    d->lastError.clear();
    const QVector<Orvel::ContactPair> pairs = d->pairsBetween(d->contactsOf(this, contactUri), d->contactsOf(this, otherContactUri));
    if (pairs.isEmpty()) {
        return false;
    }
    Orvel::Transaction transaction(d->database);
    if (!transaction.isActive()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    const Orvel::KeepApartTable table(d->database);
    QVector<Orvel::ContactPair> added;
    for (const Orvel::ContactPair &pair : pairs) {
        bool isNew = false;
        if (!table.insert(pair, &isNew, &d->lastError)) {
            transaction.cancel();
            return false;
        }
        if (isNew) {
            added.append(pair);
        }
    }
    if (!transaction.commit()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    for (const Orvel::ContactPair &pair : qAsConst(added)) {
        d->watcher->recordedApart(pair);
    }
    for (const Orvel::ContactPair &pair : qAsConst(added)) {
        Q_EMIT contactsKeptApart(pair.first, pair.second);
    }
    return true;
}

bool PersonManager::forgetKeepApart(const QString &contactUri, const QString &otherContactUri)
{
    d->lastError.clear();
    const QVector<Orvel::ContactPair> pairs = d->pairsBetween(d->contactsOf(this, contactUri), d->contactsOf(this, otherContactUri));
    if (pairs.isEmpty()) {
        return true;
    }
    Orvel::Transaction transaction(d->database);
    if (!transaction.isActive()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    const Orvel::KeepApartTable table(d->database);
    QVector<Orvel::ContactPair> removed;
    for (const Orvel::ContactPair &pair : pairs) {
        bool wasThere = false;
        if (!table.remove(pair, &wasThere, &d->lastError)) {
            transaction.cancel();
            return false;
        }
        if (wasThere) {
            removed.append(pair);
        }
    }
    if (!transaction.commit()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    for (const Orvel::ContactPair &pair : qAsConst(removed)) {
        d->watcher->forgotApart(pair);
    }
    for (const Orvel::ContactPair &pair : qAsConst(removed)) {
        Q_EMIT keepApartForgotten(pair.first, pair.second);
    }
    return true;
}

bool PersonManager::unmergeContact(const QString &id)
{
    d->lastError.clear();
    if (id.startsWith(personUriPrefix)) {
        return unmergePerson(id);
    }
    // A URI the file cannot hold belongs to no person, like any other unlinked contact.
    if (isValidUnicode(id)) {
        // One statement, but through the transaction's way of waiting for the write lock.
        Orvel::Transaction transaction(d->database);
        if (!transaction.isActive()) {
            d->lastError = d->notWritable(transaction);
            return false;
        }
        QSqlQuery query(d->database);
        // A person is no longer named after a contact that left it, but after the one of the
        // lowest URI: the same name in every process and after every start.
        if (!d->exec(query, QStringLiteral("DELETE FROM persons WHERE contactId = ?"), {id})
            || !d->exec(query, QStringLiteral("INSERT OR REPLACE INTO personNames SELECT p.personID, MIN(p.contactID) FROM persons AS p "
                                              "JOIN personNames AS n ON n.personID = p.personID WHERE n.contactID = ? GROUP BY p.personID"),
                        {id})
            || !d->exec(query, QStringLiteral("DELETE FROM personNames WHERE contactID = ?"), {id})) {
            transaction.cancel();
            return false;
        }
        if (!transaction.commit()) {
            d->lastError = d->notWritable(transaction);
            return false;
        }
    }
    d->watcher->unlinked(id);
    Q_EMIT contactRemovedFromPerson(id);
    return true;
}

bool PersonManager::unmergePerson(const QString &personUri)
{
    // Any other spelling of an id names no person, as an unknown id does: nothing to delete.
    if (!isValidPersonUri(personUri)) {
        return true;
    }
    // The read and the delete in one write transaction: a contact that another process adds
    // to the person in between would otherwise be deleted without being announced.
    Orvel::Transaction transaction(d->database);
    if (!transaction.isActive()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    const QStringList contacts = contactsForPersonUri(personUri);
    QSqlQuery query(d->database);
    const QString personId = personUri.mid(personUriPrefix.size());
    if (!d->exec(query, QStringLiteral("DELETE FROM persons WHERE personId = ?"), {personId})
        || !d->exec(query, QStringLiteral("DELETE FROM personNames WHERE personID = ?"), {personId})) {
        transaction.cancel();
        return false;
    }
    if (!transaction.commit()) {
        d->lastError = d->notWritable(transaction);
        return false;
    }
    for (const QString &contactUri : contacts) {
        d->watcher->unlinked(contactUri);
    }
    for (const QString &contactUri : contacts) {
        Q_EMIT contactRemovedFromPerson(contactUri);
    }
    return true;
}

namespace Orvel
{

QHash<QString, QString> PersonNames::all(const PersonManager *store)
{
    QHash<QString, QString> names;
    QSqlQuery query(store->d->database);
    query.setForwardOnly(true);
    // Read as it is: a file that cannot be read names nobody, and says so through the links.
    const QString error = store->d->lastError;
    if (store->d->exec(query, QStringLiteral("SELECT n.personID, n.contactID FROM personNames AS n "
                                             "JOIN persons AS p ON p.contactID = n.contactID AND p.personID = n.personID"))) {
        while (query.next()) {
            names.insert(personUriPrefix + query.value(0).toString(), query.value(1).toString());
        }
    }
    store->d->lastError = error;
    return names;
}

QString PersonNames::of(const PersonManager *store, const QString &personUri)
{
    if (!personUri.startsWith(personUriPrefix) || !isValidPersonUri(personUri)) {
        return QString();
    }
    const QString error = store->d->lastError;
    QString contactUri;
    store->d->nameOf(personUri.mid(personUriPrefix.size()), &contactUri);
    store->d->lastError = error;
    return contactUri;
}

QString mergeContacts(const QStringList &ids)
{
    return PersonManager::instance()->mergeContacts(ids);
}

bool unmergeContact(const QString &id)
{
    return PersonManager::instance()->unmergeContact(id);
}

bool keepApart(const QString &contactUri, const QString &otherContactUri)
{
    return PersonManager::instance()->keepApart(contactUri, otherContactUri);
}

bool forgetKeepApart(const QString &contactUri, const QString &otherContactUri)
{
    return PersonManager::instance()->forgetKeepApart(contactUri, otherContactUri);
}

bool isKeptApart(const QString &contactUri, const QString &otherContactUri)
{
    return PersonManager::instance()->isKeptApart(contactUri, otherContactUri);
}

QStringList keptApartFrom(const QString &contactUri)
{
    return PersonManager::instance()->keptApartFrom(contactUri);
}

}
