// Reading address-book exports: the text, the records, the columns and the contact ids.
#include "csvbook.h"
#include "csvlayout.h"
#include "csvreader.h"
#include "csvtext.h"

#include <QFile>
#include <QSet>
#include <QTest>

// Takes CSV input from raw bytes to contact ids, mostly through tables that a _data function fills
// and the slot of the same name fetches row by row. decodeCsvText() turns bytes into text,
// CsvReader splits text into records, readCsvRows() makes persons of them and csvRowIds() gives
// each person an id. The later stages are tested on top of the earlier ones, so a change in the
// reader can also show up in the layout, name and id tests. The macro lets a CsvEncoding travel in
// a QVariant, which the encoding column of the decoding table needs.
Q_DECLARE_METATYPE(CsvEncoding)

namespace
{
// Asks atEnd() before each record, so a text without records gives an empty list and not one empty
// record. The loop ends only if every readRecord() call moves the reader forward.
QList<QStringList> allRecords(const QString &text)
{
    CsvReader reader(text);
    QList<QStringList> records;
    while (!reader.atEnd()) {
        records.append(reader.readRecord());
    }
    return records;
}

// A fixture that is missing or cannot be opened comes back as an empty array, so the caller has to
// check for that before it parses.
QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/csv/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "name | emails | numbers", the preferred ones first.
QString describe(const CsvPerson &person)
{
    // Both bars stay when a list is empty: a person with only a name reads "Grace Hopper |  | ",
    // trailing blank included, and the expected strings have to match that exactly.
    return person.name + QLatin1String(" | ") + person.emails.join(QLatin1String(", ")) + QLatin1String(" | ")
        + person.phoneNumbers.join(QLatin1String(", "));
}

// Keeps the order of the persons, so comparing the result also checks the order of the rows.
QStringList describeAll(const QVector<CsvPerson> &persons)
{
    QStringList descriptions;
    for (const CsvPerson &person : persons) {
        descriptions.append(describe(person));
    }
    return descriptions;
}

// Anything but exactly one person gives a default-constructed one, so a text that yields two
// persons fails a test that expects a name.
CsvPerson onlyPerson(const QString &text)
{
    const CsvRows rows = readCsvRows(text);
    return rows.persons.size() == 1 ? rows.persons.first() : CsvPerson();
}
}

class CsvFormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void records_data();
    void records();
    void separator_data();
    void separator();
    void decoding_data();
    void decoding();
    void layouts_data();
    void layouts();
    void names_data();
    void names();
    void notAnAddressBook_data();
    void notAnAddressBook();
    void idsDoNotDependOnPosition_data();
    void idsDoNotDependOnPosition();
    void identicalRowsGetSuffixes();
    void bookLabels_data();
    void bookLabels();
};

void CsvFormatTest::records_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("expected");

    QTest::newRow("plain, LF") << "a,b\nc,d\n" << QList<QStringList>{{"a", "b"}, {"c", "d"}};
    QTest::newRow("CRLF") << "a,b\r\nc,d\r\n" << QList<QStringList>{{"a", "b"}, {"c", "d"}};
    // A lone CR ends a record too; the second record is ended by the end of the text.
    QTest::newRow("CR only") << "a,b\rc,d" << QList<QStringList>{{"a", "b"}, {"c", "d"}};
    QTest::newRow("no final line break") << "a,b" << QList<QStringList>{{"a", "b"}};
    QTest::newRow("quoted separator") << "\"a,b\",c\n" << QList<QStringList>{{"a,b", "c"}};
    // Inside quotes each doubled quote stands for one, so ""hi"" comes out as "hi" and does not
    // close the field.
    QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\",x\n" << QList<QStringList>{{"say \"hi\"", "x"}};
    // Of the three CRLFs the first lies inside quotes and stays in the field as one LF; the other
    // two end records, so two records result.
    QTest::newRow("line break inside quotes, CRLF made LF") << "\"one\r\ntwo\",x\r\ny,z\r\n" << QList<QStringList>{{"one\ntwo", "x"}, {"y", "z"}};
    // Two separators make three fields, even when nothing stands between them.
    QTest::newRow("empty fields") << ",,\n" << QList<QStringList>{{"", "", ""}};
    // The separator opens a second field, which counts although the text ends right behind it.
    QTest::newRow("trailing separator at the end") << "a," << QList<QStringList>{{"a", ""}};
    QTest::newRow("empty quoted field") << "\"\",b\n" << QList<QStringList>{{"", "b"}};
    // The reader does not skip empty lines. Code that works on the records has to expect them, as
    // the blank lines before a header in notAnAddressBook_data() show.
    QTest::newRow("empty line is a record of one empty field") << "a\n\nb\n" << QList<QStringList>{{"a"}, {""}, {"b"}};
    // A quote opens a quoted field only at the start of the field; later on it is an ordinary
    // character.
    QTest::newRow("stray quote inside a plain field") << "ab\"c,d\n" << QList<QStringList>{{"ab\"c", "d"}};
    // Behind the closing quote the field goes on as plain text: "ab" and c join to abc, and the
    // next comma ends the field as usual.
    QTest::newRow("text after the closing quote") << "\"ab\"c,d\n" << QList<QStringList>{{"abc", "d"}};
    // With the quote still open, the comma and the line break are data, so everything left becomes
    // one field.
    QTest::newRow("unterminated quote runs to the end") << "\"ab,c\nd" << QList<QStringList>{{"ab,c\nd"}};
    QTest::newRow("lone quote") << "\"" << QList<QStringList>{{""}};
    // Compare the lone quote above: one character is enough to start a record with an empty field,
    // while no text at all gives no record.
    QTest::newRow("empty text") << "" << QList<QStringList>{};
}

// Each record of the text, its fields unquoted.
void CsvFormatTest::records()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, expected);

    QCOMPARE(allRecords(text), expected);
}

void CsvFormatTest::separator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("firstRecord");

    QTest::newRow("comma") << "First Name,Last Name\nA,B\n" << "," << QStringList{"First Name", "Last Name"};
    // The data line alone has two commas and two semicolons; only the header line, with two
    // semicolons and no comma, settles the choice.
    QTest::newRow("semicolon, commas in the data")
        << "First Name;Last Name;Notes\nA;B;x,y,z\n" << ";" << QStringList{"First Name", "Last Name", "Notes"};
    QTest::newRow("tab") << "First Name\tLast Name\nA\tB\n" << "\t" << QStringList{"First Name", "Last Name"};
    // Counting every character would find two commas and two semicolons, and a tie keeps the
    // comma. Leaving out the quoted commas makes it none against two, so the semicolon wins.
    QTest::newRow("commas inside quoted header names do not count")
        << "\"a,b,c\";\"d\";\"e\"\n" << ";" << QStringList{"a,b,c", "d", "e"};
    QTest::newRow("a tie keeps the comma") << "a,b;c\n" << "," << QStringList{"a", "b;c"};
    QTest::newRow("no separator at all") << "Name\nAda\n" << "," << QStringList{"Name"};
    // The header "a;b,c" has one separator of each kind, so without the hint the tie would give
    // the comma. The semicolon here can only come from the first line.
    QTest::newRow("sep= line names it and is no record") << "sep=;\r\na;b,c\r\n" << ";" << QStringList{"a", "b,c"};
    // The hint counts only when its line ends right after the separator character. This line goes
    // on, so it is ordinary data with one semicolon and one comma, and the tie gives the comma.
    QTest::newRow("sep= with more after it is a record") << "sep=;x,y\n" << "," << QStringList{"sep=;x", "y"};
}

// The separator comes from the header line, or from Excel's "sep=" hint.
void CsvFormatTest::separator()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, firstRecord);

    CsvReader reader(text);
    // Asked before any record is read, so the reader must have settled the separator by then.
    QCOMPARE(QString(reader.separator()), separator);
    QCOMPARE(reader.readRecord(), firstRecord);
}

void CsvFormatTest::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<CsvEncoding>("encoding");

    QTest::newRow("UTF-8") << QByteArray("Jos\xc3\xa9") << QStringLiteral("José") << CsvEncoding::Utf8;
    QTest::newRow("UTF-8 with a mark, mark dropped") << QByteArray("\xef\xbb\xbfJos\xc3\xa9") << QStringLiteral("José") << CsvEncoding::Utf8WithBom;
    // The length is given because the data holds zero bytes; a plain literal would end at the
    // first one, after the J. Ten bytes are the mark and four two-byte units.
    QTest::newRow("UTF-16 LE with a mark") << QByteArray("\xff\xfeJ\0o\0s\0\xe9\0", 10) << QStringLiteral("José") << CsvEncoding::Utf16LE;
    // The units are 0xD83D and 0xDE00, low byte first. Together they name one character: 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    QTest::newRow("UTF-16 LE, surrogate pair") << QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6) << QStringLiteral("\U0001F600") << CsvEncoding::Utf16LE;
    // Five bytes are the mark, one whole unit for J and half a unit; the half is left out and does
    // not turn into a replacement character.
    QTest::newRow("UTF-16 LE, odd last byte dropped") << QByteArray("\xff\xfeJ\0o", 5) << QStringLiteral("J") << CsvEncoding::Utf16LE;
    QTest::newRow("UTF-16 BE with a mark") << QByteArray("\xfe\xff\0J\0o", 6) << QStringLiteral("Jo") << CsvEncoding::Utf16BE;
    QTest::newRow("Windows-1252 letters") << QByteArray("M\xfcller") << QStringLiteral("Müller") << CsvEncoding::Windows1252;
    // In Latin-1 these three bytes are control characters, so the row fails if the fallback
    // decodes as Latin-1.
    QTest::newRow("Windows-1252 euro and quotes") << QByteArray("\x80 \x93q\x94") << QStringLiteral("€ “q”") << CsvEncoding::Windows1252;
    // A byte without a character in the code page becomes the replacement character, so the text
    // keeps its length and the loss can be seen.
    QTest::newRow("Windows-1252 undefined byte") << QByteArray("a\x81") << QStringLiteral("a\ufffd") << CsvEncoding::Windows1252;
    // 0xC3 announces a second byte that never comes. One bad sequence decides for the whole input,
    // so the valid "ab" is read as Windows-1252 as well.
    QTest::newRow("truncated UTF-8 sequence is not UTF-8") << QByteArray("ab\xc3") << QStringLiteral("abÃ") << CsvEncoding::Windows1252;
    // These two bytes would spell a slash that fits in one byte. UTF-8 forbids such longer forms,
    // so the check has to reject more than broken sequences.
    QTest::newRow("overlong UTF-8 is not UTF-8") << QByteArray("\xc0\xaf") << QStringLiteral("À¯") << CsvEncoding::Windows1252;
    QTest::newRow("empty") << QByteArray() << QString() << CsvEncoding::Utf8;
}

// A mark decides; without one, valid UTF-8 is UTF-8 and anything else Windows-1252.
void CsvFormatTest::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(CsvEncoding, encoding);

    const CsvText decoded = decodeCsvText(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, encoding);
}

void CsvFormatTest::layouts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("persons");

    QTest::newRow("older Google layout, CRLF, ' ::: ' values, starred primary")
        << "google-old.csv"
        << QStringList{
               "Ada Lovelace | ada@example.org, ada.l@example.net, ada@work.example | +44 20 7946 0001, +44 20 7946 0002, +44 20 7946 0003",
               "Charles Babbage | cb@home.example, charles@example.org | ",
               "Grace Hopper |  | ",
               "Example Works |  | +1 555 0142",
           };
    QTest::newRow("newer Google layout, UTF-8 mark, LF, long row")
        << "google-new.csv"
        << QStringList{
               "Mary Ann Shelley | mary@example.org | +1 555 0100",
               QStringLiteral("José Núñez | jose@example.com | "),
               "Bobby |  | 555-0199",
               "Extra Columns | extra@example.org | ",
           };
    // Shared by both Outlook rows, so the two encodings must give exactly the same persons.
    const QStringList outlook = {
        QStringLiteral("Jürgen Müller | juergen@example.de, jm@example.com | +49 170 1111, +49 30 1234, +49 30 5678"),
        QStringLiteral("Zoë Café | zoe@example.fr | +33 1 0000, +33 1 1111, +33 1 2222"),
        QStringLiteral("Müller & Söhne | info@example.de | "),
    };
    QTest::newRow("Outlook, Windows-1252 without a mark") << "outlook.csv" << outlook;
    QTest::newRow("Outlook, UTF-16 LE with a mark") << "outlook-unicode.csv" << outlook;
    QTest::newRow("semicolons") << "semicolon.csv" << QStringList{"Lena Vogt | lena@example.de | +49 151 2222", "Ole Berg | ole@example.no | "};
}

// Each export's rows as persons: names, addresses and numbers in preference order.
void CsvFormatTest::layouts()
{
    QFETCH(QString, file);
    QFETCH(QStringList, persons);

    const QByteArray bytes = fixture(file);
    // An empty text counts as an address book without persons, so a missing fixture would
    // otherwise show up only as a wrong list further down.
    QVERIFY(!bytes.isEmpty());
    const CsvRows rows = readCsvRows(decodeCsvText(bytes).text);
    QVERIFY(rows.isAddressBook);
    QCOMPARE(describeAll(rows.persons), persons);
}

void CsvFormatTest::names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    // The parts would give "Ada Lovelace"; the full-name column is used as it stands and is not
    // combined with them.
    QTest::newRow("full name wins") << "Name,Given Name,Family Name\nAda King,Ada,Lovelace\n" << "Ada King";
    QTest::newRow("composed, middle name between") << "First Name,Middle Name,Last Name\nMary,Ann,Shelley\n" << "Mary Ann Shelley";
    QTest::newRow("composed, missing parts skipped") << "First Name,Middle Name,Last Name\n,,Shelley\n" << "Shelley";
    // The quoted first name holds blanks at its ends and a line break in the middle. The outer
    // ones go and the inner run becomes one blank.
    QTest::newRow("blanks inside a name collapsed") << "First Name,Last Name\n\" Mary \n Ann\",Shelley\n" << "Mary Ann Shelley";
    QTest::newRow("empty full name falls back to the parts") << "Name,Given Name\n,Ada\n" << "Ada";
    // The bracketed address is cut off because it only repeats the row's e-mail address.
    QTest::newRow("e-mail display name without its address")
        << "First Name,E-mail Address,E-mail Display Name\n,a@example.org,Ada L (a@example.org)\n" << "Ada L";
    // Cutting the address here would leave nothing, so the display name stays whole, brackets
    // included.
    QTest::newRow("e-mail display name that is only an address")
        << "E-mail Address,E-mail Display Name\na@example.org,(a@example.org)\n" << "(a@example.org)";
    QTest::newRow("nickname") << "First Name,Nickname,Company\n,Bobby,Example\n" << "Bobby";
    QTest::newRow("organisation last") << "First Name,Company,E-mail Address\n,Example Ltd,x@example.org\n" << "Example Ltd";
    // Header names are matched without regard to case, outer blanks or the number of inner blanks.
    QTest::newRow("header names in any case, with blanks")
        << "  FIRST NAME ,last   name\nAda,Lovelace\n" << "Ada Lovelace";
    QTest::newRow("no name at all") << "E-mail Address\nx@example.org\n" << "";
}

// The name to show: a full-name column, else given, middle and family names, else what else
// names the person.
void CsvFormatTest::names()
{
    QFETCH(QString, text);
    QFETCH(QString, name);

    QCOMPARE(onlyPerson(text).name, name);
}

void CsvFormatTest::notAnAddressBook_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isAddressBook");
    QTest::addColumn<int>("persons");

    QTest::newRow("a table of something else") << "Date,Amount\n2024-01-01,12\n" << false << 0;
    // Both "" and ",," count as blank, so the header is found in the third line.
    QTest::newRow("blank lines before the header") << "\n,,\nName\nAda\n" << true << 1;
    QTest::newRow("header only") << "Name,E-mail 1 - Value\n" << true << 0;
    // Without a header there is nothing to reject, so an empty file passes as an address book with
    // no persons.
    QTest::newRow("empty file") << "" << true << 0;
    // A row with only a note, or with nothing, gives no person, but the header alone makes the
    // file an address book.
    QTest::newRow("rows that name nobody") << "Name,Notes\n,just a note\n,\n" << true << 0;
    // Control characters, quotes in odd places, mixed line breaks and several separators: the row
    // also checks that reading comes to an end.
    QTest::newRow("binary noise") << QString::fromLatin1("\x01\x02\"\x03\n\"\"\"\r\r\n,;\t") << false << 0;
}

// Files that are not address books give no persons, and never crash the reader.
void CsvFormatTest::notAnAddressBook()
{
    QFETCH(QString, text);
    QFETCH(bool, isAddressBook);
    QFETCH(int, persons);

    const CsvRows rows = readCsvRows(text);
    QCOMPARE(rows.isAddressBook, isAddressBook);
    QCOMPARE(rows.persons.size(), persons);
}

void CsvFormatTest::idsDoNotDependOnPosition_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QString header = QStringLiteral("Name,E-mail 1 - Value,E-mail 2 - Value,Phone 1 - Value\n");
    const QString ada = QStringLiteral("Ada Lovelace,ada@example.org,,+1 555 0001\n");
    const QString bob = QStringLiteral("Bob,bob@example.org,,\n");
    QTest::newRow("a row inserted above") << header + ada << header + bob + ada;
    QTest::newRow("rows reordered") << header + ada + bob << header + bob + ada;
    // The row has a name and an address, so its number stays out of the id and may change freely.
    QTest::newRow("a number edited") << header + ada << header + QStringLiteral("Ada Lovelace,ada@example.org,,+1 555 9999\n");
    // The first address becomes the second and the other way round, so the id must not depend on
    // which one is preferred.
    QTest::newRow("addresses swapped") << header + QStringLiteral("Ada,a@x.org,b@x.org,\n") << header + QStringLiteral("Ada,b@x.org,a@x.org,\n");
    // "ada  LOVELACE" differs in case and in a second blank, and its number is gone as well; none
    // of this may reach the id.
    QTest::newRow("case and blanks of the name") << header + ada << header + QStringLiteral("ada  LOVELACE,ada@example.org,,\n");
    // One file gives the full name, the other builds it from two columns. The ids agree because
    // csvRowIds() works on persons and not on raw columns.
    QTest::newRow("another layout of the same person")
        << header + ada << QStringLiteral("First Name,Last Name,E-mail Address\nAda,Lovelace,ada@example.org\n");
}

// The first person of "before" keeps its id in "after", wherever its row went.
void CsvFormatTest::idsDoNotDependOnPosition()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    const QStringList oldIds = csvRowIds(readCsvRows(before).persons);
    const QStringList newIds = csvRowIds(readCsvRows(after).persons);
    QVERIFY(!oldIds.isEmpty());
    QVERIFY(newIds.contains(oldIds.first()));
    // The set drops repeats, so equal sizes mean that no two persons of the file share an id.
    QCOMPARE(QSet<QString>(newIds.cbegin(), newIds.cend()).size(), newIds.size());
}

// Identical rows are told apart by a suffix, and a different row has a different id.
void CsvFormatTest::identicalRowsGetSuffixes()
{
    // "Ada,2" differs from the first row in its number only and still counts as a repeat. Rows 0,
    // 1 and 3 therefore share one base id and get no suffix, "-2" and "-3" in file order, while
    // Eve gets a base of her own.
    const CsvRows rows = readCsvRows(QStringLiteral("Name,Phone 1 - Value\nAda,1\nAda,1\nEve,1\nAda,2\n"));
    const QStringList ids = csvRowIds(rows.persons);
    QCOMPARE(ids.size(), 4);
    QCOMPARE(ids.at(1), ids.at(0) + QLatin1String("-2"));
    QCOMPARE(ids.at(3), ids.at(0) + QLatin1String("-3"));
    QVERIFY(ids.at(2) != ids.at(0));
    QVERIFY(!ids.at(0).contains(QLatin1Char('/')));
    // A phone-only row is identified by its numbers.
    const QStringList numbers = csvRowIds(readCsvRows(QStringLiteral("Phone 1 - Value\n1\n2\n")).persons);
    QCOMPARE(numbers.size(), 2);
    QVERIFY(numbers.at(0) != numbers.at(1));
}

void CsvFormatTest::bookLabels_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << "/home/u/contacts.csv" << "contacts";
    QTest::newRow("lower-cased") << "/home/u/Google Contacts.CSV" << "google-contacts";
    // Only the last extension goes: "outlook.2024-05.csv" leaves "outlook.2024-05", whose dot then
    // becomes a dash.
    QTest::newRow("inner dots kept as dashes") << "/x/outlook.2024-05.csv" << "outlook-2024-05";
    QTest::newRow("accents dropped") << QStringLiteral("/x/Adressbuch Müller.csv") << "adressbuch-muller";
    // Runs at either end leave no dash at all, while the two blanks with the bracket, and the
    // bracket with its blank, become one dash each.
    QTest::newRow("runs of other characters become one dash") << "/x/__my  (old) book__.csv" << "my-old-book";
    // No letter survives, so the fallback is used. It equals the label of a file called
    // contacts.csv, so a label alone does not tell two books apart.
    QTest::newRow("nothing usable") << QStringLiteral("/x/Адреса.csv") << "contacts";
}

// The book part of the contact URIs.
void CsvFormatTest::bookLabels()
{
    QFETCH(QString, path);
    QFETCH(QString, label);

    QCOMPARE(csvBookLabel(path), label);
}

QTEST_GUILESS_MAIN(CsvFormatTest)

#include "tst_csvformat.moc"
