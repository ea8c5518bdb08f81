/*
 * Cuts CSV text into records by moving one position forward through an unchanging string. The
 * constructor settles the separator before any record is read, so the first readRecord() starts at
 * the header or just past a "sep=" line. Callers test atEnd() before each readRecord(), because at
 * the end it still returns a record with one empty field.
 */
#include "csvreader.h"

namespace
{
const QChar quote = QLatin1Char('"');
const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

QString withUnixLineBreaks(QString text)
{
    // CRLF goes first; otherwise its CR would become a second line feed.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
}

CsvReader::CsvReader(const QString &text)
    : m_text(text)
{
    readSeparatorLine();
    // A hint line moves the position to 5 or beyond, so 0 means that none was found.
    if (m_position == 0) {
        detectSeparator();
    }
}

QChar CsvReader::separator() const
{
    return m_separator;
}

bool CsvReader::atEnd() const
{
    return m_position >= m_text.size();
}

QStringList CsvReader::readRecord()
{
    QStringList fields;
    bool recordEnds = false;
    while (!recordEnds) {
        fields.append(readField(&recordEnds));
    }
    return fields;
}

// Excel's hint line: "sep=;" names the separator and is not a record.
void CsvReader::readSeparatorLine()
{
    if (m_text.size() < 5 || !m_text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive) || isLineBreak(m_text.at(4))) {
        return;
    }
    const int after = 5;
    // More text after the fifth character makes this an ordinary record: "sep=;x" is kept as data.
    if (after < m_text.size() && !isLineBreak(m_text.at(after))) {
        return;
    }
    m_separator = m_text.at(4);
    m_position = after;
    skipLineBreak();
}

// Counts the candidates in the first line, outside quotes; a tie keeps the comma.
void CsvReader::detectSeparator()
{
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    // A line break inside quotes does not end the header. A doubled quote flips the state twice
    // and so leaves it as it was.
    for (int i = 0; i < m_text.size() && (quoted || !isLineBreak(m_text.at(i))); ++i) {
        const QChar c = m_text.at(i);
        if (c == quote) {
            quoted = !quoted;
        }
        for (int k = 0; k < 3 && !quoted; ++k) {
            counts[k] += c == candidates[k] ? 1 : 0;
        }
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        // For "a;b;c,d" the counts are 1, 2, 0, so the semicolon wins.
        best = counts[k] > counts[best] ? k : best;
    }
    m_separator = candidates[best];
}

QString CsvReader::readField(bool *recordEnds)
{
    // Only a quote in first place opens a quoted field: "ab"c gives abc, while a later quote is
    // text.
    QString field = !atEnd() && m_text.at(m_position) == quote ? readQuotedField() : QString();
    field += readPlainField();
    *recordEnds = finishField();
    return field;
}

// From the opening quote to the closing one; what follows the closing quote up to the
// separator is read as plain text by the caller.
QString CsvReader::readQuotedField()
{
    QString field;
    ++m_position;
    while (!atEnd()) {
        const int close = m_text.indexOf(quote, m_position);
        if (close < 0) {
            field += QStringView(m_text).mid(m_position);
            m_position = m_text.size();
            break;
        }
        field += QStringView(m_text).mid(m_position, close - m_position);
        m_position = close + 1;
        // A second quote right after the first stands for one literal quote and the field goes on.
        if (atEnd() || m_text.at(m_position) != quote) {
            break;
        }
        field += quote;
        ++m_position;
    }
    return withUnixLineBreaks(field);
}

QString CsvReader::readPlainField()
{
    const int start = m_position;
    // atEnd() has to come first, as atLineBreak() reads the character without a bounds check.
    while (!atEnd() && m_text.at(m_position) != m_separator && !atLineBreak()) {
        ++m_position;
    }
    return m_text.mid(start, m_position - start);
}

// Steps over what ended the field; true when that was the end of the record.
bool CsvReader::finishField()
{
    if (atEnd()) {
        return true;
    }
    if (m_text.at(m_position) == m_separator) {
        ++m_position;
        // The record goes on even when the separator was the last character, so "a," yields "a"
        // and an empty field.
        return false;
    }
    skipLineBreak();
    return true;
}

bool CsvReader::atLineBreak() const
{
    return isLineBreak(m_text.at(m_position));
}

void CsvReader::skipLineBreak()
{
    // Takes one CR, LF or CRLF at most, so a following blank line remains a record of its own.
    if (!atEnd() && m_text.at(m_position) == QLatin1Char('\r')) {
        ++m_position;
    }
    if (!atEnd() && m_text.at(m_position) == QLatin1Char('\n')) {
        ++m_position;
    }
}
