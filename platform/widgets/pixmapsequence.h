#ifndef ORVEL_PIXMAPSEQUENCE_H
#define ORVEL_PIXMAPSEQUENCE_H

#include <Orvel/orvelplatformwidgets_export.h>

#include <QSharedDataPointer>

class QPixmap;
class QSize;
class QString;

namespace Orvel
{
class PixmapSequenceData;

/**
 * The frames of an animation, such as the "process-working" busy indicator of the icon theme.
 *
 * Themes ship such animations as one image holding a grid of square frames (read row by row);
 * a theme may instead have numbered icons "<name>-1", "<name>-2", ... A sequence that the theme
 * does not have is empty. Copies share their frames.
 */
class ORVELPLATFORMWIDGETS_EXPORT PixmapSequence
{
public:
    /** An empty sequence. */
    PixmapSequence();
    /** The animation @p name of the current icon theme, with frames of @p size by @p size pixels. */
    PixmapSequence(const QString &name, int size);
    /** The frames of @p strip, cut into pieces of @p frameSize row by row; empty pieces are left out. */
    PixmapSequence(const QPixmap &strip, const QSize &frameSize);
    /** A copy sharing the frames of @p other. */
    PixmapSequence(const PixmapSequence &other);
    /** Shares the frames of @p other. */
    PixmapSequence &operator=(const PixmapSequence &other);
    ~PixmapSequence();

    /** Whether the sequence has no frames. */
    bool isEmpty() const;
    /** The number of frames; 0 for an empty sequence. */
    int frameCount() const;
    /** The size of every frame; an empty size for an empty sequence. */
    QSize frameSize() const;
    /** Frame @p index, or a null pixmap when there is no such frame. */
    QPixmap frameAt(int index) const;

private:
    QSharedDataPointer<PixmapSequenceData> d;
};

}

#endif
