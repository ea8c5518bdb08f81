/*
 * Ties one vCard to its store and URI; a write goes to the store and returns false once the store
 * is gone.
 */
#include "carddavcontact.h"
#include "carddavstore.h"

CardDavContact::CardDavContact(CardDavStore *store, const QString &uri, const VCardCard &card)
    : VCardContact(nullptr, uri, card)
    , m_store(store)
    , m_uri(uri)
{
}

CardDavContact::~CardDavContact() = default;

bool CardDavContact::setCustomProperty(const QString &key, const QVariant &value)
{
    return m_store && m_store->writeProperty(m_uri, key, value);
}
