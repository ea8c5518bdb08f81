#ifndef ORVEL_CSVBOOK_H
#define ORVEL_CSVBOOK_H

#include "csvlayout.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The persons of one export's text, in row order. Rows that name nobody (empty rows, notes
// only) are left out. An empty text is an empty address book.
struct CsvRows {
    bool isAddressBook = true;
    QVector<CsvPerson> persons;
};
CsvRows readCsvRows(const QString &text);

// The ids of the persons of one book. An id is a digest of what identifies the person (the
// name and the addresses, or the numbers when there is neither), so it does not move when
// rows are inserted, removed or reordered, nor when a number is edited. Identical persons are
// told apart by a suffix counting them in row order.
QStringList csvRowIds(const QVector<CsvPerson> &persons);

// The book part of a contact URI: the file's name without its extension, lower-cased to
// letters, digits and "-".
QString csvBookLabel(const QString &filePath);
// What tells two books of the same label apart.
QString csvPathDigest(const QString &canonicalPath);

#endif
