#ifndef ORVEL_CSVTEXT_H
#define ORVEL_CSVTEXT_H

#include <QByteArray>
#include <QString>

// How the bytes of an export were read. Address-book exports carry no charset declaration:
// a byte order mark, or else valid UTF-8, or else Windows-1252 (what Outlook writes by default).
enum class CsvEncoding { Utf8, Utf8WithBom, Utf16LE, Utf16BE, Windows1252 };

struct CsvText {
    QString text;
    CsvEncoding encoding = CsvEncoding::Utf8;
};

CsvText decodeCsvText(const QByteArray &bytes);

#endif
