// The orvel command on a person database that cannot be read or written: it says so and
// fails, instead of listing every contact unmerged or deleting half of what it was asked.

#include "orvelprocess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace
{
// Empty fields are kept, so each column keeps its place: the URI at 0, the name at 1. An empty
// line still gives one field, so at(0) is valid.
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
    // Each object uses the same connection name, so only one may live at a time: a second one
    // would replace the first one's connection. The tests keep to this with temporaries, inner
    // blocks or a single holder.
    explicit Database(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s_name);
        db.setDatabaseName(path);
        db.open();
    }
    // Qt wants no query or handle of the connection left when it is removed; those above and below
    // are locals and gone by then. Removal closes the file, which also ends an open transaction.
    ~Database()
    {
        QSqlDatabase::removeDatabase(s_name);
    }
    bool exec(const QString &statement) const
    {
        // The false keeps database() from opening the connection again, so after a failed open the
        // statement fails and the caller sees it.
        QSqlQuery query(QSqlDatabase::database(s_name, false));
        return query.exec(statement);
    }
    QStringList column(const QString &statement) const
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(s_name, false));
        // A failing statement gives an empty list, as a query without matches does. The COUNT(*)
        // queries of the tests tell the two apart, as they give a row even for 0.
        query.exec(statement);
        while (query.next()) {
            values << query.value(0).toString();
        }
        return values;
    }

private:
    static inline const QString s_name = QStringLiteral("storefaults");
};

// The arguments of unshare that run orvel (the arguments that follow) with the sandbox's folder
// "full" a disk of its own that is full: a small tmpfs in a mount namespace of the run's own,
// holding a copy of the sandbox's @p copied files, filled up.
QStringList onFullDisk(const OrvelSandbox &sandbox, const QString &copied)
{
    // This is only the mount point. The disk mounted on it exists inside one run's namespace, so
    // each run gets a new one and the test itself never sees its files.
    QDir(sandbox.path()).mkdir(QStringLiteral("full"));
    const QString full = sandbox.path(QStringLiteral("full"));
    // The text in @p copied goes into the shell line as it is, so callers quote the paths
    // themselves. Status 99 keeps a failed set-up apart from orvel's own 1 and 2.
    const QString copy = copied.isEmpty() ? QString() : QStringLiteral("cp %1 '%2' || exit 99; ").arg(copied, full);
    // Being root in a user namespace lets an ordinary user mount. The copy comes before the
    // filler, which asks for 1048576 bytes on a disk of 524288 and so stops when no space is left;
    // the script goes on regardless. sh takes the argument after the script as $0, here the tool,
    // and exec puts it in the shell's place, so the test gets the tool's exit status.
    return {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount -t tmpfs -o size=512k tmpfs '%1' || exit 99; %2head -c 1048576 /dev/zero > '%1/fill' 2>/dev/null; exec \"$0\" \"$@\"")
                .arg(full, copy),
            QStringLiteral(ORVEL_TOOL)};
}

enum Fault { NotADatabase, LockedPastTheWait };
}
// Needed for Fault to be the type of a test data column.
Q_DECLARE_METATYPE(Fault)

class OrvelStoreFaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unreadableDatabaseFailsListing_data();
    void unreadableDatabaseFailsListing();
    void deleteKeepsTheCardWhenTheLinkStays();
    void unopenableDatabaseFailsEveryCommand_data();
    void unopenableDatabaseFailsEveryCommand();
    void otherSpellingsOfAnIdNameNoPerson_data();
    void otherSpellingsOfAnIdNameNoPerson();
    void mergeIntoDissolvedPersonFails_data();
    void mergeIntoDissolvedPersonFails();
    void refusedMergeSaysWhy();
    void olderFileOnAFullDiskIsRead();
};

void OrvelStoreFaultsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void OrvelStoreFaultsTest::unreadableDatabaseFailsListing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("listAnyway"); // each run on a locked file waits out the busy timeout
    QTest::addColumn<QString>("message");
    // Garbage is noticed while the file is being opened, a lock only when it is read, hence the
    // different verbs in the two messages.
    QTest::newRow("not a database") << NotADatabase << true << "the person database could not be opened: file is not a database";
    QTest::newRow("locked past the wait") << LockedPastTheWait << false << "the person database could not be read: database is locked";
}

// Exit 1 with the reason, not every contact listed unmerged; --no-links lists them anyway.
void OrvelStoreFaultsTest::unreadableDatabaseFailsListing()
{
    QFETCH(Fault, fault);
    QFETCH(bool, listAnyway);
    QFETCH(QString, message);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run(QStringList{QStringLiteral("merge")} + aisha).exitCode, 0);
    // Counted with the pair merged into one row. Without links it is two rows again: 49 here would
    // have to be 50 below.
    const int persons = sandbox.run({QStringLiteral("persons")}).lines().size();

    // Lives to the end of the function, since the lock lasts only as long as its connection.
    std::unique_ptr<Database> holder;
    if (fault == NotADatabase) {
        QFile file(sandbox.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Overwrites the header that SQLite checks. Emptying the file would not do, as SQLite
        // takes a file of no bytes for a new database. It is closed with this block, before orvel
        // runs.
        file.write(QByteArray(4096, 'x'));
    } else {
        holder.reset(new Database(sandbox.databasePath()));
        // Takes the lock at once and is never committed, so orvel's wait has to run out.
        QVERIFY(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    const OrvelRun listing = sandbox.run({QStringLiteral("persons")});
    QCOMPARE(listing.exitCode, 1);
    QCOMPARE(listing.lines(), QStringList());
    QVERIFY2(listing.err.contains(message.toUtf8()), listing.err.constData());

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
    // The temporary closes its connection with this statement, so it is not in orvel's way later.
    // A missing row becomes an empty string, caught next.
    const QString contact = Database(sandbox.databasePath()).column(QStringLiteral("SELECT contactID FROM persons ORDER BY contactID")).value(0);
    QVERIFY(!contact.isEmpty());
    // As a read-only file would, for root too.
    QVERIFY(Database(sandbox.databasePath()).exec(QStringLiteral("CREATE TRIGGER readonly BEFORE DELETE ON persons BEGIN SELECT RAISE(ABORT, 'read-only'); END")));

    const OrvelRun remove = sandbox.run({QStringLiteral("delete"), contact});
    QCOMPARE(remove.exitCode, 1);
    QVERIFY2(remove.err.contains("could not be removed from the person database"), remove.err.constData());
    // Card and link must both be left; a card deleted first would leave a link to nobody.
    QCOMPARE(sandbox.run({QStringLiteral("show"), contact}).exitCode, 0);
    QCOMPARE(Database(sandbox.databasePath()).column(QStringLiteral("SELECT COUNT(*) FROM persons WHERE contactID = '") + contact + QStringLiteral("'")),
             QStringList(QStringLiteral("1")));
}

void OrvelStoreFaultsTest::unopenableDatabaseFailsEveryCommand_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("reason");
    QTest::newRow("dangling link into a missing folder") << "dangling" << "unable to open database file (no such file or directory)";
    QTest::newRow("no permission") << "private" << "unable to open database file (permission denied)";
    QTest::newRow("new file on a full disk") << "full/persondb" << "database or disk is full";
}

// Every command that reads or changes the links says why the file could not be opened and
// exits 1, as for a file that is no database; delete keeps the card whose link it cannot drop.
void OrvelStoreFaultsTest::unopenableDatabaseFailsEveryCommand()
{
    QFETCH(QString, database);
    QFETCH(QString, reason);
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QVERIFY(QFile::link(sandbox.path(QStringLiteral("missing/persondb")), sandbox.path(QStringLiteral("dangling"))));
    {
        QFile file(sandbox.path(QStringLiteral("private")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    }
    QString program = QStringLiteral(ORVEL_TOOL);
    QStringList prefix;
    // Root reads and writes a file of mode 000: the command runs as another user then.
    if (database == QLatin1String("private") && ::geteuid() == 0) {
        // Lets other users into the sandbox's folder, so that the refusal comes from the file of
        // mode 000 and not from the way to it.
        QVERIFY(QFile::setPermissions(sandbox.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        program = QStringLiteral("setpriv");
        prefix = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), QStringLiteral(ORVEL_TOOL)};
        // A harmless call with the same prefix tells a system that does not allow the set-up,
        // which is skipped, from an orvel that fails, which is not.
        if (sandbox.runProgram(program, prefix + QStringList{QStringLiteral("--version")}).exitCode != 0) {
            QSKIP("root reads and writes a file of mode 000, and setpriv cannot run the command as another user here");
        }
    }
    if (database.startsWith(QLatin1String("full/"))) {
        program = QStringLiteral("unshare");
        // Nothing is copied, because this row is about creating the file on the full disk.
        prefix = onFullDisk(sandbox, QString());
        if (sandbox.runProgram(program, prefix + QStringList{QStringLiteral("--version")}).exitCode != 0) {
            QSKIP("no mount namespace here for a full disk (unshare --user --mount)");
        }
    }
    const QStringList common{QStringLiteral("--db"), sandbox.path(database), QStringLiteral("--source-dir"), sandbox.addressBooks()};

    // The URIs are known contacts and the argument counts are right, so the database is what fails
    // each command. No card may change, which lets all of them share one sandbox.
    const QList<QStringList> commands{{QStringLiteral("persons")},
                                      {QStringLiteral("show"), aisha.at(0)},
                                      {QStringLiteral("merge"), aisha.at(0), aisha.at(1)},
                                      {QStringLiteral("unmerge"), aisha.at(0)},
                                      {QStringLiteral("duplicates")},
                                      {QStringLiteral("delete"), aisha.at(0)}};
    for (const QStringList &command : commands) {
        const OrvelRun run = sandbox.runProgram(program, prefix + common + command);
        QVERIFY2(run.exitCode == 1, qPrintable(command.join(QLatin1Char(' ')) + QLatin1String(": ") + QString::fromUtf8(run.err)));
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.errorLines().contains(QStringLiteral("orvel: the person database could not be opened: ") + reason),
                 qPrintable(command.join(QLatin1Char(' ')) + QLatin1String(": ") + QString::fromUtf8(run.err)));
    }
    QCOMPARE(sandbox.run({QStringLiteral("show"), aisha.at(0)}).exitCode, 0);
}

void OrvelStoreFaultsTest::otherSpellingsOfAnIdNameNoPerson_data()
{
    QTest::addColumn<QString>("personUri");
    // Each text has the numeric value 1. SQLite turns such a text into a number when comparing it
    // with an INT column, so a lookup that passed it on unchecked would find person 1.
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
    // In a new database the ids count up from 1, so the two merges give the 1 and 2 used literally
    // below.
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
    // One line only, naming the first URI that is unknown, also when both persons are gone.
    QCOMPARE(merge.errorLines(), QStringList(QStringLiteral("orvel: unknown person orvel://1")));
    QCOMPARE(Database(sandbox.databasePath()).column(QStringLiteral("SELECT COUNT(*) FROM persons WHERE personID = 1")), QStringList(QStringLiteral("0")));
}

// A disk that fills up under a merge: the reason SQLite gives is said, nothing is merged.
void OrvelStoreFaultsTest::refusedMergeSaysWhy()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    QCOMPARE(sandbox.run({QStringLiteral("unmerge"), aisha.at(0)}).exitCode, 1); // creates the file
    QVERIFY(QFile::exists(sandbox.databasePath()));

    // The file has its tables before the disk is filled, so it can be opened and only writing the
    // merge fails. For a file still to be created, the opening itself would fail.
    const QStringList prefix = onFullDisk(sandbox, QStringLiteral("'%1'").arg(sandbox.databasePath()));
    if (sandbox.runProgram(QStringLiteral("unshare"), prefix + QStringList{QStringLiteral("--version")}).exitCode != 0) {
        QSKIP("no mount namespace here for a full disk (unshare --user --mount)");
    }
    // cp keeps the file's name, so --db names the copy on the full disk.
    const OrvelRun merge = sandbox.runProgram(QStringLiteral("unshare"),
                                              prefix
                                                  + QStringList{QStringLiteral("--db"), sandbox.path(QStringLiteral("full/persondb")), QStringLiteral("--source-dir"),
                                                                sandbox.addressBooks(), QStringLiteral("merge"), aisha.at(0), aisha.at(1)});
    QCOMPARE(merge.exitCode, 1);
    QCOMPARE(merge.out, QByteArray());
    QCOMPARE(merge.errorLines(), QStringList(QStringLiteral("orvel: the person database refused the merge: database or disk is full")));
}

// A file of an older build that cannot be given the newer tables (the disk is full) is still
// read: its merges are listed.
void OrvelStoreFaultsTest::olderFileOnAFullDiskIsRead()
{
    OrvelSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QStringList aisha = urisOf(sandbox, QStringLiteral("Aisha Rahman"));
    QCOMPARE(aisha.size(), 2);
    // Makes room for the older layout. remove() is false for a missing file, so the runs so far
    // must have left one.
    QVERIFY(QFile::remove(sandbox.databasePath()));
    {
        const Database older(sandbox.databasePath());
        QVERIFY(older.exec(QStringLiteral("CREATE TABLE persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)")));
        // A first merge would give id 1, so a 4 in the listing shows that it was read from these
        // rows.
        QVERIFY(older.exec(QStringLiteral("INSERT INTO persons VALUES ('%1', 4), ('%2', 4)").arg(aisha.at(0), aisha.at(1))));
    }
    const QStringList prefix = onFullDisk(sandbox, QStringLiteral("'%1'").arg(sandbox.databasePath()));
    if (sandbox.runProgram(QStringLiteral("unshare"), prefix + QStringList{QStringLiteral("--version")}).exitCode != 0) {
        QSKIP("no mount namespace here for a full disk (unshare --user --mount)");
    }
    const OrvelRun listing = sandbox.runProgram(QStringLiteral("unshare"),
                                                prefix
                                                    + QStringList{QStringLiteral("--db"), sandbox.path(QStringLiteral("full/persondb")), QStringLiteral("--source-dir"),
                                                                  sandbox.addressBooks(), QStringLiteral("persons")});
    QVERIFY2(listing.exitCode == 0, listing.err.constData());
    // Person 4 with both contacts, hence the 2 in the third column. The tab after it keeps 20 or
    // 21 from matching as well.
    QCOMPARE(listing.lines().filter(QRegularExpression(QStringLiteral("^orvel://4\tAisha Rahman\t2\t"))).size(), 1);
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(OrvelStoreFaultsTest)

#include "tst_orvelstorefaults.moc"
