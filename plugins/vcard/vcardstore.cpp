#include "vcardstore.h"
#include "vcard_debug.h"
#include "vcardcontact.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace
{
// Larger files are not address books; reading them would only cost memory.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// Changes come in bursts (a synchroniser writing many files, an editor's save dance).
constexpr int ChangeDelay = 150;
// Longest stretch the initial load keeps the event loop busy.
constexpr qint64 LoadSliceMs = 20;

const QStringList cardFilter = {QStringLiteral("*.vcf")};

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The texts of a list value, a plain string taken as a list of one (what a QML caller passes);
// false for any other value, which must not be taken as an empty list.
bool stringList(const QVariant &value, QStringList *list)
{
    list->clear();
    QVariantList items;
    if (value.userType() == QMetaType::QString) {
        items = {value};
    } else if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList) {
        items = value.toList();
    } else {
        return false;
    }
    for (const QVariant &item : qAsConst(items)) {
        if (item.userType() != QMetaType::QString) {
            return false;
        }
        const QString text = item.toString().trimmed();
        if (!text.isEmpty() && !list->contains(text)) {
            list->append(text);
        }
    }
    return true;
}

QStringList stringList(const QVariant &value)
{
    QStringList list;
    return stringList(value, &list) ? list : QStringList();
}

// A folder holding cards is an address book; one holding only folders is a parent of books.
QStringList bookFolders(const QString &root)
{
    const QDir dir(root);
    if (!dir.entryList(cardFilter, QDir::Files).isEmpty()) {
        return {root};
    }
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (subfolders.isEmpty()) {
        return {root};
    }
    QStringList books;
    for (const QString &name : subfolders) {
        books.append(root + QLatin1Char('/') + name);
    }
    return books;
}
}

VCardStore::VCardStore(QObject *parent)
    : QObject(parent)
{
    const QStringList configured = qEnvironmentVariable("ORVEL_VCARD_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : configured) {
        const QString path = cleanPath(folder);
        if (std::none_of(m_roots.cbegin(), m_roots.cend(), [&path](const Root &root) {
                return root.path == path;
            })) {
            Root root;
            root.path = path;
            m_roots.append(root);
        }
    }
    if (m_roots.isEmpty()) {
        Root root;
        root.path = cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks"));
        root.isDefault = true;
        m_roots.append(root);
    }

    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(ChangeDelay);
    connect(&m_changeTimer, &QTimer::timeout, this, &VCardStore::processChanges);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        m_dirtyFolders.insert(path);
        scheduleChanges();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        m_dirtyFiles.insert(path);
        scheduleChanges();
    });
}

VCardStore::~VCardStore() = default;

QStringList VCardStore::folders() const
{
    QStringList paths;
    for (const Root &root : m_roots) {
        paths.append(root.path);
    }
    return paths;
}

bool VCardStore::isLoaded() const
{
    return m_loaded;
}

bool VCardStore::loadSucceeded() const
{
    return m_success;
}

QMap<QString, Orvel::AbstractContact::Ptr> VCardStore::contacts() const
{
    return m_published;
}

void VCardStore::ensureLayout()
{
    if (m_layoutDone) {
        return;
    }
    m_layoutDone = true;
    for (Root &root : m_roots) {
        const QFileInfo info(root.path);
        if (!info.isDir() || !info.isReadable()) {
            // Nobody has to keep address books in the default folder.
            if (!root.isDefault) {
                qCWarning(ORVEL_VCARD_LOG) << "Cannot read the address book folder" << root.path;
                m_success = false;
            }
            continue;
        }
        layoutRoot(root);
    }
}

// Returns the books that were added.
QStringList VCardStore::layoutRoot(Root &root)
{
    const QFileInfo info(root.path);
    const QStringList books = info.isDir() && info.isReadable() ? bookFolders(root.path) : QStringList();
    for (const QString &path : qAsConst(root.books)) {
        if (books.contains(path)) {
            continue;
        }
        AddressBook *gone = book(path);
        if (!gone) {
            continue;
        }
        const QStringList names = gone->files.keys();
        for (const QString &name : names) {
            forgetFile(*gone, name);
        }
        if (path != root.path) {
            unwatch(path);
        }
        m_books.erase(std::find_if(m_books.begin(), m_books.end(), [gone](const std::unique_ptr<AddressBook> &b) {
            return b.get() == gone;
        }));
    }
    QStringList added;
    for (const QString &path : books) {
        if (root.books.contains(path)) {
            continue;
        }
        auto created = std::make_unique<AddressBook>();
        created->path = path;
        created->label = uniqueLabel(path);
        m_books.push_back(std::move(created));
        watch(path);
        added.append(path);
    }
    root.books = books;
    if (info.isDir()) {
        watch(root.path);
    }
    return added;
}

// The folder name as a host name: what QUrl accepts, and unique among the books.
QString VCardStore::uniqueLabel(const QString &folder) const
{
    QString base;
    for (const QChar c : QFileInfo(folder).fileName().toLower()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (plain) {
            base += c;
        } else if (!base.isEmpty() && !base.endsWith(QLatin1Char('-'))) {
            base += QLatin1Char('-');
        }
    }
    while (base.endsWith(QLatin1Char('-'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QStringLiteral("addressbook");
    }
    auto taken = [this](const QString &label) {
        return std::any_of(m_books.cbegin(), m_books.cend(), [&label](const std::unique_ptr<AddressBook> &b) {
            return b->label == label;
        });
    };
    QString label = base;
    for (int n = 2; taken(label); ++n) {
        label = base + QLatin1Char('-') + QString::number(n);
    }
    return label;
}

VCardStore::AddressBook *VCardStore::book(const QString &path) const
{
    for (const auto &b : m_books) {
        if (b->path == path) {
            return b.get();
        }
    }
    return nullptr;
}

void VCardStore::watch(const QString &path)
{
    // Re-adding picks up a file that was replaced by a rename, whose old watch went with it.
    if (m_watched.contains(path)) {
        m_watcher.removePath(path);
    }
    m_watcher.addPath(path);
    m_watched.insert(path);
}

void VCardStore::unwatch(const QString &path)
{
    if (m_watched.remove(path)) {
        m_watcher.removePath(path);
    }
}

void VCardStore::startLoading()
{
    if (m_loadStarted) {
        return;
    }
    m_loadStarted = true;
    QTimer::singleShot(0, this, [this]() {
        ensureLayout();
        for (const Root &root : qAsConst(m_roots)) {
            for (const QString &path : root.books) {
                const QStringList names = QDir(path).entryList(cardFilter, QDir::Files, QDir::Name);
                for (const QString &name : names) {
                    m_loadQueue.append(qMakePair(path, name));
                }
            }
        }
        loadSome();
    });
}

void VCardStore::loadSome()
{
    QElapsedTimer clock;
    clock.start();
    while (m_loadPosition < m_loadQueue.size()) {
        const auto next = m_loadQueue.at(m_loadPosition++);
        if (AddressBook *b = book(next.first)) {
            readFile(*b, next.second, false);
        }
        if (clock.elapsed() >= LoadSliceMs) {
            break;
        }
    }
    if (m_loadPosition < m_loadQueue.size()) {
        QTimer::singleShot(0, this, &VCardStore::loadSome);
        return;
    }
    m_loadQueue.clear();
    m_loaded = true;
    qCDebug(ORVEL_VCARD_LOG) << "Loaded" << m_contacts.size() << "cards from" << folders();
    Q_EMIT loadFinished(m_success);
    if (!m_dirtyFolders.isEmpty() || !m_dirtyFiles.isEmpty()) {
        scheduleChanges();
    }
}

void VCardStore::scheduleChanges()
{
    // Changes seen during the initial load are handled once it is over.
    if (m_loaded && !m_changeTimer.isActive()) {
        m_changeTimer.start();
    }
}

void VCardStore::processChanges()
{
    const QSet<QString> folders = std::exchange(m_dirtyFolders, {});
    const QSet<QString> files = std::exchange(m_dirtyFiles, {});
    QSet<QString> done;
    QStringList added;
    for (Root &root : m_roots) {
        if (folders.contains(root.path)) {
            added += layoutRoot(root);
        }
    }
    for (const QString &path : qAsConst(added)) {
        if (AddressBook *b = book(path)) {
            scanBook(*b, &done);
        }
    }
    for (const QString &path : folders) {
        AddressBook *b = book(path);
        if (b && !added.contains(path)) {
            scanBook(*b, &done);
        }
    }
    for (const QString &path : files) {
        if (done.contains(path)) {
            continue;
        }
        const QFileInfo info(path);
        if (AddressBook *b = book(info.absolutePath())) {
            readFile(*b, info.fileName(), true);
        }
    }
}

void VCardStore::scanBook(AddressBook &book, QSet<QString> *done)
{
    const QStringList names = QDir(book.path).entryList(cardFilter, QDir::Files, QDir::Name);
    // Removals first, so that a card moved to another file keeps its UID's URI.
    const QStringList known = book.files.keys();
    const QSet<QString> present(names.cbegin(), names.cend());
    for (const QString &name : known) {
        if (!present.contains(name)) {
            forgetFile(book, name);
        }
    }
    for (const QString &name : names) {
        readFile(book, name, false);
        if (done) {
            done->insert(book.path + QLatin1Char('/') + name);
        }
    }
}

void VCardStore::readFile(AddressBook &book, const QString &fileName, bool force)
{
    const QString path = book.path + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    if (!info.isFile()) {
        forgetFile(book, fileName);
        return;
    }
    const auto known = book.files.constFind(fileName);
    if (!force && known != book.files.cend() && known->modified == info.lastModified() && known->size == info.size()) {
        return;
    }
    const VCardFile file = readCardFile(path);
    QList<Change> changes;
    applyFile(book, fileName, file, &changes);
    KnownFile &record = book.files[fileName];
    record.modified = info.lastModified();
    record.size = info.size();
    watch(path);
    emitChanges(changes);
}

void VCardStore::forgetFile(AddressBook &book, const QString &fileName)
{
    if (!book.files.contains(fileName)) {
        return;
    }
    QList<Change> changes;
    applyFile(book, fileName, VCardFile(), &changes);
    book.files.remove(fileName);
    unwatch(book.path + QLatin1Char('/') + fileName);
    emitChanges(changes);
}

VCardFile VCardStore::readCardFile(const QString &path) const
{
    VCardFile file;
    QFile device(path);
    if (device.size() > MaxFileSize) {
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << "file too large";
        return file;
    }
    if (!device.open(QIODevice::ReadOnly)) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot read the vCard file" << path << device.errorString();
        return file;
    }
    const QByteArray data = device.readAll();
    if (data.size() > MaxFileSize) {
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << "file too large";
        return file;
    }
    file = VCardFormat::parse(data);
    if (!file.problem.isEmpty()) {
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << file.problem;
    }
    if (file.lenientCards > 0) {
        qCWarning(ORVEL_VCARD_LOG).nospace() << "Read text not valid in its character set as Windows-1252 in " << path << ": "
                                             << file.lenientCards << " cards, " << file.lenientLines << " lines";
    }
    return file;
}

void VCardStore::applyFile(AddressBook &book, const QString &fileName, const VCardFile &file, QList<Change> *changes)
{
    KnownFile &known = book.files[fileName];
    const QStringList oldUris = known.uris;
    for (const QString &uid : qAsConst(known.uids)) {
        if (book.uidOwners.value(uid) == fileName) {
            book.uidOwners.remove(uid);
        }
    }
    known.uids.clear();

    const QString prefix = QLatin1String("vcard://") + book.label + QLatin1Char('/');
    QStringList uris;
    QStringList uids;
    for (int i = 0; i < file.cards.size(); ++i) {
        const QString uid = file.cards.at(i).uid();
        // A UID is the stable name of a card; a second card with the same UID in the book
        // falls back to its place in its file.
        if (!uid.isEmpty() && !book.uidOwners.contains(uid)) {
            book.uidOwners.insert(uid, fileName);
            known.uids.append(uid);
            uris.append(prefix + encoded(uid));
            uids.append(uid);
        } else {
            uris.append(prefix + encoded(fileName) + QLatin1Char('/') + QString::number(i));
            uids.append(QString());
        }
    }
    known.uris = uris;

    for (const QString &uri : oldUris) {
        if (!uris.contains(uri) && m_contacts.remove(uri) > 0) {
            m_published.remove(uri);
            changes->append({Removed, uri, {}});
        }
    }
    for (int i = 0; i < uris.size(); ++i) {
        const QString &uri = uris.at(i);
        const VCardCard &card = file.cards.at(i);
        auto it = m_contacts.find(uri);
        if (it != m_contacts.end()) {
            it->book = book.path;
            it->fileName = fileName;
            it->position = i;
            it->uid = uids.at(i);
            if (it->contact->card().toByteArray() != card.toByteArray()) {
                it->contact->setCard(card);
                changes->append({Changed, uri, Orvel::AbstractContact::Ptr(it->contact.data())});
            }
            continue;
        }
        Entry entry;
        entry.contact = QExplicitlySharedDataPointer<VCardContact>(new VCardContact(this, uri, card));
        entry.book = book.path;
        entry.fileName = fileName;
        entry.position = i;
        entry.uid = uids.at(i);
        m_contacts.insert(uri, entry);
        const Orvel::AbstractContact::Ptr contact(entry.contact.data());
        m_published.insert(uri, contact);
        changes->append({Added, uri, contact});
    }
}

// Signals go out once the bookkeeping is consistent, since receivers may call back in.
void VCardStore::emitChanges(const QList<Change> &changes)
{
    for (const Change &change : changes) {
        switch (change.kind) {
        case Added:
            Q_EMIT contactAdded(change.uri, change.contact);
            break;
        case Changed:
            Q_EMIT contactChanged(change.uri, change.contact);
            break;
        case Removed:
            Q_EMIT contactRemoved(change.uri);
            break;
        }
    }
}

bool VCardStore::writeCardFile(const QString &path, const QByteArray &data) const
{
    // Written beside the card and renamed over it, so that readers and synchronisers never
    // see half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << path << file.errorString();
        return false;
    }
    return true;
}

// Finds the card of a listed contact in a fresh read of its file. Only cards that this store
// listed can be found: a URI is never turned into a path.
bool VCardStore::locate(const QString &uri, AddressBook **bookOut, QString *path, VCardFile *file, int *index)
{
    const auto it = m_contacts.constFind(uri);
    if (it == m_contacts.cend()) {
        return false;
    }
    const Entry entry = *it;
    AddressBook *b = book(entry.book);
    if (!b) {
        return false;
    }
    *bookOut = b;
    *path = b->path + QLatin1Char('/') + entry.fileName;
    *file = readCardFile(*path);
    *index = -1;
    if (!entry.uid.isEmpty()) {
        for (int i = 0; i < file->cards.size(); ++i) {
            if (file->cards.at(i).uid() == entry.uid) {
                *index = i;
                break;
            }
        }
    } else if (entry.position < file->cards.size()
               && file->cards.at(entry.position).toByteArray() == entry.contact->card().toByteArray()) {
        *index = entry.position;
    }
    if (*index < 0) {
        // The file changed under us: catch up instead of editing some other card.
        readFile(*b, entry.fileName, true);
        return false;
    }
    return true;
}

bool VCardStore::writeProperty(const QString &uri, const QString &key, const QVariant &value)
{
    using Orvel::AbstractContact;
    static const QStringList writable = {AbstractContact::NameProperty,
                                         AbstractContact::EmailProperty,
                                         AbstractContact::AllEmailsProperty,
                                         AbstractContact::PhoneNumberProperty,
                                         AbstractContact::AllPhoneNumbersProperty};
    if (!writable.contains(key)) {
        return false;
    }
    if (key == AbstractContact::NameProperty && value.toString().trimmed().isEmpty()) {
        return false;
    }
    AddressBook *b = nullptr;
    QString path;
    VCardFile file;
    int index = -1;
    if (!locate(uri, &b, &path, &file, &index)) {
        return false;
    }
    VCardCard &card = file.cards[index];
    bool written;
    if (key == AbstractContact::NameProperty) {
        written = VCardFormat::setText(card, "FN", value.toString().trimmed());
    } else if (key == AbstractContact::EmailProperty) {
        written = VCardFormat::setPreferredText(card, "EMAIL", value.toString());
    } else if (key == AbstractContact::AllEmailsProperty) {
        QStringList values;
        written = stringList(value, &values) && VCardFormat::setTexts(card, "EMAIL", values);
    } else if (key == AbstractContact::PhoneNumberProperty) {
        written = VCardFormat::setPreferredText(card, "TEL", value.toString());
    } else {
        QStringList values;
        written = stringList(value, &values) && VCardFormat::setTexts(card, "TEL", values);
    }
    if (!written) {
        return false;
    }
    const QString fileName = QFileInfo(path).fileName();
    if (!writeCardFile(path, file.toByteArray())) {
        return false;
    }
    readFile(*b, fileName, true);
    return true;
}

bool VCardStore::addContact(const QVariantMap &properties)
{
    using Orvel::AbstractContact;
    ensureLayout();
    AddressBook *target = nullptr;
    for (Root &root : m_roots) {
        if (root.books.isEmpty() && root.isDefault && !QFileInfo::exists(root.path) && QDir().mkpath(root.path)) {
            const QStringList added = layoutRoot(root);
            for (const QString &path : added) {
                if (AddressBook *b = book(path)) {
                    scanBook(*b, nullptr);
                }
            }
        }
        if (!root.books.isEmpty()) {
            target = book(root.books.first());
            break;
        }
    }
    if (!target) {
        return false;
    }

    VCardCard card;
    const QString given = properties.value(AbstractContact::VCardProperty).toString();
    const VCardFile parsed = VCardFormat::parse(given.isEmpty() ? QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n") : given.toUtf8());
    if (parsed.cards.isEmpty()) {
        return false;
    }
    card = parsed.cards.first();
    for (int i = card.properties.size() - 1; i >= 0; --i) {
        if (card.properties.at(i).name == "UID") {
            card.properties.removeAt(i);
        }
    }

    const QString name = properties.value(AbstractContact::NameProperty).toString().trimmed();
    QStringList emails = stringList(properties.value(AbstractContact::AllEmailsProperty));
    const QString email = properties.value(AbstractContact::EmailProperty).toString().trimmed();
    if (!email.isEmpty()) {
        emails.removeAll(email);
        emails.prepend(email);
    }
    QStringList phones = stringList(properties.value(AbstractContact::AllPhoneNumbersProperty));
    const QString phone = properties.value(AbstractContact::PhoneNumberProperty).toString().trimmed();
    if (!phone.isEmpty()) {
        phones.removeAll(phone);
        phones.prepend(phone);
    }
    const QStringList groups = stringList(properties.value(AbstractContact::GroupsProperty));

    // A text the card cannot carry fails the whole card rather than being written changed.
    if (!name.isEmpty()) {
        if (!VCardFormat::setText(card, "FN", name)) {
            return false;
        }
        if (card.preferredOrder("N").isEmpty() && card.version == QLatin1String("3.0")) {
            const int space = name.lastIndexOf(QLatin1Char(' '));
            VCardFormat::setStructured(card, "N", {name.mid(space + 1), space < 0 ? QString() : name.left(space), {}, {}, {}}, QLatin1Char(';'));
        }
    }
    if (!emails.isEmpty() && !VCardFormat::setTexts(card, "EMAIL", emails)) {
        return false;
    }
    if (!phones.isEmpty() && !VCardFormat::setTexts(card, "TEL", phones)) {
        return false;
    }
    if (!groups.isEmpty() && !VCardFormat::setStructured(card, "CATEGORIES", groups, QLatin1Char(','))) {
        return false;
    }
    if (card.texts("FN").isEmpty()) {
        const QString fallback = !emails.isEmpty() ? emails.first() : phones.value(0);
        if (fallback.isEmpty()) {
            return false;
        }
        VCardFormat::setText(card, "FN", fallback);
    }

    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.+-]*$"));
    QString uid;
    QString fileName;
    for (int attempt = 0; attempt < 8 && fileName.isEmpty(); ++attempt) {
        uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString candidate = (plainName.match(uid).hasMatch() ? uid : QUuid::createUuid().toString(QUuid::Id128)) + QLatin1String(".vcf");
        if (!QFileInfo::exists(target->path + QLatin1Char('/') + candidate)) {
            fileName = candidate;
        }
    }
    if (fileName.isEmpty()) {
        return false;
    }
    VCardFormat::setText(card, "UID", uid);

    VCardFile file;
    file.cards.append(card);
    file.gaps = {QByteArray(), QByteArray()};
    if (!writeCardFile(target->path + QLatin1Char('/') + fileName, file.toByteArray())) {
        return false;
    }
    readFile(*target, fileName, true);
    return true;
}

bool VCardStore::deleteContact(const QString &uri)
{
    AddressBook *b = nullptr;
    QString path;
    VCardFile file;
    int index = -1;
    if (!locate(uri, &b, &path, &file, &index)) {
        return false;
    }
    const QString fileName = QFileInfo(path).fileName();
    const bool onlyCard = file.cards.size() == 1 && std::all_of(file.gaps.cbegin(), file.gaps.cend(), [](const QByteArray &gap) {
        return gap.trimmed().isEmpty();
    });
    if (onlyCard) {
        QFile device(path);
        if (!device.remove()) {
            qCWarning(ORVEL_VCARD_LOG) << "Cannot delete the vCard file" << path << device.errorString();
            return false;
        }
    } else {
        file.gaps[index] += file.gaps.at(index + 1);
        file.gaps.removeAt(index + 1);
        file.cards.removeAt(index);
        if (!writeCardFile(path, file.toByteArray())) {
            return false;
        }
    }
    readFile(*b, fileName, true);
    return true;
}
