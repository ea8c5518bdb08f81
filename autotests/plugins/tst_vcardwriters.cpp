// Write-backs while other programs write into the same file: one appending cards in place (under
// flock(), as a cooperating writer does), one replacing the file by a rename (as synchronisers
// do, without any lock). Not one of their cards may be lost, however the writes interleave.

#include "vcardformat.h"
#include "vcardstore.h"

#include <Orvel/abstractcontact.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvel;

namespace
{
// Cards each of the other writers adds, and the longest the run may take.
constexpr int CardsPerWriter = 1500;
constexpr qint64 RunBudgetMs = 40000;

QByteArray card(const QByteArray &uid)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + uid + "\r\nEND:VCARD\r\n";
}

bool writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool sameInode(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

// Locks the file the path names, then appends: the lock is taken on what the path names once
// it is held, since the file may have been replaced while the writer waited.
bool appendLocked(const QByteArray &path, const QByteArray &data)
{
    for (;;) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        if (::flock(fd, LOCK_EX) == 0 && sameInode(fd, path)) {
            const bool written = writeAll(fd, data);
            ::close(fd);
            return written;
        }
        ::close(fd);
    }
}

bool appendByRename(const QByteArray &path, const QByteArray &data)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.readAll() + data;
    file.close();
    const QByteArray temporary = path + ".sync-tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, text);
    ::close(fd);
    return written && std::rename(temporary.constData(), path.constData()) == 0;
}
}

class VCardWritersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noCardOfOtherWritersLost();
};

void VCardWritersTest::noCardOfOtherWritersLost()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QLatin1String("/book");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder + QLatin1String("/shared.vcf"));
    {
        QFile file(QString::fromLocal8Bit(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(card("edited")) > 0);
    }
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(folder));
    qputenv("ORVEL_VCARD_BOOKS", QFile::encodeName(dir.path() + QLatin1String("/books")));
    VCardStore store;
    QSignalSpy loaded(&store, &VCardStore::loadFinished);
    QVERIFY(loaded.isValid());
    store.startLoading();
    QVERIFY(loaded.wait(30000));
    QVERIFY(store.contacts().contains(QStringLiteral("vcard://book/edited")));

    // The two writers take turns with each other (what one of them wrote is no concern here),
    // never with the store.
    std::mutex between;
    std::atomic<int> appended{0};
    std::atomic<int> renamed{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> stop{false};
    // Each writer writes once per write-back, at a point spread over it, so that their writes
    // fall all over the write-backs.
    std::atomic<int> sets{0};
    std::atomic<qint64> setNs{0};
    const auto nextSet = [&](std::mt19937 &random, int *seen) {
        while (!stop && sets.load() <= *seen) {
            std::this_thread::yield();
        }
        *seen = sets.load();
        const auto start = std::chrono::steady_clock::now();
        const auto delay = std::chrono::nanoseconds(std::uniform_int_distribution<qint64>(0, setNs.load())(random));
        while (!stop && std::chrono::steady_clock::now() - start < delay) {
            std::this_thread::yield();
        }
        return !stop;
    };
    std::thread appender([&]() {
        std::mt19937 random(1);
        int seen = 0;
        for (int i = 0; i < CardsPerWriter && nextSet(random, &seen); ++i) {
            std::lock_guard<std::mutex> turn(between);
            if (!appendLocked(path, card("appended-" + QByteArray::number(i)))) {
                failed = true;
                return;
            }
            ++appended;
        }
    });
    std::thread renamer([&]() {
        std::mt19937 random(2);
        int seen = 0;
        for (int i = 0; i < CardsPerWriter && nextSet(random, &seen); ++i) {
            std::lock_guard<std::mutex> turn(between);
            if (!appendByRename(path, card("renamed-" + QByteArray::number(i)))) {
                failed = true;
                return;
            }
            ++renamed;
        }
    });

    QElapsedTimer clock;
    clock.start();
    int written = 0;
    while ((appended < CardsPerWriter || renamed < CardsPerWriter) && !failed && clock.elapsed() < RunBudgetMs) {
        const auto start = std::chrono::steady_clock::now();
        written += store.writeProperty(QStringLiteral("vcard://book/edited"), AbstractContact::NameProperty,
                                       QStringLiteral("Edit %1").arg(sets.load()))
            ? 1
            : 0;
        setNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        ++sets;
    }
    stop = true;
    appender.join();
    renamer.join();
    QVERIFY(!failed);

    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QSet<QString> uids;
    for (const VCardCard &c : VCardFormat::parse(file.readAll()).cards) {
        uids.insert(c.uid());
    }
    QStringList lost;
    for (int i = 0; i < appended; ++i) {
        if (!uids.contains(QStringLiteral("appended-%1").arg(i))) {
            lost.append(QStringLiteral("appended-%1").arg(i));
        }
    }
    for (int i = 0; i < renamed; ++i) {
        if (!uids.contains(QStringLiteral("renamed-%1").arg(i))) {
            lost.append(QStringLiteral("renamed-%1").arg(i));
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cards lost in %3 writes: %4")
                                            .arg(lost.size())
                                            .arg(appended + renamed)
                                            .arg(sets.load())
                                            .arg(lost.mid(0, 20).join(QLatin1String(", ")))));
    QVERIFY(uids.contains(QStringLiteral("edited")));
    QVERIFY(written > 0);
}

QTEST_GUILESS_MAIN(VCardWritersTest)
#include "tst_vcardwriters.moc"
