#include "personmanager.h"
#include "global.h"
#include "orvelcore_debug.h"
#include "transaction_p.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <limits>

namespace
{
const QString personUriPrefix = QStringLiteral("orvel://");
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

// Ids are written as decimal integers; anything else would be stored as text, which sorts
// above every number and would derail the choice of the next new id.
bool isValidPersonUri(const QString &personUri)
{
    const QString idText = personUri.mid(personUriPrefix.size());
    bool ok = false;
    const qlonglong id = idText.toLongLong(&ok);
    return ok && QString::number(id) == idText;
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
            return false;
        }
        if (values.isEmpty()) {
            return query.exec(statement);
        }
        if (!query.prepare(statement)) {
            return false;
        }
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        return query.exec();
    }

    QSqlDatabase database;
    QString connectionName;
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
        qCWarning(ORVEL_CORE_LOG) << "Couldn't open the database at" << databasePath;
    }

    QSqlQuery query(d->database);
    d->exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)"));
    d->exec(query, QStringLiteral("CREATE INDEX IF NOT EXISTS contactIdIndex ON persons (contactId)"));
    d->exec(query, QStringLiteral("CREATE INDEX IF NOT EXISTS personIdIndex ON persons (personId)"));
}

PersonManager::~PersonManager()
{
    const bool stillRegistered = QSqlDatabase::database(d->connectionName, false).driver() == d->database.driver();
    d->database = QSqlDatabase();
    // Someone else may have registered the name since; their connection is not ours to drop.
    if (stillRegistered) {
        QSqlDatabase::removeDatabase(d->connectionName);
    }
}

QMultiHash<QString, QString> PersonManager::allPersons() const
{
    QMultiHash<QString, QString> persons;
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    d->exec(query, QStringLiteral("SELECT personID, contactID FROM persons"));
    while (query.next()) {
        persons.insert(personUriPrefix + query.value(0).toString(), query.value(1).toString());
    }
    return persons;
}

QStringList PersonManager::contactsForPersonUri(const QString &personUri) const
{
    if (!personUri.startsWith(personUriPrefix)) {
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
            contactUris << id;
        }
    }

    Orvel::Transaction transaction(d->database);
    if (!transaction.isActive()) {
        return QString();
    }

    QString target;
    if (personUris.isEmpty()) {
        // Chosen under the write lock, so no other process can hand out the same id meanwhile.
        QSqlQuery query(d->database);
        // The highest possible id has no successor; wrapping round would join another person.
        if (!d->exec(query, QStringLiteral("SELECT MAX(personID) FROM persons")) || !query.next()
            || query.value(0).toLongLong() == std::numeric_limits<qlonglong>::max()) {
            transaction.cancel();
            return QString();
        }
        target = personUriPrefix + QString::number(query.value(0).toLongLong() + 1);
    } else {
        target = personUris.first();
    }
    const QString targetId = target.mid(personUriPrefix.size());

    bool success = true;
    QStringList moved;
    if (personUris.size() > 1) {
        QStringList absorbed;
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
            }
        }
    }

    for (const QString &contactUri : qAsConst(contactUris)) {
        QSqlQuery query(d->database);
        if (!d->exec(query, QStringLiteral("INSERT INTO persons VALUES (?, ?)"), {contactUri, targetId})) {
            qCDebug(ORVEL_CORE_LOG) << "Couldn't add" << contactUri << "to" << target << query.lastError().text();
            success = false;
        }
    }

    if (!success) {
        transaction.cancel();
        return QString();
    }
    if (!transaction.commit()) {
        return QString();
    }

    for (const QString &contactUri : qAsConst(moved)) {
        Q_EMIT contactAddedToPerson(contactUri, target);
    }
    for (const QString &contactUri : qAsConst(contactUris)) {
        Q_EMIT contactAddedToPerson(contactUri, target);
    }
    return target;
}

bool PersonManager::unmergeContact(const QString &id)
{
    QSqlQuery query(d->database);
    if (id.startsWith(personUriPrefix)) {
        const QStringList contacts = contactsForPersonUri(id);
        if (!d->exec(query, QStringLiteral("DELETE FROM persons WHERE personId = ?"), {id.mid(personUriPrefix.size())})) {
            return false;
        }
        for (const QString &contactUri : contacts) {
            Q_EMIT contactRemovedFromPerson(contactUri);
        }
    } else {
        if (!d->exec(query, QStringLiteral("DELETE FROM persons WHERE contactId = ?"), {id})) {
            return false;
        }
        Q_EMIT contactRemovedFromPerson(id);
    }
    return true;
}

namespace Orvel
{

QString mergeContacts(const QStringList &ids)
{
    return PersonManager::instance()->mergeContacts(ids);
}

bool unmergeContact(const QString &id)
{
    return PersonManager::instance()->unmergeContact(id);
}

}
