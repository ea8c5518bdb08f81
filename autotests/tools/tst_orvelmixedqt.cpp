// The orvel command of this build and that of a build against the other Qt, on one person
// database and one set of address books: what either writes, the other reads.

#include "orvelprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// Checks that two builds of the orvel command understand each other's files. initTestCase() finds
// the other build's command or ends the run early; the tests then make a MixedSandbox per data
// row, so no row sees another's changes. The row's Writer says which build changes the data first,
// and other() gives the one that must see the change and then undo or delete it. The first build
// is asked once more at the end, so each test crosses in both directions.
class OrvelMixedQtTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mergeSeenByTheOther_data();
    void mergeSeenByTheOther();
    void addedContactSeenByTheOther_data();
    void addedContactSeenByTheOther();

private:
    QString m_otherTool;
};

namespace
{
// Which of the two commands writes, and which reads what it wrote.
enum class Writer { ThisBuild, OtherBuild };

// Runs the two builds' commands on one sandbox, each with its own build's vCard plugin.
class MixedSandbox
{
public:
    explicit MixedSandbox(const QString &otherTool)
        : m_otherTool(otherTool)
    {
        // The plugin is looked for relative to the command: for /b/bin/orvel it is
        // /b/bin/../plugins/orvel/datasource/orvel_vcard.so.
        const QString otherPlugin = QFileInfo(otherTool).absolutePath() + QLatin1String("/../plugins/orvel/datasource/orvel_vcard.so");
        const QString otherPlugins = m_sandbox.path(QStringLiteral("otherplugins/orvel/datasource"));
        // The && chain stops at the first failure, so the link is made only once its folder
        // exists. canonicalFilePath() resolves the ".." and gives the link an absolute target.
        m_valid = m_sandbox.isValid() && QFileInfo::exists(otherPlugin) && QDir().mkpath(otherPlugins)
            && QFile::link(QFileInfo(otherPlugin).canonicalFilePath(), otherPlugins + QLatin1String("/orvel_vcard.so"));
    }

    // run() does not check this itself, so a test has to verify it before the first command.
    bool isValid() const
    {
        return m_valid;
    }

    // The other build needs its own plugin folder, so its run swaps the sandbox's environment for
    // the length of one call.
    OrvelRun run(Writer who, const QStringList &arguments)
    {
        const QStringList all = QStringList{QStringLiteral("--db"), m_sandbox.databasePath(), QStringLiteral("--source-dir"), m_sandbox.addressBooks()} + arguments;
        if (who == Writer::ThisBuild) {
            return m_sandbox.run(arguments);
        }
        OrvelSandbox &sandbox = m_sandbox;
        // A copy, put back after the run; without it the next run of this build would search the
        // other build's plugins.
        const QProcessEnvironment own = sandbox.environment;
        sandbox.environment.insert(QStringLiteral("QT_PLUGIN_PATH"), sandbox.path(QStringLiteral("otherplugins")));
        const OrvelRun result = sandbox.runProgram(m_otherTool, all);
        sandbox.environment = own;
        return result;
    }

    // The URIs of the persons called @p name, as @p who lists them.
    QStringList urisOf(Writer who, const QString &name)
    {
        QStringList uris;
        const QStringList lines = run(who, {QStringLiteral("persons")}).lines();
        for (const QString &line : lines) {
            const QStringList columns = line.split(QLatin1Char('\t'));
            // value(1) is an empty string for a line without a tab, where at(1) would assert.
            if (columns.value(1) == name) {
                uris.append(columns.at(0));
            }
        }
        // Sorted, so that lists from the two builds compare equal whatever order each prints.
        uris.sort();
        return uris;
    }

private:
    OrvelSandbox m_sandbox;
    QString m_otherTool;
    bool m_valid = false;
};

Writer other(Writer who)
{
    return who == Writer::ThisBuild ? Writer::OtherBuild : Writer::ThisBuild;
}

void addWriterRows()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("this build writes, the other reads") << Writer::ThisBuild;
    QTest::newRow("the other build writes, this one reads") << Writer::OtherBuild;
}
}

// QTest keeps the column's values by meta type. The macro has to stand at global scope, after the
// enum.
Q_DECLARE_METATYPE(Writer)

void OrvelMixedQtTest::initTestCase()
{
    // The environment variable wins over the path compiled in.
    m_otherTool = QString::fromLocal8Bit(qgetenv("ORVEL_OTHER_QT_TOOL"));
    if (m_otherTool.isEmpty()) {
        m_otherTool = QStringLiteral(ORVEL_OTHER_QT_TOOL);
    }
    if (!QFileInfo(m_otherTool).isExecutable()) {
        // Being set is enough, even to an empty value: a missing command then fails the run
        // instead of skipping all its tests.
        if (qEnvironmentVariableIsSet("ORVEL_MIXED_QT_REQUIRED")) {
            QFAIL(qPrintable(QStringLiteral("no orvel of a build against the other Qt at ") + m_otherTool));
        }
        QSKIP(qPrintable(QStringLiteral("no orvel of a build against the other Qt at ") + m_otherTool));
    }
}

void OrvelMixedQtTest::mergeSeenByTheOther_data()
{
    addWriterRows();
}

// A merge by one is one person for the other, and its unmerge by the other two again for the first.
void OrvelMixedQtTest::mergeSeenByTheOther()
{
    QFETCH(Writer, writer);
    MixedSandbox sandbox(m_otherTool);
    QVERIFY(sandbox.isValid());
    const QString name = QStringLiteral("Aisha Rahman");
    const QStringList contacts = sandbox.urisOf(writer, name);
    QCOMPARE(contacts.size(), 2);
    QCOMPARE(sandbox.urisOf(other(writer), name), contacts);

    const OrvelRun merge = sandbox.run(writer, QStringList{QStringLiteral("merge")} + contacts);
    QCOMPARE(merge.err, QByteArray());
    QCOMPARE(merge.exitCode, 0);
    // The id is 1 in both rows, as each row merges in a sandbox of its own.
    QCOMPARE(merge.out, QByteArray("orvel://1\n"));
    QCOMPARE(sandbox.urisOf(other(writer), name), QStringList{QStringLiteral("orvel://1")});

    const OrvelRun unmerge = sandbox.run(other(writer), {QStringLiteral("unmerge"), QStringLiteral("orvel://1")});
    QCOMPARE(unmerge.err, QByteArray());
    QCOMPARE(unmerge.exitCode, 0);
    QCOMPARE(sandbox.urisOf(writer, name), contacts);
}

void OrvelMixedQtTest::addedContactSeenByTheOther_data()
{
    addWriterRows();
}

// A card one writes, the other reads whole, and deletes.
void OrvelMixedQtTest::addedContactSeenByTheOther()
{
    QFETCH(Writer, writer);
    MixedSandbox sandbox(m_otherTool);
    QVERIFY(sandbox.isValid());
    const OrvelRun add = sandbox.run(writer, {QStringLiteral("add"), QStringLiteral("name=Zoë Quinn"), QStringLiteral("all-email=zoe@one.example"),
                                              QStringLiteral("phoneNumber=+1 555 0100")});
    QCOMPARE(add.err, QByteArray());
    QCOMPARE(add.exitCode, 0);
    // value(0) gives an empty string if nothing was printed, so the next check fails with a
    // message.
    const QString uri = add.lines().value(0);
    QVERIFY2(uri.startsWith(QLatin1String("vcard://")), qPrintable(uri));

    QCOMPARE(sandbox.urisOf(other(writer), QStringLiteral("Zoë Quinn")), QStringList{uri});
    const QStringList show = sandbox.run(other(writer), {QStringLiteral("show"), uri}).lines();
    // Compares whole lines, so the two leading blanks count.
    QVERIFY(show.contains(QStringLiteral("  Phone: +1 555 0100")));

    const OrvelRun remove = sandbox.run(other(writer), {QStringLiteral("delete"), uri});
    QCOMPARE(remove.err, QByteArray());
    QCOMPARE(remove.exitCode, 0);
    QVERIFY(sandbox.urisOf(writer, QStringLiteral("Zoë Quinn")).isEmpty());
}

QTEST_GUILESS_MAIN(OrvelMixedQtTest)

#include "tst_orvelmixedqt.moc"
