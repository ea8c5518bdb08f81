// A plugin that links OrvelBackend alone loads into a process that has no Orvel library of its
// own, with its symbols kept local, as a QML engine loads plugins: everything the plugin factory
// needs must come with OrvelBackend, not from whatever the process happened to load first.
#include <QPluginLoader>
#include <QTest>

class PluginLinkTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsWithNothingElseLoaded()
    {
        QPluginLoader loader(QStringLiteral(ORVEL_BACKENDONLY_PLUGIN));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QObject *factory = loader.instance();
        QVERIFY(factory);
        QVERIFY(factory->inherits("Orvel::PluginFactory"));
        QCOMPARE(loader.metaData().value(QLatin1String("MetaData")).toObject().value(QLatin1String("Id")).toString(),
                 QStringLiteral("backendonly"));
    }
};

QTEST_GUILESS_MAIN(PluginLinkTest)
#include "tst_pluginlink.moc"
