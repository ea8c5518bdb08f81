// Every text the command translates has a German entry in the catalog: the texts are those
// xgettext finds in the command's sources, as the catalog is looked up.

#include "orveli18n.h"

#include <QFile>
#include <QTest>

#include <algorithm>

namespace
{
struct CommandText {
    QByteArray context;
    QByteArray text;
};

// The C string of a line "KEYWORD \"...\"" or "\"...\"", its escapes undone.
QByteArray unquoted(const QByteArray &line)
{
    const int open = line.indexOf('"');
    const int close = line.lastIndexOf('"');
    QByteArray text;
    for (int i = open + 1; i < close; ++i) {
        char c = line.at(i);
        if (c == '\\' && i + 1 < close) {
            c = line.at(++i);
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        text.append(c);
    }
    return text;
}

// The entries of a template xgettext wrote, but for its header.
QList<CommandText> readTemplate(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<CommandText> texts;
    CommandText entry;
    QByteArray *field = nullptr;
    const auto finish = [&]() {
        if (!entry.text.isEmpty()) {
            texts.append(entry);
        }
        entry = CommandText();
        field = nullptr;
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("msgctxt ")) {
            finish();
            field = &entry.context;
            *field = unquoted(line);
        } else if (line.startsWith("msgid ")) {
            // A msgctxt just before belongs to this msgid.
            if (field != &entry.context) {
                finish();
            }
            field = &entry.text;
            *field = unquoted(line);
        } else if (line.startsWith("msgstr")) {
            field = nullptr;
        } else if (line.startsWith('"') && field) {
            field->append(unquoted(line));
        }
    }
    finish();
    return texts;
}
}

class OrvelCatalogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCommandTextIsTranslated()
    {
#ifdef ORVEL_NO_XGETTEXT
        QSKIP("xgettext was not found when the build was configured");
#else
        QString error;
        const QList<CommandText> texts = readTemplate(QStringLiteral(ORVEL_COMMAND_TEXTS), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // xgettext saw each way the command marks a text: i18n(), i18nc(), i18nd() and the tables.
        const auto has = [&texts](const char *context, const char *text) {
            return std::any_of(texts.cbegin(), texts.cend(), [&](const CommandText &each) {
                return each.context == context && each.text == text;
            });
        };
        QVERIFY(has("", "no command given"));
        QVERIFY(has("@label person's property", "E-mail"));
        QVERIFY(has("", "Usage: orvel [options] %1\n\n%2\nExample: orvel %3\n\n%4%5"));
        QVERIFY(has("", "delete a contact from its address book"));

        QStringList missing;
        for (const CommandText &text : texts) {
            if (Orvel::i18ndLookup("orvel5", text.context.constData(), text.text.constData(), -1).isNull()) {
                missing.append(text.context.isEmpty() ? QStringLiteral("\"%1\"").arg(QString::fromUtf8(text.text))
                                                      : QStringLiteral("%1: \"%2\"").arg(QString::fromUtf8(text.context), QString::fromUtf8(text.text)));
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no German entry in po/de.po for:\n") + missing.join(QLatin1Char('\n'))));
#endif
    }
};

QTEST_GUILESS_MAIN(OrvelCatalogTest)

#include "tst_orvelcatalog.moc"
