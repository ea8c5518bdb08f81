#ifndef ORVEL_PERSONMANAGER_H
#define ORVEL_PERSONMANAGER_H

#include <Orvel/orvelcore_export.h>

#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class PersonManagerPrivate;
namespace Orvel
{
class PersonNames;
}

/**
 * The persistent links between contacts and the persons they were merged into.
 *
 * The links live in one SQLite file shared by every process of the user. A contact without a
 * link is a person of its own, named by its contact URI; linked contacts that share a person
 * id form the person "orvel://<id>". Use it from the thread that first called instance().
 *
 * The signals report this process's own merges and unmerges as they happen and, once anyone
 * reads all links or connects to them, the links that other processes commit to the file too,
 * within a fraction of a second, through the event loop (the file is watched; nothing runs
 * while it is quiet).
 */
class ORVELCORE_EXPORT PersonManager : public QObject
{
    Q_OBJECT
public:
    /**
     * The store of this process, created on the first call on @p databasePath, or on
     * "orvel/persondb" below the generic data location when none is given. Later calls ignore
     * the path; one that names another file is warned about once. The instance is never deleted.
     */
    static PersonManager *instance(const QString &databasePath = QString());

    /**
     * Opens or creates the database file at @p databasePath. A file that cannot be opened is
     * reported with a warning; the store then reads nothing and every merge fails.
     */
    explicit PersonManager(const QString &databasePath, QObject *parent = nullptr);
    ~PersonManager() override;

    /** Every link: person URI to contact URI, one entry per linked contact. */
    QMultiHash<QString, QString> allPersons() const;

    /** The contact URIs of the person @p personUri; empty for anything but a "orvel://" URI. */
    QStringList contactsForPersonUri(const QString &personUri) const;

    /** The person URI of the linked contact @p contactUri, or a null string. */
    QString personUriForContact(const QString &contactUri) const;

    /**
     * Why the latest read, merge or unmerge of this store failed, as the database put it; an
     * empty string when it succeeded. Tells an empty or unlinked answer from one that could
     * not be read (a file that is not a database, a lock held past the wait).
     */
    QString lastError() const;

    /**
     * Why the database file could not be opened or given the store's tables (as SQLite or the
     * system put it: "file is not a database", "database or disk is full", "unable to open
     * database file (permission denied)"); empty when it could. While it is not empty, every
     * read comes back empty with this as lastError() and every change fails.
     */
    QString openError() const;

    /** Whether a user decided that the two contacts belong to different people. */
    bool isKeptApart(const QString &contactUri, const QString &otherContactUri) const;

    /** The contacts that @p contactUri is kept apart from, in URI order. */
    QStringList keptApartFrom(const QString &contactUri) const;

    /** Every decision to keep two contacts apart, each pair once, the lesser URI first. */
    QList<QPair<QString, QString>> allKeptApart() const;

Q_SIGNALS:
    /** @p contactUri left its person and is now a person of its own. */
    void contactRemovedFromPerson(const QString &contactUri);

    /** @p contactUri now belongs to the person @p newPersonUri. */
    void contactAddedToPerson(const QString &contactUri, const QString &newPersonUri);

    /** The two contacts are now kept apart: they belong to different people. */
    void contactsKeptApart(const QString &contactUri, const QString &otherContactUri);

    /** The decision to keep the two contacts apart was forgotten (or undone by a merge). */
    void keepApartForgotten(const QString &contactUri, const QString &otherContactUri);

public Q_SLOTS:
    /**
     * Merges contact URIs and person URIs into one person, all or nothing.
     *
     * A new person is named after the first contact of @p ids (see PersonsModel's
     * FormattedNameRole); a person that takes in others keeps its name.
     *
     * The first person URI among @p ids is kept and takes the contacts of the others; a person
     * URI that names nobody (never merged, or dissolved, also by another process while this
     * merge waited for the file) fails the merge with lastError() "unknown person URI". Without
     * one, a new person is made, with an id that this file never handed out before, so that an
     * id an application saved never comes to name someone else (only once the highest possible
     * id is taken are free ones used again). Returns the person URI, or a null string when fewer than two
     * ids are given or the merge failed (for instance because a contact already belongs to a
     * person), in which case nothing changed and nothing is emitted.
     */
    QString mergeContacts(const QStringList &ids);

    /**
     * Takes the contact @p id out of its person, or dissolves the person @p id ("orvel://...").
     * Returns false when the database could not be changed; unmerging a contact that belongs to
     * no person is not a failure.
     */
    bool unmergeContact(const QString &id);

    /**
     * Records that the contacts @p contactUri and @p otherContactUri belong to different
     * people: the duplicates finder never suggests a pair of persons that holds them. Person
     * URIs stand for every contact of the person. The decision lasts until it is forgotten or
     * the contacts are merged into one person. Returns false when nothing could be recorded
     * (one contact given twice, a database failure).
     */
    bool keepApart(const QString &contactUri, const QString &otherContactUri);

    /** Forgets the decision on the two contacts (or persons); false when the file could not be changed. */
    bool forgetKeepApart(const QString &contactUri, const QString &otherContactUri);

protected:
    /**
     * Starts following other processes' changes to the database file when the first receiver
     * connects to contactAddedToPerson() or contactRemovedFromPerson().
     */
    void connectNotify(const QMetaMethod &signal) override;

private:
    bool unmergePerson(const QString &personUri);

    friend class Orvel::PersonNames;

    Q_DISABLE_COPY(PersonManager)
    const std::unique_ptr<PersonManagerPrivate> d;
};

#endif
