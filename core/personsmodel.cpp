#include <Orvel/personsmodel.h>
#include "metacontact_p.h"
#include "orvelcore_debug.h"
#include "personnames_p.h"
#include "picture_p.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include "orvelqtcompat_p.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSharedPointer>
#include <QUrl>
#include <QVector>

#include <vector>

#include <algorithm>
#include <numeric>
#include <cstring>


// Q_INIT_RESOURCE declares the init function in the enclosing namespace, so it cannot be
// called from inside Orvel.
static void initOrvelCoreResources()
{
    Q_INIT_RESOURCE(orvelcore_resources);
}

namespace Orvel
{

namespace
{

// Internal id of person rows; a contact row carries its person's row number.
constexpr quintptr PersonRowId = ~quintptr(0);

// Every person row keeps the slot number it was given when it was appended. A slot's current
// row is its number minus the slots removed before it, counted in a Fenwick tree, so that
// finding a row and removing one both cost O(log n):
//
//   slot     0  1  2  3  4  5
//   removed     x        x
//   row      0  -  1  2  -  3      row(5) = 5 - removedBefore(5) = 5 - 2
class RowSlots
{
public:
    int append()
    {
        // Until the first removal every node is 0, so is the new one: the build appends many.
        if (m_removed == 0) {
            m_tree.append(0);
            return m_tree.size() - 1;
        }
        // A Fenwick node i covers (i - lowbit(i), i]; the new element itself is 0.
        const int i = m_tree.size() + 1;
        m_tree.append(removedBefore(i - 1) - removedBefore(i - (i & -i)));
        return i - 1;
    }

    void remove(int slot)
    {
        for (int i = slot + 1; i <= m_tree.size(); i += i & -i) {
            ++m_tree[i - 1];
        }
        ++m_removed;
    }

    int row(int slot) const
    {
        return slot - removedBefore(slot);
    }

    int removedCount() const
    {
        return m_removed;
    }

    // Slots 0 to rows - 1, none removed.
    void reset(int rows)
    {
        m_tree.fill(0, rows);
        m_removed = 0;
    }

private:
    int removedBefore(int slot) const
    {
        int sum = 0;
        for (int i = slot; i > 0; i -= i & -i) {
            sum += m_tree.at(i - 1);
        }
        return sum;
    }

    QVector<int> m_tree;
    int m_removed = 0;
};

// A hash of a URI's length and last eight characters: the URIs of a source share long
// prefixes and differ at the end, and the build hashes every contact's.
uint tailHash(const QString &uri)
{
    quint64 words[2] = {0, 0};
    const int tail = int(std::min<qsizetype>(uri.size(), 8));
    std::memcpy(words, uri.constData() + uri.size() - tail, size_t(tail) * sizeof(QChar));
    const quint64 mixed = (words[0] * 0x9E3779B97F4A7C15ull) ^ (words[1] * 0xC2B2AE3D27D4EB4Full) ^ quint64(uri.size());
    return uint(mixed >> 32) ^ uint(mixed);
}

// The contact URIs of the links, looked up once for every contact of the map. An open table
// in one block: a lookup reads the strings only when the hashes agree, and touches no node.
class LinkedUris
{
public:
    explicit LinkedUris(const QMultiHash<QString, QString> &links)
    {
        int capacity = 16;
        while (capacity < 2 * links.size()) {
            capacity *= 2;
        }
        m_slots.resize(size_t(capacity));
        m_uris.reserve(size_t(links.size()));
        for (auto it = links.cbegin(); it != links.cend(); ++it) {
            insert(it.value());
        }
    }

    int size() const
    {
        return int(m_uris.size());
    }

    // The position of @p uri among the distinct linked URIs, or -1.
    int find(const QString &uri) const
    {
        const uint hash = tailHash(uri);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot &slot = m_slots[i];
            if (slot.position < 0) {
                return -1;
            }
            if (slot.hash == hash && *m_uris[size_t(slot.position)] == uri) {
                return slot.position;
            }
        }
    }

private:
    struct Slot {
        uint hash = 0;
        int position = -1;
    };

    size_t mask() const
    {
        return m_slots.size() - 1;
    }

    void insert(const QString &uri)
    {
        const uint hash = tailHash(uri);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot &slot = m_slots[i];
            if (slot.position < 0) {
                slot = Slot{hash, int(m_uris.size())};
                m_uris.push_back(&uri);
                return;
            }
            if (slot.hash == hash && *m_uris[size_t(slot.position)] == uri) {
                return;
            }
        }
    }

    std::vector<Slot> m_slots;
    std::vector<const QString *> m_uris;
};

using ContactEntry = QMap<QString, AbstractContact::Ptr>::const_iterator;

// At 100,000 contacts the keys and contacts a build reads are rarely in the cache; asking for
// them some entries ahead overlaps the waits instead of taking them one after another.
constexpr size_t prefetchDistance = 8;

// The key's string header with the line after it, which holds the end of a typical URI, and
// the contact, whose reference count the build takes.
void prefetchEntry(const ContactEntry &entry)
{
#if defined(__GNUC__)
    const char *key = OrvelQt::stringHeader(entry.key());
    __builtin_prefetch(key);
    __builtin_prefetch(key + 64);
    __builtin_prefetch(entry.value().data());
#else
    Q_UNUSED(entry)
#endif
}

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// A file the contact names is read only when the contact says it is the user's own.
QVariant pictureOf(const AbstractContact::Ptr &contact)
{
    const QVariant picture = readPicture(contact->customProperty(AbstractContact::PictureProperty),
                                         pictureFilesFor(contact->customProperty(localPictureKey())));
    if (picture.isValid()) {
        return picture;
    }
    if (!hasGuiApplication()) {
        return QImage(placeholderAvatarPath());
    }
    return QPixmap(placeholderAvatarPath());
}

}

class PersonsModelPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PersonsModelPrivate(PersonsModel *q);

    QString personUriOf(const QString &contactUri) const;
    // Current row of a person, or -1.
    int rowOf(const QString &personUri) const;
    bool isContactRow(const QModelIndex &index) const;
    // Null for a contact index that names no contact, stale or not.
    AbstractContact::Ptr contactAt(const QModelIndex &index) const;

    void loadPersons();
    QMap<QString, AbstractContact::Ptr> collectContacts() const;
    std::vector<MetaContact> splitContacts(const QMap<QString, AbstractContact::Ptr> &contacts, const LinkedUris &linkedUris,
                                           QVector<AbstractContact::Ptr> *linkedContacts) const;
    void appendLinkedPersons(const QMultiHash<QString, QString> &links, const LinkedUris &linkedUris,
                             const QVector<AbstractContact::Ptr> &linkedContacts);
    void appendSingles(std::vector<MetaContact> *singles);
    void followMonitors();
    void addPerson(const MetaContact &metaContact);
    void appendPerson(MetaContact &&metaContact);
    void indexPersons() const;
    void removePerson(const QString &personUri);
    void notifyPersonChanged(const QString &personUri);
    void removeContactRow(int personRow, int contactRow, const QString &contactUri);
    void renumberContactIndexesAfter(int removedPersonRow);
    void compactSlotsIfMostlyDead();
    void refreshName(const QString &personUri);
    void applyName(int row);

    void onContactAdded(const QString &contactUri, const AbstractContact::Ptr &contact);
    void onContactChanged(const QString &contactUri, const AbstractContact::Ptr &contact);
    void onContactRemoved(const QString &contactUri);
    void onContactAddedToPerson(const QString &contactUri, const QString &newPersonUri);
    void onContactRemovedFromPerson(const QString &contactUri);

    PersonsModel *const q;
    QHash<QString, QString> contactToPerson;
    // Person URI to the slot of its row; rowOf() turns the slot into the current row. Built
    // by the first lookup rather than by the build: listing the rows needs none.
    mutable QHash<QString, int> personIndex;
    mutable bool isPersonIndexed = false;
    RowSlots rowSlots;
    QVector<MetaContact> metaContacts;
    // Person URI to the contact it is named after, as the store said when it last changed the
    // person; kept for persons whose contacts have not all been read yet, too.
    QHash<QString, QString> namedBy;
    QVector<QSharedPointer<AllContactsMonitor>> monitors;
    // The id of each monitor's source, by the monitor's index.
    QStringList monitorSourceIds;
    int initialFetchCount = 0;
    bool isInitialized = false;
    bool hasError = false;
    // Whether index() ever made an index of a contact row, which a view may have kept.
    mutable bool hasGivenContactIndexes = false;

public Q_SLOTS:
    void onMonitorInitialFetchComplete(bool success = true);
};

PersonsModelPrivate::PersonsModelPrivate(PersonsModel *q)
    : q(q)
{
}

QString PersonsModelPrivate::personUriOf(const QString &contactUri) const
{
    return contactToPerson.value(contactUri, contactUri);
}

int PersonsModelPrivate::rowOf(const QString &personUri) const
{
    indexPersons();
    const auto it = personIndex.constFind(personUri);
    return it == personIndex.cend() ? -1 : rowSlots.row(*it);
}

bool PersonsModelPrivate::isContactRow(const QModelIndex &index) const
{
    return index.isValid() && index.internalId() != PersonRowId;
}

AbstractContact::Ptr PersonsModelPrivate::contactAt(const QModelIndex &index) const
{
    const quintptr personRow = index.internalId();
    if (personRow >= quintptr(metaContacts.size())) {
        return {};
    }
    return metaContacts.at(int(personRow)).contactAt(index.row());
}

void PersonsModelPrivate::loadPersons()
{
    const QMap<QString, AbstractContact::Ptr> contacts = collectContacts();
    // Nobody can watch a model under construction: rows are appended without notifications.
    const QMultiHash<QString, QString> links = PersonManager::instance()->allPersons();
    namedBy = PersonNames::all(PersonManager::instance());
    const LinkedUris linkedUris(links);
    QVector<AbstractContact::Ptr> linkedContacts(linkedUris.size());
    std::vector<MetaContact> singles = splitContacts(contacts, linkedUris, &linkedContacts);
    appendLinkedPersons(links, linkedUris, linkedContacts);
    appendSingles(&singles);
    followMonitors();
}

QMap<QString, AbstractContact::Ptr> PersonsModelPrivate::collectContacts() const
{
    // The first source's map is shared, not copied; only further sources make it a copy.
    QMap<QString, AbstractContact::Ptr> contacts;
    for (int i = 0; i < monitors.size(); ++i) {
        const QMap<QString, AbstractContact::Ptr> monitorContacts = monitors.at(i)->contacts();
        if (i == 0) {
            contacts = monitorContacts;
            continue;
        }
        for (auto it = monitorContacts.cbegin(); it != monitorContacts.cend(); ++it) {
            if (it.value()) {
                contacts.insert(it.key(), it.value());
            }
        }
    }
    return contacts;
}

// One walk over the map: linked contacts go to their place in @p linkedContacts, the others
// come back as persons of their own. A second iterator runs ahead and asks for the memory the
// first one is about to read.
std::vector<MetaContact> PersonsModelPrivate::splitContacts(const QMap<QString, AbstractContact::Ptr> &contacts, const LinkedUris &linkedUris,
                                                            QVector<AbstractContact::Ptr> *linkedContacts) const
{
    std::vector<MetaContact> singles;
    singles.reserve(size_t(contacts.size()));
    auto ahead = contacts.cbegin();
    for (size_t k = 0; k < prefetchDistance && ahead != contacts.cend(); ++k, ++ahead) {
        prefetchEntry(ahead);
    }
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        if (ahead != contacts.cend()) {
            prefetchEntry(ahead);
            ++ahead;
        }
        if (!it.value()) {
            continue;
        }
        if (linkedUris.size() > 0) {
            const int linked = linkedUris.find(it.key());
            if (linked >= 0) {
                (*linkedContacts)[linked] = it.value();
                continue;
            }
        }
        singles.emplace_back(it.key(), it.value());
    }
    return singles;
}

// The persons of the links come first, in the order of the links' person URIs.
void PersonsModelPrivate::appendLinkedPersons(const QMultiHash<QString, QString> &links, const LinkedUris &linkedUris,
                                              const QVector<AbstractContact::Ptr> &linkedContacts)
{
    contactToPerson.reserve(links.size());
    const QList<QString> personUris = links.uniqueKeys();
    for (const QString &personUri : personUris) {
        QMap<QString, AbstractContact::Ptr> personContacts;
        for (auto it = links.constFind(personUri); it != links.cend() && it.key() == personUri; ++it) {
            const QString &contactUri = it.value();
            contactToPerson.insert(contactUri, personUri);
            const AbstractContact::Ptr &contact = linkedContacts.at(linkedUris.find(contactUri));
            if (contact) {
                personContacts.insert(contactUri, contact);
            }
        }
        if (!personContacts.isEmpty()) {
            MetaContact person(personUri, personContacts);
            person.setNamedBy(namedBy.value(personUri));
            appendPerson(std::move(person));
        }
    }
}

void PersonsModelPrivate::appendSingles(std::vector<MetaContact> *singles)
{
    metaContacts.reserve(metaContacts.size() + int(singles->size()));
    for (MetaContact &person : *singles) {
        metaContacts.append(std::move(person));
    }
    // Nothing was removed yet, so the slots are the rows.
    rowSlots.reset(metaContacts.size());
}

void PersonsModelPrivate::followMonitors()
{
    for (const QSharedPointer<AllContactsMonitor> &monitor : qAsConst(monitors)) {
        connect(monitor.data(), &AllContactsMonitor::contactAdded, this, &PersonsModelPrivate::onContactAdded);
        connect(monitor.data(), &AllContactsMonitor::contactChanged, this, &PersonsModelPrivate::onContactChanged);
        connect(monitor.data(), &AllContactsMonitor::contactRemoved, this, &PersonsModelPrivate::onContactRemoved);
    }
}

void PersonsModelPrivate::appendPerson(MetaContact &&metaContact)
{
    const int slot = rowSlots.append();
    if (isPersonIndexed) {
        personIndex.insert(metaContact.personUri(), slot);
    }
    metaContacts.append(std::move(metaContact));
}

// Until the first lookup no row was removed, so every slot is still its row.
void PersonsModelPrivate::indexPersons() const
{
    if (isPersonIndexed) {
        return;
    }
    personIndex.reserve(metaContacts.size());
    for (int row = 0; row < metaContacts.size(); ++row) {
        personIndex.insert(metaContacts.at(row).personUri(), row);
    }
    isPersonIndexed = true;
}

void PersonsModelPrivate::addPerson(const MetaContact &metaContact)
{
    const int row = metaContacts.size();
    q->beginInsertRows(QModelIndex(), row, row);
    appendPerson(MetaContact(metaContact));
    q->endInsertRows();
}

void PersonsModelPrivate::removePerson(const QString &personUri)
{
    const int row = rowOf(personUri);
    if (row < 0) {
        return;
    }
    q->beginRemoveRows(QModelIndex(), row, row);
    rowSlots.remove(personIndex.take(personUri));
    metaContacts.remove(row);
    renumberContactIndexesAfter(row);
    q->endRemoveRows();
    compactSlotsIfMostlyDead();
}

// Qt moves the persistent indexes of the person rows below a removed one, but not those of
// their contact rows, whose internal id still names the old person row. A model whose contact
// rows were never asked for has none: listing every persistent index costs a heap block each.
void PersonsModelPrivate::renumberContactIndexesAfter(int removedPersonRow)
{
    if (!hasGivenContactIndexes) {
        return;
    }
    const QModelIndexList persistent = q->persistentIndexList();
    QModelIndexList from;
    QModelIndexList to;
    for (const QModelIndex &index : persistent) {
        const quintptr personRow = index.internalId();
        if (personRow != PersonRowId && personRow > quintptr(removedPersonRow)) {
            from.append(index);
            to.append(q->createIndex(index.row(), index.column(), personRow - 1));
        }
    }
    if (!from.isEmpty()) {
        q->changePersistentIndexList(from, to);
    }
}

// Renumbering costs O(rows) and happens only after more removals than there are rows left.
void PersonsModelPrivate::compactSlotsIfMostlyDead()
{
    const int rows = metaContacts.size();
    if (rowSlots.removedCount() <= 16 || rowSlots.removedCount() <= rows) {
        return;
    }
    rowSlots.reset(rows);
    for (int row = 0; row < rows; ++row) {
        personIndex[metaContacts.at(row).personUri()] = row;
    }
}

void PersonsModelPrivate::notifyPersonChanged(const QString &personUri)
{
    const int row = rowOf(personUri);
    if (row >= 0) {
        const QModelIndex index = q->index(row, 0);
        Q_EMIT q->dataChanged(index, index);
    }
}

// Takes one contact row away; the person row stays, even when it is left empty.
void PersonsModelPrivate::removeContactRow(int personRow, int contactRow, const QString &contactUri)
{
    q->beginRemoveRows(q->index(personRow, 0), contactRow, contactRow);
    metaContacts[personRow].removeContact(contactUri);
    q->endRemoveRows();
}

// Called whenever the store changed the person's links: only then can its name have changed.
void PersonsModelPrivate::refreshName(const QString &personUri)
{
    const QString contactUri = PersonNames::of(PersonManager::instance(), personUri);
    if (contactUri.isNull()) {
        namedBy.remove(personUri);
    } else {
        namedBy.insert(personUri, contactUri);
    }
    const int row = rowOf(personUri);
    if (row >= 0) {
        metaContacts[row].setNamedBy(contactUri);
    }
}

// After a contact joined the row: a person of one contact keeps no name of its own.
void PersonsModelPrivate::applyName(int row)
{
    const auto it = namedBy.constFind(metaContacts.at(row).personUri());
    if (it != namedBy.cend()) {
        metaContacts[row].setNamedBy(it.value());
    }
}

void PersonsModelPrivate::onMonitorInitialFetchComplete(bool success)
{
    ++initialFetchCount;
    if (!success) {
        hasError = true;
    }
    if (initialFetchCount == monitors.size()) {
        isInitialized = true;
        Q_EMIT q->modelInitialized(!hasError);
    }
}

void PersonsModelPrivate::onContactAdded(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    if (!contact) {
        return;
    }
    const QString personUri = personUriOf(contactUri);
    const int row = rowOf(personUri);
    if (row < 0) {
        addPerson(MetaContact(personUri, QMap<QString, AbstractContact::Ptr>{{contactUri, contact}}));
        return;
    }

    const MetaContact &person = metaContacts.at(row);
    if (person.indexOf(contactUri) >= 0) {
        qCWarning(ORVEL_CORE_LOG) << "Source emitted contactAdded for a contact we already know about " << contactUri;
        onContactChanged(contactUri, contact);
        return;
    }

    const int contactRow = person.contactCount();
    q->beginInsertRows(q->index(row, 0), contactRow, contactRow);
    metaContacts[row].insertContact(contactUri, contact);
    applyName(row);
    q->endInsertRows();
    notifyPersonChanged(personUri);
}

void PersonsModelPrivate::onContactChanged(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    const QString personUri = personUriOf(contactUri);
    const int row = rowOf(personUri);
    if (row < 0) {
        return;
    }
    const int contactRow = metaContacts[row].updateContact(contactUri, contact);
    if (contactRow >= 0) {
        const QModelIndex index = q->index(contactRow, 0, q->index(row, 0));
        Q_EMIT q->dataChanged(index, index);
    }
    notifyPersonChanged(personUri);
}

void PersonsModelPrivate::onContactRemoved(const QString &contactUri)
{
    const QString personUri = personUriOf(contactUri);
    const int row = rowOf(personUri);
    if (row < 0) {
        return;
    }
    const int contactRow = metaContacts.at(row).indexOf(contactUri);
    if (contactRow < 0) {
        return;
    }
    removeContactRow(row, contactRow, contactUri);

    const int rowAfter = rowOf(personUri);
    if (rowAfter >= 0 && metaContacts.at(rowAfter).isValid()) {
        notifyPersonChanged(personUri);
    } else {
        removePerson(personUri);
    }
}

void PersonsModelPrivate::onContactAddedToPerson(const QString &contactUri, const QString &newPersonUri)
{
    const QString oldPersonUri = personUriOf(contactUri);
    contactToPerson.insert(contactUri, newPersonUri);
    if (oldPersonUri == newPersonUri) {
        return;
    }
    refreshName(newPersonUri);

    const int oldRow = rowOf(oldPersonUri);
    if (oldRow < 0) {
        return;
    }
    const int contactRow = metaContacts.at(oldRow).indexOf(contactUri);
    if (contactRow < 0) {
        return;
    }
    const AbstractContact::Ptr contact = metaContacts.at(oldRow).contactAt(contactRow);

    removeContactRow(oldRow, contactRow, contactUri);
    const int oldRowAfter = rowOf(oldPersonUri);
    if (oldRowAfter >= 0 && metaContacts.at(oldRowAfter).isValid()) {
        notifyPersonChanged(oldPersonUri);
    } else {
        removePerson(oldPersonUri);
    }

    const int newRow = rowOf(newPersonUri);
    if (newRow < 0) {
        addPerson(MetaContact(newPersonUri, QMap<QString, AbstractContact::Ptr>{{contactUri, contact}}));
        return;
    }
    const int newContactRow = metaContacts.at(newRow).contactCount();
    q->beginInsertRows(q->index(newRow, 0), newContactRow, newContactRow);
    metaContacts[newRow].insertContact(contactUri, contact);
    applyName(newRow);
    q->endInsertRows();
    notifyPersonChanged(newPersonUri);
}

void PersonsModelPrivate::onContactRemovedFromPerson(const QString &contactUri)
{
    const QString personUri = personUriOf(contactUri);
    if (personUri != contactUri) {
        refreshName(personUri);
    }
    const int row = rowOf(personUri);
    const int contactRow = row < 0 ? -1 : metaContacts.at(row).indexOf(contactUri);
    if (contactRow < 0) {
        contactToPerson.remove(contactUri);
        return;
    }
    const AbstractContact::Ptr contact = metaContacts.at(row).contactAt(contactRow);

    removeContactRow(row, contactRow, contactUri);
    contactToPerson.remove(contactUri);

    const int rowAfter = rowOf(personUri);
    if (rowAfter >= 0 && metaContacts.at(rowAfter).isValid()) {
        notifyPersonChanged(personUri);
    } else {
        removePerson(personUri);
    }
    addPerson(MetaContact(contactUri, contact));
}

PersonsModel::PersonsModel(QObject *parent)
    : QAbstractItemModel(parent)
    , d(new PersonsModelPrivate(this))
{
    const QList<BasePersonsDataSource *> sources = PersonPluginManager::dataSourcePlugins();
    for (BasePersonsDataSource *source : sources) {
        const QSharedPointer<AllContactsMonitor> monitor = source->allContactsMonitor();
        if (monitor->isInitialFetchComplete()) {
            QMetaObject::invokeMethod(d.get(), "onMonitorInitialFetchComplete", Qt::QueuedConnection,
                                      Q_ARG(bool, monitor->initialFetchSuccess()));
        } else {
            connect(monitor.data(), &AllContactsMonitor::initialFetchComplete, d.get(),
                    &PersonsModelPrivate::onMonitorInitialFetchComplete);
        }
        d->monitors.append(monitor);
        d->monitorSourceIds.append(source->sourceId());
        connect(monitor.data(), &AllContactsMonitor::readErrorsChanged, this, &PersonsModel::readErrorsChanged);
    }

    d->loadPersons();

    PersonManager *store = PersonManager::instance();
    connect(store, &PersonManager::contactAddedToPerson, d.get(), &PersonsModelPrivate::onContactAddedToPerson);
    connect(store, &PersonManager::contactRemovedFromPerson, d.get(), &PersonsModelPrivate::onContactRemovedFromPerson);

    initOrvelCoreResources();
}

PersonsModel::~PersonsModel() = default;

QVariantList PersonsModel::readErrors() const
{
    // By source id: the plugin manager's order of sources is no order at all.
    QVector<int> order(d->monitors.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](int left, int right) {
        return d->monitorSourceIds.at(left) < d->monitorSourceIds.at(right);
    });
    QVariantList errors;
    for (const int i : qAsConst(order)) {
        const QVariantList sourceErrors = d->monitors.at(i)->readErrors();
        for (const QVariant &error : sourceErrors) {
            QVariantMap withSource = error.toMap();
            withSource.insert(QStringLiteral("source"), d->monitorSourceIds.at(i));
            errors << withSource;
        }
    }
    return errors;
}

QModelIndex PersonsModel::index(int row, int column, const QModelIndex &parent) const
{
    Q_ASSERT(!parent.isValid() || parent.model() == this);
    if (row < 0 || column < 0 || column >= 1 || row >= rowCount(parent)) {
        return QModelIndex();
    }
    if (!parent.isValid()) {
        return createIndex(row, column, PersonRowId);
    }
    d->hasGivenContactIndexes = true;
    return createIndex(row, column, quintptr(parent.row()));
}

QModelIndex PersonsModel::parent(const QModelIndex &index) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    if (!d->isContactRow(index)) {
        return QModelIndex();
    }
    const quintptr personRow = index.internalId();
    if (personRow >= quintptr(d->metaContacts.size())) {
        return QModelIndex();
    }
    return createIndex(int(personRow), 0, PersonRowId);
}

int PersonsModel::rowCount(const QModelIndex &parent) const
{
    Q_ASSERT(!parent.isValid() || parent.model() == this);
    if (!parent.isValid()) {
        return d->metaContacts.size();
    }
    if (d->isContactRow(parent) || parent.column() != 0 || parent.row() >= d->metaContacts.size()) {
        return 0;
    }
    return d->metaContacts.at(parent.row()).contactCount();
}

int PersonsModel::columnCount(const QModelIndex &parent) const
{
    Q_ASSERT(!parent.isValid() || parent.model() == this);
    Q_UNUSED(parent)
    return 1;
}

QVariant PersonsModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    static const int contactType = qRegisterMetaType<AbstractContact::Ptr>();
    static const int contactListType = qRegisterMetaType<AbstractContact::List>();
    Q_UNUSED(contactType)
    Q_UNUSED(contactListType)

    if (role != FormattedNameRole && role != PhotoRole && role < PersonUriRole) {
        return QVariant();
    }
    if (!index.isValid()) {
        return QVariant();
    }

    QString personUri;
    AbstractContact::Ptr contact;
    const MetaContact *person = nullptr;
    if (d->isContactRow(index)) {
        if (role == ContactsVCardRole) {
            return QVariant::fromValue(AbstractContact::List());
        }
        contact = d->contactAt(index);
        if (!contact) {
            return QVariant();
        }
        personUri = d->metaContacts.at(int(index.internalId())).personUri();
    } else {
        if (index.row() >= d->metaContacts.size()) {
            return QVariant();
        }
        person = &d->metaContacts.at(index.row());
        personUri = person->personUri();
        contact = person->mergedContact();
    }

    switch (role) {
    case FormattedNameRole:
        return contact->customProperty(AbstractContact::NameProperty);
    case PhotoRole:
        return pictureOf(contact);
    case PersonUriRole:
        return personUri;
    case PersonVCardRole:
        return QVariant::fromValue(contact);
    case ContactsVCardRole:
        return QVariant::fromValue(person ? person->contacts() : AbstractContact::List());
    case GroupsRole:
        return contact->customProperty(AbstractContact::GroupsProperty);
    case PhoneNumberRole:
        return contact->customProperty(AbstractContact::PhoneNumberProperty);
    case PhotoImageProviderUri:
        return avatarImageUri(personUri);
    }
    return QVariant();
}

QHash<int, QByteArray> PersonsModel::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractItemModel::roleNames();
    roles.insert(PersonUriRole, QByteArrayLiteral("personUri"));
    roles.insert(PersonVCardRole, QByteArrayLiteral("personVCard"));
    roles.insert(ContactsVCardRole, QByteArrayLiteral("contactsVCard"));
    roles.insert(PhoneNumberRole, QByteArrayLiteral("phoneNumber"));
    roles.insert(PhotoImageProviderUri, QByteArrayLiteral("photoImageProviderUri"));
    return roles;
}

QModelIndex PersonsModel::indexForPersonUri(const QString &personUri) const
{
    const int row = d->rowOf(personUri);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QVariant PersonsModel::get(int row, int role)
{
    const QModelIndex personIndex = index(row, 0);
    return personIndex.isValid() ? data(personIndex, role) : QVariant();
}

QVariant PersonsModel::contactCustomProperty(const QModelIndex &index, const QString &key) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    if (!index.isValid()) {
        return QVariant();
    }
    if (d->isContactRow(index)) {
        const AbstractContact::Ptr contact = d->contactAt(index);
        return contact ? contact->customProperty(key) : QVariant();
    }
    if (index.row() >= d->metaContacts.size()) {
        return QVariant();
    }
    const AbstractContact::Ptr &merged = d->metaContacts.at(index.row()).mergedContact();
    return merged ? merged->customProperty(key) : QVariant();
}

bool PersonsModel::isInitialized() const
{
    return d->isInitialized;
}

}

#include "personsmodel.moc"
