// A contact's picture costs what a picture of at most 4096 x 4096 pixels costs, whatever its
// header declares, on every path that shows it: the persons model, PersonData, the QML avatar
// provider, the details view and `orvel show`. The cost is the peak memory of the decoding.

#include "avatarimageprovider.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

extern char **environ;

using Orvel::AbstractContact;

namespace
{
// Far below the gigabyte a 16000 x 16000 picture takes decoded, far above the 64 MB of the
// largest one allowed.
constexpr qint64 PeakLimitKb = 200 * 1024;

QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A black 1-bit PNG of side x side pixels: 31 KB for 16000, a gigabyte decoded at 32 bits.
QByteArray hugePng(int side)
{
    const QByteArray header = bigEndian(quint32(side)) + bigEndian(quint32(side)) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const QByteArray rows(side * (1 + (side + 7) / 8), '\0');
    const QByteArray deflated = qCompress(rows, 9).mid(4); // a zlib stream without Qt's length
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8);
    for (const auto &chunk : {std::make_pair(QByteArray("IHDR"), header), std::make_pair(QByteArray("IDAT"), deflated),
                              std::make_pair(QByteArray("IEND"), QByteArray())}) {
        // The CRC is computed over type and data; Qt's PNG reader checks it.
        QByteArray body = chunk.first + chunk.second;
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : body) {
            crc ^= static_cast<unsigned char>(c);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        png += bigEndian(quint32(chunk.second.size())) + body + bigEndian(~crc);
    }
    return png;
}

// A 64 x 64 JPEG whose frame header declares 16000 x 16000 pixels: under a kilobyte, and a
// decoder that believes it fills a gigabyte.
QByteArray hugeJpeg()
{
    QByteArray jpeg = encoded(filled(QSize(64, 64)), "JPEG");
    const int frame = jpeg.indexOf("\xff\xc0");
    const QByteArray side = QByteArray(1, char(16000 >> 8)) + char(16000 & 0xff);
    jpeg.replace(frame + 5, 4, side + side);
    return jpeg;
}

qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// How far the resident size of this process rose above where it was while @p work ran, in KB,
// or -1 when the peak cannot be reset (not Linux).
qint64 peakGrowthKb(const std::function<void()> &work)
{
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            return -1;
        }
    }
    const qint64 before = statusKb("VmHWM");
    work();
    return statusKb("VmHWM") - before;
}

struct ChildRun {
    int exitCode = -1;
    qint64 peakKb = -1;
    QByteArray out;
};

// Runs @p program and waits for it, with its own peak resident size (wait4 gives that of the
// one child; RUSAGE_CHILDREN would keep the largest of all children so far).
ChildRun runChild(const QStringList &arguments, const QString &outputPath)
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments) {
        bytes.push_back(QFile::encodeName(argument));
    }
    std::vector<char *> argv;
    for (QByteArray &argument : bytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = QFile::encodeName(outputPath);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly)) {
        run.out = file.readAll();
    }
    return run;
}
}

class PictureLimitsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void boundedOnEveryPath_data();
    void boundedOnEveryPath();

private:
    QModelIndex personRow(const QString &contactUri) const;

    QTemporaryDir m_dir;
    OrvelTest::FakeAddressBook m_book;
    QMap<QString, QByteArray> m_pictures;
    Orvel::PersonsModel *m_model = nullptr;
};

void PictureLimitsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    if (peakGrowthKb([] {}) < 0) {
        QSKIP("the peak resident size cannot be reset here");
    }

    const QByteArray normal = encoded(filled(QSize(40, 30)), "PNG");
    m_pictures = {
        {QStringLiteral("huge PNG"), hugePng(16000)},
        {QStringLiteral("huge JPEG"), hugeJpeg()},
        {QStringLiteral("truncated"), normal.left(normal.size() / 2)},
        {QStringLiteral("garbage"), QByteArray("GIF89a but then nothing of the sort, only text")},
        {QStringLiteral("normal"), normal},
    };
    QVERIFY(m_pictures.value(QStringLiteral("huge PNG")).size() < 64 * 1024);

    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("books/mine")));
    m_book.setCompleteOnCreate(true);
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        const QString name = QString(it.key()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString path = m_dir.filePath(name + QStringLiteral(".picture"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), qint64(it.value().size()));
        file.close();
        m_book.add(QStringLiteral("fake://") + name,
                   {{AbstractContact::NameProperty, it.key()}, {AbstractContact::PictureProperty, QUrl::fromLocalFile(path)}});

        QFile card(m_dir.filePath(QStringLiteral("books/mine/%1.vcf").arg(name)));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + name.toUtf8() + "\r\nFN:" + it.key().toUtf8() + "\r\nPHOTO;ENCODING=b:"
                   + it.value().toBase64() + "\r\nEND:VCARD\r\n");
    }
    Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});

    m_model = new Orvel::PersonsModel(this);
    new QAbstractItemModelTester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest, m_model);
    QSignalSpy initialized(m_model, &Orvel::PersonsModel::modelInitialized);
    QVERIFY(initialized.count() > 0 || initialized.wait(30000));
}

QModelIndex PictureLimitsTest::personRow(const QString &contactUri) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (index.data(Orvel::PersonsModel::PersonUriRole).toString() == contactUri) {
            return index;
        }
    }
    return QModelIndex();
}

void PictureLimitsTest::boundedOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("picture");

    for (const char *path : {"model decoration", "PersonData photo", "avatar provider", "details view", "orvel show"}) {
        for (const char *picture : {"huge PNG", "huge JPEG", "truncated", "garbage", "normal"}) {
            QTest::addRow("%s, %s", path, picture) << QString::fromLatin1(path) << QString::fromLatin1(picture);
        }
    }
}

// Each path's picture stays within the limit of 4096 pixels a side, and decoding it never
// holds anything near the size its header declares; what cannot be read is no picture.
void PictureLimitsTest::boundedOnEveryPath()
{
    QFETCH(QString, path);
    QFETCH(QString, picture);
    const QString name = QString(picture).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString uri = QStringLiteral("fake://") + name;

    // The size of what the path shows, or an invalid size for no picture (a placeholder).
    QSize shown;
    qint64 peakKb = -1;
    if (path == QLatin1String("orvel show")) {
        const ChildRun run = runChild({QStringLiteral(ORVEL_TOOL), QStringLiteral("--db"), m_dir.filePath(QStringLiteral("persons.db")),
                                       QStringLiteral("--source-dir"), m_dir.filePath(QStringLiteral("books")), QStringLiteral("show"),
                                       QStringLiteral("vcard://mine/") + name},
                                      m_dir.filePath(QStringLiteral("show.out")));
        QCOMPARE(run.exitCode, 0);
        peakKb = run.peakKb;
        const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n')).filter(QStringLiteral("  Picture: image "));
        if (!lines.isEmpty()) {
            const QStringList sides = lines.first().section(QLatin1Char(' '), -1).split(QLatin1Char('x'));
            shown = QSize(sides.value(0).toInt(), sides.value(1).toInt());
        }
    } else {
        const QModelIndex row = personRow(uri);
        QVERIFY(row.isValid());
        const qint64 growth = peakGrowthKb([&] {
            if (path == QLatin1String("model decoration")) {
                const QPixmap pixmap = row.data(Qt::DecorationRole).value<QPixmap>();
                shown = pixmap.size() == QSize(300, 300) ? QSize() : pixmap.size();
            } else if (path == QLatin1String("PersonData photo")) {
                const Orvel::PersonData person(uri);
                const QPixmap photo = person.photo();
                shown = photo.size() == QSize(300, 300) ? QSize() : photo.size();
            } else if (path == QLatin1String("avatar provider")) {
                AvatarImageProvider provider;
                QSize size;
                const QPixmap pixmap = provider.requestPixmap(QString::fromLatin1(uri.toUtf8().toBase64()), &size, QSize());
                shown = pixmap.isNull() ? QSize() : pixmap.size();
            } else {
                Orvel::PersonDetailsView view;
                auto *person = new Orvel::PersonData(uri, &view);
                view.setPerson(person);
                const QLabel *avatar = view.findChild<QLabel *>(QStringLiteral("avatarPixmapLabel"));
                QVERIFY(avatar);
                #if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
                const QSize label = avatar->pixmap().size();
#else
                const QSize label = avatar->pixmap(Qt::ReturnByValue).size();
#endif
                // The placeholder is square; the normal picture is 4:3.
                shown = label == QSize(96, 96) ? QSize() : label;
            }
        });
        peakKb = growth;
    }

    QVERIFY2(peakKb >= 0 && peakKb < PeakLimitKb, qPrintable(QStringLiteral("peak %1 KB").arg(peakKb)));
    QVERIFY2(shown.width() <= 4096 && shown.height() <= 4096, qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
    if (picture == QLatin1String("garbage")) {
        QVERIFY2(!shown.isValid(), "garbage gave a picture");
    } else if (picture == QLatin1String("normal")) {
        const QSize expected = path == QLatin1String("details view") ? QSize(96, 72) : QSize(40, 30);
        QCOMPARE(shown, expected);
    }
}

QTEST_MAIN(PictureLimitsTest)

#include "tst_picturelimits.moc"
