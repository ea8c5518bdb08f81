/*
 * Runs the vCard data source against real files in a temporary folder and checks which URIs,
 * signals and file bytes come out. A typical test writes cards, builds a Loaded over the folders,
 * waits for the fetch, attaches signal spies and then changes the files from outside or through
 * the source. A second Loaded over the same folders stands for a restart and shows what was really
 * stored. The tests share process-wide state: the ORVEL_VCARD_PATH variable, the book names file
 * and the inotify switch of VCardWatcher, which have to be put back between tests. Two tests drive
 * VCardStore directly, because they need its hooks in the middle of a write.
 */
#include "vcarddatasource.h"
#include "vcardformat.h"
#include "vcardstore.h"
#include "vcardwatcher.h"

#include <Orvel/abstracteditablecontact.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

using namespace Orvel;

namespace
{
// A missing file gives a warning and empty bytes, not a failure at this point, so the calling test
// has to notice that its card is not there.
QByteArray testData(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "missing test data" << name;
        return QByteArray();
    }
    return file.readAll();
}

// The line endings are CRLF and the order of the lines is fixed, because tests compare whole files
// with this text and textUri() hashes it. Text passed as extra has to bring its own CRLF, or it
// would run into END:VCARD.
QByteArray simpleCard(const QString &uid, const QString &name, const QString &extra = QString())
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // With an empty uid the line is left out altogether, which makes a card without UID and not
    // one with an empty UID.
    if (!uid.isEmpty()) {
        card += "UID:" + uid.toUtf8() + "\r\n";
    }
    return card + "FN:" + name.toUtf8() + "\r\n" + extra.toUtf8() + "END:VCARD\r\n";
}

// Missing parent folders are made first, so a test lays out a whole tree just by writing files. An
// existing file is truncated and rewritten in place and stays the same file on disk, unlike with
// replaceFile().
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What synchronisers do: write a temporary file beside the card, then rename it over the card.
bool replaceFile(const QString &path, const QByteArray &data)
{
    // The temporary file lies in the same folder, hence on the same file system, which rename()
    // needs. Its name ends in .part, so it is no .vcf file while it is being written.
    const QString temporary = path + QLatin1String(".part");
    // std::rename() replaces an existing target in one step on POSIX systems; QFile::rename()
    // would refuse because the target exists.
    return writeFile(temporary, data) && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

// A missing or unreadable file reads as empty, so a comparison with a card's text fails for it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// The URI of a card that is not named by a UID: by its own text, line endings aside.
QString textUri(const QString &book, const QByteArray &card, int copy = 1)
{
    QByteArray text = card;
    // CRLF has to go first. Were the lone CR replaced first, "a\r\nb" would become "a\n\nb" and
    // hash differently from the same card with LF endings.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QString name = QLatin1String("sha1-") + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
    // The first copy has no suffix; a copy number of 2 would end the URI in "-2".
    return QLatin1String("vcard://") + book + QLatin1Char('/') + name + (copy > 1 ? QLatin1Char('-') + QString::number(copy) : QString());
}

// For a card cut out of a parsed file. The hash fits just as long as toByteArray() gives the
// card's text as it stands in that file, line endings aside.
QString textUri(const QString &book, const VCardCard &card)
{
    return textUri(book, card.toByteArray());
}

// Where the store keeps which folder holds a book name.
QString bookNamesFile()
{
    // Follows the test mode set in initTestCase(), so the path leads to the test location and not
    // to the settings of the user running the tests.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/orvel/vcard-books");
}

// The book name of a folder whose plain name another folder holds.
QString digestLabel(const QString &folder)
{
    // The folder has to exist by now: canonicalFilePath() returns an empty string for a missing
    // one, and the digest would then be that of no path at all. Links are resolved as well, so one
    // folder has one digest however it is reached.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The folder's own name, a hyphen and the first 8 hex digits of the path's SHA-1: "b/contacts"
    // gives "contacts-" and 8 digits.
    return QFileInfo(folder).fileName() + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

// Collects the raw text of the properties not named in edited, card after card in file order.
// Equal lists before and after a write therefore mean that no other property was changed, dropped
// or moved. Names are compared byte for byte, so they have to be given as they stand in the file.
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
    // The folders reach the source through the process environment, so the variable has to be set
    // before the source is built. It stays set afterwards, also for a source built later without a
    // Loaded, until cleanup() takes it away.
    explicit Loaded(const QStringList &folders)
    {
        // Unset and not set to an empty text, which is how defaultFolder() gets at the default
        // location.
        if (folders.isEmpty()) {
            qunsetenv("ORVEL_VCARD_PATH");
        } else {
            // The colon separates the folders, so none of the paths may contain one.
            qputenv("ORVEL_VCARD_PATH", QFile::encodeName(folders.join(QLatin1Char(':'))));
        }
        // The monitor is asked for right after the source is built, before the event loop has run,
        // so a test can still attach spies that see the whole initial fetch.
        source = std::make_unique<VCardDataSource>(nullptr);
        monitor = source->allContactsMonitor();
    }

    // True means that the fetch has ended, not that it went well: with a missing folder it still
    // returns true and initialFetchSuccess() is false. Tests that care about success have to ask
    // for it themselves.
    bool waitForFetch()
    {
        // Asked first, because a signal that has already been sent does not come again and the spy
        // would then sit out its full 10 seconds.
        if (monitor->isInitialFetchComplete()) {
            return true;
        }
        QSignalSpy spy(monitor.data(), &AllContactsMonitor::initialFetchComplete);
        return spy.isValid() && spy.wait(10000);
    }

    // An unknown URI gives a null pointer, so tests verify the result, or the cast made from it,
    // before they use it.
    AbstractContact::Ptr contact(const QString &uri)
    {
        return monitor->contacts().value(uri);
    }

    // An unknown URI gives an empty name. The rows of cardsWithoutUidKeepTheirUris_data() use
    // this: an expected "" means that the URI names no card any more.
    QString name(const QString &uri)
    {
        const AbstractContact::Ptr c = contact(uri);
        return c ? c->customProperty(AbstractContact::NameProperty).toString() : QString();
    }

    // Members are destroyed in reverse order, so by default the monitor is let go before the
    // source. monitorOutlivesSource() turns this round by resetting the source by hand.
    std::unique_ptr<VCardDataSource> source;
    QSharedPointer<AllContactsMonitor> monitor;
};
}

// Qt Test runs init() and cleanup() around each row of a data-driven test too, so no row sees the
// files of another. A slot ending in _data fills the table for the slot of the same name without
// that ending.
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
    void folderMadeAfterLoading();
    void readErrorsNameWhatWasNotRead_data();
    void readErrorsNameWhatWasNotRead();
    void defaultFolder();
    void settingsBeforeEnvironment_data();
    void settingsBeforeEnvironment();
    void urisStableAcrossRestart();
    void duplicateUidsStayApart();
    void cardsWithoutUidKeepTheirUris_data();
    void cardsWithoutUidKeepTheirUris();
    void bookNamesIndependentOfTheFoldersListed();
    void badFilesSkippedWithWarning();
    void liveAddChangeRemove_data();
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
    void oneWatchPerFolder();
    void rootFolderDeletedAndMadeAgain_data();
    void rootFolderDeletedAndMadeAgain();
    void linkLoopInsideRoot();
    void cardDroppedBesideAddressBooks();
    void nestedRootsKeepTheirWatches();
    void fileNameNotUtf8();
    void writeThroughLinks_data();
    void writeThroughLinks();
    void writeRedoneWhenFileChangedMeanwhile_data();
    void writeRedoneWhenFileChangedMeanwhile();
    void writeBackHonoursLocks();
    void bundledSample();

private:
    // Turns a name relative to the test's folder into an absolute path. Nothing is created or
    // checked, so it also serves for files that are meant to be missing.
    QString path(const QString &relative) const
    {
        return m_dir->path() + QLatin1Char('/') + relative;
    }
    // Made anew by init() and reset by cleanup(), which deletes the folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void VCardDataSourceTest::initTestCase()
{
    // Has to come before the first use of a standard path. defaultFolder() deletes its folder
    // recursively and init() removes the book names file; without test mode both would hit the
    // user's own address books and settings.
    QStandardPaths::setTestModeEnabled(true);
}

// The book names file lies outside the temporary folder and would survive it. With a name such as
// "work" still held by the folder of an earlier test, this test's "work" would get a name with a
// digest and the expected URIs would not match.
void VCardDataSourceTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Each test starts as a user who never had an address book.
    QFile::remove(bookNamesFile());
}

// The variable is cleared along with the folder, as it would otherwise point the next source at a
// folder that is gone.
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
    // The braces hold a folder whose book name cannot be written down here, since it depends on
    // the random path of the temporary folder. The test replaces them with the result of
    // digestLabel().
    QTest::newRow("two folders of the same name")
        << QStringList{"a/contacts", "b/contacts"} << QStringList{"a/contacts/alice.vcf", "b/contacts/bob.vcf"}
        << QStringList{"vcard://contacts/alice", "vcard://{b/contacts}/bob"};
    // The book name becomes the host part of the URI, so it is in lower case, a hyphen stands for
    // the space, and the brackets leave nothing behind at the end.
    QTest::newRow("folder name that is no host name")
        << QStringList{"My Contacts (old)"} << QStringList{"My Contacts (old)/alice.vcf"} << QStringList{"vcard://my-contacts-old/alice"};
    // Bob is expected nowhere: once a card lies directly in the folder, the subfolder is not read
    // as a book of its own.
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
        // UID and name are both the file's base name, so that each expected URI also tells, by its
        // last part, which name the contact must have.
        QVERIFY(writeFile(path(file), simpleCard(QFileInfo(file).baseName(), QFileInfo(file).baseName())));
    }
    for (QString &uri : uris) {
        const int open = uri.indexOf(QLatin1Char('{'));
        if (open >= 0) {
            const int close = uri.indexOf(QLatin1Char('}'));
            uri.replace(open, close - open + 1, digestLabel(path(uri.mid(open + 1, close - open - 1))));
        }
    }
    // contacts() is a QMap, whose keys come out sorted; the expected list has to be in the same
    // order.
    uris.sort();
    QStringList absolute;
    for (const QString &folder : folders) {
        absolute.append(path(folder));
    }
    Loaded loaded(absolute);
    QCOMPARE(loaded.source->sourceId(), QStringLiteral("vcard"));
    // Right after construction nothing may be there yet: a source that read its files inside the
    // constructor would fail here.
    QVERIFY(!loaded.monitor->isInitialFetchComplete());
    QVERIFY(loaded.monitor->contacts().isEmpty());

    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());
    QVERIFY(loaded.waitForFetch());
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QCOMPARE(loaded.monitor->contacts().keys(), uris);
    // One signal per contact, so none is announced twice during the fetch.
    QCOMPARE(added.count(), uris.size());
    for (const QString &uri : uris) {
        const QUrl url(uri);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), loaded.source->sourceId());
        // QUrl puts the host in lower case when it parses, so a book name with capitals would not
        // come back unchanged.
        QCOMPARE(url.toString(), uri);
        QCOMPARE(loaded.name(uri), uri.section(QLatin1Char('/'), -1));
    }

    // A second monitor of a loaded source still hears of the end of the fetch, later.
    loaded.monitor.reset();
    // The new monitor has the contacts at once but reports completion later. A caller that
    // connects to the signal after getting the monitor thus does not miss it.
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
    // An expected message has to be announced before the code that sends it runs, and Qt Test
    // fails the test if it never comes. This line therefore also checks that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot read the address book folder \".*/missing\"$"));
    Loaded loaded({path("missing"), path("good")});
    QVERIFY(loaded.waitForFetch());
    QVERIFY(!loaded.monitor->initialFetchSuccess());
    // One bad folder makes the fetch unsuccessful but does not keep the cards of the other from
    // being listed.
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://good/alice"});
}

// A folder that is not there yet is read once it is made.
void VCardDataSourceTest::folderMadeAfterLoading()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot read the address book folder \".*/later/books\"$"));
    Loaded loaded({path("later/books")});
    QVERIFY(loaded.waitForFetch());
    QVERIFY(!loaded.monitor->initialFetchSuccess());
    // Attached after the fetch, so the count starts at zero for what the new folder brings.
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());

    // Neither "later" nor "later/books" exists up to here. Two levels of folders and the card
    // appear in quick succession, and the card has to be found although the folder was not there
    // to be watched.
    QVERIFY(writeFile(path("later/books/a.vcf"), simpleCard("a", "Anna")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://books/a"});
}

void VCardDataSourceTest::readErrorsNameWhatWasNotRead_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    // Tells the test to build the folder, put a card in it and take the right to read away.
    QTest::addColumn<bool>("unreadable");

    QTest::newRow("missing") << "missing" << "The folder does not exist" << false;
    QTest::newRow("a file") << "notes.txt" << "This is not a folder" << false;
    QTest::newRow("no permission") << "locked" << "The folder cannot be read: permission denied" << true;
}

// An address book that could not be read is reported as such, beside the books that were
// read, and the report goes once the folder reads.
void VCardDataSourceTest::readErrorsNameWhatWasNotRead()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(bool, unreadable);

    QVERIFY(writeFile(path("good/alice.vcf"), simpleCard("alice", "Alice")));
    // Written for every row, though just the row "a file" lists it as a folder.
    QVERIFY(writeFile(path("notes.txt"), "Not an address book"));
    if (unreadable) {
        QVERIFY(QDir().mkpath(path(folder)));
        // The card goes in while the folder still has its permissions; afterwards the file could
        // not be created.
        QVERIFY(writeFile(path(folder + "/bob.vcf"), simpleCard("bob", "Bob")));
        QFile::setPermissions(path(folder), QFileDevice::WriteOwner);
        // For root, permissions do not stop reading, and the row could not show an error. The
        // permissions are given back before the skip so that the temporary folder can be cleared.
        if (QFileInfo(path(folder)).isReadable()) {
            QFile::setPermissions(path(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Running with the right to read every folder");
        }
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot read the address book folder "));
    Loaded loaded({path(folder), path("good")});
    QSignalSpy changed(loaded.monitor.data(), &AllContactsMonitor::readErrorsChanged);
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://good/alice"});
    const QVariantList errors = loaded.monitor->readErrors();
    QCOMPARE(errors.size(), 1);
    // The report names the folder by the path it was listed under, so it can be matched with the
    // setting.
    QCOMPARE(errors.at(0).toMap().value("path").toString(), path(folder));
    QCOMPARE(errors.at(0).toMap().value("message").toString(), message);
    // At least one signal and not exactly one: how often the list is announced while it is being
    // built is left open.
    QVERIFY(changed.count() >= 1);

    // Writing the card creates the missing folder, and the report has to go without a restart.
    if (folder == QLatin1String("missing")) {
        QVERIFY(writeFile(path("missing/carol.vcf"), simpleCard("carol", "Carol")));
        QTRY_VERIFY(loaded.monitor->readErrors().isEmpty());
    } else if (unreadable) {
        // Gives the folder back its permissions so that cleanup() can delete it with the card in
        // it.
        QFile::setPermissions(path(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// Without ORVEL_VCARD_PATH the default folder is used; it need not exist until a card is added.
void VCardDataSourceTest::defaultFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks");
    // Starts from a folder that does not exist, whatever an earlier run left in the test location.
    QDir(folder).removeRecursively();
    Loaded loaded({});
    QVERIFY(loaded.waitForFetch());
    // Unlike a folder that was listed and is missing, a missing default folder counts as an empty
    // address book and not as an error.
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QVERIFY(loaded.monitor->contacts().isEmpty());

    QVERIFY(loaded.source->addContact({{AbstractContact::NameProperty, "First Contact"}}));
    // Checked without waiting: the new contact is in the list by the time addContact() returns.
    QCOMPARE(loaded.monitor->contacts().size(), 1);
    const QString uri = loaded.monitor->contacts().firstKey();
    QVERIFY(uri.startsWith(QLatin1String("vcard://addressbooks/")));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    // This folder is not below the temporary one, so cleanup() would leave it behind.
    QDir(folder).removeRecursively();
}

// Merge links are stored by URI: renaming a file, editing a card with a UID, or adding cards
// around one without must not change it.
void VCardDataSourceTest::settingsBeforeEnvironment_data()
{
    QTest::addColumn<QVariant>("folders"); // invalid: no "folders" key
    QTest::addColumn<bool>("bookNamesGiven");
    QTest::addColumn<QStringList>("uris");

    QTest::newRow("folders from the settings") << QVariant(QStringList{"given"}) << false << QStringList{"vcard://given/gina"};
    QTest::newRow("one folder as a text") << QVariant(QStringLiteral("given")) << false << QStringList{"vcard://given/gina"};
    // An invalid QVariant makes the test leave the "folders" key out, and the environment has to
    // step in.
    QTest::newRow("no folders given: the environment's") << QVariant() << false << QStringList{"vcard://fromenv/erik"};
    QTest::newRow("book names file from the settings") << QVariant(QStringList{"given"}) << true << QStringList{"vcard://given/gina"};
}

// Folders and the book names file given in the creation arguments win over the environment,
// which still serves for what they leave out.
void VCardDataSourceTest::settingsBeforeEnvironment()
{
    QFETCH(QVariant, folders);
    QFETCH(bool, bookNamesGiven);
    QFETCH(QStringList, uris);

    QVERIFY(writeFile(path(QStringLiteral("given/gina.vcf")), simpleCard(QStringLiteral("gina"), QStringLiteral("Gina"))));
    QVERIFY(writeFile(path(QStringLiteral("fromenv/erik.vcf")), simpleCard(QStringLiteral("erik"), QStringLiteral("Erik"))));
    // Set in each row and to another folder than the settings, so the URIs show which of the two
    // was used.
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(path(QStringLiteral("fromenv"))));
    QVariantMap settings;
    if (folders.isValid()) {
        // Makes the path absolute but keeps the form of the value, a plain text staying a text and
        // a list staying a list, so that both forms reach the source.
        settings.insert(QStringLiteral("folders"), folders.userType() == QMetaType::QString ? QVariant(path(folders.toString()))
                                                                                             : QVariant(QStringList{path(folders.toStringList().first())}));
    }
    const QString bookNames = path(QStringLiteral("names/vcard-books"));
    if (bookNamesGiven) {
        settings.insert(QStringLiteral("bookNames"), bookNames);
    }

    // Built directly, because Loaded passes no arguments and would overwrite the variable just
    // set.
    VCardDataSource source(nullptr, {settings});
    const QSharedPointer<AllContactsMonitor> monitor = source.allContactsMonitor();
    QSignalSpy fetched(monitor.data(), &AllContactsMonitor::initialFetchComplete);
    QVERIFY(fetched.isValid());
    QVERIFY(fetched.wait(10000));
    QCOMPARE(monitor->contacts().keys(), uris);
    // The names file turns up in exactly one of the two places. init() removed the default one, so
    // finding it there means that this source wrote it.
    QCOMPARE(QFileInfo::exists(bookNames), bookNamesGiven);
    QCOMPARE(QFileInfo::exists(bookNamesFile()), !bookNamesGiven);
}

void VCardDataSourceTest::urisStableAcrossRestart()
{
    const QByteArray bert = simpleCard(QString(), "Bert");
    const QByteArray carl = simpleCard(QString(), "Carl");
    QVERIFY(writeFile(path("work/a.vcf"), simpleCard("uid-a", "Anna")));
    QVERIFY(writeFile(path("work/b.vcf"), bert));
    // The slash and the question mark of this UID would end the path segment or the path of the
    // URI, so they are expected as %2F and %3F.
    QVERIFY(writeFile(path("work/multi.vcf"), carl + simpleCard("uid/d?", "Dora")));

    // Declared outside the block, which ends the first source before the files change. All that
    // follows has to be worked out from the disk again.
    QStringList before;
    {
        Loaded loaded({path("work")});
        QVERIFY(loaded.waitForFetch());
        before = loaded.monitor->contacts().keys();
    }
    QStringList expected = {textUri("work", bert), textUri("work", carl), "vcard://work/uid%2Fd%3F", "vcard://work/uid-a"};
    expected.sort();
    QCOMPARE(before, expected);

    // Anna's card moves to another file and gets new text, but its UID stays, and with it the URI.
    QVERIFY(QFile::remove(path("work/a.vcf")));
    QVERIFY(writeFile(path("work/renamed.vcf"), simpleCard("uid-a", "Anna Maria", "EMAIL:anna@example.org\r\n")));
    QVERIFY(QFile::rename(path("work/b.vcf"), path("work/bert.vcf")));
    // A card is put in at the top and Carl's moves from first to last. A URI built from the
    // position in the file would now name somebody else.
    QVERIFY(writeFile(path("work/multi.vcf"), simpleCard(QString(), "Eve") + simpleCard("uid/d?", "Dora") + carl));
    Loaded loaded({path("work")});
    QVERIFY(loaded.waitForFetch());
    const QStringList after = loaded.monitor->contacts().keys();
    for (const QString &uri : qAsConst(before)) {
        QVERIFY2(after.contains(uri), qPrintable(uri));
    }
    // Four cards before and five after: Eve is the one that came in.
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(loaded.name("vcard://work/uid-a"), QStringLiteral("Anna Maria"));
    QCOMPARE(loaded.name(textUri("work", bert)), QStringLiteral("Bert"));
    QCOMPARE(loaded.name(textUri("work", carl)), QStringLiteral("Carl"));
}

void VCardDataSourceTest::duplicateUidsStayApart()
{
    QVERIFY(writeFile(path("work/a.vcf"), simpleCard("same", "First")));
    QVERIFY(writeFile(path("work/b.vcf"), simpleCard("same", "Second") + simpleCard("same", "Third")));
    QVERIFY(writeFile(path("home/c.vcf"), simpleCard("same", "Elsewhere")));
    Loaded loaded({path("work"), path("home")});
    QVERIFY(loaded.waitForFetch());
    // The UID names the first card that has it, here the one in a.vcf; the two in b.vcf go by
    // their text. The card in the other book keeps the UID, since the book is part of the URI.
    QStringList expected = {"vcard://home/same", "vcard://work/same", textUri("work", simpleCard("same", "Second")),
                            textUri("work", simpleCard("same", "Third"))};
    expected.sort();
    QCOMPARE(loaded.monitor->contacts().keys(), expected);
    QCOMPARE(loaded.name("vcard://work/same"), QStringLiteral("First"));
    QCOMPARE(loaded.name(textUri("work", simpleCard("same", "Third"))), QStringLiteral("Third"));

    // Edited through Orvel, a card that shares its UID takes its URI as its UID.
    const QString third = textUri("work", simpleCard("same", "Third"));
    // Contacts are handed out through the read interface, and the cast finds the editing one. It
    // gives null for a contact that is missing or cannot be edited, hence the check before use.
    auto *editable = dynamic_cast<AbstractEditableContact *>(loaded.contact(third).data());
    QVERIFY(editable);
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, "Third B."));
    QCOMPARE(loaded.name(third), QStringLiteral("Third B."));
    QCOMPARE(loaded.name("vcard://work/same"), QStringLiteral("First"));
    // The edit changed the text, so its hash no longer gives the old URI. That a new source still
    // finds the card under it shows that the UID was stored in the file.
    Loaded restarted({path("work"), path("home")});
    QVERIFY(restarted.waitForFetch());
    QCOMPARE(restarted.name(third), QStringLiteral("Third B."));
    QCOMPARE(restarted.monitor->contacts().size(), 4);
}

void VCardDataSourceTest::cardsWithoutUidKeepTheirUris_data()
{
    // A small command: the first word says what happens, "delete", "rename" or "write". After
    // "write" come the names of the cards in their new file order, with "lf" in front for bare
    // line feeds.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("names"); // what the URIs of Anna, Bert and Carl name afterwards
    // Cards afterwards without the marker card Zed, which the test adds, and counts, in the
    // "write" rows.
    QTest::addColumn<int>("count");

    QTest::newRow("card above deleted through Orvel") << "delete Anna" << QStringList{"", "Bert", "Carl"} << 2;
    QTest::newRow("card above deleted by another program") << "write Bert Carl" << QStringList{"", "Bert", "Carl"} << 2;
    QTest::newRow("card inserted above by another program") << "write Eve Anna Bert Carl" << QStringList{"Anna", "Bert", "Carl"} << 4;
    QTest::newRow("cards reordered") << "write Carl Anna Bert" << QStringList{"Anna", "Bert", "Carl"} << 3;
    QTest::newRow("other line endings") << "write lf Anna Bert Carl" << QStringList{"Anna", "Bert", "Carl"} << 3;
    // Two cards with the same text must not fall together into one: there are four contacts, and
    // Bert's URI still names a Bert.
    QTest::newRow("a byte-identical copy added") << "write Anna Bert Carl Bert" << QStringList{"Anna", "Bert", "Carl"} << 4;
    // Without a UID nothing ties the changed text to the old card, so Bertram is a new contact and
    // Bert's URI names nobody.
    QTest::newRow("card edited by another program") << "write Anna Bertram Carl" << QStringList{"Anna", "", "Carl"} << 3;
    QTest::newRow("card edited through Orvel") << "rename Bert" << QStringList{"Anna", "Bert B.", "Carl"} << 3;
}

// Cards without UID are named by their text: whatever happens around a card, its URI never
// comes to name another card, and an edit through Orvel keeps it. Live and after a restart.
void VCardDataSourceTest::cardsWithoutUidKeepTheirUris()
{
    QFETCH(QString, change);
    QFETCH(QStringList, names);
    QFETCH(int, count);

    // Builds the file from the names in the order given. QByteArray::replace() changes the card in
    // place, which does no harm as it is a fresh one for each person.
    auto cards = [](const QStringList &people, bool lf) {
        QByteArray data;
        for (const QString &person : people) {
            QByteArray card = simpleCard(QString(), person);
            data += lf ? card.replace("\r\n", "\n") : card;
        }
        return data;
    };
    const QString file = path("book/export.vcf");
    QVERIFY(writeFile(file, cards({"Anna", "Bert", "Carl"}, false)));
    // Worked out from the CRLF text even for the row that writes LF, which holds just because line
    // endings do not count in the hash.
    const QStringList uris = {textUri("book", simpleCard(QString(), "Anna")), textUri("book", simpleCard(QString(), "Bert")),
                              textUri("book", simpleCard(QString(), "Carl"))};

    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    QStringList before = uris;
    before.sort();
    QCOMPARE(loaded.monitor->contacts().keys(), before);

    // Taking the first word off leaves the names alone. For "write lf Anna Bert Carl" the words
    // are then "lf", "Anna", "Bert" and "Carl", and "lf" is skipped below.
    QStringList words = change.split(QLatin1Char(' '));
    const QString action = words.takeFirst();
    if (action == QLatin1String("delete")) {
        QVERIFY(loaded.source->deleteContact(uris.at(0)));
    } else if (action == QLatin1String("rename")) {
        auto *bert = dynamic_cast<AbstractEditableContact *>(loaded.contact(uris.at(1)).data());
        QVERIFY(bert);
        QVERIFY(bert->setCustomProperty(AbstractContact::NameProperty, "Bert B."));
    } else {
        // Zed tells when the store has read the file again.
        const bool lf = words.first() == QLatin1String("lf");
        QVERIFY(writeFile(file, cards(lf ? words.mid(1) : words, lf) + simpleCard("zed", "Zed")));
        // A marker is needed because a row such as "cards reordered" changes neither the URIs nor
        // the number of the other cards, so there would be nothing to wait for.
        QTRY_VERIFY(loaded.contact("vcard://book/zed"));
        // For "write Anna Bertram Carl" the expected 3 becomes 4.
        count += 1;
    }
    auto namesOf = [&uris](Loaded &source) {
        QStringList found;
        for (const QString &uri : uris) {
            found.append(source.name(uri));
        }
        return found;
    };
    QTRY_COMPARE(namesOf(loaded), names);
    QCOMPARE(loaded.monitor->contacts().size(), count);

    // A second source reads the file afresh, so URIs that were right just by what the first one
    // remembered would show here.
    Loaded restarted({path("book")});
    QVERIFY(restarted.waitForFetch());
    QCOMPARE(namesOf(restarted), names);
    QCOMPARE(restarted.monitor->contacts().size(), count);
}

// A book's name depends on its folder alone: not on the order of the folders listed, nor on
// a folder of the same name listed beside it, nor on a folder that held the name and moved.
void VCardDataSourceTest::bookNamesIndependentOfTheFoldersListed()
{
    QVERIFY(writeFile(path("a/contacts/alice.vcf"), simpleCard("alice", "Alice")));
    QVERIFY(writeFile(path("b/contacts/bob.vcf"), simpleCard("bob", "Bob")));
    // Each call is a session of its own: a source is built, read and destroyed, and what it knew
    // about book names survives just in the names file. A failed fetch gives an empty list, which
    // matches none of the expected ones.
    auto urisOf = [this](const QStringList &folders) {
        QStringList absolute;
        for (const QString &folder : folders) {
            absolute.append(path(folder));
        }
        Loaded loaded(absolute);
        return loaded.waitForFetch() ? loaded.monitor->contacts().keys() : QStringList();
    };

    // Listed alone first, b/contacts takes the plain name, and the later calls have to respect
    // that.
    QCOMPARE(urisOf({"b/contacts"}), QStringList{"vcard://contacts/bob"});
    const QStringList both = urisOf({"a/contacts", "b/contacts"});
    // The name with the digest sorts first, as '-' comes before '/'. a/contacts gets it although
    // it is listed first, because the other folder already holds the plain name.
    QCOMPARE(both, (QStringList{"vcard://" + digestLabel(path("a/contacts")) + "/alice", "vcard://contacts/bob"}));
    QCOMPARE(urisOf({"b/contacts", "a/contacts"}), both);
    // Without its rival in the list, a/contacts still does not change over to the plain name,
    // since that would change its URIs.
    QCOMPARE(urisOf({"a/contacts"}), QStringList{"vcard://" + digestLabel(path("a/contacts")) + "/alice"});

    // A user who never had these books, listing them in either order.
    QVERIFY(QFile::remove(bookNamesFile()));
    // With the names file gone, either folder may get the plain name. The test asks just that the
    // order of the list does not decide it, and looks below at which one got it.
    const QStringList fresh = urisOf({"b/contacts", "a/contacts"});
    QVERIFY(QFile::remove(bookNamesFile()));
    QCOMPARE(urisOf({"a/contacts", "b/contacts"}), fresh);

    // The folder holding the name moves: its cards lose their URIs, and no other book gets them.
    const QString holder = fresh.contains(QStringLiteral("vcard://contacts/bob")) ? QStringLiteral("b") : QStringLiteral("a");
    // The target's parent has to exist, or the rename fails.
    QVERIFY(QDir().mkpath(path("c")));
    QVERIFY(QDir().rename(path(holder + "/contacts"), path("c/contacts")));
    const QString other = holder == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
    const QStringList moved = urisOf({other + "/contacts", "c/contacts"});
    QCOMPARE(moved.size(), 2);
    // The plain name stays reserved for the old path, though nothing is there any more. Given to
    // another book, it could make a stored URI point to a different person.
    for (const QString &uri : moved) {
        QVERIFY2(!uri.startsWith(QLatin1String("vcard://contacts/")), qPrintable(uri));
    }
}

void VCardDataSourceTest::badFilesSkippedWithWarning()
{
    QByteArray png;
    {
        // A real PNG, whose binary content is refused in spite of the .vcf ending.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QVERIFY(writeFile(path("book/good.vcf"), simpleCard("good", "Good")));
    QVERIFY(writeFile(path("book/photo.vcf"), png));
    QVERIFY(writeFile(path("book/letter.vcf"), "Dear all,\nnothing to see here.\n"));
    // The complete card before the broken one is kept; just the half at the end is dropped,
    // together with a warning that names the file.
    QVERIFY(writeFile(path("book/truncated.vcf"), simpleCard("whole", "Whole") + "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:half\r\nFN:Ha"));
    // The literal is split because a hex escape takes in all hex digits that follow, and the next
    // letter, e, is one. The byte E9 is no valid UTF-8 here, but is é in Windows-1252, which gives
    // "Renée".
    QVERIFY(writeFile(path("book/latin1.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:latin\r\nFN:Ren\xE9" "e\r\nEND:VCARD\r\n"));
    // An empty file brings no contact, and no message is expected for it.
    QVERIFY(writeFile(path("book/empty.vcf"), QByteArray()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/photo.vcf\" \"binary data\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/letter.vcf\" \"no vCard data\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped unreadable vCard data in \".*/book/truncated.vcf\" \"truncated card\"$"));
    // Text not valid in its charset is read leniently: the card is shown, the file named.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Read text not valid in its character set as Windows-1252 in \".*/book/latin1.vcf\": 1 card, 1 line$"));

    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    // Bad files do not make the fetch fail, in contrast to a folder that cannot be read.
    QVERIFY(loaded.monitor->initialFetchSuccess());
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://book/good", "vcard://book/latin", "vcard://book/whole"}));
    QCOMPARE(loaded.name("vcard://book/latin"), QStringLiteral("Renée"));
}

void VCardDataSourceTest::liveAddChangeRemove_data()
{
    QTest::addColumn<bool>("inotify");
    QTest::newRow("folders watched") << true;
    QTest::newRow("files watched, where there is no inotify") << false;
}

void VCardDataSourceTest::liveAddChangeRemove()
{
    QFETCH(bool, inotify);
    // The switch is static and has to be set before the source is built, so that its watcher
    // starts out in the mode under test.
    VCardWatcher::setInotifyAllowed(inotify);
    // A failing QVERIFY returns from the function at once. The guard turns inotify back on in that
    // case too, so later tests do not run in the wrong mode.
    const auto allowAgain = qScopeGuard([]() {
        VCardWatcher::setInotifyAllowed(true);
    });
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
    // The contact that the signal carries is kept to show, further down, that changes update this
    // object and do not put a new one in its place.
    const AbstractContact::Ptr bert = added.at(0).at(1).value<AbstractContact::Ptr>();
    QVERIFY(bert);
    QCOMPARE(loaded.contact("vcard://work/b").data(), bert.data());

    // changed in place, then replaced by a rename, then changed in place again
    const QStringList names = {"Bert B.", "Bertram", "Bertie"};
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray card = simpleCard("b", names.at(i));
        // The second round replaces the file by a rename. After that the name belongs to a
        // different file, so a watch tied to the old one would miss the third round.
        QVERIFY(i == 1 ? replaceFile(path("work/b.vcf"), card) : writeFile(path("work/b.vcf"), card));
        // Waits for each change before making the next, as writes in quick succession could be
        // reported as one.
        QTRY_COMPARE(changed.count(), i + 1);
        QCOMPARE(changed.at(i).at(0).toString(), QStringLiteral("vcard://work/b"));
        QCOMPARE(changed.at(i).at(1).value<AbstractContact::Ptr>().data(), bert.data());
        QCOMPARE(bert->customProperty(AbstractContact::NameProperty).toString(), names.at(i));
    }

    QVERIFY(QFile::remove(path("work/b.vcf")));
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("vcard://work/b"));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
    // Still one: the rename in the second round was not taken for a card removed and added again.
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
    // The upper-case ending counts as a card file. That just one contact came in shows that the
    // four files before were passed over.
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

    // Folder and card are made right after each other, so the card may be in place before the new
    // folder can be watched. The folder has to be searched as well as watched.
    QVERIFY(writeFile(path("dav/family/x.vcf"), simpleCard("x", "Xena")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("vcard://family/x"));
    // This time the folder is already known, and the card is noticed just if the new folder got a
    // watch of its own.
    QVERIFY(writeFile(path("dav/family/y.vcf"), simpleCard("y", "Yann")));
    QTRY_COMPARE(added.count(), 2);

    // Each card of the vanished book is reported as removed, and not just the book as a whole.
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
    // The name of the property that the write may change; the other lines are compared before and
    // after.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("expected");

    const QString sofia = QStringLiteral("vcard://book/7f1c2d3e-0a4b-4c5d-9e8f-112233445566");
    QTest::newRow("3.0 name") << "v30-carddav.vcf" << sofia << "name" << QVariant(QStringLiteral("Sofia Lindqvist-Berg, PhD"))
                              << QByteArray("FN") << QStringList{"Sofia Lindqvist-Berg, PhD"};
    // Setting the single "email" replaces the preferred address and leaves the other in place, so
    // the list still has two entries.
    QTest::newRow("3.0 preferred e-mail") << "v30-carddav.vcf" << sofia << "email" << QVariant("sofia@new.example") << QByteArray("EMAIL")
                                          << QStringList{"sofia@new.example", "sofia@home.example"};
    // Setting "all-email" replaces the whole list: none of the old addresses may be left.
    QTest::newRow("3.0 all e-mails") << "v30-carddav.vcf" << sofia << "all-email"
                                     << QVariant(QStringList{"one@example.org", "two@example.org", "three@example.org"}) << QByteArray("EMAIL")
                                     << QStringList{"one@example.org", "two@example.org", "three@example.org"};
    QTest::newRow("2.1 phone number, card of an export") << "v21-phone-export.vcf" << "#0"
                                                         << "phoneNumber" << QVariant("+49 170 5550199") << QByteArray("TEL")
                                                         << QStringList{"+49 170 5550199", "+49 30 5550102"};
    QTest::newRow("2.1 non-ASCII name") << "v21-phone-export.vcf" << "#0" << "name"
                                        << QVariant(QStringLiteral("Jörg Müller-Lüdenscheidt")) << QByteArray("FN")
                                        << QStringList{QStringLiteral("Jörg Müller-Lüdenscheidt")};
    // The UID is a URN, whose colons appear as %3A in the URI.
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
    // "#n": card n of the file, which has no UID of its own and gets its URI as one.
    const bool byText = uri.startsWith(QLatin1Char('#'));
    // The URI of such a card comes from its text, so it is worked out from the file as written.
    // "#0" picks the first card of the parsed file.
    if (byText) {
        uri = textUri("book", VCardFormat::parse(before).cards.value(uri.mid(1).toInt()));
    }
    // Reads back the whole list even when a single value was written: "email" is checked through
    // "all-email", so a second address lost on the way would show. "name" has no list and is read
    // as it is.
    const QString listKey = key.startsWith(QLatin1String("all-")) ? key : (key == "name" ? key : QStringLiteral("all-") + key);
    {
        // The block destroys the first source before the file is examined and read by a new one.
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

    // Hidden files are listed too, so a temporary file left behind by the write would fail the
    // test.
    QCOMPARE(QDir(path("book")).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    const QByteArray after = readFile(cardPath);
    if (byText) {
        // The edit changes the text that gave the card its URI. The last part of the URI therefore
        // goes into the card as its UID, which keeps the URI valid for the next reader.
        QVERIFY(after.contains("UID:" + uri.section(QLatin1Char('/'), -1).toUtf8()));
    }
    // For a card named by its text the added UID line is left out of both lists, being a wanted
    // change.
    QCOMPARE(untouchedLines(after, {line, byText ? "UID" : line}), untouchedLines(before, {line, byText ? "UID" : line}));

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
    // No event loop runs between this write and the edit, so no change signal can have told the
    // source. The edit has to look at the disk itself.
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna", "NOTE:new from the synchroniser\r\n")));
    QVERIFY(editable->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
    // The whole file is compared, so the new note has to be there and nothing else may differ.
    QCOMPARE(readFile(path("book/a.vcf")), simpleCard("a", "Anna B.", "NOTE:new from the synchroniser\r\n"));
}

void VCardDataSourceTest::writeBackRefusals()
{
    const QByteArray data = simpleCard(QString(), "Anna") + simpleCard(QString(), "Bert");
    QVERIFY(writeFile(path("book/two.vcf"), data));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    // A raw pointer: it is good as long as the source keeps the contact, and no event loop runs in
    // this test after it is taken.
    auto *anna = dynamic_cast<AbstractEditableContact *>(loaded.contact(textUri("book", simpleCard(QString(), "Anna"))).data());
    QVERIFY(anna);

    // These three are refused for what they ask: the presence, the card's text as a whole, and a
    // name of nothing but spaces.
    QVERIFY(!anna->setCustomProperty(AbstractContact::PresenceProperty, "available"));
    QVERIFY(!anna->setCustomProperty(AbstractContact::VCardProperty, QString::fromUtf8(simpleCard("x", "X"))));
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, "  "));
    // A NUL written raw would make the reader drop the whole file, both cards with it.
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, QStringLiteral("Anna") + QChar(0) + QStringLiteral("B.")));
    // One bad address refuses the whole list; the good one beside it is not written alone.
    QVERIFY(!anna->setCustomProperty(AbstractContact::AllEmailsProperty, QStringList{"a@example.org", QStringLiteral("b\x01@example.org")}));
    QVERIFY(!loaded.source->addContact({{AbstractContact::NameProperty, QStringLiteral("Nul") + QChar(0)}}));
    QCOMPARE(readFile(path("book/two.vcf")), data);
    // The refused addContact() must not leave a file behind either.
    QCOMPARE(QDir(path("book")).entryList(QDir::Files), QStringList{"two.vcf"});
    // Nor may a refused value remain in memory, where it would differ from the file until the next
    // read.
    QCOMPARE(anna->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Anna"));

    // A card known by its text is not edited once that text is gone, whatever took its place.
    QVERIFY(writeFile(path("book/two.vcf"), simpleCard(QString(), "Bert")));
    // The contact object still exists, but the write looks for its text in the file and finds just
    // Bert's. Going by the position, it would have renamed Bert.
    QVERIFY(!anna->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
    QCOMPARE(readFile(path("book/two.vcf")), simpleCard(QString(), "Bert"));
}

void VCardDataSourceTest::addContact()
{
    QVERIFY(writeFile(path("dav/work/a.vcf"), simpleCard("a", "Anna")));
    // An empty folder beside a book counts as a book too, and the new card ends up in this one.
    QVERIFY(QDir().mkpath(path("dav/personal")));
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QVERIFY(added.isValid());

    // Without any properties there is nothing to make a card of, and the call is refused.
    QVERIFY(!loaded.source->addContact({}));
    QVERIFY(loaded.source->addContact({{AbstractContact::NameProperty, "Nina Neu"},
                                       {AbstractContact::EmailProperty, "nina@example.org"},
                                       {AbstractContact::AllEmailsProperty, QStringList{"n.neu@example.com", "nina@example.org"}},
                                       {AbstractContact::AllPhoneNumbersProperty, QStringList{"+1 555 0100"}},
                                       {AbstractContact::GroupsProperty, QStringList{"Friends", "Book club, Tuesdays"}}}));
    QTRY_COMPARE(added.count(), 1);
    const QString uri = added.at(0).at(0).toString();
    QVERIFY(uri.startsWith(QLatin1String("vcard://personal/")));
    // Whatever follows the book in the URI is the UID, and the file is named after it. This holds
    // as written just because the new UID needs no percent encoding.
    const QString uid = uri.mid(QStringLiteral("vcard://personal/").size());
    QCOMPARE(QDir(path("dav/personal")).entryList(QDir::Files | QDir::Hidden), QStringList{uid + ".vcf"});

    const AbstractContact::Ptr contact = added.at(0).at(1).value<AbstractContact::Ptr>();
    QCOMPARE(contact->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Nina Neu"));
    // The single address is the preferred one and comes first; the list repeats it, and the repeat
    // is dropped. The preferred nina@ and the list n.neu@, nina@ thus give two addresses and not
    // three.
    QCOMPARE(contact->customProperty(AbstractContact::AllEmailsProperty).toStringList(),
             (QStringList{"nina@example.org", "n.neu@example.com"}));
    QCOMPARE(contact->customProperty(AbstractContact::PhoneNumberProperty).toString(), QStringLiteral("+1 555 0100"));
    // Commas separate the groups in a vCard, so the comma inside the second name has to be escaped
    // on writing, or the card would come back with three groups.
    QCOMPARE(contact->customProperty(AbstractContact::GroupsProperty).toStringList(), (QStringList{"Friends", "Book club, Tuesdays"}));
    const QString text = contact->customProperty(AbstractContact::VCardProperty).toString();
    QVERIFY(text.contains(QLatin1String("VERSION:3.0\r\n")));
    // The structured name is derived from the display name: the last word of "Nina Neu" becomes
    // the family name and the first the given name.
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
    // The file held no other card, so it is removed and not left empty.
    QVERIFY(!QFile::exists(path("book/a.vcf")));
    // A URI that has already been deleted is refused, as the source lists no such card any more.
    QVERIFY(!loaded.source->deleteContact("vcard://book/a"));
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://book/b"});
}

void VCardDataSourceTest::deleteOneCardOfMany()
{
    // The empty line after the card is there to show that a deletion leaves the bytes between the
    // other cards alone.
    const QByteArray keep = simpleCard("keep", "Kept") + "\r\n";
    QVERIFY(writeFile(path("book/export.vcf"), simpleCard("gone", "Gone") + keep + simpleCard("last", "Last")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    const AbstractContact::Ptr kept = loaded.contact("vcard://book/keep");
    QVERIFY(loaded.source->deleteContact("vcard://book/gone"));
    QCOMPARE(readFile(path("book/export.vcf")), keep + simpleCard("last", "Last"));
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://book/keep", "vcard://book/last"}));
    // The remaining card moved up in its file but is still the same object, so whoever holds it
    // need not look it up again.
    QCOMPARE(loaded.contact("vcard://book/keep").data(), kept.data());
}

void VCardDataSourceTest::deleteRefusesUnlistedUris_data()
{
    QTest::addColumn<QString>("uri");
    // The book exists and the name is well formed; just the card is missing.
    QTest::newRow("unknown UID in a known book") << "vcard://book/nobody";
    QTest::newRow("path traversal") << "vcard://book/../outside.vcf";
    QTest::newRow("encoded path traversal") << "vcard://book/..%2Foutside.vcf/0";
    QTest::newRow("a file that is no card") << "vcard://book/notes.txt/0";
    // The %1 becomes the temporary folder, which makes this the true path of an existing card. It
    // must be refused all the same, as it is not a URI that the source gave out.
    QTest::newRow("another source's scheme") << "file://%1/book/a.vcf";
    QTest::newRow("empty") << "";
}

// Only cards the source listed can be deleted: a URI is never turned into a path.
void VCardDataSourceTest::deleteRefusesUnlistedUris()
{
    QFETCH(QString, uri);
    uri.replace(QLatin1String("%1"), m_dir->path());
    QVERIFY(writeFile(path("book/a.vcf"), simpleCard("a", "Anna")));
    // Holds a proper card, so it is the file's ending that keeps it out of the list.
    QVERIFY(writeFile(path("book/notes.txt"), simpleCard("notes", "Notes")));
    // Lies right beside the book, where the path traversal rows would lead if the URI were used as
    // a path.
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
    // Destroys the source while the monitor and a contact are still held outside.
    loaded.source.reset();
    QVERIFY(loaded.monitor->contacts().isEmpty());
    // The contact keeps its last values, but with the source gone there is nothing left that could
    // write it, so the edit is refused and does not crash.
    QCOMPARE(anna->customProperty(AbstractContact::NameProperty).toString(), QStringLiteral("Anna"));
    QVERIFY(!dynamic_cast<AbstractEditableContact *>(anna.data())->setCustomProperty(AbstractContact::NameProperty, "Anna B."));
}

namespace
{
// The inotify watches this process holds, over all its inotify instances.
int inotifyWatches()
{
    // On Linux the fdinfo entry of an inotify descriptor has one line starting with "inotify wd:"
    // per watch, so counting these lines over all descriptors gives the total.
    int watches = 0;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString &fd : fds.entryList(QDir::Files)) {
        QFile info(fds.filePath(fd));
        // A descriptor may be closed between the listing and this point, such as the one used for
        // the listing itself; it is then passed over.
        if (info.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : info.readAll().split('\n')) {
                watches += line.startsWith("inotify wd:") ? 1 : 0;
            }
        }
    }
    return watches;
}

// Lists names as raw bytes through readdir(), with no conversion to QString, which could not carry
// every name faithfully. Names that start with a dot are left out, and a folder that cannot be
// opened gives an empty list.
QByteArrayList entriesOf(const QString &folder)
{
    QByteArrayList names;
    if (DIR *dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.append(QByteArray(entry->d_name));
            }
        }
        closedir(dir);
    }
    return names;
}

// Takes the path as bytes, for names that would not survive the way through QString. A file that
// cannot be opened reads as empty.
QByteArray readRaw(const QByteArray &path)
{
    QByteArray data;
    if (FILE *file = std::fopen(path.constData(), "rb")) {
        char buffer[4096];
        // fread() returns 0 at the end of the file and on an error alike, and either one ends the
        // loop.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            data.append(buffer, int(n));
        }
        std::fclose(file);
    }
    return data;
}

bool writeRaw(const QByteArray &path, const QByteArray &data)
{
    FILE *file = std::fopen(path.constData(), "wb");
    const bool written = file && std::fwrite(data.constData(), 1, size_t(data.size()), file) == size_t(data.size());
    // fclose() comes before the test of written, so the file is closed even after a short write.
    // Its result counts as well, since buffered bytes may fail to reach the disk just then.
    return file && std::fclose(file) == 0 && written;
}
}

// A book of many files costs one watch per folder, and edits in place are still seen.
void VCardDataSourceTest::oneWatchPerFolder()
{
#ifndef Q_OS_LINUX
    QSKIP("Counts inotify watches");
#endif
    // Many more files than folders, so that a watch per file would stand out clearly in the count.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(writeFile(path(QStringLiteral("dav/work/%1.vcf").arg(i)), simpleCard(QString::number(i), "Someone")));
    }
    QVERIFY(writeFile(path("dav/home/x.vcf"), simpleCard("x", "Xena")));
    // Watches that the process already holds are taken off below.
    const int before = inotifyWatches();
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().size(), 41);
    // One each for dav, dav/work and dav/home, and none for the 41 files.
    QCOMPARE(inotifyWatches() - before, 3);

    QSignalSpy changed(loaded.monitor.data(), &AllContactsMonitor::contactChanged);
    QVERIFY(changed.isValid());
    // Written in place: the folder's entries stay the same, and the watch has to report a change
    // in a file's content.
    QVERIFY(writeFile(path("dav/work/7.vcf"), simpleCard("7", "Seventh")));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(loaded.name("vcard://work/7"), QStringLiteral("Seventh"));
}

void VCardDataSourceTest::rootFolderDeletedAndMadeAgain_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("inotify");

    // Every case runs in both modes, as the way back after a deleted folder has to work with
    // either kind of watch.
    for (const bool inotify : {true, false}) {
        const char *watch = inotify ? "" : ", without inotify";
        QTest::addRow("folder of cards%s", watch) << "work" << "work/a.vcf" << "work" << "work/b.vcf" << inotify;
        QTest::addRow("folder of books%s", watch) << "dav" << "dav/work/a.vcf" << "dav" << "dav/work/b.vcf" << inotify;
        // Here the two folders above the root go as well, so three levels have to appear again
        // before there is a card to read.
        QTest::addRow("folders above it too%s", watch) << "x/y/work" << "x/y/work/a.vcf" << "x" << "x/y/work/b.vcf" << inotify;
    }
}

// Change tracking goes on when a root folder goes and comes back.
void VCardDataSourceTest::rootFolderDeletedAndMadeAgain()
{
    QFETCH(QString, root);
    QFETCH(QString, first);
    QFETCH(QString, removed);
    QFETCH(QString, second);
    QFETCH(bool, inotify);
    VCardWatcher::setInotifyAllowed(inotify);
    const auto allowAgain = qScopeGuard([]() {
        VCardWatcher::setInotifyAllowed(true);
    });

    QVERIFY(writeFile(path(first), simpleCard("a", "Anna")));
    Loaded loaded({path(root)});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy changed(loaded.monitor.data(), &AllContactsMonitor::contactChanged);
    QSignalSpy removedSpy(loaded.monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && changed.isValid() && removedSpy.isValid());

    QVERIFY(QDir(path(removed)).removeRecursively());
    // The removal has to be reported before the folder is made again. Otherwise the two could be
    // taken in one go, and the test would not show that the source noticed the folder going.
    QTRY_COMPARE(removedSpy.count(), 1);
    QVERIFY(loaded.monitor->contacts().isEmpty());

    QVERIFY(writeFile(path(second), simpleCard("b", "Bert")));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/b"});
    // Finding the new card is not enough: this second write shows that the folder, once back, is
    // being watched again.
    QVERIFY(writeFile(path(second), simpleCard("b", "Bertram")));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(loaded.name("vcard://work/b"), QStringLiteral("Bertram"));
}

// A link inside a root that leads back up is not followed, and tracking goes on beside it.
void VCardDataSourceTest::linkLoopInsideRoot()
{
    QVERIFY(writeFile(path("dav/work/a.vcf"), simpleCard("a", "Anna")));
    // One link lies where a book would be, the other inside a book. Following the first would
    // reach a.vcf again as dav/loop/work/a.vcf, and so on without end.
    QVERIFY(QFile::link(path("dav"), path("dav/loop")));
    QVERIFY(QFile::link(path("dav"), path("dav/work/up")));
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
    QSignalSpy added(loaded.monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy removed(loaded.monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && removed.isValid());

    QVERIFY(writeFile(path("dav/work/b.vcf"), simpleCard("b", "Bert")));
    QTRY_COMPARE(added.count(), 1);
    // A new book beside the link is picked up, so meeting the loop did not stop the search of the
    // root folder.
    QVERIFY(writeFile(path("dav/family/x.vcf"), simpleCard("x", "Xena")));
    QTRY_COMPARE(added.count(), 2);
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://family/x", "vcard://work/a", "vcard://work/b"}));
    QVERIFY(QFile::remove(path("dav/work/a.vcf")));
    QTRY_COMPARE(removed.count(), 1);
}

// A card written into a folder of address books makes that folder the one book.
void VCardDataSourceTest::cardDroppedBesideAddressBooks()
{
    QVERIFY(writeFile(path("dav/work/a.vcf"), simpleCard("a", "Anna")));
    Loaded loaded({path("dav")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://work/a"});
    QVERIFY(writeFile(path("dav/b.vcf"), simpleCard("b", "Bert")));
    // The earlier contact goes in the same step: with a card directly in dav, its subfolders are
    // no longer books, as in the mixed row of initialFetch_data().
    QTRY_COMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://dav/b"});
}

// A root inside another root goes and comes back; the outer one is still followed.
void VCardDataSourceTest::nestedRootsKeepTheirWatches()
{
    QVERIFY(writeFile(path("x/a.vcf"), simpleCard("a", "Anna")));
    QVERIFY(writeFile(path("x/y/b.vcf"), simpleCard("b", "Bert")));
    // y is listed in its own right. x holds a card of its own and is therefore one book without
    // its subfolders, so Bert appears once, under y.
    Loaded loaded({path("x"), path("x/y")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://x/a", "vcard://y/b"}));

    QVERIFY(QDir(path("x/y")).removeRecursively());
    QTRY_COMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://x/a"});
    // The inner root is made again and has to be found under its old name.
    QVERIFY(writeFile(path("x/y/c.vcf"), simpleCard("c", "Carl")));
    QTRY_COMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://x/a", "vcard://y/c"}));
    // Shows that dropping the watches of the inner folder did not take those of the outer one
    // along.
    QVERIFY(writeFile(path("x/d.vcf"), simpleCard("d", "Dora")));
    QTRY_COMPARE(loaded.monitor->contacts().keys(), (QStringList{"vcard://x/a", "vcard://x/d", "vcard://y/c"}));
}

// A file whose name is not UTF-8 is read, with a warning, and written back under that name.
void VCardDataSourceTest::fileNameNotUtf8()
{
    QVERIFY(QDir().mkpath(path("book")));
    // The byte E9 followed by a dot is no valid UTF-8. The path is put together from bytes,
    // because a QString would not lead back to this name.
    const QByteArray name = QFile::encodeName(path("book")) + "/caf\xe9.vcf";
    // The name inside the card is proper UTF-8; the file name alone is odd.
    QVERIFY(writeRaw(name, simpleCard("cafe", "Caf\xc3\xa9")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Reading a vCard file whose name is not valid UTF-8 \".*/book/caf.*\\.vcf\"$"));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    QCOMPARE(loaded.monitor->contacts().keys(), QStringList{"vcard://book/cafe"});

    auto *cafe = dynamic_cast<AbstractEditableContact *>(loaded.contact("vcard://book/cafe").data());
    QVERIFY(cafe);
    QVERIFY(cafe->setCustomProperty(AbstractContact::NameProperty, "Bistro"));
    QCOMPARE(readRaw(name), simpleCard("cafe", "Bistro"));
    // Still a single entry with the same bytes: a write through a converted name would have left a
    // second file beside it.
    QCOMPARE(entriesOf(path("book")), QByteArrayList{"caf\xe9.vcf"});
    QVERIFY(loaded.source->deleteContact("vcard://book/cafe"));
    QVERIFY(entriesOf(path("book")).isEmpty());
}

void VCardDataSourceTest::writeThroughLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    QTest::newRow("link out of the book") << "outside.vcf" << false;
    // The target lies in a subfolder of the book and is not read as a card by itself, so the
    // contact is reached through the link alone.
    QTest::newRow("link to a file of the book") << "book/kept/real.vcf" << true;
}

// A card read through a link is written into the file linked to, never outside its book.
void VCardDataSourceTest::writeThroughLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, written);

    const QByteArray card = simpleCard("a", "Anna");
    QVERIFY(writeFile(path(target), card));
    // In the row that links out of the book, writing the target did not create the book's folder.
    QVERIFY(QDir().mkpath(path("book")));
    QVERIFY(QFile::link(path(target), path("book/a.vcf")));
    Loaded loaded({path("book")});
    QVERIFY(loaded.waitForFetch());
    auto *anna = dynamic_cast<AbstractEditableContact *>(loaded.contact("vcard://book/a").data());
    QVERIFY(anna);
    // Announced just for the refused row, since an expected message that never comes fails the
    // test.
    if (!written) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not writing through a link that leaves the address book \".*/book/a.vcf\"$"));
    }
    QCOMPARE(anna->setCustomProperty(AbstractContact::NameProperty, "Anna B."), written);
    QCOMPARE(readFile(path(target)), written ? simpleCard("a", "Anna B.") : card);
    // The link has to stay a link. Renaming the new file over it would have put a copy in the book
    // and left the file linked to as it was.
    QVERIFY(QFileInfo(path("book/a.vcf")).isSymLink());
}

void VCardDataSourceTest::writeRedoneWhenFileChangedMeanwhile_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("meddling");
    QTest::addColumn<bool>("late");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray newcomer = simpleCard("new", "Newcomer");
    // Late: after the file was last compared with what was read, right before ours goes in place.
    for (const bool late : {false, true}) {
        const char *when = late ? ", at the last moment" : "";
        QTest::addRow("edit, card added in place%s", when) << false << "append" << late << simpleCard("a", "Anna B.", "NOTE:old\r\n") + newcomer;
        QTest::addRow("edit, file replaced by a rename%s", when)
            << false << "append by rename" << late << simpleCard("a", "Anna B.", "NOTE:old\r\n") + newcomer;
        // The meddler turns NOTE:old into NOTE:new, which has the same length, so the size gives
        // nothing away.
        QTest::addRow("edit, same size within one clock tick%s", when) << false << "same size" << late << simpleCard("a", "Anna B.", "NOTE:new\r\n");
        // The newcomer has to outlive the deletion: the file held a single card when it was read,
        // and removing it as a whole would lose the new one.
        QTest::addRow("delete, card added in place%s", when) << true << "append" << late << newcomer;
        QTest::addRow("delete, file replaced by a rename%s", when) << true << "append by rename" << late << newcomer;
    }
}

// Another program changing a file while it is written back does not lose its change.
void VCardDataSourceTest::writeRedoneWhenFileChangedMeanwhile()
{
    QFETCH(bool, deleting);
    QFETCH(QString, meddling);
    QFETCH(bool, late);
    QFETCH(QByteArray, expected);

    const QString file = path("book/a.vcf");
    QVERIFY(writeFile(file, simpleCard("a", "Anna", "NOTE:old\r\n")));
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(path("book")));
    // The store is used without the data source around it, since the hooks are set on the store
    // itself.
    VCardStore store;
    QSignalSpy loaded(&store, &VCardStore::loadFinished);
    QVERIFY(loaded.isValid());
    store.startLoading();
    QVERIFY(loaded.wait());
    bool meddled = false;
    const auto meddle = [&](const QString &path) {
        // Meddles on the first call alone. The write is then started over and may call the hook
        // again; a change each time would add the newcomer more than once.
        if (std::exchange(meddled, true)) {
            return;
        }
        QByteArray data = readFile(path);
        if (meddling == QLatin1String("same size")) {
            // The file's times as they were: what a coarse clock shows for a quick change.
            struct stat before;
            QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
            QVERIFY(writeFile(path, data.replace("NOTE:old", "NOTE:new")));
            // Access and modification time are put back to the nanosecond. With size and time as
            // before, the change shows just to a store that looks further than these two.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        } else {
            data += simpleCard("new", "Newcomer");
            // A QVERIFY inside the lambda marks the test as failed but returns just from the
            // lambda, and the store carries on with its write.
            QVERIFY(meddling == QLatin1String("append") ? writeFile(path, data) : replaceFile(path, data));
        }
    };
    if (late) {
        store.setReplacingHook(meddle);
    } else {
        store.setBeforeReplaceHook(meddle);
    }

    if (deleting) {
        QVERIFY(store.deleteContact("vcard://book/a"));
    } else {
        QVERIFY(store.writeProperty("vcard://book/a", AbstractContact::NameProperty, "Anna B."));
    }
    // Without this, a hook that was never called would let some rows go wrong in a misleading way,
    // with nobody having touched the file.
    QVERIFY(meddled);
    QCOMPARE(readFile(file), expected);
}

// A writer that takes flock() on the file is never written over: a write waits for its lock, and
// holds the lock itself from reading the file to putting the new one in place.
void VCardDataSourceTest::writeBackHonoursLocks()
{
    const QString file = path("book/a.vcf");
    const QByteArray card = simpleCard("a", "Anna");
    QVERIFY(writeFile(file, card));
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(path("book")));
    VCardStore store;
    QSignalSpy loaded(&store, &VCardStore::loadFinished);
    QVERIFY(loaded.isValid());
    store.startLoading();
    QVERIFY(loaded.wait());

    // Tries the lock through a descriptor of its own. flock() belongs to the opening and not to
    // the process, so even within one process it clashes with a lock taken through another
    // descriptor.
    const auto lockedElsewhere = [](const QString &path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes it answer at once. Just EWOULDBLOCK counts as locked, and errno is read
        // before the close, which could change it. If the lock was free, closing the descriptor
        // gives it back.
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) {
            ::close(fd);
        }
        return locked;
    };
    int checks = 0;
    const auto checkLocked = [&](const QString &path) {
        ++checks;
        QVERIFY2(lockedElsewhere(path), qPrintable(path));
    };
    store.setBeforeReplaceHook(checkLocked);
    store.setReplacingHook(checkLocked);
    QVERIFY(store.writeProperty("vcard://book/a", AbstractContact::NameProperty, "Anna B."));
    // Both hooks ran, once each. Two also means that the write went through at the first try, and
    // that the check of the lock itself, which leaves the file alone, did not cause a new start.
    QCOMPARE(checks, 2);
    QCOMPARE(readFile(file), simpleCard("a", "Anna B."));
    // Not left locked.
    QVERIFY(!lockedElsewhere(file));

    // From here on the test holds the lock itself, so the hooks have nothing left to check.
    store.setBeforeReplaceHook({});
    store.setReplacingHook({});
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Closing the descriptor gives up the lock, also when a check below returns early.
    const auto closeFd = qScopeGuard([fd]() {
        ::close(fd);
    });
    QVERIFY(::flock(fd, LOCK_EX) == 0);
    // Kept low so that the two refused calls below give up soon.
    store.setLockWait(50);
    QVERIFY(!store.writeProperty("vcard://book/a", AbstractContact::NameProperty, "Anna C."));
    QCOMPARE(store.lastWriteError(), "another program holds the lock of " + file);
    QVERIFY(!store.deleteContact("vcard://book/a"));
    QCOMPARE(store.lastWriteError(), "another program holds the lock of " + file);
    // Neither refused call touched the file: it still has the name from the write that succeeded.
    QCOMPARE(readFile(file), simpleCard("a", "Anna B."));
}

namespace
{
// A message handler is a plain function with no argument for data of its own, so the list to fill
// is reached through this pointer. Null means that nothing is being collected.
QStringList *capturedWarnings = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug and info messages are dropped; warnings and anything graver are kept.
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
    // Installed before the source is built, so that warnings from the reading are all caught.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    Loaded loaded({sample});
    const bool fetched = loaded.waitForFetch();
    // Put back before the first check that could return. The list is local to the test, and a
    // handler left in place would write to it after it is gone.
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
        // Index 0 counts the work book and 1 everything else; the next line makes sure that
        // "everything else" is the personal book.
        books[it.key().startsWith(QLatin1String("vcard://work/")) ? 0 : 1] += 1;
        QVERIFY(it.key().startsWith(QLatin1String("vcard://work/")) || it.key().startsWith(QLatin1String("vcard://personal/")));
        const QString name = it.value()->customProperty(AbstractContact::NameProperty).toString();
        QVERIFY(!name.isEmpty());
        names[name] += 1;
        QVERIFY(!it.value()->customProperty(AbstractContact::EmailProperty).toString().isEmpty());
        // Counted just when the value is an image already decoded, so a photo given as a link or
        // left undecoded would not pass.
        pictures += it.value()->customProperty(AbstractContact::PictureProperty).userType() == QMetaType::QImage ? 1 : 0;
        severalEmails += it.value()->customProperty(AbstractContact::AllEmailsProperty).toStringList().size() > 1 ? 1 : 0;
        const QString text = it.value()->customProperty(AbstractContact::VCardProperty).toString();
        // Takes the three characters after the first "VERSION:", such as "3.0".
        versions.insert(text.section(QLatin1String("VERSION:"), 1).left(3));
    }
    // 30 and 32 cards make 62 for 53 names. The 9 names listed below make up the difference, so
    // each of them occurs exactly twice.
    QCOMPARE(names.size(), 53);
    QStringList twice;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() > 1) {
            twice.append(it.key());
        }
    }
    // A QHash has no fixed order, so the names are sorted before the comparison.
    twice.sort();
    QCOMPARE(twice, (QStringList{"Aisha Rahman", "David Okonkwo", "Hannah Kowalski", "Jonas Eriksson", "Lena Vogt", "Marco Bianchi",
                                 QStringLiteral("Mia Schröder"), "Priya Natarajan", QStringLiteral("Tomás Ferreira")}));
    QCOMPARE(books[0], 30);
    QCOMPARE(books[1], 32);
    // A lower bound, unlike the exact counts above, so the sample may gain pictures without a
    // change here.
    QVERIFY(pictures >= 5);
    QVERIFY(severalEmails >= 5);
    QCOMPARE(versions, (QSet<QString>{"2.1", "3.0", "4.0"}));
}

QTEST_GUILESS_MAIN(VCardDataSourceTest)

#include "tst_vcarddatasource.moc"
