// Loading the real test plugin through the plugin facility, once per process.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;
using OrvelTest::FakeContactSource;

// Lets the plugin manager find the test plugin in a real plugin folder and follows its contacts
// into a PersonsModel. Loading happens once in the process, so the functions build on each other:
// first autoload is off and nothing is found, then it is switched on and the plugin is loaded, and
// the last function uses the source that is already there.
class PluginLoadingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nothingLoadsWhileAutoloadIsOff();
    void loadsPluginUnderItsSourceIdOnce();
    void modelFollowsPluginSource();

private:
    QTemporaryDir m_dir;
};

void PluginLoadingTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_TEST_PLUGIN_DIR)});
}

void PluginLoadingTest::nothingLoadsWhileAutoloadIsOff()
{
    PersonPluginManager::setAutoloadDataSourcePlugins(false);
    // Asking with autoload off does not count as loading, since the next function still gets the
    // plugin.
    QVERIFY(PersonPluginManager::dataSourcePlugins().isEmpty());
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("fakeplugin")));
    QVERIFY(!PersonPluginManager::addContact({{QStringLiteral("name"), QStringLiteral("Nobody")}}));
}

void PluginLoadingTest::loadsPluginUnderItsSourceIdOnce()
{
    PersonPluginManager::setAutoloadDataSourcePlugins(true);
    const QList<BasePersonsDataSource *> sources = PersonPluginManager::dataSourcePlugins();
    QCOMPARE(sources.size(), 1);
    auto source = dynamic_cast<FakeContactSource *>(sources.first());
    QVERIFY(source);
    QCOMPARE(source->sourceId(), QStringLiteral("fakeplugin"));
    QCOMPARE(PersonPluginManager::dataSource(QStringLiteral("fakeplugin")), source);
    QCOMPARE(source->property("creationArgs").toList(), QVariantList());
    QVERIFY(source->addressBook());
    // The two contacts come with the plugin's source; nothing is added to the book here.
    QCOMPARE(source->addressBook()->contacts().keys(), (QStringList{QStringLiteral("fakeplugin://1"), QStringLiteral("fakeplugin://2")}));

    // A second request neither loads again nor makes a new instance.
    QCOMPARE(PersonPluginManager::dataSourcePlugins(), sources);
}

void PluginLoadingTest::modelFollowsPluginSource()
{
    auto source = dynamic_cast<FakeContactSource *>(PersonPluginManager::dataSource(QStringLiteral("fakeplugin")));
    QVERIFY(source);
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0), PersonsModel::FormattedNameRole).toString(), QStringLiteral("Plugin Contact One"));
    // The contacts are there at once, but the model reports itself initialized only from the event
    // loop. The spy is therefore attached in time, although it is created after the model.
    QVERIFY(!model.isInitialized());
    QVERIFY(initialized.wait());
    QCOMPARE(initialized.at(0).at(0).toBool(), true);

    QVERIFY(PersonPluginManager::addContact({{QStringLiteral("name"), QStringLiteral("Third")}}));
    // The new contact shows up without returning to the event loop, as a third row behind the two
    // of the plugin.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 0), PersonsModel::FormattedNameRole).toString(), QStringLiteral("Third"));
}

QTEST_GUILESS_MAIN(PluginLoadingTest)

#include "tst_pluginloading.moc"
