/*
 * Carries the text of a command between the program and the standard streams, and turns contact
 * values into text or JSON. Error text, details and progress share stderr, so an error first
 * erases the progress line; what the caller writes to out() goes to stdout. Messages for stderr
 * pass through plainText(), while text written to out() is the caller's to clean. plainValue() and
 * jsonValue() sort a value by type in the same order, one for people and one for programs.
 */
#include "console.h"
#include "orveli18n.h"
#include "orvelqtcompat_p.h"

#include <Orvel/abstractcontact.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

Console::Console()
    : m_in(stdin)
    , m_out(stdout)
    , m_err(stderr)
    , m_errorIsTerminal(isatty(STDERR_FILENO))
{
    OrvelQt::setUtf8(m_in);
    OrvelQt::setUtf8(m_out);
    OrvelQt::setUtf8(m_err);
}

QTextStream &Console::out()
{
    return m_out;
}

void Console::error(const QString &message)
{
    progress(QString());
    // Both streams may be the same terminal, so buffered output goes first to keep the order of
    // writing.
    m_out.flush();
    m_err << "orvel: " << plainText(message) << '\n';
    m_err.flush();
}

void Console::detail(const QString &line)
{
    m_out.flush();
    m_err << plainText(line) << '\n';
    m_err.flush();
}

bool Console::errorIsTerminal() const
{
    return m_errorIsTerminal;
}

bool Console::outIsTerminal() const
{
    return isatty(STDOUT_FILENO);
}

bool Console::isInteractive() const
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// Returns a null string at the end of input and an empty one for a bare Enter; isEmpty() holds for
// both.
QString Console::ask(const QString &question)
{
    m_out << question;
    m_out.flush();
    const QString answer = m_in.readLine();
    return answer.isNull() ? QString() : answer.trimmed();
}

// Replaces the current progress line; empty text erases it, and does nothing when none is shown.
void Console::progress(const QString &text)
{
    // Escape codes belong on a terminal; in a file or a pipe they would be noise in the log.
    if ((text.isEmpty() && !m_progressShown) || !m_errorIsTerminal) {
        return;
    }
    // Carriage return, then erase to the end of the line.
    m_err << "\r\033[K" << plainText(text);
    m_err.flush();
    m_progressShown = !text.isEmpty();
}

QString plainText(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const ushort u = c.unicode();
        // Other_Control takes in escape, tab and newline; the two ranges are marks that reorder
        // bidirectional text. Each becomes one space, so "a\nb" gives "a b" and stays on one line.
        if (c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
            c = QLatin1Char(' ');
        }
    }
    return result;
}

namespace
{
QStringList texts(const QVariant &value)
{
    QStringList list;
    const QVariantList items = value.toList();
    for (const QVariant &item : items) {
        const QString text = item.toString();
        if (!text.isEmpty()) {
            list.append(text);
        }
    }
    return list;
}

bool isList(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList;
}
}

QString plainValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        return QString();
    }
    if (value.userType() == QMetaType::QImage) {
        const QImage image = value.value<QImage>();
        return image.isNull() ? QString() : Orvel::i18n("image %1x%2", image.width(), image.height());
    }
    if (value.userType() == QMetaType::QUrl) {
        return plainText(value.toUrl().toDisplayString());
    }
    if (isList(value)) {
        return plainText(texts(value).join(QLatin1String(", ")));
    }
    if (key == Orvel::AbstractContact::VCardProperty) {
        // The size is counted in UTF-8 bytes, not characters: "é" counts as 2.
        const QByteArray data = value.toString().toUtf8();
        return data.isEmpty() ? QString() : Orvel::i18n("%1 bytes (orvel show --json has the card)", data.size());
    }
    // URLs and string lists can convert to a string too, so their own branches must come earlier.
    if (value.canConvert<QString>()) {
        return plainText(value.toString());
    }
    return QStringLiteral("(%1)").arg(QLatin1String(value.typeName()));
}

// Undefined, given for an invalid value or null image, makes QJsonObject leave the key out.
QJsonValue jsonValue(const QVariant &value)
{
    if (!value.isValid()) {
        return QJsonValue(QJsonValue::Undefined);
    }
    if (value.userType() == QMetaType::QImage) {
        const QImage image = value.value<QImage>();
        if (image.isNull()) {
            return QJsonValue(QJsonValue::Undefined);
        }
        return QJsonObject{{QStringLiteral("width"), image.width()}, {QStringLiteral("height"), image.height()}};
    }
    if (value.userType() == QMetaType::QUrl) {
        return value.toUrl().toString();
    }
    if (isList(value)) {
        return QJsonArray::fromStringList(texts(value));
    }
    // Numbers and booleans convert as well, so 5 becomes the string "5".
    if (value.userType() == QMetaType::QString || value.canConvert<QString>()) {
        return value.toString();
    }
    return QJsonValue::fromVariant(value);
}
