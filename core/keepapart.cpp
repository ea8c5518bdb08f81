/*
 * Stores pairs of contact URIs in the SQL table keepApart, one row per pair. Callers build the
 * pair with orderedPair(), since the methods bind its two halves just as they get them. Statements
 * go through run(), which turns a failed prepare or exec into false. create() has to succeed
 * before the other methods can find the table, and no method opens a transaction, so grouping
 * calls is left to the caller.
 */
#include "keepapart_p.h"
#include "transaction_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Orvel
{

namespace
{
// Values bind by position, so their order must follow the question marks in the statement. When
// prepare() fails, exec() is skipped and lastError() holds the reason from prepare().
bool run(QSqlQuery &query, const QString &statement, const QVariantList &values, QString *error)
{
    bool ok = false;
    if (query.prepare(statement)) {
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        ok = query.exec();
    }
    if (!ok && error) {
        *error = sqliteText(query.lastError());
    }
    return ok;
}
}

ContactPair orderedPair(const QString &contactUri, const QString &otherContactUri)
{
    // Compares code units, not by locale, so the order doesn't depend on the machine: ("b", "a")
    // and ("a", "b") both give ("a", "b").
    return contactUri < otherContactUri ? ContactPair(contactUri, otherContactUri) : ContactPair(otherContactUri, contactUri);
}

KeepApartTable::KeepApartTable(const QSqlDatabase &database)
    : m_database(database)
{
}

bool KeepApartTable::create(QString *error) const
{
    QSqlQuery query(m_database);
    return run(query,
               QStringLiteral("CREATE TABLE IF NOT EXISTS keepApart (firstContactID VARCHAR NOT NULL, secondContactID VARCHAR NOT NULL, "
                              "UNIQUE(firstContactID, secondContactID))"),
               {}, error)
        && run(query, QStringLiteral("CREATE INDEX IF NOT EXISTS keepApartSecondIndex ON keepApart (secondContactID)"), {}, error);
}

bool KeepApartTable::insert(const ContactPair &pair, bool *added, QString *error) const
{
    QSqlQuery query(m_database);
    // A pair already stored hits the UNIQUE constraint, which OR IGNORE turns into a success that
    // changes no row, so added becomes false. On failure added keeps its old value.
    if (!run(query, QStringLiteral("INSERT OR IGNORE INTO keepApart VALUES (?, ?)"), {pair.first, pair.second}, error)) {
        return false;
    }
    *added = query.numRowsAffected() > 0;
    return true;
}

bool KeepApartTable::remove(const ContactPair &pair, bool *removed, QString *error) const
{
    QSqlQuery query(m_database);
    if (!run(query, QStringLiteral("DELETE FROM keepApart WHERE firstContactID = ? AND secondContactID = ?"), {pair.first, pair.second}, error)) {
        return false;
    }
    *removed = query.numRowsAffected() > 0;
    return true;
}

bool KeepApartTable::contains(const ContactPair &pair) const
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // A failed query answers false as well, just like an absent pair.
    return run(query, QStringLiteral("SELECT 1 FROM keepApart WHERE firstContactID = ? AND secondContactID = ?"), {pair.first, pair.second}, nullptr)
        && query.next();
}

QStringList KeepApartTable::partnersOf(const QString &contactUri) const
{
    QStringList partners;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // The contact may stand in either column: with rows (a, b) and (b, c), asking for b gives a
    // and c.
    if (run(query,
            QStringLiteral("SELECT secondContactID FROM keepApart WHERE firstContactID = ? "
                           "UNION SELECT firstContactID FROM keepApart WHERE secondContactID = ? ORDER BY 1"),
            {contactUri, contactUri}, nullptr)) {
        while (query.next()) {
            partners.append(query.value(0).toString());
        }
    }
    return partners;
}

bool KeepApartTable::readAll(KeepApartSnapshot *pairs) const
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("SELECT firstContactID, secondContactID FROM keepApart"), {}, nullptr)) {
        return false;
    }
    while (query.next()) {
        pairs->insert(ContactPair(query.value(0).toString(), query.value(1).toString()));
    }
    // A read that broke off half way would look like decisions forgotten.
    return !query.lastError().isValid();
}

bool KeepApartTable::forgetWithinPerson(const QString &personId, QVector<ContactPair> *forgotten, QString *error) const
{
    // Both ends must belong to the person: with a and b in it and c elsewhere, (a, b) goes and (a,
    // c) stays. The persons table must already hold the merged links.
    const QString within = QStringLiteral(" FROM keepApart WHERE firstContactID IN (SELECT contactID FROM persons WHERE personID = ?) "
                                          "AND secondContactID IN (SELECT contactID FROM persons WHERE personID = ?)");
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // Read before the DELETE, which leaves nothing to report.
    if (!run(query, QStringLiteral("SELECT firstContactID, secondContactID") + within + QStringLiteral(" ORDER BY 1, 2"), {personId, personId}, error)) {
        return false;
    }
    while (query.next()) {
        forgotten->append(ContactPair(query.value(0).toString(), query.value(1).toString()));
    }
    if (forgotten->isEmpty()) {
        return true;
    }
    QSqlQuery remove(m_database);
    return run(remove, QStringLiteral("DELETE") + within, {personId, personId}, error);
}

}
