#include "vcarddatasource.h"
#include "vcardformat.h"

#include "abstracteditablecontact.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <memory>

using namespace Orvel;

namespace
{
QByteArray testData(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "missing test data" << name;
        return QByteArray();
    }
    return file.readAll();
}

QByteArray simpleCard(const QString &uid, const QString &name, const QString &extra = QString())
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!uid.isEmpty()) {
        card += "UID:" + uid.toUtf8() + "\r\n";
    }
    return card + "FN:" + name.toUtf8() + "\r\n" + extra.toUtf8() + "END:VCARD\r\n";
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What synchronisers do: write a temporary file beside the card, then rename it over the card.
bool replaceFile(const QString &path, const QByteArray &data)
{
    const QString temporary = path + QLatin1String(".part");
    return writeFile(temporary, data) && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


QByteArrayList untouchedLines(const QByteArray &data, const QByteArrayList &edited)
{
    QByteArrayList lines;
    const VCardFile file = VCardFormat::parse(data);
    for (const VCardCard &card : file.cards) {
        for (const VCardLine &property : card.properties) {
            if (!edited.contains(property.name)) {
                lines.append(property.raw);
            }
        }
    }
    return lines;
}

// A source over the given folders, with its all-contacts monitor.
class Loaded
{
public:
    explicit Loaded(const QStringList &folders)
    {
        if (folders.isEmpty()) {
            qunsetenv("ORVEL_VCARD_PATH");
        } else {
            qputenv("ORVEL_VCARD_PATH", QFile::encodeName(folders.join(QLatin1Char(':'))));
        }
        source = std::make_unique<VCardDataSource>(nullptr);
        monitor = source->allContactsMonitor();
    }

    bool waitForFetch()
    {
        if (monitor->isInitialFetchComplete()) {
            return true;
        }
        QSignalSpy spy(monitor.data(), &AllContactsMonitor::initialFetchComplete);
        return spy.isValid() && spy.wait(10000);
    }

    AbstractContact::Ptr contact(const QString &uri)
    {
        return monitor->contacts().value(uri);
    }

    QString name(const QString &uri)
    {
        const AbstractContact::Ptr c = contact(uri);
        return c ? c->customProperty(AbstractContact::NameProperty).toString() : QString();
    }

    std::unique_ptr<VCardDataSource> source;
    QSharedPointer<AllContactsMonitor> monitor;
};
}

class VCardDataSourceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initialFetch_data();
    void initialFetch();
    void missingFolderFailsTheFetch();
    void defaultFolder();
    void urisStableAcrossRestart();
    void duplicateUidsStayApart();
    void badFilesSkippedWithWarning();
    void liveAddChangeRemove();
    void liveIgnoresTemporaryFiles();
    void liveAddressBooksComeAndGo();
    void writeBack_data();
    void writeBack();
    void writeBackKeepsOutsideEdits();
    void writeBackRefusals();
    void addContact();
    void deleteContact();
    void deleteOneCardOfMany();
    void deleteRefusesUnlistedUris_data();
    void deleteRefusesUnlistedUris();
    void monitorOutlivesSource();
    void bundledSample();

private:
    QString path(const QString &relative) const
    {
        return m_dir->path() + QLatin1Char('/') + relative;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void VCardDataSourceTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void VCardDataSourceTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void VCardDataSourceTest::cleanup()
{
    m_dir.reset();
    qunsetenv("ORVEL_VCARD_PATH");
}

void VCardDataSourceTest::initialFetch_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("uris");

    QTest::newRow("one folder of cards") << QStringList{"flat"} << QStringList{"flat/alice.vcf", "flat/bob.vcf"}
                                         << QStringList{"vcard://flat/alice", "vcard://flat/bob"};
    QTest::newRow("one subfolder per address book")
        << QStringList{"dav"} << QStringList{"dav/work/alice.vcf", "dav/personal/bob.vcf", "dav/personal/carol.vcf"}
        << QStringList{"vcard://personal/bob", "vcard://personal/carol", "vcard://work/alice"};
    QTest::newRow("two folders of the same name")
        << QStringList{"a/contacts", "b/contacts"} << QStringList{"a/contacts/alice.vcf", "b/contacts/bob.vcf"}
        << QStringList{"vcard://contacts-2/bob", "vcard://contacts/alice"};
    QTest::newRow("folder name that is no host name")
        << QStringList{"My Contacts (old)"} << QStringList{"My Contacts (old)/alice.vcf"} << QStringList{"vcard://my-contacts-old/alice"};
    QTest::newRow("cards beside subfolders make the folder one book")
        << QStringList{"mixed"} << QStringList{"mixed/alice.vcf", "mixed/sub/bob.vcf"} << QStringList{"vcard://mixed/alice"};
}

// The fetch is asynchronous, reports success, and names contacts with parseable URIs.
void VCardDataSourceTest::initialFetch()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, uris);

    for (const QString &file : files) {
        QVERIFY(writeFile(path(file), simpleCard(QFileInfo(file).baseName(), QFileInfo(file).baseName())));
    }
    QStringList absolute;
    for (const QString &folder : folders) {
        absolute.append(path(folder));
    }
    Loaded loaded(absolute);
    QCOMPARE(loaded.source->sourceId(), QStringLiteral("vcard"));
    QVERIFY(!loaded.monitor->isInitialFetchComplete());
    QVERIFY(loaded.monitor->contacts().isEmpty());

    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());
    QVERIFY(loaded.waitForFetch());
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QCOMPARE(loaded.monitor->contacts().keys(), uris);
    QCOMPARE(added.count(), uris.size());
    for (const QString &uri : uris) {
        const QUrl url(uri);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), loaded.source->sourceId());
        QCOMPARE(url.toString(), uri);
        QCOMPARE(loaded.name(uri), uri.section(QLatin1Char('/'), -1));
    }

    // A second monitor of a loaded source still hears of the end of the fetch, later.
    loaded.monitor.reset();
    QSharedPointer<AllContactsMonitor> again = loaded.source->allContactsMonitor();
    QVERIFY(!again->isInitialFetchComplete());
    QCOMPARE(again->contacts().keys(), uris);
    QSignalSpy finished(again.data(), &AllContactsMonitor::initialFetchComplete);
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
}

void VCardDataSourceTest::missingFolderFailsTheFetch()
{
    QVERIFY(writeFile(path("good/alice.vcf"), simpleCard("alice", "Alice")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot read the address book folder \".*/missing\"$"));
    Loaded loaded({path("missing"), path("good")});
    QVERIFY(loaded.waitForFetch());
    QVERIFY(!loaded.monitor->initialFetchSuccess());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://good/alice"});
}

// Without ORVEL_VCARD_PATH the default folder is used; it need not exist until a card is added.
void VCardDataSourceTest::defaultFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks");
    QDir(folder).removeRecursively();
    Loaded loaded({});
    QVERIFY(loaded.waitForFetch());
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QVERIFY(loaded.monitor->contacts().isEmpty());

    QVERIFY(loaded.source->addContact({{AbstractContact::NameProperty, "First Contact"}}));
    QCOMPARE(loaded.monitor->contacts().size(), 1);
    const QString uri = loaded.monitor->contacts().firstKey();
    QVERIFY(uri.startsWith(QLatin1String("vcard://addressbooks/")));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QDir(folder).removeRecursively();
}

// Merge links are stored by URI: renaming a file or editing a card must not change it.
void VCardDataSourceTest::urisStableAcrossRestart()
{
    QVERIFY(writeFile(path("work/a.vcf"), simpleCard("uid-a", "Anna")));
    QVERIFY(writeFile(path("work/b.vcf"), simpleCard(QString(), "Bert")));
    QVERIFY(writeFile(path("work/multi.vcf"), simpleCard(QString(), "Carl") + simpleCard("uid/d?", "Dora")));

    QStringList before;
    {
        Loaded loaded({path("work")});
        QVERIFY(loaded.waitForFetch());
        before = loaded.monitor->contacts().keys();
    }
    QCOMPARE(before, (QStringList{"vcard://work/b.vcf/0", "vcard://work/multi.vcf/0", "vcard://work/uid%2Fd%3F", "vcard://work/uid-a"}));

    QVERIFY(QFile::remove(path("work/a.vcf")));
    QVERIFY(writeFile(path("work/renamed.vcf"), simpleCard("uid-a", "Anna Maria", "EMAIL:anna@example.org\r\n")));
    QVERIFY(writeFile(path("work/b.vcf"), simpleCard(QString(), "Bert", "EMAIL:bert@example.org\r\n")));
    Loaded loaded({path("work")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), before);
    QCOMPARE(loaded.name("vcard://work/uid-a"), QStringLiteral("Anna Maria"));
    QCOMPARE(loaded.contact("vcard://work/b.vcf/0")->customProperty(AbstractContact::EmailProperty).toString(),
             QStringLiteral("bert@example.org"));
}

void VCardDataSourceTest::duplicateUidsStayApart()
{
    QVERIFY(writeFile(path("work/a.vcf"), simpleCard("same", "First")));
    QVERIFY(writeFile(path("work/b.vcf"), simpleCard("same", "Second") + simpleCard("same", "Third")));
    QVERIFY(writeFile(path("home/c.vcf"), simpleCard("same", "Elsewhere")));
    Loaded loaded({path("work"), path("home")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(),
             (QStringList{"vcard://home/same", "vcard://work/b.vcf/0", "vcard://work/b.vcf/1", "vcard://work/same"}));
    QCOMPARE(loaded.name("vcard://work/same"), QStringLiteral("First"));
    QCOMPARE(loaded.name("vcard://work/b.vcf/1"), QStringLiteral("Third"));
}

void VCardDataSourceTest::badFilesSkippedWithWarning()
{
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QVERIFY(writeFile(path("book/good.vcf"), simpleCard("good", "Good")));
    QVERIFY(writeFile(path("book/photo.vcf"), png));
    QVERIFY(writeFile(path("book/letter.vcf"), "Dear all,\nnothing to see here.\n"));
    QVERIFY(writeFile(path("book/truncated.vcf"), simpleCard("whole", "Whole") + "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:half\r\nFN:Ha"));
    QVERIFY(writeFile(path("book/latin1.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:latin\r\nFN:Ren\xE9" "e\r\nEND:VCARD\r\n"));
    QVERIFY(writeFile(path("book/empty.vcf"), QByteArray()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/photo.vcf\" \"binary data\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/letter.vcf\" \"no vCard data\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/truncated.vcf\" \"truncated card\"$"));
    // Text not valid in its charset is read leniently: the card is shown, the file named.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Read text not valid in its character set as Windows-1252 in \".*/book/latin1.vcf\": 1 cards, 1 lines$"));

    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://book/good", "vcard://book/latin", "vcard://book/whole"}));
    QCOMPARE(loaded.name("vcard://book/latin"), QStringLiteral("Renée"));
}

void VCardDataSourceTest::liveAddChangeRemove()
{
    QVERIFY(writeFile(path("work/a.vcf"), simpleCard("a", "Anna")));
    Loaded loaded({path("work")});
    QVERIFY(loaded.waitForFetch());
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy changed(loaded.monitor.data(), &AllContactsMonitor::contactChanged);
    QSignalSpy removed(loaded.monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && changed.isValid() && removed.isValid());

    QVERIFY(writeFile(path("work/b.vcf"), simpleCard("b", "Bert")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("vcard://work/b"));
    const AbstractContact::Ptr bert = added.at(0).at(1).value<AbstractContact::Ptr>();
    QVERIFY(bert);
    QCOMPARE(loaded.contact("vcard://work/b").data(), bert.data());

    // changed in place, then replaced by a rename, then changed in place again
    const QStringList names = {"Bert B.", "Bertram", "Bertie"};
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray card = simpleCard("b", names.at(i));
        QVERIFY(i == 1 ? replaceFile(path("work/b.vcf"), card) : writeFile(path("work/b.vcf"), card));
        QTRY_COMPARE(changed.count(), i + 1);
        QCOMPARE(changed.at(i).at(0).toString(), QStringLiteral("vcard://work/b"));
        QCOMPARE(changed.at(i).at(1).value<AbstractContact::Ptr>().data(), bert.data());
        QCOMPARE(bert->customProperty(AbstractContact::NameProperty).toString(), names.at(i));
    }

    QVERIFY(QFile::remove(path("work/b.vcf")));
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("vcard://work/b"));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
    QCOMPARE(added.count(), 1);
    QCOMPARE(changed.count(), names.size());
}

void VCardDataSourceTest::liveIgnoresTemporaryFiles()
{
    Loaded loaded({path("work")});
    QVERIFY(QDir().mkpath(path("work")));
    QVERIFY(loaded.waitForFetch());
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());

    QVERIFY(writeFile(path("work/c.vcf.tmp"), simpleCard("c1", "Temporary")));
    QVERIFY(writeFile(path("work/c.tmp"), simpleCard("c2", "Temporary")));
    QVERIFY(writeFile(path("work/c"), simpleCard("c3", "No ending")));
    QVERIFY(writeFile(path("work/.c.vcf"), simpleCard("c4", "Hidden")));
    // Events arrive in order: once d is in, the others have been looked at.
    QVERIFY(writeFile(path("work/d.VCF"), simpleCard("d", "Dora")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("vcard://work/d"));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/d"});
}

void VCardDataSourceTest::liveAddressBooksComeAndGo()
{
    QVERIFY(writeFile(path("dav/work/a.vcf"), simpleCard("a", "Anna")));
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy removed(loaded.monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && removed.isValid());

    QVERIFY(writeFile(path("dav/family/x.vcf"), simpleCard("x", "Xena")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("vcard://family/x"));
    QVERIFY(writeFile(path("dav/family/y.vcf"), simpleCard("y", "Yann")));
    QTRY_COMPARE(added.count(), 2);

    QVERIFY(QDir(path("dav/family")).removeRecursively());
    QTRY_COMPARE(removed.count(), 2);
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
}

void VCardDataSourceTest::writeBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("expected");

    const QString sofia = QStringLiteral("vcard://book/7f1c2d3e-0a4b-4c5d-9e8f-112233445566");
    QTest::newRow("3.0 name") << "v30-carddav.vcf" << sofia << "name" << QVariant(QStringLiteral("Sofia Lindqvist-Berg, PhD"))
                              << QByteArray("FN") << QStringList{"Sofia Lindqvist-Berg, PhD"};
    QTest::newRow("3.0 preferred e-mail") << "v30-carddav.vcf" << sofia << "email" << QVariant("sofia@new.example") << QByteArray("EMAIL")
                                          << QStringList{"sofia@new.example", "sofia@home.example"};
    QTest::newRow("3.0 all e-mails") << "v30-carddav.vcf" << sofia << "all-email"
                                     << QVariant(QStringList{"one@example.org", "two@example.org", "three@example.org"}) << QByteArray("EMAIL")
                                     << QStringList{"one@example.org", "two@example.org", "three@example.org"};
    QTest::newRow("2.1 phone number, card of an export") << "v21-phone-export.vcf" << "vcard://book/v21-phone-export.vcf/0"
                                                         << "phoneNumber" << QVariant("+49 170 5550199") << QByteArray("TEL")
                                                         << QStringList{"+49 170 5550199", "+49 30 5550102"};
    QTest::newRow("2.1 non-ASCII name") << "v21-phone-export.vcf" << "vcard://book/v21-phone-export.vcf/0" << "name"
                                        << QVariant(QStringLiteral("Jörg Müller-Lüdenscheidt")) << QByteArray("FN")
                                        << QStringList{QStringLiteral("Jörg Müller-Lüdenscheidt")};
    QTest::newRow("4.0 all phone numbers") << "v40.vcf" << "vcard://book/urn%3Auuid%3A4fbe8971-0bc3-424c-9c26-36c3e1eff6b1"
                                           << "all-phoneNumber" << QVariant(QVariantList{"+34 600 000 000"}) << QByteArray("TEL")
                                           << QStringList{"+34 600 000 000"};
}

// A write rewrites the card's file under its own name, changes the one property, keeps the rest.
void VCardDataSourceTest::writeBack()
{
    QFETCH(QString, file);
    QFETCH(QString, uri);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, expected);

    const QString cardPath = path(QStringLiteral("book/") + file);
    QVERIFY(writeFile(cardPath, testData(file)));
    const QByteArray before = readFile(cardPath);
    const QString listKey = key.startsWith(QLatin1String("all-")) ? key : (key == "name" ? key : QStringLiteral("all-") + key);
    {
        Loaded loaded({path("book")});
        QVERIFY(loaded.waitForFetch());
        const AbstractContact::Ptr contact = loaded.contact(uri);
        QVERIFY(contact);
        auto *editable = dynamic_cast<AbstractEditableContact *>(contact.data());
        QVERIFY(editable);
        QSignalSpy changed(loaded.monitor.data(), &AllContactsMonitor::contactChanged);
        QVERIFY(changed.isValid());

        QVERIFY(editable->setCustomProperty(key, value));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), uri);
        QCOMPARE(contact->customProperty(listKey).toStringList(), expected);
    }

    QCOMPARE(QDir(path("book")).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    const QByteArray after = readFile(cardPath);
    QCOMPARE(untouchedLines(after, {line}), untouchedLines(before, {line}));

    Loaded restarted({path("book")});
    QVERIFY(restarted.waitForFetch());
    QVERIFY(restarted.contact(uri));
    QCOMPARE(restarted.contact(uri)->customProperty(listKey).toStringList(), expected);
}

// A card changed by someone else since it was read is edited as it is now on disk.
void VCardDataSourceTest::writeBackKeepsOutsideEdits()
{
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna", "NOTE:old\r\n")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    auto *editable = dynamic_cast<AbstractEditableContact *>(loaded.contact("vcard://book/a").data());
    QVERIFY(editable);
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna", "NOTE:new from the synchroniser\r\n")));
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
    QCOMPARE(readFile(path("book/a.vcf")), simpleCard("a", "Anna B.", "NOTE:new from the synchroniser\r\n"));
}

void VCardDataSourceTest::writeBackRefusals()
{
    const QByteArray data = simpleCard(QString(), "Anna") + simpleCard(QString(), "Bert");
    QVERIFY(writeFile(path("book/two.vcf"), data));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    auto *anna = dynamic_cast<AbstractEditableContact *>(loaded.contact("vcard://book/two.vcf/0").data());
    QVERIFY(anna);

    QVERIFY(!anna->setCustomProperty(AbstractContact::PresenceProperty, "available"));
    QVERIFY(!anna->setCustomProperty(AbstractContact::VCardProperty, QString::fromUtf8(simpleCard("x", "X"))));
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, "  "));
    // A NUL written raw would make the reader drop the whole file, both cards with it.
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Anna") + QChar(0) + QStringLiteral("B.")));
    QVERIFY(!anna->setCustomProperty(AbstractContact::AllEmailsProperty, QStringList{"a@example.org", QStringLiteral("b\x01@example.org")}));
    QVERIFY(!loaded.source->addContact({{AbstractContact::NameProperty, QStringLiteral("Nul") + QChar(0)}}));
    QCOMPARE(readFile(path("book/two.vcf")), data);
    QCOMPARE(QDir(path("book")).entryList(QDir::Files), QStringList{"two.vcf"});
    QCOMPARE(anna->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Anna"));

    // A card known only by its place is not edited once its place holds another card.
    QVERIFY(writeFile(path("book/two.vcf"), simpleCard(QString(), "Bert")));
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
    QCOMPARE(readFile(path("book/two.vcf")), simpleCard(QString(), "Bert"));
}

void VCardDataSourceTest::addContact()
{
    QVERIFY(writeFile(path("dav/work/a.vcf"), simpleCard("a", "Anna")));
    QVERIFY(QDir().mkpath(path("dav/personal")));
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());

    QVERIFY(!loaded.source->addContact({}));
    QVERIFY(loaded.source->addContact({{AbstractContact::NameProperty, "Nina Neu"},
                                       {AbstractContact::EmailProperty, "nina@example.org"},
                                       {AbstractContact::AllEmailsProperty, QStringList{"n.neu@example.com", "nina@example.org"}},
                                       {AbstractContact::AllPhoneNumbersProperty, QStringList{"+1 555 0100"}},
                                       {AbstractContact::GroupsProperty, QStringList{"Friends", "Book club, Tuesdays"}}}));
    QTRY_COMPARE(added.count(), 1);
    const QString uri = added.at(0).at(0).toString();
    QVERIFY(uri.startsWith(QLatin1String("vcard://personal/")));
    const QString uid = uri.mid(QStringLiteral("vcard://personal/").size());
    QCOMPARE(QDir(path("dav/personal")).entryList(QDir::Files | QDir::Hidden), QStringList{uid + ".vcf"});

    const AbstractContact::Ptr contact = added.at(0).at(1).value<AbstractContact::Ptr>();
    QCOMPARE(contact->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Nina Neu"));
    QCOMPARE(contact->customProperty(AbstractContact::AllEmailsProperty).toStringList(),
             (QStringList{"nina@example.org", "n.neu@example.com"}));
    QCOMPARE(contact->customProperty(AbstractContact::PhoneNumberProperty).toString(), QStringLiteral("+1 555 0100"));
    QCOMPARE(contact->customProperty(AbstractContact::GroupsProperty).toStringList(), (QStringList{"Friends", "Book club, Tuesdays"}));
    const QString text = contact->customProperty(AbstractContact::VCardProperty).toString();
    QVERIFY(text.contains(QLatin1String("VERSION:3.0\r\n")));
    QVERIFY(text.contains(QLatin1String("N:Neu;Nina;;;\r\n")));

    Loaded restarted({path("dav")});
    QVERIFY(restarted.waitForFetch());
    QCOMPARE(restarted.name(uri), QStringLiteral("Nina Neu"));
}

void VCardDataSourceTest::deleteContact()
{
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna")));
    QVERIFY(writeFile(path("book/b.vcf"), simpleCard("b", "Bert")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    QSignalSpy removed(loaded.monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(removed.isValid());

    QVERIFY(loaded.source->deleteContact("vcard://book/a"));
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("vcard://book/a"));
    QVERIFY(!QFile::exists(path("book/a.vcf")));
    QVERIFY(!loaded.source->deleteContact("vcard://book/a"));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://book/b"});
}

void VCardDataSourceTest::deleteOneCardOfMany()
{
    const QByteArray keep = simpleCard("keep", "Kept") + "\r\n";
    QVERIFY(writeFile(path("book/export.vcf"), simpleCard("gone", "Gone") + keep + simpleCard("last", "Last")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    const AbstractContact::Ptr kept = loaded.contact("vcard://book/keep");
    QVERIFY(loaded.source->deleteContact("vcard://book/gone"));
    QCOMPARE(readFile(path("book/export.vcf")), keep + simpleCard("last", "Last"));
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://book/keep", "vcard://book/last"}));
    QCOMPARE(loaded.contact("vcard://book/keep").data(), kept.data());
}

void VCardDataSourceTest::deleteRefusesUnlistedUris_data()
{
    QTest::addColumn<QString>("uri");
    QTest::newRow("unknown UID in a known book") << "vcard://book/nobody";
    QTest::newRow("path traversal") << "vcard://book/../outside.vcf";
    QTest::newRow("encoded path traversal") << "vcard://book/..%2Foutside.vcf/0";
    QTest::newRow("a file that is no card") << "vcard://book/notes.txt/0";
    QTest::newRow("another source's scheme") << "file://%1/book/a.vcf";
    QTest::newRow("empty") << "";
}

// Only cards the source listed can be deleted: a URI is never turned into a path.
void VCardDataSourceTest::deleteRefusesUnlistedUris()
{
    QFETCH(QString, uri);
    uri.replace(QLatin1String("%1"), m_dir->path());
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna")));
    QVERIFY(writeFile(path("book/notes.txt"), simpleCard("notes", "Notes")));
    QVERIFY(writeFile(path("outside.vcf"), simpleCard("outside", "Outside")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());

    QVERIFY(!loaded.source->deleteContact(uri));
    QVERIFY(QFile::exists(path("book/a.vcf")));
    QVERIFY(QFile::exists(path("book/notes.txt")));
    QVERIFY(QFile::exists(path("outside.vcf")));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://book/a"});
}

void VCardDataSourceTest::monitorOutlivesSource()
{
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    const AbstractContact::Ptr anna = loaded.contact("vcard://book/a");
    loaded.source.reset();
    QVERIFY(loaded.monitor->contacts().isEmpty());
    QCOMPARE(anna->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Anna"));
    QVERIFY(!dynamic_cast<AbstractEditableContact *>(anna.data())->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
}

namespace
{
QStringList *capturedWarnings = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && capturedWarnings) {
        capturedWarnings->append(message);
    }
}
}

// The sample that the command and the demo show: two books, fifty people, every version, clean.
void VCardDataSourceTest::bundledSample()
{
    const QString sample = QFINDTESTDATA("../../examples/addressbook");
    QVERIFY(!sample.isEmpty());
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    Loaded loaded({sample});
    const bool fetched = loaded.waitForFetch();
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    QVERIFY(fetched);
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QCOMPARE(warnings, QStringList());

    const QMap<QString, AbstractContact::Ptr> contacts = loaded.monitor->contacts();
    QHash<QString, int> names;
    QSet<QString> versions;
    int books[2] = {0, 0};
    int pictures = 0;
    int severalEmails = 0;
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        books[it.key().startsWith(QLatin1String("vcard://work/")) ? 0 : 1] += 1;
        QVERIFY(it.key().startsWith(QLatin1String("vcard://work/")) || it.key().startsWith(QLatin1String("vcard://personal/")));
        const QString name = it.value()->customProperty(AbstractContact::NameProperty).toString();
        QVERIFY(!name.isEmpty());
        names[name] += 1;
        QVERIFY(!it.value()->customProperty(AbstractContact::EmailProperty).toString().isEmpty());
        pictures += it.value()->customProperty(AbstractContact::PictureProperty).userType() == QMetaType::QImage ? 1 : 0;
        severalEmails += it.value()->customProperty(AbstractContact::AllEmailsProperty).toStringList().size() > 1 ? 1 : 0;
        const QString text = it.value()->customProperty(AbstractContact::VCardProperty).toString();
        versions.insert(text.section(QLatin1String("VERSION:"), 1).left(3));
    }
    QCOMPARE(names.size(), 53);
    QStringList twice;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() > 1) {
            twice.append(it.key());
        }
    }
    twice.sort();
    QCOMPARE(twice, (QStringList{"Aisha Rahman", "David Okonkwo", "Hannah Kowalski", "Jonas Eriksson", "Lena Vogt", "Marco Bianchi",
                                 QStringLiteral("Mia Schröder"), "Priya Natarajan", QStringLiteral("Tomás Ferreira")}));
    QCOMPARE(books[0], 30);
    QCOMPARE(books[1], 32);
    QVERIFY(pictures >= 5);
    QVERIFY(severalEmails >= 5);
    QCOMPARE(versions, (QSet<QString>{"2.1", "3.0", "4.0"}));
}

QTEST_GUILESS_MAIN(VCardDataSourceTest)

#include "tst_vcarddatasource.moc"
