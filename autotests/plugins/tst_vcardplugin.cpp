/*
 * Loads the vCard source the way an application does, through the plugin lookup instead of by
 * linking its class. One card is written to a temporary folder, which the environment variable
 * names before the plugin is created. The plugin then has to give a source whose monitor finishes
 * its first fetch and holds that card.
 */
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Orvel;

class VCardPluginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadsThroughThePluginFacility();
};

void VCardPluginTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// The plugin is found in "orvel/datasource" and makes a working vCard source.
void VCardPluginTest::loadsThroughThePluginFacility()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile card(dir.filePath(QStringLiteral("anna.vcf")));
    QVERIFY(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nFN:Anna\r\nEND:VCARD\r\n");
    card.close();
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(dir.path()));

    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QStringLiteral("orvel/datasource"));
    // Picked by file name, since the search may find other data source plugins too; the id is then
    // checked on its own.
    const auto it = std::find_if(plugins.cbegin(), plugins.cend(), [](const PluginMetaData &data) {
        return QFileInfo(data.fileName()).baseName() == QLatin1String("orvel_vcard");
    });
    QVERIFY(it != plugins.cend());
    QCOMPARE(it->pluginId(), QStringLiteral("vcard"));

    const auto result = PluginFactory::instantiatePlugin<BasePersonsDataSource>(*it);
    QVERIFY2(result.plugin, qPrintable(result.errorText));
    // Takes ownership of the bare pointer that the factory returned.
    std::unique_ptr<BasePersonsDataSource> source(result.plugin);
    QCOMPARE(source->sourceId(), QStringLiteral("vcard"));
    QVERIFY(dynamic_cast<BasePersonsDataSourceV2 *>(source.get()));

    const QSharedPointer<AllContactsMonitor> monitor = source->allContactsMonitor();
    // The spy is connected before the event loop runs in wait(), so the end of the fetch is not
    // missed.
    QSignalSpy finished(monitor.data(), &AllContactsMonitor::initialFetchComplete);
    QVERIFY(finished.isValid());
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(monitor->contacts().size(), 1);
    QCOMPARE(monitor->contacts().first()->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Anna"));
}

QTEST_GUILESS_MAIN(VCardPluginTest)

#include "tst_vcardplugin.moc"
