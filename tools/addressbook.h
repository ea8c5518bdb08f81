#ifndef ORVEL_TOOL_ADDRESSBOOK_H
#define ORVEL_TOOL_ADDRESSBOOK_H

#include <Orvel/abstractcontact.h>

#include <QHash>
#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QStringList>

#include <memory>

class Console;
class PersonManager;

namespace Orvel
{
class Job;
class PersonsModel;
}

// One person as the listing commands print it.
struct PersonSummary {
    QString uri;
    QString name;
    QStringList contactUris;
    QStringList emails;
};

// The person store and the persons model of every data source, loaded and ready.
class AddressBook : public QObject
{
    Q_OBJECT
public:
    struct Settings {
        QString databasePath; // empty: the library's default file
        QStringList sourceDirs;
        QStringList sourceIds; // empty: every data-source plugin
        int timeoutSeconds = 60;
        bool linksMayFail = false; // go on with every contact unlinked when the links cannot be read
        QString vcardBook; // only the vCard book of this name (as its URIs carry it), where new contacts go
    };

    explicit AddressBook(Console *console, QObject *parent = nullptr);
    ~AddressBook() override;

    /**
     * Opens the store, loads the data sources and waits until every source has loaded.
     * On failure returns false with one line in @p error.
     */
    bool open(const Settings &settings, QString *error);

    PersonManager *store() const;
    Orvel::PersonsModel *model() const;

    /** Every contact the sources list now. */
    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    /** The row of the person that @p uri names: a person URI, or a contact of the person. */
    QModelIndex personIndex(const QString &uri) const;
    /** The contact URI of a contact row. */
    QString contactUri(const QModelIndex &contactRow) const;

    PersonSummary summary(const QModelIndex &personRow) const;
    /** Every person row, sorted by name, then by URI. */
    QList<QModelIndex> sortedPersons() const;
    /** Orders person rows as sortedPersons() does. */
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const;

    /** Starts @p job and runs the event loop until it has finished. */
    void run(Orvel::Job *job);

    /** Where the contacts come from, for a reader: the vCard folders and the other sources. */
    QString contactPlaces() const;

private:
    struct ReadError {
        QString source;
        QString path;
        QString message;
    };

    QStringList vcardFolders() const;
    QString vcardBookFolder(const QString &name) const;
    QString vcardBookNamesFile() const;
    QList<ReadError> readErrors() const;
    bool nothingCouldBeRead(const QList<ReadError> &errors) const;
    bool namedSourceFailed(const QList<ReadError> &errors) const;
    void reportReadErrors(const QList<ReadError> &errors, bool nothingRead);

    Console *const m_console;
    Settings m_settings;
    std::unique_ptr<Orvel::PersonsModel> m_model;
    PersonManager *m_store = nullptr;
    mutable QHash<const Orvel::AbstractContact *, QString> m_uriOfContact;
};

#endif
