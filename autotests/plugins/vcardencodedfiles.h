#ifndef ORVELTEST_VCARDENCODEDFILES_H
#define ORVELTEST_VCARDENCODEDFILES_H

#include <QByteArray>
#include <QString>
#include <QTest>
#include <QTextCodec>

namespace OrvelTest
{

// @p text (UTF-8) in @p codec without a byte order mark, written by Qt's codec rather than the
// reader's own.
inline QByteArray encode(const QByteArray &text, const QByteArray &codec)
{
    const QString unicode = QString::fromUtf8(text);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(unicode.constData(), unicode.size(), &state);
}

// Rows "mark", "codec", "eol" and "remove": the encodings, byte order marks and line endings
// files are found in, each to be edited and to have a card deleted. The format and the source
// are held to the same list, so that neither is tried on fewer files than the other.
inline void addEncodedFileRows()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<bool>("remove");

    const struct {
        const char *name;
        QByteArray mark;
        QByteArray codec;
        QByteArray eol;
    } files[] = {
        {"UTF-16 LE with a byte order mark", "\xFF\xFE", "UTF-16LE", "\r\n"},
        {"UTF-16 BE with a byte order mark", "\xFE\xFF", "UTF-16BE", "\r\n"},
        {"UTF-16 LE without a byte order mark", "", "UTF-16LE", "\r\n"},
        {"UTF-16 BE without a byte order mark", "", "UTF-16BE", "\r\n"},
        {"UTF-16 LE without a byte order mark, LF", "", "UTF-16LE", "\n"},
        {"UTF-8, CR only", "", "UTF-8", "\r"},
    };
    for (const auto &file : files) {
        QTest::addRow("%s, edit", file.name) << file.mark << file.codec << file.eol << false;
        QTest::addRow("%s, delete", file.name) << file.mark << file.codec << file.eol << true;
    }
}

}

#endif
