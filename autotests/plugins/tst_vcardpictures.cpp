/*
 * Checks that pictures carried or named by vCards stay bounded in size, and that a local file is
 * given as a picture just where that is allowed. Helpers build PNG or JPEG bytes, put them into
 * the PHOTO line of a minimal card and parse it; a contact made from the card gives its picture
 * property, which is compared directly or after Orvel::readPicture() has loaded it. Files, FIFOs
 * and card folders live in m_dir, which init() replaces before each data row. The FIFO test does
 * its lookup in a second thread and has to join it before it returns.
 */
#include "picture_p.h"
#include "carddavcontact.h"
#include "vcardcontact.h"
#include "vcardstore.h"
#include "vcardformat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Orvel::AbstractContact;

namespace
{
// Computes the reflected CRC-32 that ends a PNG chunk, one bit at a time: 0u - (crc & 1u) is a
// mask of all ones when the lowest bit is set and zero otherwise, so the polynomial is mixed in
// without a branch.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps a byte such as 0x89 from being sign-extended where char is signed, which
        // would flip the upper 24 bits too.
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 16000 (0x3E80) becomes 00 00 3E 80.
QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = char(value >> (24 - 8 * i));
    }
    return out;
}

// The length counts the data alone while the checksum covers type and data, so the empty IEND
// still takes 12 bytes.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A black 1-bit PNG of @p side x @p side pixels: small on disk, huge once decoded at 32 bits.
QByteArray hugePng(int side)
{
    // Bit depth 1, then four zeros: greyscale, standard compression and filtering, no interlacing.
    // The explicit length is needed because the literal contains NUL bytes.
    const QByteArray header = bigEndian(quint32(side)) + bigEndian(quint32(side)) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // A filter byte and the packed pixels for each row: for 16000 that is 1 + 2000 bytes,
    // 32,016,000 in all, against 1,024,000,000 once decoded at 32 bits.
    const QByteArray rows(side * (1 + (side + 7) / 8), '\0');
    const QByteArray deflated = qCompress(rows, 9).mid(4); // a zlib stream without Qt's length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) + chunk("IEND", QByteArray());
}

QByteArray encoded(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

VCardCard cardWithPhoto(const QByteArray &photoLine)
{
    const VCardFile file = VCardFormat::parse("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\n" + photoLine + "\r\nEND:VCARD\r\n");
    // value(0) gives a default card if parsing found none, so a test fails in a comparison and not
    // on an index out of range.
    return file.cards.value(0);
}

QVariant pictureOf(const VCardCard &card)
{
    // LocalPictureFiles lets the card name a file, so embedded pictures and named files both reach
    // readPicture().
    const VCardContact contact(nullptr, QStringLiteral("vcard://test/1"), card, VCardContact::LocalPictureFiles);
    return Orvel::readPicture(contact.customProperty(AbstractContact::PictureProperty));
}
}

class VCardPicturesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void hugePicturesNotDecodedWhole_data();
    void hugePicturesNotDecodedWhole();
    void onlyRegularFilesNamed_data();
    void onlyRegularFilesNamed();
    void fifoPictureLookupReturns();
    void pictureFilesOnlyForLocalFolders_data();
    void pictureFilesOnlyForLocalFolders();

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

void VCardPicturesTest::init()
{
    // Replacing the object removes the previous row's folder; a FIFO or directory left at "photo"
    // would break the next row's setup.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void VCardPicturesTest::hugePicturesNotDecodedWhole_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QSize>("size");

    // An invalid size means that refusal and a scaled result both pass. The JPEG is expected at
    // 4096 x 40: the width is capped, and 4096 * 50 / 5000 = 40.96 is cut to 40.
    const struct {
        const char *name;
        QByteArray image;
        QSize size;
    } images[] = {
        {"PNG claiming 16000 x 16000", hugePng(16000), QSize()},
        {"wide JPEG", encoded(QSize(5000, 50), "JPEG"), QSize(5000, 50).scaled(4096, 4096, Qt::KeepAspectRatio)},
        {"small PNG", encoded(QSize(6, 4), "PNG"), QSize(6, 4)},
    };
    for (const auto &image : images) {
        for (const char *carrier : {"base64", "data URI", "local file"}) {
            QTest::addRow("%s, %s", image.name, carrier) << image.image << QString::fromLatin1(carrier) << image.size;
        }
    }
}

// A picture whose header announces more than 4096 pixels a side is decoded scaled down where
// its format can do that while decoding, and refused otherwise; smaller ones are read as they
// are.
void VCardPicturesTest::hugePicturesNotDecodedWhole()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, carrier);
    QFETCH(QSize, size);

    QByteArray line;
    if (carrier == QLatin1String("base64")) {
        // The label says PNG in the JPEG rows too, so those pass only if a wrong label does not
        // stop the decoding.
        line = "PHOTO;ENCODING=b;TYPE=PNG:" + image.toBase64();
    } else if (carrier == QLatin1String("data URI")) {
        line = "PHOTO;VALUE=uri:data:image/png;base64," + image.toBase64();
    } else {
        const QString path = m_dir->filePath(QStringLiteral("photo"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image), qint64(image.size()));
        // Closing flushes the bytes to disk before the contact looks at the file.
        file.close();
        line = "PHOTO;VALUE=uri:" + QUrl::fromLocalFile(path).toEncoded();
    }
    const QVariant picture = pictureOf(cardWithPhoto(line));
    if (!size.isValid()) {
        // refused, or decoded scaled down
        const QImage image = picture.value<QImage>();
        QVERIFY2(image.isNull() || (image.width() <= 4096 && image.height() <= 4096), qPrintable(QString::number(image.width())));
        return;
    }
    QCOMPARE(picture.userType(), int(QMetaType::QImage));
    QCOMPARE(picture.value<QImage>().size(), size);
}

void VCardPicturesTest::onlyRegularFilesNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("named");

    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("missing file") << "missing" << false;
}

// The contact names a local picture file only when it is a regular file.
void VCardPicturesTest::onlyRegularFilesNamed()
{
    QFETCH(QString, kind);
    QFETCH(bool, named);

    const QString path = m_dir->filePath(QStringLiteral("photo"));
    // The "missing" kind matches no branch, so nothing is created at the path.
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encoded(QSize(2, 2), "PNG"));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    const VCardContact contact(nullptr, QStringLiteral("vcard://test/1"),
                               cardWithPhoto("PHOTO;VALUE=uri:" + QUrl::fromLocalFile(path).toEncoded()), VCardContact::LocalPictureFiles);
    const QVariant picture = contact.customProperty(AbstractContact::PictureProperty);
    QCOMPARE(picture.isValid(), named);
    if (named) {
        QCOMPARE(picture.toUrl(), QUrl::fromLocalFile(path));
    }
}

// The model's picture lookup of a FIFO returns instead of waiting for a writer forever. Run in
// a thread so that a regression fails here rather than hanging the test.
void VCardPicturesTest::fifoPictureLookupReturns()
{
    const QString path = m_dir->filePath(QStringLiteral("fifo"));
    const QByteArray nativePath = QFile::encodeName(path);
    QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);

    // A valid start value, so that the last check fails unless readPicture() really ran and
    // returned an invalid one.
    QVariant picture = QStringLiteral("not looked up");
    QScopedPointer<QThread> lookup(QThread::create([&picture, &path] {
        picture = Orvel::readPicture(QUrl::fromLocalFile(path));
    }));
    lookup->start();
    const bool returned = lookup->wait(30 * 1000);
    if (!returned) {
        // Let the blocked open go through so that the thread can end.
        const int fd = ::open(nativePath.constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
        // QVERIFY returns from the function on failure, and destroying a running QThread aborts
        // the program, so the thread is joined before the result is checked.
        lookup->wait();
    }
    QVERIFY(returned);
    QVERIFY(!picture.isValid());
}

void VCardPicturesTest::pictureFilesOnlyForLocalFolders_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("uri"); // "FILE": a local picture file
    QTest::addColumn<bool>("named");

    QTest::newRow("local folder, file") << "folder" << "FILE" << true;
    QTest::newRow("local folder, http") << "folder" << "http://pictures.example/anna.png" << false;
    QTest::newRow("CardDAV book, file") << "carddav" << "FILE" << false;
    QTest::newRow("CardDAV book, file of the system") << "carddav" << "file:///etc/passwd" << false;
    QTest::newRow("CardDAV book, https") << "carddav" << "https://pictures.example/anna.png" << false;
    QTest::newRow("no store, file") << "none" << "FILE" << false;
}

// Only cards of the user's own folders may name a local file as their picture: a server's card
// naming one would make every display of it read the user's files. Remote pictures are never
// handed out to be fetched.
void VCardPicturesTest::pictureFilesOnlyForLocalFolders()
{
    QFETCH(QString, origin);
    QFETCH(QString, uri);
    QFETCH(bool, named);

    const QString picture = m_dir->filePath(QStringLiteral("photo.png"));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encoded(QSize(2, 2), "PNG"));
    file.close();
    // The "FILE" rows get their path here because m_dir is made anew after the data rows have been
    // built.
    const QByteArray target = uri == QLatin1String("FILE") ? QUrl::fromLocalFile(picture).toEncoded() : uri.toUtf8();
    const VCardCard card = cardWithPhoto("PHOTO;VALUE=uri:" + target);

    QVariant value;
    if (origin == QLatin1String("folder")) {
        const QString book = m_dir->filePath(QStringLiteral("book"));
        QVERIFY(QDir().mkpath(book));
        QFile cardFile(book + QLatin1String("/anna.vcf"));
        QVERIFY(cardFile.open(QIODevice::WriteOnly));
        cardFile.write(card.toByteArray());
        cardFile.close();
        VCardStore store(QVariantMap{{QStringLiteral("folders"), QStringList{book}},
                                     {QStringLiteral("bookNames"), m_dir->filePath(QStringLiteral("books"))}});
        // wait() counts signals that arrive while it runs, so this relies on loadFinished coming
        // from the event loop and not from inside startLoading().
        QSignalSpy loaded(&store, &VCardStore::loadFinished);
        store.startLoading();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(store.contacts().size(), 1);
        value = store.contacts().first()->customProperty(AbstractContact::PictureProperty);
    } else if (origin == QLatin1String("carddav")) {
        const CardDavContact contact(nullptr, QStringLiteral("carddav://work/book/anna.vcf"), card);
        value = contact.customProperty(AbstractContact::PictureProperty);
    } else {
        // Without the LocalPictureFiles argument the contact must not name the file, although the
        // card is the same.
        const VCardContact contact(nullptr, QStringLiteral("vcard://test/1"), card);
        value = contact.customProperty(AbstractContact::PictureProperty);
    }
    QCOMPARE(value.isValid(), named);
    if (named) {
        QCOMPARE(value.toUrl(), QUrl::fromLocalFile(picture));
    }
    // Nothing else names the file either.
    QVERIFY(value.userType() != QMetaType::QString);
}

QTEST_GUILESS_MAIN(VCardPicturesTest)

#include "tst_vcardpictures.moc"
