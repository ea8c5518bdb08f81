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

Q_SIGNALS:
    void contactAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void contactRemoved(const QString &uri);

private:
    struct Root {
        QString path;
        bool isDefault = false;
    };
    using Rows = QMap<QString, CsvPerson>; // by contact URI

    QStringList collectFiles(bool *ok) const;
    QStringList filesOf(const Root &root, bool *ok) const;
    QHash<QString, QString> bookLabels(const QStringList &files) const;
    Rows readFiles(const QStringList &files, bool *ok) const;
    void readFile(const QString &path, const QString &book, Rows *rows, bool *ok) const;
    void removeMissing(const Rows &rows);
    void changeOrAdd(const Rows &rows);
    void watch(const QStringList &files);
    void reload();

    QList<Root> m_roots;
    QMap<QString, QExplicitlySharedDataPointer<CsvContact>> m_contacts;
    // What contacts() hands out, kept beside m_contacts: default contact monitors ask for it
    // once each, and a shared copy costs nothing.
    QMap<QString, Orvel::AbstractContact::Ptr> m_published;
    QFileSystemWatcher m_watcher;
    QTimer m_reloadTimer;
    bool m_loaded = false;
    bool m_success = true;
};

#endif
