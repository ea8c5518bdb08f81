// The orvel command on a person database that cannot be read or written: it says so and
// fails, instead of listing every contact unmerged or deleting half of what it was asked.

#include "orvelprocess.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace
{
QStringList columns(const QString &line)
{
    return line.split(QLatin1Char('\t'));
}

// The URIs of the persons called @p name, as orvel persons lists them.
QStringList urisOf(const OrvelSandbox &sandbox, const QString &name)
{
    QStringList uris;
    const QStringList lines = sandbox.run({QStringLiteral("persons")}).lines();
    for (const QString &line : lines) {
        if (columns(line).value(1) == name) {
            uris.append(columns(line).at(0));
        }
    }
    return uris;
}

// A connection of the test's own to the sandbox's person database.
class Database
{
public:
    explicit Database(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~Database()
    {
        QSqlDatabase::removeDatabase(s_name);
    }
    bool exec(const QString &statement) const
    {
        QSqlQuery query(QSqlDatabase::database(s_name, false));
        return query.exec(statement);
    }
    QStringList column(const QString &statement) const
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(s_name, false));
        query.exec(statement);
        while (query.next()) {
            values << query.value(0).toString();
        }
        return values;
    }

private:
    static inline const QString s_name = QStringLiteral("storefaults");
};

enum Fault { NotADatabase, LockedPastTheWait };
}
Q_DECLARE_METATYPE(Fault)

class OrvelStoreFaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unreadableDatabaseFailsListing_data();
    void unreadableDatabaseFailsListing();
    void deleteKeepsTheCardWhenTheLinkStays();
    void otherSpellingsOfAnIdNameNoPerson_data();
    void otherSpellingsOfAnIdNameNoPerson();
    void mergeIntoDissolvedPersonFails_data();
    void mergeIntoDissolvedPersonFails();
};

void OrvelStoreFaultsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void OrvelStoreFaultsTest::unreadableDatabaseFailsListing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("listAnyway"); // each run on a locked file waits out the busy timeout
    QTest::newRow("not a database") << NotADatabase << true;
    QTest::newRow("locked past the wait") << LockedPastTheWait << false;
}

// Exit 1 with the reason, not every contact listed unmerged; --no-links lists them anyway.
void OrvelStoreFaultsTest::unreadableDatabaseFailsListing()
{
    QFETCH(Fault, fault);
    QFETCH(bool, listAnyway);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).exitCode, 0);
    const int persons = sandbox.run({QStringLiteral("persons")}).lines().size();

    std::unique_ptr<Database> holder;
    if (fault == NotADatabase) {
        QFile file(sandbox.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    } else {
        holder.reset(new Database(sandbox.databasePath()));
        QVERIFY(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    const OrvelRun listing = sandbox.run({QStringLiteral("persons")});
    QCOMPARE(listing.exitCode, 1);
    QCOMPARE(listing.lines(), QStringList());
    QVERIFY2(listing.err.contains("the person database could not be read"), listing.err.constData());

    if (!listAnyway) {
        return;
    }
    const OrvelRun unlinked = sandbox.run({QStringLiteral("persons"), QStringLiteral("--no-links")});
    QCOMPARE(unlinked.exitCode, 0);
    QCOMPARE(unlinked.lines().size(), persons + 1);
    QVERIFY(unlinked.lines().filter(QStringLiteral("orvel://")).isEmpty());
}

// With a database that refuses to drop the link, the card stays as well and the command fails.
void OrvelStoreFaultsTest::deleteKeepsTheCardWhenTheLinkStays()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).exitCode, 0);
    const QString contact = Database(sandbox.databasePath()).column(QStringLiteral("SELECT contactID FROM persons ORDER BY contactID")).value(0);
    QVERIFY(!contact.isEmpty());
    // As a read-only file would, for root too.
    QVERIFY(Database(sandbox.databasePath()).exec(QStringLiteral("CREATE TRIGGER readonly BEFORE DELETE ON persons BEGIN SELECT RAISE(ABORT, 'read-only'); END")));

    const OrvelRun remove = sandbox.run({QStringLiteral("delete"), contact});
    QCOMPARE(remove.exitCode, 1);
    QVERIFY2(remove.err.contains("could not be removed from the person database"), remove.err.constData());
    QCOMPARE(sandbox.run({QStringLiteral("show"), contact}).exitCode, 0);
    QCOMPARE(Database(sandbox.databasePath()).column(QStringLiteral("SELECT COUNT(*) FROM persons WHERE contactID = '") + contact + QStringLiteral("'")),
             QStringList(QStringLiteral("1")));
}

void OrvelStoreFaultsTest::otherSpellingsOfAnIdNameNoPerson_data()
{
    QTest::addColumn<QString>("personUri");
    QTest::newRow("decimal point") << "orvel://1.0";
    QTest::newRow("leading zero") << "orvel://01";
    QTest::newRow("leading blank") << "orvel:// 1";
    QTest::newRow("exponent") << "orvel://1e0";
}

// Only "orvel://1" names person 1: any other spelling is an unknown person and dissolves nothing.
void OrvelStoreFaultsTest::otherSpellingsOfAnIdNameNoPerson()
{
    QFETCH(QString, personUri);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).exitCode, 0);

    const OrvelRun unmerge = sandbox.run({QStringLiteral("unmerge"), personUri});
    QCOMPARE(unmerge.exitCode, 1);
    QVERIFY2(unmerge.err.contains("unknown person"), unmerge.err.constData());
    QCOMPARE(sandbox.run({QStringLiteral("show"), personUri}).exitCode, 1);
    QCOMPARE(Database(sandbox.databasePath()).column(QStringLiteral("SELECT COUNT(*) FROM persons WHERE personID = 1")), QStringList(QStringLiteral("2")));
}

void OrvelStoreFaultsTest::mergeIntoDissolvedPersonFails_data()
{
    QTest::addColumn<bool>("bothGone");
    QTest::newRow("with a contact") << false;
    QTest::newRow("two dissolved persons") << true;
}

// A dissolved person's id names nobody: no merge brings it back, whatever is merged into it.
void OrvelStoreFaultsTest::mergeIntoDissolvedPersonFails()
{
    QFETCH(bool, bothGone);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    const QStringList lines = sandbox.run({QStringLiteral("persons")}).lines();
    QStringList others;
    for (const QString &line : lines) {
        if (!aisha.contains(columns(line).at(0))) {
            others.append(columns(line).at(0));
        }
    }
    QVERIFY(others.size() >= 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).out.trimmed(), QByteArray("orvel://1"));
    QCOMPARE(sandbox.run({QStringLiteral("merge"), others.at(0), others.at(1)}).out.trimmed(), QByteArray("orvel://2"));
    QCOMPARE(sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://1")}).exitCode, 0);
    if (bothGone) {
        QCOMPARE(sandbox.run({QStringLiteral("unmerge"), QStringLiteral("orvel://2")}).exitCode, 0);
    }

    const QString second = bothGone ? QStringLiteral("orvel://2") : others.at(2);
    const OrvelRun merge = sandbox.run({QStringLiteral("merge"), QStringLiteral("orvel://1"), second});
    QCOMPARE(merge.exitCode, 1);
    QCOMPARE(merge.out, QByteArray());
    QCOMPARE(merge.errorLines(), QStringList(QStringLiteral("orvel: unknown person orvel://1")));
    QCOMPARE(Database(sandbox.databasePath()).column(QStringLiteral("SELECT COUNT(*) FROM persons WHERE personID = 1")), QStringList(QStringLiteral("0")));
}

QTEST_GUILESS_MAIN(OrvelStoreFaultsTest)

#include "tst_orvelstorefaults.moc"
