// Loading only the sources an application asks for, by their ids.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;
using OrvelTest::FakeAddressBook;
using OrvelTest::FakeContactSource;

// Hands one source to the process-wide plugin manager, asks loadDataSources() for sources by id
// and checks which remain and what is reported missing. The functions depend on their order:
// onlyChosenSourcesAreKept() makes the request that settles the choice, and
// missingSourceIsReported() then works on that state and on the source remembered in m_handedIn.
class PluginChoiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void onlyChosenSourcesAreKept();
    void missingSourceIsReported_data();
    void missingSourceIsReported();

private:
    QTemporaryDir m_dir;
    FakeContactSource *m_handedIn = nullptr;
};

void PluginChoiceTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    // The test plugin's folder is on this path, so the absence of fakeplugin later comes from the
    // choice and not from an empty folder.
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_TEST_PLUGIN_DIR)});
}

// The plugin's source is not among those chosen, so only the one handed in remains, and
// nothing is loaded later either.
void PluginChoiceTest::onlyChosenSourcesAreKept()
{
    auto *book = new FakeAddressBook(QStringLiteral("hand"));
    m_handedIn = new FakeContactSource(book);
    // As a child of the source, the book is deleted together with it.
    book->setParent(m_handedIn);
    PersonPluginManager::addDataSource(QStringLiteral("hand"), m_handedIn);

    // A success must also clear an old text in the error string.
    QString error = QStringLiteral("stale");
    QVERIFY(PersonPluginManager::loadDataSources({QStringLiteral("hand")}, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(PersonPluginManager::dataSourcePlugins(), QList<BasePersonsDataSource *>{m_handedIn});
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("fakeplugin")));
}

void PluginChoiceTest::missingSourceIsReported_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("error");

    // Left out by the first request; asking for it by name afterwards does not load it any more.
    QTest::newRow("left out before") << QStringList{QStringLiteral("fakeplugin")}
                                     << QStringLiteral("no data source \"fakeplugin\" in the plugin folder orvel/datasource");
    QTest::newRow("second of two") << QStringList{QStringLiteral("hand"), QStringLiteral("nosuch")}
                                   << QStringLiteral("no data source \"nosuch\" in the plugin folder orvel/datasource");
    QTest::newRow("present") << QStringList{QStringLiteral("hand")} << QString();
}

// Once loaded, a later choice only checks what is there, and says what is missing in one line.
void PluginChoiceTest::missingSourceIsReported()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, error);

    QString told;
    QCOMPARE(PersonPluginManager::loadDataSources(ids, &told), error.isEmpty());
    QVERIFY2(told.startsWith(error), qPrintable(told));
    // Needed for the row "present": startsWith() with an empty text is true for whatever was told.
    QCOMPARE(told.isEmpty(), error.isEmpty());
    QCOMPARE(PersonPluginManager::loadDataSources(ids), error.isEmpty());
    // A failed request leaves the sources as they were.
    QCOMPARE(PersonPluginManager::dataSourcePlugins(), QList<BasePersonsDataSource *>{m_handedIn});
}

QTEST_GUILESS_MAIN(PluginChoiceTest)

#include "tst_pluginchoice.moc"
