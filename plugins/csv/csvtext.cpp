#include "csvtext.h"

namespace
{
// Windows-1252 differs from Latin-1 only in 0x80-0x9f. The five bytes it leaves undefined
// become U+FFFD rather than C1 controls, which no address book means.
const char16_t cp1252High[32] = {
    0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd,
    0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178,
};

bool startsWith(const QByteArray &bytes, const char *mark, int length)
{
    return bytes.size() >= length && bytes.startsWith(QByteArray::fromRawData(mark, length));
}

QString fromUtf16(const QByteArray &bytes, int skip, bool littleEndian)
{
    QString text;
    text.reserve((bytes.size() - skip) / 2);
    // An odd last byte is half a unit: dropped.
    for (int i = skip; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<uchar>(bytes.at(i));
        const auto second = static_cast<uchar>(bytes.at(i + 1));
        text.append(QChar(littleEndian ? ushort(first | second << 8) : ushort(second | first << 8)));
    }
    return text;
}

QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<uchar>(c);
        text.append(byte >= 0x80 && byte < 0xa0 ? QChar(cp1252High[byte - 0x80]) : QChar(byte));
    }
    return text;
}

// Valid UTF-8 and only that survives the round trip unchanged.
bool decodesAsUtf8(const QByteArray &bytes, QString *text)
{
    *text = QString::fromUtf8(bytes);
    return text->toUtf8() == bytes;
}
}

CsvText decodeCsvText(const QByteArray &bytes)
{
    CsvText result;
    if (startsWith(bytes, "\xef\xbb\xbf", 3)) {
        result.text = QString::fromUtf8(bytes.mid(3));
        result.encoding = CsvEncoding::Utf8WithBom;
    } else if (startsWith(bytes, "\xff\xfe", 2)) {
        result.text = fromUtf16(bytes, 2, true);
        result.encoding = CsvEncoding::Utf16LE;
    } else if (startsWith(bytes, "\xfe\xff", 2)) {
        result.text = fromUtf16(bytes, 2, false);
        result.encoding = CsvEncoding::Utf16BE;
    } else if (!decodesAsUtf8(bytes, &result.text)) {
        result.text = fromWindows1252(bytes);
        result.encoding = CsvEncoding::Windows1252;
    }
    return result;
}
