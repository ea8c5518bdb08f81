/*
 * Resolves an id to a set of contacts through the person store, keeps a monitor on each, and
 * answers the getters from one merged contact held in the private object. Changes arrive by two
 * routes: a monitor's signal replaces, adds or drops one contact, while the store's merge and
 * unmerge signals can only change which contact gives the name. Both routes end in dataChanged(),
 * and the property getters read through contactCustomProperty(), so they need no cache of their
 * own.
 */
#include <Orvel/persondata.h>

#include <Orvel/global.h>
#include "metacontact_p.h"
#include "orvelcore_debug.h"
#include "personnames_p.h"
#include <Orvel/personmanager.h>
#include "picture_p.h"
#include <Orvel/personpluginmanager.h>

#include <Orvel/abstractcontact.h>
#include <Orvel/abstracteditablecontact.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/contactmonitor.h>
#include <Orvel/orvelconstants.h>

#include <QMap>
#include <QSharedPointer>

namespace Orvel
{

class PersonDataPrivate
{
public:
    MetaContact metaContact;
    // The contact the person is named after, as the store has it; see refreshName().
    QString namedBy;
    // Asks the store again; true when the person's name changed.
    bool refreshName()
    {
        const QString contactUri = PersonNames::of(PersonManager::instance(), metaContact.personUri());
        if (contactUri == namedBy) {
            return false;
        }
        // The shown text is compared, not just the URI: if the naming contact changes from one
        // called "Ann" to another called "Ann", the new URI is kept but the result is false and no
        // signal follows.
        const QString before = metaContact.mergedContact()->customProperty(AbstractContact::NameProperty).toString();
        namedBy = contactUri;
        metaContact.setNamedBy(namedBy);
        return metaContact.mergedContact()->customProperty(AbstractContact::NameProperty).toString() != before;
    }

    // Holding the monitors keeps them (and their sources' all-contacts monitors) alive.
    QList<QSharedPointer<ContactMonitor>> watchers;
};

// Keeps the first occurrence of each text, so "a", "b", "a" gives "a", "b". The comparison is
// case-sensitive, and a value that does not convert to a list gives an empty result.
static QStringList uniqueTexts(const QVariant &value)
{
    QStringList texts;
    const QVariantList list = value.toList();
    texts.reserve(list.size());
    for (const QVariant &element : list) {
        texts.append(element.toString());
    }
    texts.removeDuplicates();
    return texts;
}

PersonData::PersonData(const QString &id, QObject *parent)
    : QObject(parent)
    , d(new PersonDataPrivate)
{
    if (id.isEmpty()) {
        return;
    }

    QString personUri;
    if (id.startsWith(QLatin1String(PersonUriPrefix))) {
        personUri = id;
    } else {
        // A contact that was merged stands for its whole person; the answer is empty for an
        // unlinked contact, which is then followed alone.
        personUri = PersonManager::instance()->personUriForContact(id);
    }

    QStringList contactUris;
    if (!personUri.isEmpty()) {
        contactUris = PersonManager::instance()->contactsForPersonUri(personUri);
    } else {
        contactUris.append(id);
    }

    // Sorted by URI, because the store's query has no ORDER BY and its row order must not decide
    // the order of the contacts.
    QMap<QString, AbstractContact::Ptr> contacts;
    for (const QString &contactUri : qAsConst(contactUris)) {
        const QString sourceId = QUrl(contactUri, QUrl::TolerantMode).scheme();
        BasePersonsDataSource *source = PersonPluginManager::dataSource(sourceId);
        if (!source) {
            qCWarning(ORVEL_CORE_LOG) << "error: creating PersonData for unknown contact" << contactUri << id;
            continue;
        }
        const QSharedPointer<ContactMonitor> watcher = source->contactMonitor(contactUri);
        if (!watcher) {
            continue;
        }
        // Kept even while the monitor has no contact yet: one that arrives later is then inserted
        // by onContactChanged().
        d->watchers.append(watcher);
        if (watcher->contact()) {
            contacts.insert(contactUri, watcher->contact());
        }
        connect(watcher.data(), &ContactMonitor::contactChanged, this, &PersonData::onContactChanged);
    }

    // An unlinked contact uses its own URI as person URI and needs no store signals for its name.
    // If it has not loaded yet, the other branch runs with an empty person URI.
    if (personUri.isEmpty() && contacts.size() == 1) {
        d->metaContact = MetaContact(id, contacts.first());
    } else {
        d->metaContact = MetaContact(personUri, contacts);
        // The name the person list shows: the store says which contact it comes from, and a
        // merge or unmerge (here or in another process) can change that.
        d->namedBy = PersonNames::of(PersonManager::instance(), personUri);
        d->metaContact.setNamedBy(d->namedBy);
        connect(PersonManager::instance(), &PersonManager::contactAddedToPerson, this, [this](const QString &, const QString &newPersonUri) {
            if (newPersonUri == d->metaContact.personUri() && d->refreshName()) {
                Q_EMIT dataChanged();
            }
        });
        // This signal does not say which person was left, so the contact is matched instead. The
        // test against namedBy covers a naming contact merged in after construction, which is not
        // among those held. When unmergePerson() announces three contacts, the first signal
        // already finds no name in the store, and the other two change nothing.
        connect(PersonManager::instance(), &PersonManager::contactRemovedFromPerson, this, [this](const QString &contactUri) {
            if ((d->metaContact.indexOf(contactUri) >= 0 || contactUri == d->namedBy) && d->refreshName()) {
                Q_EMIT dataChanged();
            }
        });
    }
}



// Defined here because unique_ptr needs the complete PersonDataPrivate to delete it.
PersonData::~PersonData() = default;

void PersonData::onContactChanged()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing.
    auto *watcher = qobject_cast<ContactMonitor *>(sender());
    if (!watcher) {
        return;
    }
    const QString contactUri = watcher->contactUri();
    const AbstractContact::Ptr contact = watcher->contact();
    if (contact) {
        if (d->metaContact.contactUris().contains(contactUri)) {
            d->metaContact.updateContact(contactUri, contact);
        } else {
            d->metaContact.insertContact(contactUri, contact);
        }
    } else {
        // The monitor stays in watchers, so a contact that comes back is inserted again.
        d->metaContact.removeContact(contactUri);
    }
    // Reapplies the cached choice to the changed contacts without querying the store.
    d->metaContact.setNamedBy(d->namedBy);
    Q_EMIT dataChanged();
}

bool PersonData::isValid() const
{
    return !d->metaContact.personUri().isEmpty();
}

QString PersonData::personUri() const
{
    return d->metaContact.personUri();
}

QStringList PersonData::contactUris() const
{
    return d->metaContact.contactUris();
}

QString PersonData::name() const
{
    return contactCustomProperty(AbstractContact::NameProperty).toString();
}

QString PersonData::email() const
{
    return contactCustomProperty(AbstractContact::EmailProperty).toString();
}

QString PersonData::presence() const
{
    return contactCustomProperty(AbstractContact::PresenceProperty).toString();
}

QUrl PersonData::pictureUrl() const
{
    const QUrl url = contactCustomProperty(AbstractContact::PictureProperty).toUrl();
    // A file named by a contact that is not the user's own is not handed out to be opened.
    if (url.isLocalFile() && pictureFilesFor(contactCustomProperty(localPictureKey())) == PictureFiles::Refused) {
        return QUrl();
    }
    return url;
}

QPixmap PersonData::photo() const
{
    const QPixmap avatar = readPicturePixmap(contactCustomProperty(AbstractContact::PictureProperty),
                                             pictureFilesFor(contactCustomProperty(localPictureKey())));
    return avatar.isNull() ? QPixmap(placeholderAvatarPath()) : avatar;
}

QString PersonData::presenceIconName() const
{
    return iconNameForPresenceString(contactCustomProperty(QStringLiteral("telepathy-presence")).toString());
}

QStringList PersonData::groups() const
{
    return uniqueTexts(contactCustomProperty(AbstractContact::GroupsProperty));
}

QStringList PersonData::allEmails() const
{
    return uniqueTexts(contactCustomProperty(AbstractContact::AllEmailsProperty));
}

bool PersonData::isEditable() const
{
    return dynamic_cast<AbstractEditableContact *>(d->metaContact.mergedContact().data()) != nullptr;
}

QVariant PersonData::contactCustomProperty(const QString &key) const
{
    return d->metaContact.mergedContact()->customProperty(key);
}

bool PersonData::setContactCustomProperty(const QString &key, const QVariant &value)
{
    auto *contact = dynamic_cast<AbstractEditableContact *>(d->metaContact.mergedContact().data());
    return contact && contact->setCustomProperty(key, value);
}

}
