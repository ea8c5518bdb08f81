/*
 * Checks how a PixmapSequence cuts its frames, both from an icon theme and from a strip passed in
 * directly. The test writes a small theme to a temporary folder and makes it Qt's current one
 * before any sequence is built. Each frame has a colour of its own, so reading one pixel tells
 * which frame came out at which index.
 */
#include <Orvel/pixmapsequence.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Orvel::PixmapSequence;

namespace
{
// The order is the expected frame order. Five colours fill the six-cell grids used here, whose
// first cell stays empty.
const QList<QColor> frameColors = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};

// A grid of `columns` x `rows` frames of `size`; the first frame is left empty, as themes do.
QImage gridImage(int size, int columns, int rows)
{
    QImage image(size * columns, size * rows, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so without this fill the first cell would not be
    // reliably empty.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int i = 1; i < columns * rows && i <= frameColors.size(); ++i) {
        // Cells run row by row. With size 22 and 2 columns, cell 3 is painted at (22, 22) in
        // frameColors[2], blue.
        painter.fillRect(QRect((i % columns) * size, (i / columns) * size, size, size), frameColors.at(i - 1));
    }
    return image;
}

QImage solidImage(int size, const QColor &color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The middle pixel keeps its pure colour when a frame is scaled, while pixels at the edge may
// blend with their neighbours.
QColor centreColor(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
}

class PixmapSequenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_themes.isValid());
        const QString theme = m_themes.path() + QStringLiteral("/orveltest");
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/22x22/animations")));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/22x22/actions")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // An icon theme lookup searches only the folders listed under Directories, so both must be
        // named here and described in a section of their own.
        index.write("[Icon Theme]\nName=Orvel test\nInherits=hicolor\n"
                    "Directories=22x22/animations,22x22/actions\n\n"
                    "[22x22/animations]\nContext=Animations\nSize=22\nType=Fixed\n\n"
                    "[22x22/actions]\nContext=Actions\nSize=22\nType=Fixed\n");
        // Closing flushes the index to disk before the theme is first looked up.
        index.close();
        QVERIFY(gridImage(22, 2, 3).save(theme + QStringLiteral("/22x22/animations/process-working.png")));
        for (int i = 1; i <= 3; ++i) {
            // The numbering starts at 1, so spinner-1 is red, spinner-2 green and spinner-3 blue.
            QVERIFY(solidImage(22, frameColors.at(i - 1)).save(theme + QStringLiteral("/22x22/actions/spinner-%1.png").arg(i)));
        }
        // This comes last, once the files exist, because Qt finds the theme by its name within
        // these search paths.
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(QStringLiteral("orveltest"));
    }

    void fromTheme_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("frames");

        QTest::newRow("strip at its own size, empty frame left out") << QStringLiteral("process-working") << 22 << 5;
        // The theme has this strip only at 22 pixels, so frames of 16 have to be scaled.
        QTest::newRow("strip scaled to a smaller size") << QStringLiteral("process-working") << 16 << 5;
        QTest::newRow("numbered icons") << QStringLiteral("spinner") << 22 << 3;
        QTest::newRow("animation the theme lacks") << QStringLiteral("no-such-animation") << 22 << 0;
        QTest::newRow("no name") << QString() << 22 << 0;
    }

    // Frames come from the theme, row by row, at the size asked for.
    void fromTheme()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, frames);

        const PixmapSequence sequence(name, size);
        QCOMPARE(sequence.frameCount(), frames);
        QCOMPARE(sequence.isEmpty(), frames == 0);
        // An empty sequence reports QSize(), which is invalid (-1 by -1) and not 0 by 0.
        QCOMPARE(sequence.frameSize(), frames ? QSize(size, size) : QSize());
        for (int i = 0; i < frames; ++i) {
            QCOMPARE(sequence.frameAt(i).size(), QSize(size, size));
            QCOMPARE(centreColor(sequence.frameAt(i)), frameColors.at(i));
        }
        // One past the last frame gives a null pixmap; for an empty sequence this is already index
        // 0.
        QVERIFY(sequence.frameAt(frames).isNull());
        QVERIFY(sequence.frameAt(-1).isNull());
    }

    // A strip given by the application is cut the same way; copies share the frames.
    void fromStrip()
    {
        const PixmapSequence sequence(QPixmap::fromImage(gridImage(10, 3, 2)), QSize(10, 10));
        QCOMPARE(sequence.frameCount(), 5);
        QCOMPARE(sequence.frameSize(), QSize(10, 10));
        // Frame 2 is cell 3 of the grid, the first cell of the second row, so this shows that
        // cutting wraps to the next row.
        QCOMPARE(centreColor(sequence.frameAt(2)), frameColors.at(2));

        PixmapSequence copy;
        QVERIFY(copy.isEmpty());
        copy = sequence;
        QCOMPARE(copy.frameCount(), 5);
        // Equal keys mean shared pixmap data; a mere copy of the pixels would have a different
        // key.
        QCOMPARE(copy.frameAt(4).cacheKey(), sequence.frameAt(4).cacheKey());

        QVERIFY(PixmapSequence(QPixmap(), QSize(10, 10)).isEmpty());
        QVERIFY(PixmapSequence(QPixmap::fromImage(gridImage(10, 3, 2)), QSize()).isEmpty());
    }

private:
    QTemporaryDir m_themes;
};

QTEST_MAIN(PixmapSequenceTest)
#include "tst_pixmapsequence.moc"
