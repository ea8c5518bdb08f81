/*
 * Checks the library's built-in grey avatar picture: that its resource exists before any library
 * function is called, that it has the expected size, format and colours, and that PersonData falls
 * back to it. All tests read it through the same resource path.
 */
#include <Orvel/persondata.h>

#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

static const QString s_avatarPath = QStringLiteral(":/org.quendal.orvel/pixmaps/dummy_avatar.png");

class PlaceholderAvatarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void registeredWhenLibraryLoads();
    void image();
    void isPersonDataFallback();
};

void PlaceholderAvatarTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Nothing of the library has run yet: only its static initialiser can have registered the file.
void PlaceholderAvatarTest::registeredWhenLibraryLoads()
{
    const QFileInfo file(s_avatarPath);
    QVERIFY(file.exists());
    QVERIFY2(file.size() > 1000 && file.size() < 4000, qPrintable(QString::number(file.size())));
}

void PlaceholderAvatarTest::image()
{
    const QImage avatar(s_avatarPath);
    QVERIFY(!avatar.isNull());
    QCOMPARE(avatar.size(), QSize(300, 300));
    QCOMPARE(avatar.format(), QImage::Format_Indexed8);
    const QVector<QRgb> palette = avatar.colorTable();
    for (QRgb colour : palette) {
        // Pixels of an indexed image can only take colours from its table, so checking the table
        // covers the whole picture.
        QVERIFY(qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour));
    }

    QCOMPARE(avatar.pixel(0, 0), qRgb(0xBA, 0xBA, 0xBA));
    QCOMPARE(avatar.pixel(299, 0), qRgb(0xBA, 0xBA, 0xBA));
    QCOMPARE(avatar.pixel(150, 110), qRgb(0xFF, 0xFF, 0xFF)); // head
    QCOMPARE(avatar.pixel(150, 280), qRgb(0xFF, 0xFF, 0xFF)); // shoulders

    // Anti-aliased: the edges hold greys between the two colours.
    bool intermediate = false;
    for (int x = 0; x < 300 && !intermediate; ++x) {
        // Row 112 crosses the head. The scan stops at the first grey strictly between 186 and 255.
        const int grey = qGray(avatar.pixel(x, 112));
        intermediate = grey > 0xBA && grey < 0xFF;
    }
    QVERIFY(intermediate);
}

void PlaceholderAvatarTest::isPersonDataFallback()
{
    // Braces are needed: with QString() this line would declare a function.
    const Orvel::PersonData nobody(QString{});
    // The photo has passed through a pixmap and may have another pixel format, so both sides are
    // converted before comparing.
    QCOMPARE(nobody.photo().toImage().convertToFormat(QImage::Format_RGB32),
             QImage(s_avatarPath).convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(PlaceholderAvatarTest)

#include "tst_placeholderavatar.moc"
