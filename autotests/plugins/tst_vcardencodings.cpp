/*
 * Runs a VCardDataSource over vCard files in a temporary folder and checks both the contacts it
 * answers and the bytes it leaves on disk. A test writes a file under "book", builds a Loaded,
 * which sets ORVEL_VCARD_PATH before it creates the source, and waits for the first fetch before
 * it touches a contact. init() gives each run a directory of its own and cleanup() removes it, so
 * no file carries over. Two tests share s_threeCards, turned into UTF-16 by utf16(), to follow
 * unpaired surrogates through parsing, writing back and warnings.
 */
#include "vcarddatasource.h"
#include "vcardencodedfiles.h"
#include "vcardformat.h"

#include <Orvel/abstracteditablecontact.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <memory>

using namespace Orvel;

using OrvelTest::encode;

namespace
{
// UTF-8 text as UTF-16, with "\\ud800" (or another surrogate) written as that lone code unit.
QByteArray utf16(const QByteArray &text, bool little, bool mark)
{
    QString unicode = QString::fromUtf8(text);
    for (int at; (at = unicode.indexOf(QLatin1String("\\u"))) >= 0;) {
        unicode.replace(at, 6, QChar(char16_t(unicode.mid(at + 2, 4).toUShort(nullptr, 16))));
    }
    QByteArray out = mark ? (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
    for (const QChar c : qAsConst(unicode)) {
        // Code units are split by hand, so a lone surrogate goes out as its two bytes like any
        // other unit: 0xD800 becomes 00 D8 in little-endian order and D8 00 in big-endian order.
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

// The first card is whole, so a test can edit it while the other two keep an unpaired surrogate
// each: a high one in "Bad", a low one after "Carl". The emoji in the NOTE becomes a proper pair
// and must not count, which is why the tests expect 2 cards and 2 lines.
const QByteArray s_threeCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Anna\r\nEND:VCARD\r\n"
                                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bad\r\nFN:Bad\\ud800Name\r\nNOTE:J\xC3\xB6rg \xF0\x9F\x98\x80\r\nEND:VCARD\r\n"
                                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\nFN:Carl\\udc01\r\nEND:VCARD\r\n";

bool writeFile(const QString &path, const QByteArray &data)
{
    // QFile::open() does not create missing folders, so "book" has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure. The file is closed, and so flushed, on return, before a
    // source gets to read it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so one that has vanished fails the comparison
    // with its expected bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Global because a Qt message handler is a plain function and cannot capture state. It has to be
// cleared before collectWarnings() is installed, or messages of an earlier row would count again.
QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The QByteArray makes this a comparison of text, not of pointers, and turns a null category
    // into an empty one. Other messages are dropped while the handler is installed.
    if (type == QtWarningMsg && QByteArray(context.category) == "lumo.orvel.vcard") {
        warnings.append(message);
    }
}

// A source over one folder, with its all-contacts monitor.
struct Loaded {
    explicit Loaded(const QString &folder)
    {
        qputenv("ORVEL_VCARD_PATH", QFile::encodeName(folder));
        source = std::make_unique<VCardDataSource>(nullptr);
        monitor = source->allContactsMonitor();
    }

    bool waitForFetch()
    {
        // If the fetch is already over, a spy made now would have missed the signal, and the wait
        // would run its full ten seconds and fail.
        if (monitor->isInitialFetchComplete()) {
            return true;
        }
        QSignalSpy spy(monitor.data(), &AllContactsMonitor::initialFetchComplete);
        return spy.isValid() && spy.wait(10000);
    }

    AbstractEditableContact *editable(const QString &uri)
    {
        // Null when no contact has this URI, since value() then yields an empty pointer, and null
        // when the contact is not editable. The caller does not own the result and has to keep
        // this Loaded alive while using it.
        return dynamic_cast<AbstractEditableContact *>(monitor->contacts().value(uri).data());
    }

    // Declared before the monitor so that it is destroyed after it: members go in reverse order of
    // declaration.
    std::unique_ptr<VCardDataSource> source;
    QSharedPointer<AllContactsMonitor> monitor;
};
}

// Qt Test runs a slot once for each row that its "_data" partner adds, with init() and cleanup()
// around each run.
class VCardEncodingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void writeBackKeepsTheEncoding_data();
    void writeBackKeepsTheEncoding();
    void listKeysTakeAStringAsAList_data();
    void listKeysTakeAStringAsAList();
    void lenientFilesNamedOnce_data();
    void lenientFilesNamedOnce();
    void unpairedSurrogateInUtf16_data();
    void unpairedSurrogateInUtf16();

private:
    QString path(const QString &relative) const
    {
        return m_dir->path() + QLatin1Char('/') + relative;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void VCardEncodingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Every test names its folder "book"; each gets a record of book names of its own.
    qputenv("ORVEL_VCARD_BOOKS", QFile::encodeName(m_dir->filePath(QStringLiteral("vcard-books"))));
}

void VCardEncodingsTest::cleanup()
{
    // Deletes the folder and its files. The source is gone by then, because a test holds its
    // Loaded as a local variable.
    m_dir.reset();
    qunsetenv("ORVEL_VCARD_PATH");
}

void VCardEncodingsTest::writeBackKeepsTheEncoding_data()
{
    // VCardFormatTest::writesBackInTheEncodingRead() takes the same rows, so a row that fails here
    // and passes there points at the source, not at the format code.
    OrvelTest::addEncodedFileRows();
}

// An edit or a delete through the source writes the file back in the encoding, byte order mark
// and line endings it was read in, byte for byte.
void VCardEncodingsTest::writeBackKeepsTheEncoding()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, eol);
    QFETCH(bool, remove);

    // Takes the text by value because replace() changes it in place; the caller's text keeps its
    // plain LF endings.
    const auto lines = [&eol](QByteArray text) {
        return text.replace("\n", eol);
    };
    const QByteArray first = lines("BEGIN:VCARD\nVERSION:3.0\nUID:zoe\nFN:Zo\xC3\xAB\nEND:VCARD\n");
    const QByteArray second = lines("BEGIN:VCARD\nVERSION:3.0\nUID:nihon\nFN:\xE6\x97\xA5\xE6\x9C\xAC\nEND:VCARD\n");
    const QByteArray edited = lines("BEGIN:VCARD\nVERSION:3.0\nUID:zoe\nFN:Zo\xC3\xAB Martin\nEND:VCARD\n");
    // The mark goes in front after encoding, so a row has to supply it as finished bytes.
    QVERIFY(writeFile(path("book/export.vcf"), mark + encode(first + second, codec)));
    Loaded loaded(path("book"));
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().size(), 2);

    if (remove) {
        QVERIFY(loaded.source->deleteContact(QStringLiteral("vcard://book/zoe")));
    } else {
        AbstractEditableContact *zoe = loaded.editable(QStringLiteral("vcard://book/zoe"));
        QVERIFY(zoe);
        QVERIFY(zoe->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Zoë Martin")));
    }
    // Nothing waits between the change and this read: the file has to be written by the time the
    // call returns. The expected bytes are encoded afresh from plain text, not derived from the
    // file.
    QCOMPARE(readFile(path("book/export.vcf")), mark + encode(remove ? second : edited + second, codec));
}

void VCardEncodingsTest::listKeysTakeAStringAsAList_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("phones");

    const QStringList emails{"anna@example.org", "anna@home.example"};
    const QStringList phones{"+1 555 0100", "+1 555 0199"};
    const QString allEmails = AbstractContact::AllEmailsProperty;
    const QString allPhones = AbstractContact::AllPhoneNumbersProperty;
    QTest::newRow("string to all-email") << allEmails << QVariant(QStringLiteral("x@example.net")) << true
                                         << QStringList{"x@example.net"} << phones;
    QTest::newRow("string to all-phoneNumber") << allPhones << QVariant(QStringLiteral("+1 555 0111")) << true << emails
                                               << QStringList{"+1 555 0111"};
    // The order of the given list is the order expected back: the new address comes first and the
    // existing one moves to second place.
    QTest::newRow("string list to all-email") << allEmails << QVariant(QStringList{"x@example.net", "anna@example.org"}) << true
                                              << QStringList{"x@example.net", "anna@example.org"} << phones;
    QTest::newRow("variant list of strings to all-phoneNumber")
        << allPhones << QVariant(QVariantList{QStringLiteral("+1 555 0111")}) << true << emails << QStringList{"+1 555 0111"};
    // QVariant would gladly convert this number to a string, so it takes a look at the type to
    // refuse it.
    QTest::newRow("number to all-phoneNumber") << allPhones << QVariant(5550100) << false << emails << phones;
    QTest::newRow("map to all-email") << allEmails << QVariant(QVariantMap{{"email", "x@example.net"}}) << false << emails << phones;
    // An invalid variant must not pass for an empty list, which would clear the addresses.
    QTest::newRow("no value to all-email") << allEmails << QVariant() << false << emails << phones;
    QTest::newRow("list holding a number") << allPhones << QVariant(QVariantList{5550100}) << false << emails << phones;
    // The inner QVariant makes the string list an element of the outer list. QVariant can turn a
    // one-item string list into a string, so this is another value that a mere conversion would
    // let through.
    QTest::newRow("list holding a list") << allEmails << QVariant(QVariantList{QVariant(QStringList{"x@example.net"})}) << false << emails
                                         << phones;
}

// A plain string written to a list key (what QML and JavaScript callers pass) is a list of one;
// other values are refused and no line goes.
void VCardEncodingsTest::listKeysTakeAStringAsAList()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, written);
    QFETCH(QStringList, emails);
    QFETCH(QStringList, phones);

    // EMAIL and TEL lines alternate, so rewriting one kind has to work around the other without
    // disturbing it.
    const QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nFN:Anna\r\nEMAIL:anna@example.org\r\nTEL:+1 555 0100\r\n"
                            "EMAIL:anna@home.example\r\nTEL:+1 555 0199\r\nEND:VCARD\r\n";
    QVERIFY(writeFile(path("book/anna.vcf"), data));
    Loaded loaded(path("book"));
    QVERIFY(loaded.waitForFetch());
    AbstractEditableContact *anna = loaded.editable(QStringLiteral("vcard://book/anna"));
    QVERIFY(anna);

    QCOMPARE(anna->setCustomProperty(key, value), written);
    if (!written) {
        QCOMPARE(readFile(path("book/anna.vcf")), data);
    }
    // Runs for refused values too; those rows expect the two lists the file started with.
    const VCardFile file = VCardFormat::parse(readFile(path("book/anna.vcf")));
    QCOMPARE(file.cards.size(), 1);
    QCOMPARE(file.cards.at(0).texts("EMAIL"), emails);
    QCOMPARE(file.cards.at(0).texts("TEL"), phones);
}

void VCardEncodingsTest::lenientFilesNamedOnce_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("warning");

    const QByteArray whole = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Whole\r\nEND:VCARD\r\n";
    // The literal is split because a hex escape takes in every hex digit that follows: "\xE9e"
    // would be read as one number.
    const QByteArray oneLine = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ren\xE9" "e\r\nEND:VCARD\r\n";
    const QByteArray twoLines = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Fran\xE7ois\r\nADR;CHARSET=X-NONSENSE:;;Stra\xDF" "e 1\r\nEND:VCARD\r\n";
    // Three lines in two cards: the FN of the first, then FN and ADR of the last. The whole card
    // between them adds nothing. The "%1" stays in the row until the test knows the file's path.
    QTest::newRow("two cards of three, three lines") << oneLine + whole + twoLines << 3
                                                     << "Read text not valid in its character set as Windows-1252 in \"%1\": 2 cards, 3 lines";
    QTest::newRow("every card whole") << whole + whole << 2 << QString();
    for (const bool little : {true, false}) {
        for (const bool mark : {true, false}) {
            QTest::addRow("UTF-16 %s %s a byte order mark, unpaired surrogates", little ? "LE" : "BE", mark ? "with" : "without")
                << utf16(s_threeCards, little, mark) << 3 << "Read unpaired UTF-16 surrogates as U+FFFD in \"%1\": 2 cards, 2 lines";
        }
    }
}

void VCardEncodingsTest::unpairedSurrogateInUtf16_data()
{
    QTest::addColumn<QByteArray>("data");
    for (const bool little : {true, false}) {
        for (const bool mark : {true, false}) {
            QTest::addRow("%s %s a byte order mark", little ? "LE" : "BE", mark ? "with" : "without") << utf16(s_threeCards, little, mark);
        }
    }
}

// An unpaired surrogate reads as U+FFFD in its value, every card of the file is read, and the
// file written back after an edit of another card keeps the code unit as it was.
void VCardEncodingsTest::unpairedSurrogateInUtf16()
{
    QFETCH(QByteArray, data);

    const VCardFile file = VCardFormat::parse(data);
    QCOMPARE(file.problem, QString());
    QCOMPARE(file.cards.size(), 3);
    QCOMPARE(file.cards.at(0).texts("FN"), QStringList{QStringLiteral("Anna")});
    QCOMPARE(file.cards.at(1).texts("FN"), QStringList{QStringLiteral("Bad\uFFFDName")});
    QCOMPARE(file.cards.at(1).texts("NOTE"), QStringList{QStringLiteral("J\u00F6rg \U0001F600")});
    QCOMPARE(file.cards.at(2).texts("FN"), QStringList{QStringLiteral("Carl\uFFFD")});
    QCOMPARE(file.lenientCards, 2);
    QCOMPARE(file.lenientLines, 2);
    QCOMPARE(file.toByteArray(), data);

    // A copy is edited so that the parsed file stays at hand for its encoding and mark.
    VCardFile edited = file;
    QVERIFY(VCardFormat::setText(edited.cards[0], "FN", QStringLiteral("Anna B.")));
    QByteArray expected = s_threeCards;
    expected.replace("FN:Anna", "FN:Anna B.");
    // The row carries just bytes, so the byte order and mark for the expected text come from the
    // parsed file. The unpaired surrogates in s_threeCards have to come out of the edited file
    // unchanged.
    QCOMPARE(edited.toByteArray(), utf16(expected, file.encoding == VCardFile::Utf16LittleEndian, file.byteOrderMark));
}

// A file with text read leniently is named once, with how many cards and lines it affected;
// every card is shown. A file read whole draws no warning.
void VCardEncodingsTest::lenientFilesNamedOnce()
{
    QFETCH(QByteArray, data);
    QFETCH(int, cards);
    QFETCH(QString, warning);

    QVERIFY(writeFile(path("book/export.vcf"), data));
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    Loaded loaded(path("book"));
    // The result is kept and checked after the old handler is back. A QVERIFY at this point would
    // return from the test on failure and leave collectWarnings() installed for the tests that
    // follow.
    const bool fetched = loaded.waitForFetch();
    qInstallMessageHandler(previous);
    QVERIFY(fetched);
    QCOMPARE(loaded.monitor->contacts().size(), cards);
    // Comparing whole lists also fails if the same file is named twice.
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning.arg(path("book/export.vcf"))});
}

// Provides a QCoreApplication without a GUI; QSignalSpy::wait() needs its event dispatcher.
QTEST_GUILESS_MAIN(VCardEncodingsTest)

#include "tst_vcardencodings.moc"
