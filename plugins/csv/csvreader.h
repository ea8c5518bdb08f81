#ifndef ORVEL_CSVREADER_H
#define ORVEL_CSVREADER_H

#include <QString>
#include <QStringList>

// Reads the records of CSV text one per call, as spreadsheets and address books write them:
// fields quoted or not, doubled quotes inside quotes, line breaks inside quoted fields, CRLF, LF
// or CR line ends. The separator is the comma, semicolon or tab that the first line uses most
// (locales with a decimal comma export with semicolons), unless a "sep=" line names it.
// Malformed text never stops the reader: a stray quote is kept as text, an unterminated quoted
// field runs to the end.
class CsvReader
{
public:
    explicit CsvReader(const QString &text);

    QChar separator() const;
    bool atEnd() const;
    QStringList readRecord();

private:
    void readSeparatorLine();
    void detectSeparator();
    QString readField(bool *recordEnds);
    QString readQuotedField();
    QString readPlainField();
    bool finishField();
    bool atLineBreak() const;
    void skipLineBreak();

    const QString m_text;
    int m_position = 0;
    QChar m_separator = QLatin1Char(',');
};

#endif
