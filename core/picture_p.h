// Not public API: how a contact's picture is read and how a person's avatar is named for the
// image provider, shared by the persons model, PersonData, the QML plugin and the command.
#ifndef ORVEL_PICTURE_P_H
#define ORVEL_PICTURE_P_H

#include <Orvel/orvelcore_export.h>

#include <QString>
#include <QVariant>

class QPixmap;

namespace Orvel
{

inline QString placeholderAvatarPath()
{
    return QStringLiteral(":/org.quendal.orvel/pixmaps/dummy_avatar.png");
}

// The key a contact answers true (a bool) for when a file: URL as its picture names a file of
// the user's own, as the cards of the user's vCard folders do. Any other contact (a server's
// card, a source that does not say) never makes Orvel open a local file: its picture URL could
// name any file of the user's.
inline QString localPictureKey()
{
    return QStringLiteral("picture-local");
}

// Whether a file: URL among the picture values may be opened.
enum class PictureFiles {
    Refused,
    Read,
};

// The PictureFiles of a contact from its answer for localPictureKey().
inline PictureFiles pictureFilesFor(const QVariant &local)
{
    return local.userType() == QMetaType::Bool && local.toBool() ? PictureFiles::Read : PictureFiles::Refused;
}

// The picture a picture property holds: a QImage or a QPixmap; encoded bytes (a QByteArray); or
// the local image file a QUrl names, only when @p files is Read. Bytes and files are decoded with
// the limits of boundedimage_p.h (bytes, pixels a side, pixels held while decoding), into a
// QImage when there is no QGuiApplication. Only the first of those kinds that @p value converts
// to is tried; remote URLs are never fetched. Invalid when that gives no picture.
ORVELCORE_EXPORT QVariant readPicture(const QVariant &value, PictureFiles files);

// readPicture() for a value whose file URL the caller knows to name the user's own file.
ORVELCORE_EXPORT QVariant readPicture(const QVariant &value);

// readPicture() as a pixmap, null when there is no picture.
ORVELCORE_EXPORT QPixmap readPicturePixmap(const QVariant &value, PictureFiles files);
ORVELCORE_EXPORT QPixmap readPicturePixmap(const QVariant &value);

// "image://orvel-avatar/", the Base64 text of the UTF-8 @p personUri, "#" and a fresh random
// number, so that a QML engine never answers from its image cache.
ORVELCORE_EXPORT QString avatarImageUri(const QString &personUri);

}

#endif
