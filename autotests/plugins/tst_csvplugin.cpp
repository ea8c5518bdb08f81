// The built CSV plugin: found and created through the plugin facility, and read by the orvel
// command when it is asked for that source.
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Orvel;

// Uses the built plugin in two ways: inside this process, by looking it up, creating its source
// and waiting for the first fetch, and in a child process that runs the tool and prints persons.
// initTestCase() comes first and supplies the fixture folder to both.
class CsvPluginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadsThroughThePluginFacility();
    void orvelCommandReadsIt();

private:
    QString m_exports;
};

void CsvPluginTest::initTestCase()
{
    // Test mode holds for this process only, which is why the child process below gets its own
    // HOME and XDG_DATA_HOME.
    QStandardPaths::setTestModeEnabled(true);
    m_exports = QFINDTESTDATA("data/csv");
    QVERIFY(!m_exports.isEmpty());
    // Set before a source is created; the command test overrides it in the child's environment
    // alone.
    qputenv("ORVEL_CSV_PATH", QFile::encodeName(m_exports + QLatin1String("/google-old.csv")));
}

// The plugin is found in "orvel/datasource" and makes a working, read-only CSV source.
void CsvPluginTest::loadsThroughThePluginFacility()
{
    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QStringLiteral("orvel/datasource"));
    const auto it = std::find_if(plugins.cbegin(), plugins.cend(), [](const PluginMetaData &data) {
        return QFileInfo(data.fileName()).baseName() == QLatin1String("orvel_csv");
    });
    QVERIFY(it != plugins.cend());
    QCOMPARE(it->pluginId(), QStringLiteral("csv"));

    const auto result = PluginFactory::instantiatePlugin<BasePersonsDataSource>(*it);
    QVERIFY2(result.plugin, qPrintable(result.errorText));
    // Takes ownership at once, so a check that fails and returns early still deletes the source.
    std::unique_ptr<BasePersonsDataSource> source(result.plugin);
    QCOMPARE(source->sourceId(), QStringLiteral("csv"));
    // The V2 interface must be absent: a failed cast is what marks the source as read-only here.
    QVERIFY(!dynamic_cast<BasePersonsDataSourceV2 *>(source.get()));

    const QSharedPointer<AllContactsMonitor> monitor = source->allContactsMonitor();
    // A spy records only what is emitted after its creation, so it has to exist before wait() runs
    // the event loop.
    QSignalSpy finished(monitor.data(), &AllContactsMonitor::initialFetchComplete);
    QVERIFY(finished.isValid());
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(monitor->contacts().size(), 4);
}

// `orvel --source csv persons` lists the exports' persons.
void CsvPluginTest::orvelCommandReadsIt()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A colon separates the two files, so neither path may contain one.
    environment.insert(QStringLiteral("ORVEL_CSV_PATH"), m_exports + QLatin1String("/semicolon.csv:") + m_exports + QLatin1String("/outlook.csv"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));

    QProcess orvel;
    orvel.setProcessEnvironment(environment);
    orvel.start(QStringLiteral(ORVEL_TOOL),
                {QStringLiteral("--db"), home.filePath(QStringLiteral("persondb")), QStringLiteral("--source"), QStringLiteral("csv"),
                 QStringLiteral("persons")});
    // Also false when the tool could not be started, not only when the 30 seconds run out.
    QVERIFY(orvel.waitForFinished(30000));
    QCOMPARE(orvel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(orvel.exitCode() == 0, orvel.readAllStandardError().constData());

    QStringList names;
    const QList<QByteArray> lines = orvel.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // A person's line has the URI and the name as its first two tab-separated fields. Lines
        // without a tab, such as the empty piece after the last line break, are passed over.
        if (fields.size() > 1) {
            QVERIFY2(fields.at(0).startsWith("csv://semicolon/") || fields.at(0).startsWith("csv://outlook/"), line.constData());
            names.append(QString::fromUtf8(fields.at(1)));
        }
    }
    // Sorting takes the output order out of the comparison; the expected list is written in sorted
    // order.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Jürgen Müller"), "Lena Vogt", QStringLiteral("Müller & Söhne"), "Ole Berg", QStringLiteral("Zoë Café")}));
}

QTEST_GUILESS_MAIN(CsvPluginTest)

#include "tst_csvplugin.moc"
