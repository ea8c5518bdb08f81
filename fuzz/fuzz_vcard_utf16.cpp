// Feeds arbitrary UTF-16 text to the vCard reader: the first byte says the byte order (bit 0:
// little-endian) and whether the text starts with a byte order mark (bit 1); the rest are the
// code units, unpaired surrogates and all. An unpaired surrogate must cost nothing but itself:
// the file reads as the same text with U+FFFD in its place would (the same cards, the same
// values), and writing it back gives the input again.

#include "vcardformat.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace
{
void check(bool ok, const char *what, const QByteArray &detail = QByteArray())
{
    if (!ok) {
        fprintf(stderr, "vCard UTF-16 mismatch: %s\n%s\n", what, detail.toHex().constData());
        abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

bool hasUnpairedSurrogate(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return true;
        }
    }
    return false;
}

// @p bytes with every unpaired surrogate code unit made U+FFFD.
QByteArray withReplacements(const QByteArray &bytes, int start, bool little)
{
    QByteArray out = bytes;
    const auto unitAt = [&out, little](int i) {
        const auto first = static_cast<unsigned char>(out.at(i));
        const auto second = static_cast<unsigned char>(out.at(i + 1));
        return little ? char16_t(first | second << 8) : char16_t(first << 8 | second);
    };
    for (int i = start; i + 1 < out.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < out.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) < 0xE000) {
            i += 2;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out[i] = char(little ? 0xFD : 0xFF);
            out[i + 1] = char(little ? 0xFF : 0xFD);
        }
    }
    return out;
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app)
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool little = data[0] & 1;
    const bool mark = data[0] & 2;
    QByteArray bytes = mark ? (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
    bytes += QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1) & ~1);
    const VCardFile file = VCardFormat::parse(bytes);
    check(file.toByteArray() == bytes, "writing the file back changed it", file.toByteArray());
    if (file.encoding == VCardFile::Utf8) {
        // Not taken for UTF-16 (no mark, no zero bytes): the 8-bit reader's business.
        return 0;
    }
    const int start = file.byteOrderMark ? 2 : 0;
    const VCardFile replaced = VCardFormat::parse(withReplacements(bytes, start, file.encoding == VCardFile::Utf16LittleEndian));
    check(replaced.encoding == file.encoding, "replacing surrogates changed the encoding read", bytes);
    check(file.cards.size() == replaced.cards.size(), "an unpaired surrogate changed the number of cards", bytes);
    for (int i = 0; i < file.cards.size(); ++i) {
        const VCardCard &card = file.cards.at(i);
        const VCardCard &other = replaced.cards.at(i);
        check(card.properties.size() == other.properties.size(), "an unpaired surrogate changed a card's lines", bytes);
        for (int p = 0; p < card.properties.size(); ++p) {
            const VCardLine &line = card.properties.at(p);
            check(!hasUnpairedSurrogate(line.value) || !line.paramValues("CHARSET").isEmpty(), "a value holds an unpaired surrogate", bytes);
            check(line.name == other.properties.at(p).name, "an unpaired surrogate changed a line's name", bytes);
            // A charset label on a line of UTF-16 text decodes its bytes its own way.
            if (!line.isBase64() && line.paramValues("CHARSET").isEmpty()) {
                check(line.value == other.properties.at(p).value, "a value reads otherwise than with U+FFFD in place", bytes);
            }
        }
    }
    return 0;
}
