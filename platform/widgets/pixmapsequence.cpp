/*
 * Loads an animation as a list of pixmaps, either from an icon theme or from an image the caller
 * supplies. For a named animation, findAnimationImage() reads the index.theme files to choose an
 * image, cutFrames() splits it into non-blank frames, and numberedFrames() is the fallback when
 * that yields nothing. The constructors do this work, disk access included, and the accessors
 * merely read the stored result. That result sits in a PixmapSequenceData, which copies share
 * through a reference count.
 */
#include <Orvel/pixmapsequence.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace Orvel
{
// Reference-counted storage behind PixmapSequence. The constructors set frameSize after the frames
// and leave it an empty size when there are none.
class PixmapSequenceData : public QSharedData
{
public:
    QVector<QPixmap> frames;
    QSize frameSize;
};

namespace
{
// One folder of an icon theme as its index.theme describes it.
struct ThemeDirectory {
    QString path;
    QString context;
    int size = 0;
    int scale = 1;
};

struct ThemeIndex {
    QVector<ThemeDirectory> directories;
    QStringList inherits;
    // Tells a missing or unreadable index.theme apart from one that lists nothing.
    bool found = false;
};

// Collects the file into a map of sections first, because the Directories list may name sections
// that appear later in the file.
ThemeIndex readThemeIndex(const QString &themeDir)
{
    ThemeIndex index;
    QFile file(themeDir + QLatin1String("/index.theme"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return index;
    }
    index.found = true;

    QHash<QString, QHash<QString, QString>> sections;
    QString section;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so a value may contain more of them; lines without a
        // key are dropped.
        if (equals > 0) {
            sections[section].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }

    const QHash<QString, QString> theme = sections.value(QStringLiteral("Icon Theme"));
    const auto list = [](const QString &value) {
        // Skipping empty parts keeps a trailing comma from producing a directory with an empty
        // name.
        QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString &item : items) {
            item = item.trimmed();
        }
        return items;
    };
    index.inherits = list(theme.value(QStringLiteral("Inherits")));
    const QStringList dirs = list(theme.value(QStringLiteral("Directories"))) + list(theme.value(QStringLiteral("ScaledDirectories")));
    for (const QString &dir : dirs) {
        // A listed directory without a section of its own gets size 0 here, which makes
        // findAnimationImage() pass over it.
        const QHash<QString, QString> entry = sections.value(dir);
        ThemeDirectory directory;
        directory.path = dir;
        directory.context = entry.value(QStringLiteral("Context"));
        directory.size = entry.value(QStringLiteral("Size")).toInt();
        // A missing, zero or unparsable scale counts as 1.
        directory.scale = qMax(1, entry.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
        index.directories.append(directory);
    }
    return index;
}

// Either hint is enough: a path such as "22x22/animations" qualifies even if its section has no
// Context.
bool isAnimationDirectory(const ThemeDirectory &directory)
{
    return directory.context.compare(QLatin1String("Animations"), Qt::CaseInsensitive) == 0
        || directory.path.contains(QLatin1String("animations"), Qt::CaseInsensitive);
}

// The animation image of the current theme (or one it inherits) whose frames are closest to
// `size`; returns its frame size through `frameSize`.
QString findAnimationImage(const QString &name, int size, int *frameSize)
{
    QStringList queue;
    queue << QIcon::themeName() << QIcon::fallbackThemeName() << QStringLiteral("hicolor");
    // Themes may inherit each other or share a parent; remembering the names already searched ends
    // such loops.
    QSet<QString> visited;
    const QStringList suffixes = {QStringLiteral(".png"), QStringLiteral(".svg")};

    while (!queue.isEmpty()) {
        const QString theme = queue.takeFirst();
        if (theme.isEmpty() || visited.contains(theme)) {
            continue;
        }
        visited.insert(theme);

        // Candidates from all search paths of one theme compete, since a theme can be spread over
        // several base folders. The first theme with a match ends the search, even if a later one
        // has a closer size.
        QString best;
        int bestSize = 0;
        const QStringList searchPaths = QIcon::themeSearchPaths();
        for (const QString &base : searchPaths) {
            const QString themeDir = base + QLatin1Char('/') + theme;
            const ThemeIndex index = readThemeIndex(themeDir);
            if (!index.found) {
                continue;
            }
            for (const QString &parent : index.inherits) {
                if (!visited.contains(parent)) {
                    queue.append(parent);
                }
            }
            for (const ThemeDirectory &directory : index.directories) {
                // Size is used as the frame's edge in pixels, which holds only at scale 1: a 22
                // directory at scale 2 would hold 44 pixel frames and be cut wrongly.
                if (!isAnimationDirectory(directory) || directory.size <= 0 || directory.scale != 1) {
                    continue;
                }
                for (const QString &suffix : suffixes) {
                    const QString file = themeDir + QLatin1Char('/') + directory.path + QLatin1Char('/') + name + suffix;
                    if (!QFileInfo::exists(file)) {
                        continue;
                    }
                    // For a wanted size of 22, a 24 directory (distance 2) beats a 16 one
                    // (distance 6). The comparison is strict, so on a tie the earlier candidate
                    // stays, and .png wins over .svg within a directory.
                    if (best.isEmpty() || qAbs(directory.size - size) < qAbs(bestSize - size)) {
                        best = file;
                        bestSize = directory.size;
                    }
                }
            }
        }
        if (!best.isEmpty()) {
            *frameSize = bestSize;
            return best;
        }
    }
    return QString();
}

bool isBlank(const QImage &image)
{
    // The fixed format allows each scan line to be read as QRgb values; images without an alpha
    // channel become opaque and so are never blank.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Cuts whole tiles from left to right, then top to bottom. An 88x44 strip with 22x22 frames gives
// 4 columns and 2 rows, so 8 frames less the blank ones. A remainder at the right or bottom edge
// is ignored. The result is empty if every tile is blank.
QVector<QPixmap> cutFrames(const QImage &strip, const QSize &frameSize)
{
    QVector<QPixmap> frames;
    // An empty frame size must be stopped here, because a step of zero would keep the loops below
    // from ending.
    if (strip.isNull() || frameSize.isEmpty()) {
        return frames;
    }
    // An image smaller than one frame is a still picture.
    if (strip.width() < frameSize.width() || strip.height() < frameSize.height()) {
        frames.append(QPixmap::fromImage(strip.scaled(frameSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return frames;
    }
    for (int y = 0; y + frameSize.height() <= strip.height(); y += frameSize.height()) {
        for (int x = 0; x + frameSize.width() <= strip.width(); x += frameSize.width()) {
            const QImage frame = strip.copy(QRect(QPoint(x, y), frameSize));
            // Theme strips often begin with an empty "idle" frame.
            if (!isBlank(frame)) {
                frames.append(QPixmap::fromImage(frame));
            }
        }
    }
    return frames;
}

// Counts up from "name-1" and stops at the first missing number, so icons after a gap are not
// used; the limit is 999 frames.
QVector<QPixmap> numberedFrames(const QString &name, int size)
{
    QVector<QPixmap> frames;
    for (int i = 1; i < 1000; ++i) {
        const QString frameName = name + QLatin1Char('-') + QString::number(i);
        if (!QIcon::hasThemeIcon(frameName)) {
            break;
        }
        frames.append(QIcon::fromTheme(frameName).pixmap(size, size));
    }
    return frames;
}
}

// Allocates data even for an empty sequence, because the accessors dereference d without checking
// it.
PixmapSequence::PixmapSequence()
    : d(new PixmapSequenceData)
{
}

PixmapSequence::PixmapSequence(const QString &name, int size)
    : d(new PixmapSequenceData)
{
    if (name.isEmpty() || size <= 0) {
        return;
    }
    int imageFrameSize = 0;
    const QString file = findAnimationImage(name, size, &imageFrameSize);
    if (!file.isEmpty()) {
        // Cutting has to use the theme's own frame size, as that is the grid of the image; the
        // frames are scaled to the requested size afterwards. A 24 pixel match for a request of 22
        // is cut at 24 and then reduced.
        QVector<QPixmap> frames = cutFrames(QImage(file), QSize(imageFrameSize, imageFrameSize));
        if (!frames.isEmpty() && imageFrameSize != size) {
            for (QPixmap &frame : frames) {
                frame = frame.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
        }
        d->frames = frames;
    }
    // Reached with no frames when no image was found, it could not be loaded, or all its tiles
    // were blank.
    if (d->frames.isEmpty()) {
        d->frames = numberedFrames(name, size);
    }
    if (!d->frames.isEmpty()) {
        d->frameSize = QSize(size, size);
    }
}

PixmapSequence::PixmapSequence(const QPixmap &strip, const QSize &frameSize)
    : d(new PixmapSequenceData)
{
    d->frames = cutFrames(strip.toImage(), frameSize);
    if (!d->frames.isEmpty()) {
        // Takes the size from a real frame, since a strip smaller than frameSize is scaled with
        // its aspect ratio kept: 10x5 with a 22x22 frame size becomes 22x11.
        d->frameSize = d->frames.constFirst().size();
    }
}

// The copy operations and the destructor are defined here because they need the complete
// PixmapSequenceData, which the header only declares.
PixmapSequence::PixmapSequence(const PixmapSequence &other) = default;

PixmapSequence &PixmapSequence::operator=(const PixmapSequence &other) = default;

PixmapSequence::~PixmapSequence() = default;

bool PixmapSequence::isEmpty() const
{
    return d->frames.isEmpty();
}

int PixmapSequence::frameCount() const
{
    return d->frames.size();
}

QSize PixmapSequence::frameSize() const
{
    return d->frameSize;
}

QPixmap PixmapSequence::frameAt(int index) const
{
    // QVector::value() returns a default-constructed, null pixmap for a negative or too large
    // index.
    return d->frames.value(index);
}

}
