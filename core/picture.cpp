/*
 * Normalises the values a picture property can hold into a QVariant with a QImage, a QPixmap or
 * nothing. Encoded bytes and local files go through the bounded readers and decoded(), while ready
 * pictures skip both. The pixmap overloads convert that result, and avatarImageUri() builds the
 * address AvatarImageProvider decodes.
 */
#include "picture_p.h"

#include "boundedimage_p.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QUrl>

namespace Orvel
{

namespace
{
bool hasGuiApplication()
{
    // The cast gives null for a plain QCoreApplication and for no application at all.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// Pixmaps need a GUI application; without one the image is the only safe answer.
QVariant decoded(const QImage &image)
{
    if (image.isNull()) {
        return QVariant();
    }
    return hasGuiApplication() ? QVariant(QPixmap::fromImage(image)) : QVariant(image);
}
}

QVariant readPicture(const QVariant &value, PictureFiles files)
{
    if (value.canConvert(QMetaType::QImage)) {
        const QImage image = value.value<QImage>();
        if (!image.isNull()) {
            return image;
        }
    } else if (value.canConvert(QMetaType::QPixmap)) {
        const QPixmap pixmap = value.value<QPixmap>();
        if (!pixmap.isNull()) {
            return pixmap;
        }
    } else if (value.userType() == QMetaType::QByteArray) {
        return decoded(readBoundedImageData(value.toByteArray()));
    } else if (value.canConvert(QMetaType::QUrl)) {
        const QUrl url = value.toUrl();
        if (files == PictureFiles::Read && url.isLocalFile()) {
            return decoded(readBoundedImageFile(url.toLocalFile()));
        }
    }
    return QVariant();
}

QVariant readPicture(const QVariant &value)
{
    return readPicture(value, PictureFiles::Read);
}

QPixmap readPicturePixmap(const QVariant &value, PictureFiles files)
{
    const QVariant picture = readPicture(value, files);
    if (picture.userType() == QMetaType::QImage) {
        return QPixmap::fromImage(picture.value<QImage>());
    }
    // An invalid variant yields a null pixmap here.
    return picture.value<QPixmap>();
}

QPixmap readPicturePixmap(const QVariant &value)
{
    return readPicturePixmap(value, PictureFiles::Read);
}

QString avatarImageUri(const QString &personUri)
{
    // Base64 never contains "#", so cutting at the first one recovers the URI: "ab" becomes
    // "YWI=#" plus the number.
    return QStringLiteral("image://orvel-avatar/") + QString::fromLatin1(personUri.toUtf8().toBase64()) + QLatin1Char('#')
        + QString::number(QRandomGenerator::system()->generate());
}

}
