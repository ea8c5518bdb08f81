#ifndef AVATARIMAGEPROVIDER_H
#define AVATARIMAGEPROVIDER_H

#include <QQuickImageProvider>

/**
 * The "orvel-avatar" image provider: answers "image://orvel-avatar/<Base64 of a person URI>"
 * (anything after a "#" is ignored) with the person's picture. A person without a picture
 * gives a null pixmap, not the placeholder avatar.
 */
class AvatarImageProvider : public QQuickImageProvider
{
public:
    AvatarImageProvider();

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};

#endif
