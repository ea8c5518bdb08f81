#ifndef ORVEL_VCARDFILENAMES_H
#define ORVEL_VCARDFILENAMES_H

// Internal to the vCard data source: the files of address books by the bytes of their names.
//
// Qt's directory listing leaves out names that are not valid UTF-8, and QFile cannot open them.
// Such a name is held as a QString with each byte above 0x7f as a lone surrogate
// (U+DC80..U+DCFF), which no valid name decodes to, and turned back into the very bytes before
// the file is used.

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace VCardFileNames
{
struct State {
    bool exists = false;
    bool regular = false;
    bool symlink = false; // only from lstat()
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    mode_t mode = 0;

    bool operator==(const State &other) const;
    bool operator!=(const State &other) const;
};

QString fromBytes(const QByteArray &name);
QByteArray pathBytes(const QString &path);
/** Whether @p name came from bytes that are not valid UTF-8. */
bool isUndecodable(const QString &name);

/** Visible files ending in ".vcf", in any case, sorted; links to files included. */
QStringList cardFiles(const QString &folder);
bool hasCardFiles(const QString &folder);
bool isCardFileName(const QString &name);

/**
 * cardFiles() a few entries at a time, so that listing a folder of a hundred thousand cards
 * never holds the event loop for long.
 */
class CardFileListing
{
public:
    explicit CardFileListing(const QString &folder);
    ~CardFileListing();
    CardFileListing(const CardFileListing &) = delete;
    CardFileListing &operator=(const CardFileListing &) = delete;

    /** Reads entries for about @p budgetMs; true once the whole folder is read. */
    bool readSome(qint64 budgetMs);
    /** The names read, sorted as cardFiles() sorts them. */
    QStringList takeSorted();

private:
    QString m_folder;
    void *m_dir = nullptr;
    QStringList m_names;
};

State stat(const QString &path);
State lstat(const QString &path);
State fstat(int fd);
/** Opens a regular file for reading without blocking on FIFOs and devices; -1 otherwise. */
int openRegularFile(const QString &path, State *state);
}

#endif
