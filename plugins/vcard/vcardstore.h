#ifndef ORVEL_VCARDSTORE_H
#define ORVEL_VCARDSTORE_H

#include <Orvel/abstractcontact.h>
#include "vcardfilenames.h"
#include "vcardformat.h"
#include "vcardwatcher.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class VCardContact;

// The address books of the vCard source: the folders, the cards read from them, and the
// watching and writing of their files. Lives as long as its source; monitors come and go.
//
//   root folder ──> address book folders (the root itself, or its subfolders) ──> *.vcf files
//
// The person database keeps merges by contact URI, so a URI must never come to name another
// card than the one it was given to:
//
// - A card is "vcard://<book>/<UID>" (percent-encoded) when it is the first card of its book
//   with that UID. Any other card is "vcard://<book>/sha1-<digest>", the digest of its own text
//   with line endings made "\n", and "-2", "-3"... only among byte-identical cards of the book.
//   Such a card loses its URI when another program edits it, never moves to another card's.
//   When this store writes such a card it adds (or replaces) UID with that very name, so the
//   card keeps its URI through its own edits.
// - A book is named after its folder ("My Contacts" -> "my-contacts"). Which folder holds a
//   name is kept in $XDG_CONFIG_HOME/orvel/vcard-books (or the file ORVEL_VCARD_BOOKS names,
//   which programs on a person database of their own set beside it): any other folder of the same name
//   is "<name>-<digest of its canonical path>", whatever the order and number of folders listed.
//   A folder that moves loses its links; its name stays with the old place. The rule is
//   vcardbooknames.h's, shared with the programs that name books before a source exists.
class VCardStore : public QObject
{
    Q_OBJECT
public:
    /** Reads the folders from ORVEL_VCARD_PATH, or uses the default folder. */
    explicit VCardStore(QObject *parent = nullptr);
    /**
     * The folders of @p settings' "folders" (a list, or one folder) and the book names file of
     * its "bookNames"; either one missing is read from the environment as above.
     */
    explicit VCardStore(const QVariantMap &settings, QObject *parent = nullptr);
    ~VCardStore() override;

    QStringList folders() const;

    /** Starts the initial load, asynchronously; does nothing once started. */
    void startLoading();
    bool isLoaded() const;
    bool loadSucceeded() const;

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    /** The folders and files that could not be read, by path, with what went wrong. */
    QMap<QString, QString> readErrors() const;

    bool writeProperty(const QString &uri, const QString &key, const QVariant &value);
    bool addContact(const QVariantMap &properties);
    bool deleteContact(const QString &uri);
    /** Why the last writeProperty(), addContact() or deleteContact() failed, for people. */
    QString lastWriteError() const;

    /** Called with the file's path just before a written file replaces it; for tests. */
    void setBeforeReplaceHook(const std::function<void(const QString &)> &hook);
    /** Called with the file's path right before a written file is put in place; for tests. */
    void setReplacingHook(const std::function<void(const QString &)> &hook);
    /** How long a write waits for another program's flock() on the file; for tests. */
    void setLockWait(int milliseconds);

Q_SIGNALS:
    void contactAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactRemoved(const QString &uri);
    void loadFinished(bool success);
    void readErrorsChanged();

private:
    // How a card is known in its book.
    struct CardName {
        QString name; // the URI's last part, not encoded: a UID, or "sha1-..."
        bool byUid = false;
        QByteArray digest; // for cards not named by their UID
        int occurrence = 0; // among the cards of its file with the same digest
    };
    struct KnownFile {
        VCardFileNames::State state;
        QStringList uris; // in card order
        QStringList names; // the card names this file's cards own in their book
    };
    struct AddressBook {
        QString label;
        QString path;
        QString canonicalPath;
        QMap<QString, KnownFile> files; // by file name
        QHash<QString, QString> owners; // card name -> file name whose card owns it
    };
    struct Root {
        QString path;
        bool isDefault = false;
        QStringList books; // folder paths
        QString watchedAncestor; // watched while the root folder is missing
    };
    struct Entry {
        QExplicitlySharedDataPointer<VCardContact> contact;
        QString book;
        QString fileName;
        CardName name;
    };
    // A listed card in a fresh read of its file.
    struct Located {
        AddressBook *book = nullptr;
        QString fileName;
        QString path;
        VCardFile file;
        VCardFileNames::State state;
        QByteArray bytes; // as read
        int index = -1;
        CardName name;
    };
    enum ChangeKind { Added, Changed, Removed };
    struct Change {
        ChangeKind kind;
        QString uri;
        Orvel::AbstractContact::Ptr contact;
    };
    enum WriteResult { Written, Stale, Failed };
    // A file as found at a card's path while it is written back.
    struct FileCopy {
        bool exists = false;
        quint64 inode = 0;
        quint64 device = 0;
        QByteArray bytes;

        bool operator==(const FileCopy &other) const;
    };

    void ensureLayout();
    QStringList layoutRoot(Root &root);
    QStringList bookFolders(const Root &root) const;
    void removeBook(const QString &path);
    void addBook(const QString &path);
    void watchRoot(Root &root);
    bool isWatchedFolder(const QString &path) const;
    void releaseFolder(const QString &path);
    AddressBook *book(const QString &path) const;

    void loadBookNames();
    QHash<QString, QString> readBookNames() const;
    void saveBookNames();
    void claimBookNames(QStringList paths);
    QString bookLabel(const QString &path) const;

    void scanBook(AddressBook &book, QSet<QString> *done);
    void readFile(AddressBook &book, const QString &fileName, bool force);
    void forgetFile(AddressBook &book, const QString &fileName);
    void applyFile(AddressBook &book, const QString &fileName, KnownFile &known, const VCardFile &file, QList<Change> *changes);
    void releaseNames(AddressBook &book, const QString &fileName, KnownFile &known);
    QList<CardName> nameCards(AddressBook &book, const QString &fileName, KnownFile &known, const QList<VCardCard> &cards);
    void publishCard(const AddressBook &book, const QString &fileName, const CardName &name, const VCardCard &card,
                     QList<Change> *changes);
    QString uriOf(const AddressBook &book, const CardName &name) const;
    VCardFile readCardFile(const QString &path, VCardFileNames::State *state, QByteArray *bytes = nullptr, QString *error = nullptr) const;
    void checkRoot(const Root &root);
    void setReadError(const QString &path, const QString &message);
    void emitChanges(const QList<Change> &changes);

    bool locate(const QString &uri, Located *found);
    bool readWhole(const QString &path, VCardFile *file, VCardFileNames::State *state, QByteArray *bytes) const;
    int cardIndex(const VCardFile &file, const CardName &name) const;
    bool editCard(const QString &uri, const std::function<bool(Located &)> &edit, bool goneIsDone = false);
    bool lockTarget(const QString &uri, QString *target, QVector<int> *held);
    WriteResult writeBack(const QString &target, const Located &found, const std::function<bool(Located &)> &edit, bool goneIsDone,
                          QVector<int> *held);
    bool writeBeside(const QString &target, const QByteArray &data, mode_t mode, QVector<int> *held, QString *name, FileCopy *copy) const;
    bool swapIn(const QString &target, const QString &written, const FileCopy &expected, const QVector<int> &held, FileCopy *displaced,
                QString *displacedName) const;
    bool swapBack(const QString &target, const QString &name, FileCopy *back) const;
    bool readCopy(const QString &path, FileCopy *copy) const;
    bool fitsReadLimit(const QString &path, const QByteArray &data) const;
    bool writableTexts(const QString &key, const QStringList &texts) const;
    bool heldCopy(const FileCopy &expected, const QVector<int> &held, FileCopy *copy) const;
    bool writeTarget(const AddressBook &book, const QString &path, QString *target) const;
    bool writeNewFile(const QString &path, const QByteArray &data) const;

    AddressBook *targetBook();
    bool cardFromProperties(const QVariantMap &properties, VCardCard *card) const;
    bool newCardFileName(const AddressBook &book, QString *uid, QString *fileName) const;

    void folderChanged(const QString &path);
    void fileChanged(const QString &path);
    void scheduleChanges();
    void listSome();
    void loadSome();
    void processChanges();
    void rescanFolders(const QSet<QString> &folders, QSet<QString> *done);
    void rereadFiles(const QSet<QString> &files, const QSet<QString> &done);

    void addRoot(const QString &folder);

    QList<Root> m_roots;
    QString m_bookNamesPath;
    std::vector<std::unique_ptr<AddressBook>> m_books;
    QHash<QString, QString> m_bookNames; // book label -> canonical folder path
    bool m_bookNamesLoaded = false;
    QHash<QString, Entry> m_contacts;
    // What contacts() hands out, kept beside m_contacts: default contact monitors ask for it
    // once each, and a shared copy costs nothing.
    QMap<QString, Orvel::AbstractContact::Ptr> m_published;
    VCardWatcher m_watcher;
    QTimer m_changeTimer;
    QSet<QString> m_dirtyFolders;
    QSet<QString> m_dirtyFiles;
    QList<QPair<QString, QString>> m_loadQueue; // book path, file name
    int m_loadPosition = 0;
    std::unique_ptr<VCardFileNames::CardFileListing> m_listing;
    int m_listedBooks = 0;
    bool m_layoutDone = false;
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_success = true;
    QMap<QString, QString> m_readErrors;
    std::function<void(const QString &)> m_beforeReplace;
    std::function<void(const QString &)> m_replacing;
    int m_lockWaitMs;
    qint64 m_maxFileSize;
    mutable QString m_writeError;
};

#endif
