/*
 * Checks what PluginMetaData reads from a single file, how it reports one it can't use, and which
 * files findPlugins() returns in which order. initTestCase() fills two temporary folders with
 * renamed plugin copies and plain text files, and the later tests compare paths against that
 * layout. Two kinds of process-wide state change on the way: the library paths, which cleanup()
 * restores after each test, and the current folder, which validPlugin() puts back itself.
 */
#include <Orvel/pluginmetadata.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Orvel::PluginMetaData;

namespace
{
const QString pluginRoot = QStringLiteral(ORVEL_TEST_PLUGIN_ROOT);
// Relative to a library path, so the same namespace can be found below both temporary folders.
const QString copyNamespace = QStringLiteral("orveltest/copies");

// The paths must be spelled just as findPlugins() reports them, because the tests compare them as
// strings.
QString builtPlugin(const QString &nameSpace, const QString &baseName)
{
    return pluginRoot + QLatin1Char('/') + nameSpace + QLatin1Char('/') + baseName + QLatin1String(".so");
}

// Keeps the order of the records, so one comparison checks both which plugins were found and how
// they were sorted.
QStringList fileNames(const QVector<PluginMetaData> &plugins)
{
    QStringList names;
    for (const PluginMetaData &plugin : plugins) {
        names.append(plugin.fileName());
    }
    return names;
}
}

class PluginMetaDataTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_first;
    QTemporaryDir m_second;
    // The library paths from before the first test, which cleanup() puts back.
    QStringList m_libraryPaths;

    // Unlike in builtPlugin(), the name includes its suffix, because the folders also hold a file
    // that isn't named like a library.
    QString copyPath(const QTemporaryDir &root, const QString &name) const
    {
        return root.path() + QLatin1Char('/') + copyNamespace + QLatin1Char('/') + name;
    }

    void copyPlugin(const QString &from, const QTemporaryDir &root, const QString &name)
    {
        // QFile::copy() neither creates folders nor overwrites files, so the namespace folder must
        // exist already and each name can be used once per root.
        QVERIFY(QFile::copy(from, copyPath(root, name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_libraryPaths = QCoreApplication::libraryPaths();
        QVERIFY(m_first.isValid());
        QVERIFY(m_second.isValid());
        // Creates both levels, "orveltest" and "copies", in one call. This has to happen before
        // the first copy.
        QVERIFY(QDir(m_first.path()).mkpath(copyNamespace));
        QVERIFY(QDir(m_second.path()).mkpath(copyNamespace));

        // first/: shared.so (hello), zeta.so (anonymous), libfoo.so (text), notes.txt
        // second/: shared.so (anonymous), alpha.so (hello), foreign.so (other interface)
        copyPlugin(builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_hello")), m_first, QStringLiteral("shared.so"));
        copyPlugin(builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_anonymous")), m_first, QStringLiteral("zeta.so"));
        // The same file name as in the first folder but a different plugin, so the tests can see
        // which of the two is taken and which is hidden.
        copyPlugin(builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_anonymous")), m_second, QStringLiteral("shared.so"));
        copyPlugin(builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_hello")), m_second, QStringLiteral("alpha.so"));
        copyPlugin(builtPlugin(QStringLiteral("orveltest/bad"), QStringLiteral("orveltest_foreign")), m_second, QStringLiteral("foreign.so"));
        // One file has a library's suffix but fails on its content, the other doesn't even have
        // the suffix. Neither may turn up in a search.
        for (const QString &name : {QStringLiteral("libfoo.so"), QStringLiteral("notes.txt")}) {
            QFile text(copyPath(m_first, name));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a plugin\n");
        }
    }

    void cleanup()
    {
        // Runs after every test function and every data row. Without it,
        // findPluginsThroughPluginPath() would search the temporary folders set by findPlugins().
        QCoreApplication::setLibraryPaths(m_libraryPaths);
    }

    // The fields of a valid record come from the plugin's JSON, read without loading it.
    void validPlugin()
    {
        const QString path = builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_hello"));
        const QString oldCurrent = QDir::currentPath();
        // Makes the bare file name below resolve in the plugin's own folder. The old folder is
        // restored before the fields are read, so the record must not depend on the current folder
        // later.
        QVERIFY(QDir::setCurrent(QFileInfo(path).absolutePath()));
        const PluginMetaData data(QStringLiteral("orveltest_hello.so"));
        QVERIFY(QDir::setCurrent(oldCurrent));

        QVERIFY(data.isValid());
        QVERIFY(data.errorString().isEmpty());
        // Constructed from a bare file name, the record must still report the absolute path.
        QCOMPARE(data.fileName(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(data.pluginId(), QStringLiteral("hello"));
        QCOMPARE(data.name(), QStringLiteral("Hello greeter"));
        // Keys without a getter of their own stay reachable through the raw JSON.
        QCOMPARE(data.rawData().value(QLatin1String("X-Test-Key")).toString(), QStringLiteral("a value"));

        // A default-constructed record is invalid, and assignment must replace that state with
        // everything read from the file.
        PluginMetaData copy;
        QVERIFY(!copy.isValid());
        copy = data;
        QCOMPARE(copy.pluginId(), data.pluginId());
        QCOMPARE(copy.rawData(), data.rawData());
    }

    void idFallsBackToBaseName()
    {
        const PluginMetaData data(builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_anonymous")));
        QVERIFY(data.isValid());
        // Guards the test's own setup: if the plugin's JSON had an "Id", the next check would no
        // longer test the fallback.
        QVERIFY(!data.rawData().contains(QLatin1String("Id")));
        // The fallback is the file name without its folder and without ".so".
        QCOMPARE(data.pluginId(), QStringLiteral("orveltest_anonymous"));
        QCOMPARE(data.name(), QStringLiteral("Anonymous greeter"));
    }

    void invalidFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("no file name") << QString();
        QTest::newRow("missing file") << m_first.filePath(QStringLiteral("missing.so"));
        QTest::newRow("text file named like a library") << copyPath(m_first, QStringLiteral("libfoo.so"));
        // This is a working Qt plugin, but its IID is another one, so it must be treated like a
        // file that is no plugin.
        QTest::newRow("plugin of another interface") << builtPlugin(QStringLiteral("orveltest/bad"), QStringLiteral("orveltest_foreign"));
    }

    void invalidFiles()
    {
        QFETCH(QString, fileName);
        const PluginMetaData data(fileName);
        QVERIFY(!data.isValid());
        QVERIFY(!data.errorString().isEmpty());
        QVERIFY(data.rawData().isEmpty());
        QVERIFY(data.name().isEmpty());
    }

    // Folders in library path order, names sorted, a name taken once, filter last.
    void findPlugins_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("acceptedName");
        QTest::addColumn<QStringList>("expected");

        // The order of the folders outranks the names: alpha.so comes last although it sorts
        // before shared.so. The second shared.so is missing because its name was already taken in
        // the first folder, and the text files and foreign.so are left out as invalid.
        const QStringList both{copyPath(m_first, QStringLiteral("shared.so")), copyPath(m_first, QStringLiteral("zeta.so")),
                               copyPath(m_second, QStringLiteral("alpha.so"))};
        QTest::newRow("both folders, first wins") << copyNamespace << QString() << both;
        // The first folder's shared.so and the second's alpha.so are both copies of the hello
        // plugin; zeta.so is the anonymous one and drops out.
        QTest::newRow("filter keeps two") << copyNamespace << QStringLiteral("Hello greeter")
                                          << QStringList{both.at(0), both.at(2)};
        // second/shared.so would pass, but first/shared.so hides it.
        QTest::newRow("filter does not unhide") << copyNamespace << QStringLiteral("Anonymous greeter")
                                                << QStringList{both.at(1)};
        // An absolute folder is searched by itself, without the library paths. Nothing in the
        // first folder can hide shared.so here, so it appears after alpha.so.
        QTest::newRow("absolute folder") << m_second.path() + QLatin1Char('/') + copyNamespace << QString()
                                         << QStringList{copyPath(m_second, QStringLiteral("alpha.so")),
                                                        copyPath(m_second, QStringLiteral("shared.so"))};
        QTest::newRow("unknown namespace") << QStringLiteral("orveltest/nothing-here") << QString() << QStringList();
    }

    void findPlugins()
    {
        QFETCH(QString, directory);
        QFETCH(QString, acceptedName);
        QFETCH(QStringList, expected);

        // Replaces the whole list, so the build tree isn't searched, and the order given here
        // decides which shared.so wins.
        QCoreApplication::setLibraryPaths({m_first.path(), m_second.path()});
        // Stays an empty function when no name is given, which findPlugins() must take as "accept
        // all" and not try to call.
        std::function<bool(const PluginMetaData &)> filter;
        if (!acceptedName.isEmpty()) {
            filter = [acceptedName](const PluginMetaData &data) {
                return data.name() == acceptedName;
            };
        }
        const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(directory, filter);
        QCOMPARE(fileNames(plugins), expected);
        // value(0) gives a default-constructed, invalid record for an empty list, so this line
        // also works in the row that finds nothing.
        QCOMPARE(plugins.value(0).isValid(), !expected.isEmpty());
    }

    // QT_PLUGIN_PATH (set by the test runner to the build tree) reaches the search.
    void findPluginsThroughPluginPath()
    {
        const QVector<PluginMetaData> good = PluginMetaData::findPlugins(QStringLiteral("orveltest/good"));
        QCOMPARE(fileNames(good),
                 QStringList({builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_anonymous")),
                              builtPlugin(QStringLiteral("orveltest/good"), QStringLiteral("orveltest_hello"))}));

        // Both claim the Orvel interface; what they make is only seen on loading.
        const QVector<PluginMetaData> bad = PluginMetaData::findPlugins(QStringLiteral("orveltest/bad"));
        // The foreign plugin lies in the same folder but is missing here, because its IID already
        // rules it out without loading.
        QCOMPARE(fileNames(bad),
                 QStringList({builtPlugin(QStringLiteral("orveltest/bad"), QStringLiteral("orveltest_impostor")),
                              builtPlugin(QStringLiteral("orveltest/bad"), QStringLiteral("orveltest_notafactory"))}));
    }
};

// The search needs the library paths of a QCoreApplication but no GUI, so the test runs without a
// display.
QTEST_GUILESS_MAIN(PluginMetaDataTest)

#include "tst_pluginmetadata.moc"
