#ifndef ORVEL_PIXMAPSEQUENCEWIDGET_H
#define ORVEL_PIXMAPSEQUENCEWIDGET_H

#include <Orvel/orvelplatformwidgets_export.h>

#include <QWidget>

#include <memory>

namespace Orvel
{
class PixmapSequence;
class PixmapSequenceWidgetPrivate;

/**
 * Plays a PixmapSequence, one frame per interval, while the widget is visible.
 *
 * Without frames (for instance when the icon theme has no such animation) it draws a spinner of
 * its own in the palette's text colour, so that a busy indicator is never blank.
 */
class ORVELPLATFORMWIDGETS_EXPORT PixmapSequenceWidget : public QWidget
{
    Q_OBJECT
    /** The time between two frames in milliseconds; see setInterval(). */
    Q_PROPERTY(int interval READ interval WRITE setInterval)
public:
    /** A widget without frames: it plays its own spinner until setSequence() is called. */
    explicit PixmapSequenceWidget(QWidget *parent = nullptr);
    ~PixmapSequenceWidget() override;

    /** Plays @p sequence from its first frame on. */
    void setSequence(const PixmapSequence &sequence);
    /** The sequence played; empty until one is set. */
    PixmapSequence sequence() const;

    /** The time between two frames in milliseconds; 200 by default. */
    void setInterval(int msecs);
    /** See setInterval(). */
    int interval() const;

    /** The frame (or spinner step) shown now. */
    int currentFrame() const;

    /** The frame size, or the spinner's size while there are no frames. */
    QSize sizeHint() const override;

protected:
    /** Draws the current frame centred, or the spinner. */
    void paintEvent(QPaintEvent *event) override;
    /** Starts playing. */
    void showEvent(QShowEvent *event) override;
    /** Stops playing. */
    void hideEvent(QHideEvent *event) override;

private:
    Q_DISABLE_COPY(PixmapSequenceWidget)
    const std::unique_ptr<PixmapSequenceWidgetPrivate> d;
};

}

#endif
