/*
 * Turns the text of an export into persons and derives stable names for books and rows.
 * readCsvRows() takes the first record that is not blank as the header, builds a CsvLayout from it
 * and passes every later record through that layout. Ids and path digests are shortened SHA-1
 * hashes, so the same input gives the same name on each run. The functions share no state.
 */
#include "csvbook.h"
#include "csvreader.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace
{
// A record without fields is blank too, which is what lets readHeader() enter its loop.
bool isBlank(const QStringList &record)
{
    return std::all_of(record.cbegin(), record.cend(), [](const QString &field) {
        return field.trimmed().isEmpty();
    });
}

QStringList readHeader(CsvReader &reader)
{
    QStringList header;
    while (!reader.atEnd() && isBlank(header)) {
        header = reader.readRecord();
    }
    return header;
}

// Makes composed and decomposed accents, letter case and spacing count as equal. A change here
// changes the ids of existing rows.
QString normalised(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).simplified().toCaseFolded();
}

QString normalisedList(const QStringList &values)
{
    QStringList list;
    for (const QString &value : values) {
        list.append(normalised(value));
    }
    // Sorted, so that a new order of the addresses leaves the id as it was.
    list.sort();
    return list.join(QLatin1Char(' '));
}

QString identityKey(const CsvPerson &person)
{
    QStringList key = {normalised(person.name), normalisedList(person.emails)};
    if (person.name.isEmpty() && person.emails.isEmpty()) {
        key.append(normalisedList(person.phoneNumbers));
    }
    return key.join(QChar(0x1f));
}

QString shortDigest(const QString &text, int bytes)
{
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(hash.left(bytes).toHex());
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}
}

CsvRows readCsvRows(const QString &text)
{
    CsvRows rows;
    CsvReader reader(text);
    const QStringList header = readHeader(reader);
    // Nothing but blank records: rows still says address book, with no persons.
    if (isBlank(header)) {
        return rows;
    }
    const CsvLayout layout(header);
    rows.isAddressBook = layout.isAddressBook();
    while (rows.isAddressBook && !reader.atEnd()) {
        const CsvPerson person = layout.person(reader.readRecord());
        if (!person.isEmpty()) {
            rows.persons.append(person);
        }
    }
    return rows;
}

QStringList csvRowIds(const QVector<CsvPerson> &persons)
{
    QStringList ids;
    ids.reserve(persons.size());
    QHash<QString, int> seen;
    for (const CsvPerson &person : persons) {
        const QString digest = shortDigest(identityKey(person), 8);
        // Three identical persons get "d", "d-2" and "d-3" for a digest d.
        const int count = ++seen[digest];
        ids.append(count == 1 ? digest : digest + QLatin1Char('-') + QString::number(count));
    }
    return ids;
}

QString csvBookLabel(const QString &filePath)
{
    // Decomposed, so that "Müller" keeps its "u".
    const QString name = QFileInfo(filePath).completeBaseName().normalized(QString::NormalizationForm_KD);
    QString label;
    // Other characters become one "-" per run, and combining marks vanish: "My Müller (2).csv"
    // gives "my-muller-2".
    for (const QChar c : name) {
        const QChar lower = c.toLower();
        if (isAsciiLetterOrDigit(lower)) {
            label.append(lower);
        } else if (c.category() != QChar::Mark_NonSpacing && !label.isEmpty() && !label.endsWith(QLatin1Char('-'))) {
            label.append(QLatin1Char('-'));
        }
    }
    while (label.endsWith(QLatin1Char('-'))) {
        label.chop(1);
    }
    // A name without any ASCII letter or digit would leave nothing.
    return label.isEmpty() ? QStringLiteral("contacts") : label;
}

QString csvPathDigest(const QString &canonicalPath)
{
    return shortDigest(canonicalPath, 4);
}
