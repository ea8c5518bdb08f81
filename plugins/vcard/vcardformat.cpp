#include "vcardformat.h"

#include <QTextCodec>

#include <algorithm>
#include <iterator>

namespace
{
struct LogicalLine {
    QByteArray content; // unfolded, without line ending
    int next = 0; // offset just past the last physical line taken
    bool tooLong = false;
};

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='
        || c == ' ' || c == '\t';
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The part of a line before its value: name and parameters, quotes respected.
QByteArray header(const QByteArray &content)
{
    bool quoted = false;
    for (int i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ':' && !quoted) {
            return content.left(i);
        }
    }
    return content;
}

bool isMarker(const QByteArray &content, const char *marker)
{
    return content.trimmed().compare(marker, Qt::CaseInsensitive) == 0;
}

bool parseProperty(const QByteArray &content, VCardLine *property);

// Upper case, as ENCODING gives it (2.1 also writes it as a bare parameter); empty for none.
QByteArray transferEncoding(const VCardLine &property)
{
    return property.paramValues("ENCODING").value(0).trimmed().toUpper();
}

// The transfer encoding of the line that @p firstLine begins, read from its parameters only.
// Reading and writing both go by this, so that a value can never make its line take in the next.
QByteArray transferEncoding(const QByteArray &firstLine)
{
    VCardLine property;
    return parseProperty(firstLine, &property) ? transferEncoding(property) : QByteArray();
}

// Old Mac exports end lines with CR alone; elsewhere a lone CR is text.
char lineBreakOf(const QByteArray &data)
{
    return !data.contains('\n') && data.contains('\r') ? '\r' : '\n';
}

class LineReader
{
public:
    explicit LineReader(const QByteArray &data)
        : m_data(data)
        , m_break(lineBreakOf(data))
    {
    }

    // One physical line at @p pos: [pos, contentEnd) is its text, nextLine is past its ending.
    void physical(int pos, int *contentEnd, int *nextLine) const
    {
        int newline = m_data.indexOf(m_break, pos);
        int end = newline < 0 ? m_data.size() : newline;
        *nextLine = newline < 0 ? m_data.size() : newline + 1;
        // CR CR LF comes of a CRLF file whose line endings were converted once more.
        while (m_break == '\n' && end > pos && m_data.at(end - 1) == '\r') {
            --end;
        }
        *contentEnd = end;
    }

    LogicalLine logical(int pos) const
    {
        LogicalLine line;
        int end;
        physical(pos, &end, &line.next);
        line.content = m_data.mid(pos, end - pos);
        const QByteArray encoding = transferEncoding(line.content);
        takeFoldedLines(line, encoding == "QUOTED-PRINTABLE");
        line.tooLong = line.tooLong || line.content.size() > VCardFormat::MaxLineLength;
        if (!line.tooLong && encoding == "BASE64") {
            takeBase64Lines(line);
        }
        return line;
    }

private:
    static void append(LogicalLine &line, const char *from, int length)
    {
        if (line.tooLong) {
            return;
        }
        if (line.content.size() + length > VCardFormat::MaxLineLength) {
            line.tooLong = true;
            return;
        }
        line.content.append(from, length);
    }

    // Folded lines continue after white space; 2.1 writers also break quoted-printable values
    // with a trailing '=' (and leading white space then belongs to the value).
    void takeFoldedLines(LogicalLine &line, bool quotedPrintable) const
    {
        while (line.next < m_data.size() && !line.tooLong) {
            int nextEnd, after;
            physical(line.next, &nextEnd, &after);
            const char c = m_data.at(line.next);
            const QByteArray nextLine = QByteArray::fromRawData(m_data.constData() + line.next, nextEnd - line.next);
            if (quotedPrintable && line.content.endsWith('=') && !isMarker(nextLine, "END:VCARD")) {
                line.content.chop(1);
                append(line, m_data.constData() + line.next, nextEnd - line.next);
            } else if (c == ' ' || c == '\t') {
                append(line, m_data.constData() + line.next + 1, nextEnd - line.next - 1);
            } else {
                break;
            }
            line.next = after;
        }
    }

    // 2.1 writers often leave base64 continuation lines unindented, ending them with a blank
    // line.
    void takeBase64Lines(LogicalLine &line) const
    {
        while (line.next < m_data.size() && !line.tooLong) {
            int nextEnd, after;
            physical(line.next, &nextEnd, &after);
            const char *from = m_data.constData() + line.next;
            const int length = nextEnd - line.next;
            if (length == 0) {
                line.next = after;
                break;
            }
            if (!std::all_of(from, from + length, isBase64Char)) {
                break;
            }
            append(line, from, length);
            line.next = after;
        }
    }

    const QByteArray &m_data;
    const char m_break;
};

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size() && hexValue(in.at(i + 1)) >= 0 && hexValue(in.at(i + 2)) >= 0) {
            out.append(char(hexValue(in.at(i + 1)) * 16 + hexValue(in.at(i + 2))));
            i += 2;
        } else if (c == '=' && i == in.size() - 1) {
            // a soft break at the very end of the card
        } else {
            out.append(c);
        }
    }
    return out;
}

enum class Decoding { Exact, Lenient };

// The length of the valid UTF-8 sequence at @p i, 0 when there is none.
int utf8SequenceAt(const QByteArray &bytes, int i)
{
    const auto byte = [&bytes](int at) {
        return at < bytes.size() ? static_cast<unsigned char>(bytes.at(at)) : 0u;
    };
    const auto continuation = [&byte](int at) {
        return (byte(at) & 0xC0) == 0x80;
    };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(i + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // no overlong forms, no surrogates
        const unsigned second = byte(i + 1);
        const bool inRange = (lead != 0xE0 || second >= 0xA0) && (lead != 0xED || second < 0xA0);
        return inRange && continuation(i + 1) && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = byte(i + 1);
        const bool inRange = (lead != 0xF0 || second >= 0x90) && (lead != 0xF4 || second < 0x90);
        return inRange && continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

// Windows-1252 decodes every byte once the five it leaves undefined keep their Latin-1 (C1)
// code points, so no byte is lost.
QChar windows1252(unsigned char byte)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? QChar(high[byte - 0x80]) : QChar(byte);
}

// Looked up once: the lookup takes a global lock, and it ran for every value of every card.
QTextCodec *utf8Codec()
{
    static QTextCodec *const codec = QTextCodec::codecForMib(106);
    return codec;
}

QString fromUtf8(const char *bytes, int size)
{
    // IgnoreHeader: a byte order mark inside a value is text, not a header.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return utf8Codec()->toUnicode(bytes, size, &state);
}

// A UTF-16 code unit of a surrogate in the three bytes UTF-8 would give it (which no valid UTF-8
// holds): how a UTF-16 file's unpaired surrogates are kept in its UTF-8 text, so that the file is
// written back as it was. 0 when there is none at @p i.
char16_t encodedSurrogateAt(const QByteArray &bytes, int i)
{
    if (i + 2 >= bytes.size()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes.at(i));
    const auto second = static_cast<unsigned char>(bytes.at(i + 1));
    const auto third = static_cast<unsigned char>(bytes.at(i + 2));
    if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) {
        return 0;
    }
    return char16_t(0xD000 | (second & 0x3F) << 6 | (third & 0x3F));
}

// Valid UTF-8 sequences as UTF-8, every other byte as Windows-1252, and a kept unpaired surrogate
// as U+FFFD. Those three bytes are never UTF-8, and as Windows-1252 ("í" and two more 8-bit
// signs) no text: a card taken out of its UTF-16 file reads as it did in it.
QString decodeLeniently(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    int i = 0;
    while (i < bytes.size()) {
        const int start = i;
        int length;
        while (i < bytes.size() && (length = utf8SequenceAt(bytes, i)) > 0) {
            i += length;
        }
        text += fromUtf8(bytes.constData() + start, i - start);
        if (i >= bytes.size()) {
            break;
        }
        if (encodedSurrogateAt(bytes, i)) {
            text += QChar::ReplacementCharacter;
            i += 3;
        } else {
            text += windows1252(static_cast<unsigned char>(bytes.at(i++)));
        }
    }
    return text;
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
}

// Whether @p codec is a 16- or 32-bit encoding. A line's text is 8-bit here (UTF-16 files are
// read as UTF-8), so such a label fits only bytes with the zero bytes of wide ASCII text.
bool labelFits(const QTextCodec *codec, const QByteArray &bytes)
{
    static const int wide[] = {1000, 1001, 1013, 1014, 1015, 1017, 1018, 1019}; // UCS-2, UCS-4, UTF-16, UTF-32
    return std::find(std::begin(wide), std::end(wide), codec->mibEnum()) == std::end(wide) || bytes.contains('\0');
}

// Some codecs put U+FFFD in place of what they cannot decode without counting it (US-ASCII
// with 8-bit bytes); a replacement character that is not in the bytes marks such a loss.
bool lostText(const QString &text, const QByteArray &bytes)
{
    return text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD");
}

// Decodes @p bytes in @p charset (UTF-8 when none is given). Bytes not valid in it, or in a
// charset this system does not know, are decoded leniently rather than losing the card.
Decoding decodeText(const QByteArray &bytes, const QByteArray &charset, QString *text)
{
    if (charset.isEmpty() && isAscii(bytes)) {
        // most values: UTF-8 reads them as Latin-1 does, which is far quicker
        *text = QString::fromLatin1(bytes);
        return Decoding::Exact;
    }
    QTextCodec *codec = charset.isEmpty() ? utf8Codec() : QTextCodec::codecForName(charset);
    if (codec && !labelFits(codec, bytes)) {
        codec = utf8Codec();
    }
    if (codec) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        *text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars == 0 && state.remainingChars == 0 && !lostText(*text, bytes)) {
            return Decoding::Exact;
        }
    }
    if (isAscii(bytes)) {
        // the same in every charset a card is written in
        *text = QString::fromLatin1(bytes);
        return Decoding::Exact;
    }
    *text = decodeLeniently(bytes);
    return Decoding::Lenient;
}

bool parseProperty(const QByteArray &content, VCardLine *property)
{
    const int n = header(content).size();
    if (n == content.size()) {
        return false;
    }
    int i = 0;
    while (i < n && content.at(i) != ';') {
        ++i;
    }
    QByteArray name = content.left(i).trimmed();
    const int dot = name.indexOf('.');
    if (dot >= 0) {
        property->group = name.left(dot);
        name = name.mid(dot + 1);
        if (property->group.isEmpty() || !std::all_of(property->group.cbegin(), property->group.cend(), isNameChar)) {
            return false;
        }
    }
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isNameChar)) {
        return false;
    }
    property->name = name.toUpper();

    while (i < n && content.at(i) == ';') {
        ++i;
        const int nameStart = i;
        while (i < n && content.at(i) != '=' && content.at(i) != ';') {
            ++i;
        }
        VCardParam param;
        const QByteArray word = content.mid(nameStart, i - nameStart).trimmed();
        if (!std::all_of(word.cbegin(), word.cend(), isNameChar)) {
            return false;
        }
        if (i < n && content.at(i) == '=') {
            param.name = word.toUpper();
            do {
                ++i;
                QByteArray value;
                if (i < n && content.at(i) == '"') {
                    const int close = content.indexOf('"', i + 1);
                    if (close < 0) {
                        return false;
                    }
                    value = content.mid(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    const int start = i;
                    while (i < n && content.at(i) != ',' && content.at(i) != ';') {
                        ++i;
                    }
                    value = content.mid(start, i - start).trimmed();
                }
                param.values.append(value);
            } while (i < n && content.at(i) == ',');
        } else {
            if (word.isEmpty()) {
                continue;
            }
            // 2.1 bare values: an encoding or a type.
            const QByteArray upper = word.toUpper();
            static const QByteArrayList encodings = {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"};
            param.name = encodings.contains(upper) ? QByteArray("ENCODING") : QByteArray("TYPE");
            param.values.append(word);
            param.bare = true;
        }
        if (!param.name.isEmpty()) {
            property->params.append(param);
        }
    }
    return i == n;
}

// The value part of a line (after the first unquoted colon), decoded into text.
Decoding decodeValue(const QByteArray &content, VCardLine *property)
{
    const QByteArray raw = content.mid(header(content).size() + 1);
    const QByteArray transfer = transferEncoding(*property);
    const QByteArrayList charsets = property->paramValues("CHARSET");
    const QByteArray charset = charsets.isEmpty() ? QByteArray() : charsets.first().trimmed();
    if (transfer == "B" || transfer == "BASE64") {
        QByteArray compact = raw;
        compact.replace(' ', QByteArray()).replace('\t', QByteArray());
        property->value = QString::fromLatin1(compact);
        return Decoding::Exact;
    }
    if (transfer == "QUOTED-PRINTABLE") {
        return decodeText(decodeQuotedPrintable(raw), charset, &property->value);
    }
    return decodeText(raw, charset, &property->value);
}

int preferenceRank(const VCardLine &property)
{
    int rank = 101;
    for (const QByteArray &pref : property.paramValues("PREF")) {
        bool ok = false;
        const int value = pref.toInt(&ok);
        if (ok && value >= 1 && value < rank) {
            rank = value;
        }
    }
    if (property.hasParamValue("TYPE", "PREF")) {
        rank = std::min(rank, 1);
    }
    return rank;
}

bool is21(const VCardCard &card)
{
    return card.version.startsWith(QLatin1String("2."));
}

// 2.1 itself escapes only ';', but its readers (this one too) take a backslash as an escape.
QString escape21(const QString &text, QChar separator = QLatin1Char(';'))
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == separator) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

QByteArray encodeQuotedPrintable(const QByteArray &in, const QByteArray &eol, int firstLineUsed)
{
    QByteArray out;
    int column = firstLineUsed;
    for (const char c : in) {
        const auto byte = static_cast<unsigned char>(c);
        QByteArray piece;
        if ((byte >= 33 && byte <= 126 && c != '=') || c == ' ') {
            piece = QByteArray(1, c);
        } else {
            piece = '=' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
        if (column + piece.size() > 75) {
            out += '=' + eol;
            column = 0;
            // Readers that unfold before decoding would swallow a space here, and a line
            // reading END:VCARD would end the card.
            if (c == ' ' || c == 'E' || c == 'e') {
                piece = '=' + QByteArray::number(byte, 16).toUpper();
            }
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// Folds at 75 octets without splitting a UTF-8 sequence.
QByteArray fold(const QByteArray &line, const QByteArray &eol)
{
    QByteArray out;
    int pos = 0;
    int limit = 75;
    while (line.size() - pos > limit) {
        int cut = pos + limit;
        while (cut > pos + 1 && (static_cast<unsigned char>(line.at(cut)) & 0xC0) == 0x80) {
            --cut;
        }
        out += line.mid(pos, cut - pos) + eol + ' ';
        pos = cut;
        limit = 74;
    }
    out += line.mid(pos) + eol;
    return out;
}

// Whether the reader would take @p next into the logical line @p raw (a soft line break, a
// folded line, a base64 value running on).
bool swallows(const QByteArray &raw, const QByteArray &next)
{
    const QByteArray both = raw + next;
    return LineReader(both).logical(0).next > raw.size();
}

// Whether @p line read at @p at stays a line of its own, neither taken in by the line before it
// nor taking in the one after it (an indented END after a base64 value ended by a blank line).
bool fitsAt(const VCardCard &card, int at, const QByteArray &line)
{
    const QByteArray &before = at > 0 ? card.properties.at(at - 1).raw : card.begin;
    const QByteArray &after = at < card.properties.size() ? card.properties.at(at).raw : card.end;
    return !swallows(before, line) && !swallows(line, after);
}

// The preferred place of a new @p name line: after the last of its kind, names after VERSION,
// others at the end.
int preferredPlace(const VCardCard &card, const QByteArray &name)
{
    int after = -1;
    for (int i = 0; i < card.properties.size(); ++i) {
        if (card.properties.at(i).name == name) {
            after = i;
        }
    }
    if (after < 0 && (name == "FN" || name == "N" || name == "UID")) {
        for (int i = 0; i < card.properties.size(); ++i) {
            if (card.properties.at(i).name == "VERSION") {
                after = i;
            }
        }
    }
    return after < 0 ? card.properties.size() : after + 1;
}

// The place nearest to the preferred one where @p line fits, earlier places first; -1 for none.
int insertionPoint(const VCardCard &card, const QByteArray &name, const QByteArray &line)
{
    const int preferred = preferredPlace(card, name);
    for (int at = preferred; at >= 0; --at) {
        if (fitsAt(card, at, line)) {
            return at;
        }
    }
    for (int at = preferred + 1; at <= card.properties.size(); ++at) {
        if (fitsAt(card, at, line)) {
            return at;
        }
    }
    return -1;
}

bool insertLine(VCardCard &card, const VCardLine &property)
{
    const int at = insertionPoint(card, property.name, property.raw);
    if (at < 0) {
        return false;
    }
    card.properties.insert(at, property);
    return true;
}

// Whether @p card, read on its own, gives back the lines it holds: an edit must never make a
// line take in its neighbour, or a card lose its END.
bool readsAsWritten(const VCardCard &card)
{
    const VCardFile reread = VCardFormat::parse(card.toByteArray());
    if (reread.cards.size() != 1 || !reread.gaps.value(0).isEmpty() || !reread.gaps.value(1).isEmpty()) {
        return false;
    }
    const VCardCard &again = reread.cards.constFirst();
    if (again.begin != card.begin || again.end != card.end || again.properties.size() != card.properties.size()) {
        return false;
    }
    for (int i = 0; i < card.properties.size(); ++i) {
        if (again.properties.at(i).raw != card.properties.at(i).raw || again.properties.at(i).name != card.properties.at(i).name) {
            return false;
        }
    }
    return true;
}

// Takes @p edited as the new @p card when it reads as written.
bool commit(VCardCard &card, const VCardCard &edited)
{
    if (!readsAsWritten(edited)) {
        return false;
    }
    card = edited;
    return true;
}

// Whether @p property already reads as @p text exactly: such a line keeps its bytes. The writer
// drops carriage returns, so a text holding one is always written anew.
bool readsAs(const VCardLine &property, const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && VCardFormat::unescape(property.value) == text;
}

// Whether @p property already holds the list item @p text as a contact shows it (trimmed, a
// tel: URI as its number), so that writing a list back leaves its unchanged lines alone.
bool holds(const VCardLine &property, const QString &text)
{
    if (text.contains(QLatin1Char('\r'))) {
        return false;
    }
    const QString current = VCardFormat::unescape(property.value).trimmed();
    if (current == text) {
        return true;
    }
    return property.name == "TEL" && current.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive) && current.mid(4) == text;
}

void assign(const VCardCard &card, VCardLine &property, const QString &text, bool escaped = false)
{
    // A plain number written over a tel: URI is text again.
    const bool uriValue = text.contains(QLatin1Char(':'));
    QList<VCardParam> params;
    for (const VCardParam &param : qAsConst(property.params)) {
        if (param.name != "ENCODING" && param.name != "CHARSET" && (param.name != "VALUE" || uriValue)) {
            params.append(param);
        }
    }
    property.params = params;
    property.raw = VCardFormat::serialize(card, property, text, escaped);
    property.lenient = false;
    if (escaped) {
        property.value = text;
    } else {
        property.value = is21(card) ? escape21(text) : VCardFormat::escape(text);
    }
}
}

QByteArrayList VCardLine::paramValues(const QByteArray &name) const
{
    QByteArrayList values;
    for (const VCardParam &param : params) {
        if (param.name == name) {
            for (const QByteArray &value : param.values) {
                // TYPE="work,voice" is common in 4.0 files
                values += value.split(',');
            }
        }
    }
    return values;
}

bool VCardLine::hasParamValue(const QByteArray &name, const QByteArray &value) const
{
    const QByteArrayList values = paramValues(name);
    return std::any_of(values.cbegin(), values.cend(), [&value](const QByteArray &v) {
        return v.trimmed().compare(value, Qt::CaseInsensitive) == 0;
    });
}

bool VCardLine::isBase64() const
{
    const QByteArray encoding = transferEncoding(*this);
    return encoding == "B" || encoding == "BASE64";
}

QByteArray VCardCard::toByteArray() const
{
    QByteArray out = begin;
    for (const VCardLine &property : properties) {
        out += property.raw;
    }
    return out + end;
}

QString VCardCard::uid() const
{
    for (const VCardLine &property : properties) {
        if (property.name == "UID") {
            return VCardFormat::unescape(property.value).trimmed();
        }
    }
    return QString();
}

QList<int> VCardCard::preferredOrder(const QByteArray &name) const
{
    QList<int> order;
    for (int i = 0; i < properties.size(); ++i) {
        if (properties.at(i).name == name) {
            order.append(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return preferenceRank(properties.at(a)) < preferenceRank(properties.at(b));
    });
    return order;
}

QStringList VCardCard::texts(const QByteArray &name) const
{
    QStringList result;
    for (int index : preferredOrder(name)) {
        const QString text = VCardFormat::unescape(properties.at(index).value).trimmed();
        if (!text.isEmpty()) {
            result.append(text);
        }
    }
    return result;
}

namespace
{
constexpr char Utf16LittleEndianMark[] = "\xFF\xFE";
constexpr char Utf16BigEndianMark[] = "\xFE\xFF";

// UTF-16 without a byte order mark shows itself by the zero high bytes of its ASCII text, which
// every card starts with.
VCardFile::Encoding utf16ByZeroBytes(const QByteArray &data)
{
    if (data.size() < 2 || data.size() % 2 != 0) {
        return VCardFile::Utf8;
    }
    const int sample = int(std::min<qsizetype>(data.size(), 256));
    int evenZeros = 0;
    int oddZeros = 0;
    for (int i = 0; i < sample; ++i) {
        if (data.at(i) == '\0') {
            ++(i % 2 == 0 ? evenZeros : oddZeros);
        }
    }
    if (data.at(0) != '\0' && data.at(1) == '\0' && oddZeros > 2 * evenZeros) {
        return VCardFile::Utf16LittleEndian;
    }
    if (data.at(0) == '\0' && data.at(1) != '\0' && evenZeros > 2 * oddZeros) {
        return VCardFile::Utf16BigEndian;
    }
    return VCardFile::Utf8;
}

void detectEncoding(const QByteArray &data, VCardFile *file)
{
    file->byteOrderMark = data.startsWith(Utf16LittleEndianMark) || data.startsWith(Utf16BigEndianMark);
    if (data.startsWith(Utf16LittleEndianMark)) {
        file->encoding = VCardFile::Utf16LittleEndian;
    } else if (data.startsWith(Utf16BigEndianMark)) {
        file->encoding = VCardFile::Utf16BigEndian;
    } else {
        file->encoding = utf16ByZeroBytes(data);
    }
}

// UTF-16 text as UTF-8; false for an odd number of bytes. An unpaired surrogate is kept as the
// three bytes UTF-8 would give it, so that writing the file back gives the same bytes; its
// value reads it as U+FFFD.
bool utf16ToUtf8(const QByteArray &data, VCardFile::Encoding encoding, bool byteOrderMark, QByteArray *out)
{
    const int start = byteOrderMark ? 2 : 0;
    if ((data.size() - start) % 2 != 0) {
        return false;
    }
    const bool little = encoding == VCardFile::Utf16LittleEndian;
    const auto unitAt = [&data, little](int i) {
        const auto first = static_cast<unsigned char>(data.at(i));
        const auto second = static_cast<unsigned char>(data.at(i + 1));
        return little ? char32_t(first | second << 8) : char32_t(first << 8 | second);
    };
    out->clear();
    out->reserve((data.size() - start) / 2);
    for (int i = start; i < data.size(); i += 2) {
        char32_t code = unitAt(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < data.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | code >> 6);
            *out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += char(0xE0 | code >> 12);
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xF0 | code >> 18);
            *out += char(0x80 | ((code >> 12) & 0x3F));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }
    return true;
}

QByteArray utf8ToUtf16(const QByteArray &utf8, VCardFile::Encoding encoding, bool byteOrderMark)
{
    const bool little = encoding == VCardFile::Utf16LittleEndian;
    // A leading U+FEFF is text; unpaired surrogates kept from the file read go back as they were.
    QString text;
    text.reserve(utf8.size());
    int i = 0;
    while (i < utf8.size()) {
        const int start = i;
        int length;
        while (i < utf8.size() && (length = utf8SequenceAt(utf8, i)) > 0) {
            i += length;
        }
        text += fromUtf8(utf8.constData() + start, i - start);
        if (i >= utf8.size()) {
            break;
        }
        if (const char16_t unit = encodedSurrogateAt(utf8, i)) {
            text += QChar(unit);
            i += 3;
        } else {
            text += windows1252(static_cast<unsigned char>(utf8.at(i++)));
        }
    }
    QByteArray out;
    out.reserve(text.size() * 2 + 2);
    if (byteOrderMark) {
        out += little ? Utf16LittleEndianMark : Utf16BigEndianMark;
    }
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

QByteArray lineEndingOf(const QByteArray &line)
{
    if (line.endsWith("\r\n")) {
        return QByteArrayLiteral("\r\n");
    }
    return line.endsWith('\r') ? QByteArrayLiteral("\r") : QByteArrayLiteral("\n");
}

constexpr char Utf8Mark[] = "\xEF\xBB\xBF";

// A card while it is read.
struct PendingCard {
    VCardCard card;
    bool valid = true;
    bool finished = false;
    int depth = 1; // embedded (2.1 AGENT) cards nest
    QByteArray lastName;
    int lenientLines = 0;

    // Keeps a line that is not read as a property.
    void carry(const QByteArray &raw)
    {
        VCardLine property;
        property.raw = raw;
        card.properties.append(property);
    }
};

// Reads a file's text one logical line at a time: lines outside cards are gap text, a BEGIN line
// starts a card, and each line of a card becomes one of its properties.
class CardReader
{
public:
    CardReader(const QByteArray &data, VCardFile *file)
        : m_data(data)
        , m_lines(data)
        , m_file(file)
    {
    }

    void read()
    {
        m_pos = m_data.startsWith(Utf8Mark) ? int(sizeof(Utf8Mark)) - 1 : 0;
        while (m_pos < m_data.size()) {
            readOutsideCard();
        }
        finish();
    }

private:
    // The logical line at the current position, which moves past it; @p raw gets its bytes.
    LogicalLine nextLine(QByteArray *raw = nullptr)
    {
        const int start = m_pos;
        LogicalLine line = m_lines.logical(m_pos);
        m_pos = line.next;
        if (raw) {
            *raw = m_data.mid(start, m_pos - start);
        }
        return line;
    }

    void noteProblem(const QString &problem)
    {
        if (m_file->problem.isEmpty()) {
            m_file->problem = problem;
        }
    }

    void readOutsideCard()
    {
        const int lineStart = m_pos;
        const LogicalLine line = nextLine();
        // Exports joined into one file keep each one's byte order mark before its BEGIN line;
        // the mark stays in the text between cards.
        const int mark = line.content.startsWith(Utf8Mark) ? int(sizeof(Utf8Mark)) - 1 : 0;
        if (isMarker(line.content.mid(mark), "BEGIN:VCARD")) {
            readCard(lineStart + mark);
        } else {
            m_sawText = m_sawText || !line.content.trimmed().isEmpty();
        }
    }

    void readCard(int cardStart)
    {
        PendingCard pending;
        pending.card.begin = m_data.mid(cardStart, m_pos - cardStart);
        pending.card.eol = lineEndingOf(pending.card.begin);
        while (!pending.finished && m_pos < m_data.size()) {
            readCardLine(pending);
        }
        keepCard(pending, cardStart);
    }

    void readCardLine(PendingCard &pending)
    {
        const int lineStart = m_pos;
        QByteArray raw;
        const LogicalLine line = nextLine(&raw);
        if (isMarker(line.content, "END:VCARD")) {
            readEnd(pending, raw);
        } else if (isMarker(line.content, "BEGIN:VCARD")) {
            readInnerBegin(pending, raw, lineStart);
        } else if (pending.depth > 1 || line.content.trimmed().isEmpty()) {
            pending.carry(raw);
        } else {
            readProperty(pending, line, raw);
        }
    }

    void readEnd(PendingCard &pending, const QByteArray &raw)
    {
        if (--pending.depth > 0) {
            pending.carry(raw);
            return;
        }
        pending.card.end = raw;
        pending.finished = true;
    }

    void readInnerBegin(PendingCard &pending, const QByteArray &raw, int lineStart)
    {
        if (pending.depth == 1 && pending.lastName != "AGENT") {
            // the card before lost its END: this line starts the next one
            m_pos = lineStart;
            pending.valid = false;
            noteProblem(QStringLiteral("truncated card"));
            pending.finished = true;
            return;
        }
        // an embedded card (2.1 AGENT): kept, not read
        ++pending.depth;
        pending.carry(raw);
    }

    void readProperty(PendingCard &pending, const LogicalLine &line, const QByteArray &raw)
    {
        if (line.tooLong) {
            noteProblem(QStringLiteral("line too long"));
            pending.valid = false;
            pending.carry(raw);
            return;
        }
        VCardLine property;
        if (!parseProperty(line.content, &property)) {
            noteProblem(QStringLiteral("malformed line"));
            pending.carry(raw);
            return;
        }
        property.lenient = decodeValue(line.content, &property) == Decoding::Lenient;
        pending.lenientLines += property.lenient ? 1 : 0;
        property.raw = raw;
        pending.lastName = property.name;
        if (property.name == "VERSION") {
            pending.card.version = property.value.trimmed();
        }
        if (property.name == "AGENT" && isMarker(property.value.toUtf8(), "BEGIN:VCARD")) {
            // an embedded card begun on the AGENT line itself
            ++pending.depth;
        }
        pending.card.properties.append(property);
    }

    // Exports that forget the last END:VCARD end with a whole line; a file that stops in the
    // middle of a line is taken as one still being written.
    bool endsAfterWholeLine() const
    {
        return m_data.endsWith(lineBreakOf(m_data));
    }

    void keepCard(PendingCard &pending, int cardStart)
    {
        if (!pending.finished && (pending.depth > 1 || !endsAfterWholeLine())) {
            noteProblem(QStringLiteral("truncated card"));
            return;
        }
        if (!pending.valid) {
            return;
        }
        if (pending.card.version.isEmpty()) {
            pending.card.version = QStringLiteral("3.0");
        }
        m_file->gaps.append(m_data.mid(m_gapStart, cardStart - m_gapStart));
        m_file->cards.append(pending.card);
        m_file->lenientCards += pending.lenientLines > 0 ? 1 : 0;
        m_file->lenientLines += pending.lenientLines;
        m_gapStart = m_pos;
    }

    void finish()
    {
        m_file->gaps.append(m_data.mid(m_gapStart));
        if (m_file->cards.isEmpty() && m_sawText) {
            noteProblem(QStringLiteral("no vCard data"));
        }
    }

    const QByteArray &m_data;
    const LineReader m_lines;
    VCardFile *m_file;
    int m_pos = 0;
    int m_gapStart = 0;
    bool m_sawText = false;
};

// The file's text as UTF-8 (8-bit text as it is); false, with the problem noted, when it is not
// text at all.
bool readText(const QByteArray &input, VCardFile *file, QByteArray *text)
{
    detectEncoding(input, file);
    if (file->encoding == VCardFile::Utf8) {
        *text = input;
    } else if (!utf16ToUtf8(input, file->encoding, file->byteOrderMark, text)) {
        file->problem = QStringLiteral("invalid UTF-16 text");
        return false;
    }
    // A stray NUL byte in a value does not make a file of cards binary.
    if (text->contains('\0') && !text->toUpper().contains("BEGIN:VCARD")) {
        file->problem = QStringLiteral("binary data");
        return false;
    }
    return true;
}

// Whether @p removed, @p file without its card at @p index, still reads as the other cards.
bool othersReadAsBefore(const VCardFile &file, int index, const VCardFile &removed)
{
    const VCardFile reread = VCardFormat::parse(removed.toByteArray());
    if (reread.cards.size() != removed.cards.size()) {
        return false;
    }
    for (int i = 0; i < reread.cards.size(); ++i) {
        if (reread.cards.at(i).toByteArray() != file.cards.at(i < index ? i : i + 1).toByteArray()) {
            return false;
        }
    }
    return true;
}
}

QByteArray VCardFile::toByteArray() const
{
    QByteArray out;
    for (int i = 0; i < cards.size(); ++i) {
        out += gaps.value(i) + cards.at(i).toByteArray();
    }
    out += gaps.value(cards.size());
    return encoding == Utf8 ? out : utf8ToUtf16(out, encoding, byteOrderMark);
}

VCardFile VCardFormat::parse(const QByteArray &input)
{
    VCardFile file;
    QByteArray text;
    if (!readText(input, &file, &text)) {
        // kept as it is, unread
        file.encoding = VCardFile::Utf8;
        file.byteOrderMark = false;
        file.gaps.append(input);
        return file;
    }
    CardReader(text, &file).read();
    return file;
}

bool VCardFormat::removeCard(VCardFile &file, int index)
{
    if (index < 0 || index >= file.cards.size()) {
        return false;
    }
    VCardFile removed = file;
    const QByteArray before = file.gaps.at(index);
    const QByteArray after = file.gaps.at(index + 1);
    removed.cards.removeAt(index);
    removed.gaps.removeAt(index + 1);
    // The last line before the card could take in the first one after it (a base64 value runs
    // on over lines of base64 letters); a line break between them ends it as the card did.
    for (const QByteArray &between : {QByteArray(), file.cards.at(index).eol}) {
        removed.gaps[index] = before + between + after;
        if (othersReadAsBefore(file, index, removed)) {
            file = removed;
            return true;
        }
    }
    // A card that lost its END before this one would take in what follows.
    return false;
}

QString VCardFormat::text(const QByteArray &bytes)
{
    return decodeLeniently(bytes);
}

QString VCardFormat::unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('\\'))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                out += QLatin1Char('\n');
            } else if (next == QLatin1Char(',') || next == QLatin1Char(';') || next == QLatin1Char('\\') || next == QLatin1Char(':')) {
                out += next;
            } else {
                out += c;
                out += next;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QStringList VCardFormat::split(const QString &text, QChar separator)
{
    QStringList parts = splitEscaped(text, separator);
    for (QString &part : parts) {
        part = unescape(part);
    }
    return parts;
}

QStringList VCardFormat::splitEscaped(const QString &text, QChar separator)
{
    QStringList parts;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (text.at(i) == separator) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

QString VCardFormat::escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c != QLatin1Char('\r')) {
            out += c;
        }
    }
    return out;
}

QByteArray VCardFormat::serialize(const VCardCard &card, const VCardLine &property, const QString &text, bool escaped)
{
    QByteArray line;
    if (!property.group.isEmpty()) {
        line += property.group + '.';
    }
    line += property.name;
    for (const VCardParam &param : property.params) {
        // A garbled parameter would garble the line it is written into.
        const QByteArray &word = param.bare ? param.values.value(0) : param.name;
        if (word.isEmpty() || !std::all_of(word.cbegin(), word.cend(), isNameChar)) {
            continue;
        }
        line += ';';
        if (param.bare) {
            line += param.values.value(0);
            continue;
        }
        line += param.name + '=';
        for (int i = 0; i < param.values.size(); ++i) {
            // A quote cannot be written inside a parameter value.
            const QByteArray value = QByteArray(param.values.at(i)).replace('"', QByteArray());
            if (i > 0) {
                line += ',';
            }
            const bool quote = value.contains(':') || value.contains(';') || value.contains(',');
            line += quote ? '"' + value + '"' : value;
        }
    }

    if (is21(card)) {
        QString value = text;
        value.remove(QLatin1Char('\r'));
        if (!escaped) {
            value = escape21(value);
        }
        const QByteArray utf8 = value.toUtf8();
        const bool plain = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) {
            return c >= 32 && c < 127;
        });
        if (plain) {
            return line + ':' + utf8 + card.eol;
        }
        line += ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
        return line + encodeQuotedPrintable(utf8, card.eol, line.size()) + card.eol;
    }
    return fold(line + ':' + (escaped ? text : escape(text)).toUtf8(), card.eol);
}

bool VCardFormat::canWrite(const QString &text)
{
    return unwritableCharacter(text).isEmpty();
}

QString VCardFormat::unwritableCharacter(const QString &text)
{
    const auto codePoint = [](QChar c) {
        return QLatin1String("U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return QStringLiteral("the unpaired surrogate %1 (half of a UTF-16 pair)").arg(codePoint(c));
        } else if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            return QStringLiteral("the control character %1").arg(codePoint(c));
        }
    }
    return QString();
}

bool VCardFormat::setStructured(VCardCard &card, const QByteArray &name, const QStringList &parts, QChar separator)
{
    QStringList escapedParts;
    for (const QString &part : parts) {
        if (!canWrite(part)) {
            return false;
        }
        escapedParts.append(is21(card) ? escape21(part, separator) : escape(part));
    }
    const QString text = escapedParts.join(separator);
    VCardCard edited = card;
    for (VCardLine &property : edited.properties) {
        if (property.name == name) {
            assign(edited, property, text, true);
            return commit(card, edited);
        }
    }
    VCardLine property;
    property.name = name;
    assign(edited, property, text, true);
    return insertLine(edited, property) && commit(card, edited);
}

bool VCardFormat::setText(VCardCard &card, const QByteArray &name, const QString &text)
{
    if (!canWrite(text)) {
        return false;
    }
    VCardCard edited = card;
    for (VCardLine &property : edited.properties) {
        if (property.name == name) {
            if (!readsAs(property, text)) {
                assign(edited, property, text);
            }
            return commit(card, edited);
        }
    }
    VCardLine property;
    property.name = name;
    assign(edited, property, text);
    return insertLine(edited, property) && commit(card, edited);
}

bool VCardFormat::setTexts(VCardCard &card, const QByteArray &name, const QStringList &values)
{
    QStringList wanted;
    for (const QString &value : values) {
        if (!canWrite(value)) {
            return false;
        }
        if (!value.trimmed().isEmpty()) {
            wanted.append(value.trimmed());
        }
    }
    VCardCard edited = card;
    const QList<int> order = edited.preferredOrder(name);
    const int kept = std::min(order.size(), wanted.size());
    for (int i = 0; i < kept; ++i) {
        VCardLine &property = edited.properties[order.at(i)];
        if (!holds(property, wanted.at(i))) {
            assign(edited, property, wanted.at(i));
        }
    }
    QList<int> extra = order.mid(kept);
    std::sort(extra.begin(), extra.end(), std::greater<int>());
    for (int index : qAsConst(extra)) {
        edited.properties.removeAt(index);
    }
    for (int i = kept; i < wanted.size(); ++i) {
        VCardLine property;
        property.name = name;
        assign(edited, property, wanted.at(i));
        if (!insertLine(edited, property)) {
            return false;
        }
    }
    return commit(card, edited);
}

bool VCardFormat::setPreferredText(VCardCard &card, const QByteArray &name, const QString &value)
{
    if (!canWrite(value)) {
        return false;
    }
    VCardCard edited = card;
    const QList<int> order = edited.preferredOrder(name);
    if (value.trimmed().isEmpty()) {
        if (!order.isEmpty()) {
            edited.properties.removeAt(order.first());
        }
        return commit(card, edited);
    }
    if (!order.isEmpty()) {
        VCardLine &property = edited.properties[order.first()];
        if (!holds(property, value.trimmed())) {
            assign(edited, property, value.trimmed());
        }
        return commit(card, edited);
    }
    VCardLine property;
    property.name = name;
    assign(edited, property, value.trimmed());
    return insertLine(edited, property) && commit(card, edited);
}
