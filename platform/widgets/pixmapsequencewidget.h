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
    Q_PROPERTY(int interval READ interval WRITE setInterval)
public:
    explicit PixmapSequenceWidget(QWidget *parent = nullptr);
    ~PixmapSequenceWidget() override;

    void setSequence(const PixmapSequence &sequence);
    PixmapSequence sequence() const;

    /** The time between two frames in milliseconds; 200 by default. */
    void setInterval(int msecs);
    int interval() const;

    /** The frame (or spinner step) shown now. */
    int currentFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Q_DISABLE_COPY(PixmapSequenceWidget)
    const std::unique_ptr<PixmapSequenceWidgetPrivate> d;
};

}

#endif
