#include "metacontact_p.h"
#include "orvelcore_debug.h"

MetaContactProxy::MetaContactProxy(const Orvel::AbstractContact::List &contacts)
    : m_contacts(contacts)
{
}

MetaContactProxy::~MetaContactProxy() = default;

QVariant MetaContactProxy::customProperty(const QString &key) const
{
    if (key.startsWith(QLatin1String("all-"))) {
        QVariantList result;
        for (const Orvel::AbstractContact::Ptr &contact : m_contacts) {
            const QVariant value = contact->customProperty(key);
            if (!value.isNull()) {
                result += value.toList();
            }
        }
        return result;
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

class MetaContactData : public QSharedData
{
public:
    QString personUri;
    QStringList contactUris;
    AbstractContact::List contacts;
    AbstractContact::Ptr mergedContact;
};

MetaContact::MetaContact()
    : d(new MetaContactData)
{
    rebuildMergedContact();
}

MetaContact::MetaContact(const QString &personUri, const QMap<QString, AbstractContact::Ptr> &contacts)
    : d(new MetaContactData)
{
    d->personUri = personUri;
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        appendContact(it.key(), it.value());
    }
    rebuildMergedContact();
}

MetaContact::MetaContact(const QString &contactUri, const AbstractContact::Ptr &contact)
    : d(new MetaContactData)
{
    d->personUri = contactUri;
    appendContact(contactUri, contact);
    rebuildMergedContact();
}

MetaContact::MetaContact(const MetaContact &other) = default;

MetaContact &MetaContact::operator=(const MetaContact &other) = default;

MetaContact::~MetaContact() = default;

QString MetaContact::personUri() const
{
    return d->personUri;
}

QStringList MetaContact::contactUris() const
{
    return d->contactUris;
}

AbstractContact::List MetaContact::contacts() const
{
    return d->contacts;
}

AbstractContact::Ptr MetaContact::contact(const QString &contactUri)
{
    const MetaContactData *data = d.constData();
    const int position = data->contactUris.indexOf(contactUri);
    return position < 0 ? AbstractContact::Ptr() : data->contacts.at(position);
}

const AbstractContact::Ptr &MetaContact::mergedContact() const
{
    return d->mergedContact;
}

bool MetaContact::isValid() const
{
    return !d->contacts.isEmpty();
}

int MetaContact::insertContact(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    const int position = appendContact(contactUri, contact);
    if (position < 0) {
        qCWarning(ORVEL_CORE_LOG) << "Inserting an already-present contact" << contactUri;
        return -1;
    }
    rebuildMergedContact();
    return position;
}

int MetaContact::updateContact(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    Q_UNUSED(contact)
    const int position = d.constData()->contactUris.indexOf(contactUri);
    if (position < 0) {
        qCWarning(ORVEL_CORE_LOG) << "contact not part of the metacontact";
    }
    return position;
}

int MetaContact::removeContact(const QString &contactUri)
{
    const int position = d.constData()->contactUris.indexOf(contactUri);
    if (position < 0) {
        return -1;
    }
    d->contactUris.removeAt(position);
    d->contacts.removeAt(position);
    rebuildMergedContact();
    return position;
}

int MetaContact::appendContact(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    // Read without detaching, so that a refused insertion leaves shared data alone.
    const MetaContactData *data = d.constData();
    if (data->contactUris.contains(contactUri)) {
        return -1;
    }
    const int position = data->contacts.size();
    d->contacts.append(contact);
    d->contactUris.append(contactUri);
    return position;
}

void MetaContact::rebuildMergedContact()
{
    if (d->contacts.size() == 1) {
        d->mergedContact = d->contacts.first();
    } else {
        d->mergedContact = new MetaContactProxy(d->contacts);
    }
}

}
