#ifndef ORVELBENCH_DATASET_H
#define ORVELBENCH_DATASET_H

#include "benchsource.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

namespace OrvelBench
{

// A synthetic address book: realistic names of which about one in ten is shared with another
// contact, and one contact in ten linked into a person of two or three contacts.
struct Dataset {
    int contactCount = 0;
    int personCount = 0; // rows of a persons model over it
    QVector<QString> uris; // in ascending order
    QVector<QString> names;
    QVector<QExplicitlySharedDataPointer<BenchContact>> contacts;
    ContactMap map;
    QVector<QPair<QString, int>> links; // contact URI, person id
    QStringList mergedPersonUris;
    QStringList unlinkedUris;
    qint64 heapBytes = 0; // heap the contacts and their map take
};

Dataset makeDataset(int contactCount);

// Bytes of heap in use, from the allocator's own statistics (small blocks and mapped ones).
qint64 heapInUse();

// The contact count whose dataset gives a persons model of @p personCount rows.
int contactCountForPersons(int personCount);

QString contactUri(int number);

// Writes @p count one-card vCard 3.0 files into @p folder; returns the bytes written.
qint64 writeVCardFolder(const QString &folder, const Dataset &dataset, int count);

// A connection of its own to the person database, through SQLite's C API: it writes the
// links of a dataset, and serves as the floor for the store's lookups.
class LinkTable
{
public:
    explicit LinkTable(const QString &path);
    ~LinkTable();
    LinkTable(const LinkTable &) = delete;
    LinkTable &operator=(const LinkTable &) = delete;

    bool isOpen() const;
    // Replaces every row with the links of @p dataset, in one transaction.
    bool replaceLinks(const Dataset &dataset);
    int rowCount() const;

    // The store's lookup of a contact's person, prepared for every call as the store does.
    QString personUriForContact(const QByteArray &contactUri) const;
    // The same with one statement prepared once and reset between calls.
    QString personUriForContactReused(const QByteArray &contactUri);

    // What the store does to merge two contacts of no person, in one transaction: take the
    // next person id, then insert both links. Statements are prepared for every call, as the
    // store's are; false when any step fails.
    bool mergeContacts(const QByteArray &first, const QByteArray &second);

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_lookup = nullptr;
};

}

#endif
