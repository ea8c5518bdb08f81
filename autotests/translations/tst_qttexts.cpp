#include "gettexttranslator.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

// The buttons Qt labels for the applications' dialogs and message boxes (OK, Cancel, Close)
// come from the same catalog, so that a German dialog has no English button.
class QtTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

    void standardButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << QStringLiteral("OK");
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Abbrechen");
        QTest::newRow("Close") << int(QDialogButtonBox::Close) << QStringLiteral("Schließen");
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << QStringLiteral("&Ja");
        QTest::newRow("No") << int(QDialogButtonBox::No) << QStringLiteral("&Nein");
        QTest::newRow("Apply") << int(QDialogButtonBox::Apply) << QStringLiteral("Anwenden");
    }

    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, expected);
        const auto standard = static_cast<QDialogButtonBox::StandardButton>(button);
        QDialogButtonBox box(standard);
        QCOMPARE(box.button(standard)->text(), expected);
    }

private:
    Orvel::GettextTranslator m_translator;
};

QTEST_MAIN(QtTextsTest)

#include "tst_qttexts.moc"
