/*
 * Works out what each column of an export means and turns its rows into persons. The constructor
 * classifies the header once, into one Column per cell; person() then walks a record alongside
 * those columns. RowParts collects the cells by meaning, and only when all are in does it choose
 * the name and put addresses and numbers in order, so type columns may stand before or after their
 * values. The layout does not change after construction and serves any number of rows.
 */
#include "csvlayout.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace
{
using Field = CsvLayout::Field;
using Column = CsvLayout::Column;

struct NamedColumn {
    // Compared with the output of normalisedHeader(), so it must be in lower case with single
    // spaces.
    const char *name;
    Field field;
    // Lower comes first; used for addresses and numbers only. It shares its scale with the counted
    // columns: "e-mail address" has 1 and so precedes "e-mail 2 address".
    int rank;
};

// Outlook and Thunderbird name their numbers instead of counting them. The ranks put the
// number marked primary first, then the ones people mostly mean, then the rest.
const NamedColumn namedColumns[] = {
    {"name", Field::FullName, 0},
    {"display name", Field::FullName, 0},
    {"given name", Field::Given, 0},
    {"first name", Field::Given, 0},
    {"additional name", Field::Middle, 0},
    {"middle name", Field::Middle, 0},
    {"family name", Field::Family, 0},
    {"last name", Field::Family, 0},
    {"e-mail display name", Field::EmailDisplayName, 0},
    {"nickname", Field::Nickname, 0},
    {"organization 1 - name", Field::Organisation, 0},
    {"organization name", Field::Organisation, 0},
    {"company", Field::Organisation, 0},
    {"photo", Field::Photo, 0},
    {"e-mail address", Field::Email, 1},
    {"primary email", Field::Email, 1},
    {"secondary email", Field::Email, 2},
    {"primary phone", Field::Phone, 0},
    {"mobile phone", Field::Phone, 1},
    {"mobile number", Field::Phone, 1},
    {"home phone", Field::Phone, 2},
    {"business phone", Field::Phone, 3},
    {"work phone", Field::Phone, 3},
    {"home phone 2", Field::Phone, 4},
    {"business phone 2", Field::Phone, 5},
    {"other phone", Field::Phone, 6},
    {"company main phone", Field::Phone, 7},
    {"car phone", Field::Phone, 8},
    {"assistant's phone", Field::Phone, 9},
    {"radio phone", Field::Phone, 10},
    {"callback", Field::Phone, 11},
    {"isdn", Field::Phone, 12},
    {"pager", Field::Phone, 13},
    {"pager number", Field::Phone, 13},
    {"telex", Field::Phone, 14},
    {"tty/tdd phone", Field::Phone, 15},
    {"business fax", Field::Phone, 16},
    {"fax number", Field::Phone, 16},
    {"home fax", Field::Phone, 17},
    {"other fax", Field::Phone, 18},
};

// The pattern's first group must be the column's count, since classify() reads the rank from it.
struct NumberedColumn {
    QRegularExpression pattern;
    Field field;
};

// Google counts its addresses and numbers ("E-mail 2 - Value"), Outlook its addresses.
const QVector<NumberedColumn> &numberedColumns()
{
    // Built on first use and kept, so the expressions are not set up again for each header cell.
    static const QVector<NumberedColumn> columns = {
        {QRegularExpression(QStringLiteral("^e-mail (\\d+) - value$")), Field::Email},
        {QRegularExpression(QStringLiteral("^e-mail (\\d+) - (?:type|label)$")), Field::EmailType},
        {QRegularExpression(QStringLiteral("^e-mail (\\d+) address$")), Field::Email},
        {QRegularExpression(QStringLiteral("^phone (\\d+) - value$")), Field::Phone},
        {QRegularExpression(QStringLiteral("^phone (\\d+) - (?:type|label)$")), Field::PhoneType},
    };
    return columns;
}

// Drops the byte order mark, which would otherwise stick to the first header name and keep it from
// matching.
QString normalisedHeader(QString name)
{
    return name.remove(QChar(0xfeff)).simplified().toCaseFolded();
}

// The addresses or numbers of one row, with the type columns that may mark one preferred
// (Google writes "* Home" for the primary one).
class RankedValues
{
public:
    // A cell "a ::: b" under rank 2 becomes two items of rank 2, numbered in the order they came.
    void add(int rank, const QString &cell)
    {
        // Google puts several values of one type into one cell.
        const QStringList values = cell.split(QStringLiteral(" ::: "), Qt::SkipEmptyParts);
        for (const QString &value : values) {
            m_items.append({rank, int(m_items.size()), value.trimmed()});
        }
    }

    // Tied to the values by rank alone, so it may be called before or after add().
    void setType(int rank, const QString &type)
    {
        m_types.insert(rank, type);
    }

    // Sorts a copy and drops empty values and repeats. Of two equal values the better ranked one
    // stays, in its own spelling; @p duplicates says whether letter case makes a difference.
    QStringList ordered(Qt::CaseSensitivity duplicates) const
    {
        QVector<Item> items = m_items;
        std::sort(items.begin(), items.end(), [this](const Item &a, const Item &b) {
            return sortKey(a) < sortKey(b);
        });
        QStringList values;
        for (const Item &item : qAsConst(items)) {
            if (!item.value.isEmpty() && !values.contains(item.value, duplicates)) {
                values.append(item.value);
            }
        }
        return values;
    }

private:
    struct Item {
        int rank;
        // Position among all the values added. It breaks ties, as std::sort does not keep the
        // order of equal items.
        int order;
        QString value;
    };

    // False sorts before true, hence the negation. With "* Home" as the type of rank 2, its key
    // (false, 2, 1) comes before (true, 1, 0), so the second address leads. A rank without a type
    // is not preferred.
    std::tuple<bool, int, int> sortKey(const Item &item) const
    {
        const bool preferred = m_types.value(item.rank).startsWith(QLatin1Char('*'));
        return std::make_tuple(!preferred, item.rank, item.order);
    }

    QVector<Item> m_items;
    QHash<int, QString> m_types;
};

// Outlook's display name is often "Ada Lovelace (ada@example.org)".
QString withoutAddress(const QString &displayName)
{
    // Matches only at the end and only with an "@" inside the brackets, so "Ada (Work)" keeps its
    // addition.
    static const QRegularExpression address(QStringLiteral("\\s*\\([^()]*@[^()]*\\)$"));
    const QString name = QString(displayName).remove(address);
    // If the address in brackets was all there was, it is better than no name.
    return name.isEmpty() ? displayName : name;
}

// Accepts an absolute path or a file URL of an existing regular file. A web address or a relative
// path gives an empty URL.
QUrl localPicture(const QString &value)
{
    if (value.isEmpty()) {
        return QUrl();
    }
    const QUrl url = value.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(value) : QUrl(value);
    // Never anything to fetch, and never a device or a pipe that would block the reader.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) {
        return QUrl();
    }
    return url;
}

// Skips missing parts, so that a person without a middle name gets no double space.
QString joinedNonEmpty(const QStringList &parts)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty()) {
            present.append(part);
        }
    }
    return present.join(QLatin1Char(' '));
}

// The cells of one row, gathered by meaning.
struct RowParts {
    QString fullName, given, middle, family, displayName, nickname, organisation, photo;
    RankedValues emails, phones;

    // Puts one cell where its column's field says. Names are simplified, which also turns line
    // breaks inside a cell into spaces.
    void take(const Column &column, const QString &cell)
    {
        switch (column.field) {
        case Field::Ignored:
            break;
        case Field::FullName:
            fullName = cell.simplified();
            break;
        case Field::Given:
            given = cell.simplified();
            break;
        case Field::Middle:
            middle = cell.simplified();
            break;
        case Field::Family:
            family = cell.simplified();
            break;
        case Field::EmailDisplayName:
            displayName = cell.simplified();
            break;
        case Field::Nickname:
            nickname = cell.simplified();
            break;
        case Field::Organisation:
            organisation = cell.simplified();
            break;
        case Field::Email:
            emails.add(column.rank, cell);
            break;
        case Field::EmailType:
            emails.setType(column.rank, cell);
            break;
        case Field::Phone:
            phones.add(column.rank, cell);
            break;
        case Field::PhoneType:
            phones.setType(column.rank, cell);
            break;
        case Field::Photo:
            photo = cell.trimmed();
            break;
        }
    }

    // The first of these that is not empty: full name, composed name, display name, nickname,
    // organisation. The organisation comes last, for rows that describe a company and no person.
    QString name() const
    {
        if (!fullName.isEmpty()) {
            return fullName;
        }
        const QString composed = joinedNonEmpty({given, middle, family});
        if (!composed.isEmpty()) {
            return composed;
        }
        if (!displayName.isEmpty()) {
            return withoutAddress(displayName);
        }
        return nickname.isEmpty() ? organisation : nickname;
    }
};
}

// The picture does not count: a row with nothing but a photo names nobody.
bool CsvPerson::isEmpty() const
{
    return name.isEmpty() && emails.isEmpty() && phoneNumbers.isEmpty();
}

// The order of the lists matters, so persons who differ only in which address comes first are
// unequal.
bool CsvPerson::operator==(const CsvPerson &other) const
{
    return name == other.name && emails == other.emails && phoneNumbers == other.phoneNumbers && picture == other.picture;
}

bool CsvPerson::operator!=(const CsvPerson &other) const
{
    return !(*this == other);
}

CsvLayout::CsvLayout(const QStringList &header)
{
    // Unknown headers get an entry as well, because person() pairs cells and columns by their
    // index.
    m_columns.reserve(header.size());
    for (const QString &name : header) {
        m_columns.append(classify(name));
    }
}

// Looks for an exact name first, then for a counted one: "E-mail 2 - Value" becomes an Email
// column of rank 2. A header found in neither table gets a default Column.
CsvLayout::Column CsvLayout::classify(const QString &headerName)
{
    const QString name = normalisedHeader(headerName);
    for (const NamedColumn &named : namedColumns) {
        if (name == QLatin1String(named.name)) {
            return {named.field, named.rank};
        }
    }
    for (const NumberedColumn &numbered : numberedColumns()) {
        const QRegularExpressionMatch match = numbered.pattern.match(name);
        if (match.hasMatch()) {
            return {numbered.field, match.captured(1).toInt()};
        }
    }
    return {};
}

// Needs at least one column for a name, an address or a number. A middle name, nickname,
// organisation or photo column alone is not enough.
bool CsvLayout::isAddressBook() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(), [](const Column &column) {
        return column.field == Field::FullName || column.field == Field::Given || column.field == Field::Family
            || column.field == Field::Email || column.field == Field::Phone;
    });
}

CsvPerson CsvLayout::person(const QStringList &record) const
{
    RowParts parts;
    // Rows may be shorter or longer than the header: missing cells stay empty, surplus ones have
    // no meaning and are left out.
    const int count = std::min(record.size(), m_columns.size());
    for (int i = 0; i < count; ++i) {
        parts.take(m_columns.at(i), record.at(i));
    }
    CsvPerson person;
    person.name = parts.name();
    // Addresses that differ only in letter case are one address. Numbers are compared as written,
    // so two spacings of one number both stay.
    person.emails = parts.emails.ordered(Qt::CaseInsensitive);
    person.phoneNumbers = parts.phones.ordered(Qt::CaseSensitive);
    person.picture = localPicture(parts.photo);
    return person;
}
