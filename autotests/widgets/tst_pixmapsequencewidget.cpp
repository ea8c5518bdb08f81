/*
 * Checks that the widget animates only while it can be seen and has something to paint with or
 * without frames. Sequences are built from solid colours, and the widget's own timer is looked up
 * among its children to see whether it runs.
 */
#include <Orvel/pixmapsequence.h>
#include <Orvel/pixmapsequencewidget.h>

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using Orvel::PixmapSequence;
using Orvel::PixmapSequenceWidget;

namespace
{
// Lays the frames out in one row, frame i starting at x = i * size, so at size 8 the third begins
// at 16. The first cell is filled here, so it counts as a frame.
PixmapSequence colourSequence(const QList<QColor> &colors, int size)
{
    QPixmap strip(size * colors.size(), size);
    strip.fill(Qt::transparent);
    QImage image = strip.toImage();
    for (int i = 0; i < colors.size(); ++i) {
        for (int x = 0; x < size; ++x) {
            for (int y = 0; y < size; ++y) {
                image.setPixelColor(i * size + x, y, colors.at(i));
            }
        }
    }
    return PixmapSequence(QPixmap::fromImage(image), QSize(size, size));
}

// Returns null when the widget has no timer child. The timer is owned by the widget, so the
// pointer is valid only as long as the widget is.
QTimer *frameTimer(PixmapSequenceWidget &widget)
{
    return widget.findChild<QTimer *>();
}
}

class PixmapSequenceWidgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // The frame timer runs only while the widget is visible, also when its window is hidden.
    void playsOnlyWhileVisible()
    {
        QWidget window;
        // The window owns the widget and deletes it, so the test does not.
        auto *widget = new PixmapSequenceWidget(&window);
        widget->setSequence(colourSequence({Qt::red, Qt::green, Qt::blue}, 8));
        widget->setInterval(5);
        QCOMPARE(widget->interval(), 5);
        QVERIFY(frameTimer(*widget));
        QVERIFY(!frameTimer(*widget)->isActive());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(frameTimer(*widget)->isActive());
        QCOMPARE(frameTimer(*widget)->interval(), 5);
        // Every frame comes round, and the count starts again after the last.
        QSet<int> seen;
        // Each poll records the current frame before checking the count, so frames missed in one
        // round are caught in a later one. The inner parentheses keep the commas within a single
        // macro argument.
        QTRY_VERIFY((seen.insert(widget->currentFrame()), seen.size() == 3));
        QVERIFY(widget->currentFrame() < 3);

        widget->hide();
        QVERIFY(!frameTimer(*widget)->isActive());
        widget->show();
        QVERIFY(frameTimer(*widget)->isActive());
        // Only the window is hidden explicitly; the child must notice that it has become invisible
        // along with it.
        window.hide();
        QVERIFY(!frameTimer(*widget)->isActive());
    }

    void paintsSomething_data()
    {
        QTest::addColumn<bool>("withFrames");
        QTest::newRow("sequence with frames") << true;
        QTest::newRow("empty sequence, drawn spinner") << false;
    }

    // The widget is never blank: it shows the current frame, or its own spinner.
    void paintsSomething()
    {
        QFETCH(bool, withFrames);
        PixmapSequenceWidget widget;
        if (withFrames) {
            widget.setSequence(colourSequence({Qt::red, Qt::green}, 16));
        } else {
            widget.setSequence(PixmapSequence(QStringLiteral("no-such-animation"), 22));
        }
        // An empty sequence has no valid frame size, so the 22 by 22 hint has to come from the
        // widget itself.
        QCOMPARE(widget.sizeHint(), withFrames ? QSize(16, 16) : QSize(22, 22));
        widget.resize(widget.sizeHint());

        // grab() renders the widget without showing it. The timer has not run, so the first frame,
        // red, is expected at the centre.
        const QImage image = widget.grab().toImage();
        const QColor background = widget.palette().color(QPalette::Window);
        if (withFrames) {
            QCOMPARE(image.pixelColor(8, 8), QColor(Qt::red));
        } else {
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    drawn += image.pixelColor(x, y) != background;
                }
            }
            // More than 20 of the 484 pixels must differ from the background, and the message
            // gives the actual count.
            QVERIFY2(drawn > 20, qPrintable(QString::number(drawn)));
        }
    }
};

QTEST_MAIN(PixmapSequenceWidgetTest)
#include "tst_pixmapsequencewidget.moc"
