#ifndef ORVEL_VCARDBOOKNAMES_H
#define ORVEL_VCARDBOOKNAMES_H

// How the vCard data source names its address books, for the source itself and for the
// programs that must name a book before the source exists (the command's --vcard-book) or
// choose where the record of names lives (a person database of their own, --db).
//
// A book is named after its folder ("My Contacts" -> "my-contacts"). The record file keeps which
// folder holds each plain name, one "name<TAB>canonical path" a line; any other folder of that
// name is "<name>-<digest of its canonical path>".

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace VCardBookNames
{
/** The data source setting that names the record file. */
QString settingKey();

/**
 * The record file of @p settings' key, else the file ORVEL_VCARD_BOOKS names, else
 * $XDG_CONFIG_HOME/orvel/vcard-books.
 */
QString recordFile(const QVariantMap &settings);
/** The record file kept beside the person database @p databasePath. */
QString recordFileBeside(const QString &databasePath);

/** The record of @p file; empty when there is none. */
QHash<QString, QString> readRecord(const QString &file);

/**
 * The books of the root folder @p root: the folder itself when it holds cards or nothing else,
 * else its subfolders, less one that leads back to the root or to a subfolder already listed
 * (a link). None when the folder cannot be read.
 */
QStringList bookFolders(const QString &root);

/** The canonical path of @p path, or its clean absolute path while it does not exist. */
QString canonicalPath(const QString &path);
/** The folder's name as a host name (what QUrl accepts): lower case, other runs as one "-". */
QString plainName(const QString &folder);
/** The short digest that tells apart folders of the same plain name. */
QString pathDigest(const QString &path);

/**
 * The name the source gives @p folder with the names of @p record: its plain name when nobody
 * holds it yet or the folder does, else the plain name and the digest of its canonical path.
 */
QString bookName(const QString &folder, const QHash<QString, QString> &record);
}

#endif
