// Not public API: how Orvel decodes pictures that come from outside (address books, files),
// shared by the persons model and the data sources.
#ifndef ORVEL_BOUNDEDIMAGE_P_H
#define ORVEL_BOUNDEDIMAGE_P_H

#include <QImage>

class QIODevice;
class QString;

namespace Orvel
{

// Decodes after reading the size from the header: a picture larger than 4096 pixels a side
// (gigabytes once decoded) is decoded scaled down where the format can do that while decoding,
// and refused otherwise; a header without a size is refused.
QImage readBoundedImage(QIODevice *device);

// The same for a local file, opened only when it is a regular file: a FIFO or a device named as
// a picture would block the caller or never end.
QImage readBoundedImageFile(const QString &path);

}

#endif
