// Feeds arbitrary ids to the "orvel-avatar" image provider, over a small address book whose
// persons have pictures of every kind. The first two bytes are the requested width and height,
// the rest is the id as UTF-8. A picture comes back exactly for the ids that name a person with
// one, whatever follows the "#", and at the size asked for.

#include "avatarimageprovider.h"

#include <Orvel/abstractcontact.h>
#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
using Orvel::AbstractContact;

QSet<QString> *s_withPicture = nullptr;

[[noreturn]] void mismatch(const char *what, const QString &id)
{
    fprintf(stderr, "avatar mismatch: %s for id \"%s\"\n", what, qPrintable(id));
    abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QImage square(Qt::GlobalColor color, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray bigEndian(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : type + data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return bigEndian(quint32(data.size())) + type + data + bigEndian(~crc);
}

// A 1-bit PNG that declares 16000 x 16000 pixels: a few KB, a gigabyte if decoded whole.
QByteArray hugePng()
{
    const quint32 side = 16000;
    const QByteArray rows(int(side * (1 + (side + 7) / 8)), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", bigEndian(side) + bigEndian(side) + QByteArray("\x01\x00\x00\x00\x00", 5))
        + pngChunk("IDAT", qCompress(rows, 9).mid(4)) + pngChunk("IEND", QByteArray());
}

// The person URI an id names: Base64 before the first "#", UTF-8 up to the first zero byte.
QString personUriOf(const QString &id)
{
    const auto decoded = QByteArray::fromBase64Encoding(id.section(QLatin1Char('#'), 0, 0).toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return QString();
    }
    const QByteArray text(decoded.decoded.constData());
    const QString uri = QString::fromUtf8(text);
    return uri.toUtf8() == text ? uri : QString();
}

// Whether the contacts the store finds for @p uri include one with a picture. The store is
// the judge of which ids name a person: it compares them as numbers, so "orvel://01" is person 1.
bool hasPicture(const QString &uri)
{
    if (uri.isEmpty()) {
        return false;
    }
    PersonManager *store = PersonManager::instance();
    const QString person = uri.startsWith(QLatin1String("orvel://")) ? uri : store->personUriForContact(uri);
    if (person.isEmpty()) {
        return s_withPicture->contains(uri);
    }
    const QStringList contacts = store->contactsForPersonUri(person);
    return std::any_of(contacts.cbegin(), contacts.cend(), [](const QString &contact) {
        return s_withPicture->contains(contact);
    });
}

void setUp()
{
    // Lives until exit, like the process's store and sources.
    static QTemporaryDir *dir = new QTemporaryDir;
    const QString pictureFile = dir->filePath(QStringLiteral("face.png"));
    square(Qt::blue, 5).save(pictureFile);
    const QString hugeFile = dir->filePath(QStringLiteral("huge.png"));
    QFile huge(hugeFile);
    if (!huge.open(QIODevice::WriteOnly) || huge.write(hugePng()) < 0) {
        abort();
    }
    huge.close();

    PersonManager::instance(QStringLiteral(":memory:"));
    Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
    static auto book = new OrvelTest::FakeAddressBook(QStringLiteral("fake"));
    auto picture = [](const QVariant &value) {
        return QVariantMap{{AbstractContact::NameProperty, QStringLiteral("someone")}, {AbstractContact::PictureProperty, value}};
    };
    book->add(QStringLiteral("fake://image"), picture(square(Qt::red, 3)));
    book->add(QStringLiteral("fake://file"), picture(QUrl::fromLocalFile(pictureFile)));
    // Refused by the bounded reader: too large to decode, or a file the contact may not name.
    book->add(QStringLiteral("fake://huge"), picture(QUrl::fromLocalFile(hugeFile)));
    book->add(QStringLiteral("fake://huge-bytes"), picture(hugePng()));
    QVariantMap foreign = picture(QUrl::fromLocalFile(pictureFile));
    foreign.insert(QStringLiteral("picture-local"), false);
    book->add(QStringLiteral("fake://foreign"), foreign);
    book->add(QStringLiteral("fake://missing"), picture(QUrl::fromLocalFile(dir->filePath(QStringLiteral("none.png")))));
    book->add(QStringLiteral("fake://remote"), picture(QUrl(QStringLiteral("https://example.org/face.png"))));
    book->add(QStringLiteral("fake://text"), picture(QStringLiteral("not a picture")));
    book->add(QStringLiteral("fake://none"), {{AbstractContact::NameProperty, QStringLiteral("no one")}});
    book->add(QStringLiteral("fake://\u00e9"), picture(square(Qt::green, 2)));
    book->setCompleteOnCreate(true);
    Orvel::PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), book->createSource()}});

    // orvel://1 has a picture through one of its contacts; orvel://2 has none.
    PersonManager::instance()->mergeContacts({QStringLiteral("fake://none"), QStringLiteral("fake://image")});
    PersonManager::instance()->mergeContacts({QStringLiteral("fake://text"), QStringLiteral("fake://gone")});

    s_withPicture = new QSet<QString>{QStringLiteral("fake://image"), QStringLiteral("fake://file"), QStringLiteral("fake://\u00e9")};
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app)
    qInstallMessageHandler(quiet);
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // Up to 31 by 31: big enough for every scaling case, small enough to stay fast.
    const QSize requested(data[0] % 32, data[1] % 32);
    const QString id = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), int(size - 2));

    AvatarImageProvider provider;
    QSize reported(-1, -1);
    const QPixmap pixmap = provider.requestPixmap(id, &reported, requested);
    const bool expectPicture = hasPicture(personUriOf(id));
    if (pixmap.isNull() == expectPicture) {
        mismatch(expectPicture ? "no picture" : "a picture nobody has", id);
    }
    if (pixmap.isNull()) {
        return 0;
    }
    if (reported != pixmap.size()) {
        mismatch("reported size differs from the picture's", id);
    }
    if ((requested.width() > 0 && pixmap.width() != requested.width()) || (requested.height() > 0 && pixmap.height() != requested.height())) {
        mismatch("not the requested size", id);
    }
    const int hash = id.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        QSize plainSize;
        const QPixmap plain = provider.requestPixmap(id.left(hash), &plainSize, requested);
        if (plain.toImage() != pixmap.toImage()) {
            mismatch("the part after \"#\" changed the answer", id);
        }
    }
    return 0;
}
