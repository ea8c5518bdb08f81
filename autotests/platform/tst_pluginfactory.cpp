/*
 * Loads plugins built for the tests and checks what PluginFactory hands back, both on success and
 * when a file is no plugin, has another interface or makes the wrong object. A test turns a path
 * into PluginMetaData, calls loadFactory() or instantiatePlugin() with it and reads the pointer,
 * reason and texts from the Result. The data-driven tests share one body per outcome. The widget
 * test and a main function with GUI support are compiled in when ORVEL_TEST_WIDGETS is defined.
 */
#include "testinterfaces.h"

#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef ORVEL_TEST_WIDGETS
#include <QLabel>
#endif

#include <memory>

using Orvel::PluginFactory;
using Orvel::PluginMetaData;
using PlatformTest::Greeter;
using PlatformTest::Tracked;

namespace
{
// Joins the build tree's plugin root, a namespace folder and a base name: "orveltest/good" and
// "orveltest_hello" give orveltest/good/orveltest_hello.so below the root.
QString builtPlugin(const char *nameSpace, const char *baseName)
{
    return QStringLiteral(ORVEL_TEST_PLUGIN_ROOT "/%1/%2.so").arg(QLatin1String(nameSpace), QLatin1String(baseName));
}
}

class PluginFactoryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // The file has a library's name but plain text inside, so it has to be refused for its
        // content. QFile closes it at the end of the slot, before the tests open it.
        QFile text(m_dir.filePath(QStringLiteral("libfoo.so")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a plugin\n");
    }

    void loadFactoryFails_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("reason");
        QTest::newRow("empty metadata") << QString() << int(PluginFactory::InvalidPlugin);
        QTest::newRow("text file") << m_dir.filePath(QStringLiteral("libfoo.so")) << int(PluginFactory::InvalidPlugin);
        // This is a proper Qt plugin, but its IID isn't Orvel's, so it is refused as a plugin.
        QTest::newRow("other interface") << builtPlugin("orveltest/bad", "orveltest_foreign") << int(PluginFactory::InvalidPlugin);
        // Here the IID matches, so the failure shows up later, when the root object turns out not
        // to be a PluginFactory. That is why the reason differs from the row above.
        QTest::newRow("root object is no factory") << builtPlugin("orveltest/bad", "orveltest_notafactory")
                                                   << int(PluginFactory::InvalidFactory);
    }

    void loadFactoryFails()
    {
        QFETCH(QString, fileName);
        QFETCH(int, reason);
        const PluginMetaData data(fileName);

        const PluginFactory::Result<PluginFactory> factory = PluginFactory::loadFactory(data);
        QVERIFY(!factory);
        // Both sides are compared as int because the test column stores the reason as one.
        QCOMPARE(int(factory.errorReason), reason);
        QVERIFY(!factory.errorText.isEmpty());
        QVERIFY(!factory.errorString.isEmpty());
        QVERIFY(factory.errorText.contains(data.fileName()));

        // instantiatePlugin passes the load's failure on unchanged.
        const PluginFactory::Result<Greeter> greeter = PluginFactory::instantiatePlugin<Greeter>(data);
        QVERIFY(!greeter.plugin);
        QCOMPARE(int(greeter.errorReason), reason);
        QCOMPARE(greeter.errorText, factory.errorText);
        QCOMPARE(greeter.errorString, factory.errorString);
    }

    void loadFactory()
    {
        const PluginMetaData data(builtPlugin("orveltest/good", "orveltest_hello"));
        const PluginFactory::Result<PluginFactory> factory = PluginFactory::loadFactory(data);
        QVERIFY(factory);
        QCOMPARE(factory.errorReason, PluginFactory::NoError);
        QVERIFY(factory.errorText.isEmpty());
        QCOMPARE(factory.plugin->metaData().fileName(), data.fileName());
        // Loading the same file twice must give the same factory object. The factory is therefore
        // shared, and the test doesn't delete it.
        QCOMPARE(PluginFactory::loadFactory(data).plugin, factory.plugin);

        // Without a parent no QObject owns the new greeter, so the unique_ptr has to delete it.
        // Without arguments it greets with "hello" alone.
        std::unique_ptr<Greeter> greeter(factory.plugin->create<Greeter>());
        QVERIFY(greeter);
        QCOMPARE(greeter->greeting(), QStringLiteral("hello"));
    }

    // A class registered as HelloGreeter is found under its base interface's name.
    void instantiatePlugin_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("arguments reach the constructor") << builtPlugin("orveltest/good", "orveltest_hello")
                                                         << QVariantList{QStringLiteral("big"), QStringLiteral("world")}
                                                         << QStringLiteral("hello big world");
        // A constructor that takes no arguments still works when some are passed: they are
        // dropped, and "ignored" doesn't show up in "hi".
        QTest::newRow("constructor without arguments") << builtPlugin("orveltest/good", "orveltest_anonymous")
                                                       << QVariantList{QStringLiteral("ignored")} << QStringLiteral("hi");
    }

    void instantiatePlugin()
    {
        QFETCH(QString, fileName);
        QFETCH(QVariantList, args);
        QFETCH(QString, greeting);

        // Owns the created plugin object and deletes it when the slot returns, so the result needs
        // no delete of its own.
        QObject parent;
        // The metadata is a temporary that ends with this statement, so the result has to stay
        // usable without it.
        const PluginFactory::Result<Greeter> result = PluginFactory::instantiatePlugin<Greeter>(PluginMetaData(fileName), &parent, args);
        QVERIFY(result);
        QCOMPARE(result.errorReason, PluginFactory::NoError);
        QVERIFY(result.errorText.isEmpty());
        QCOMPARE(result.plugin->parent(), &parent);
        QCOMPARE(result.plugin->greeting(), greeting);
    }

    // No object of the asked type: reason 3, the fixed text, and a refused object is deleted.
    void instantiationFails_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("askTracked");
        QTest::newRow("factory makes the wrong type") << builtPlugin("orveltest/bad", "orveltest_impostor") << false;
        // HelloGreeter isn't derived from Tracked, so the factory has no registered class that
        // fits and there is no object to refuse.
        QTest::newRow("factory has no such class") << builtPlugin("orveltest/good", "orveltest_hello") << true;
    }

    void instantiationFails()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, askTracked);
        const PluginMetaData data(fileName);
        // A meta-object's class name includes the namespace, and the warning and both error texts
        // quote it in that form.
        const char *className = askTracked ? "PlatformTest::Tracked" : "PlatformTest::Greeter";

        // Must come before the call that warns. It also acts as a check, since QTest fails the
        // test if the announced message doesn't appear. The $ ties the class name to the end of
        // the message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not make a %1$").arg(QLatin1String(className))));
        QString errorText;
        QString errorString;
        int reason = 0;
        // The template argument must be known at compile time, so the flag chooses between two
        // calls, and their differently typed results are copied into common variables.
        if (askTracked) {
            const PluginFactory::Result<Tracked> result = PluginFactory::instantiatePlugin<Tracked>(data);
            QVERIFY(!result.plugin);
            errorText = result.errorText;
            errorString = result.errorString;
            reason = result.errorReason;
        } else {
            const PluginFactory::Result<Greeter> result = PluginFactory::instantiatePlugin<Greeter>(data);
            QVERIFY(!result.plugin);
            errorText = result.errorText;
            errorString = result.errorString;
            reason = result.errorReason;
        }
        QCOMPARE(reason, int(PluginFactory::InvalidInstantiation));
        // errorText stays in English whatever the language is, while errorString below is its
        // translation. Both name the class first and the file second.
        QCOMPARE(errorText, QStringLiteral("PluginFactory could not create a %1 instance from %2").arg(QLatin1String(className), fileName));
        // The test runs with LANGUAGE=de.
        QCOMPARE(errorString, QStringLiteral("PluginFactory konnte keine Instanz von %1 aus %2 erzeugen").arg(QLatin1String(className), fileName));
        // The impostor factory really builds a Tracked object, and no parent was passed that could
        // delete it later. A count of 0 therefore shows that the refused object was destroyed
        // during the call.
        QCOMPARE(Tracked::alive(), 0);
    }

#ifdef ORVEL_TEST_WIDGETS
    // A widget parent is handed to a class that takes a QWidget parent.
    void widgetParent()
    {
        const PluginMetaData data(builtPlugin("orveltest/widgets", "orveltest_widget"));
        QWidget window;
        // The first argument becomes the label's text in the plugin's constructor.
        const PluginFactory::Result<QLabel> label = PluginFactory::instantiatePlugin<QLabel>(data, &window, {QStringLiteral("Hi")});
        QVERIFY(label);
        // The window is now the label's parent and deletes it at the end of the slot.
        QCOMPARE(label.plugin->parentWidget(), &window);
        QCOMPARE(label.plugin->text(), QStringLiteral("Hi"));

        // A parent that is no widget cannot be a widget's parent: the caller owns a parentless one.
        QObject notAWidget;
        // Asks for QWidget, a base of the registered label class, and passes no arguments. The
        // constructor's args.value(0) then gives an invalid variant and the label's text is empty.
        std::unique_ptr<QWidget> widget(PluginFactory::instantiatePlugin<QWidget>(data, &notAWidget).plugin);
        QVERIFY(widget);
        QVERIFY(!widget->parent());
    }
#endif
};

#ifdef ORVEL_TEST_WIDGETS
// Widgets need a QApplication, which this macro creates when the widgets module is in use. The
// other build gets by with a QCoreApplication and needs no display.
QTEST_MAIN(PluginFactoryTest)
#else
QTEST_GUILESS_MAIN(PluginFactoryTest)
#endif

#include "tst_pluginfactory.moc"
