/*
 * Makes the library's placeholder picture loadable from QML by putting "qrc" in front of its
 * resource path.
 */
#include "declarativeavatar.h"

#include "picture_p.h"

DeclarativeAvatar::DeclarativeAvatar(QObject *parent)
    : QObject(parent)
{
}

QUrl DeclarativeAvatar::placeholderUrl() const
{
    return QUrl(QLatin1String("qrc") + Orvel::placeholderAvatarPath());
}
