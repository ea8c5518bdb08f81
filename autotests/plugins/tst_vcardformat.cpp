/*
 * Checks the vCard reader and writer on bytes in memory and on sample files, with no data source
 * involved. Nearly all tests take the same path: parse bytes into a VCardFile, change a card
 * through a VCardFormat function, turn the file back into bytes, and parse those again to see that
 * the change took and the rest stayed as it was. VCardContact comes in where the answers given to
 * applications matter. The helpers card() and untouchedLines() build the input and pick out the
 * raw lines that an edit must leave alone. Tests share no state, so their order does not matter.
 */
#include "vcardcontact.h"
#include "vcardencodedfiles.h"
#include "vcardformat.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextCodec>
#include <QUrl>

using Orvel::AbstractContact;

using OrvelTest::encode;

namespace
{
QByteArray readData(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        // The warning names the file, because the test that asked for it would otherwise just
        // report an empty result.
        qWarning() << "missing test data" << name;
        return QByteArray();
    }
    return file.readAll();
}

QByteArray card(const QByteArray &body)
{
    // The body has to end its own lines with CRLF; without a final one, END would become part of
    // the last property.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

QByteArray card(const QByteArray &version, const QByteArray &body)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// The text of the first @p name property, vCard escapes undone but untrimmed.
QString firstText(const VCardCard &card, const QByteArray &name)
{
    // Takes the first match in file order, not the preferred one. Tests use it in place of texts()
    // where spaces at the ends matter. A missing property and an empty one both compare equal to
    // an empty string.
    for (const VCardLine &property : card.properties) {
        if (property.name == name) {
            return VCardFormat::unescape(property.value);
        }
    }
    return QString();
}

// Raw lines of every property not named in @p edited, in order.
QByteArrayList untouchedLines(const VCardCard &card, const QByteArrayList &edited)
{
    QByteArrayList lines;
    for (const VCardLine &property : card.properties) {
        if (!edited.contains(property.name)) {
            // Raw lines are the bytes as read, folds and line endings included, so comparing them
            // catches a property that was rewritten even if its value is the same.
            lines.append(property.raw);
        }
    }
    return lines;
}
// The first FN of every card.
QStringList names(const VCardFile &file)
{
    QStringList result;
    for (const VCardCard &card : file.cards) {
        // A card without FN adds an empty string, so the list keeps one entry per card and the
        // positions match.
        result += card.texts("FN").value(0);
    }
    return result;
}
}

class VCardFormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsRealWorldCards_data();
    void readsRealWorldCards();
    void writesBackByteForByte_data();
    void writesBackByteForByte();
    void badInput_data();
    void badInput();
    void editsKeepEverythingElse_data();
    void editsKeepEverythingElse();
    void listEditsFollowPreference();
    void quotedPrintableBreaks_data();
    void quotedPrintableBreaks();
    void quotedPrintableWriteRoundTrip();
    void writtenTextReadsBack_data();
    void writtenTextReadsBack();
    void quotedPrintableOnlyByParameter_data();
    void quotedPrintableOnlyByParameter();
    void addedLineStaysALine_data();
    void addedLineStaysALine();
    void refusesTextsACardCannotCarry_data();
    void refusesTextsACardCannotCarry();
    void lenientDecoding_data();
    void lenientDecoding();
    void lenientLinesKeptOnWriteBack();
    void readsOtherEncodingsAndLineEndings_data();
    void readsOtherEncodingsAndLineEndings();
    void writesBackInTheEncodingRead_data();
    void writesBackInTheEncodingRead();
    void editsThatWouldJoinLinesRefused_data();
    void editsThatWouldJoinLinesRefused();
    void removedCardLeavesTheOthers_data();
    void removedCardLeavesTheOthers();
    void nameFallsBack_data();
    void nameFallsBack();
};

void VCardFormatTest::readsRealWorldCards_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QStringList>("groups");
    // A default QSize is invalid, and in these rows it stands for a card that must give no
    // picture.
    QTest::addColumn<QSize>("pictureSize");

    QTest::newRow("2.1 quoted-printable, bare parameters, unindented base64 photo")
        << "v21-phone-export.vcf" << 0 << QStringLiteral("Jörg Müller")
        << QStringList{"j.mueller@example.org", "joerg@example.net"} << QStringList{"+49 170 5550101", "+49 30 5550102"}
        << QStringList() << QSize(6, 4);
    QTest::newRow("2.1 card with an embedded agent card")
        << "v21-phone-export.vcf" << 1 << "Ada Okafor" << QStringList{"ada@example.com"} << QStringList{"+44 20 7946 0018"}
        << QStringList() << QSize();
    QTest::newRow("2.1 in Latin-1") << "v21-latin1.vcf" << 0 << QStringLiteral("Renée François") << QStringList{"renee@example.fr"}
                                    << QStringList() << QStringList() << QSize();
    // "Research, Applied" is one group: an escaped comma belongs to the name and must not split
    // it.
    QTest::newRow("3.0 folded, escaped, grouped, TYPE lists")
        << "v30-carddav.vcf" << 0 << "Sofia Lindqvist"
        << QStringList{"sofia.lindqvist@nordic-widgets.example", "sofia@home.example"}
        << QStringList{"+46 8 555 01 00", "+46 70 555 01 23"} << QStringList{"Work", "Research, Applied", "Friends"} << QSize(5, 5);
    // The card has no FN, so the name has to be put together from N. A photo given as a remote
    // address yields no picture.
    QTest::newRow("3.0 with LF endings, name only in N, remote photo")
        << "v30-no-uid.vcf" << 0 << "Yuki Tanaka" << QStringList{"yuki.tanaka@example.jp"} << QStringList() << QStringList() << QSize();
    // The phone numbers come back without their "tel:" prefix but with their hyphens, and the home
    // address comes first by preference.
    QTest::newRow("4.0 PREF numbers, tel: URIs, data: URI photo")
        << "v40.vcf" << 0 << QStringLiteral("Rafael Núñez") << QStringList{"rafa@home.example", "rafael@work.example"}
        << QStringList{"+34-600-555-010", "+34-91-555-0110"} << QStringList{"Family"} << QSize(3, 7);
}

// What a contact answers for cards as common exporters write them.
void VCardFormatTest::readsRealWorldCards()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, emails);
    QFETCH(QStringList, phones);
    QFETCH(QStringList, groups);
    QFETCH(QSize, pictureSize);

    const VCardFile parsed = VCardFormat::parse(readData(file));
    QCOMPARE(parsed.problem, QString());
    QVERIFY(index < parsed.cards.size());
    // Built straight from the parsed card with a null first argument, which is enough for reading
    // properties.
    const VCardContact contact(nullptr, QStringLiteral("vcard://test/1"), parsed.cards.at(index));

    QCOMPARE(contact.customProperty(AbstractContact::NameProperty).toString(), name);
    QCOMPARE(contact.customProperty(AbstractContact::AllEmailsProperty).toStringList(), emails);
    // The single-value key has to agree with the head of the list. For an empty list value(0) is
    // an empty string, which is also what toString() gives for an invalid variant.
    QCOMPARE(contact.customProperty(AbstractContact::EmailProperty).toString(), emails.value(0));
    QCOMPARE(contact.customProperty(AbstractContact::AllPhoneNumbersProperty).toStringList(), phones);
    QCOMPARE(contact.customProperty(AbstractContact::PhoneNumberProperty).toString(), phones.value(0));
    QCOMPARE(contact.customProperty(AbstractContact::GroupsProperty).toStringList(), groups);
    const QVariant picture = contact.customProperty(AbstractContact::PictureProperty);
    if (pictureSize.isValid()) {
        // The type is checked first, since value<QImage>() on some other type would give a null
        // image and report a confusing size.
        QCOMPARE(picture.userType(), int(QMetaType::QImage));
        QCOMPARE(picture.value<QImage>().size(), pictureSize);
    } else {
        // No picture means an invalid variant, not a null image.
        QVERIFY(!picture.isValid());
    }
    QCOMPARE(contact.customProperty(AbstractContact::VCardProperty).toString(),
             QString::fromUtf8(parsed.cards.at(index).toByteArray()));
    QVERIFY(!contact.customProperty(QStringLiteral("unknown")).isValid());
}

void VCardFormatTest::writesBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("data");
    for (const char *name : {"v21-phone-export.vcf", "v21-latin1.vcf", "v30-carddav.vcf", "v30-no-uid.vcf", "v40.vcf"}) {
        QTest::newRow(name) << readData(QString::fromLatin1(name));
    }
    // Text outside the cards has to survive too. This row has three such pieces around its two
    // cards: the lines before, the "-- " between, and "trailer".
    QTest::newRow("text around and between cards") << "PRODID junk\r\n\r\n" + card("FN:A\r\n") + "\r\n-- \r\n" + card("FN:B\r\n") + "trailer";
    // chopped(2) takes off the last CRLF, so the data ends right after END:VCARD, and writing it
    // back must not add a line ending.
    QTest::newRow("byte order mark, no final newline") << "\xEF\xBB\xBF" + card("FN:A\r\n").chopped(2);
}

// Reading and writing a file unchanged reproduces it exactly, so edits touch only what they edit.
void VCardFormatTest::writesBackByteForByte()
{
    QFETCH(QByteArray, data);
    const VCardFile parsed = VCardFormat::parse(data);
    // Without this, a parser that found no card and kept the whole input as loose text would pass.
    QVERIFY(!parsed.cards.isEmpty());
    // There is one gap before each card and one after the last, empty or not. Two cards have three
    // gaps, and code that adds or removes a card has to keep that relation.
    QCOMPARE(parsed.gaps.size(), parsed.cards.size() + 1);
    QCOMPARE(parsed.toByteArray(), data);
}

void VCardFormatTest::badInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QStringList>("names");

    // An empty file is a valid address book with no cards, so it names no problem, unlike text
    // that holds no vCard.
    QTest::newRow("empty file") << QByteArray() << QString() << QStringList();
    QTest::newRow("not a vCard") << QByteArray("Dear Sir,\nplease find my address below.\n") << "no vCard data" << QStringList();
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QTest::newRow("binary") << png << "binary data" << QStringList();
    // The last card stops in the middle of its name. It is dropped, while the whole card before it
    // is kept.
    QTest::newRow("truncated at the end") << card("FN:Whole\r\n") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ha" << "truncated card"
                                          << QStringList{"Whole"};
    // A BEGIN while a card is still open gives up the open card and starts a new one, so "Lost"
    // goes and "Next" stays.
    QTest::newRow("END missing before the next card")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lost\r\n" + card("FN:Next\r\n") << "truncated card" << QStringList{"Next"};
    // The line is ten bytes of value over the limit, plus "NOTE:". That costs its own card, and
    // reading goes on with the next.
    QTest::newRow("huge line") << card("FN:Huge\r\nNOTE:" + QByteArray(VCardFormat::MaxLineLength + 10, 'x') + "\r\n") + card("FN:Small\r\n")
                               << "line too long" << QStringList{"Small"};
    // Neither physical line reaches the limit, but the two halves joined are over it. The limit
    // has to hold for the unfolded line, or folding would get round it.
    QTest::newRow("huge folded line") << card("FN:Huge\r\nNOTE:" + QByteArray(VCardFormat::MaxLineLength / 2, 'x') + "\r\n "
                                              + QByteArray(VCardFormat::MaxLineLength / 2 + 10, 'y') + "\r\n")
                                      << "line too long" << QStringList();
    // A line that cannot be split into name and value is reported as the problem, but the card
    // around it stays.
    QTest::newRow("malformed line inside a card") << card("FN:Kept\r\nthis line has no colon\r\n") << "malformed line" << QStringList{"Kept"};
    QTest::newRow("quote inside a parameter name") << card("FN:Kept\r\nEMAIL;TY\"PE=work:x@example.org\r\n") << "malformed line"
                                                   << QStringList{"Kept"};
    // The quote is not closed, so the colon belongs to the quoted text and the line has no
    // separator left.
    QTest::newRow("unterminated quoted parameter") << card("FN:Kept\r\nEMAIL;TYPE=\"work:x@example.org\r\n") << "malformed line"
                                                   << QStringList{"Kept"};
    const QString utf16Text = QString::fromUtf8(card("FN:Zoë\r\n"));
    QTextCodec *utf16 = QTextCodec::codecForName("UTF-16LE");
    QTest::newRow("UTF-16 with byte order mark") << "\xFF\xFE" + utf16->fromUnicode(utf16Text) << QString() << QStringList{QStringLiteral("Zoë")};
}

// Bad data never crashes, names its first problem, and keeps the cards that are whole.
void VCardFormatTest::badInput()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, problem);
    QFETCH(QStringList, names);

    const VCardFile parsed = VCardFormat::parse(data);
    QCOMPARE(parsed.problem, problem);
    QStringList read;
    // All FN texts of each card are collected, so a card that wrongly took in lines of its
    // neighbour would show up as an extra name.
    for (const VCardCard &card : parsed.cards) {
        read += card.texts("FN");
    }
    QCOMPARE(read, names);
    // The row that starts with a UTF-16 mark is left out here; readsOtherEncodingsAndLineEndings()
    // compares such files byte for byte.
    if (!data.startsWith("\xFF\xFE")) {
        // Whatever could not be read is still written back.
        QCOMPARE(parsed.toByteArray(), data);
    }
}

void VCardFormatTest::editsKeepEverythingElse_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");

    // Made to be awkward: non-ASCII letters, the separators comma and semicolon, and forty times
    // U+00E9. Those alone take 80 bytes in UTF-8, so the line has to be folded, and no fold may
    // damage a letter.
    const QString longName = QStringLiteral("Ærøskøbing-Zoë Ñandú Østergård, Jr.; the ") + QString(40, QChar(0x00E9)) + QStringLiteral(" third");
    QTest::newRow("2.1, plain") << "v21-phone-export.vcf" << "Joerg Mueller" << "new@example.org";
    QTest::newRow("2.1, non-ASCII and long") << "v21-phone-export.vcf" << longName << "new@example.org";
    QTest::newRow("3.0, escapes and folding") << "v30-carddav.vcf" << longName << "new@example.org";
    QTest::newRow("4.0") << "v40.vcf" << QStringLiteral("Rafa Núñez") << "new@example.org";
    // This file gives its name in N alone, so setText() has to add an FN line. The empty address
    // makes setPreferredText() remove the preferred e-mail.
    QTest::newRow("3.0, LF endings, FN added") << "v30-no-uid.vcf" << "Yuki" << "";
}

// Editing the name and the preferred e-mail rewrites those lines only.
void VCardFormatTest::editsKeepEverythingElse()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, email);

    const VCardFile original = VCardFormat::parse(readData(file));
    VCardFile edited = original;
    // Taking a mutable reference detaches the edited copy from the original, which stays as read
    // for the comparisons below.
    VCardCard &card = edited.cards[0];
    // texts() lists the preferred address first, so mid(1) is what has to remain after that one is
    // replaced or removed. It is read before the edit for that reason.
    const QStringList otherEmails = card.texts("EMAIL").mid(1);
    VCardFormat::setText(card, "FN", name);
    VCardFormat::setPreferredText(card, "EMAIL", email);

    // The checks work on the written bytes parsed again, not on the card in memory, so mistakes in
    // folding or escaping come to light.
    const VCardFile reread = VCardFormat::parse(edited.toByteArray());
    QCOMPARE(reread.problem, QString());
    QCOMPARE(reread.cards.size(), original.cards.size());
    const VCardCard &result = reread.cards.at(0);
    QCOMPARE(result.texts("FN"), QStringList{name});
    QCOMPARE(result.texts("EMAIL"), email.isEmpty() ? otherEmails : QStringList{email} + otherEmails);
    QCOMPARE(untouchedLines(result, {"FN", "EMAIL"}), untouchedLines(original.cards.at(0), {"FN", "EMAIL"}));
    // The loop starts at 1 because the first card was edited; the others must match to the byte.
    for (int i = 1; i < original.cards.size(); ++i) {
        QCOMPARE(reread.cards.at(i).toByteArray(), original.cards.at(i).toByteArray());
    }
    for (const VCardLine &property : result.properties) {
        if (property.name != "FN" && property.name != "EMAIL") {
            continue;
        }
        const QByteArrayList lines = property.raw.split('\n');
        for (const QByteArray &line : lines) {
            // Splitting at LF leaves the CR of a CRLF ending on the line, and it counts here: 76
            // bytes of text and the CR make 77.
            QVERIFY2(line.size() <= 77, line.constData());
        }
        QVERIFY(property.raw.endsWith(card.eol));
        // New lines have to use the card's own ending. A CR in an LF file would show that CRLF was
        // assumed.
        if (card.eol == "\n") {
            QVERIFY(!property.raw.contains('\r'));
        }
    }
}

// A list write keeps each surviving property's parameters and the preference order.
void VCardFormatTest::listEditsFollowPreference()
{
    VCardFile file = VCardFormat::parse(readData(QStringLiteral("v40.vcf")));
    VCardCard &card = file.cards[0];
    // One address more than the card has. The first two values go to the existing properties in
    // order of preference and the third gets a new one.
    VCardFormat::setTexts(card, "EMAIL", {"first@example.org", "second@example.org", "third@example.org"});
    VCardFile reread = VCardFormat::parse(file.toByteArray());
    // The round brackets keep the macro from taking the commas inside the braces as separate
    // arguments.
    QCOMPARE(reread.cards.at(0).texts("EMAIL"), (QStringList{"first@example.org", "second@example.org", "third@example.org"}));
    // preferredOrder() gives indexes into properties, best first. The first new address has to sit
    // on the property with TYPE home and the second on the one with TYPE work, which shows that
    // the lines were reused and not created anew.
    const QList<int> order = reread.cards.at(0).preferredOrder("EMAIL");
    QVERIFY(reread.cards.at(0).properties.at(order.at(0)).hasParamValue("TYPE", "home"));
    QVERIFY(reread.cards.at(0).properties.at(order.at(1)).hasParamValue("TYPE", "work"));

    // Shrinking the list has to remove the surplus properties, not leave them behind empty.
    VCardFormat::setTexts(card, "EMAIL", {"only@example.org"});
    reread = VCardFormat::parse(file.toByteArray());
    QCOMPARE(reread.cards.at(0).texts("EMAIL"), QStringList{"only@example.org"});
    QCOMPARE(reread.cards.at(0).preferredOrder("EMAIL").size(), 1);
}

void VCardFormatTest::quotedPrintableBreaks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");

    // The letter is C3 B6 in UTF-8, with the break between its two bytes. Lines must be joined
    // before the charset is decoded, since neither half is valid alone.
    QTest::newRow("break inside a UTF-8 sequence") << QByteArray("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=\r\n=B6rg\r\n")
                                                   << QStringLiteral("Jörg");
    // Unfolding would drop the space at the start of the second line and give "AnnaBerg". After a
    // soft break the next line is taken as it stands.
    QTest::newRow("white space after a break is text") << QByteArray("FN;QUOTED-PRINTABLE:Anna=\r\n Berg\r\n") << "Anna Berg";
    // Both rules in one value: the soft break joins "An" and "na", then the fold drops one of the
    // two leading spaces, and the other one stays as text.
    QTest::newRow("folded line after a break") << QByteArray("FN;QUOTED-PRINTABLE:An=\r\nna\r\n  Berg\r\n") << "Anna Berg";
    // A break on the last property must not pull in END:VCARD, which would leave the card
    // truncated.
    QTest::newRow("stray break before END") << QByteArray("FN;QUOTED-PRINTABLE:Anna=\r\n") << "Anna";
}

// Soft line breaks join lines verbatim, and never swallow the end of the card.
void VCardFormatTest::quotedPrintableBreaks()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    const VCardFile parsed = VCardFormat::parse("BEGIN:VCARD\r\nVERSION:2.1\r\n" + line + "END:VCARD\r\n");
    QCOMPARE(parsed.problem, QString());
    QCOMPARE(parsed.cards.size(), 1);
    QCOMPARE(parsed.cards.at(0).texts("FN"), QStringList{name});
}

// Written 2.1 values read back the same wherever the soft breaks fall.
void VCardFormatTest::quotedPrintableWriteRoundTrip()
{
    const VCardFile original = VCardFormat::parse(readData(QStringLiteral("v21-latin1.vcf")));
    // Growing the run of x one at a time moves the accented letter, the double space and the
    // semicolon past the places where a line can break.
    for (int length = 50; length < 90; ++length) {
        VCardCard card = original.cards.at(0);
        const QString name = QString(length, QLatin1Char('x')) + QStringLiteral(" é  y; z");
        VCardFormat::setText(card, "FN", name);
        // Readers that unfold before decoding would lose a space at the start of a line.
        QVERIFY(!card.toByteArray().contains("=\r\n "));
        const VCardFile reread = VCardFormat::parse(card.toByteArray());
        QCOMPARE(reread.cards.size(), 1);
        QCOMPARE(reread.cards.at(0).texts("FN"), QStringList{name});
    }
    // Wherever the breaks fall, no continuation line may read as the end of the card.
    for (int length = 0; length < 160; ++length) {
        // A fresh copy for each length, so the earlier edit does not carry over.
        VCardCard card = original.cards.at(0);
        // The growing run of x shifts "END:VCARD" along the line, so that at some lengths it could
        // start a continuation line. The first letter keeps the name non-ASCII even at length 0.
        const QString name = QStringLiteral("\u00e9") + QString(length, QLatin1Char('x')) + QStringLiteral("END:VCARD");
        VCardFormat::setText(card, "FN", name);
        const VCardFile reread = VCardFormat::parse(card.toByteArray());
        QCOMPARE(reread.problem, QString());
        QCOMPARE(reread.cards.size(), 1);
        QCOMPARE(reread.cards.at(0).texts("FN"), QStringList{name});
        // The same number of properties shows that no part of the name was read as a line of its
        // own.
        QCOMPARE(reread.cards.at(0).properties.size(), card.properties.size());
    }
}

void VCardFormatTest::writtenTextReadsBack_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("text");

    // Each text holds something that reading could mistake for syntax. A backslash before "n" must
    // not turn into a line break, "=3D" must not turn into "=", and a final "=" must not read as a
    // soft break. The last text has spaces at both ends, which is why the test compares through
    // firstText().
    const QList<QPair<const char *, QString>> texts = {
        {"backslashes", QStringLiteral("C:\\\\new\\name \\; \\\\")},
        {"escape look-alikes", QStringLiteral("a\\nb \\, \\: \\N")},
        {"separators", QStringLiteral("Smith; John, Jr.: the third")},
        {"ends with =", QStringLiteral("Ends with =")},
        {"line break", QStringLiteral("two\nlines\\")},
        {"non-ASCII and backslash", QStringLiteral("J\u00f6rg \\ M\u00fcller =3D")},
        {"tab and spaces", QStringLiteral("  tab\there  ")},
    };
    // Escaping rules differ between versions, so all seven texts run against all three, which
    // makes 21 rows.
    for (const char *version : {"2.1", "3.0", "4.0"}) {
        for (const auto &text : texts) {
            QTest::addRow("%s, %s", version, text.first) << QByteArray(version) << text.second;
        }
    }
}

// Writing a text and reading it back gives the same text, so saving again changes nothing.
void VCardFormatTest::writtenTextReadsBack()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, text);

    // TEL comes right after FN, so it is the line that would be lost if the written name read as
    // continuing.
    VCardFile file = VCardFormat::parse(card(version, "FN:Old\r\nTEL:123\r\n"));
    QCOMPARE(file.cards.size(), 1);
    QVERIFY(VCardFormat::setText(file.cards[0], "FN", text));
    const QByteArray written = file.toByteArray();
    VCardFile reread = VCardFormat::parse(written);
    QCOMPARE(reread.problem, QString());
    QCOMPARE(reread.cards.size(), 1);
    QCOMPARE(firstText(reread.cards.at(0), "FN"), text);
    QCOMPARE(reread.cards.at(0).texts("TEL"), QStringList{"123"});

    // Saving what was read must give the same bytes. If escapes were added but not fully undone,
    // the backslashes would grow with each save.
    QVERIFY(VCardFormat::setText(reread.cards[0], "FN", firstText(reread.cards.at(0), "FN")));
    QCOMPARE(reread.toByteArray(), written);
}

void VCardFormatTest::quotedPrintableOnlyByParameter_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("phones");

    // The word is the value of X-NOTE and says nothing about the encoding. The "=" at the end is
    // plain text, so the name is "Old=" and TEL stays a line of its own.
    QTest::newRow("2.1, the word in another parameter's value")
        << QByteArray("2.1") << QByteArray("FN;X-NOTE=QUOTED-PRINTABLE:Old=\r\nTEL:123\r\n") << "Old=" << QStringList{"123"};
    QTest::newRow("3.0, the word in a quoted parameter value")
        << QByteArray("3.0") << QByteArray("FN;X-NOTE=\"was QUOTED-PRINTABLE\":Old=\r\nTEL:123\r\n") << "Old=" << QStringList{"123"};
    QTest::newRow("2.1, the word as a type")
        << QByteArray("2.1") << QByteArray("FN;TYPE=QUOTED-PRINTABLE:Old=\r\nTEL:123\r\n") << "Old=" << QStringList{"123"};
    // Here the encoding is really declared, so "Ol=" and "d" join to "Old".
    QTest::newRow("2.1, ENCODING parameter") << QByteArray("2.1") << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:Ol=\r\nd\r\nTEL:123\r\n")
                                             << "Old" << QStringList{"123"};
    QTest::newRow("2.1, bare parameter") << QByteArray("2.1") << QByteArray("FN;CHARSET=UTF-8;QUOTED-PRINTABLE:Ol=\r\nd\r\nTEL:123\r\n")
                                         << "Old" << QStringList{"123"};
}

// A line continues after a soft break only when its parameters make it quoted-printable, and a
// name written over it then never takes in the line after it.
void VCardFormatTest::quotedPrintableOnlyByParameter()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QFETCH(QStringList, phones);

    VCardFile file = VCardFormat::parse(card(version, body));
    QCOMPARE(file.problem, QString());
    QCOMPARE(file.cards.size(), 1);
    QCOMPARE(file.cards.at(0).texts("FN"), QStringList{name});
    QCOMPARE(file.cards.at(0).texts("TEL"), phones);

    // One ASCII name and one with an accented letter, as the writer may treat them differently;
    // both end in "=", the character that could join the next line.
    for (const QString &written : {QStringLiteral("Ends with ="), QStringLiteral("\u00c9nds with =")}) {
        VCardCard edited = file.cards.at(0);
        QVERIFY(VCardFormat::setText(edited, "FN", written));
        const VCardFile reread = VCardFormat::parse(edited.toByteArray());
        QCOMPARE(reread.cards.size(), 1);
        QCOMPARE(reread.cards.at(0).texts("FN"), QStringList{written});
        QCOMPARE(reread.cards.at(0).texts("TEL"), phones);
        // The count is compared with the edited card in memory, so a TEL line swallowed by the
        // name would be missed here as well.
        QCOMPARE(reread.cards.at(0).properties.size(), edited.properties.size());
    }
}

void VCardFormatTest::addedLineStaysALine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QStringList>("values");

    // The NOTE ends in a soft break with just END after it. A TEL line placed behind it would be
    // read as more of the note.
    QTest::newRow("new phone after a stray break")
        << card("2.1", "FN:Anna\r\nNOTE;ENCODING=QUOTED-PRINTABLE:stray=\r\n") << QByteArray("TEL") << QStringList{"123"};
    QTest::newRow("new phone after soft breaks over several lines")
        << card("2.1", "FN:Anna\r\nNOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:a=\r\nb=\r\n=C3=A9=\r\n") << QByteArray("TEL")
        << QStringList{"123", "456"};
    // Even VERSION can end in a break, so putting a new line straight after it is not always
    // possible.
    QTest::newRow("name after a version ending in a break") << QByteArray("BEGIN:VCARD\r\nVERSION;QUOTED-PRINTABLE:2.1=\r\nEND:VCARD\r\n")
                                                            << QByteArray("FN") << QStringList{"Anna"};
    // END is indented and would read as the folded rest of an ordinary line before it. The new FN
    // therefore cannot go directly in front of END.
    QTest::newRow("fuzz find: empty base64 value, blank line, indented END")
        << QByteArray("BEGIN:VCARD\nF;BASE64:\n\n END:VCARD") << QByteArray("FN") << QStringList{"Anna"};
    QTest::newRow("base64 photo ended by a blank line, indented END, CRLF")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Anna\r\nPHOTO;ENCODING=BASE64;TYPE=PNG:iVBORw0K\r\nGgoAAAAN\r\n\r\n  END:VCARD\r\n")
        << QByteArray("TEL") << QStringList{"123", "456"};
    QTest::newRow("blank line folded into an indented END") << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Anna\n\n\tEND:VCARD\n")
                                                            << QByteArray("EMAIL") << QStringList{"anna@example.org"};
}

// A line added to a card never lands where the line before would read it as its continuation,
// nor where it would take in the line after it: the card would read as truncated and vanish.
void VCardFormatTest::addedLineStaysALine()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, property);
    QFETCH(QStringList, values);

    VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.problem, QString());
    QCOMPARE(file.cards.size(), 1);
    // Taken before the edit, to show afterwards that the lines already there kept their bytes and
    // order.
    const QByteArrayList before = untouchedLines(file.cards.at(0), {property});
    QVERIFY(VCardFormat::setTexts(file.cards[0], property, values));

    const VCardFile reread = VCardFormat::parse(file.toByteArray());
    QCOMPARE(reread.problem, QString());
    QCOMPARE(reread.cards.size(), 1);
    QCOMPARE(reread.cards.at(0).properties.size(), file.cards.at(0).properties.size());
    QCOMPARE(reread.cards.at(0).texts(property), values);
    QCOMPARE(untouchedLines(reread.cards.at(0), {property}), before);
    // The END line has its own field, and its indentation has to survive as well: tidying it up
    // would alter bytes the edit has no business with.
    QCOMPARE(reread.cards.at(0).end, file.cards.at(0).end);
}

void VCardFormatTest::refusesTextsACardCannotCarry_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("text");

    for (const char *version : {"2.1", "3.0", "4.0"}) {
        // The control character is joined on as a QChar, so it is part of the string and does not
        // end it.
        QTest::addRow("%s, NUL", version) << QByteArray(version) << QStringLiteral("Anna") + QChar(0) + QStringLiteral("Berg");
        QTest::addRow("%s, other control character", version) << QByteArray(version) << QStringLiteral("Anna\x1b[0m");
        // 0xD83D is the first half of a pair with nothing after it, so it has no valid form in
        // UTF-8.
        QTest::addRow("%s, unpaired surrogate", version) << QByteArray(version) << QStringLiteral("Anna ") + QChar(0xD83D);
    }
}

// What a card cannot carry is refused and the card stays as it was: a NUL written raw would make
// the reader reject the whole file, every other card with it.
void VCardFormatTest::refusesTextsACardCannotCarry()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, text);

    const QByteArray data = card(version, "FN:Anna\r\nEMAIL:a@example.org\r\n") + card(version, "FN:Bert\r\n");
    VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 2);
    QVERIFY(!VCardFormat::canWrite(text));
    VCardCard &first = file.cards[0];
    QVERIFY(!VCardFormat::setText(first, "FN", text));
    // The card has no NOTE, so this covers the path that adds a line, where the call on FN covers
    // the one that replaces a line.
    QVERIFY(!VCardFormat::setText(first, "NOTE", text));
    // The first address is fine and the second is not. The call has to check all values before it
    // writes one, or the card would be left half changed.
    QVERIFY(!VCardFormat::setTexts(first, "EMAIL", {"b@example.org", text}));
    QVERIFY(!VCardFormat::setPreferredText(first, "EMAIL", text));
    QVERIFY(!VCardFormat::setStructured(first, "N", {text, "Anna"}, QLatin1Char(';')));
    // One comparison covers the five refused calls: if one of them had changed something, the
    // bytes would differ.
    QCOMPARE(file.toByteArray(), data);

    // Emoji, tab and line breaks are fine.
    const QString fine = QStringLiteral("Anna \U0001F600\tBerg\nline");
    QVERIFY(VCardFormat::canWrite(fine));
    QVERIFY(VCardFormat::setText(first, "FN", fine));
    const VCardFile reread = VCardFormat::parse(file.toByteArray());
    QCOMPARE(reread.problem, QString());
    QCOMPARE(reread.cards.size(), 2);
    QCOMPARE(firstText(reread.cards.at(0), "FN"), fine);
}

void VCardFormatTest::lenientDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("lenientCards");
    QTest::addColumn<int>("lenientLines");

    // C3 opens a two-byte sequence, but 28 is "(" and cannot follow it. C3 is then read as
    // Windows-1252, which gives the letter before the bracket.
    QTest::newRow("invalid UTF-8") << card("FN:Bad \xC3\x28 bytes\r\n") + card("FN:Good\r\n")
                                   << QStringList{QStringLiteral("Bad Ã( bytes"), "Good"} << 1 << 1;
    // E2 82 is a three-byte sequence without its last byte. The two bytes are read one by one as
    // Windows-1252, and the check has to come after the quoted-printable decoding.
    QTest::newRow("invalid quoted-printable UTF-8")
        << card("FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=E2=82\r\n") << QStringList{QStringLiteral("â‚")} << 1 << 1;
    // FN and ADR both count, TEL is plain ASCII and does not: one card, two lines.
    QTest::newRow("2.1 Windows-1252 without a label, name and street")
        << card("2.1", "FN:Ren\xE9" "e \x93Quote\x94 \x80\r\nADR;HOME:;;Stra\xDF" "e 1;Berlin\r\nTEL:123\r\n")
        << QStringList{QStringLiteral("Renée “Quote” €")} << 1 << 2;
    // The name is whole, yet the card counts because of its street, so all properties are looked
    // at and not just the displayed ones.
    QTest::newRow("ASCII name, Windows-1252 street")
        << card("2.1", "FN:Anna\r\nADR;HOME:;;Stra\xDF" "e 1;Berlin\r\n") << QStringList{"Anna"} << 1 << 1;
    QTest::newRow("UTF-8 label, Latin-1 bytes") << card("2.1", "FN;CHARSET=UTF-8:Fran\xE7ois\r\n") << QStringList{QStringLiteral("François")}
                                                << 1 << 1;
    QTest::newRow("UTF-8 label, quoted-printable Latin-1 bytes")
        << card("2.1", "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Fran=E7ois\r\n") << QStringList{QStringLiteral("François")} << 1 << 1;
    QTest::newRow("unknown label, Latin-1 bytes") << card("2.1", "FN;CHARSET=X-NONSENSE:Jos\xE9\r\n") << QStringList{QStringLiteral("José")}
                                                  << 1 << 1;
    // The bytes are valid UTF-8 and are read as such, but the line still counts, because its label
    // could not be followed.
    QTest::newRow("unknown label, UTF-8 bytes") << card("FN;CHARSET=X-NONSENSE:Jos\xC3\xA9\r\n") << QStringList{QStringLiteral("José")} << 1
                                                << 1;
    // ASCII reads the same under the fallback, so an unknown label does no harm here and is not
    // counted.
    QTest::newRow("unknown label, ASCII") << card("FN;CHARSET=X-NONSENSE:Jose\r\n") << QStringList{"Jose"} << 0 << 0;
    // Windows-1252 has no character for these five bytes. They become the code points of the same
    // number, so 81 turns into U+0081 and no byte is lost or replaced.
    QTest::newRow("bytes Windows-1252 leaves undefined")
        << card("FN:a\x81\x8D\x8F\x90\x9D" "b\r\n") << QStringList{QStringLiteral("a\u0081\u008D\u008F\u0090\u009Db")} << 1 << 1;
    // The fallback works on the invalid bytes and not on the whole line: C3 AB is still one
    // letter, while each lone E9 is read as Windows-1252.
    QTest::newRow("valid UTF-8 beside invalid bytes")
        << card("FN:Zo\xC3\xAB \xE9t\xE9\r\n") << QStringList{QStringLiteral("Zoë été")} << 1 << 1;
    QTest::newRow("one card of three") << card("FN:A\r\n") + card("FN:B\xE9\r\nNOTE:\xE9\r\n") + card("FN:C\r\n")
                                       << QStringList{"A", QStringLiteral("Bé"), "C"} << 1 << 2;
    // A known label is followed and the bytes are valid in it, so this is a regular reading with
    // nothing to count.
    QTest::newRow("ISO-8859-7 label") << card("2.1", "FN;CHARSET=ISO-8859-7:\xE1\xE2\r\n") << QStringList{QStringLiteral("αβ")} << 0 << 0;
    QTest::newRow("KOI8-R label") << card("2.1", "FN;CHARSET=KOI8-R:\xF0\xD2\xC9\r\n") << QStringList{QStringLiteral("При")} << 0 << 0;
    QTest::newRow("Shift_JIS label") << card("2.1", "FN;CHARSET=Shift_JIS:\x93\xFA\x96\x7B\r\n") << QStringList{QStringLiteral("日本")}
                                     << 0 << 0;
    QTest::newRow("Windows-1252 label") << card("2.1", "FN;CHARSET=windows-1252:\x80\r\n") << QStringList{QStringLiteral("€")} << 0 << 0;
    QTest::newRow("UTF-8 read whole") << card("FN:Zo\xC3\xAB\r\n") << QStringList{QStringLiteral("Zoë")} << 0 << 0;
}

// Bytes not valid in a card's charset show the card, decoded leniently, and are counted so
// that the file can be named; a card read whole is not counted.
void VCardFormatTest::lenientDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(int, lenientCards);
    QFETCH(int, lenientLines);

    const VCardFile parsed = VCardFormat::parse(data);
    QCOMPARE(parsed.problem, QString());
    // The scope operator is needed because the fetched local variable hides the helper of the same
    // name.
    QCOMPARE(::names(parsed), names);
    QCOMPARE(parsed.lenientCards, lenientCards);
    QCOMPARE(parsed.lenientLines, lenientLines);
    int flagged = 0;
    for (const VCardCard &card : parsed.cards) {
        flagged += int(std::count_if(card.properties.cbegin(), card.properties.cend(), [](const VCardLine &line) {
            return line.lenient;
        }));
    }
    // The file's total has to agree with the flags on the single lines, as both are kept
    // separately.
    QCOMPARE(flagged, lenientLines);
    QCOMPARE(parsed.toByteArray(), data);
}

// Other lines keep their bytes when a card read leniently is edited; the edited line is written
// anew.
void VCardFormatTest::lenientLinesKeptOnWriteBack()
{
    const QByteArray street = "ADR;HOME:;;Stra\xDF" "e 1;Berlin\r\n";
    const QByteArray data = card("2.1", "FN:Ren\xE9" "e\r\n" + street);
    VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 1);
    QVERIFY(VCardFormat::setTexts(file.cards[0], "EMAIL", {"renee@example.org"}));
    // Adding an address touches neither of the two lines read leniently, so both must still stand
    // together with their old bytes.
    QVERIFY(file.toByteArray().contains("FN:Ren\xE9" "e\r\n" + street));

    QVERIFY(VCardFormat::setText(file.cards[0], "FN", QStringLiteral("Renée Roux")));
    const QByteArray written = file.toByteArray();
    // The rewritten name must not keep the old byte, while the street, which was not edited, does.
    QVERIFY(!written.contains("Ren\xE9"));
    QVERIFY(written.contains(street));
    const VCardFile reread = VCardFormat::parse(written);
    QCOMPARE(::names(reread), QStringList{QStringLiteral("Renée Roux")});
    // Two lines were lenient before the edit. The new name reads back clean, so the street alone
    // is left.
    QCOMPARE(reread.lenientLines, 1);
    QCOMPARE(reread.cards.at(0).texts("EMAIL"), QStringList{"renee@example.org"});
}

void VCardFormatTest::readsOtherEncodingsAndLineEndings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("encoding");

    const QByteArray text = card("FN:Zo\xC3\xAB\r\n") + card("FN:\xE6\x97\xA5\xE6\x9C\xAC\r\n");
    const QStringList both{QStringLiteral("Zoë"), QStringLiteral("日本")};
    // Without a mark the zero bytes give the order away: the "B" of BEGIN is 42 00 in
    // little-endian order and 00 42 in big-endian order.
    QTest::newRow("UTF-16 LE without a byte order mark") << encode(text, "UTF-16LE") << both << int(VCardFile::Utf16LittleEndian);
    QTest::newRow("UTF-16 BE without a byte order mark") << encode(text, "UTF-16BE") << both << int(VCardFile::Utf16BigEndian);
    QTest::newRow("UTF-16 BE with a byte order mark") << "\xFE\xFF" + encode(text, "UTF-16BE") << both << int(VCardFile::Utf16BigEndian);
    // Just the first pair is the mark. The second is text in front of the first card, must not
    // stop BEGIN from being found, and has to be written back.
    QTest::newRow("UTF-16 LE, a second mark as text") << "\xFF\xFE\xFF\xFE" + encode(text, "UTF-16LE") << both
                                                     << int(VCardFile::Utf16LittleEndian);
    // The QByteArray around text makes a copy, because replace() would otherwise have to change
    // the constant that the other rows use.
    QTest::newRow("UTF-16 LE, LF endings") << encode(QByteArray(text).replace("\r\n", "\n"), "UTF-16LE") << both
                                           << int(VCardFile::Utf16LittleEndian);
    QTest::newRow("CR-only line endings") << QByteArray(text).replace("\r\n", "\r") << both << int(VCardFile::Utf8);
    // A lone CR has to work as a line ending in three places: after a soft break, before a folded
    // line and between properties.
    QTest::newRow("CR-only, 2.1 quoted-printable soft break and folding")
        << QByteArray("BEGIN:VCARD\rVERSION:2.1\rFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Zo=\r=C3=AB\rNOTE:a\r b\rEND:VCARD\r")
        << QStringList{QStringLiteral("Zoë")} << int(VCardFile::Utf8);
    // The encoding describes the file as a whole and stays Utf8 here; a byte that is not valid
    // UTF-8 is handled line by line.
    QTest::newRow("CR-only, Windows-1252") << QByteArray("BEGIN:VCARD\rVERSION:2.1\rFN:Zo\xEB\rEND:VCARD\r") << QStringList{QStringLiteral("Zoë")}
                                           << int(VCardFile::Utf8);
}

// Files as older programs write them: UTF-16 known by its zero bytes, lines ended by CR alone.
void VCardFormatTest::readsOtherEncodingsAndLineEndings()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(int, encoding);

    const VCardFile parsed = VCardFormat::parse(data);
    QCOMPARE(parsed.problem, QString());
    QCOMPARE(::names(parsed), names);
    QCOMPARE(int(parsed.encoding), encoding);
    // Also shows that the zero bytes, marks and CR endings are put back, not just understood.
    QCOMPARE(parsed.toByteArray(), data);
}

void VCardFormatTest::writesBackInTheEncodingRead_data()
{
    OrvelTest::addEncodedFileRows();
}

// An edit or a delete writes the file in the encoding, byte order mark and line endings it was
// read in, byte for byte as another writer of that encoding would.
void VCardFormatTest::writesBackInTheEncodingRead()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, eol);
    QFETCH(bool, remove);

    const auto lines = [&eol](QByteArray text) {
        return text.replace("\n", eol);
    };
    const QByteArray first = lines("BEGIN:VCARD\nVERSION:3.0\nFN:Zo\xC3\xAB\nEMAIL:zoe@example.org\nEND:VCARD\n");
    const QByteArray second = lines("BEGIN:VCARD\nVERSION:3.0\nFN:\xE6\x97\xA5\xE6\x9C\xAC\nEND:VCARD\n");
    const QByteArray edited = lines("BEGIN:VCARD\nVERSION:3.0\nFN:Zo\xC3\xAB Martin\nEMAIL:zoe@example.org\nEND:VCARD\n");
    const QByteArray data = mark + encode(first + second, codec);
    // Built from the expected text in one go, so the edited card and the untouched one must both
    // come out in the file's encoding. A removed first card must leave the mark in place.
    const QByteArray expected = mark + encode(remove ? second : edited + second, codec);

    VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.problem, QString());
    QCOMPARE(file.cards.size(), 2);
    if (remove) {
        // Goes through removeCard() and not through the cards list, since the gaps around the card
        // have to be merged as well to keep one more gap than cards.
        QVERIFY(VCardFormat::removeCard(file, 0));
    } else {
        QVERIFY(VCardFormat::setText(file.cards[0], "FN", QStringLiteral("Zoë Martin")));
    }
    QCOMPARE(file.toByteArray(), expected);
}

void VCardFormatTest::editsThatWouldJoinLinesRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QStringList>("values");

    // A blank line ends the base64 value, so the indented END stands alone as read. A plain
    // "FN:Anna" in its place would take that line in as folded text, and the card would lose its
    // end.
    QTest::newRow("name written over a base64 name before an indented END")
        << QByteArray("FN;ENCODING=BASE64:QW5uYQ==\r\n\r\n") << QByteArray("FN") << QStringList{"Anna"};
    // Taking the address out puts "FN:Anna" in front of the indented END, with the same result, so
    // a removal can be refused as well.
    QTest::newRow("base64 address removed from before an indented END")
        << QByteArray("FN:Anna\r\nEMAIL;ENCODING=BASE64:YUBleGFtcGxlLm9yZw==\r\n\r\n") << QByteArray("EMAIL") << QStringList();
}

// An edit after which a line would take in the indented END is refused, and the card stays as
// it was rather than vanishing.
void VCardFormatTest::editsThatWouldJoinLinesRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, property);
    QFETCH(QStringList, values);

    const QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + " END:VCARD\r\n";
    VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 1);
    // setText() needs one text, so the row that removes the address skips it. The other two calls
    // cover removal with an empty list and with the empty string from value(0).
    if (values.size() == 1) {
        QVERIFY(!VCardFormat::setText(file.cards[0], property, values.first()));
    }
    QVERIFY(!VCardFormat::setTexts(file.cards[0], property, values));
    QVERIFY(!VCardFormat::setPreferredText(file.cards[0], property, values.value(0)));
    // Each refused call must have undone whatever it tried, down to the blank line and the
    // indentation.
    QCOMPARE(file.toByteArray(), data);
}

void VCardFormatTest::removedCardLeavesTheOthers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("removed");

    QTest::newRow("middle card") << card("FN:A\r\n") + "\r\n" + card("FN:B\r\n") + "\r\n" + card("FN:C\r\n") << 1 << QStringList{"A", "C"}
                                 << true;
    // Removing the first card brings "junk" and "more" together in one gap; the card after them
    // must still be found.
    QTest::newRow("text around the cards") << "junk\r\n" + card("FN:A\r\n") + "more\r\n" + card("FN:B\r\n") + "trailer" << 0
                                           << QStringList{"B"} << true;
    // Joined, the base64 line before the card would run on into the text after it and take in
    // the next card's BEGIN.
    QTest::newRow("base64 text before, base64 letters after")
        << "X;ENCODING=BASE64:AAAA\r\n" + card("FN:A\r\n") + "BBBB\r\n BEGIN:VCARD\r\n" + card("FN:B\r\n") << 0 << QStringList{"B"}
        << true;
    // The broken card before would end at the END after the removed one.
    QTest::newRow("a card without END before") << "BEGIN:VCARD\r\n" + card("FN:A\r\n") + "FN:Ghost\r\nEND:VCARD\r\n" << 0
                                               << QStringList{"A"} << false;
}

// Removing a card keeps every other card byte for byte, or is refused and changes nothing.
void VCardFormatTest::removedCardLeavesTheOthers()
{
    QFETCH(QByteArray, data);
    QFETCH(int, index);
    QFETCH(QStringList, names);
    QFETCH(bool, removed);

    VCardFile file = VCardFormat::parse(data);
    // Bytes of the remaining cards, taken before the removal because it shifts the indexes.
    QByteArrayList others;
    for (int i = 0; i < file.cards.size(); ++i) {
        if (i != index) {
            others.append(file.cards.at(i).toByteArray());
        }
    }
    QCOMPARE(VCardFormat::removeCard(file, index), removed);
    if (!removed) {
        // A refusal has to leave the file as it was. The row's names are not looked at in that
        // case.
        QCOMPARE(file.toByteArray(), data);
        return;
    }
    // Parsed again because the danger lies in how the joined text reads: the list in memory would
    // look right even if a neighbour had been swallowed.
    const VCardFile reread = VCardFormat::parse(file.toByteArray());
    QByteArrayList kept;
    for (const VCardCard &card : reread.cards) {
        kept.append(card.toByteArray());
    }
    QCOMPARE(kept, others);
    QCOMPARE(::names(reread), names);
}

void VCardFormatTest::nameFallsBack_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");

    // Holds an organisation, an address and a number together, so a row that puts something in
    // front of it shows which one wins.
    const QByteArray rest = "ORG:Widgets Inc.;Research\r\nEMAIL:anna@example.org\r\nTEL:+1 555 0100\r\n";
    QTest::newRow("nickname") << "NICKNAME:Annie\r\n" + rest << "Annie";
    QTest::newRow("first of several nicknames") << "NICKNAME:Annie,Bee\r\n" + rest << "Annie";
    // Parts of ORG are separated by semicolons and the first one that is not empty is the name;
    // the next row, with an empty first part, falls to "Research".
    QTest::newRow("organisation, first component") << rest << "Widgets Inc.";
    QTest::newRow("organisation with an empty first component") << QByteArray("ORG:;Research\r\nEMAIL:anna@example.org\r\n") << "Research";
    // An empty property counts as missing, and the search goes on to ORG.
    QTest::newRow("empty nickname skipped") << "NICKNAME:\r\n" + rest << "Widgets Inc.";
    // Both an address and a number are there, and the address wins. The whole order is N,
    // NICKNAME, ORG, EMAIL, TEL.
    QTest::newRow("e-mail address") << QByteArray("EMAIL:anna@example.org\r\nTEL:+1 555 0100\r\n") << "anna@example.org";
    QTest::newRow("phone number") << QByteArray("TEL;VALUE=uri:tel:+1-555-0100\r\n") << "+1-555-0100";
    QTest::newRow("nothing to show") << QByteArray("NOTE:hello\r\n") << QString();
    // N lists the family name first, so "Berg;Anna" is turned round to "Anna Berg".
    QTest::newRow("N still wins") << "N:Berg;Anna;;;\r\n" + rest << "Anna Berg";
}

// Cards with neither FN nor N are named as address books name them.
void VCardFormatTest::nameFallsBack()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, name);

    const VCardFile parsed = VCardFormat::parse(card(body));
    QCOMPARE(parsed.cards.size(), 1);
    const VCardContact contact(nullptr, QStringLiteral("vcard://test/1"), parsed.cards.at(0));
    QCOMPARE(contact.customProperty(AbstractContact::NameProperty).toString(), name);
    // A card with nothing to show answers an invalid variant and not an empty string, so callers
    // can tell that there is no name.
    QCOMPARE(contact.customProperty(AbstractContact::NameProperty).isValid(), !name.isEmpty());
}

// No GUI application is needed, as QImage can load and save pictures without one.
QTEST_GUILESS_MAIN(VCardFormatTest)

#include "tst_vcardformat.moc"
