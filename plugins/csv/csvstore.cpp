/*
 * Keeps a set of live contacts in step with CSV files on disk. Both load() and reload() collect
 * the files, renew the watches, read the rows into a map keyed by URI and then compare that map
 * with the contacts already held. Watcher signals only start a timer, whose timeout runs reload().
 * m_contacts and m_published must keep the same keys and point to the same objects: the first
 * gives access to CsvContact for updates, the second is what callers receive.
 */
#include "csvstore.h"
#include "csv_debug.h"
#include "csvbook.h"
#include "csvcontact.h"
#include "csvtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace
{
// Larger files are not address books; reading them would only cost memory.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// Saves come in bursts (a spreadsheet's write, rename and touch).
constexpr int ReloadDelay = 150;

const QStringList csvFilter = {QStringLiteral("*.csv")};

QString cleanPath(const QString &path)
{
    // Symbolic links stay unresolved here, because canonicalFilePath() is empty for a path that
    // does not exist yet, and such a root must still be reported and watched.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}

CsvStore::CsvStore(QObject *parent)
    : QObject(parent)
{
    const QStringList configured = qEnvironmentVariable("ORVEL_CSV_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &path : configured) {
        m_roots.append({cleanPath(path), false});
    }
    // An unset variable and one holding nothing but colons both end here. Only this root is marked
    // as default, which lets filesOf() accept its absence without an error.
    if (m_roots.isEmpty()) {
        m_roots.append({cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/csv")), true});
    }

    // Each signal restarts the running timer, so a burst leads to one reload, 150 ms after its
    // last event.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(ReloadDelay);
    connect(&m_reloadTimer, &QTimer::timeout, this, &CsvStore::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
}

CsvStore::~CsvStore() = default;

QStringList CsvStore::paths() const
{
    QStringList paths;
    for (const Root &root : m_roots) {
        paths.append(root.path);
    }
    return paths;
}

void CsvStore::load()
{
    if (m_loaded) {
        return;
    }
    // Set before any work, so a slot that calls load() again during the signals returns at once,
    // and a failed load is not repeated. Nothing is watched before this point, so reload() cannot
    // run first and there are no old contacts to remove.
    m_loaded = true;
    Pass pass;
    const QStringList files = collectFiles(&pass);
    watch(files);
    changeOrAdd(readFiles(files, &pass));
    // Records the outcome of the initial load; reload() updates the error map but not this flag.
    m_success = pass.ok;
    setReadErrors(pass.errors);
}

bool CsvStore::isLoaded() const
{
    return m_loaded;
}

bool CsvStore::loadSucceeded() const
{
    return m_success;
}

QMap<QString, Orvel::AbstractContact::Ptr> CsvStore::contacts() const
{
    return m_published;
}

QMap<QString, QString> CsvStore::readErrors() const
{
    return m_readErrors;
}

void CsvStore::setReadErrors(const QMap<QString, QString> &errors)
{
    // Listeners hear of errors only when the map differs, not after every pass.
    if (errors != m_readErrors) {
        m_readErrors = errors;
        Q_EMIT readErrorsChanged();
    }
}

// The regular files to read, canonical and each once, in a stable order.
QStringList CsvStore::collectFiles(Pass *pass) const
{
    QStringList files;
    for (const Root &root : m_roots) {
        files += filesOf(root, pass);
    }
    // Paths are canonical by now, so a file named directly and also found through a configured
    // folder, or through a link, is read once, at its first place.
    files.removeDuplicates();
    return files;
}

QStringList CsvStore::filesOf(const Root &root, Pass *pass) const
{
    const QFileInfo info(root.path);
    // A file named directly is taken whatever its suffix; the *.csv filter applies to folders
    // only.
    if (info.isFile()) {
        return {info.canonicalFilePath()};
    }
    if (!info.isDir()) {
        // Nobody has to keep exports in the default folder.
        if (!root.isDefault) {
            qCWarning(ORVEL_CSV_LOG) << "Cannot find the CSV address book" << root.path;
            pass->ok = false;
            pass->errors.insert(root.path, tr("The file or folder does not exist"));
        }
        return {};
    }
    // Listing a folder needs read permission, and reaching the files in it needs execute
    // permission.
    if (!info.isReadable() || !info.isExecutable()) {
        qCWarning(ORVEL_CSV_LOG) << "Cannot read the CSV folder" << root.path;
        pass->ok = false;
        pass->errors.insert(root.path, tr("The folder cannot be read: permission denied"));
        return {};
    }
    QStringList files;
    // Subfolders are not entered. QDir matches name filters without regard to case by default, so
    // EXPORT.CSV is found too.
    const QFileInfoList entries = QDir(root.path).entryInfoList(csvFilter, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        files.append(entry.canonicalFilePath());
    }
    return files;
}

// Files of the same name are told apart by their paths; the label depends only on the set of
// files, never on their order.
QHash<QString, QString> CsvStore::bookLabels(const QStringList &files) const
{
    // All uses are counted before a label is given out. When two files share the label "work",
    // both get "work-" and their digest, and neither keeps the plain one. A second file of that
    // name therefore changes the URIs of the first one's contacts, which are then removed and
    // added anew.
    QHash<QString, int> uses;
    for (const QString &file : files) {
        ++uses[csvBookLabel(file)];
    }
    QHash<QString, QString> labels;
    for (const QString &file : files) {
        const QString label = csvBookLabel(file);
        labels.insert(file, uses.value(label) > 1 ? label + QLatin1Char('-') + csvPathDigest(file) : label);
    }
    return labels;
}

CsvStore::Rows CsvStore::readFiles(const QStringList &files, Pass *pass) const
{
    const QHash<QString, QString> labels = bookLabels(files);
    Rows rows;
    for (const QString &file : files) {
        readFile(file, labels.value(file), &rows, pass);
    }
    return rows;
}

void CsvStore::readFile(const QString &path, const QString &book, Rows *rows, Pass *pass) const
{
    QFile file(path);
    // Checked before opening, so an oversized file is never loaded. It gets an error entry but
    // leaves pass->ok alone.
    if (file.size() > MaxFileSize) {
        qCWarning(ORVEL_CSV_LOG) << "The CSV file is too large to be an address book:" << path;
        pass->errors.insert(path, tr("The file is too large to be an address book"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(ORVEL_CSV_LOG) << "Cannot read the CSV file" << path << file.errorString();
        pass->ok = false;
        pass->errors.insert(path, tr("The file cannot be read: %1").arg(file.errorString()));
        return;
    }
    const CsvText text = decodeCsvText(file.readAll());
    if (text.encoding == CsvEncoding::Windows1252) {
        qCDebug(ORVEL_CSV_LOG) << "Not UTF-8, read as Windows-1252:" << path;
    }
    const CsvRows read = readCsvRows(text.text);
    // Some other table that happens to end in .csv is only logged: neither pass->ok nor the error
    // map changes.
    if (!read.isAddressBook) {
        qCWarning(ORVEL_CSV_LOG) << "Not an address-book export, no column names a person:" << path;
        return;
    }
    const QStringList ids = csvRowIds(read.persons);
    const QString prefix = QLatin1String("csv://") + book + QLatin1Char('/');
    // Ids and persons run in parallel: ids.at(i) names persons.at(i).
    for (int i = 0; i < ids.size(); ++i) {
        rows->insert(prefix + ids.at(i), read.persons.at(i));
    }
}

void CsvStore::removeMissing(const Rows &rows)
{
    // The keys are copied first, so entries can be removed while looping. A file that could not be
    // read has no rows, so its contacts go as well.
    const QStringList known = m_contacts.keys();
    for (const QString &uri : known) {
        if (!rows.contains(uri)) {
            m_contacts.remove(uri);
            m_published.remove(uri);
            Q_EMIT contactRemoved(uri);
        }
    }
}

void CsvStore::changeOrAdd(const Rows &rows)
{
    // A row whose person equals the held one causes no signal.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const auto known = m_contacts.constFind(it.key());
        if (known == m_contacts.cend()) {
            QExplicitlySharedDataPointer<CsvContact> contact(new CsvContact(it.value()));
            m_contacts.insert(it.key(), contact);
            // The reference count lives in the object itself, so this second pointer shares
            // ownership with the one in m_contacts. Later, setPerson() changes the very object
            // that callers already hold.
            m_published.insert(it.key(), Orvel::AbstractContact::Ptr(contact.data()));
            // Emitted once both maps hold the contact, so a slot that calls contacts() finds it
            // there.
            Q_EMIT contactAdded(it.key(), m_published.value(it.key()));
        } else if ((*known)->person() != it.value()) {
            (*known)->setPerson(it.value());
            Q_EMIT contactChanged(it.key(), m_published.value(it.key()));
        }
    }
}

// The files themselves, the folders that hold them (a save by rename replaces the file), and
// the configured folders (a new export dropped in).
void CsvStore::watch(const QStringList &files)
{
    // A set, since many files may share one folder.
    QSet<QString> wanted;
    for (const QString &file : files) {
        wanted << file << QFileInfo(file).absolutePath();
    }
    for (const Root &root : qAsConst(m_roots)) {
        const QFileInfo info(root.path);
        if (info.isDir()) {
            wanted << root.path;
        } else if (!root.isDefault && QFileInfo(info.absolutePath()).isDir()) {
            // A configured export that is not there yet, or was just replaced.
            wanted << info.absolutePath();
        }
    }
    // Sorts paths into kept, stale and new. With A and B watched and B and C wanted, removing B
    // succeeds and it stays, A becomes stale, and C is left in the set to be added. The watcher
    // drops a file that was deleted or renamed away, so a replaced export counts as new here and
    // is watched again.
    QStringList current = m_watcher.files() + m_watcher.directories();
    QStringList stale;
    for (const QString &path : qAsConst(current)) {
        if (!wanted.remove(path)) {
            stale.append(path);
        }
    }
    // Both watcher calls print a warning when given an empty list.
    if (!stale.isEmpty()) {
        m_watcher.removePaths(stale);
    }
    if (!wanted.isEmpty()) {
        m_watcher.addPaths(QStringList(wanted.cbegin(), wanted.cend()));
    }
}

void CsvStore::reload()
{
    Pass pass;
    const QStringList files = collectFiles(&pass);
    // Watching comes before reading, so a write that lands during the read triggers another pass
    // instead of being missed.
    watch(files);
    const Rows rows = readFiles(files, &pass);
    // Removal comes first: a row whose URI changed is reported as removed before its new contact
    // is added.
    removeMissing(rows);
    changeOrAdd(rows);
    setReadErrors(pass.errors);
}
