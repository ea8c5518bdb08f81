/*
 * Presents one or more contacts as a single person. MetaContact has two forms: a single contact
 * held inline, which is itself the merged contact, or a shared block of parallel lists for none or
 * several, fronted by a MetaContactProxy. Inserting and removing contacts switch between the forms
 * through makeSingle() and makeShared(). The proxy keeps its own copy of the contact list, so a
 * change to the shared lists or to the naming contact must end in rebuildMergedContact(), or the
 * person would go on answering from the old contacts.
 */
#include "metacontact_p.h"
#include "orvelcore_debug.h"
#include "orvelqtcompat_p.h"
#include "picture_p.h"

MetaContactProxy::MetaContactProxy(const Orvel::AbstractContact::List &contacts, const Orvel::AbstractContact::Ptr &namedBy)
    : m_contacts(contacts)
    , m_namedBy(namedBy)
{
}

MetaContactProxy::~MetaContactProxy() = default;

QVariant MetaContactProxy::customProperty(const QString &key) const
{
    // Whether the picture's file may be read is a matter of the contact that gave the picture,
    // not of the first contact that answers the question.
    if (key == Orvel::localPictureKey()) {
        for (const Orvel::AbstractContact::Ptr &contact : m_contacts) {
            // The first contact with a valid picture settles the answer, even if its own value for
            // the key is invalid.
            if (contact && contact->customProperty(Orvel::AbstractContact::PictureProperty).isValid()) {
                return contact->customProperty(key);
            }
        }
        return QVariant();
    }
    if (key.startsWith(QLatin1String("all-"))) {
        // Lists are joined in contact order and duplicates stay: [a, b] and [b] give [a, b, b].
        // With nothing to join, the result is an empty list, which is still a valid QVariant.
        QVariantList result;
        for (const Orvel::AbstractContact::Ptr &contact : m_contacts) {
            const QVariant value = contact->customProperty(key);
            if (!OrvelQt::isNull(value)) {
                result += OrvelQt::toList(value);
            }
        }
        return result;
    }

    // A contact without a name does not name the person: the others' rule applies.
    if (m_namedBy && key == Orvel::AbstractContact::NameProperty) {
        const QVariant name = m_namedBy->customProperty(key);
        if (!name.toString().isEmpty()) {
            return name;
        }
    }

    for (const Orvel::AbstractContact::Ptr &contact : m_contacts) {
        if (!contact) {
            continue;
        }
        const QVariant value = contact->customProperty(key);
        // An empty but valid value wins: the first contact is the preferred one.
        if (value.isValid()) {
            return value;
        }
    }
    return QVariant();
}

namespace Orvel
{

// The two lists run in parallel: the same index must mean the same contact in both. Access through
// a non-const m_shared detaches first, so other copies of the person keep their data.
class MetaContactData : public QSharedData
{
public:
    QStringList contactUris;
    AbstractContact::List contacts;
    QString namedBy;
};

MetaContact::MetaContact()
{
    // An empty person needs a shared block too, because a null m_shared means exactly one contact.
    makeShared({}, {});
}

MetaContact::MetaContact(const QString &personUri, const QMap<QString, AbstractContact::Ptr> &contacts)
    : m_personUri(personUri)
{
    if (contacts.size() == 1) {
        makeSingle(contacts.firstKey(), contacts.first());
    } else {
        // keys() and values() both follow the map's key order, so the lists line up and the
        // contacts start out sorted by URI.
        makeShared(contacts.keys(), contacts.values());
    }
}

MetaContact::MetaContact(const QString &contactUri, const AbstractContact::Ptr &contact)
    : m_personUri(contactUri)
    , m_onlyUri(contactUri)
    , m_merged(contact)
{
}

MetaContact::MetaContact(const MetaContact &other) = default;

// The source is left with a null m_shared and would pass for a single contact, so it may only be
// assigned to or destroyed.
MetaContact::MetaContact(MetaContact &&other) noexcept = default;

MetaContact &MetaContact::operator=(const MetaContact &other) = default;

MetaContact &MetaContact::operator=(MetaContact &&other) noexcept = default;

MetaContact::~MetaContact() = default;

QString MetaContact::personUri() const
{
    return m_personUri;
}

QStringList MetaContact::contactUris() const
{
    return isSingle() ? QStringList{m_onlyUri} : m_shared->contactUris;
}

AbstractContact::List MetaContact::contacts() const
{
    return isSingle() ? AbstractContact::List{m_merged} : m_shared->contacts;
}

int MetaContact::contactCount() const
{
    return isSingle() ? 1 : m_shared->contacts.size();
}

int MetaContact::indexOf(const QString &contactUri) const
{
    if (isSingle()) {
        return contactUri == m_onlyUri ? 0 : -1;
    }
    return m_shared->contactUris.indexOf(contactUri);
}

AbstractContact::Ptr MetaContact::contactAt(int position) const
{
    if (position < 0 || position >= contactCount()) {
        return AbstractContact::Ptr();
    }
    return isSingle() ? m_merged : m_shared->contacts.at(position);
}

AbstractContact::Ptr MetaContact::contact(const QString &contactUri) const
{
    // For an unknown URI, indexOf() gives -1, which contactAt() turns into a null pointer.
    return contactAt(indexOf(contactUri));
}

const AbstractContact::Ptr &MetaContact::mergedContact() const
{
    // The reference is to the member itself, so a later insertion or removal changes what it
    // shows; copy the pointer to keep the present contact.
    return m_merged;
}

QString MetaContact::namedBy() const
{
    return isSingle() ? QString() : m_shared->namedBy;
}

void MetaContact::setNamedBy(const QString &contactUri)
{
    if (isSingle() || m_shared->namedBy == contactUri) {
        return;
    }
    // The URI isn't checked against the contacts. An unknown one names nobody, but it is kept and
    // takes effect if that contact is inserted later.
    m_shared->namedBy = contactUri;
    rebuildMergedContact();
}

bool MetaContact::isValid() const
{
    return contactCount() > 0;
}

int MetaContact::insertContact(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    if (indexOf(contactUri) >= 0) {
        qCWarning(ORVEL_CORE_LOG) << "Inserting an already-present contact" << contactUri;
        return -1;
    }
    if (isSingle()) {
        // The former only contact stays at row 0 and the new one gets row 1. The braces copy
        // m_onlyUri before makeShared() clears it.
        makeShared({m_onlyUri, contactUri}, {m_merged, contact});
        return 1;
    }
    if (m_shared->contacts.isEmpty()) {
        makeSingle(contactUri, contact);
        return 0;
    }
    m_shared->contactUris.append(contactUri);
    m_shared->contacts.append(contact);
    rebuildMergedContact();
    return m_shared->contacts.size() - 1;
}

int MetaContact::updateContact(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    Q_UNUSED(contact)
    const int position = indexOf(contactUri);
    if (position < 0) {
        qCWarning(ORVEL_CORE_LOG) << "contact not part of the metacontact";
    }
    // No rebuild is needed: the merged contact reads its values from the stored objects on every
    // call.
    return position;
}

int MetaContact::removeContact(const QString &contactUri)
{
    const int position = indexOf(contactUri);
    if (position < 0) {
        return -1;
    }
    if (isSingle()) {
        makeShared({}, {});
        return position;
    }
    // Work on copies, because makeSingle() and makeShared() let go of the block that holds the
    // originals.
    QStringList contactUris = m_shared->contactUris;
    AbstractContact::List contacts = m_shared->contacts;
    const QString namedBy = m_shared->namedBy == contactUri ? QString() : m_shared->namedBy;
    contactUris.removeAt(position);
    contacts.removeAt(position);
    // Falling back to one contact restores the inline form: removing b from a and b returns 1, the
    // row b had, and leaves a as its own merged contact.
    if (contacts.size() == 1) {
        makeSingle(contactUris.first(), contacts.first());
    } else {
        makeShared(contactUris, contacts, namedBy);
    }
    return position;
}

bool MetaContact::isSingle() const
{
    return !m_shared;
}

void MetaContact::makeSingle(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    m_shared = QSharedDataPointer<MetaContactData>();
    m_onlyUri = contactUri;
    m_merged = contact;
}

void MetaContact::makeShared(const QStringList &contactUris, const AbstractContact::List &contacts, const QString &namedBy)
{
    m_onlyUri.clear();
    // A new block replaces the old one instead of changing it, so copies that share the old one
    // are unaffected.
    m_shared = new MetaContactData;
    m_shared->contactUris = contactUris;
    m_shared->contacts = contacts;
    m_shared->namedBy = namedBy;
    rebuildMergedContact();
}

// Persons of one contact never get here: that contact answers for them itself.
void MetaContact::rebuildMergedContact()
{
    // An empty or unknown URI ends as -1 and so as a null pointer, which makes the proxy take the
    // name from the first contact with a valid one.
    const int namedBy = m_shared->namedBy.isEmpty() ? -1 : m_shared->contactUris.indexOf(m_shared->namedBy);
    m_merged = new MetaContactProxy(m_shared->contacts, namedBy < 0 ? AbstractContact::Ptr() : m_shared->contacts.at(namedBy));
}

}
