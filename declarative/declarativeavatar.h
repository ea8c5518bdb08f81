#ifndef DECLARATIVEAVATAR_H
#define DECLARATIVEAVATAR_H

#include <QObject>
#include <QUrl>

/**
 * QML's "PersonAvatar" singleton (module version 1.1): what to show for a person without a
 * picture. The "orvel-avatar" provider fails for such a person, so that an application chooses
 * its own fallback; placeholderUrl is the picture PersonsModel's PhotoRole answers instead:
 *
 * @code
 * Image {
 *     source: model.photoImageProviderUri
 *     onStatusChanged: if (status === Image.Error) source = PersonAvatar.placeholderUrl
 * }
 * @endcode
 */
class DeclarativeAvatar : public QObject
{
    Q_OBJECT
    /** "qrc:/org.quendal.orvel/pixmaps/dummy_avatar.png", a 300 x 300 PNG. */
    Q_PROPERTY(QUrl placeholderUrl READ placeholderUrl CONSTANT)
public:
    explicit DeclarativeAvatar(QObject *parent = nullptr);

    QUrl placeholderUrl() const;
};

#endif
