// A source handed in before the plugins are loaded keeps its id against a plugin with the same one.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personpluginmanager.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTest>

using namespace Orvel;
using OrvelTest::FakeAddressBook;

namespace
{
// Hands in a source under the id of the test plugin, then lets the plugins load and checks that
// the own source stays and that one message tells of it. The message handler collects the texts of
// one logging category here for the comparison.
QStringList s_coreMessages;
QtMessageHandler s_previousHandler = nullptr;

void recordCoreMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "lumo.orvel.core") == 0) {
        s_coreMessages.append(message);
    }
    // Passed on, so that the test framework still sees the output.
    s_previousHandler(type, context, message);
}
}

class PluginOverrideTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handGivenSourceWins();

private:
    FakeAddressBook m_book{QStringLiteral("fakeplugin")};
};

void PluginOverrideTest::initTestCase()
{
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_TEST_PLUGIN_DIR)});
    // Debug output of the category must be on, or a message of that level never reaches the
    // handler.
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.core.debug=true"));
    s_previousHandler = qInstallMessageHandler(recordCoreMessages);
}

void PluginOverrideTest::handGivenSourceWins()
{
    auto own = m_book.createSource();
    PersonPluginManager::addDataSource(QStringLiteral("fakeplugin"), own);
    QVERIFY(s_coreMessages.isEmpty());

    // This first listing starts the loading; before it, no message was logged.
    QCOMPARE(PersonPluginManager::dataSourcePlugins(), QList<BasePersonsDataSource *>{own});
    QCOMPARE(s_coreMessages, QStringList{QStringLiteral("Plugin \"fakeplugin\" was already loaded manually, ignoring...")});

    // Loaded once: no second attempt, no second message.
    QCOMPARE(PersonPluginManager::dataSource(QStringLiteral("fakeplugin")), own);
    QCOMPARE(s_coreMessages.size(), 1);
}

QTEST_GUILESS_MAIN(PluginOverrideTest)

#include "tst_pluginoverride.moc"
