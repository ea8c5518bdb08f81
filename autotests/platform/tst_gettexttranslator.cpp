/*
 * Looks texts up in a gettext catalog through a Qt translator and compares the answers with fixed
 * German texts. The table in translate_data() drives direct calls, where a missing entry has to
 * show as a null string. The other tests install the translator and ask through
 * QCoreApplication::translate() or qsTr(), so Qt's search order and its filling of %n take part.
 * Installed translators are state of the whole application, so these tests remove theirs before
 * comparing results. Nothing here sets the language or the catalog, so both must be in place when
 * the program starts.
 */
#include "gettexttranslator.h"

#include <QCoreApplication>
#include <QTest>
#ifdef ORVEL_TEST_QML
#include <QQmlComponent>
#include <QQmlEngine>
#endif

namespace
{
// Answers everything, to show which texts the gettext translator leaves to the translators
// installed before it.
class FallbackTranslator : public QTranslator
{
public:
    // Context, disambiguation and count are ignored: "Quit" gives "fallback: Quit" for each of
    // them, so the prefix alone shows who answered.
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("fallback: ") + QString::fromUtf8(sourceText);
    }
    // installTranslator() returns false for an empty translator, and the base class calls itself
    // empty until a .qm file is loaded. Without this override the QVERIFY in installed() would
    // fail.
    bool isEmpty() const override
    {
        return false;
    }
};
}

// Runs with LANGUAGE=de and the test's own catalog (plural forms, disambiguations).
class GettextTranslatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translate_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("disambiguation");
        QTest::addColumn<int>("n");
        // A null text here means that no entry may be found; an n of -1 means that no count is
        // given.
        QTest::addColumn<QString>("expected");

        QTest::newRow("context and text") << QByteArray("Window") << QByteArray("&File") << QByteArray() << -1 << QStringLiteral("&Datei");
        QTest::newRow("other context") << QByteArray("Dialog") << QByteArray("&File") << QByteArray() << -1 << QString();
        QTest::newRow("entry without context, asked with one") << QByteArray("Window") << QByteArray("No context") << QByteArray() << -1 << QString();
        QTest::newRow("disambiguation") << QByteArray("Window") << QByteArray("Open") << QByteArray("verb") << -1 << QStringLiteral("Öffnen");
        QTest::newRow("other disambiguation") << QByteArray("Window") << QByteArray("Open") << QByteArray("adjective") << -1 << QStringLiteral("Offen");
        // The disambiguation is part of the key, so neither "Öffnen" nor "Offen" may be picked
        // when it is absent.
        QTest::newRow("without the disambiguation") << QByteArray("Window") << QByteArray("Open") << QByteArray() << -1 << QString();
        // The translator only chooses the plural form. %n stays in the text, as Qt fills it later.
        QTest::newRow("plural, one") << QByteArray("Window") << QByteArray("%n person(s) merged") << QByteArray() << 1
                                     << QStringLiteral("%n Person zusammengeführt");
        QTest::newRow("plural, two") << QByteArray("Window") << QByteArray("%n person(s) merged") << QByteArray() << 2
                                     << QStringLiteral("%n Personen zusammengeführt");
        // German uses the singular for 1 only, so 0 takes the plural.
        QTest::newRow("plural, none") << QByteArray("Window") << QByteArray("%n person(s) merged") << QByteArray() << 0
                                      << QStringLiteral("%n Personen zusammengeführt");
        QTest::newRow("plural entry without a count") << QByteArray("Window") << QByteArray("%n person(s) merged") << QByteArray() << -1
                                                      << QStringLiteral("%n Person zusammengeführt");
        QTest::newRow("count for an entry without plurals") << QByteArray("Window") << QByteArray("Only in the singular %n") << QByteArray() << 5
                                                            << QStringLiteral("Nur im Singular %n");
        QTest::newRow("untranslated, with a count") << QByteArray("Window") << QByteArray("%n unknown(s)") << QByteArray() << 2 << QString();
        QTest::newRow("empty text") << QByteArray("Window") << QByteArray("") << QByteArray() << -1 << QString();
    }

    // A text without an entry comes back null, so that Qt asks the next translator.
    void translate()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, disambiguation);
        QFETCH(int, n);
        QFETCH(QString, expected);
        const Orvel::GettextTranslator translator;
        QVERIFY(!translator.isEmpty());
        // constData() of a null QByteArray points to an empty string, so the null pointer that
        // tr() passes by default has to be given explicitly.
        const QString translated = translator.translate(context.constData(), text.constData(), disambiguation.isNull() ? nullptr : disambiguation.constData(), n);
        QCOMPARE(translated, expected);
        // QCOMPARE takes a null and an empty QString as equal, so the comparison above would miss
        // an empty answer, which would stop Qt's search.
        QCOMPARE(translated.isNull(), expected.isNull());
    }

    // Installed, it answers tr() with %n filled, and leaves what it lacks to earlier translators.
    void installed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("translated") << QByteArray("&File") << -1 << QStringLiteral("&Datei");
        QTest::newRow("plural filled") << QByteArray("%n person(s) merged") << 3 << QStringLiteral("3 Personen zusammengeführt");
        QTest::newRow("singular filled") << QByteArray("%n person(s) merged") << 1 << QStringLiteral("1 Person zusammengeführt");
        QTest::newRow("left to the next") << QByteArray("Quit") << -1 << QStringLiteral("fallback: Quit");
    }

    void installed()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, n);
        QFETCH(QString, expected);
        FallbackTranslator fallback;
        Orvel::GettextTranslator translator;
        // Qt asks the translator installed last first, so the fallback must go in before the one
        // under test.
        QVERIFY(QCoreApplication::installTranslator(&fallback));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // With a count of 3, Qt turns the chosen "%n Personen zusammengeführt" into "3 Personen
        // zusammengeführt"; with -1 it fills nothing.
        const QString translated = QCoreApplication::translate("Window", text.constData(), nullptr, n);
        // A failing QCOMPARE returns from the function at once, so the removal comes before it.
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::removeTranslator(&fallback);
        QCOMPARE(translated, expected);
    }

#ifdef ORVEL_TEST_QML
    // qsTr() in a QML file asks the application's translators, with the file's name as context.
    void qmlQsTr()
    {
        Orvel::GettextTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The file need not exist. Only its base name matters, which makes "Sample" the context of
        // both texts.
        component.setData("import QtQml 2.0\nQtObject { property string label: qsTr(\"Search\"); property string other: qsTr(\"&File\") }",
                          QUrl(QStringLiteral("file:///nowhere/Sample.qml")));
        // create() evaluates the bindings, so it must run while the translator is installed.
        // Declared after the engine, the object is also destroyed before it.
        QScopedPointer<QObject> object(component.create());
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("label").toString(), QStringLiteral("Suchen"));
        // "&File" is translated in the context "Window" only.
        QCOMPARE(object->property("other").toString(), QStringLiteral("&File"));
    }
#endif
};

// Creates the QCoreApplication that installTranslator() needs, without requiring a display.
QTEST_GUILESS_MAIN(GettextTranslatorTest)

#include "tst_gettexttranslator.moc"
