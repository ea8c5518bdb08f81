/*
 * Finds, examines and opens card files through POSIX calls, which take file names as plain bytes.
 * Names read from a folder become QStrings through fromBytes(), and each call that takes a path
 * turns it back through pathBytes(). Listing comes in two forms over the same entry test: a
 * visitor that runs in one go and can stop early, and a resumable listing that keeps its directory
 * open between calls.
 */
#include "vcardfilenames.h"

#include <QElapsedTimer>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr ushort EscapeBase = 0xdc00;

bool isValidUtf8(const QByteArray &bytes)
{
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
            return static_cast<uchar>(c) < 0x80;
        })) {
        return true;
    }
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    // Remaining characters mean a sequence cut off at the end, as in a name whose last byte is
    // 0xC3.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

VCardFileNames::State stateOf(const struct stat &info)
{
    VCardFileNames::State state;
    state.exists = true;
    state.regular = S_ISREG(info.st_mode);
    state.symlink = S_ISLNK(info.st_mode);
    state.size = info.st_size;
    // Seconds and nanoseconds in one number, so that two changes within the same second can still
    // differ.
    state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.inode = info.st_ino;
    state.device = info.st_dev;
    state.mode = info.st_mode;
    return state;
}
}

bool VCardFileNames::State::operator==(const State &other) const
{
    // Mode and symlink are not compared: a change of permissions alone leaves two states equal.
    // Two missing files are equal as well.
    return exists == other.exists && regular == other.regular && size == other.size && modifiedNs == other.modifiedNs
        && inode == other.inode && device == other.device;
}

bool VCardFileNames::State::operator!=(const State &other) const
{
    return !(*this == other);
}

QString VCardFileNames::fromBytes(const QByteArray &name)
{
    if (isValidUtf8(name)) {
        return QString::fromUtf8(name);
    }
    QString escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<uchar>(c);
        // One bad byte escapes all the high bytes of the name, valid sequences included: C3 A9 FF
        // becomes DCC3 DCA9 DCFF.
        escaped += byte < 0x80 ? QChar(byte) : QChar(ushort(EscapeBase + byte));
    }
    return escaped;
}

bool VCardFileNames::isUndecodable(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xff;
    });
}

QByteArray VCardFileNames::pathBytes(const QString &path)
{
    if (!isUndecodable(path)) {
        return path.toUtf8();
    }
    QByteArray bytes;
    QString run;
    for (const QChar c : path) {
        if (c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xff) {
            // The text gathered so far goes out before the byte, or the parts of the path would
            // change places.
            bytes += run.toUtf8();
            run.clear();
            bytes += char(c.unicode() - EscapeBase);
        } else {
            run += c;
        }
    }
    return bytes + run.toUtf8();
}

bool VCardFileNames::isCardFileName(const QString &name)
{
    return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive);
}

namespace
{
// Whether the entry is a card file; its name in @p name.
bool isCardFile(const QString &folder, const dirent *entry, QString *name)
{
    *name = VCardFileNames::fromBytes(QByteArray(entry->d_name));
    // Tested first, so that entries with other names never cost a stat.
    if (!VCardFileNames::isCardFileName(*name)) {
        return false;
    }
    // The type is known without a stat on most file systems; links are followed.
    return entry->d_type == DT_REG
        || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && VCardFileNames::stat(folder + QLatin1Char('/') + *name).regular);
}

// Calls @p found with each card file of @p folder until it returns false.
template<typename Found>
void visitCardFiles(const QString &folder, Found found)
{
    // A folder that cannot be opened looks the same as one without cards.
    DIR *dir = ::opendir(VCardFileNames::pathBytes(folder).constData());
    if (!dir) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        QString name;
        if (isCardFile(folder, entry, &name) && !found(name)) {
            break;
        }
    }
    ::closedir(dir);
}
}

QStringList VCardFileNames::cardFiles(const QString &folder)
{
    QStringList names;
    visitCardFiles(folder, [&names](const QString &name) {
        names.append(name);
        return true;
    });
    // readdir() returns entries in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

VCardFileNames::CardFileListing::CardFileListing(const QString &folder)
    : m_folder(folder)
    , m_dir(::opendir(pathBytes(folder).constData()))
{
}

VCardFileNames::CardFileListing::~CardFileListing()
{
    // Still open only if the listing was dropped before its end; readSome() clears the pointer
    // when it closes the folder.
    if (m_dir) {
        ::closedir(static_cast<DIR *>(m_dir));
    }
}

bool VCardFileNames::CardFileListing::readSome(qint64 budgetMs)
{
    // Also the answer for a folder that could not be opened, so a caller looping until true always
    // ends.
    if (!m_dir) {
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    // The clock is read every so many entries: reading it costs about as much as an entry.
    int sinceCheck = 0;
    while (const dirent *entry = ::readdir(static_cast<DIR *>(m_dir))) {
        QString name;
        if (isCardFile(m_folder, entry, &name)) {
            m_names.append(name);
        }
        // Entries that are not cards count too. Even a budget of 0 reads 256 entries a call, so
        // 600 entries then take three calls: 256, 256 and 88.
        if (++sinceCheck == 256) {
            sinceCheck = 0;
            if (clock.elapsed() >= budgetMs) {
                return false;
            }
        }
    }
    ::closedir(static_cast<DIR *>(m_dir));
    m_dir = nullptr;
    return true;
}

QStringList VCardFileNames::CardFileListing::takeSorted()
{
    std::sort(m_names.begin(), m_names.end());
    // Leaves the list empty, so a second call returns nothing. Before readSome() has returned
    // true, this is only part of the folder.
    return std::exchange(m_names, {});
}

bool VCardFileNames::hasCardFiles(const QString &folder)
{
    bool any = false;
    visitCardFiles(folder, [&any](const QString &) {
        any = true;
        // Stops the visit at the first card.
        return false;
    });
    return any;
}

VCardFileNames::State VCardFileNames::stat(const QString &path)
{
    struct stat info;
    // Follows links, so a link whose target is gone counts as missing; lstat() reports the link
    // itself.
    return ::stat(pathBytes(path).constData(), &info) == 0 ? stateOf(info) : State();
}

VCardFileNames::State VCardFileNames::lstat(const QString &path)
{
    struct stat info;
    return ::lstat(pathBytes(path).constData(), &info) == 0 ? stateOf(info) : State();
}

VCardFileNames::State VCardFileNames::fstat(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 ? stateOf(info) : State();
}

int VCardFileNames::openRegularFile(const QString &path, State *state)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(pathBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *state = State();
        return -1;
    }
    *state = fstat(fd);
    // Judged by the open descriptor, not the path, so the state belongs to the very file that will
    // be read, even if the path is replaced meanwhile.
    if (!state->regular) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    // The caller must close it.
    return fd;
}
