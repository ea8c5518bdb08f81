/*
 * Animates either the frames of a PixmapSequence or a drawn spinner, both driven by one timer and
 * one step counter. Each timeout advances the counter and requests a repaint, and paintEvent()
 * turns the counter into a pixmap or a set of spokes. The show and hide events start and stop the
 * timer, so a hidden widget causes no wakeups.
 */
#include <Orvel/pixmapsequencewidget.h>

#include <Orvel/pixmapsequence.h>

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace Orvel
{
namespace
{
constexpr int SpinnerSteps = 12;
constexpr int DefaultExtent = 22;
}

class PixmapSequenceWidgetPrivate
{
public:
    // The modulus for the frame counter, which therefore stays valid as an index for whichever of
    // the two is drawn.
    int stepCount() const
    {
        return sequence.isEmpty() ? SpinnerSteps : sequence.frameCount();
    }

    PixmapSequence sequence;
    QTimer *timer = nullptr;
    int frame = 0;
};

PixmapSequenceWidget::PixmapSequenceWidget(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<PixmapSequenceWidgetPrivate>())
{
    // The widget is the timer's parent and deletes it; it does not run until showEvent().
    d->timer = new QTimer(this);
    d->timer->setInterval(200);
    connect(d->timer, &QTimer::timeout, this, [this] {
        d->frame = (d->frame + 1) % d->stepCount();
        update();
    });
}

PixmapSequenceWidget::~PixmapSequenceWidget() = default;

void PixmapSequenceWidget::setSequence(const PixmapSequence &sequence)
{
    d->sequence = sequence;
    // The old position could lie beyond the end of a shorter sequence.
    d->frame = 0;
    updateGeometry();
    update();
}

PixmapSequence PixmapSequenceWidget::sequence() const
{
    return d->sequence;
}

void PixmapSequenceWidget::setInterval(int msecs)
{
    // A QTimer with interval 0 fires on every pass of the event loop, hence the minimum of 1.
    d->timer->setInterval(qMax(1, msecs));
}

int PixmapSequenceWidget::interval() const
{
    return d->timer->interval();
}

int PixmapSequenceWidget::currentFrame() const
{
    return d->frame;
}

QSize PixmapSequenceWidget::sizeHint() const
{
    const QSize frameSize = d->sequence.frameSize();
    return frameSize.isEmpty() ? QSize(DefaultExtent, DefaultExtent) : frameSize;
}

void PixmapSequenceWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);

    if (!d->sequence.isEmpty()) {
        const QPixmap pixmap = d->sequence.frameAt(d->frame);
        // Converts device pixels to logical ones: a 44 pixel frame with ratio 2 covers 22 units.
        const QSize size = pixmap.size() / pixmap.devicePixelRatio();
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawPixmap(target, pixmap);
        return;
    }

    // Spokes around the centre, the current one darkest and the ones behind it fading out.
    const int extent = qMin(qMin(width(), height()), DefaultExtent * 2);
    // Tiny widgets would leave the spokes little or no length.
    if (extent < 4) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = extent / 2.0 - 1;
    const qreal inner = outer * 0.45;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(qMax(1.5, extent / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < SpinnerSteps; ++i) {
        // Steps since this spoke was current. With frame 2, spoke 2 has age 0 and alpha 1.0, spoke
        // 1 has age 1, and spoke 3 wraps round to age 11 and alpha 0.2.
        const int age = (d->frame - i + SpinnerSteps) % SpinnerSteps;
        QColor color = pen.color();
        color.setAlphaF(1.0 - 0.8 * age / (SpinnerSteps - 1));
        QPen spoke(pen);
        spoke.setColor(color);
        painter.setPen(spoke);
        // Subtracting a quarter turn puts spoke 0 at the top; as y grows downwards, the steps run
        // clockwise.
        const qreal angle = 2 * M_PI * i / SpinnerSteps - M_PI / 2;
        const QPointF direction(qCos(angle), qSin(angle));
        painter.drawLine(direction * inner, direction * outer);
    }
}

void PixmapSequenceWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    d->timer->start();
}

void PixmapSequenceWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The counter is kept, so playing resumes at the same frame.
    d->timer->stop();
}

}
