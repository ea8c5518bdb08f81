/*
 * Turns one parsed card into the values a contact shows. setCard() works out the name, emails,
 * phone numbers and groups at once, and customProperty() answers from those fields. The picture is
 * the exception: it is looked for on first request and kept until the next setCard(). An edit does
 * not touch the fields here; setCustomProperty() passes it to the store under this contact's URI.
 */
#include "vcardcontact.h"
#include "vcardstore.h"

#include "boundedimage_p.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace
{
// Goes by the first N line alone, even when it is empty, and takes no account of PREF.
QString nameFromN(const VCardCard &card)
{
    for (const VCardLine &property : card.properties) {
        if (property.name != "N") {
            continue;
        }
        // family; given; additional; prefixes; suffixes. From 3.0 on each is a list, and an
        // escaped comma is text; 2.1 has no lists, so its commas are text too.
        const QStringList parts = VCardFormat::splitEscaped(property.value, QLatin1Char(';'));
        const bool lists = !card.version.startsWith(QLatin1String("2."));
        QStringList words;
        // Display order: prefixes, given, additional, family, suffixes. "Doe;Jane;Q.;Dr.;Jr."
        // gives "Dr. Jane Q. Doe Jr."; a component the value lacks reads as empty and is left out,
        // so "Doe;Jane" gives "Jane Doe".
        for (int index : {3, 1, 2, 0, 4}) {
            const QString component = parts.value(index);
            const QString part = (lists ? VCardFormat::split(component, QLatin1Char(',')).join(QLatin1Char(' ')) : VCardFormat::unescape(component))
                                     .simplified();
            if (!part.isEmpty()) {
                words.append(part);
            }
        }
        return words.join(QLatin1Char(' '));
    }
    return QString();
}

// The first non-empty component of the first @p name value that has one.
QString firstComponent(const VCardCard &card, const QByteArray &name, QChar separator)
{
    for (int index : card.preferredOrder(name)) {
        // An ORG of ";Sales" gives "Sales": blank components are passed over before the next line
        // is tried.
        for (const QString &part : VCardFormat::split(card.properties.at(index).value, separator)) {
            if (!part.trimmed().isEmpty()) {
                return part.simplified();
            }
        }
    }
    return QString();
}

// What address books show for a card without FN or N.
QString fallbackName(const VCardCard &card, const QStringList &emails, const QStringList &phoneNumbers)
{
    QString name = firstComponent(card, "NICKNAME", QLatin1Char(','));
    if (name.isEmpty()) {
        name = firstComponent(card, "ORG", QLatin1Char(';'));
    }
    if (name.isEmpty()) {
        // Both lists are in preference order, so the first entry is the preferred one. With both
        // empty the name stays empty.
        name = emails.value(0);
    }
    return name.isEmpty() ? phoneNumbers.value(0) : name;
}

QVariant imageFrom(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return QVariant();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = Orvel::readBoundedImage(&buffer);
    // A QVariant holding a null QImage would still be valid, and readPicture() would stop there
    // instead of trying the next PHOTO.
    return image.isNull() ? QVariant() : QVariant(image);
}
}

VCardContact::VCardContact(VCardStore *store, const QString &uri, const VCardCard &card)
    : VCardContact(store, uri, card, store ? LocalPictureFiles : NoPictureFiles)
{
}

VCardContact::VCardContact(VCardStore *store, const QString &uri, const VCardCard &card, PictureFiles pictureFiles)
    : m_store(store)
    , m_uri(uri)
    , m_pictureFiles(pictureFiles)
{
    setCard(card);
}

VCardContact::~VCardContact() = default;

const VCardCard &VCardContact::card() const
{
    return m_card;
}

void VCardContact::setCard(const VCardCard &card)
{
    m_card = card;
    // Emails and phone numbers must be filled before the name, because fallbackName() may take one
    // of them.
    m_emails = card.texts("EMAIL");
    m_phoneNumbers.clear();
    for (const QString &number : card.texts("TEL")) {
        // 4.0 writes numbers as tel: URIs
        m_phoneNumbers.append(number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive) ? number.mid(4) : number);
    }
    // texts() drops blank values, so an FN of spaces alone falls through to N.
    const QStringList names = card.texts("FN");
    m_name = names.isEmpty() ? nameFromN(card) : names.first();
    if (m_name.isEmpty()) {
        m_name = fallbackName(card, m_emails, m_phoneNumbers);
    }
    m_groups.clear();
    for (int index : card.preferredOrder("CATEGORIES")) {
        // The split comes before unescaping, so "Work,R\, D" gives the two groups "Work" and "R,
        // D". Duplicates are dropped by exact match: "Work" and "work" both stay.
        for (const QString &group : VCardFormat::split(card.properties.at(index).value, QLatin1Char(','))) {
            const QString trimmed = group.trimmed();
            if (!trimmed.isEmpty() && !m_groups.contains(trimmed)) {
                m_groups.append(trimmed);
            }
        }
    }
    // Without this reset the contact would go on showing the photo of the card just replaced.
    m_pictureRead = false;
    m_picture = QVariant();
}

// An empty field is reported as an invalid QVariant, as an unknown key is, not as an empty string
// or list.
QVariant VCardContact::customProperty(const QString &key) const
{
    if (key == NameProperty) {
        return m_name.isEmpty() ? QVariant() : QVariant(m_name);
    }
    if (key == EmailProperty) {
        return m_emails.isEmpty() ? QVariant() : QVariant(m_emails.first());
    }
    if (key == AllEmailsProperty) {
        return m_emails.isEmpty() ? QVariant() : QVariant(m_emails);
    }
    if (key == PhoneNumberProperty) {
        return m_phoneNumbers.isEmpty() ? QVariant() : QVariant(m_phoneNumbers.first());
    }
    if (key == AllPhoneNumbersProperty) {
        return m_phoneNumbers.isEmpty() ? QVariant() : QVariant(m_phoneNumbers);
    }
    if (key == GroupsProperty) {
        return m_groups.isEmpty() ? QVariant() : QVariant(m_groups);
    }
    if (key == PictureProperty) {
        // The flag, not the value, tells whether the search was made, so a card without a usable
        // photo is not searched again on each call.
        if (!m_pictureRead) {
            m_picture = readPicture();
            m_pictureRead = true;
        }
        return m_picture;
    }
    if (key == QLatin1String("picture-local")) {
        // Cards of the user's own folders; a server's cards (no store of files) never have
        // Orvel open the local file their picture names.
        return bool(m_store);
    }
    if (key == VCardProperty) {
        // Cards read leniently hold other bytes than UTF-8; they are shown as their values are.
        return VCardFormat::text(m_card.toByteArray());
    }
    return QVariant();
}

// False without a store, and also once the store has been destroyed, since the QPointer is then
// null.
bool VCardContact::setCustomProperty(const QString &key, const QVariant &value)
{
    return m_store && m_store->writeProperty(m_uri, key, value);
}

// Returns the first usable PHOTO in preference order, as a decoded QImage or as the URL of a local
// file; an unusable one gives way to the next.
QVariant VCardContact::readPicture() const
{
    const QList<int> photos = m_card.preferredOrder("PHOTO");
    for (int index : photos) {
        const VCardLine &photo = m_card.properties.at(index);
        if (photo.isBase64()) {
            const QVariant image = imageFrom(QByteArray::fromBase64(photo.value.toLatin1()));
            if (image.isValid()) {
                return image;
            }
            continue;
        }
        // Writers may escape the comma of a data: URI, which must be plain again before it is
        // searched for below.
        const QString text = VCardFormat::unescape(photo.value).trimmed();
        if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            const int comma = text.indexOf(QLatin1Char(','));
            if (comma < 0) {
                continue;
            }
            // For "data:image/png;base64,AAAA" the comma is at 21, so this is the 16 characters
            // "image/png;base64" and the payload is "AAAA".
            const QString meta = text.mid(5, comma - 5);
            const QByteArray payload = text.mid(comma + 1).toLatin1();
            const QVariant image = imageFrom(meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                                 ? QByteArray::fromBase64(payload)
                                                 : QByteArray::fromPercentEncoding(payload));
            if (image.isValid()) {
                return image;
            }
            continue;
        }
        // Remote pictures are not fetched, and local ones only from regular files (opening a
        // FIFO or a device would block or never end), and only for cards of local folders.
        const QUrl url(text);
        // The file is not read here, so nothing has checked that it holds an image.
        if (m_pictureFiles == LocalPictureFiles && url.isValid() && url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            return url;
        }
    }
    return QVariant();
}
