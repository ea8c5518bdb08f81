/*
 * Checks the image provider that turns an id, the Base64 of a person URI with an optional "#"
 * part, into a pixmap. One fake address book, filled before the first test, holds a contact for
 * each kind of picture value: an image, a brush, and URLs of files that can or cannot be loaded.
 * Each test makes a new provider and asks it for ids built by idFor(). The data rows fall into
 * three sets: a picture comes back, a known contact has no usable one, or the id names nobody. The
 * last set is told apart by its debug message.
 */
#include "avatarimageprovider.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QBrush>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using Orvel::AbstractContact;

static QString idFor(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// One flat colour survives any scaling, so picture() can judge a result by its size and two corner
// pixels.
static QImage filled(const QSize &size, const QColor &color)
{
    // RGB32 has no transparency, so pixels read back as opaque as the QColor they are compared
    // with.
    QImage image(size, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels; the fill defines them all.
    image.fill(color);
    return image;
}

class AvatarImageProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void picture_data();
    void picture();
    void noPicture_data();
    void noPicture();
    void badInput_data();
    void badInput();

private:
    // Lives as long as the test object, because file URLs in the book point into it until the last
    // test.
    QTemporaryDir m_dir;
    OrvelTest::FakeAddressBook m_book;
};

void AvatarImageProviderTest::initTestCase()
{
    // Points QStandardPaths at test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // badInput() waits for debug messages. With the category switched off they would not be sent,
    // and ignoreMessage() would fail the test.
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.declarative.debug=true"));

    // The 6x3 size gives a 2:1 ratio for the rows that request one dimension only. PNG is
    // lossless, so the blue compares exactly.
    const QString png = m_dir.filePath(QStringLiteral("blue.png"));
    QVERIFY(filled(QSize(6, 3), Qt::blue).save(png));
    // The file exists and can be opened, so loading has to fail on its content; "gone.png" below
    // covers a path with no file.
    const QString text = m_dir.filePath(QStringLiteral("not-an-image.png"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no picture here");
    // Closing writes the buffered text out before a test tries to load the file.
    file.close();

    m_book.setCompleteOnCreate(true);
    m_book.add(QStringLiteral("fake://image"), {{AbstractContact::PictureProperty, filled(QSize(4, 2), Qt::red)}});
    m_book.add(QStringLiteral("fake://file"), {{AbstractContact::PictureProperty, QUrl::fromLocalFile(png)}});
    m_book.add(QStringLiteral("fake://none"), {{AbstractContact::NameProperty, QStringLiteral("No Picture")}});
    m_book.add(QStringLiteral("fake://unreadable"), {{AbstractContact::PictureProperty, QUrl::fromLocalFile(text)}});
    m_book.add(QStringLiteral("fake://missing"), {{AbstractContact::PictureProperty, QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.png")))}});
    m_book.add(QStringLiteral("fake://web"), {{AbstractContact::PictureProperty, QUrl(QStringLiteral("https://example.org/a.png"))}});
    m_book.add(QStringLiteral("fake://null-image"), {{AbstractContact::PictureProperty, QImage()}});
    m_book.add(QStringLiteral("fake://brush"), {{AbstractContact::PictureProperty, QBrush(QPixmap::fromImage(filled(QSize(3, 5), Qt::green)))}});
    Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});
}

void AvatarImageProviderTest::picture_data()
{
    // QSize() is (-1, -1) and means the picture's own size; a 0 in one dimension means that it
    // follows from the other.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requestedSize");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QColor>("color");

    const QString image = idFor("fake://image");
    const QString file = idFor("fake://file");
    QTest::newRow("image, no size requested") << image << QSize() << QSize(4, 2) << QColor(Qt::red);
    // The part after "#" changes nothing in the result: the row expects the same picture as the
    // one before.
    QTest::newRow("image, with # part") << image + QStringLiteral("#3141592653") << QSize() << QSize(4, 2) << QColor(Qt::red);
    // With both dimensions given the ratio is not kept: 4x2 becomes 5x9.
    QTest::newRow("image, stretched to the requested size") << image + QStringLiteral("#1") << QSize(5, 9) << QSize(5, 9) << QColor(Qt::red);
    QTest::newRow("local file url, own size") << file << QSize(-1, -1) << QSize(6, 3) << QColor(Qt::blue);
    QTest::newRow("local file url, stretched") << file + QStringLiteral("#7") << QSize(10, 10) << QSize(10, 10) << QColor(Qt::blue);
    // The file is 6x3, so a width of 12 gives the height 12 * 3 / 6 = 6.
    QTest::newRow("only a width requested keeps the aspect ratio") << file << QSize(12, 0) << QSize(12, 6) << QColor(Qt::blue);
    // The other way round: a height of 6 gives the width 6 * 6 / 3 = 12.
    QTest::newRow("only a height requested keeps the aspect ratio") << file << QSize(0, 6) << QSize(12, 6) << QColor(Qt::blue);
    QTest::newRow("textured brush") << idFor("fake://brush") << QSize() << QSize(3, 5) << QColor(Qt::green);
}

// The picture comes back at the requested size, or at its own without one, and size reports it.
void AvatarImageProviderTest::picture()
{
    QFETCH(QString, id);
    QFETCH(QSize, requestedSize);
    QFETCH(QSize, expectedSize);
    QFETCH(QColor, color);

    AvatarImageProvider provider;
    QCOMPARE(provider.imageType(), QQmlImageProviderBase::Pixmap);
    // No row expects (-7, -7), so a match below proves that the provider wrote the size.
    QSize size(-7, -7);
    const QPixmap pixmap = provider.requestPixmap(id, &size, requestedSize);

    QCOMPARE(pixmap.size(), expectedSize);
    QCOMPARE(size, expectedSize);
    const QImage shown = pixmap.toImage();
    QCOMPARE(shown.pixelColor(0, 0), color);
    // The last pixel lies at width - 1 and height - 1, (4, 8) for a 5x9 result, and shows that the
    // picture fills the whole area.
    QCOMPARE(shown.pixelColor(expectedSize.width() - 1, expectedSize.height() - 1), color);

    // The size pointer may be null; the pixmap must be the same size without it.
    QCOMPARE(provider.requestPixmap(id, nullptr, requestedSize).size(), expectedSize);
}

void AvatarImageProviderTest::noPicture_data()
{
    QTest::addColumn<QString>("contactUri");

    QTest::newRow("no picture property") << QStringLiteral("fake://none");
    QTest::newRow("file that is no image") << QStringLiteral("fake://unreadable");
    QTest::newRow("missing file") << QStringLiteral("fake://missing");
    QTest::newRow("web url") << QStringLiteral("fake://web");
    QTest::newRow("null image") << QStringLiteral("fake://null-image");
}

// A known person without a usable picture gives a null pixmap, not the placeholder.
void AvatarImageProviderTest::noPicture()
{
    QFETCH(QString, contactUri);

    AvatarImageProvider provider;
    QSize size(-7, -7);
    QVERIFY(provider.requestPixmap(idFor(contactUri.toUtf8()), &size, QSize(32, 32)).isNull());
    // Without a requested size the result must be null too, so scaling cannot be what decides it.
    QVERIFY(provider.requestPixmap(idFor(contactUri.toUtf8()), &size, QSize()).isNull());
}

void AvatarImageProviderTest::badInput_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("message");

    // The message quotes the whole id, "#" part included. The id enters the pattern unescaped,
    // which works because "%" and "#" mean nothing special there; an id with "+" or "." would need
    // escaping.
    const QString notDecoded = QStringLiteral("^AvatarImageProvider: \"%1\" could not be decoded as a person uri$");
    const QString notText = QStringLiteral("^AvatarImageProvider: passed person uri \".*\" was not valid utf8$");
    const QString unknown = QStringLiteral("^AvatarImageProvider: No contact found with person uri \"%1\"$");

    QTest::newRow("not base64") << QStringLiteral("%%%") << notDecoded.arg(QStringLiteral("%%%"));
    QTest::newRow("not base64 before the #") << QStringLiteral("%%%#ZmFrZTovL2ltYWdl") << notDecoded.arg(QStringLiteral("%%%#ZmFrZTovL2ltYWdl"));
    QTest::newRow("empty id") << QString() << notDecoded.arg(QString());
    QTest::newRow("only a # part") << QStringLiteral("#123") << notDecoded.arg(QStringLiteral("#123"));
    // The bytes 0xff and 0xfe never occur in UTF-8.
    QTest::newRow("bytes that are not utf-8") << idFor("fake://\xff\xfe") << notText;
    // 0xc3 opens a two-byte sequence whose second byte does not follow.
    QTest::newRow("truncated utf-8 sequence") << idFor("fake://\xc3") << notText;
    // The length, 1 + 12 = 13, is given because QByteArray would otherwise stop at the leading
    // zero byte and be empty.
    QTest::newRow("zero byte first") << idFor(QByteArray("\0fake://image", 13)) << notText;
    QTest::newRow("unknown contact") << idFor("fake://nobody") + QStringLiteral("#5") << unknown.arg(QStringLiteral("fake://nobody"));
}

// Ids that name no person give the debug message and a null pixmap.
void AvatarImageProviderTest::badInput()
{
    QFETCH(QString, id);
    QFETCH(QString, message);

    AvatarImageProvider provider;
    QSize size(-7, -7);
    // Has to be set before the call that logs. It also makes the message compulsory: the test
    // fails if it does not come.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
    QVERIFY(provider.requestPixmap(id, &size, QSize(16, 16)).isNull());
    // A failed lookup leaves the caller's size as it was.
    QCOMPARE(size, QSize(-7, -7));
}

// QPixmap needs a GUI application, so the guiless main would not do.
QTEST_MAIN(AvatarImageProviderTest)

#include "tst_avatarimageprovider.moc"
