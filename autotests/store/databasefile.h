#ifndef ORVEL_TEST_DATABASEFILE_H
#define ORVEL_TEST_DATABASEFILE_H

#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>

// contact URI -> person id, as stored in the file
typedef QMap<QString, qlonglong> Links;

// A connection of the test's own to a person database file, to set up and check the file
// behind the store's back.
class DatabaseFile
{
public:
    explicit DatabaseFile(const QString &path)
        : m_name(QStringLiteral("databasefile-") + QString::number(++s_count))
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        database.open();
    }

    ~DatabaseFile()
    {
        QSqlDatabase::removeDatabase(m_name);
    }

    bool exec(const QString &statement) const
    {
        QSqlQuery query(database());
        return query.exec(statement);
    }

    // Creates the store's table, so that rows can be written before a store opens the file.
    void seed(const Links &links) const
    {
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)"));
        for (auto it = links.cbegin(); it != links.cend(); ++it) {
            QSqlQuery query(database());
            query.prepare(QStringLiteral("INSERT INTO persons VALUES (?, ?)"));
            query.addBindValue(it.key());
            query.addBindValue(it.value());
            query.exec();
        }
    }

    Links links() const
    {
        Links links;
        QSqlQuery query(database());
        query.exec(QStringLiteral("SELECT contactID, personID FROM persons"));
        while (query.next()) {
            links.insert(query.value(0).toString(), query.value(1).toLongLong());
        }
        return links;
    }

    // Person ids stored as anything but integers.
    QStringList nonIntegerIds() const
    {
        return column(QStringLiteral("SELECT personID FROM persons WHERE typeof(personID) != 'integer'"));
    }

    QStringList column(const QString &statement) const
    {
        QStringList values;
        QSqlQuery query(database());
        query.exec(statement);
        while (query.next()) {
            values << query.value(0).toString();
        }
        return values;
    }

private:
    QSqlDatabase database() const
    {
        return QSqlDatabase::database(m_name, false);
    }

    static inline int s_count = 0;
    QString m_name;
};

namespace QTest
{
template<>
inline char *toString(const Links &links)
{
    QStringList items;
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        items << it.key() + QLatin1Char('=') + QString::number(it.value());
    }
    return qstrdup(items.join(QLatin1String(", ")).toUtf8().constData());
}
}

#endif
