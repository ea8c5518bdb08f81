#ifndef ORVEL_VCARDCONTACT_H
#define ORVEL_VCARDCONTACT_H

#include <Orvel/abstracteditablecontact.h>
#include "vcardformat.h"

#include <QPointer>

class VCardStore;

// One card of an address book. The store replaces the card in place when its file changes, so
// models that keep this object see the new values.
class VCardContact : public Orvel::AbstractEditableContact
{
public:
    // Whether a picture named by a file: URI is handed out. Only cards of the user's own
    // folders may point at local files: a card from a server could name any file of the user's.
    enum PictureFiles { NoPictureFiles, LocalPictureFiles };

    /** A card of @p store's folders names local picture files; one without a store (a remote book's) does not. */
    VCardContact(VCardStore *store, const QString &uri, const VCardCard &card);
    VCardContact(VCardStore *store, const QString &uri, const VCardCard &card, PictureFiles pictureFiles);
    ~VCardContact() override;

    QVariant customProperty(const QString &key) const override;
    bool setCustomProperty(const QString &key, const QVariant &value) override;

    const VCardCard &card() const;
    void setCard(const VCardCard &card);

private:
    QVariant readPicture() const;

    QPointer<VCardStore> m_store;
    const QString m_uri;
    const PictureFiles m_pictureFiles;
    VCardCard m_card;
    QString m_name;
    QStringList m_emails;
    QStringList m_phoneNumbers;
    QStringList m_groups;
    // Photos are decoded on first use: most are never shown.
    mutable bool m_pictureRead = false;
    mutable QVariant m_picture;
};

#endif
