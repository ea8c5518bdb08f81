#ifndef ORVEL_VCARDWATCHER_H
#define ORVEL_VCARDWATCHER_H

#include <QObject>
#include <QString>

#include <memory>

class VCardWatcherPrivate;

// Reports changes in the folders of the address books and in the files inside them.
//
// On Linux each folder costs one inotify watch, which also reports the writes, renames and
// deletions of the files inside it: a book of 100,000 cards takes one watch of the user's few
// thousand, not 100,000. Where inotify is missing QFileSystemWatcher takes over; it only sees
// the files it is given, so those are watched one by one (watchFile()).
class VCardWatcher : public QObject
{
    Q_OBJECT
public:
    explicit VCardWatcher(QObject *parent = nullptr);
    ~VCardWatcher() override;

    /** Watchers made afterwards do without inotify, as where it is missing; for tests. */
    static void setInotifyAllowed(bool allowed);

    /** Whether changes to a file are only seen once watchFile() was called for it. */
    bool needsFileWatches() const;

    void watchFolder(const QString &path);
    void watchFile(const QString &path);
    void unwatch(const QString &path);

Q_SIGNALS:
    /** Entries of @p path came or went, or the folder itself went; its contents are unknown. */
    void folderChanged(const QString &path);
    /** The file @p path was written, replaced, created or deleted. */
    void fileChanged(const QString &path);

private:
    const std::unique_ptr<VCardWatcherPrivate> d;
};

#endif
