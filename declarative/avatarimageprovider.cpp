#include "avatarimageprovider.h"

#include "orveldeclarative_debug.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/persondata.h>
#include "picture_p.h"

#include <QPixmap>
#include <QTextCodec>

namespace
{
// The text before the first zero byte, or a null string when it is not well-formed UTF-8.
QString strictUtf8(const QByteArray &bytes)
{
    const QByteArray text(bytes.constData()); // up to the first zero byte
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString decoded = QTextCodec::codecForMib(106)->toUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return QString();
    }
    return decoded;
}
}

AvatarImageProvider::AvatarImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

QPixmap AvatarImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    const auto decoded = QByteArray::fromBase64Encoding(id.section(QLatin1Char('#'), 0, 0).toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        qCDebug(ORVEL_DECLARATIVE_LOG) << "AvatarImageProvider:" << id << "could not be decoded as a person uri";
        return QPixmap();
    }

    const QString personUri = strictUtf8(decoded.decoded);
    if (personUri.isEmpty()) {
        qCDebug(ORVEL_DECLARATIVE_LOG) << "AvatarImageProvider:"
                                       << "passed person uri" << QString::fromUtf8(decoded.decoded) << "was not valid utf8";
        return QPixmap();
    }

    const Orvel::PersonData person(personUri);
    if (!person.isValid()) {
        qCDebug(ORVEL_DECLARATIVE_LOG) << "AvatarImageProvider:"
                                       << "No contact found with person uri" << personUri;
        return QPixmap();
    }

    // A person without a picture gets a null pixmap, not the placeholder.
    QPixmap pixmap = Orvel::readPicturePixmap(person.contactCustomProperty(Orvel::AbstractContact::PictureProperty),
                                              Orvel::pictureFilesFor(person.contactCustomProperty(Orvel::localPictureKey())));
    if (pixmap.isNull()) {
        return pixmap;
    }
    // A requested width or height of 0 leaves that side to the aspect ratio; neither keeps the
    // picture's own size.
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        pixmap = pixmap.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else if (requestedSize.width() > 0) {
        pixmap = pixmap.scaledToWidth(requestedSize.width(), Qt::FastTransformation);
    } else if (requestedSize.height() > 0) {
        pixmap = pixmap.scaledToHeight(requestedSize.height(), Qt::FastTransformation);
    }
    if (size) {
        *size = pixmap.size();
    }
    return pixmap;
}
