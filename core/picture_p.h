// Not public API: how a contact's picture is read and how a person's avatar is named for the
// image provider, shared by the persons model, PersonData and the QML plugin.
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

// The picture a picture property holds: a QImage or a QPixmap, or the local image file a QUrl
// names, loaded into a QImage when there is no QGuiApplication. Only the first of those three
// kinds that @p value converts to is tried. Invalid when that gives no picture.
ORVELCORE_EXPORT QVariant readPicture(const QVariant &value);

// readPicture() as a pixmap, null when there is no picture.
ORVELCORE_EXPORT QPixmap readPicturePixmap(const QVariant &value);

// "image://orvel-avatar/", the Base64 text of the UTF-8 @p personUri, "#" and a fresh random
// number, so that a QML engine never answers from its image cache.
ORVELCORE_EXPORT QString avatarImageUri(const QString &personUri);

}

#endif
