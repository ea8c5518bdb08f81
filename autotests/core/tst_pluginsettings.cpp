// Settings handed to a data-source plugin when the plugin manager creates it.

#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

class PluginSettingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void settingsAreKeptBySource();
    void pluginReceivesItsSettings();

private:
    QTemporaryDir m_dir;
};

void PluginSettingsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_TEST_PLUGIN_DIR)});
}

// The last settings given for a source replace the earlier ones; other sources have none.
void PluginSettingsTest::settingsAreKeptBySource()
{
    PersonPluginManager::setDataSourceSettings(QStringLiteral("orvel_test_fakesource"), {{QStringLiteral("folders"), QStringLiteral("/old")}});
    const QVariantMap settings{{QStringLiteral("folders"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")}},
                               {QStringLiteral("bookNames"), QStringLiteral("/a/names")}};
    PersonPluginManager::setDataSourceSettings(QStringLiteral("orvel_test_fakesource"), settings);
    PersonPluginManager::setDataSourceSettings(QStringLiteral("other"), {{QStringLiteral("x"), 1}});

    QCOMPARE(PersonPluginManager::dataSourceSettings(QStringLiteral("orvel_test_fakesource")), settings);
    QCOMPARE(PersonPluginManager::dataSourceSettings(QStringLiteral("unknown")), QVariantMap());
}

// The plugin whose metadata Id the settings are filed under gets them as its first argument.
void PluginSettingsTest::pluginReceivesItsSettings()
{
    QString error;
    QVERIFY2(PersonPluginManager::loadDataSources({}, &error), qPrintable(error));
    BasePersonsDataSource *source = PersonPluginManager::dataSource(QStringLiteral("fakeplugin"));
    QVERIFY(source);
    const QVariantList args = source->property("creationArgs").toList();
    QCOMPARE(args.size(), 1);
    QCOMPARE(args.first().toMap(), PersonPluginManager::dataSourceSettings(QStringLiteral("orvel_test_fakesource")));
}

QTEST_GUILESS_MAIN(PluginSettingsTest)

#include "tst_pluginsettings.moc"
