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
    VCardContact(VCardStore *store, const QString &uri, const VCardCard &card);
    ~VCardContact() override;

    QVariant customProperty(const QString &key) const override;
    bool setCustomProperty(const QString &key, const QVariant &value) override;

    const VCardCard &card() const;
    void setCard(const VCardCard &card);

private:
    QVariant readPicture() const;

    QPointer<VCardStore> m_store;
    const QString m_uri;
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
