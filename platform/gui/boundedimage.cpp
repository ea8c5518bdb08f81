#include "boundedimage_p.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace Orvel
{

namespace
{
qint64 pixels(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

QSize ceilDivided(const QSize &size, int divisor)
{
    return QSize((size.width() + divisor - 1) / divisor, (size.height() + divisor - 1) / divisor);
}

// Whether decoding @p size scaled to @p target holds at most MaxDecodePixels at once. Qt's JPEG
// reader lets libjpeg decode at n/8 of the size (the smallest n that still covers the target)
// and scales the rest, holding both images; a vector picture is drawn at the target size; every
// other format is decoded whole first, and scaled after.
bool decodeFits(const QByteArray &format, const QSize &size, const QSize &target)
{
    if (format == "svg" || format == "svgz") {
        return pixels(target) <= MaxDecodePixels;
    }
    if (target == size) {
        return pixels(size) <= MaxDecodePixels;
    }
    QSize decoded = size;
    if (format == "jpeg" || format == "jpg") {
        const double factor = std::min(double(size.width()) / target.width(), double(size.height()) / target.height());
        const int eighths = std::max(1, std::min(8, int(std::ceil(8 / factor))));
        decoded = QSize(int((qint64(size.width()) * eighths + 7) / 8), int((qint64(size.height()) * eighths + 7) / 8));
    }
    return pixels(decoded) + pixels(target) <= MaxDecodePixels;
}

QImage read(QImageReader &reader)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Also where a header's size misleads: what the handler allocates is capped as well (in MB,
    // at 8 bytes a pixel for the formats of 16 bits a channel).
    reader.setAllocationLimit(int(MaxDecodePixels * 8 / (1024 * 1024)));
#endif
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return QImage();
    }
    const QByteArray format = reader.format().toLower();
    const QSize box(MaxPictureSide, MaxPictureSide);
    if (size.width() <= MaxPictureSide && size.height() <= MaxPictureSide) {
        return reader.read();
    }
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
        return QImage();
    }
    QSize target = size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!decodeFits(format, size, target)) {
        // An eighth of the size is what a JPEG decodes to without a second, larger image.
        target = ceilDivided(size, 8).boundedTo(target).expandedTo(QSize(1, 1));
        if (!decodeFits(format, size, target)) {
            return QImage();
        }
    }
    reader.setScaledSize(target);
    return reader.read();
}
}

QImage readBoundedImage(QIODevice *device)
{
    if (!device) {
        return QImage();
    }
    if (device->isSequential()) {
        // Its size is unknown until read: read one byte past the limit to see whether it is over.
        return readBoundedImageData(device->read(MaxPictureBytes + 1));
    }
    if (device->size() - device->pos() > MaxPictureBytes) {
        return QImage();
    }
    QImageReader reader(device);
    return read(reader);
}

QImage readBoundedImageData(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > MaxPictureBytes) {
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read(reader);
}

QImage readBoundedImageFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxPictureBytes) {
        return QImage();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPictureBytes) {
        return QImage();
    }
    // Read from what was opened, so that the checks above and the reading see the same file;
    // the format comes from the content, not from the name.
    QImageReader reader(&file);
    return read(reader);
}

}
