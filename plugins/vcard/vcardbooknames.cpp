/*
 * Finds the address book folders under a root and gives each a name made from its folder name. The
 * record maps a name to the canonical path of the folder that owns it. A caller loads it with
 * readRecord() and passes it to bookName(), which adds a path digest when another folder owns the
 * plain name. These functions only read the record.
 */
#include "vcardbooknames.h"
#include "vcardfilenames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace VCardBookNames
{
QString settingKey()
{
    return QStringLiteral("bookNames");
}

// Kept with the settings rather than as a cache: losing it could hand a name to another folder.
QString recordFile(const QVariantMap &settings)
{
    const QString given = settings.value(settingKey()).toString();
    if (!given.isEmpty()) {
        return given;
    }
    const QString chosen = qEnvironmentVariable("ORVEL_VCARD_BOOKS");
    if (!chosen.isEmpty()) {
        return chosen;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/orvel/vcard-books");
}

// The names go with the links that use them: trying a database of one's own on other folders
// never renames the user's books.
QString recordFileBeside(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + QLatin1String(".vcard-books");
}

// A file that cannot be opened gives an empty record, with which bookName() returns plain names
// throughout.
QHash<QString, QString> readRecord(const QString &file)
{
    QHash<QString, QString> names;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        return names;
    }
    while (!input.atEnd()) {
        QString line = QString::fromUtf8(input.readLine());
        if (line.endsWith(QLatin1Char('\n'))) {
            line.chop(1);
        }
        // Splitting at the first tab lets a path contain tabs itself. Lines without a tab or with
        // an empty name are skipped; of two lines for one name, the later wins.
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0) {
            names.insert(line.left(tab), line.mid(tab + 1));
        }
    }
    return names;
}

QString canonicalPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the cleaned absolute path
    // stands in.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

QString plainName(const QString &folder)
{
    QString base;
    // "My Contacts (2)" becomes "my-contacts-2": a run of other characters gives one dash, and
    // none at either end.
    for (const QChar c : QFileInfo(folder).fileName().toLower()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (plain) {
            base += c;
        } else if (!base.isEmpty() && !base.endsWith(QLatin1Char('-'))) {
            base += QLatin1Char('-');
        }
    }
    while (base.endsWith(QLatin1Char('-'))) {
        base.chop(1);
    }
    return base.isEmpty() ? QStringLiteral("addressbook") : base;
}

QString pathDigest(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

QString bookName(const QString &folder, const QHash<QString, QString> &record)
{
    const QString plain = plainName(folder);
    const QString canonical = canonicalPath(folder);
    const QString owner = record.value(plain);
    // If the record gives "work" to /a/work, /b/work gets "work-" and eight hex digits. Unrecorded
    // folders sharing a plain name all get it undigested.
    return owner.isEmpty() || owner == canonical ? plain : plain + QLatin1Char('-') + pathDigest(canonical);
}

QStringList bookFolders(const QString &root)
{
    const QFileInfo info(root);
    if (!info.isDir() || !info.isReadable()) {
        return {};
    }
    if (VCardFileNames::hasCardFiles(root)) {
        return {root};
    }
    const QStringList subfolders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (subfolders.isEmpty()) {
        // An empty root is still a book, just one without cards yet.
        return {root};
    }
    const QString rootCanonical = canonicalPath(root);
    QSet<QString> seen = {rootCanonical};
    QStringList books;
    for (const QString &name : subfolders) {
        const QString path = root + QLatin1Char('/') + name;
        const QString canonical = canonicalPath(path);
        // Skips links to the root, to a folder already listed, or to a parent: for root
        // /home/a/cards, a link to /home/a would bring the root in again. The added slash keeps
        // /home/a/car from matching.
        if (seen.contains(canonical) || rootCanonical.startsWith(canonical + QLatin1Char('/'))) {
            continue;
        }
        seen.insert(canonical);
        books.append(path);
    }
    return books;
}
}
