#ifndef ORVEL_CSVSTORE_H
#define ORVEL_CSVSTORE_H

#include <Orvel/abstractcontact.h>
#include "csvlayout.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

class CsvContact;

// The exports the CSV source reads and the contacts of their rows. Lives as long as its source;
// monitors come and go.
//
//   ORVEL_CSV_PATH ──> files, and folders of *.csv files ──> one book per file ──> rows
//
// Contact URIs are "csv://<book>/<id>" (see csvRowIds). A change on disk re-reads every file
// and reports the difference, contact by contact.
class CsvStore : public QObject
{
    Q_OBJECT
public:
    /** Reads the paths from ORVEL_CSV_PATH, or uses the default folder. */
    explicit CsvStore(QObject *parent = nullptr);
    ~CsvStore() override;

    QStringList paths() const;

    /** Reads every file, once; later calls do nothing. */
    void load();
    bool isLoaded() const;
    bool loadSucceeded() const;

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() const;

    /** The paths that could not be read, with what went wrong. */
    QMap<QString, QString> readErrors() const;

Q_SIGNALS:
    void contactAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactRemoved(const QString &uri);
    void readErrorsChanged();

private:
    struct Root {
        QString path;
        bool isDefault = false;
    };
    using Rows = QMap<QString, CsvPerson>; // by contact URI
    // What one pass over the files met: ok is false when a given path or a file could not be
    // read at all (an export that is no address book, or too large, still counts as read).
    struct Pass {
        bool ok = true;
        QMap<QString, QString> errors;
    };

    QStringList collectFiles(Pass *pass) const;
    QStringList filesOf(const Root &root, Pass *pass) const;
    QHash<QString, QString> bookLabels(const QStringList &files) const;
    Rows readFiles(const QStringList &files, Pass *pass) const;
    void readFile(const QString &path, const QString &book, Rows *rows, Pass *pass) const;
    void removeMissing(const Rows &rows);
    void changeOrAdd(const Rows &rows);
    void watch(const QStringList &files);
    void reload();
    void setReadErrors(const QMap<QString, QString> &errors);

    QList<Root> m_roots;
    QMap<QString, QExplicitlySharedDataPointer<CsvContact>> m_contacts;
    // What contacts() hands out, kept beside m_contacts: default contact monitors ask for it
    // once each, and a shared copy costs nothing.
    QMap<QString, Orvel::AbstractContact::Ptr> m_published;
    QFileSystemWatcher m_watcher;
    QTimer m_reloadTimer;
    bool m_loaded = false;
    bool m_success = true;
    QMap<QString, QString> m_readErrors;
};

#endif
