#include "vcardstore.h"
#include "vcardbooknames.h"
#include "vcard_debug.h"
#include "vcardcontact.h"
#include "vcardkeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Larger files are not address books; reading them would only cost memory.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// How long a write waits for another program's lock on the file.
constexpr int LockWaitMs = 10000;
// How often a write-back is redone onto what other programs wrote meanwhile before giving up.
constexpr int MaxRedos = 50;
// Changes come in bursts (a synchroniser writing many files, an editor's save dance).
constexpr int ChangeDelay = 150;
// Longest stretch the initial load keeps the event loop busy.
constexpr qint64 LoadSliceMs = 20;
// A file that changes under every write is left alone after this many tries.
constexpr int MaxWriteAttempts = 5;

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

using VCardBookNames::canonicalPath;

QString parentPath(const QString &path)
{
    return path.left(int(std::max<qsizetype>(1, path.lastIndexOf(QLatin1Char('/')))));
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

using VCardKeys::stringList;

// The largest file read: the settings' "maxFileSize" (bytes), else ORVEL_VCARD_MAX_FILE_SIZE.
qint64 maxFileSize(const QVariantMap &settings)
{
    QVariant given = settings.value(QStringLiteral("maxFileSize"));
    if (!given.isValid()) {
        given = qEnvironmentVariable("ORVEL_VCARD_MAX_FILE_SIZE");
    }
    bool ok = false;
    const qint64 size = given.toLongLong(&ok);
    return ok && size > 0 ? size : MaxFileSize;
}

// The settings' folders (given as a list or as one folder), else ORVEL_VCARD_PATH.
QStringList configuredFolders(const QVariantMap &settings)
{
    const auto given = settings.constFind(QStringLiteral("folders"));
    if (given != settings.cend()) {
        return stringList(given.value());
    }
    return qEnvironmentVariable("ORVEL_VCARD_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Line endings differ between a card as another program wrote it and as it comes back from a
// synchroniser; they say nothing about which card it is.
QByteArray cardDigest(const VCardCard &card)
{
    QByteArray text = card.toByteArray();
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

// The card a new contact starts from: the vCard text given, or an empty 3.0 card; never its UID.
bool startCard(const QString &text, VCardCard *card)
{
    const VCardFile parsed = VCardFormat::parse(text.isEmpty() ? QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n") : text.toUtf8());
    if (parsed.cards.isEmpty()) {
        return false;
    }
    *card = parsed.cards.first();
    for (int i = card->properties.size() - 1; i >= 0; --i) {
        if (card->properties.at(i).name == "UID") {
            card->properties.removeAt(i);
        }
    }
    return true;
}

// FN, and an N made from it for a 3.0 card that has none.
bool setName(VCardCard &card, const QString &name)
{
    if (name.isEmpty()) {
        return true;
    }
    if (!VCardFormat::setText(card, "FN", name)) {
        return false;
    }
    if (card.preferredOrder("N").isEmpty() && card.version == QLatin1String("3.0")) {
        const int space = name.lastIndexOf(QLatin1Char(' '));
        VCardFormat::setStructured(card, "N", {name.mid(space + 1), space < 0 ? QString() : name.left(space), {}, {}, {}}, QLatin1Char(';'));
    }
    return true;
}

// A card needs an FN: without a name, the first address or number stands in.
bool ensureFormattedName(VCardCard &card, const QStringList &emails, const QStringList &phones)
{
    if (!card.texts("FN").isEmpty()) {
        return true;
    }
    const QString fallback = !emails.isEmpty() ? emails.first() : phones.value(0);
    return !fallback.isEmpty() && VCardFormat::setText(card, "FN", fallback);
}

// What is left to read of @p fd, straight into a buffer of the size fstat() gave: a QFile on
// the descriptor asked for the size again and read through a buffer of its own, which cost as
// much as the read itself. The file may have grown meanwhile; reading stops once it is past
// @p limit.
QByteArray readOpenFile(int fd, qint64 sizeHint, qint64 limit)
{
    QByteArray data;
    // One byte more than expected, so that the end is seen without another buffer.
    data.resize(int(std::min(std::max<qint64>(sizeHint, 0), limit)) + 1);
    qint64 used = 0;
    for (;;) {
        if (used == data.size()) {
            if (used > limit) {
                break;
            }
            data.resize(int(std::min(qint64(data.size()) * 2, limit + 1)));
        }
        const ssize_t n = ::read(fd, data.data() + used, size_t(data.size() - used));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += n;
    }
    data.resize(int(used));
    return data;
}

// Cards by what keeps naming them from one version of a file to the next: the UID, else the
// text; repeated ones by their occurrence.
QHash<QString, int> cardKeys(const VCardFile &file)
{
    QHash<QString, int> keys;
    for (int i = 0; i < file.cards.size(); ++i) {
        const VCardCard &card = file.cards.at(i);
        const QString uid = card.uid();
        const QString base = uid.isEmpty() ? QLatin1String("text:") + QString::fromLatin1(cardDigest(card)) : QLatin1String("uid:") + uid;
        QString key = base;
        for (int n = 2; keys.contains(key); ++n) {
            key = base + QLatin1Char('#') + QString::number(n);
        }
        keys.insert(key, i);
    }
    return keys;
}

// Brings what @p changed changed against @p original into @p into: cards it added or changed,
// where @p into still has them as in @p original or not at all; cards it removed, where @p into
// still has them as in @p original. What @p into changed itself stays.
void mergeChanges(VCardFile &into, const VCardFile &original, const VCardFile &changed)
{
    const QHash<QString, int> before = cardKeys(original);
    const QHash<QString, int> after = cardKeys(changed);
    QVector<QString> afterKeys(changed.cards.size());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        afterKeys[it.value()] = it.key();
    }
    QHash<QString, int> now = cardKeys(into);
    for (int i = 0; i < changed.cards.size(); ++i) {
        const QString &key = afterKeys.at(i);
        const auto was = before.constFind(key);
        const QByteArray text = changed.cards.at(i).toByteArray();
        const QByteArray old = was == before.cend() ? QByteArray() : original.cards.at(*was).toByteArray();
        if (was != before.cend() && old == text) {
            continue;
        }
        const auto present = now.constFind(key);
        if (present == now.cend()) {
            const int n = into.cards.size();
            while (into.gaps.size() < n) {
                into.gaps.append(QByteArray());
            }
            const bool ended = n == 0 || into.cards.at(n - 1).end.endsWith('\n');
            into.gaps.insert(n, ended ? QByteArray() : into.cards.at(n - 1).eol);
            into.cards.append(changed.cards.at(i));
            now = cardKeys(into);
        } else if (was != before.cend() && into.cards.at(*present).toByteArray() == old) {
            into.cards[*present] = changed.cards.at(i);
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.contains(it.key())) {
            continue;
        }
        const auto present = now.constFind(it.key());
        if (present != now.cend() && into.cards.at(*present).toByteArray() == original.cards.at(it.value()).toByteArray()
            && VCardFormat::removeCard(into, *present)) {
            now = cardKeys(into);
        }
    }
}

bool sameFile(const VCardFileNames::State &a, const VCardFileNames::State &b)
{
    return a.exists && b.exists && a.inode == b.inode && a.device == b.device;
}

// flock() on @p fd, waiting up to @p waitMs for a writer that holds it. A file system without
// such locks has nobody to honour.
bool waitForLock(int fd, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || clock.elapsed() >= waitMs) {
            return errno != EWOULDBLOCK;
        }
        ::usleep(2000);
    }
    return true;
}

bool onlyCardOfFile(const VCardFile &file)
{
    return file.cards.size() == 1 && std::all_of(file.gaps.cbegin(), file.gaps.cend(), [](const QByteArray &gap) {
               return gap.trimmed().isEmpty();
           });
}
}

VCardStore::VCardStore(QObject *parent)
    : VCardStore(QVariantMap(), parent)
{
}

VCardStore::VCardStore(const QVariantMap &settings, QObject *parent)
    : QObject(parent)
    , m_bookNamesPath(VCardBookNames::recordFile(settings))
    , m_lockWaitMs(LockWaitMs)
    , m_maxFileSize(maxFileSize(settings))
{
    const QStringList configured = configuredFolders(settings);
    for (const QString &folder : configured) {
        addRoot(folder);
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
    connect(&m_watcher, &VCardWatcher::folderChanged, this, &VCardStore::folderChanged);
    connect(&m_watcher, &VCardWatcher::fileChanged, this, &VCardStore::fileChanged);
}

// The cards go in the order they were read, which is the order their memory was taken in:
// freed in hash order instead, the allocator's coalescing walks the whole heap at random, and
// the teardown of a large address book took longer than its parse.
VCardStore::~VCardStore()
{
    m_published.clear();
    std::vector<QExplicitlySharedDataPointer<VCardContact>> inReadOrder;
    inReadOrder.reserve(size_t(m_contacts.size()));
    for (const auto &b : m_books) {
        for (const KnownFile &file : qAsConst(b->files)) {
            for (const QString &uri : file.uris) {
                const auto it = m_contacts.constFind(uri);
                if (it != m_contacts.cend()) {
                    inReadOrder.push_back(it->contact);
                }
            }
        }
    }
    m_contacts.clear();
    inReadOrder.clear();
}

void VCardStore::addRoot(const QString &folder)
{
    const QString path = cleanPath(folder);
    if (std::none_of(m_roots.cbegin(), m_roots.cend(), [&path](const Root &root) {
            return root.path == path;
        })) {
        Root root;
        root.path = path;
        m_roots.append(root);
    }
}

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

void VCardStore::setBeforeReplaceHook(const std::function<void(const QString &)> &hook)
{
    m_beforeReplace = hook;
}

void VCardStore::setReplacingHook(const std::function<void(const QString &)> &hook)
{
    m_replacing = hook;
}

QString VCardStore::lastWriteError() const
{
    return m_writeError;
}

// Texts that a card cannot carry are refused, saying which character it is.
bool VCardStore::writableTexts(const QString &key, const QStringList &texts) const
{
    for (const QString &text : texts) {
        const QString character = VCardFormat::unwritableCharacter(text);
        if (!character.isEmpty()) {
            m_writeError = tr("%1 holds %2, which a vCard value cannot carry").arg(key, character);
            return false;
        }
    }
    return true;
}

void VCardStore::setLockWait(int milliseconds)
{
    m_lockWaitMs = milliseconds;
}

// --- Folders and books ---------------------------------------------------------------------

void VCardStore::ensureLayout()
{
    if (m_layoutDone) {
        return;
    }
    m_layoutDone = true;
    // Names are handed out over all roots at once, so the order of the roots does not matter.
    QStringList books;
    for (const Root &root : qAsConst(m_roots)) {
        books += bookFolders(root);
    }
    claimBookNames(books);
    for (Root &root : m_roots) {
        const QFileInfo info(root.path);
        // Nobody has to keep address books in the default folder.
        if ((!info.isDir() || !info.isReadable()) && !root.isDefault) {
            qCWarning(ORVEL_VCARD_LOG) << "Cannot read the address book folder" << root.path;
            m_success = false;
        }
        layoutRoot(root);
    }
}

// Returns the books that were added.
QStringList VCardStore::layoutRoot(Root &root)
{
    checkRoot(root);
    const QStringList books = bookFolders(root);
    const QStringList before = std::exchange(root.books, books);
    for (const QString &path : before) {
        // Another root may list the same folder.
        const bool listed = std::any_of(m_roots.cbegin(), m_roots.cend(), [&path](const Root &other) {
            return other.books.contains(path);
        });
        if (!listed) {
            removeBook(path);
        }
    }
    QStringList added;
    claimBookNames(books);
    for (const QString &path : books) {
        if (!before.contains(path) && !book(path)) {
            addBook(path);
            added.append(path);
        }
    }
    watchRoot(root);
    return added;
}

QStringList VCardStore::bookFolders(const Root &root) const
{
    return VCardBookNames::bookFolders(root.path);
}

void VCardStore::removeBook(const QString &path)
{
    AddressBook *gone = book(path);
    if (!gone) {
        return;
    }
    const QStringList names = gone->files.keys();
    for (const QString &name : names) {
        forgetFile(*gone, name);
    }
    m_books.erase(std::find_if(m_books.begin(), m_books.end(), [gone](const std::unique_ptr<AddressBook> &b) {
        return b.get() == gone;
    }));
    releaseFolder(path);
}

void VCardStore::addBook(const QString &path)
{
    auto created = std::make_unique<AddressBook>();
    created->path = path;
    created->canonicalPath = canonicalPath(path);
    // The same folder through two roots is read once.
    for (const auto &b : m_books) {
        if (b->canonicalPath == created->canonicalPath) {
            return;
        }
    }
    created->label = bookLabel(path);
    m_books.push_back(std::move(created));
    m_watcher.watchFolder(path);
}

// A missing root is waited for in the nearest folder above it that exists.
void VCardStore::watchRoot(Root &root)
{
    QString ancestor;
    if (!QFileInfo(root.path).isDir()) {
        ancestor = parentPath(root.path);
        while (ancestor.size() > 1 && !QFileInfo(ancestor).isDir()) {
            ancestor = parentPath(ancestor);
        }
    }
    const QString released = std::exchange(root.watchedAncestor, ancestor);
    if (!released.isEmpty() && released != ancestor) {
        releaseFolder(released);
    }
    if (ancestor.isEmpty()) {
        m_watcher.watchFolder(root.path);
    } else {
        m_watcher.unwatch(root.path);
        m_watcher.watchFolder(ancestor);
    }
}

// Whether a root, a book, or the folder above a missing root is @p path.
bool VCardStore::isWatchedFolder(const QString &path) const
{
    const bool ofRoot = std::any_of(m_roots.cbegin(), m_roots.cend(), [&path](const Root &root) {
        return root.path == path || root.watchedAncestor == path || root.books.contains(path);
    });
    return ofRoot || book(path);
}

// Folders are shared: a root can be a book, or the folder above another root.
void VCardStore::releaseFolder(const QString &path)
{
    if (!isWatchedFolder(path)) {
        m_watcher.unwatch(path);
    }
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

// --- Book names ----------------------------------------------------------------------------

void VCardStore::loadBookNames()
{
    if (m_bookNamesLoaded) {
        return;
    }
    m_bookNamesLoaded = true;
    m_bookNames = readBookNames();
}

QHash<QString, QString> VCardStore::readBookNames() const
{
    return VCardBookNames::readRecord(m_bookNamesPath);
}

void VCardStore::saveBookNames()
{
    // Names another process handed out since are kept.
    const QHash<QString, QString> saved = readBookNames();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (!m_bookNames.contains(it.key())) {
            m_bookNames.insert(it.key(), it.value());
        }
    }
    const QString path = m_bookNamesPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    QStringList labels = m_bookNames.keys();
    labels.sort();
    for (const QString &label : qAsConst(labels)) {
        file.write((label + QLatin1Char('\t') + m_bookNames.value(label) + QLatin1Char('\n')).toUtf8());
    }
    if (!file.commit()) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot write the address book names" << path << file.errorString();
    }
}

// Gives each folder its plain name unless another folder ever held it; in path order, so that
// folders new at the same time get the same names whatever order they came in. A name is never
// handed on: the links of a folder that moved must not reach the cards of another.
void VCardStore::claimBookNames(QStringList paths)
{
    loadBookNames();
    for (QString &path : paths) {
        path = canonicalPath(path);
    }
    std::sort(paths.begin(), paths.end());
    bool changed = false;
    for (const QString &path : qAsConst(paths)) {
        const QString label = VCardBookNames::plainName(path);
        const QString owner = m_bookNames.value(label);
        if (owner.isEmpty()) {
            m_bookNames.insert(label, path);
            changed = true;
        }
    }
    if (changed) {
        saveBookNames();
    }
}

QString VCardStore::bookLabel(const QString &path) const
{
    const QString canonical = canonicalPath(path);
    const QString plain = VCardBookNames::plainName(path);
    auto taken = [this](const QString &label) {
        return std::any_of(m_books.cbegin(), m_books.cend(), [&label](const std::unique_ptr<AddressBook> &b) {
            return b->label == label;
        });
    };
    if (m_bookNames.value(plain) == canonical && !taken(plain)) {
        return plain;
    }
    QString label = plain + QLatin1Char('-') + VCardBookNames::pathDigest(canonical);
    for (int n = 2; taken(label); ++n) {
        label = plain + QLatin1Char('-') + VCardBookNames::pathDigest(canonical + QString::number(n));
    }
    return label;
}

// --- Loading and following changes ---------------------------------------------------------

void VCardStore::startLoading()
{
    if (m_loadStarted) {
        return;
    }
    m_loadStarted = true;
    // Each step in an event-loop turn of its own, so that a window stays responsive while a
    // large address book is listed and read.
    QTimer::singleShot(0, this, [this]() {
        ensureLayout();
        m_listedBooks = 0;
        QTimer::singleShot(0, this, &VCardStore::listSome);
    });
}

// Lists the books' card files for a slice of time, book by book, then starts reading them.
void VCardStore::listSome()
{
    while (m_listedBooks < int(m_books.size())) {
        const QString path = m_books.at(m_listedBooks)->path;
        if (!m_listing) {
            m_listing = std::make_unique<VCardFileNames::CardFileListing>(path);
        }
        if (!m_listing->readSome(LoadSliceMs)) {
            QTimer::singleShot(0, this, &VCardStore::listSome);
            return;
        }
        const QStringList names = m_listing->takeSorted();
        m_listing.reset();
        for (const QString &name : names) {
            m_loadQueue.append(qMakePair(path, name));
        }
        ++m_listedBooks;
    }
    QTimer::singleShot(0, this, &VCardStore::loadSome);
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

void VCardStore::folderChanged(const QString &path)
{
    m_dirtyFolders.insert(path);
    scheduleChanges();
}

void VCardStore::fileChanged(const QString &path)
{
    const QString folder = parentPath(path);
    const bool inRoot = std::any_of(m_roots.cbegin(), m_roots.cend(), [&folder](const Root &root) {
        return root.path == folder;
    });
    // Files beside a missing root are none of the books' business.
    if (!inRoot && !book(folder)) {
        return;
    }
    // A card file in a folder of books makes it a book; its layout is looked at again.
    if (inRoot && !book(folder)) {
        m_dirtyFolders.insert(folder);
    }
    m_dirtyFiles.insert(path);
    scheduleChanges();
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
    rescanFolders(folders, &done);
    rereadFiles(files, done);
}

// Roots first, whose layout may bring new books; then every book that changed or came.
void VCardStore::rescanFolders(const QSet<QString> &folders, QSet<QString> *done)
{
    QStringList added;
    for (Root &root : m_roots) {
        if (folders.contains(root.path) || folders.contains(root.watchedAncestor)) {
            added += layoutRoot(root);
        }
    }
    for (const QString &path : folders) {
        if (!added.contains(path)) {
            added.append(path);
        }
    }
    for (const QString &path : qAsConst(added)) {
        if (AddressBook *b = book(path)) {
            scanBook(*b, done);
        }
    }
}

void VCardStore::rereadFiles(const QSet<QString> &files, const QSet<QString> &done)
{
    for (const QString &path : files) {
        const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (done.contains(path) || !VCardFileNames::isCardFileName(fileName)) {
            continue;
        }
        if (AddressBook *b = book(parentPath(path))) {
            readFile(*b, fileName, true);
        }
    }
}

void VCardStore::scanBook(AddressBook &book, QSet<QString> *done)
{
    const QStringList names = VCardFileNames::cardFiles(book.path);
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
    const auto known = book.files.constFind(fileName);
    const bool isNew = known == book.files.cend();
    if (!isNew && !force && known->state == VCardFileNames::stat(path)) {
        return;
    }
    VCardFileNames::State state;
    QString error;
    const VCardFile file = readCardFile(path, &state, nullptr, &error);
    setReadError(path, error);
    if (!state.regular) {
        forgetFile(book, fileName);
        return;
    }
    if (isNew && VCardFileNames::isUndecodable(fileName)) {
        qCWarning(ORVEL_VCARD_LOG) << "Reading a vCard file whose name is not valid UTF-8" << path;
    }
    QList<Change> changes;
    KnownFile &record = isNew ? book.files[fileName] : *book.files.find(fileName);
    applyFile(book, fileName, record, file, &changes);
    record.state = state;
    if (m_watcher.needsFileWatches()) {
        m_watcher.watchFile(path);
    }
    emitChanges(changes);
}

void VCardStore::forgetFile(AddressBook &book, const QString &fileName)
{
    if (!book.files.contains(fileName)) {
        return;
    }
    QList<Change> changes;
    applyFile(book, fileName, book.files[fileName], VCardFile(), &changes);
    book.files.remove(fileName);
    setReadError(book.path + QLatin1Char('/') + fileName, QString());
    m_watcher.unwatch(book.path + QLatin1Char('/') + fileName);
    emitChanges(changes);
}

// A folder given that cannot be read is an error of its own, so that a program can tell it
// from an empty address book. Nobody has to keep address books in the default folder.
void VCardStore::checkRoot(const Root &root)
{
    if (root.isDefault) {
        return;
    }
    const QFileInfo info(root.path);
    if (!info.exists()) {
        setReadError(root.path, tr("The folder does not exist"));
    } else if (!info.isDir()) {
        setReadError(root.path, tr("This is not a folder"));
    } else if (!info.isReadable() || !info.isExecutable()) {
        setReadError(root.path, tr("The folder cannot be read: permission denied"));
    } else {
        setReadError(root.path, QString());
    }
}

// An empty message clears the error of @p path.
void VCardStore::setReadError(const QString &path, const QString &message)
{
    const auto found = m_readErrors.constFind(path);
    if (message.isEmpty() ? found == m_readErrors.constEnd() : (found != m_readErrors.constEnd() && *found == message)) {
        return;
    }
    if (message.isEmpty()) {
        m_readErrors.remove(path);
    } else {
        m_readErrors.insert(path, message);
    }
    Q_EMIT readErrorsChanged();
}

QMap<QString, QString> VCardStore::readErrors() const
{
    return m_readErrors;
}

// Leaves @p state not regular when there is no regular file to read. @p error is what kept
// the file from being read at all; cards the parser skipped are not such an error.
VCardFile VCardStore::readCardFile(const QString &path, VCardFileNames::State *state, QByteArray *bytes, QString *error) const
{
    VCardFile file;
    const int fd = VCardFileNames::openRegularFile(path, state);
    if (fd < 0) {
        // Gone by now, or no file to read (a folder, a FIFO): not an unreadable card.
        if (errno == ENOENT || (state->exists && !state->regular)) {
            return file;
        }
        const QString reason = qt_error_string(errno);
        qCWarning(ORVEL_VCARD_LOG) << "Cannot read the vCard file" << path << reason;
        if (error) {
            *error = tr("The file cannot be read: %1").arg(reason);
        }
        return file;
    }
    if (state->size > m_maxFileSize) {
        ::close(fd);
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << "file too large";
        if (error) {
            *error = tr("The file is too large to be an address book");
        }
        return file;
    }
    const QByteArray data = readOpenFile(fd, state->size, m_maxFileSize);
    ::close(fd);
    if (bytes) {
        *bytes = data;
    }
    if (data.size() > m_maxFileSize) {
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << "file too large";
        if (error) {
            *error = tr("The file is too large to be an address book");
        }
        return file;
    }
    file = VCardFormat::parse(data);
    if (!file.problem.isEmpty()) {
        qCWarning(ORVEL_VCARD_LOG) << "Skipped unreadable vCard data in" << path << file.problem;
    }
    if (file.lenientCards > 0) {
        // In a UTF-16 file, what is not valid is an unpaired surrogate.
        qCWarning(ORVEL_VCARD_LOG).nospace() << (file.encoding == VCardFile::Utf8 ? "Read text not valid in its character set as Windows-1252 in "
                                                                                  : "Read unpaired UTF-16 surrogates as U+FFFD in ")
                                             << path << ": "
                                             << file.lenientCards << (file.lenientCards == 1 ? " card, " : " cards, ") << file.lenientLines
                                             << (file.lenientLines == 1 ? " line" : " lines");
    }
    return file;
}

// --- Naming and publishing cards -----------------------------------------------------------

void VCardStore::applyFile(AddressBook &book, const QString &fileName, KnownFile &known, const VCardFile &file, QList<Change> *changes)
{
    const QStringList oldUris = std::exchange(known.uris, {});
    releaseNames(book, fileName, known);
    const QList<CardName> names = nameCards(book, fileName, known, file.cards);
    for (const CardName &name : names) {
        known.uris.append(uriOf(book, name));
    }

    for (const QString &uri : oldUris) {
        if (!known.uris.contains(uri) && m_contacts.remove(uri) > 0) {
            m_published.remove(uri);
            changes->append({Removed, uri, {}});
        }
    }
    for (int i = 0; i < names.size(); ++i) {
        publishCard(book, fileName, names.at(i), file.cards.at(i), changes);
    }
}

void VCardStore::releaseNames(AddressBook &book, const QString &fileName, KnownFile &known)
{
    for (const QString &name : qAsConst(known.names)) {
        if (book.owners.value(name) == fileName) {
            book.owners.remove(name);
        }
    }
    known.names.clear();
}

// A UID names the first card of the book that has it; other cards are named by their text.
QList<VCardStore::CardName> VCardStore::nameCards(AddressBook &book, const QString &fileName, KnownFile &known,
                                                  const QList<VCardCard> &cards)
{
    QList<CardName> names;
    QHash<QByteArray, int> seen; // digest -> cards of this file with it so far
    for (const VCardCard &card : cards) {
        CardName name;
        name.name = card.uid();
        name.byUid = !name.name.isEmpty() && !book.owners.contains(name.name);
        if (!name.byUid) {
            name.digest = cardDigest(card);
            name.occurrence = seen[name.digest]++;
            const QString base = QLatin1String("sha1-") + QString::fromLatin1(name.digest);
            name.name = base;
            for (int n = 2; book.owners.contains(name.name); ++n) {
                name.name = base + QLatin1Char('-') + QString::number(n);
            }
        }
        book.owners.insert(name.name, fileName);
        known.names.append(name.name);
        names.append(name);
    }
    return names;
}

QString VCardStore::uriOf(const AddressBook &book, const CardName &name) const
{
    return QLatin1String("vcard://") + book.label + QLatin1Char('/') + encoded(name.name);
}

void VCardStore::publishCard(const AddressBook &book, const QString &fileName, const CardName &name, const VCardCard &card,
                             QList<Change> *changes)
{
    const QString uri = uriOf(book, name);
    auto it = m_contacts.find(uri);
    if (it != m_contacts.end()) {
        it->book = book.path;
        it->fileName = fileName;
        it->name = name;
        if (it->contact->card().toByteArray() != card.toByteArray()) {
            it->contact->setCard(card);
            changes->append({Changed, uri, Orvel::AbstractContact::Ptr(it->contact.data())});
        }
        return;
    }
    Entry entry;
    entry.contact = QExplicitlySharedDataPointer<VCardContact>(new VCardContact(this, uri, card));
    entry.book = book.path;
    entry.fileName = fileName;
    entry.name = name;
    m_contacts.insert(uri, entry);
    const Orvel::AbstractContact::Ptr contact(entry.contact.data());
    m_published.insert(uri, contact);
    changes->append({Added, uri, contact});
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

// --- Writing -------------------------------------------------------------------------------

// Finds the card of a listed contact in a fresh read of its file. Only cards that this store
// listed can be found: a URI is never turned into a path.
bool VCardStore::locate(const QString &uri, Located *found)
{
    const auto it = m_contacts.constFind(uri);
    if (it == m_contacts.cend()) {
        return false;
    }
    const Entry entry = *it;
    found->book = book(entry.book);
    if (!found->book) {
        return false;
    }
    found->fileName = entry.fileName;
    found->path = found->book->path + QLatin1Char('/') + entry.fileName;
    found->name = entry.name;
    if (!readWhole(found->path, &found->file, &found->state, &found->bytes)) {
        return false;
    }
    found->index = cardIndex(found->file, entry.name);
    if (found->index < 0) {
        // The file changed under us: catch up instead of editing some other card.
        readFile(*found->book, entry.fileName, true);
        return false;
    }
    return true;
}

// A read whose file did not change while it was read, so that its state tells a later write
// whether the file is still the one read.
bool VCardStore::readWhole(const QString &path, VCardFile *file, VCardFileNames::State *state, QByteArray *bytes) const
{
    for (int attempt = 0; attempt < MaxWriteAttempts; ++attempt) {
        *file = readCardFile(path, state, bytes);
        if (!state->regular) {
            return false;
        }
        if (VCardFileNames::stat(path) == *state) {
            return true;
        }
    }
    return false;
}

int VCardStore::cardIndex(const VCardFile &file, const CardName &name) const
{
    int occurrence = 0;
    for (int i = 0; i < file.cards.size(); ++i) {
        const VCardCard &card = file.cards.at(i);
        if (name.byUid) {
            if (card.uid() == name.name) {
                return i;
            }
        } else if (cardDigest(card) == name.digest && occurrence++ == name.occurrence) {
            return i;
        }
    }
    // Once written, a card named by its text carries that name as its UID.
    if (!name.byUid) {
        for (int i = 0; i < file.cards.size(); ++i) {
            if (file.cards.at(i).uid() == name.name) {
                return i;
            }
        }
    }
    return -1;
}

// Reads, edits and writes back until the file was not changed by someone else in between.
// The file is locked with flock() for the whole of it, so that a writer that takes the same
// lock never writes in between.
bool VCardStore::editCard(const QString &uri, const std::function<bool(Located &)> &edit, bool goneIsDone)
{
    QString path;
    for (int attempt = 0; attempt < MaxWriteAttempts; ++attempt) {
        QVector<int> held;
        const auto unlock = [&held]() {
            for (const int fd : qAsConst(held)) {
                ::close(fd);
            }
            held.clear();
        };
        const auto release = qScopeGuard(unlock);
        QString target;
        if (!lockTarget(uri, &target, &held)) {
            return false;
        }
        Located found;
        if (!locate(uri, &found)) {
            m_writeError = tr("%1 is no longer in its file").arg(uri);
            return false;
        }
        if (!edit(found)) {
            m_writeError = tr("the card would not read back as written");
            return false;
        }
        path = found.path;
        // A lock on another file than the one read keeps nobody out.
        if (!held.isEmpty() && !sameFile(VCardFileNames::fstat(held.first()), found.state)) {
            continue;
        }
        if (m_beforeReplace) {
            m_beforeReplace(found.path);
        }
        const WriteResult result = writeBack(target, found, edit, goneIsDone, &held);
        unlock();
        if (result != Stale) {
            readFile(*found.book, found.fileName, true);
            return result == Written;
        }
    }
    qCWarning(ORVEL_VCARD_LOG) << "The vCard file kept changing while it was written" << path;
    m_writeError = tr("%1 kept changing while it was written").arg(path);
    return false;
}

// Locks the file that @p uri's card is written to, once the path still names the file locked
// (a writer may have replaced it while we waited). No file, nothing to lock: locate() says so.
bool VCardStore::lockTarget(const QString &uri, QString *target, QVector<int> *held)
{
    const auto it = m_contacts.constFind(uri);
    const AddressBook *b = it == m_contacts.cend() ? nullptr : book(it->book);
    if (!b) {
        return false;
    }
    if (!writeTarget(*b, b->path + QLatin1Char('/') + it->fileName, target)) {
        return false;
    }
    for (int attempt = 0; attempt < MaxWriteAttempts; ++attempt) {
        VCardFileNames::State state;
        const int fd = VCardFileNames::openRegularFile(*target, &state);
        if (fd < 0) {
            return true;
        }
        if (!waitForLock(fd, m_lockWaitMs)) {
            ::close(fd);
            // Said to the caller through lastWriteError().
            qCDebug(ORVEL_VCARD_LOG) << "Not writing the vCard file: another program holds its lock" << *target;
            m_writeError = tr("another program holds the lock of %1").arg(*target);
            return false;
        }
        if (sameFile(VCardFileNames::stat(*target), state)) {
            held->append(fd);
            return true;
        }
        ::close(fd);
    }
    return true;
}

bool VCardStore::FileCopy::operator==(const FileCopy &other) const
{
    return exists == other.exists && (!exists || (inode == other.inode && device == other.device && bytes == other.bytes));
}

namespace
{
void unlinkFile(const QString &path)
{
    if (!path.isEmpty()) {
        ::unlink(VCardFileNames::pathBytes(path).constData());
    }
}

bool exchange(const QString &from, const QString &to)
{
    return ::renameat2(AT_FDCWD, VCardFileNames::pathBytes(from).constData(), AT_FDCWD, VCardFileNames::pathBytes(to).constData(),
                       RENAME_EXCHANGE)
        == 0;
}

bool moveNew(const QString &from, const QString &to)
{
    return ::renameat2(AT_FDCWD, VCardFileNames::pathBytes(from).constData(), AT_FDCWD, VCardFileNames::pathBytes(to).constData(),
                       RENAME_NOREPLACE)
        == 0;
}
}

// Puts the written file in place by exchanging it with what the path names, so that no file is
// ever replaced unseen: what comes back is the file that was read (done), or another program's.
// That one goes back at once, so that ours, which lacks its change, is in place no longer than it
// takes to see that; the edit is then redone onto it, with what earlier versions of the others
// brought, until what comes back is what was expected.
VCardStore::WriteResult VCardStore::writeBack(const QString &target, const Located &found, const std::function<bool(Located &)> &edit,
                                              bool goneIsDone, QVector<int> *held)
{
    const VCardFile original = VCardFormat::parse(found.bytes);
    QList<VCardFile> seen; // other programs' versions, in the order they were found
    QStringList leftovers; // files holding other programs' versions not in place yet
    const auto keepLeftovers = [&leftovers]() {
        if (!leftovers.isEmpty()) {
            qCWarning(ORVEL_VCARD_LOG) << "Another program's version of the vCard file is kept as" << leftovers;
        }
    };
    FileCopy expected;
    expected.exists = true;
    expected.inode = found.state.inode;
    expected.device = found.state.device;
    expected.bytes = found.bytes;
    bool applied = true;
    bool removing = found.file.cards.isEmpty();
    QByteArray data = found.file.toByteArray();
    for (int round = 0; round < MaxRedos; ++round) {
        // Written before the last look at the file, so that little time passes between that
        // look and the exchange.
        QString written;
        FileCopy placed;
        if (!removing && !fitsReadLimit(found.path, data)) {
            keepLeftovers();
            return Failed;
        }
        if (!removing && !writeBeside(target, data, found.state.mode, held, &written, &placed)) {
            keepLeftovers();
            return Failed;
        }
        FileCopy now;
        if (!readCopy(target, &now)) {
            unlinkFile(written);
            keepLeftovers();
            return Failed;
        }
        FileCopy theirs;
        if (!(now == expected)) {
            unlinkFile(written);
            theirs = now;
            expected = now;
        } else {
            if (m_replacing) {
                m_replacing(found.path);
            }
            FileCopy displaced;
            QString displacedName;
            if (!swapIn(target, written, expected, *held, &displaced, &displacedName)) {
                unlinkFile(written);
                keepLeftovers();
                return Failed;
            }
            if (displaced == expected) {
                unlinkFile(displacedName);
                for (const QString &leftover : qAsConst(leftovers)) {
                    unlinkFile(leftover);
                }
                if (!applied) {
                    qCWarning(ORVEL_VCARD_LOG) << "Another program changed the vCard file at the same time; its change is kept" << found.path;
                    m_writeError = tr("another program changed the card at the same time; its version is kept");
                }
                return applied ? Written : Failed;
            }
            if (displacedName.isEmpty()) {
                // Replaced without an exchange: what it was is known, but it cannot go back.
                theirs = displaced;
                expected = placed;
            } else {
                FileCopy back;
                if (!swapBack(target, displacedName, &back)) {
                    leftovers.append(displacedName);
                    keepLeftovers();
                    return Failed;
                }
                expected = displaced;
                if (back == placed || !back.exists) {
                    // Ours came back, or was gone (nothing to go by): theirs is in place again.
                    unlinkFile(displacedName);
                    theirs = displaced;
                } else {
                    // Ours was replaced in that moment too: the newer one of theirs is redone
                    // onto, with what the one back in place brought.
                    if (displaced.exists) {
                        seen.append(VCardFormat::parse(displaced.bytes));
                    }
                    leftovers.append(displacedName);
                    theirs = back;
                }
            }
        }
        if (!theirs.exists) {
            // Removed meanwhile: that stands.
            applied = applied && (removing || goneIsDone);
            removing = true;
            continue;
        }
        Located redo = found;
        redo.file = VCardFormat::parse(theirs.bytes);
        // Theirs may be based on a version that lacks what earlier ones of the others brought.
        for (const VCardFile &earlier : qAsConst(seen)) {
            mergeChanges(redo.file, original, earlier);
        }
        seen.append(VCardFormat::parse(theirs.bytes));
        redo.index = cardIndex(redo.file, found.name);
        const bool edited = redo.index >= 0 && edit(redo);
        if (!edited) {
            applied = applied && redo.index < 0 && goneIsDone;
        }
        data = redo.file.toByteArray();
        removing = edited && redo.file.cards.isEmpty();
    }
    qCWarning(ORVEL_VCARD_LOG) << "The vCard file kept changing while it was written" << found.path;
    m_writeError = tr("%1 kept changing while it was written").arg(found.path);
    keepLeftovers();
    return Failed;
}

// A file over the read limit would no longer be read: none of its cards would be listed.
bool VCardStore::fitsReadLimit(const QString &path, const QByteArray &data) const
{
    if (data.size() <= m_maxFileSize) {
        return true;
    }
    qCDebug(ORVEL_VCARD_LOG) << "Not writing the vCard file: it would be larger than the read limit" << path << data.size() << m_maxFileSize;
    m_writeError = tr("%1 would grow to %2 bytes, over the %3 bytes up to which a file is read as an address book; nothing was written")
                       .arg(path)
                       .arg(data.size())
                       .arg(m_maxFileSize);
    return false;
}

// Writes @p data into a new file beside @p target, locked before anyone can open it by the
// card's path, and kept open: it may come back with another program's appends.
bool VCardStore::writeBeside(const QString &target, const QByteArray &data, mode_t mode, QVector<int> *held, QString *name,
                             FileCopy *copy) const
{
    QTemporaryFile temporary(parentPath(target) + QLatin1String("/.orvel-XXXXXX"));
    if (!temporary.open() || temporary.write(data) != data.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << target << temporary.errorString();
        m_writeError = tr("cannot write %1: %2").arg(target, temporary.errorString());
        return false;
    }
    ::fchmod(temporary.handle(), mode & 07777);
    const int fd = ::dup(temporary.handle());
    if (fd < 0) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << target << qt_error_string(errno);
    m_writeError = tr("cannot write %1: %2").arg(target, qt_error_string(errno));
        m_writeError = tr("cannot write %1: %2").arg(target, qt_error_string(errno));
        return false;
    }
    held->append(fd);
    waitForLock(fd, 0);
    temporary.setAutoRemove(false);
    *name = temporary.fileName();
    const VCardFileNames::State state = VCardFileNames::fstat(fd);
    copy->exists = true;
    copy->inode = state.inode;
    copy->device = state.device;
    copy->bytes = data;
    return true;
}

// Puts @p written (none: the file goes) at @p target; @p displaced is what was there, left under
// @p displacedName. Where the file system cannot exchange files the file is simply replaced, and
// what it was is read again through the descriptor held on @p expected.
bool VCardStore::swapIn(const QString &target, const QString &written, const FileCopy &expected, const QVector<int> &held,
                        FileCopy *displaced, QString *displacedName) const
{
    *displaced = FileCopy();
    displacedName->clear();
    if (written.isEmpty()) {
        const QString aside = parentPath(target) + QLatin1String("/.orvel-") + QUuid::createUuid().toString(QUuid::Id128);
        if (moveNew(target, aside)) {
            *displacedName = aside;
            return readCopy(aside, displaced);
        }
        if (errno == ENOENT) {
            return true;
        }
        if ((errno == EINVAL || errno == ENOSYS) && ::unlink(VCardFileNames::pathBytes(target).constData()) == 0) {
            return heldCopy(expected, held, displaced);
        }
        qCWarning(ORVEL_VCARD_LOG) << "Cannot delete the vCard file" << target << qt_error_string(errno);
        m_writeError = tr("cannot delete %1: %2").arg(target, qt_error_string(errno));
        return false;
    }
    for (;;) {
        if (exchange(written, target)) {
            *displacedName = written;
            return readCopy(written, displaced);
        }
        if (errno != ENOENT) {
            break;
        }
        if (moveNew(written, target)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    if ((errno == EINVAL || errno == ENOSYS)
        && ::rename(VCardFileNames::pathBytes(written).constData(), VCardFileNames::pathBytes(target).constData()) == 0) {
        return heldCopy(expected, held, displaced);
    }
    qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << target << qt_error_string(errno);
    m_writeError = tr("cannot write %1: %2").arg(target, qt_error_string(errno));
    return false;
}

// Puts the file under @p name back at @p target; @p back is what was there then (ours, unless
// yet another file came), left under @p name.
bool VCardStore::swapBack(const QString &target, const QString &name, FileCopy *back) const
{
    *back = FileCopy();
    for (;;) {
        if (exchange(name, target)) {
            return readCopy(name, back);
        }
        if (errno != ENOENT) {
            break;
        }
        if (moveNew(name, target)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << target << qt_error_string(errno);
    m_writeError = tr("cannot write %1: %2").arg(target, qt_error_string(errno));
    return false;
}

// The file at @p path as it is now.
bool VCardStore::readCopy(const QString &path, FileCopy *copy) const
{
    *copy = FileCopy();
    const int fd = ::open(VCardFileNames::pathBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        return true;
    }
    if (fd < 0) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot read the vCard file" << path << qt_error_string(errno);
        m_writeError = tr("cannot read %1: %2").arg(path, qt_error_string(errno));
        return false;
    }
    const VCardFileNames::State state = VCardFileNames::fstat(fd);
    copy->exists = true;
    copy->inode = state.inode;
    copy->device = state.device;
    copy->bytes = readOpenFile(fd, state.size, m_maxFileSize);
    ::close(fd);
    return true;
}

// The replaced file as it is now, read through a descriptor held on it; when none is held,
// what was expected (the file was not locked, so there is nothing better to go by).
bool VCardStore::heldCopy(const FileCopy &expected, const QVector<int> &held, FileCopy *copy) const
{
    *copy = expected;
    for (const int fd : held) {
        const VCardFileNames::State state = VCardFileNames::fstat(fd);
        if (state.inode == expected.inode && state.device == expected.device && ::lseek(fd, 0, SEEK_SET) == 0) {
            copy->bytes = readOpenFile(fd, state.size, m_maxFileSize);
            break;
        }
    }
    return true;
}

// The file to replace: the card's file, or what it links to inside the same book. A link out of
// the book is not written through: that would rewrite a file the book does not hold.
bool VCardStore::writeTarget(const AddressBook &book, const QString &path, QString *target) const
{
    if (!VCardFileNames::lstat(path).symlink) {
        *target = path;
        return true;
    }
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(book.canonicalPath + QLatin1Char('/'))) {
        qCWarning(ORVEL_VCARD_LOG) << "Not writing through a link that leaves the address book" << path;
        m_writeError = tr("%1 is a link that leads out of its address book, which is not written through").arg(path);
        return false;
    }
    *target = resolved;
    return true;
}

bool VCardStore::writeNewFile(const QString &path, const QByteArray &data) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot write the vCard file" << path << file.errorString();
        m_writeError = tr("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool VCardStore::writeProperty(const QString &uri, const QString &key, const QVariant &value)
{
    using Orvel::AbstractContact;
    m_writeError.clear();
    if (VCardKeys::lineName(key).isEmpty()) {
        m_writeError = tr("%1 is not written into vCard files").arg(key);
        return false;
    }
    if (key == AbstractContact::NameProperty && value.toString().trimmed().isEmpty()) {
        m_writeError = tr("the name cannot be empty");
        return false;
    }
    if (!writableTexts(key, value.userType() == QMetaType::QString ? QStringList{value.toString()} : stringList(value))) {
        return false;
    }
    return editCard(uri, [&key, &value](Located &found) {
        VCardCard &card = found.file.cards[found.index];
        const QByteArray unedited = card.toByteArray();
        const bool written = VCardKeys::apply(card, key, value);
        // The card's name goes into it as its UID, so that the edit keeps its URI; a value
        // written again changes nothing, not even that.
        return written
            && (found.name.byUid || card.toByteArray() == unedited || VCardFormat::setText(card, "UID", found.name.name));
    });
}

bool VCardStore::deleteContact(const QString &uri)
{
    m_writeError.clear();
    // A card that another program removed meanwhile is as gone as asked.
    return editCard(uri, [](Located &found) {
        VCardFile &file = found.file;
        if (onlyCardOfFile(file)) {
            file.cards.clear();
            return true;
        }
        return VCardFormat::removeCard(file, found.index);
    }, true);
}

// --- Adding --------------------------------------------------------------------------------

bool VCardStore::addContact(const QVariantMap &properties)
{
    using Orvel::AbstractContact;
    m_writeError.clear();
    for (const QString &key : {AbstractContact::NameProperty, AbstractContact::EmailProperty, AbstractContact::AllEmailsProperty,
                               AbstractContact::PhoneNumberProperty, AbstractContact::AllPhoneNumbersProperty, AbstractContact::GroupsProperty}) {
        const QVariant value = properties.value(key);
        if (!writableTexts(key, value.userType() == QMetaType::QString ? QStringList{value.toString()} : stringList(value))) {
            return false;
        }
    }
    AddressBook *target = targetBook();
    if (!target) {
        m_writeError = tr("there is no address book folder to add the contact to");
        return false;
    }
    VCardCard card;
    QString uid;
    QString fileName;
    if (!cardFromProperties(properties, &card)) {
        return false;
    }
    if (!newCardFileName(*target, &uid, &fileName)) {
        m_writeError = tr("no new file name was free in %1").arg(target->path);
        return false;
    }
    VCardFormat::setText(card, "UID", uid);
    VCardFile file;
    file.cards.append(card);
    file.gaps = {QByteArray(), QByteArray()};
    if (!fitsReadLimit(target->path + QLatin1Char('/') + fileName, file.toByteArray())) {
        return false;
    }
    if (!writeNewFile(target->path + QLatin1Char('/') + fileName, file.toByteArray())) {
        return false;
    }
    readFile(*target, fileName, true);
    return true;
}

// The first book of the first root that has one; the default folder is made when needed.
VCardStore::AddressBook *VCardStore::targetBook()
{
    ensureLayout();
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
            return book(root.books.first());
        }
    }
    return nullptr;
}

// A text the card cannot carry fails the whole card rather than being written changed.
bool VCardStore::cardFromProperties(const QVariantMap &properties, VCardCard *card) const
{
    using Orvel::AbstractContact;
    const QString name = properties.value(AbstractContact::NameProperty).toString().trimmed();
    const VCardKeys::NewCardLists lists = VCardKeys::newCardLists(properties);
    return startCard(properties.value(AbstractContact::VCardProperty).toString(), card) && setName(*card, name)
        && VCardKeys::writeLists(*card, lists) && ensureFormattedName(*card, lists.emails, lists.phones);
}

// A fresh UID, and a file named after it that does not exist yet.
bool VCardStore::newCardFileName(const AddressBook &book, QString *uid, QString *fileName) const
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.+-]*$"));
    for (int attempt = 0; attempt < 8; ++attempt) {
        *uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString candidate = (plainName.match(*uid).hasMatch() ? *uid : QUuid::createUuid().toString(QUuid::Id128)) + QLatin1String(".vcf");
        if (!QFileInfo::exists(book.path + QLatin1Char('/') + candidate)) {
            *fileName = candidate;
            return true;
        }
    }
    return false;
}
