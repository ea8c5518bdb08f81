#include "gettexttranslator.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

namespace
{
// One text of the applications as Qt asks for it.
struct AppText {
    QByteArray context;
    QByteArray source;
    QByteArray disambiguation;
    bool plural = false;
};

// The messages of a Qt Linguist file, as lupdate wrote them from the sources.
QList<AppText> readTexts(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<AppText> texts;
    QByteArray context;
    AppText text;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("message")) {
                text = AppText{context, {}, {}, xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes")};
            } else if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText().toUtf8();
            } else if (xml.name() == QLatin1String("source")) {
                text.source = xml.readElementText().toUtf8();
            } else if (xml.name() == QLatin1String("comment")) {
                text.disambiguation = xml.readElementText().toUtf8();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            texts.append(text);
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
    }
    return texts;
}
}

// Every text that People and People QML translate has a German entry in the catalog.
class CatalogCoverageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyAppTextIsTranslated()
    {
#ifdef ORVEL_NO_LUPDATE
        QSKIP("Qt's lupdate was not found when the build was configured");
#else
        QString error;
        const QList<AppText> texts = readTexts(QStringLiteral(ORVEL_APP_TEXTS), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // lupdate found the texts of both applications, the QML file's among them.
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const AppText &text) { return text.context == "PeopleWindow"; }));
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const AppText &text) { return text.context == "people"; }));

        const Orvel::GettextTranslator translator;
        QStringList missing;
        for (const AppText &text : texts) {
            const char *disambiguation = text.disambiguation.isEmpty() ? nullptr : text.disambiguation.constData();
            // A text with a count needs its singular and its plural.
            const QList<int> counts = text.plural ? QList<int>{1, 2} : QList<int>{-1};
            for (int n : counts) {
                if (translator.translate(text.context.constData(), text.source.constData(), disambiguation, n).isNull()) {
                    missing.append(QStringLiteral("%1: \"%2\"%3").arg(QString::fromUtf8(text.context), QString::fromUtf8(text.source),
                                                                      n < 0 ? QString() : QStringLiteral(" (n=%1)").arg(n)));
                }
            }
        }
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no German entry in po/de.po for:\n") + missing.join(QLatin1Char('\n'))));
#endif
    }
};

QTEST_GUILESS_MAIN(CatalogCoverageTest)

#include "tst_catalogcoverage.moc"
