// Not public API: how Orvel decodes pictures that come from outside (address books, files),
// shared by the picture reader of OrvelCore and the data sources.
#ifndef ORVEL_BOUNDEDIMAGE_P_H
#define ORVEL_BOUNDEDIMAGE_P_H

#include <QImage>

class QByteArray;
class QIODevice;
class QString;

namespace Orvel
{

// The limits of a contact's picture, the one place they are set:
// - encoded, at most MaxPictureBytes (16 MiB; an avatar is rarely more than a few hundred KB);
// - decoded, at most MaxPictureSide pixels a side: a larger one is scaled down into that square;
// - while decoding, at most MaxDecodePixels pixels held (64 MB at 32 bits a pixel). A picture
//   whose format cannot shrink it while decoding costs its full size, so a PNG declaring
//   16000 x 16000 pixels (1 GB decoded, a few KB encoded) is refused; a JPEG is decoded at down
//   to an eighth of its size and then scaled.
constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;
constexpr int MaxPictureSide = 4096;
constexpr qint64 MaxDecodePixels = qint64(MaxPictureSide) * MaxPictureSide;

// Decodes within the limits above after reading the size from the header; a header without a
// size, or a picture over the limits, gives a null image.
QImage readBoundedImage(QIODevice *device);

// The same for encoded bytes.
QImage readBoundedImageData(const QByteArray &bytes);

// The same for a local file, opened only when it is a regular file: a FIFO or a device named as
// a picture would block the caller or never end.
QImage readBoundedImageFile(const QString &path);

}

#endif
