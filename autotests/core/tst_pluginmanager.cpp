// The plugin manager with hand-given sources. Its state is process-wide, so the functions run
// in order and each builds on the state the previous one left.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personpluginmanager.h>

#include <Orvel/basepersonsdatasource.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;
using OrvelTest::FakeAddressBook;
using OrvelTest::FakeContactSource;

namespace
{
// A source of the first version: it cannot create or delete contacts.
class ReadOnlySource : public BasePersonsDataSource
{
public:
    ReadOnlySource()
        : BasePersonsDataSource(nullptr)
    {
    }
    QString sourceId() const override
    {
        return QStringLiteral("readonly");
    }

protected:
    AllContactsMonitor *createAllContactsMonitor() override
    {
        return new AllContactsMonitor;
    }
};

QSet<BasePersonsDataSource *> asSet(const QList<BasePersonsDataSource *> &list)
{
    return QSet<BasePersonsDataSource *>(list.cbegin(), list.cend());
}
}

class PluginManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void contactsBeforeLoadingAskOnlyHandedInSources();
    void emptyPluginFolderStillCountsAsLoaded();
    void addingOverExistingIdReplacesLater();
    void addingTheSameSourceAgainKeepsIt();
    void replacingAllSourcesDeletesTheOldOnes();

private:
    QTemporaryDir m_emptyPluginDir;
    FakeAddressBook m_first{QStringLiteral("first")};
    FakeAddressBook m_second{QStringLiteral("second")};
};

void PluginManagerTest::initTestCase()
{
    QVERIFY(m_emptyPluginDir.isValid());
    QCoreApplication::setLibraryPaths({m_emptyPluginDir.path()});
}

// addContact and deleteContact never load plugins; every version-2 source is asked.
void PluginManagerTest::contactsBeforeLoadingAskOnlyHandedInSources()
{
    const QVariantMap named{{QStringLiteral("name"), QStringLiteral("New")}};
    QVERIFY(!PersonPluginManager::addContact(named));
    QVERIFY(!PersonPluginManager::deleteContact(QStringLiteral("first://1")));

    PersonPluginManager::addDataSource(QStringLiteral("readonly"), new ReadOnlySource);
    QVERIFY(!PersonPluginManager::addContact(named));

    PersonPluginManager::addDataSource(QStringLiteral("first"), m_first.createSource());
    PersonPluginManager::addDataSource(QStringLiteral("second"), m_second.createSource());
    QVERIFY(!PersonPluginManager::addContact({{QStringLiteral("email"), QStringLiteral("no@name")}}));
    QVERIFY(PersonPluginManager::addContact(named));
    QCOMPARE(m_first.contacts().size(), 1);
    QCOMPARE(m_second.contacts().size(), 1);

    const QString uri = m_first.contacts().firstKey();
    QVERIFY(PersonPluginManager::deleteContact(uri));
    QVERIFY(m_first.contacts().isEmpty());
    QCOMPARE(m_second.contacts().size(), 1);
    QVERIFY(!PersonPluginManager::deleteContact(uri));
}

// The first listing searches the (empty) plugin folder once; a plugin folder added later is
// never searched.
void PluginManagerTest::emptyPluginFolderStillCountsAsLoaded()
{
    QCOMPARE(PersonPluginManager::dataSourcePlugins().size(), 3);
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_TEST_PLUGIN_DIR)});
    QCOMPARE(PersonPluginManager::dataSourcePlugins().size(), 3);
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("fakeplugin")));
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("unknown")));
    QVERIFY(qobject_cast<FakeContactSource *>(PersonPluginManager::dataSource(QStringLiteral("first"))));
}

void PluginManagerTest::addingOverExistingIdReplacesLater()
{
    QPointer<BasePersonsDataSource> old = PersonPluginManager::dataSource(QStringLiteral("first"));
    QVERIFY(old);
    FakeContactSource *replacement = m_first.createSource();

    QTest::ignoreMessage(QtWarningMsg, "Attempting to load data source that is already loaded, overriding!");
    PersonPluginManager::addDataSource(QStringLiteral("first"), replacement);
    QCOMPARE(PersonPluginManager::dataSource(QStringLiteral("first")), replacement);
    QCOMPARE(PersonPluginManager::dataSourcePlugins().size(), 3);

    QVERIFY(old); // released through the event loop, not at once
    QTRY_VERIFY(!old);
}

// Handing in the source already filed under the id must not release it.
void PluginManagerTest::addingTheSameSourceAgainKeepsIt()
{
    QPointer<BasePersonsDataSource> source = PersonPluginManager::dataSource(QStringLiteral("first"));
    PersonPluginManager::addDataSource(QStringLiteral("first"), source);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(source);
    QCOMPARE(PersonPluginManager::dataSource(QStringLiteral("first")), source.data());
}

void PluginManagerTest::replacingAllSourcesDeletesTheOldOnes()
{
    QPointer<BasePersonsDataSource> kept = PersonPluginManager::dataSource(QStringLiteral("second"));
    QPointer<BasePersonsDataSource> dropped = PersonPluginManager::dataSource(QStringLiteral("first"));
    QPointer<BasePersonsDataSource> readOnly = PersonPluginManager::dataSource(QStringLiteral("readonly"));
    FakeAddressBook third(QStringLiteral("third"));
    FakeContactSource *added = third.createSource();

    // A source that is part of the new set survives the replacement.
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("second"), kept.data()}, {QStringLiteral("third"), added}});
    QVERIFY(!dropped);
    QVERIFY(!readOnly);
    QVERIFY(kept);
    QCOMPARE(asSet(PersonPluginManager::dataSourcePlugins()), (QSet<BasePersonsDataSource *>{kept.data(), added}));

    // Plugins are never loaded afterwards, even with autoload on and a plugin on the path.
    PersonPluginManager::setAutoloadDataSourcePlugins(true);
    QCOMPARE(PersonPluginManager::dataSourcePlugins().size(), 2);
    QVERIFY(!PersonPluginManager::dataSource(QStringLiteral("fakeplugin")));
}

QTEST_GUILESS_MAIN(PluginManagerTest)

#include "tst_pluginmanager.moc"
