#ifndef ORVEL_CARDDAVCONTACT_H
#define ORVEL_CARDDAVCONTACT_H

#include "vcardcontact.h"

#include <QPointer>

class CardDavStore;

// A card of a CardDAV book: read like any vCard, written back through the account's server.
class CardDavContact : public VCardContact
{
public:
    CardDavContact(CardDavStore *store, const QString &uri, const VCardCard &card);
    ~CardDavContact() override;

    bool setCustomProperty(const QString &key, const QVariant &value) override;

private:
    QPointer<CardDavStore> m_store;
    const QString m_uri;
};

#endif
