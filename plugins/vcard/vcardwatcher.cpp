/*
 * Turns file system notifications into the folderChanged and fileChanged signals of VCardWatcher.
 * The backend is picked when a watcher is constructed and stays for its life: a non-blocking
 * inotify descriptor read through a QSocketNotifier, or a QFileSystemWatcher where inotify cannot
 * be had. Inotify events carry a watch number, which two maps, changed together, translate back
 * into folder paths. Signals are emitted while a batch of events is still being read, so a slot
 * may call watchFolder() or unwatch() in the middle of it.
 */
#include "vcardwatcher.h"
#include "vcard_debug.h"
#include "vcardfilenames.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace
{
// Read once by the constructor of VCardWatcherPrivate, so a change leaves existing watchers on
// their backend.
bool inotifyAllowed = true;
}

class VCardWatcherPrivate
{
public:
    explicit VCardWatcherPrivate(VCardWatcher *q);
    ~VCardWatcherPrivate();

    bool addInotifyWatch(const QString &path);
    void removeInotifyWatch(const QString &path);
    void readInotifyEvents();
    void reportEvent(int wd, quint32 mask, const QByteArray &name);
    void reportEverything();

    VCardWatcher *const q;
    int inotifyFd = -1;
    QSocketNotifier *notifier = nullptr;
    // The kernel gives one watch per inode: a folder reached by two paths (a symlink) shares it.
    QHash<int, QStringList> pathsOfWatch;
    QHash<QString, int> watchOfPath;

    QFileSystemWatcher *fallback = nullptr;
    // What the fallback watches: its own lists are linear to search.
    QSet<QString> fallbackPaths;
};

VCardWatcherPrivate::VCardWatcherPrivate(VCardWatcher *q)
    : q(q)
{
#ifdef Q_OS_LINUX
    inotifyFd = inotifyAllowed ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    if (inotifyFd >= 0) {
        notifier = new QSocketNotifier(inotifyFd, QSocketNotifier::Read, q);
        QObject::connect(notifier, &QSocketNotifier::activated, q, [this]() {
            readInotifyEvents();
        });
        return;
    }
    qCDebug(ORVEL_VCARD_LOG) << "No inotify, watching the address books file by file";
#endif
    fallback = new QFileSystemWatcher(q);
    QObject::connect(fallback, &QFileSystemWatcher::directoryChanged, q, &VCardWatcher::folderChanged);
    QObject::connect(fallback, &QFileSystemWatcher::fileChanged, q, &VCardWatcher::fileChanged);
}

VCardWatcherPrivate::~VCardWatcherPrivate()
{
#ifdef Q_OS_LINUX
    if (inotifyFd >= 0) {
        // The notifier is a child of q and would outlive this destructor; it has to go before the
        // descriptor it polls is closed.
        delete notifier;
        ::close(inotifyFd);
    }
#endif
}

bool VCardWatcherPrivate::addInotifyWatch(const QString &path)
{
#ifdef Q_OS_LINUX
    constexpr quint32 mask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // For an inode that is already watched the kernel returns the existing number, so watching a
    // path twice adds nothing to the maps.
    const int wd = inotify_add_watch(inotifyFd, VCardFileNames::pathBytes(path).constData(), mask);
    if (wd < 0) {
        qCWarning(ORVEL_VCARD_LOG) << "Cannot watch the address book folder" << path << qt_error_string(errno);
        return false;
    }
    // A folder made again under the same path is another inode with a watch of its own.
    const int previous = watchOfPath.value(path, wd);
    // Path "a" on watch 3, deleted and made again, may get watch 7 before the IN_IGNORED of 3 is
    // read. Taking "a" off watch 3 here keeps that late event from erasing the new entry.
    if (previous != wd) {
        removeInotifyWatch(path);
    }
    if (!pathsOfWatch[wd].contains(path)) {
        pathsOfWatch[wd].append(path);
    }
    watchOfPath.insert(path, wd);
    return true;
#else
    Q_UNUSED(path)
    return false;
#endif
}

void VCardWatcherPrivate::removeInotifyWatch(const QString &path)
{
#ifdef Q_OS_LINUX
    const auto it = watchOfPath.find(path);
    if (it == watchOfPath.end()) {
        return;
    }
    const int wd = *it;
    watchOfPath.erase(it);
    QStringList &paths = pathsOfWatch[wd];
    paths.removeAll(path);
    // The kernel watch is shared by the paths of one inode, so it is given up only with the last
    // of them.
    if (paths.isEmpty()) {
        pathsOfWatch.remove(wd);
        inotify_rm_watch(inotifyFd, wd);
    }
#else
    Q_UNUSED(path)
#endif
}

void VCardWatcherPrivate::readInotifyEvents()
{
#ifdef Q_OS_LINUX
    // Has to hold at least one event with the longest file name, or read() fails. The kernel hands
    // out whole events, so none is split between two reads.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // The name is padded with zero bytes that len counts; building the array from the C
            // string drops them, while the step to the next event must include them.
            reportEvent(event->wd, event->mask, event->len > 0 ? QByteArray(event->name) : QByteArray());
            offset += sizeof(inotify_event) + event->len;
        }
    }
#endif
}

void VCardWatcherPrivate::reportEvent(int wd, quint32 mask, const QByteArray &name)
{
#ifdef Q_OS_LINUX
    if (mask & IN_Q_OVERFLOW) {
        reportEverything();
        return;
    }
    // A copy, because slots run in the loops below and may change the maps.
    const QStringList paths = pathsOfWatch.value(wd);
    if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The folder itself went (or was moved away): whoever watches it looks again.
        if (mask & IN_IGNORED) {
            // IN_IGNORED is the last event of a watch, so its number is forgotten here. After
            // IN_MOVE_SELF alone the watch lives on and stays in the maps.
            pathsOfWatch.remove(wd);
            for (const QString &path : paths) {
                watchOfPath.remove(path);
            }
        }
        for (const QString &path : paths) {
            Q_EMIT q->folderChanged(path);
        }
        return;
    }
    for (const QString &path : paths) {
        // The event is about a directory, a subfolder or the watched folder itself, so there is no
        // file to report.
        if (mask & IN_ISDIR) {
            Q_EMIT q->folderChanged(path);
        } else if (!name.isEmpty()) {
            Q_EMIT q->fileChanged(path + QLatin1Char('/') + VCardFileNames::fromBytes(name));
        }
    }
#else
    Q_UNUSED(wd)
    Q_UNUSED(mask)
    Q_UNUSED(name)
#endif
}

// Events were lost: every folder may have changed.
void VCardWatcherPrivate::reportEverything()
{
    const QStringList paths = watchOfPath.keys();
    for (const QString &path : paths) {
        Q_EMIT q->folderChanged(path);
    }
}

VCardWatcher::VCardWatcher(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<VCardWatcherPrivate>(this))
{
}

VCardWatcher::~VCardWatcher() = default;

void VCardWatcher::setInotifyAllowed(bool allowed)
{
    inotifyAllowed = allowed;
}

bool VCardWatcher::needsFileWatches() const
{
    return d->fallback != nullptr;
}

void VCardWatcher::watchFolder(const QString &path)
{
    if (!d->fallback) {
        d->addInotifyWatch(path);
        return;
    }
    // QFileSystemWatcher takes folders and files through the same call and tells them apart
    // itself.
    watchFile(path);
}

void VCardWatcher::watchFile(const QString &path)
{
    if (!d->fallback) {
        return;
    }
    // Re-adding picks up a file that was replaced by a rename, whose old watch went with it.
    if (d->fallbackPaths.contains(path)) {
        d->fallback->removePath(path);
    }
    d->fallback->addPath(path);
    d->fallbackPaths.insert(path);
}

void VCardWatcher::unwatch(const QString &path)
{
    if (!d->fallback) {
        d->removeInotifyWatch(path);
    } else if (d->fallbackPaths.remove(path)) {
        d->fallback->removePath(path);
    }
}
