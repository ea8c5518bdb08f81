#ifndef ORVEL_VCARDSTORE_H
#define ORVEL_VCARDSTORE_H

#include "abstractcontact.h"
#include "vcardformat.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class VCardContact;

// The address books of the vCard source: the folders, the cards read from them, and the
// watching and writing of their files. Lives as long as its source; monitors come and go.
//
//   root folder ──> address book folders (the root itself, or its subfolders) ──> *.vcf files
//
// Contact URIs are "vcard://<book>/<UID>", or "vcard://<book>/<file>/<position>" for a card
// without a UID of its own in that book.
class VCardStore : public QObject
{
    Q_OBJECT
public:
    /** Reads the folders from ORVEL_VCARD_PATH, or uses the default folder. */
    explicit VCardStore(QObject *parent = nullptr);
    ~VCardStore() override;

    QStringList folders() const;

    /** Starts the initial load, asynchronously; does nothing once started. */
    void startLoading();
    bool isLoaded() const;
    bool loadSucceeded() const;

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    bool writeProperty(const QString &uri, const QString &key, const QVariant &value);
    bool addContact(const QVariantMap &properties);
    bool deleteContact(const QString &uri);

Q_SIGNALS:
    void contactAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactRemoved(const QString &uri);
    void loadFinished(bool success);

private:
    struct KnownFile {
        QDateTime modified;
        qint64 size = -1;
        QStringList uris; // in card order
        QStringList uids; // the UIDs this file's cards own in their book
    };
    struct AddressBook {
        QString label;
        QString path;
        QMap<QString, KnownFile> files; // by file name
        QHash<QString, QString> uidOwners; // UID -> file name whose card owns the UID's URI
    };
    struct Root {
        QString path;
        bool isDefault = false;
        QStringList books; // folder paths
    };
    struct Entry {
        QExplicitlySharedDataPointer<VCardContact> contact;
        QString book;
        QString fileName;
        int position = 0;
        QString uid; // set when the URI is based on it
    };
    enum ChangeKind { Added, Changed, Removed };
    struct Change {
        ChangeKind kind;
        QString uri;
        Orvel::AbstractContact::Ptr contact;
    };

    void ensureLayout();
    QStringList layoutRoot(Root &root);
    AddressBook *book(const QString &path) const;
    void scanBook(AddressBook &book, QSet<QString> *done);
    void readFile(AddressBook &book, const QString &fileName, bool force);
    void forgetFile(AddressBook &book, const QString &fileName);
    void applyFile(AddressBook &book, const QString &fileName, const VCardFile &file, QList<Change> *changes);
    VCardFile readCardFile(const QString &path) const;
    bool writeCardFile(const QString &path, const QByteArray &data) const;
    bool locate(const QString &uri, AddressBook **book, QString *path, VCardFile *file, int *index);
    QString uniqueLabel(const QString &folder) const;
    void emitChanges(const QList<Change> &changes);
    void watch(const QString &path);
    void unwatch(const QString &path);
    void scheduleChanges();
    void loadSome();
    void processChanges();

    QList<Root> m_roots;
    std::vector<std::unique_ptr<AddressBook>> m_books;
    QMap<QString, Entry> m_contacts;
    // What contacts() hands out, kept beside m_contacts: default contact monitors ask for it
    // once each, and a shared copy costs nothing.
    QMap<QString, Orvel::AbstractContact::Ptr> m_published;
    QFileSystemWatcher m_watcher;
    // What m_watcher watches: its own lists are linear to search, which made loading quadratic.
    QSet<QString> m_watched;
    QTimer m_changeTimer;
    QSet<QString> m_dirtyFolders;
    QSet<QString> m_dirtyFiles;
    QList<QPair<QString, QString>> m_loadQueue; // book path, file name
    int m_loadPosition = 0;
    bool m_layoutDone = false;
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_success = true;
};

#endif
