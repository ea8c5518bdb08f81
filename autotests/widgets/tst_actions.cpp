/*
 * Looks up actions for fake contacts through plugins built for the test, and checks their content,
 * their ownership and the lifetime of the providers behind them. A contact URI goes into
 * actionsForPerson(), the plugins' providers turn it into actions, and the helpers read kind and
 * provider back from dynamic properties of those actions. The plugins are separate libraries, so
 * the count of live providers and the last triggered URIs come back through properties of the
 * application object. The lookups depend on the contacts and plugin setup made in initTestCase().
 */
#include <Orvel/actions.h>

#include "widgetstestfixture.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>
#include <QTest>

namespace
{
int liveProviders()
{
    // A property that no plugin has set yet is an invalid variant, which reads as 0.
    return qApp->property("liveActionProviders").toInt();
}

QStringList textsOf(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        texts << action->text();
    }
    return texts;
}

QList<int> typesOf(const QList<QAction *> &actions)
{
    QList<int> types;
    for (const QAction *action : actions) {
        types << action->property("actionType").toInt();
    }
    return types;
}

QObject *providerOf(const QAction *action)
{
    // Gives null if the property is missing or does not hold a QObject, so comparisons between
    // providers work on plain addresses.
    return action->property("provider").value<QObject *>();
}
}

class ActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
        m_env.book().add(QStringLiteral("fake://alice"),
                         {{QStringLiteral("name"), QStringLiteral("Alice")}, {QStringLiteral("email"), QStringLiteral("alice@example.org")}});
        // Bob has no e-mail address, which is what makes the mail plugin return no actions for
        // him.
        m_env.book().add(QStringLiteral("fake://bob"), {{QStringLiteral("name"), QStringLiteral("Bob")}});
        WidgetsTest::useTestPlugins();
    }

    void actionsInPluginOrder_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("types");

        QTest::newRow("two plugins make two and one actions")
            << QStringLiteral("fake://alice") << QStringList{QStringLiteral("Chat with Alice"), QStringLiteral("Call Alice"), QStringLiteral("Mail alice@example.org")}
            << QList<int>{Orvel::TextChatAction, Orvel::AudioCallAction, Orvel::SendEmailAction};
        QTest::newRow("second plugin makes none") << QStringLiteral("fake://bob")
                                                  << QStringList{QStringLiteral("Chat with Bob"), QStringLiteral("Call Bob")}
                                                  << QList<int>{Orvel::TextChatAction, Orvel::AudioCallAction};
        // The lookup does not stop at an unknown URI: the first plugin still makes its two
        // actions, with an empty name in their texts.
        QTest::newRow("contact its source does not know") << QStringLiteral("fake://nobody")
                                                          << QStringList{QStringLiteral("Chat with "), QStringLiteral("Call ")}
                                                          << QList<int>{Orvel::TextChatAction, Orvel::AudioCallAction};
    }

    // Actions come grouped by plugin, plugins in the facility's order, each with its kind and
    // owned by the parent given; the plugin that makes no actions is skipped.
    void actionsInPluginOrder()
    {
        QFETCH(QString, uri);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, types);

        // Owns the actions and deletes them when the test function returns, on a failed check too.
        QObject parent;
        const QList<QAction *> actions = Orvel::actionsForPerson(uri, &parent);
        QCOMPARE(textsOf(actions), texts);
        QCOMPARE(typesOf(actions), types);
        for (const QAction *action : actions) {
            QCOMPARE(action->parent(), &parent);
        }
        // Chat and call come from one plugin and share its provider. Reading both positions is
        // fine because the text comparison above has already established at least two actions.
        QCOMPARE(providerOf(actions.at(0)), providerOf(actions.at(1)));
        // Only Alice's row has a third action, and that one must come from another provider.
        if (actions.size() > 2) {
            QVERIFY(providerOf(actions.at(2)) != providerOf(actions.at(0)));
        }
    }

    // Each call makes its own providers, and each provider lives exactly as long as its actions.
    void providersLiveWithTheirActions()
    {
        // All later counts are relative to this one, so providers left from earlier tests do not
        // matter.
        const int before = liveProviders();
        // Made on the heap so that the test can delete it midway and watch the providers go.
        auto *firstParent = new QObject;
        const QList<QAction *> first = Orvel::actionsForPerson(QStringLiteral("fake://alice"), firstParent);
        // Without a parent the caller owns the actions, hence the qDeleteAll() further down.
        const QList<QAction *> second = Orvel::actionsForPerson(QStringLiteral("fake://alice"), nullptr);
        QCOMPARE(first.size(), 3);
        QCOMPARE(second.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(first.at(i) != second.at(i));
            QVERIFY(providerOf(first.at(i)) != providerOf(second.at(i)));
            QVERIFY(second.at(i)->parent() == nullptr);
        }
        // Two calls times two plugins that made actions for Alice gives four providers.
        QCOMPARE(liveProviders(), before + 4);

        // The person given to the plugins is gone; the action still works through its provider.
        first.at(1)->trigger();
        // This provider is new and has been triggered once, so its joined list is a single URI.
        QCOMPARE(qApp->property("lastTriggered").toString(), QStringLiteral("fake://alice"));

        QPointer<QObject> chatProvider = providerOf(first.at(0));
        delete first.at(0);
        // Deferred deletions wait for the event loop, which does not run here, so they are
        // delivered by hand. Without this, a provider released too early would still look alive in
        // the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!chatProvider.isNull());
        first.at(1)->trigger();

        // Takes the remaining call and mail actions with it. Both providers of the first call lose
        // their last action, which leaves the two of the second call.
        delete firstParent;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(chatProvider.isNull());
        QCOMPARE(liveProviders(), before + 2);

        qDeleteAll(second);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(liveProviders(), before);

        // A provider that made nothing is not kept.
        const QList<QAction *> bobs = Orvel::actionsForPerson(QStringLiteral("fake://bob"), nullptr);
        // Checked before any deferred deletion is delivered, so the mail provider must already be
        // gone when the lookup returns.
        QCOMPARE(liveProviders(), before + 1);
        qDeleteAll(bobs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(liveProviders(), before);
    }

    // With debug output on, every plugin is reported: found, or not loaded with the reason.
    void logsEachPlugin()
    {
        // Each call replaces the whole set of rules. The platform rule is therefore repeated here
        // and again when debug output is switched off below.
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.widgets.debug=true\nlumo.orvel.platform.warning=false"));
        const QString dir = QStringLiteral(WIDGETS_TEST_PLUGIN_DIR "/orvel/actions/");
        // An expected message that does not arrive fails the test, so these lines require the
        // output as well as silence it. The text must match exactly, including the quotes that
        // QDebug puts around strings.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("found plugin \"%1orvel_widgetstest_a_twoactions.so\"").arg(dir)));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("found plugin \"%1orvel_widgetstest_b_oneaction.so\"").arg(dir)));
        // The path occurs twice in this message, and one arg() call fills both places.
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QStringLiteral("could not load plugin \"%1orvel_widgetstest_c_wrongkind.so\" "
                                                       "\"PluginFactory could not create a Orvel::AbstractPersonAction instance from %1orvel_widgetstest_c_wrongkind.so\"")
                                            .arg(dir)));
        QObject parent;
        QCOMPARE(Orvel::actionsForPerson(QStringLiteral("fake://alice"), &parent).size(), 3);
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.platform.warning=false"));
    }

    // The kinds are in the namespace's meta-object, which holds nothing else.
    void actionTypeMetaObject()
    {
        const QMetaObject &meta = Orvel::staticMetaObject;
        QCOMPARE(meta.className(), "Orvel");
        // A namespace has no base class to inherit from, so these counts cover just what is
        // declared in it.
        QCOMPARE(meta.enumeratorCount(), 1);
        QCOMPARE(meta.methodCount(), 0);
        QCOMPARE(meta.propertyCount(), 0);
        QCOMPARE(meta.classInfoCount(), 0);

        const QMetaEnum kinds = QMetaEnum::fromType<Orvel::ActionType>();
        QCOMPARE(kinds.name(), "ActionType");
        QCOMPARE(kinds.enclosingMetaObject(), &meta);
        QStringList pairs;
        // Writes each key as "name=value" in declaration order, for example "OtherAction=100".
        // Renaming, renumbering, reordering or adding a kind changes the list and fails the
        // comparison.
        for (int i = 0; i < kinds.keyCount(); ++i) {
            pairs << QStringLiteral("%1=%2").arg(QLatin1String(kinds.key(i))).arg(kinds.value(i));
        }
        QCOMPARE(pairs,
                 QStringList({QStringLiteral("TextChatAction=0"), QStringLiteral("AudioCallAction=1"), QStringLiteral("VideoCallAction=2"),
                              QStringLiteral("SendEmailAction=3"), QStringLiteral("SendFileAction=4"), QStringLiteral("OtherAction=100")}));
    }

private:
    // Lives as long as the test object, so the contacts added once serve all the test functions.
    WidgetsTest::Environment m_env;
};

QTEST_MAIN(ActionsTest)
#include "tst_actions.moc"
