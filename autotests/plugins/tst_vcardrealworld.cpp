// Cards as phones, mail programs, address-book servers and other vCard libraries write them:
// what a person expects to see of each, and what write-back of an edit leaves alone.
#include "vcardcontact.h"
#include "vcarddatasource.h"
#include "vcardformat.h"

#include <Orvel/abstracteditablecontact.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <memory>

using namespace Orvel;

namespace
{
// Lines given with "\n" get the ending @p eol.
QByteArray lines(QByteArray text, const QByteArray &eol = "\r\n")
{
    // Works on a by-value copy. Text that already has "\r\n" endings gets a second "\r" with the
    // default ending, so a piece of text should pass through here just once.
    return text.replace("\n", eol);
}

// Encodes a plain one-colour image, since the tests compare a decoded picture by width and height
// alone. Unequal sides such as 4 x 3 make swapped dimensions show.
QByteArray picture(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(int width, int height)
{
    return picture(width, height, "PNG");
}

// @p text cut into lines of @p width, each after the first starting with @p indent.
QByteArray folded(const QByteArray &text, int width, const QByteArray &indent)
{
    // The width counts the text without the indent: 100 bytes at width 74 give a line of 74 and an
    // indented one of 26. The last line ends in "\n" like the others, and empty text gives no line
    // at all.
    QByteArray out;
    for (int i = 0; i < text.size(); i += width) {
        out += (i > 0 ? indent : QByteArray()) + text.mid(i, width) + '\n';
    }
    return out;
}

// A 2.1 phone export's photo: base64 lines without indentation, ended by a blank line.
QByteArray photo21(int width, int height)
{
    // The property name is outside the folding, so the first line is longer than 64 bytes while
    // the rest hold 64 or fewer. The extra "\n" after the last folded line makes the blank line.
    return "PHOTO;ENCODING=BASE64;TYPE=PNG:" + folded(png(width, height).toBase64(), 64, QByteArray()) + "\n";
}

QByteArray photo30(int width, int height)
{
    // Here the name and parameters are folded together with the value. 74 bytes plus the leading
    // space keep a line within 75.
    return folded("PHOTO;ENCODING=b;TYPE=PNG:" + png(width, height).toBase64(), 74, " ");
}

QByteArray photo40(int width, int height)
{
    // Folded as in photo30(), but with a tab as the indent and a data: URI as the value, so the
    // URI and not an ENCODING parameter tells that the bytes are base64.
    return folded("PHOTO:data:image/png;base64," + png(width, height).toBase64(), 74, "\t");
}

QByteArray encode(const QByteArray &utf8, const char *codec)
{
    // The text is decoded from UTF-8 first, so literals with \x escapes can be given as they are.
    // IgnoreHeader keeps the codec from writing a byte order mark; callers that want one put it in
    // front themselves. The codec name has to be one that QTextCodec knows.
    const QString text = QString::fromUtf8(utf8);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Creates the parent folders first, since QFile does not. A failed open or a short write gives
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which then fails the comparison with the
    // expected bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The exports, each as its program writes it.
struct Export {
    // Key for exportData() and also a row name in unchangedFileWritesBackAsRead_data(), so the
    // names have to differ.
    const char *name;
    QByteArray data;
};

// The order matters to OrvelFolder, which writes the entries as 1.vcf, 2.vcf and so on: tests look
// for the fourth entry in 4.vcf and for the sixth in 6.vcf. The 16 entries hold 19 cards with
// different names, a number on which orvelListsAFolderOfExports() and
// orvelDeletesOneCardOfAnExport() depend. A new entry belongs at the end and needs both of those
// tests adapted.
QList<Export> exports()
{
    // Some literals are split after an escape, as in "\xDF" "e 1", because a \x escape takes in
    // all hex digits that follow and would swallow the "e". The photo helpers return "\n" endings,
    // so they are joined in before lines() converts the whole text.
    return {
        {"iCloud", lines("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//iPhone OS 16.5//EN\nN:Appleseed;Johnny;;;\n"
                         "FN:Johnny Appleseed\nORG:Example Fruit Co.;\nEMAIL;type=INTERNET;type=HOME:johnny@home.example\n"
                         "item1.EMAIL;type=INTERNET;type=pref:johnny@icloud.example\nitem1.X-ABLabel:_$!<Other>!$_\n"
                         "TEL;type=CELL;type=VOICE;type=pref:+1 (408) 555-0100\nitem2.TEL:+1 408 555 0199\nitem2.X-ABLabel:Boat\n"
                         "item3.ADR;type=HOME;type=pref:;;1 Orchard Way;Cupertino;CA;95014;USA\nitem3.X-ABADR:us\n"
                         + photo30(4, 3) + "X-ABUID:5AD380FD-B2DE-4261-BA99-DE1D1DB52FBE:ABPerson\nEND:VCARD\n")},
        {"Apple Contacts group", lines("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//Mac OS X 10.15.7//EN\nN:Book Club\nFN:Book Club\n"
                                       "X-ADDRESSBOOKSERVER-KIND:group\n"
                                       "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:0c6e1b70-6a5e-4d0c-9a5e-2b1e0f6d9a11\n"
                                       "UID:1b0f6d9a-2b1e-4d0c-9a5e-0c6e1b706a5e\nEND:VCARD\n"
                                       "BEGIN:VCARD\nVERSION:3.0\nN:Reader;Rita;;;\nFN:Rita Reader\n"
                                       "UID:0c6e1b70-6a5e-4d0c-9a5e-2b1e0f6d9a11\nEMAIL;type=INTERNET:rita@example.org\nEND:VCARD\n")},
        {"Android", lines("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;\n"
                          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg M=C3=BCller\nTEL;HOME:+49 30 5550102\n"
                          "TEL;CELL;PREF:+49 170 5550101\nEMAIL;HOME:joerg@home.example\nEMAIL;PREF;INTERNET:joerg@work.example\n"
                          "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Erste Zeile mit Umlauten =C3=A4=C3=B6=C3=BC, die l=C3=A4=\n"
                          "nger ist als eine Zeile=0A=\nZweite Zeile\n"
                          + photo21(6, 4) + "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Jo;1;;;;;;;;;;;;;\nEND:VCARD\n")},
        {"Nokia", lines("BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Sch=F6n;Bj=F6rn\n"
                        "TEL;HOME;VOICE:+46 8 555 0000\nTEL;CELL;PREF;VOICE:+46 70 555 0001\nEMAIL;INTERNET:bjorn@example.se\n"
                        "X-IRMC-LUID:000200000123\nEND:VCARD\n\nBEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nTEL;WORK:555-0102\n"
                        "X-IRMC-LUID:000200000124\nEND:VCARD\n\n")},
        {"Sony Ericsson", lines("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8:\xC3\x85ngstr\xC3\xB6m;\xC3\x85sa\nTEL;CELL:+46 70 555 0002\n"
                                "AGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Assistant;Anna\nTEL;WORK:+46 8 555 0003\n"
                                "EMAIL;INTERNET:anna@agent.example\nEND:VCARD\nEMAIL;INTERNET:asa@example.se\nEND:VCARD\n")},
        {"Outlook", lines("BEGIN:VCARD\nVERSION:2.1\nN;LANGUAGE=de:M\xFCller;Hans\nFN:Hans M\xFCller\n"
                          "ORG:M\xFCller & S\xF6hne GmbH\nNOTE:Hans\x92 Kunde seit 1998 \x96 bevorzugt Anrufe\n"
                          "TEL;WORK;VOICE:+49 89 5550100\nTEL;CELL;VOICE:+49 171 5550101\n"
                          "ADR;WORK;PREF:;;Hauptstra\xDF" "e 1;M\xFCnchen;;80331;Deutschland\n"
                          "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE:Hauptstra=DFe 1=0D=0A=\nM=FCnchen 80331\n"
                          "EMAIL;PREF;INTERNET:hans.mueller@example.de\nX-MS-OL-DEFAULT-POSTAL-ADDRESS:2\n"
                          "REV:20230512T081500Z\nEND:VCARD\n")},
        {"Thunderbird 2", lines("begin:vcard\nfn:Tom Riddle\nn:Riddle;Tom\nemail;internet:tom@example.org\ntel;work:+44 20 5550100\n"
                                "tel;cell:+44 7700 900100\nx-mozilla-html:FALSE\nversion:2.1\nend:vcard\n\n",
                                "\n")},
        {"Thunderbird", lines("BEGIN:VCARD\nVERSION:4.0\nFN:Grace Hopper\nN:Hopper;Grace;;;\nEMAIL:grace@home.example\n"
                              "EMAIL;PREF=1:grace@navy.example\nTEL;TYPE=work;VALUE=TEXT:+1 202 555 0100\n"
                              "TEL;TYPE=cell;VALUE=TEXT;PREF=1:+1 202 555 0111\nUID:6f4a0a3e-2c41-4f6e-8a53-9e0d0c7b1f22\nEND:VCARD\n")},
        {"Evolution", lines("BEGIN:VCARD\nVERSION:3.0\nUID:pas-id-5E4B3C2A00000001\nFN:Ada Lovelace\nN:Lovelace;Ada;;Countess;\n"
                            "X-EVOLUTION-FILE-AS:Lovelace\\, Ada\nEMAIL;TYPE=WORK;X-EVOLUTION-UI-SLOT=1:ada@engine.example\n"
                            "EMAIL;TYPE=HOME;X-EVOLUTION-UI-SLOT=2:ada@home.example\n"
                            "TEL;TYPE=CELL;X-EVOLUTION-UI-SLOT=1:+44 20 7946 0018\nCATEGORIES:Business,Mathematicians\n"
                            "NOTE:Wrote the first program\\, for the Analytical Engine\\; see notes.\nREV:2023-05-01T10:00:00Z\n"
                            "END:VCARD\n")},
        {"Google Contacts", lines("BEGIN:VCARD\nVERSION:3.0\nFN:Jane Roe\nN:Roe;Jane;;;\nEMAIL;TYPE=INTERNET;TYPE=HOME:jane@home.example\n"
                                  "EMAIL;TYPE=INTERNET;TYPE=WORK:jane@work.example\nTEL;TYPE=CELL:+1 650-555-0123\n"
                                  "item1.URL:http\\://jane.example\nitem1.X-ABLabel:Blog\nCATEGORIES:myContacts,Starred in Android\n"
                                  "PHOTO:https://photos.example/a/jane.jpg\nEND:VCARD\n")},
        {"Nextcloud", lines("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Sabre//Sabre VObject 4.4.2//EN\n"
                            "UID:3f1c9e0e-5a1b-4c55-9b6e-0c6ad1b0f3a1\nFN:Chlo\xC3\xA9 Dubois\n"
                            "ADR;TYPE=HOME:;;12 rue de la Paix;Paris;;75002;France\nEMAIL;TYPE=WORK:chloe@bureau.example\n"
                            "EMAIL;TYPE=\"HOME,pref\":chloe@maison.example\nTEL;TYPE=\"HOME,VOICE\":+33 1 55 55 01 00\n"
                            "TEL;TYPE=CELL:+33 6 55 55 01 01\nCATEGORIES:Famille,Amis\n"
                            + photo30(5, 5) + "REV;VALUE=DATE-AND-OR-TIME:20230601T101500Z\nEND:VCARD\n")},
        {"Nextcloud 4.0", lines("BEGIN:VCARD\nVERSION:4.0\nPRODID:-//Sabre//Sabre VObject 4.4.2//EN\n"
                                "UID:urn:uuid:9a3e1c4b-7d2f-4e8a-b6c1-5f0e2d3a4b5c\nFN:Rafael N\xC3\xBA\xC3\xB1" "ez\n"
                                "EMAIL;TYPE=work;PREF=2:rafael@work.example\nEMAIL;TYPE=home;PREF=1:rafa@home.example\n"
                                "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+34-600-555-010\n"
                                "TEL;VALUE=uri;TYPE=work:tel:+34-91-555-0110\n"
                                + photo40(3, 7) + "END:VCARD\n")},
        {"Fastmail", lines("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Fastmail/2.0//EN\nUID:urn:uuid:0a3c5e7f-1b2d-4c6e-8f0a-2b4d6f8a0c1e\n"
                           "N:Kowalski;Piotr;;;\nFN:Piotr Kowalski\nitem1.EMAIL;TYPE=INTERNET:p.kowalski@work.example\n"
                           "item1.X-ABLabel:work\nitem2.EMAIL;TYPE=INTERNET;TYPE=pref:piotr@fastmail.example\n"
                           "item2.X-ABLabel:personal\nTEL;TYPE=CELL:+48 600 555 010\nEND:VCARD\n")},
        {"Baikal 4.0 group", lines("BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Choir\n"
                                   "MEMBER:urn:uuid:c1d2e3f4-0000-4000-8000-000000000001\n"
                                   "MEMBER:urn:uuid:c1d2e3f4-0000-4000-8000-000000000002\nUID:choir\nEND:VCARD\n"
                                   "BEGIN:VCARD\nVERSION:4.0\nKIND:individual\nFN:Sam Singer\n"
                                   "UID:urn:uuid:c1d2e3f4-0000-4000-8000-000000000001\nEMAIL:sam@example.org\nEND:VCARD\n")},
        {"old Mac Address Book", "\xFE\xFF" + encode(lines("BEGIN:VCARD\nVERSION:3.0\nN:\xC3\x98stergaard;S\xC3\xB8ren;;;\n"
                                                           "FN:S\xC3\xB8ren \xC3\x98stergaard\nEMAIL;type=INTERNET;type=WORK;type=pref:soren@example.dk\n"
                                                           "X-ABUID:2F4A3C1E-0B2D-4E6F-8A1C-3D5E7F9B1A2C\\:ABPerson\nEND:VCARD\n",
                                                           "\r"),
                                                     "UTF-16BE")},
        {"UTF-16 without mark", encode(lines("BEGIN:VCARD\nVERSION:3.0\nFN:\xE6\x97\xA5\xE6\x9C\xAC \xE5\xA4\xAA\xE9\x83\x8E\n"
                                             "TEL;TYPE=CELL:+81 90 5555 0100\nEND:VCARD\n"),
                                       "UTF-16LE")},
    };
}

QByteArray exportData(const char *name)
{
    // Builds the whole list anew on each call and finds the entry by its exact name.
    for (const Export &file : exports()) {
        if (qstrcmp(file.name, name) == 0) {
            return file.data;
        }
    }
    // A misspelt name gives empty data, so this warning is what leads from the failing row to its
    // cause.
    qWarning() << "no export" << name;
    return QByteArray();
}

QByteArray card30(const QByteArray &body)
{
    // The body is inserted as given, without conversion: card30("FN:Whole\n") has "\r\n" after
    // BEGIN, VERSION and END but a bare "\n" after FN. Such a card mixes line endings, and
    // comparing it with its input needs the ending of each line kept.
    return lines("BEGIN:VCARD\nVERSION:3.0\n") + body + lines("END:VCARD\n");
}

// A source over a folder of its own holding one export, with its all-contacts monitor.
struct Loaded {
    // Writes @p data as the export and reads its folder.
    bool read(const QByteArray &data)
    {
        // The export gets a folder of its own below the temporary one, because the source is told
        // to read a folder and not a file.
        path = dir.filePath(QStringLiteral("book/export.vcf"));
        if (!dir.isValid() || !writeFile(path, data)) {
            return false;
        }
        // Has to be set before the source is created, so that the source finds this folder. The
        // variable belongs to the whole process; cleanup() removes it again.
        qputenv("ORVEL_VCARD_PATH", QFile::encodeName(QFileInfo(path).absolutePath()));
        source = std::make_unique<VCardDataSource>(nullptr);
        monitor = source->allContactsMonitor();
        // The fetch may already be complete when the monitor is returned; waiting for its signal
        // then would run into the timeout.
        if (monitor->isInitialFetchComplete()) {
            return true;
        }
        // The spy connects before control goes back to the event loop, so a signal sent from there
        // is not lost.
        QSignalSpy spy(monitor.data(), &AllContactsMonitor::initialFetchComplete);
        return spy.isValid() && spy.wait(10000);
    }

    // The contact whose name is @p name.
    AbstractEditableContact *named(const QString &name) const
    {
        // Returns the first contact that shows this name, so the cards of a test file need
        // different names. The pointer is borrowed: the contact is held through the Ptr values in
        // the monitor's map. A contact that cannot be edited gives null from the cast, just as an
        // unknown name does.
        const auto contacts = monitor->contacts();
        for (const AbstractContact::Ptr &contact : contacts) {
            if (contact->customProperty(AbstractContact::NameProperty).toString() == name) {
                return dynamic_cast<AbstractEditableContact *>(contact.data());
            }
        }
        return nullptr;
    }

    // The export as the source left it.
    VCardFile written() const
    {
        // Reads the file from disk again, so the tests see what was really saved and not what the
        // source holds in memory.
        return VCardFormat::parse(readFile(path));
    }

    // First, so that it goes after the source watching it.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<VCardDataSource> source;
    // Declared last, so it is released before the source that handed it out.
    QSharedPointer<AllContactsMonitor> monitor;
};
}

// The tests work on three levels. Some parse bytes with VCardFormat and look at a VCardContact
// made from a card; those using Loaded edit or delete through a VCardDataSource and compare the
// file before and after; the ones named orvel start the command itself on an OrvelFolder.
class VCardRealWorldTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void readsAsAPersonExpects_data();
    void readsAsAPersonExpects();
    void charsetLabelsThatDoNotFit_data();
    void charsetLabelsThatDoNotFit();
    void lastCardWithoutEnd_data();
    void lastCardWithoutEnd();
    void cardTextAsItsValuesRead_data();
    void cardTextAsItsValuesRead();
    void unchangedFileWritesBackAsRead_data();
    void unchangedFileWritesBackAsRead();
    void editLeavesEverythingElse_data();
    void editLeavesEverythingElse();
    void addedLineLeavesEverythingElse_data();
    void addedLineLeavesEverythingElse();
    void valueWrittenAgainKeepsItsBytes_data();
    void valueWrittenAgainKeepsItsBytes();
    void deleteLeavesTheOtherCards_data();
    void deleteLeavesTheOtherCards();
    void picturesAsExportersWriteThem_data();
    void picturesAsExportersWriteThem();
    void orvelListsAFolderOfExports();
    void orvelShowsAnExport_data();
    void orvelShowsAnExport();
    void orvelDeletesOneCardOfAnExport();
};

void VCardRealWorldTest::initTestCase()
{
    // Sends QStandardPaths to its test locations, so that a source inside this process stays away
    // from the user's own data. Child processes are not covered, which is why OrvelFolder::run()
    // sets their environment itself.
    QStandardPaths::setTestModeEnabled(true);
}

void VCardRealWorldTest::cleanup()
{
    // Runs after each row, also after a failed one, so no later source is pointed at a folder that
    // went away with its Loaded object.
    qunsetenv("ORVEL_VCARD_PATH");
}

// The cards column is the count expected in the whole file, and index picks the card to look at.
// Addresses and numbers are listed with the preferred one first. Rows that use a full export check
// several quirks at once, while the later ones isolate a single quirk.
void VCardRealWorldTest::readsAsAPersonExpects_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QSize>("picture");

    const QStringList none;
    // An invalid size stands for "no picture"; the test turns it into the 0 x 0 that a null QImage
    // reports.
    const QSize noPicture;
    // The preferred address comes second in the file and under a group prefix, item1.EMAIL; its
    // type=pref has to lift it over the other one.
    QTest::newRow("iCloud: grouped pref e-mail, X-ABLabel, ENCODING=b photo")
        << exportData("iCloud") << 1 << 0 << "Johnny Appleseed" << QStringList{"johnny@icloud.example", "johnny@home.example"}
        << QStringList{"+1 (408) 555-0100", "+1 408 555 0199"} << none << QSize(4, 3);
    QTest::newRow("Apple group card") << exportData("Apple Contacts group") << 2 << 0 << "Book Club" << none << none << none << noPicture;
    QTest::newRow("Apple group member card") << exportData("Apple Contacts group") << 2 << 1 << "Rita Reader"
                                             << QStringList{"rita@example.org"} << none << none << noPicture;
    // The HOME entries stand first in the file, and a bare PREF, without TYPE= before it, moves
    // the other address and number ahead of them.
    QTest::newRow("Android 2.1: quoted-printable UTF-8, bare PREF, base64 photo ended by a blank line")
        << exportData("Android") << 1 << 0 << QStringLiteral("Jörg Müller") << QStringList{"joerg@work.example", "joerg@home.example"}
        << QStringList{"+49 170 5550101", "+49 30 5550102"} << none << QSize(6, 4);
    // This card has no FN, so the name is put together from N with the given name first:
    // "Sch=F6n;Bj=F6rn" reads as "Björn Schön", 0xF6 being "ö" in ISO-8859-1.
    QTest::newRow("Nokia 2.1: ISO-8859-1 quoted-printable, N only, TEL;HOME;VOICE")
        << exportData("Nokia") << 2 << 0 << QStringLiteral("Björn Schön") << QStringList{"bjorn@example.se"}
        << QStringList{"+46 70 555 0001", "+46 8 555 0000"} << none << noPicture;
    QTest::newRow("Nokia 2.1: second card after a blank line")
        << exportData("Nokia") << 2 << 1 << "John Doe" << none << QStringList{"555-0102"} << none << noPicture;
    // The inner END must not close the outer card: the address wanted here comes after it, while
    // the agent's own number and address must stay out of the lists.
    QTest::newRow("Sony Ericsson 2.1: AGENT card kept out")
        << exportData("Sony Ericsson") << 1 << 0 << QStringLiteral("Åsa Ångström") << QStringList{"asa@example.se"}
        << QStringList{"+46 70 555 0002"} << none << noPicture;
    // With BEGIN on the AGENT line itself, the nesting cannot be found from line starts alone. The
    // card appended at the end shows that the nesting was closed correctly: two cards are
    // expected, not three.
    QTest::newRow("2.1 AGENT card begun on the AGENT line")
        << lines("BEGIN:VCARD\nVERSION:2.1\nN:Boss;Betty\nAGENT:BEGIN:VCARD\nVERSION:2.1\nN:Friday;Fred\nTEL;WORK;VOICE:+1-213-555-1234\n"
                 "EMAIL;INTERNET:fred@agent.example\nEND:VCARD\nEMAIL;INTERNET:betty@example.com\nTEL;CELL:+1-213-555-0000\nEND:VCARD\n")
               + card30("FN:After\n")
        << 2 << 0 << "Betty Boss" << QStringList{"betty@example.com"} << QStringList{"+1-213-555-0000"} << none << noPicture;
    // The byte 0xFC is not valid in UTF-8 and no CHARSET names an encoding, so the reader has to
    // fall back to Windows-1252, where it is "ü".
    QTest::newRow("Outlook 2.1: Windows-1252 without a label")
        << exportData("Outlook") << 1 << 0 << QStringLiteral("Hans Müller") << QStringList{"hans.mueller@example.de"}
        << QStringList{"+49 89 5550100", "+49 171 5550101"} << none << noPicture;
    // Property names have to be matched without regard to case, and with VERSION last the version
    // cannot be learned from the top of the card.
    QTest::newRow("Thunderbird 2: lower case, VERSION last, LF")
        << exportData("Thunderbird 2") << 1 << 0 << "Tom Riddle" << QStringList{"tom@example.org"}
        << QStringList{"+44 20 5550100", "+44 7700 900100"} << none << noPicture;
    QTest::newRow("Thunderbird 4.0: PREF=1 on the second line")
        << exportData("Thunderbird") << 1 << 0 << "Grace Hopper" << QStringList{"grace@navy.example", "grace@home.example"}
        << QStringList{"+1 202 555 0111", "+1 202 555 0100"} << none << noPicture;
    QTest::newRow("Evolution: X-EVOLUTION parameters, categories")
        << exportData("Evolution") << 1 << 0 << "Ada Lovelace" << QStringList{"ada@engine.example", "ada@home.example"}
        << QStringList{"+44 20 7946 0018"} << QStringList{"Business", "Mathematicians"} << noPicture;
    // The PHOTO value is a web address, and no picture is expected for it.
    QTest::newRow("Google: categories, remote photo not fetched")
        << exportData("Google Contacts") << 1 << 0 << "Jane Roe" << QStringList{"jane@home.example", "jane@work.example"}
        << QStringList{"+1 650-555-0123"} << QStringList{"myContacts", "Starred in Android"} << noPicture;
    // The preference sits inside a quoted list, "HOME,pref", which has to be taken apart to put
    // the second address first.
    QTest::newRow("Nextcloud: quoted TYPE lists, FN only")
        << exportData("Nextcloud") << 1 << 0 << QStringLiteral("Chloé Dubois") << QStringList{"chloe@maison.example", "chloe@bureau.example"}
        << QStringList{"+33 1 55 55 01 00", "+33 6 55 55 01 01"} << QStringList{"Famille", "Amis"} << QSize(5, 5);
    // Both addresses carry a PREF, and the lower number wins. The "tel:" scheme is cut from the
    // numbers shown, and the tab that starts a folded photo line is dropped like a space.
    QTest::newRow("Nextcloud 4.0: PREF=1 over PREF=2, tel: URIs, data: photo folded with tabs")
        << exportData("Nextcloud 4.0") << 1 << 0 << QStringLiteral("Rafael Núñez") << QStringList{"rafa@home.example", "rafael@work.example"}
        << QStringList{"+34-600-555-010", "+34-91-555-0110"} << none << QSize(3, 7);
    QTest::newRow("Fastmail: grouped TYPE=pref second")
        << exportData("Fastmail") << 1 << 0 << "Piotr Kowalski" << QStringList{"piotr@fastmail.example", "p.kowalski@work.example"}
        << QStringList{"+48 600 555 010"} << none << noPicture;
    // A group card is listed as a contact under its FN. Its MEMBER lines add nothing to the
    // addresses or groups shown.
    QTest::newRow("4.0 KIND:group card") << exportData("Baikal 4.0 group") << 2 << 0 << "Choir" << none << none << none << noPicture;
    QTest::newRow("4.0 card after a group card") << exportData("Baikal 4.0 group") << 2 << 1 << "Sam Singer"
                                                 << QStringList{"sam@example.org"} << none << none << noPicture;
    // The mark FE FF gives the byte order. The lines end in a lone CR, so splitting at LF alone
    // would make one line of the whole file.
    QTest::newRow("old Mac: UTF-16 BE with a mark, CR only")
        << exportData("old Mac Address Book") << 1 << 0 << QStringLiteral("Søren Østergaard") << QStringList{"soren@example.dk"} << none
        << none << noPicture;
    // Without a mark, the encoding has to be found from the bytes themselves.
    QTest::newRow("UTF-16 LE without a mark") << exportData("UTF-16 without mark") << 1 << 0 << QStringLiteral("日本 太郎") << none
                                              << QStringList{"+81 90 5555 0100"} << none << noPicture;

    // Single quirks, in otherwise plain cards.
    QTest::newRow("quoted parameter values with commas and colons")
        << card30("FN:Desk\nEMAIL:other@example.org\nEMAIL;TYPE=\"work,pref\";X-LABEL=\"Desk: 2, left\":desk@example.org\n") << 1 << 0
        << "Desk" << QStringList{"desk@example.org", "other@example.org"} << none << none << noPicture;
    // The value starts at the colon after the closing quote; the colons in "geo:" and "Mail Drop:
    // TNE QB" lie inside quotes. PREF in the TYPE list lifts the second number.
    QTest::newRow("quoted LABEL and GEO with colons, commas, escaped line breaks and caret escapes")
        << lines("BEGIN:VCARD\nVERSION:4.0\nFN:John Q. Public\n"
                 "ADR;GEO=\"geo:12.3457,78.910\";LABEL=\"Mr. John Q. Public, Esq.\\nMail Drop: TNE QB\\n^'Main^' Street\":"
                 ";;123 Main Street;Any Town;CA;91921-1234;U.S.A.\n"
                 "TEL;TYPE=WORK,VOICE,MSG:+1-213-555-1234\nTEL;TYPE=HOME,VOICE,PREF,MSG:+1-213-555-9876\n"
                 "EMAIL;TYPE=work:jqpublic@xyz.example.com\nEND:VCARD\n")
        << 1 << 0 << "John Q. Public" << QStringList{"jqpublic@xyz.example.com"} << QStringList{"+1-213-555-9876", "+1-213-555-1234"} << none
        << noPicture;
    // A pref type counts for more than the number 2, although the line with PREF=2 comes first.
    QTest::newRow("TYPE=pref beats PREF=2") << card30("FN:P\nEMAIL;PREF=2:two@example.org\nEMAIL;TYPE=pref:pref@example.org\n") << 1
                                            << 0 << "P" << QStringList{"pref@example.org", "two@example.org"} << none << none << noPicture;
    // C3 and A9 together are "é", so the lines have to be joined as bytes before the text is
    // decoded; decoding line by line would damage both halves. The first fold uses a space and the
    // second a tab.
    QTest::newRow("fold inside a UTF-8 sequence")
        << card30("FN:Jos\xC3\n \xA9 Mar\xC3\n\t\xAD" "a\nEMAIL:jose@example.es\n") << 1 << 0 << QStringLiteral("José María")
        << QStringList{"jose@example.es"} << none << none << noPicture;
    // The soft break falls between =C3 and =A9, so the quoted-printable bytes of both lines have
    // to be collected before the charset is applied.
    QTest::newRow("fold inside a UTF-8 sequence of quoted-printable text")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Jos=C3=\n=A9\nEND:VCARD\n") << 1 << 0
        << QStringLiteral("José") << none << none << none << noPicture;
    // White space behind a value is left out of what is shown but stays in the bytes, which the
    // last check of the test compares.
    QTest::newRow("empty lines between cards, trailing white space")
        << lines("\n\nBEGIN:VCARD \nVERSION:3.0\nFN:Trailing  \nEMAIL:trail@example.org \nEND:VCARD  \n\n\n")
               + card30("FN:Next\n") << 2 << 0 << "Trailing" << QStringList{"trail@example.org"} << none << none << noPicture;
    // The second card runs to the end of the file. Its last line is complete, which is what lets
    // it count as a card; lastCardWithoutEnd() covers the other endings.
    QTest::newRow("missing END at the end of the file")
        << card30("FN:Whole\n") + lines("BEGIN:VCARD\nVERSION:3.0\nFN:Last One\nEMAIL:last@example.org\n") << 2 << 1 << "Last One"
        << QStringList{"last@example.org"} << none << none << noPicture;
    // An escaped comma or semicolon is text, and a bare semicolon separates the parts. These are
    // family name, given name, further names, prefix and suffix; the shown name starts with the
    // prefix and puts the family name after the given one.
    QTest::newRow("N only, escaped comma and semicolon")
        << card30("N:Berg\\, van den;Anna\\;Maria;;Dr.;\n") << 1 << 0 << "Dr. Anna;Maria Berg, van den" << none << none << none << noPicture;
    // A bare comma separates several values within one part, and they are shown joined by a space.
    QTest::newRow("N with several given names") << card30("N:Berg;Anna,Maria;;;\n") << 1 << 0 << "Anna Maria Berg" << none << none << none
                                                << noPicture;
    // In version 2.1 a comma does not split a part, so "Jr., M.D." stays as it is.
    QTest::newRow("2.1 N: commas are text")
        << lines("BEGIN:VCARD\nVERSION:2.1\nN:Smith;John;;;Jr., M.D.\nEND:VCARD\n") << 1 << 0 << "John Smith Jr., M.D." << none << none << none
        << noPicture;
    // ALTID ties the two FN lines together as one name in two languages; PREF=1 makes the second
    // one the name shown.
    QTest::newRow("4.0 names in two languages, the preferred second")
        << lines("BEGIN:VCARD\nVERSION:4.0\nFN;ALTID=1;LANGUAGE=ja:\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\n"
                 "FN;ALTID=1;LANGUAGE=en;PREF=1:Taro Yamada\nEND:VCARD\n")
        << 1 << 0 << "Taro Yamada" << none << none << none << noPicture;
    // An empty FN counts as absent, and the name is made from N.
    QTest::newRow("empty FN, N present") << card30("FN:\nN:Berg;Anna;;;\n") << 1 << 0 << "Anna Berg" << none << none << none << noPicture;
    QTest::newRow("UID:urn:uuid and X- properties")
        << card30("UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\nX-PHONETIC-FIRST-NAME:Kei\nFN:Kei\nX-SOCIALPROFILE;type=x:kei\n")
        << 1 << 0 << "Kei" << none << none << none << noPicture;
    // A single unfolded line of 200,005 bytes has to be read, and the line after it still found.
    QTest::newRow("very long line") << card30("FN:Long\nNOTE:" + QByteArray(200000, 'n') + "\nEMAIL:long@example.org\n") << 1 << 0
                                    << "Long" << QStringList{"long@example.org"} << none << none << noPicture;
    // The second mark stands in the middle of the file, directly before BEGIN. If it were kept as
    // part of that line, the second card would be missed.
    QTest::newRow("exports joined with their byte order marks")
        << "\xEF\xBB\xBF" + card30("FN:First\n") + "\xEF\xBB\xBF" + card30("FN:Second\nEMAIL:second@example.org\n") << 2 << 1 << "Second"
        << QStringList{"second@example.org"} << none << none << noPicture;
    // Each part is encoded on its own and gets its own mark, so the second mark turns up in the
    // middle of the UTF-16 text.
    QTest::newRow("UTF-16 exports joined with their byte order marks")
        << "\xFF\xFE" + encode(card30("FN:First\n"), "UTF-16LE") + "\xFF\xFE" + encode(card30("FN:Second\nTEL:+1 555 0100\n"), "UTF-16LE")
        << 2 << 1 << "Second" << none << QStringList{"+1 555 0100"} << none << noPicture;
    // CR CR LF counts as one line ending, also after the "=" of a soft break: "M=C3=BCl=" and
    // "ler" join to "Müller".
    QTest::newRow("CR CR LF line endings, quoted-printable soft break")
        << lines("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCl=\nler;Anna\nTEL;CELL:+49 170 5550101\n"
                 "EMAIL;INTERNET:anna@example.de\nEND:VCARD\n",
                 "\r\r\n")
        << 1 << 0 << QStringLiteral("Anna Müller") << QStringList{"anna@example.de"} << QStringList{"+49 170 5550101"} << none << noPicture;
    // The parameter value holds "&" and further "=" signs, so the parameter's name has to end at
    // the first "=" and its value at the colon.
    QTest::newRow("Apple crop rectangle parameter on a photo")
        << card30("FN:Crop\n" + folded("PHOTO;ENCODING=b;TYPE=PNG;X-ABCROP-RECTANGLE=ABClipRect_1&0&0&4&4&Ih4JLYBtR1L8iyyrd2uOJA==:"
                                        + png(4, 4).toBase64(),
                                        75, " ")
                  + "EMAIL:crop@example.org\n")
        << 1 << 0 << "Crop" << QStringList{"crop@example.org"} << none << none << QSize(4, 4);
    // The explicit length of 38 carries the text past the NUL, where a plain literal would end.
    // The address behind it and the next card show that the parser goes on too.
    QTest::newRow("NUL byte in a value") << card30(QByteArray("FN:Nul\nNOTE:a\0b\nEMAIL:nul@example.org\n", 38)) + card30("FN:After\n") << 2
                                         << 0 << "Nul" << QStringList{"nul@example.org"} << none << none << noPicture;
}

// Names, addresses (preferred first), numbers, groups and pictures as a person expects them.
void VCardRealWorldTest::readsAsAPersonExpects()
{
    QFETCH(QByteArray, data);
    QFETCH(int, cards);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, emails);
    QFETCH(QStringList, phones);
    QFETCH(QStringList, groups);
    QFETCH(QSize, picture);

    const VCardFile file = VCardFormat::parse(data);
    // Checked first, so that the index used below lies within the list.
    QCOMPARE(file.cards.size(), cards);
    const VCardContact contact(nullptr, QStringLiteral("vcard://book/x"), file.cards.at(index));
    QCOMPARE(contact.customProperty(AbstractContact::NameProperty).toString(), name);
    QCOMPARE(contact.customProperty(AbstractContact::AllEmailsProperty).toStringList(), emails);
    // The single-value properties have to agree with the head of the lists. With an empty list
    // value(0) is an empty string, and so is the text of a property without a value.
    QCOMPARE(contact.customProperty(AbstractContact::EmailProperty).toString(), emails.value(0));
    QCOMPARE(contact.customProperty(AbstractContact::AllPhoneNumbersProperty).toStringList(), phones);
    QCOMPARE(contact.customProperty(AbstractContact::PhoneNumberProperty).toString(), phones.value(0));
    QCOMPARE(contact.customProperty(AbstractContact::GroupsProperty).toStringList(), groups);
    const QVariant image = contact.customProperty(AbstractContact::PictureProperty);
    QCOMPARE(image.value<QImage>().size(), picture.isValid() ? picture : QSize(0, 0));
    // Reading must not normalise anything: the parsed file has to give back its input bytes,
    // whatever the quirk.
    QCOMPARE(file.toByteArray(), data);
}

// lenientLines is the number of lines whose bytes did not fit their label and had to be read in
// another way. A UTF-16 label on one-byte text is passed over and counts as 0.
void VCardRealWorldTest::charsetLabelsThatDoNotFit_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lenientLines");

    // Takes the raw bytes of a single FN line, so a row can combine a label with bytes that
    // contradict it.
    const auto card21 = [](const QByteArray &fn) {
        return lines("BEGIN:VCARD\nVERSION:2.1\n" + fn + "\nEND:VCARD\n");
    };
    // 0xE9 is not ASCII and, before "e", not valid UTF-8 either, so it ends up as the "é" of
    // Windows-1252.
    QTest::newRow("US-ASCII label, Latin-1 bytes") << card21("FN;CHARSET=US-ASCII:Ren\xE9" "e") << QStringLiteral("Renée") << 1;
    // The bytes left after quoted-printable decoding are valid UTF-8 and are read as such; the
    // wrong label still makes the line count.
    QTest::newRow("US-ASCII label, quoted-printable UTF-8")
        << card21("FN;CHARSET=US-ASCII;ENCODING=QUOTED-PRINTABLE:Zo=C3=AB") << QStringLiteral("Zoë") << 1;
    QTest::newRow("US-ASCII label, ASCII") << card21("FN;CHARSET=US-ASCII:Renee") << "Renee" << 0;
    // 0xE9 followed by "e" is no character in EUC-KR, so the label has to be given up. The next
    // row, with true Korean bytes, keeps its label and a count of 0.
    QTest::newRow("Korean label, Latin-1 bytes") << card21("FN;CHARSET=EUC-KR:Ren\xE9" "e") << QStringLiteral("Renée") << 1;
    QTest::newRow("Korean label, Korean bytes") << card21("FN;CHARSET=EUC-KR:\xC7\xD1\xB1\xB9") << QStringLiteral("한국") << 0;
    QTest::newRow("UTF-16 label on UTF-8 text") << card21("FN;CHARSET=UTF-16:Zo\xC3\xAB") << QStringLiteral("Zoë") << 0;
    // The whole file is in UTF-16 here, label included, so the text must not be decoded a second
    // time because of the label.
    QTest::newRow("UTF-16 label in a UTF-16 file")
        << "\xFF\xFE" + encode(card21("FN;CHARSET=UTF-16:Zo\xC3\xAB"), "UTF-16LE") << QStringLiteral("Zoë") << 0;
    // Undoing the quoted-printable gives 5A 00 6F 00 EB 00, which is "Zoë" in little-endian
    // UTF-16, so this label is right and has to be used.
    QTest::newRow("UTF-16 label on quoted-printable UTF-16 bytes")
        << card21("FN;CHARSET=UTF-16LE;ENCODING=QUOTED-PRINTABLE:Z=00o=00=EB=00") << QStringLiteral("Zoë") << 0;
    // EF BF BD is U+FFFD, correctly encoded. A reader that took the character itself as a sign of
    // failure would wrongly count this line.
    QTest::newRow("replacement character written as such") << card21("FN;CHARSET=UTF-8:Zo\xEF\xBF\xBD") << QStringLiteral("Zo\uFFFD") << 0;
}

// A charset label that does not fit the bytes it labels loses no text: the bytes are read as if
// unlabelled, and counted when they needed lenient reading.
void VCardRealWorldTest::charsetLabelsThatDoNotFit()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(int, lenientLines);

    const VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 1);
    QCOMPARE(file.cards.at(0).texts("FN"), QStringList{name});
    QCOMPARE(file.lenientLines, lenientLines);
    QCOMPARE(file.toByteArray(), data);
}

void VCardRealWorldTest::lastCardWithoutEnd_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");

    const QByteArray whole = card30("FN:Whole\n");
    const QByteArray open = lines("BEGIN:VCARD\nVERSION:3.0\nFN:Open\n");
    QTest::newRow("ends after a whole line") << whole + open << QStringList{"Whole", "Open"};
    QTest::newRow("ends after blank lines") << whole + open + lines("\n\n") << QStringList{"Whole", "Open"};
    QTest::newRow("CR only, ends after a whole line") << lines(whole + open, "\r") << QStringList{"Whole", "Open"};
    // chopped(2) removes the last CR LF, so "FN:Open" could be the start of a longer line and the
    // card is held back.
    QTest::newRow("ends inside a line: still being written") << whole + open.chopped(2) << QStringList{"Whole"};
    QTest::newRow("LF lines, ends in a lone CR") << lines(whole + open, "\n").chopped(1) + '\r' << QStringList{"Whole"};
    // The open inner card leaves the outer one open as well, even though the last line is whole,
    // so just the first card is listed.
    QTest::newRow("ends inside an AGENT card") << whole + open + lines("AGENT:\nBEGIN:VCARD\nFN:Agent\n") << QStringList{"Whole"};
}

// An export that forgot its last END shows that card; a file that stops in the middle of a line
// is being written, and its last card waits for the rest.
void VCardRealWorldTest::lastCardWithoutEnd()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);

    const VCardFile file = VCardFormat::parse(data);
    QStringList read;
    for (const VCardCard &card : file.cards) {
        read += card.texts("FN");
    }
    QCOMPARE(read, names);
    // A row expects either both names and no problem, or "Whole" alone and a truncated card
    // reported, so the number of names tells which message belongs to the row.
    QCOMPARE(file.problem, names.size() == 2 ? QString() : QStringLiteral("truncated card"));
    // A card that is held back still has its bytes in the parsed file; saving must not cut it off.
    QCOMPARE(file.toByteArray(), data);
}

// The expected pieces each contain a non-ASCII letter, so a text decoded in the wrong way would
// not contain them.
void VCardRealWorldTest::cardTextAsItsValuesRead_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("Outlook: Windows-1252") << exportData("Outlook")
                                           << QStringList{QStringLiteral("FN:Hans Müller"), QStringLiteral(";;Hauptstraße 1;München;;80331")};
    QTest::newRow("Nextcloud: UTF-8") << exportData("Nextcloud") << QStringList{QStringLiteral("FN:Chloé Dubois")};
    QTest::newRow("UTF-16") << exportData("UTF-16 without mark") << QStringList{QStringLiteral("FN:日本 太郎")};
}

// The text of the whole card (the "vcard" property) reads as its values do, whatever bytes they
// were read from.
void VCardRealWorldTest::cardTextAsItsValuesRead()
{
    QFETCH(QByteArray, data);
    // This variable hides the helper lines() inside the function.
    QFETCH(QStringList, lines);

    const VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 1);
    const VCardContact contact(nullptr, QStringLiteral("vcard://book/x"), file.cards.at(0));
    const QString text = contact.customProperty(AbstractContact::VCardProperty).toString();
    for (const QString &line : lines) {
        QVERIFY2(text.contains(line), qPrintable(line));
    }
    // Bytes read in an encoding they do not fit could leave U+FFFD elsewhere in the card, outside
    // the pieces looked for above.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
}

void VCardRealWorldTest::unchangedFileWritesBackAsRead_data()
{
    QTest::addColumn<QByteArray>("data");
    // An entry added to exports() becomes a row here without further work.
    for (const Export &file : exports()) {
        QTest::newRow(file.name) << file.data;
    }
    // Data without a single card has to survive too.
    QTest::newRow("not a vCard") << QByteArray("Name,E-mail\r\nAnna,anna@example.org\r\n");
}

// Every byte read is written back: nothing is lost by reading and saving a file.
void VCardRealWorldTest::unchangedFileWritesBackAsRead()
{
    QFETCH(QByteArray, data);
    QCOMPARE(VCardFormat::parse(data).toByteArray(), data);
}

// The property column names the kind of line that may differ afterwards. A list value stands for
// all addresses or numbers in the order in which they are shown, and in these rows one entry of it
// differs from what the card holds.
void VCardRealWorldTest::editLeavesEverythingElse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("property");

    const QString nameKey = AbstractContact::NameProperty;
    const QString email = AbstractContact::EmailProperty;
    const QString phone = AbstractContact::PhoneNumberProperty;
    // The preferred address is on the second EMAIL line, so writing to the first one found would
    // change the wrong line.
    QTest::newRow("iCloud: preferred e-mail in a group")
        << exportData("iCloud") << "Johnny Appleseed" << email << QVariant("johnny@me.example") << QByteArray("EMAIL");
    // The card has both N and FN; the new name goes to FN, and N stays as it is.
    QTest::newRow("Android: name in quoted-printable")
        << exportData("Android") << QStringLiteral("Jörg Müller") << nameKey << QVariant(QStringLiteral("Jörg Müller-Lüdenscheidt")) << QByteArray("FN");
    // The home number comes first in the file and must stay; just the line with the bare PREF
    // changes.
    QTest::newRow("Android: preferred number beside a blank-line photo")
        << exportData("Android") << QStringLiteral("Jörg Müller") << phone << QVariant("+49 170 5550199") << QByteArray("TEL");
    QTest::newRow("Nokia: first card's number") << exportData("Nokia") << QStringLiteral("Björn Schön") << phone
                                                << QVariant("+46 70 555 0009") << QByteArray("TEL");
    QTest::newRow("Outlook: e-mail beside Windows-1252 lines")
        << exportData("Outlook") << QStringLiteral("Hans Müller") << email << QVariant("hans@example.de") << QByteArray("EMAIL");
    // The file spells the name "fn", yet the test compares with "FN": the parser reports property
    // names in upper case.
    QTest::newRow("Thunderbird 2: lower case, LF") << exportData("Thunderbird 2") << "Tom Riddle" << nameKey
                                                   << QVariant("Tom M. Riddle") << QByteArray("FN");
    QTest::newRow("Nextcloud 4.0: tel: URI") << exportData("Nextcloud 4.0") << QStringLiteral("Rafael Núñez") << phone
                                             << QVariant("+34-600-555-099") << QByteArray("TEL");
    // The first number is given without "tel:" and still has to be recognised as the one in the
    // card. Otherwise its line would be rewritten as well and two changes counted.
    QTest::newRow("Nextcloud 4.0: every number, the tel: URI kept")
        << exportData("Nextcloud 4.0") << QStringLiteral("Rafael Núñez") << QString(AbstractContact::AllPhoneNumbersProperty)
        << QVariant(QStringList{"+34-600-555-010", "+34-91-555-0199"}) << QByteArray("TEL");
    // The preferred number is listed first but is on the second TEL line of the file, so matching
    // by position in the file would rewrite both lines.
    QTest::newRow("Android: every number, the unchanged one in its bare-parameter line")
        << exportData("Android") << QStringLiteral("Jörg Müller") << QString(AbstractContact::AllPhoneNumbersProperty)
        << QVariant(QStringList{"+49 170 5550101", "+49 30 5550109"}) << QByteArray("TEL");
    QTest::newRow("Sony Ericsson: e-mail of a card holding an AGENT card")
        << exportData("Sony Ericsson") << QStringLiteral("Åsa Ångström") << email << QVariant("asa@home.example") << QByteArray("EMAIL");
    // The agent's number comes before the card's own, so an edit that went to the first TEL in the
    // text would change the wrong person.
    QTest::newRow("2.1: number of a card holding an AGENT card begun on its line")
        << lines("BEGIN:VCARD\nVERSION:2.1\nN:Boss;Betty\nAGENT:BEGIN:VCARD\nN:Friday;Fred\nTEL;WORK;VOICE:+1-213-555-1234\nEND:VCARD\n"
                 "TEL;CELL:+1-213-555-0000\nEND:VCARD\n")
        << "Betty Boss" << phone << QVariant("+1-213-555-0001") << QByteArray("TEL");
    QTest::newRow("Evolution: every e-mail address, slots kept")
        << exportData("Evolution") << "Ada Lovelace" << QString(AbstractContact::AllEmailsProperty)
        << QVariant(QStringList{"ada@engine.example", "ada@countess.example"}) << QByteArray("EMAIL");
    QTest::newRow("card after an Apple group") << exportData("Apple Contacts group") << "Rita Reader" << email
                                               << QVariant("rita@books.example") << QByteArray("EMAIL");
    // Marks stand before both cards; editing the second must leave the one between them in place.
    QTest::newRow("exports joined with their byte order marks")
        << "\xEF\xBB\xBF" + card30("FN:First\nEMAIL:first@example.org\n") + "\xEF\xBB\xBF" + card30("FN:Second\nEMAIL:second@example.org\n")
        << "Second" << email << QVariant("two@example.org") << QByteArray("EMAIL");
    QTest::newRow("CR CR LF line endings")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:Anna\nEMAIL;INTERNET:anna@example.de\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\nb\nEND:VCARD\n",
                 "\r\r\n")
        << "Anna" << email << QVariant("anna@example.org") << QByteArray("EMAIL");
    // The card can be edited although it has no END, and the edit must not add one, as the test
    // compares begin and end too.
    QTest::newRow("last card without END")
        << card30("FN:Whole\n") + lines("BEGIN:VCARD\nVERSION:3.0\nFN:Last\nEMAIL:last@example.org\n") << "Last" << email
        << QVariant("final@example.org") << QByteArray("EMAIL");
    // folded() indents the lines after the first, so prepend() adds the indent of the first one,
    // which here stands on a line of its own below PHOTO.
    QTest::newRow("Outlook 2.1 photo on the lines after its name")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:P\nEMAIL;PREF;INTERNET:p@example.org\nPHOTO;TYPE=PNG;ENCODING=BASE64:\n"
                 + folded(png(7, 5).toBase64(), 72, "  ").prepend("  ") + "\nEND:VCARD\n")
        << "P" << email << QVariant("q@example.org") << QByteArray("EMAIL");
    QTest::newRow("iCloud: every e-mail address")
        << exportData("iCloud") << "Johnny Appleseed" << QString(AbstractContact::AllEmailsProperty)
        << QVariant(QStringList{"johnny@icloud.example", "johnny@new.example"}) << QByteArray("EMAIL");
    // The rewritten line has to go back in big-endian UTF-16, under the same mark as before.
    QTest::newRow("old Mac: UTF-16 BE, CR only") << exportData("old Mac Address Book") << QStringLiteral("Søren Østergaard") << email
                                                 << QVariant("soren@home.example") << QByteArray("EMAIL");
}

// An edit through the source rewrites the one line it edits; every other byte of the file,
// other cards included, stays as it was, in the file's encoding.
void VCardRealWorldTest::editLeavesEverythingElse()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, property);

    Loaded loaded;
    QVERIFY(loaded.read(data));
    // Taken before the edit, to show afterwards that the source neither dropped nor doubled a
    // contact.
    const int count = loaded.monitor->contacts().size();
    AbstractEditableContact *contact = loaded.named(name);
    QVERIFY(contact);
    // The file is read without any waiting after this call, so the edit has to be on disk when
    // setCustomProperty() returns.
    QVERIFY(contact->setCustomProperty(key, value));

    const VCardFile before = VCardFormat::parse(data);
    const VCardFile after = loaded.written();
    QCOMPARE(after.encoding, before.encoding);
    QCOMPARE(after.byteOrderMark, before.byteOrderMark);
    QCOMPARE(after.gaps, before.gaps);
    QCOMPARE(after.cards.size(), before.cards.size());
    int changed = 0;
    for (int c = 0; c < after.cards.size(); ++c) {
        const VCardCard &old = before.cards.at(c);
        // A copy, because an added UID may be taken out of it below.
        VCardCard now = after.cards.at(c);
        // A card without UID is given the name of its URI as UID when it is written.
        if (old.uid().isEmpty() && !now.uid().isEmpty()) {
            // preferredOrder() gives the positions of the UID lines, and exactly one may have been
            // added.
            const QList<int> uids = now.preferredOrder("UID");
            QCOMPARE(uids.size(), 1);
            QVERIFY(now.uid().startsWith(QLatin1String("sha1-")));
            // Taking the new line out puts the remaining properties at the same positions as in
            // the old card, which the pairwise comparison needs.
            now.properties.removeAt(uids.first());
        }
        QCOMPARE(now.begin, old.begin);
        QCOMPARE(now.end, old.end);
        // Equal counts have to be sure before the loop, which uses one index for both lists.
        QCOMPARE(now.properties.size(), old.properties.size());
        for (int p = 0; p < now.properties.size(); ++p) {
            // The raw bytes are compared, so a difference in folding, spelling or line ending
            // counts as a change even if the value is the same.
            if (now.properties.at(p).raw != old.properties.at(p).raw) {
                QCOMPARE(now.properties.at(p).name, property);
                ++changed;
            }
        }
    }
    // Zero would mean that the edit did not reach the file, and more than one that it touched
    // other lines.
    QCOMPARE(changed, 1);
    QCOMPARE(loaded.monitor->contacts().size(), count);
    // After a name edit the contact is listed under its new name, so the lookup uses the new value
    // in that case.
    AbstractEditableContact *edited = loaded.named(key == AbstractContact::NameProperty ? value.toString() : name);
    QVERIFY(edited);
    QCOMPARE(edited->customProperty(key), value);
}

void VCardRealWorldTest::addedLineLeavesEverythingElse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QString email = AbstractContact::EmailProperty;
    const QString phone = AbstractContact::PhoneNumberProperty;
    // The first card has an address and the second has none, so the new line must go into the
    // second.
    QTest::newRow("Nokia: e-mail for the second card") << exportData("Nokia") << "John Doe" << email << "john@example.org";
    // Both EMAIL lines are cut out to get a card without an address. The export already has "\r\n"
    // endings, so the pattern needs them too; if it did not match, the test's check that the value
    // is missing would fail.
    QTest::newRow("Android: e-mail after a blank-line photo")
        << exportData("Android").replace("EMAIL;HOME:joerg@home.example\r\nEMAIL;PREF;INTERNET:joerg@work.example\r\n", "")
        << QStringLiteral("Jörg Müller") << email << "joerg@example.org";
    // With no END to insert before, the place for the new line has to be found in another way.
    QTest::newRow("last card without END") << card30("FN:Whole\n") + lines("BEGIN:VCARD\nVERSION:3.0\nFN:Last\n") << "Last" << phone
                                           << "+1 555 0100";
    QTest::newRow("old Mac: UTF-16 BE, CR only") << exportData("old Mac Address Book") << QStringLiteral("Søren Østergaard") << phone
                                                 << "+45 55 55 01 00";
    QTest::newRow("CR CR LF line endings") << lines("BEGIN:VCARD\nVERSION:2.1\nFN:Anna\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\nb\nEND:VCARD\n", "\r\r\n")
                                           << "Anna" << email << "anna@example.org";
    // This export has LF endings, so the pattern ends in a bare "\n".
    QTest::newRow("Thunderbird 2: lower case, VERSION last")
        << exportData("Thunderbird 2").replace("email;internet:tom@example.org\n", "") << "Tom Riddle" << email << "tom@example.org";
}

// A value for a card without one adds one line; every other byte of the file stays as it was,
// and the card reads the value.
void VCardRealWorldTest::addedLineLeavesEverythingElse()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, value);

    Loaded loaded;
    QVERIFY(loaded.read(data));
    const int count = loaded.monitor->contacts().size();
    AbstractEditableContact *contact = loaded.named(name);
    QVERIFY(contact);
    // The card must lack the value at first; otherwise an existing line would be changed and none
    // added.
    QVERIFY(!contact->customProperty(key).isValid());
    QVERIFY(contact->setCustomProperty(key, value));

    const VCardFile before = VCardFormat::parse(data);
    const VCardFile after = loaded.written();
    QCOMPARE(after.encoding, before.encoding);
    QCOMPARE(after.gaps, before.gaps);
    QCOMPARE(after.cards.size(), before.cards.size());
    int added = 0;
    for (int c = 0; c < after.cards.size(); ++c) {
        // The old lines of the card by their bytes; whatever is not among them counts as new.
        QByteArrayList old;
        for (const VCardLine &line : before.cards.at(c).properties) {
            old.append(line.raw);
        }
        QByteArrayList now;
        for (const VCardLine &line : after.cards.at(c).properties) {
            if (!old.contains(line.raw)) {
                // A card without UID is given the name of its URI as UID when it is written.
                if (line.name == "UID" && before.cards.at(c).uid().isEmpty()) {
                    // An added UID is not counted, but it has to be the generated one.
                    QVERIFY(after.cards.at(c).uid().startsWith(QLatin1String("sha1-")));
                    continue;
                }
                ++added;
                // The added line must use the line ending of its own card, so that a file with CR
                // or LF endings does not become a mix.
                QVERIFY2(line.raw.endsWith(after.cards.at(c).eol), line.raw.constData());
                continue;
            }
            now.append(line.raw);
        }
        // With the new lines set aside, the old ones have to be there in their old order. A new
        // line equal to an old one would show up here as one line too many.
        QCOMPARE(now, old);
        QCOMPARE(after.cards.at(c).begin, before.cards.at(c).begin);
        QCOMPARE(after.cards.at(c).end, before.cards.at(c).end);
    }
    // Counted over all cards, so a line added to a neighbouring card as well would be caught.
    QCOMPARE(added, 1);
    QCOMPARE(loaded.monitor->contacts().size(), count);
    QVERIFY(loaded.named(name));
    QCOMPARE(loaded.named(name)->customProperty(key).toString(), value);
}

void VCardRealWorldTest::valueWrittenAgainKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // Encoding the name afresh as UTF-8 would change the bytes, although the text is equal.
    QTest::newRow("Outlook: name in Windows-1252") << exportData("Outlook") << QStringLiteral("Hans Müller")
                                                   << QString(AbstractContact::NameProperty) << QVariant(QStringLiteral("Hans Müller"));
    QTest::newRow("iCloud: preferred e-mail in a group") << exportData("iCloud") << "Johnny Appleseed"
                                                         << QString(AbstractContact::EmailProperty) << QVariant("johnny@icloud.example");
    // The list is in shown order, preferred first, which is the reverse of the file order here;
    // writing it must not reorder the lines.
    QTest::newRow("iCloud: every e-mail address, as read")
        << exportData("iCloud") << "Johnny Appleseed" << QString(AbstractContact::AllEmailsProperty)
        << QVariant(QStringList{"johnny@icloud.example", "johnny@home.example"});
    // The card holds "tel:+34-600-555-010" and shows the number without the scheme; writing back
    // what is shown must not strip the scheme from the file.
    QTest::newRow("Nextcloud 4.0: preferred number of a tel: URI") << exportData("Nextcloud 4.0") << QStringLiteral("Rafael Núñez")
                                                                   << QString(AbstractContact::PhoneNumberProperty)
                                                                   << QVariant("+34-600-555-010");
    // The two spaces behind the first address are not shown, and saving the shown value must not
    // remove them.
    QTest::newRow("trailing white space after an address")
        << card30("FN:Trailing\nEMAIL;type=INTERNET:trail@example.org  \nEMAIL:other@example.org\n") << "Trailing"
        << QString(AbstractContact::AllEmailsProperty) << QVariant(QStringList{"trail@example.org", "other@example.org"});
}

// Writing back what a contact shows (as a QML form does on save) leaves the file as it was.
void VCardRealWorldTest::valueWrittenAgainKeepsItsBytes()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    Loaded loaded;
    QVERIFY(loaded.read(data));
    AbstractEditableContact *contact = loaded.named(name);
    QVERIFY(contact);
    // Confirms that the row gives the value as shown; with any other value this would be an
    // ordinary edit.
    QCOMPARE(contact->customProperty(key), value);
    // Setting an equal value has to report success, although there is nothing to change.
    QVERIFY(contact->setCustomProperty(key, value));
    // The whole file is compared, so not even the UID that an edited card without one receives may
    // be added here.
    QCOMPARE(readFile(loaded.path), data);
}

// index is the position of the deleted card in the file, used to pair up the cards that remain.
void VCardRealWorldTest::deleteLeavesTheOtherCards_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");

    QTest::newRow("Nokia: first card of two") << exportData("Nokia") << QStringLiteral("Björn Schön") << 0;
    QTest::newRow("Nokia: last card of two") << exportData("Nokia") << "John Doe" << 1;
    QTest::newRow("Apple: the group card") << exportData("Apple Contacts group") << "Book Club" << 0;
    QTest::newRow("Apple: the member card") << exportData("Apple Contacts group") << "Rita Reader" << 1;
    QTest::newRow("4.0: the card after a group card") << exportData("Baikal 4.0 group") << "Sam Singer" << 1;
    // The card that remains holds a photo ended by a blank line and has CR LF endings, while the
    // deleted one has LF endings.
    QTest::newRow("2.1 photo ended by a blank line, card after it")
        << exportData("Android") + exportData("Thunderbird 2") << "Tom Riddle" << 1;
    // The card that remains has no END, and deleting the one before it must not add it.
    QTest::newRow("card before a last card without END")
        << card30("FN:Gone\n") + lines("BEGIN:VCARD\nVERSION:3.0\nFN:Stays\n") << "Gone" << 0;
}

// Deleting a card through the source leaves every other card of its file byte for byte.
void VCardRealWorldTest::deleteLeavesTheOtherCards()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(int, index);

    Loaded loaded;
    QVERIFY(loaded.read(data));
    const int count = loaded.monitor->contacts().size();
    AbstractEditableContact *contact = loaded.named(name);
    QVERIFY(contact);
    // named() gives the contact, but deleteContact() takes the key under which the monitor lists
    // it, so the key is looked up by the contact.
    QVERIFY(loaded.source->deleteContact(loaded.monitor->contacts().key(AbstractContact::Ptr(contact))));

    const VCardFile before = VCardFormat::parse(data);
    const VCardFile after = loaded.written();
    QCOMPARE(after.cards.size(), before.cards.size() - 1);
    for (int c = 0; c < after.cards.size(); ++c) {
        // Cards before the deleted one keep their position and later ones move up: with index 0 of
        // two cards, the remaining card 0 is compared with the old card 1.
        QCOMPARE(after.cards.at(c).toByteArray(), before.cards.at(c < index ? c : c + 1).toByteArray());
    }
    // The monitor is asked without waiting, so the contact has to be gone from it when
    // deleteContact() returns.
    QCOMPARE(loaded.monitor->contacts().size(), count - 1);
    QVERIFY(!loaded.named(name));
}

// All rows but the last two wrap the same 7 x 5 image, so a failing row points to the way of
// writing and not to the picture.
void VCardRealWorldTest::picturesAsExportersWriteThem_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("picture");

    const QByteArray base64 = png(7, 5).toBase64();
    // It follows the photo in the rows that use it and so shows that the parser found the end of
    // the picture data.
    const QByteArray after = "EMAIL:after@example.org\n";
    // The PHOTO line itself has no value; the base64 starts on the next line. prepend() gives that
    // first line the indent that folded() leaves out.
    QTest::newRow("Outlook 2.1: value on the next lines, indented, blank line")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:P\nPHOTO;TYPE=PNG;ENCODING=BASE64:\n" + folded(base64, 72, "  ").prepend("  ") + "\n" + after
                 + "END:VCARD\n")
        << QSize(7, 5);
    // The type is the bare parameter PNG, and the blank line comes on top of the indent that
    // already marks the photo's lines.
    QTest::newRow("Android 2.1: indented by one space, blank line")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:P\n" + folded("PHOTO;ENCODING=BASE64;PNG:" + base64, 76, " ") + "\n" + after + "END:VCARD\n")
        << QSize(7, 5);
    // With neither indent nor blank line, the end of the base64 has to be seen from the EMAIL line
    // itself.
    QTest::newRow("2.1 bare BASE64, unindented, no blank line")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:P\nPHOTO;PNG;BASE64:" + folded(base64, 60, QByteArray()) + after + "END:VCARD\n")
        << QSize(7, 5);
    // The blank line must end the photo without hiding the END after it.
    QTest::newRow("2.1 photo last, blank line before END")
        << lines("BEGIN:VCARD\nVERSION:2.1\nFN:P\nEMAIL:after@example.org\nPHOTO;ENCODING=BASE64;TYPE=PNG:" + folded(base64, 60, QByteArray())
                 + "\nEND:VCARD\n")
        << QSize(7, 5);
    // The encoding name has to be matched without regard to case, and the type is a media type,
    // image/png, in place of the bare PNG.
    QTest::newRow("3.0 ENCODING=B upper case, media type")
        << card30("FN:P\n" + folded("PHOTO;ENCODING=B;TYPE=image/png:" + base64, 75, " ") + after) << QSize(7, 5);
    QTest::newRow("3.0 ENCODING=BASE64") << card30("FN:P\n" + folded("PHOTO;ENCODING=BASE64;TYPE=PNG:" + base64, 75, " ") + after)
                                         << QSize(7, 5);
    // The bytes have to decide how the image is decoded, not the label.
    QTest::newRow("3.0 TYPE says JPEG, bytes are PNG")
        << card30("FN:P\n" + folded("PHOTO;ENCODING=b;TYPE=JPEG:" + base64, 75, " ") + after) << QSize(7, 5);
    QTest::newRow("4.0 data: URI folded with tabs")
        << lines("BEGIN:VCARD\nVERSION:4.0\nFN:P\n" + folded("PHOTO:data:image/png;base64," + base64, 75, "\t") + after + "END:VCARD\n")
        << QSize(7, 5);
    // The value has a colon and a semicolon of its own, from the data: URI, so the parameters have
    // to end at the first colon outside quotes.
    QTest::newRow("4.0 data: URI with MEDIATYPE parameter")
        << lines("BEGIN:VCARD\nVERSION:4.0\nFN:P\nPHOTO;MEDIATYPE=image/png:data:image/png;base64," + base64 + "\n" + after + "END:VCARD\n")
        << QSize(7, 5);
    // The first PHOTO yields no image, so the search has to go on to the next one.
    QTest::newRow("broken photo, then a good one")
        << card30("FN:P\nPHOTO;ENCODING=b;TYPE=PNG:bm90IGEgcGljdHVyZQ==\n" + folded("PHOTO;ENCODING=b;TYPE=PNG:" + base64, 75, " ") + after)
        << QSize(7, 5);
    QTest::newRow("iPhone: JPEG") << card30("FN:P\n" + folded("PHOTO;ENCODING=b;TYPE=JPEG:" + picture(9, 6, "JPEG").toBase64(), 75, " ") + after)
                                  << QSize(9, 6);
    // The invalid size expects no picture, since the address is not fetched.
    QTest::newRow("remote photo only") << card30("FN:P\nPHOTO;VALUE=uri:https://photos.example/p.png\n" + after) << QSize();
}

// Pictures decode however their exporter wrote them, and the lines after them still read.
void VCardRealWorldTest::picturesAsExportersWriteThem()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, picture);

    const VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.cards.size(), 1);
    const VCardContact contact(nullptr, QStringLiteral("vcard://book/x"), file.cards.at(0));
    QCOMPARE(contact.customProperty(AbstractContact::PictureProperty).value<QImage>().size(), picture.isValid() ? picture : QSize(0, 0));
    QCOMPARE(contact.customProperty(AbstractContact::AllEmailsProperty).toStringList(), QStringList{"after@example.org"});
    QCOMPARE(contact.customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("P"));
    QCOMPARE(file.toByteArray(), data);
}

// A folder of the exports, a person database and a plugin folder holding only the vCard
// plugin; runs the orvel command on them.
class OrvelFolder
{
public:
    // Lays out what the command will work on: the plugin linked into plugins/orvel/datasource, the
    // exports as numbered files under contacts, and a text file that merely has the ending .vcf. A
    // step that fails leaves m_valid false and, through the && chains, skips the writing after it.
    OrvelFolder()
    {
        const QString plugins = m_dir.filePath(QStringLiteral("plugins/orvel/datasource"));
        // The folder has to exist before the link is made in it.
        m_valid = m_dir.isValid() && QDir().mkpath(plugins)
            && QFile::link(QStringLiteral(ORVEL_VCARD_PLUGIN), plugins + QLatin1String("/orvel_vcard.so"));
        int number = 0;
        for (const Export &file : exports()) {
            // The pre-increment starts the names at 1.vcf and follows the order of exports().
            m_valid = m_valid && writeFile(contacts(QStringLiteral("%1.vcf").arg(++number)), file.data);
        }
        // Contains no vCard at all, to see that the command warns about the file and still lists
        // the others.
        m_valid = m_valid && writeFile(contacts(QStringLiteral("notes.vcf")), "Call Anna back on Monday.\n");
    }

    bool isValid() const
    {
        return m_valid;
    }

    // A path below the folder that run() gives to the command as --source-dir; the file need not
    // exist yet.
    QString contacts(const QString &file) const
    {
        return m_dir.filePath(QStringLiteral("contacts/") + file);
    }

    // Standard output of a run that succeeded; empty, with the failure noted, otherwise.
    QByteArray run(const QStringList &arguments)
    {
        // Starts from the real environment and then overrides what could leak in from the session
        // that runs the test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A folder named in this variable could otherwise reach the command besides the one given
        // by --source-dir.
        environment.remove(QStringLiteral("ORVEL_VCARD_PATH"));
        // Inherited logging rules could silence the warnings that orvelListsAFolderOfExports()
        // counts.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        // Qt searches this folder for plugins, so the link made by the constructor is found in its
        // subfolder.
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), m_dir.filePath(QStringLiteral("plugins")));
        // Home, data and configuration folders lie in the temporary folder, so that what the
        // command keeps there stays apart from the user's files.
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/config")));
        QProcess orvel;
        orvel.setProcessEnvironment(environment);
        // The database and the contacts stay in place between runs on one OrvelFolder, so a later
        // run sees what an earlier one changed, as listing, deleting and listing again needs.
        orvel.start(QStringLiteral(ORVEL_TOOL), QStringList{QStringLiteral("--db"), m_dir.filePath(QStringLiteral("persondb")),
                                                            QStringLiteral("--source-dir"), m_dir.filePath(QStringLiteral("contacts"))}
                        + arguments);
        // A guard against a hung command, not a measure of speed.
        if (!orvel.waitForFinished(60000)) {
            // Also reached when the command could not be started. After kill() the process is
            // waited for, since a QProcess should not be destroyed while its process still runs.
            orvel.kill();
            orvel.waitForFinished();
            failure = "orvel did not finish";
            return QByteArray();
        }
        // Kept for successful runs too, because the warnings are part of what is tested.
        errors = orvel.readAllStandardError();
        // A crash has to be told by exitStatus(), as exitCode() has no meaning then.
        if (orvel.exitStatus() != QProcess::NormalExit || orvel.exitCode() != 0) {
            failure = errors;
            return QByteArray();
        }
        return orvel.readAllStandardOutput();
    }

    // Every person's name with its JSON object, as `orvel persons --json` lists them.
    QMap<QString, QJsonObject> persons()
    {
        // Keyed by name, so two persons of the same name would become one entry; the names in the
        // exports differ. A failed run gives empty output, which parses to an empty document and
        // so to an empty map.
        QMap<QString, QJsonObject> byName;
        const QJsonArray array = QJsonDocument::fromJson(run({QStringLiteral("persons"), QStringLiteral("--json")}))
                                     .object()
                                     .value(QStringLiteral("persons"))
                                     .toArray();
        for (const QJsonValue &person : array) {
            byName.insert(person.toObject().value(QStringLiteral("name")).toString(), person.toObject());
        }
        return byName;
    }

    // Not cleared by run(), so one check after several runs also catches a failure of an earlier
    // one.
    QByteArray failure;
    QByteArray errors; // of the last run

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// A value that is missing or is no array gives an empty list, so a person without addresses needs
// no special case.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// The orvel command on a folder of such exports lists one person per card with its name and
// addresses, whatever the file's charset, encoding or line endings.
void VCardRealWorldTest::orvelListsAFolderOfExports()
{
    OrvelFolder folder;
    QVERIFY(folder.isValid());
    const QMap<QString, QJsonObject> persons = folder.persons();
    // Checked before the contents, because a failed run would show up below merely as an empty
    // map.
    QVERIFY2(folder.failure.isEmpty(), folder.failure.constData());
    // Reduced to names and addresses, so that one comparison finds missing and surplus persons
    // alike.
    QMap<QString, QStringList> emails;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it) {
        emails.insert(it.key(), strings(it.value().value(QStringLiteral("emails"))));
    }
    // One entry for each of the 19 cards; those without an address, the two group cards among
    // them, have an empty list.
    const QMap<QString, QStringList> expected{
        {"Johnny Appleseed", {"johnny@icloud.example", "johnny@home.example"}},
        {"Book Club", {}},
        {"Rita Reader", {"rita@example.org"}},
        {QStringLiteral("Jörg Müller"), {"joerg@work.example", "joerg@home.example"}},
        {QStringLiteral("Björn Schön"), {"bjorn@example.se"}},
        {"John Doe", {}},
        {QStringLiteral("Åsa Ångström"), {"asa@example.se"}},
        {QStringLiteral("Hans Müller"), {"hans.mueller@example.de"}},
        {"Tom Riddle", {"tom@example.org"}},
        {"Grace Hopper", {"grace@navy.example", "grace@home.example"}},
        {"Ada Lovelace", {"ada@engine.example", "ada@home.example"}},
        {"Jane Roe", {"jane@home.example", "jane@work.example"}},
        {QStringLiteral("Chloé Dubois"), {"chloe@maison.example", "chloe@bureau.example"}},
        {QStringLiteral("Rafael Núñez"), {"rafa@home.example", "rafael@work.example"}},
        {"Piotr Kowalski", {"piotr@fastmail.example", "p.kowalski@work.example"}},
        {"Choir", {}},
        {"Sam Singer", {"sam@example.org"}},
        {QStringLiteral("Søren Østergaard"), {"soren@example.dk"}},
        {QStringLiteral("日本 太郎"), {}},
    };
    QCOMPARE(emails, expected);

    // Warned about: the one export read leniently, with its counts, and the file that is not a
    // vCard; every other file was read whole.
    QStringList warnings = QString::fromUtf8(folder.errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so that the checks below do not depend on the order in which the files were read.
    warnings.sort();
    QCOMPARE(warnings.size(), 2);
    // The Windows-1252 export is the sixth, hence 6.vcf. Its six lines are N, FN, ORG, NOTE, ADR
    // and LABEL, the last with its bytes written as =DF and =FC. The path is escaped because a dot
    // in it would otherwise match any character.
    const QRegularExpression lenient(QStringLiteral("Read text not valid in its character set as Windows-1252 in \"%1\": 1 card, 6 lines$")
                                         .arg(QRegularExpression::escape(folder.contacts(QStringLiteral("6.vcf")))));
    QVERIFY2(lenient.match(warnings.at(0)).hasMatch(), qPrintable(warnings.at(0)));
    // endsWith() leaves open what the logging puts in front of the message.
    QVERIFY2(warnings.at(1).endsWith(
                 QStringLiteral("Skipped unreadable vCard data in \"%1\" \"no vCard data\"").arg(folder.contacts(QStringLiteral("notes.vcf")))),
             qPrintable(warnings.at(1)));
}

// The rows cover grouped lines, quoted-printable, Windows-1252, categories, URI values and UTF-16,
// one export for each.
void VCardRealWorldTest::orvelShowsAnExport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QSize>("picture");

    QTest::newRow("iCloud") << "Johnny Appleseed" << "+1 (408) 555-0100" << QStringList() << QSize(4, 3);
    QTest::newRow("Android") << QStringLiteral("Jörg Müller") << "+49 170 5550101" << QStringList() << QSize(6, 4);
    // Neither number is marked as preferred, so the first one in the file is expected.
    QTest::newRow("Outlook") << QStringLiteral("Hans Müller") << "+49 89 5550100" << QStringList() << QSize();
    QTest::newRow("Evolution") << "Ada Lovelace" << "+44 20 7946 0018" << QStringList{"Business", "Mathematicians"} << QSize();
    QTest::newRow("Nextcloud 4.0") << QStringLiteral("Rafael Núñez") << "+34-600-555-010" << QStringList() << QSize(3, 7);
    QTest::newRow("UTF-16 without mark") << QStringLiteral("日本 太郎") << "+81 90 5555 0100" << QStringList() << QSize();
}

// `orvel show` gives an export's preferred number, its groups and its picture.
void VCardRealWorldTest::orvelShowsAnExport()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QStringList, groups);
    QFETCH(QSize, picture);

    OrvelFolder folder;
    QVERIFY(folder.isValid());
    // The show command takes a person's URI, which the list run supplies. An unknown name gives an
    // empty string, and the next check then fails with the reason from the list run, if there was
    // one.
    const QString uri = folder.persons().value(name).value(QStringLiteral("uri")).toString();
    QVERIFY2(!uri.isEmpty(), folder.failure.constData());
    const QJsonObject shown = QJsonDocument::fromJson(folder.run({QStringLiteral("show"), QStringLiteral("--json"), uri})).object();
    QVERIFY2(folder.failure.isEmpty(), folder.failure.constData());
    const QJsonObject properties = shown.value(QStringLiteral("properties")).toObject();
    QCOMPARE(properties.value(AbstractContact::PhoneNumberProperty).toString(), phone);
    // A missing property and an empty one compare alike, since strings() makes an empty list of
    // both.
    QCOMPARE(strings(properties.value(AbstractContact::GroupsProperty)), groups);
    const QJsonObject image = properties.value(AbstractContact::PictureProperty).toObject();
    // The picture is given as an object with its width and height. If it is missing, both default
    // to -1, which is the invalid size.
    QCOMPARE(QSize(image.value(QStringLiteral("width")).toInt(-1), image.value(QStringLiteral("height")).toInt(-1)),
             picture.isValid() ? picture : QSize(-1, -1));
}

// `orvel delete` of one card of a two-card phone export leaves the other card as it was.
void VCardRealWorldTest::orvelDeletesOneCardOfAnExport()
{
    OrvelFolder folder;
    QVERIFY(folder.isValid());
    const QString uri = folder.persons().value(QStringLiteral("Björn Schön")).value(QStringLiteral("uri")).toString();
    QVERIFY2(!uri.isEmpty(), folder.failure.constData());
    // The output is not needed here; failure tells how the run ended.
    folder.run({QStringLiteral("delete"), uri});
    QVERIFY2(folder.failure.isEmpty(), folder.failure.constData());

    // A new process reads the folder and the database again, so the result comes from what the
    // deleting run left on disk.
    const QMap<QString, QJsonObject> persons = folder.persons();
    QVERIFY(!persons.contains(QStringLiteral("Björn Schön")));
    QVERIFY(persons.contains(QStringLiteral("John Doe")));
    // The 19 cards of the exports less the deleted one, so any further person lost would show
    // here.
    QCOMPARE(persons.size(), 18);
    const VCardFile before = VCardFormat::parse(exportData("Nokia"));
    // The two-card phone export is the fourth in exports(), hence 4.vcf.
    const VCardFile after = VCardFormat::parse(readFile(folder.contacts(QStringLiteral("4.vcf"))));
    QCOMPARE(after.cards.size(), 1);
    // The card left over has to be the old second one, at index 1.
    QCOMPARE(after.cards.at(0).toByteArray(), before.cards.at(1).toByteArray());
}

// A core application without a display is enough, since QImage encodes and decodes without one.
QTEST_GUILESS_MAIN(VCardRealWorldTest)

#include "tst_vcardrealworld.moc"
