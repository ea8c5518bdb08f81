/*
 * Both entry points build a QImageReader and hand it to one helper, which checks the size in the
 * header before any pixel is decoded. Every refusal gives a null QImage.
 */
#include "boundedimage_p.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace Orvel
{

namespace
{
constexpr int MaxPictureSide = 4096;

QImage read(QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid()) {
        return QImage();
    }
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide) {
        if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
            return QImage();
        }
        // Keeps the proportions: 8192 x 2048 is decoded as 4096 x 1024.
        reader.setScaledSize(size.scaled(MaxPictureSide, MaxPictureSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}
}

QImage readBoundedImage(QIODevice *device)
{
    QImageReader reader(device);
    return read(reader);
}

QImage readBoundedImageFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        return QImage();
    }
    QImageReader reader(path);
    return read(reader);
}

}
