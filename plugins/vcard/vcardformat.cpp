#include "vcardformat.h"

#include <QTextCodec>

#include <algorithm>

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

class LineReader
{
public:
    explicit LineReader(const QByteArray &data)
        : m_data(data)
    {
    }

    // One physical line at @p pos: [pos, contentEnd) is its text, nextLine is past its ending.
    void physical(int pos, int *contentEnd, int *nextLine) const
    {
        int newline = m_data.indexOf('\n', pos);
        int end = newline < 0 ? m_data.size() : newline;
        *nextLine = newline < 0 ? m_data.size() : newline + 1;
        if (end > pos && m_data.at(end - 1) == '\r') {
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
        const int size = m_data.size();
        const QByteArray encoding = transferEncoding(line.content);
        const bool quotedPrintable = encoding == "QUOTED-PRINTABLE";

        auto append = [&line](const char *from, int length) {
            if (line.tooLong) {
                return;
            }
            if (line.content.size() + length > VCardFormat::MaxLineLength) {
                line.tooLong = true;
                return;
            }
            line.content.append(from, length);
        };

        // Folded lines continue after white space; 2.1 writers also break quoted-printable
        // values with a trailing '=' (and leading white space then belongs to the value).
        while (line.next < size && !line.tooLong) {
            int nextEnd, after;
            physical(line.next, &nextEnd, &after);
            const char c = m_data.at(line.next);
            const QByteArray nextLine = QByteArray::fromRawData(m_data.constData() + line.next, nextEnd - line.next);
            if (quotedPrintable && line.content.endsWith('=') && !isMarker(nextLine, "END:VCARD")) {
                line.content.chop(1);
                append(m_data.constData() + line.next, nextEnd - line.next);
            } else if (c == ' ' || c == '\t') {
                append(m_data.constData() + line.next + 1, nextEnd - line.next - 1);
            } else {
                break;
            }
            line.next = after;
        }
        line.tooLong = line.tooLong || line.content.size() > VCardFormat::MaxLineLength;
        if (line.tooLong) {
            return line;
        }

        // 2.1 writers often leave base64 continuation lines unindented, ending them with a
        // blank line.
        if (encoding == "BASE64") {
            while (line.next < size && !line.tooLong) {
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
                append(from, length);
                line.next = after;
            }
        }
        return line;
    }

private:
    const QByteArray &m_data;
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

bool decodeText(const QByteArray &bytes, const QByteArray &charset, QString *text)
{
    QTextCodec *codec = nullptr;
    if (!charset.isEmpty()) {
        codec = QTextCodec::codecForName(charset);
    }
    if (!codec) {
        codec = QTextCodec::codecForMib(106); // UTF-8
    }
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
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
bool decodeValue(const QByteArray &content, VCardLine *property)
{
    const QByteArray raw = content.mid(header(content).size() + 1);
    const QByteArray transfer = transferEncoding(*property);
    const QByteArrayList charsets = property->paramValues("CHARSET");
    const QByteArray charset = charsets.isEmpty() ? QByteArray() : charsets.first();
    if (transfer == "B" || transfer == "BASE64") {
        QByteArray compact = raw;
        compact.replace(' ', QByteArray()).replace('\t', QByteArray());
        property->value = QString::fromLatin1(compact);
        return true;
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

// Whether the reader would take @p next into the logical line @p raw (a soft line break).
bool swallows(const QByteArray &raw, const QByteArray &next)
{
    const QByteArray both = raw + next;
    return LineReader(both).logical(0).next > raw.size();
}

int insertionPoint(const VCardCard &card, const QByteArray &name, const QByteArray &line)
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
    int at = after < 0 ? card.properties.size() : after + 1;
    // Only the last line of a card can end in a soft break; the new line goes before it.
    while (at > 0 && swallows(card.properties.at(at - 1).raw, line)) {
        --at;
    }
    return at;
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

QByteArray VCardFile::toByteArray() const
{
    QByteArray out;
    for (int i = 0; i < cards.size(); ++i) {
        out += gaps.value(i) + cards.at(i).toByteArray();
    }
    return out + gaps.value(cards.size());
}

VCardFile VCardFormat::parse(const QByteArray &input)
{
    VCardFile file;
    QByteArray data = input;
    auto noteProblem = [&file](const QString &problem) {
        if (file.problem.isEmpty()) {
            file.problem = problem;
        }
    };

    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QTextCodec::ConverterState state;
        const QString text = QTextCodec::codecForMib(1015)->toUnicode(data.constData(), data.size(), &state); // UTF-16
        if (state.invalidChars != 0 || state.remainingChars != 0) {
            file.problem = QStringLiteral("invalid UTF-16 text");
            file.gaps.append(input);
            return file;
        }
        data = text.toUtf8();
    }
    if (data.contains('\0')) {
        file.problem = QStringLiteral("binary data");
        file.gaps.append(input);
        return file;
    }

    const LineReader reader(data);
    int pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int gapStart = 0;
    bool sawText = false;
    while (pos < data.size()) {
        const int cardStart = pos;
        LogicalLine line = reader.logical(pos);
        pos = line.next;
        if (!isMarker(line.content, "BEGIN:VCARD")) {
            sawText = sawText || !line.content.trimmed().isEmpty();
            continue;
        }

        VCardCard card;
        card.begin = data.mid(cardStart, pos - cardStart);
        card.eol = card.begin.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
        bool valid = true;
        bool finished = false;
        int depth = 1;
        QByteArray lastName;
        auto carry = [&card](const QByteArray &raw) {
            VCardLine property;
            property.raw = raw;
            card.properties.append(property);
        };
        while (pos < data.size()) {
            const int lineStart = pos;
            line = reader.logical(pos);
            pos = line.next;
            const QByteArray raw = data.mid(lineStart, pos - lineStart);
            if (isMarker(line.content, "END:VCARD")) {
                if (--depth == 0) {
                    card.end = raw;
                    finished = true;
                    break;
                }
                carry(raw);
                continue;
            }
            if (isMarker(line.content, "BEGIN:VCARD")) {
                if (depth == 1 && lastName != "AGENT") {
                    // the card before lost its END: this line starts the next one
                    pos = lineStart;
                    break;
                }
                // an embedded card (2.1 AGENT): kept, not read
                ++depth;
                carry(raw);
                continue;
            }
            if (depth > 1 || line.content.trimmed().isEmpty()) {
                carry(raw);
                continue;
            }
            if (line.tooLong) {
                noteProblem(QStringLiteral("line too long"));
                valid = false;
                carry(raw);
                continue;
            }
            VCardLine property;
            if (!parseProperty(line.content, &property)) {
                noteProblem(QStringLiteral("malformed line"));
                carry(raw);
                continue;
            }
            if (!decodeValue(line.content, &property)) {
                noteProblem(QStringLiteral("invalid text encoding"));
                valid = false;
            }
            property.raw = raw;
            lastName = property.name;
            if (property.name == "VERSION") {
                card.version = property.value.trimmed();
            }
            card.properties.append(property);
        }
        if (!finished) {
            noteProblem(QStringLiteral("truncated card"));
            valid = false;
        }
        if (card.version.isEmpty()) {
            card.version = QStringLiteral("3.0");
        }
        if (valid) {
            file.gaps.append(data.mid(gapStart, cardStart - gapStart));
            file.cards.append(card);
            gapStart = pos;
        }
    }
    file.gaps.append(data.mid(gapStart));
    if (file.cards.isEmpty() && sawText) {
        noteProblem(QStringLiteral("no vCard data"));
    }
    return file;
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
    QStringList parts;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (text.at(i) == separator) {
            parts.append(unescape(text.mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(unescape(text.mid(start)));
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
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate() || (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))) {
            return false;
        }
    }
    return true;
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
    for (VCardLine &property : card.properties) {
        if (property.name == name) {
            assign(card, property, text, true);
            return true;
        }
    }
    VCardLine property;
    property.name = name;
    assign(card, property, text, true);
    card.properties.insert(insertionPoint(card, name, property.raw), property);
    return true;
}

bool VCardFormat::setText(VCardCard &card, const QByteArray &name, const QString &text)
{
    if (!canWrite(text)) {
        return false;
    }
    for (VCardLine &property : card.properties) {
        if (property.name == name) {
            assign(card, property, text);
            return true;
        }
    }
    VCardLine property;
    property.name = name;
    assign(card, property, text);
    card.properties.insert(insertionPoint(card, name, property.raw), property);
    return true;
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
    const QList<int> order = card.preferredOrder(name);
    const int kept = std::min(order.size(), wanted.size());
    for (int i = 0; i < kept; ++i) {
        assign(card, card.properties[order.at(i)], wanted.at(i));
    }
    QList<int> extra = order.mid(kept);
    std::sort(extra.begin(), extra.end(), std::greater<int>());
    for (int index : qAsConst(extra)) {
        card.properties.removeAt(index);
    }
    for (int i = kept; i < wanted.size(); ++i) {
        VCardLine property;
        property.name = name;
        assign(card, property, wanted.at(i));
        card.properties.insert(insertionPoint(card, name, property.raw), property);
    }
    return true;
}

bool VCardFormat::setPreferredText(VCardCard &card, const QByteArray &name, const QString &value)
{
    if (!canWrite(value)) {
        return false;
    }
    const QList<int> order = card.preferredOrder(name);
    if (value.trimmed().isEmpty()) {
        if (!order.isEmpty()) {
            card.properties.removeAt(order.first());
        }
        return true;
    }
    if (!order.isEmpty()) {
        assign(card, card.properties[order.first()], value.trimmed());
        return true;
    }
    VCardLine property;
    property.name = name;
    assign(card, property, value.trimmed());
    card.properties.insert(insertionPoint(card, name, property.raw), property);
    return true;
}
