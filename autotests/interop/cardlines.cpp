/*
 * Splits the text of a card into whole property lines and compares such lines without regard to
 * their order. linesExcept() and values() both unfold the card first and then pick lines by
 * propertyName(), which, like propertyValue(), depends on valueSeparator() to find where the value
 * begins. The sorted lists from linesExcept() suit difference(), whose empty result means equal.
 * Names are compared in upper case, so callers have to pass them that way.
 */
#include "cardlines.h"

#include <QRegularExpression>

#include <algorithm>

namespace OrvelTest
{

QStringList unfoldedLines(const QByteArray &card)
{
    QStringList lines;
    const QStringList physical = QString::fromUtf8(card).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : physical) {
        const bool continuation = !lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')));
        if (continuation) {
            // Drops just the one folding character; further blanks belong to the value.
            lines.last() += line.mid(1);
        } else if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

// Skips colons inside double quotes, as in TEL;TYPE="a:b":5, where the second colon is the
// separator. Returns -1 if there is none.
static int valueSeparator(const QString &line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (line.at(i) == QLatin1Char(':') && !quoted) {
            return i;
        }
    }
    return -1;
}

// For item1.TEL;TYPE=x:5 this cuts to item1.TEL;TYPE=x, then item1.TEL, then TEL. Parameters go
// before the group prefix, so a dot inside them does not count. left(-1) keeps the whole string,
// so a missing separator or semicolon does no harm.
QString propertyName(const QString &line)
{
    QString name = line.left(valueSeparator(line));
    name = name.left(name.indexOf(QLatin1Char(';')));
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
}

QString propertyValue(const QString &line)
{
    const int separator = valueSeparator(line);
    return separator < 0 ? QString() : line.mid(separator + 1);
}

QStringList linesExcept(const QByteArray &card, const QStringList &names)
{
    QStringList kept;
    const QStringList lines = unfoldedLines(card);
    for (const QString &line : lines) {
        if (!names.contains(propertyName(line))) {
            kept.append(line);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Removes one occurrence per taken line, so duplicates count: two equal lines less one leaves one.
static QStringList withoutAll(QStringList lines, const QStringList &taken)
{
    for (const QString &line : taken) {
        lines.removeOne(line);
    }
    return lines;
}

QString difference(const QStringList &expected, const QStringList &actual)
{
    const QStringList missing = withoutAll(expected, actual);
    const QStringList extra = withoutAll(actual, expected);
    if (missing.isEmpty() && extra.isEmpty()) {
        return QString();
    }
    return QLatin1String("missing:\n  ") + missing.join(QLatin1String("\n  ")) + QLatin1String("\nextra:\n  ")
        + extra.join(QLatin1String("\n  "));
}

QStringList values(const QByteArray &card, const QString &name)
{
    QStringList found;
    const QStringList lines = unfoldedLines(card);
    for (const QString &line : lines) {
        if (propertyName(line) == name) {
            found.append(propertyValue(line));
        }
    }
    return found;
}

}
