// The CSV source as the rest of the system sees it: which files, the contact URIs, following
// the files, and a persons model over it.
#include "csvdatasource.h"
#include <Orvel/global.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Orvel;

namespace
{
// One header and four rows for it, each ending in a line break so that tests can join them in any
// order. The last field, Photo, is empty in all four; pictures() writes a row of its own to fill
// it.
const QString header = QStringLiteral("Name,E-mail 1 - Value,Phone 1 - Value,Photo\n");
const QString ada = QStringLiteral("Ada Lovelace,ada@example.org,+1 555 0001,\n");
const QString bob = QStringLiteral("Bob Byte,bob@example.org,+1 555 0002,\n");
const QString eve = QStringLiteral("Eve Ester,eve@example.org,+1 555 0003,\n");
const QString cy = QStringLiteral("Cy Young,cy@example.org,+1 555 0004,\n");

// Worked out anew on each call, so it follows the test mode that initTestCase() turns on. Called
// before that, it would name the user's real data folder.
QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/csv");
}

// Creates missing parent folders and then overwrites the file in place, so the path goes on naming
// the same file. Success is judged in UTF-8 bytes, not characters, because that is what write()
// counts.
bool writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// As editors and spreadsheets save: a new file renamed over the old one.
bool replaceFile(const QString &path, const QString &text)
{
    // The text goes to a temporary file that commit() renames over the path. Afterwards the path
    // names another file, and a watch tied to the old one would see no later change. Unlike
    // writeFile(), this needs the parent folder to exist.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

void setCsvPath(const QStringList &paths)
{
    // An empty list removes the variable and does not set it to an empty string, which is how the
    // tests ask for the default folder.
    if (paths.isEmpty()) {
        qunsetenv("ORVEL_CSV_PATH");
    } else {
        // The colon is the list separator, so none of the paths may contain one.
        qputenv("ORVEL_CSV_PATH", QFile::encodeName(paths.join(QLatin1Char(':'))));
    }
}

QString nameOf(const QSharedPointer<AllContactsMonitor> &monitor, const QString &uri)
{
    // An unknown URI gives a null pointer here, which the next line turns into an empty name.
    const AbstractContact::Ptr contact = monitor->contacts().value(uri);
    return contact ? contact->customProperty(AbstractContact::NameProperty).toString() : QString();
}

// Searches by name and returns the first match, or an empty string. It is clear only while names
// are unique, so the files of the tests that use it give each person a different name.
QString uriOf(const QSharedPointer<AllContactsMonitor> &monitor, const QString &name)
{
    // Held in a local so that both iterators belong to the same container.
    const auto contacts = monitor->contacts();
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        if (it.value()->customProperty(AbstractContact::NameProperty).toString() == name) {
            return it.key();
        }
    }
    return QString();
}
}

// Each test writes CSV files to a temporary folder, points ORVEL_CSV_PATH at them and starts a
// source, then checks what the monitor or a persons model over it reports. initTestCase() runs
// once, for the test mode and the person database; init() runs before every test and every table
// row and clears the old source, folder and variable. The person database and the installed data
// sources are not reset, so they carry over between tests.
class CsvSourceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void sourceId();
    void whichFiles_data();
    void whichFiles();
    void fetchResult_data();
    void fetchResult();
    void uriShape();
    void sameFileNameInTwoFolders();
    void properties();
    void pictures_data();
    void pictures();
    void followsChanges_data();
    void followsChanges();
    void followsTheFolder();
    void personsModelOverIt();
    void mergeSurvivesARowInsertedAbove();

private:
    // Returns null if the first fetch does not finish in time, so callers check the result first.
    // The flag is written only when the fetch did finish.
    QSharedPointer<AllContactsMonitor> startMonitor(bool *success = nullptr);

    // Holds the person database for the whole run, unlike m_dir, which is renewed for each test.
    QTemporaryDir m_database;
    // Assigning a new folder deletes the previous one together with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A member and not a local of startMonitor(), so that the source lives on while the test works
    // with the monitor it returned.
    std::unique_ptr<CsvDataSource> m_source;
};

void CsvSourceTest::initTestCase()
{
    // Has to come before any use of defaultFolder(), above all before init() deletes that folder.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_database.isValid());
    // The later call in mergeSurvivesARowInsertedAbove() passes no path, so the database has to be
    // named here, before any test runs.
    PersonManager::instance(m_database.filePath(QStringLiteral("persondb")));
}

void CsvSourceTest::init()
{
    // The source goes first, so that the files it follows are not deleted under it by the next
    // line.
    m_source.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    setCsvPath({});
    // Deletes the whole default folder, which is harmless only because test mode has moved it away
    // from the user's own exports. A folder that does not exist counts as removed.
    QVERIFY(QDir(defaultFolder()).removeRecursively());
}

// The monitor of a fresh source over ORVEL_CSV_PATH, once its initial fetch has finished.
QSharedPointer<AllContactsMonitor> CsvSourceTest::startMonitor(bool *success)
{
    // Reads the environment set up so far, so setCsvPath() has to be called before this. A second
    // call within a test replaces the earlier source.
    m_source = std::make_unique<CsvDataSource>(nullptr);
    const QSharedPointer<AllContactsMonitor> monitor = m_source->allContactsMonitor();
    QSignalSpy finished(monitor.data(), &AllContactsMonitor::initialFetchComplete);
    // Written as a plain test because QVERIFY returns without a value and so cannot be used in a
    // function that returns one. The callers check the null pointer instead.
    if (!finished.isValid() || !finished.wait(5000)) {
        return {};
    }
    if (success) {
        *success = finished.at(0).at(0).toBool();
    }
    return monitor;
}

// The id, and the URI scheme, is "csv".
void CsvSourceTest::sourceId()
{
    CsvDataSource source(nullptr);
    QCOMPARE(source.sourceId(), QStringLiteral("csv"));
}

void CsvSourceTest::whichFiles_data()
{
    QTest::addColumn<QStringList>("files"); // relative to the temporary folder
    QTest::addColumn<QStringList>("path"); // ditto; empty: the default folder
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one file") << QStringList{"a.csv"} << QStringList{"a.csv"} << QStringList{"Ada Lovelace"};
    // The files get Ada, Bob, Eve and Ada in turn. The list has no Eve, so notes.txt was skipped,
    // and only one Ada, so the subfolder was not entered; Bob shows that the suffix matches in any
    // case.
    QTest::newRow("a folder: its .csv files only")
        << QStringList{"books/a.csv", "books/b.CSV", "books/notes.txt", "books/sub/c.csv"} << QStringList{"books"}
        << QStringList{"Ada Lovelace", "Bob Byte"};
    QTest::newRow("a file and a folder") << QStringList{"a.csv", "books/b.csv"} << QStringList{"a.csv", "books"}
                                         << QStringList{"Ada Lovelace", "Bob Byte"};
    // The folder, the file in it and a detour to the same folder all lead to one a.csv. Reading it
    // more than once would put a second Ada in the list or, with a book of its own, a second URI.
    QTest::newRow("the same file twice, read once") << QStringList{"books/a.csv"} << QStringList{"books", "books/a.csv", "books/../books"}
                                                    << QStringList{"Ada Lovelace"};
    QTest::newRow("the default folder") << QStringList{"a.csv", "b.csv"} << QStringList() << QStringList{"Ada Lovelace", "Bob Byte"};
}

// ORVEL_CSV_PATH names files and folders; without it the default folder is read.
void CsvSourceTest::whichFiles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, path);
    QFETCH(QStringList, names);

    // An empty path list means the default folder twice over: here for writing the files, and in
    // the source because setCsvPath() then unsets the variable.
    const QDir base(path.isEmpty() ? defaultFolder() : m_dir->path());
    const QString rows[] = {ada, bob, eve};
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY(writeFile(base.filePath(files.at(i)), header + rows[i % 3]));
    }
    QStringList paths;
    for (const QString &entry : qAsConst(path)) {
        paths.append(base.filePath(entry));
    }
    setCsvPath(paths);
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);

    QStringList found;
    const auto contacts = monitor->contacts();
    for (const AbstractContact::Ptr &contact : contacts) {
        found.append(contact->customProperty(AbstractContact::NameProperty).toString());
    }
    // The contacts come in an order that has nothing to do with names, so the list is sorted to
    // match the expected one.
    found.sort();
    QCOMPARE(found, names);
}

void CsvSourceTest::fetchResult_data()
{
    QTest::addColumn<QString>("path"); // relative; empty: the default folder
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<QString>("unread"); // the path named in readErrors(), relative

    // init() has removed the default folder, so it is missing here. Unlike a configured path, it
    // may be missing without a warning or an error.
    QTest::newRow("no default folder is no failure") << QString() << QString() << true << 0 << QString();
    QTest::newRow("a configured file that is missing") << "missing.csv" << "Cannot find the CSV address book" << false << 0 << "missing.csv";
    QTest::newRow("a configured folder that is missing") << "nowhere" << "Cannot find the CSV address book" << false << 0 << "nowhere";
    // The file can be read but has no address-book columns. That brings a warning, yet the fetch
    // still succeeds and readErrors() stays empty.
    QTest::newRow("a file that is no address book") << "table.csv" << "Not an address-book export" << true << 0 << QString();
    // One missing path makes the whole fetch report failure, while the contact of the good file is
    // there all the same.
    QTest::newRow("good and missing: the good one still read")
        << "a.csv:missing.csv" << "Cannot find the CSV address book" << false << 1 << "missing.csv";
}

// The initial fetch reports failure for configured paths that cannot be read, with one warning.
void CsvSourceTest::fetchResult()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    QFETCH(bool, success);
    QFETCH(int, contacts);
    QFETCH(QString, unread);

    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("a.csv")), header + ada));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("table.csv")), QStringLiteral("Date,Amount\n2024-01-01,3\n")));
    QStringList paths;
    // Split here because each entry needs the temporary folder in front; setCsvPath() joins them
    // with colons again. The missing entries are simply never written.
    for (const QString &entry : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        paths.append(m_dir->filePath(entry));
    }
    setCsvPath(paths);
    if (!warning.isEmpty()) {
        // Has to be set up before the fetch starts. It takes in one matching warning and fails the
        // test if none comes; only the start of the message is compared, and escaping makes the
        // text match literally.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(warning)));
    }
    // Starts as the opposite of what is expected, so the comparison below passes only if
    // startMonitor() has really written the result.
    bool succeeded = !success;
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor(&succeeded);
    QVERIFY(monitor);
    QCOMPARE(succeeded, success);
    QCOMPARE(monitor->contacts().size(), contacts);
    const QVariantList errors = monitor->readErrors();
    // Each unreadable path gives one entry, and no row has more than one such path.
    QCOMPARE(errors.size(), unread.isEmpty() ? 0 : 1);
    if (!unread.isEmpty()) {
        QCOMPARE(errors.at(0).toMap().value(QStringLiteral("path")).toString(), m_dir->filePath(unread));
        QVERIFY(!errors.at(0).toMap().value(QStringLiteral("message")).toString().isEmpty());
    }
}

// "csv://<book>/<id>", the book named after the file.
void CsvSourceTest::uriShape()
{
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("My Contacts.csv")), header + ada + bob));
    setCsvPath({m_dir->filePath(QStringLiteral("My Contacts.csv"))});
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    const QStringList uris = monitor->contacts().keys();
    QCOMPARE(uris.size(), 2);
    // The blank and the capitals of the file name must be gone from the book part. Ada and Bob
    // differ, so neither id may carry a "-2" suffix; the end anchor checks that.
    const QRegularExpression shape(QStringLiteral("^csv://my-contacts/[0-9a-f]{16}$"));
    for (const QString &uri : uris) {
        QVERIFY2(shape.match(uri).hasMatch(), qPrintable(uri));
        QCOMPARE(QUrl(uri).scheme(), QStringLiteral("csv"));
    }
}

// Two exports called contacts.csv are two books; neither one's URIs depend on the order given.
void CsvSourceTest::sameFileNameInTwoFolders()
{
    const QString first = m_dir->filePath(QStringLiteral("phone/contacts.csv"));
    const QString second = m_dir->filePath(QStringLiteral("mail/contacts.csv"));
    QVERIFY(writeFile(first, header + ada));
    // The same row in both files gives the same id in both, so only the book part can keep the two
    // URIs apart.
    QVERIFY(writeFile(second, header + ada));

    setCsvPath({first, second});
    QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    const QStringList uris = monitor->contacts().keys();
    QCOMPARE(uris.size(), 2);
    QVERIFY(uris.at(0).section(QLatin1Char('/'), 2, 2) != uris.at(1).section(QLatin1Char('/'), 2, 2));
    for (const QString &uri : uris) {
        // Both books carry the eight digits, not just the second one; otherwise the plain name
        // would go to whichever file came first.
        QVERIFY2(QRegularExpression(QStringLiteral("^csv://contacts-[0-9a-f]{8}/")).match(uri).hasMatch(), qPrintable(uri));
    }

    // Lets go of the old monitor before startMonitor() destroys the source it came from.
    monitor.reset();
    setCsvPath({second, first});
    monitor = startMonitor();
    QVERIFY(monitor);
    // Digits taken from a position in the list would swap the two books here and give other URIs.
    QCOMPARE(monitor->contacts().keys(), uris);
}

// The properties a contact answers, and what it does not have.
void CsvSourceTest::properties()
{
    const QString path = m_dir->filePath(QStringLiteral("google.csv"));
    QVERIFY(writeFile(path,
                      QStringLiteral("Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,"
                                     "Phone 1 - Type,Phone 1 - Value\n"
                                     "Ada,Lovelace,Work,ada@work.example,* Home,ada@example.org ::: ada@example.net,Mobile,+1 555 0001\n"
                                     "Nobody,,,,,,,\n")));
    setCsvPath({path});
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    const AbstractContact::Ptr contact = monitor->contacts().value(uriOf(monitor, QStringLiteral("Ada Lovelace")));
    QVERIFY(contact);
    // The single-value property gives the first entry of the list checked next, so both follow the
    // same preference order.
    QCOMPARE(contact->customProperty(AbstractContact::EmailProperty), QVariant(QStringLiteral("ada@example.org")));
    QCOMPARE(contact->customProperty(AbstractContact::AllEmailsProperty).toStringList(),
             (QStringList{"ada@example.org", "ada@example.net", "ada@work.example"}));
    QCOMPARE(contact->customProperty(AbstractContact::PhoneNumberProperty), QVariant(QStringLiteral("+1 555 0001")));
    QCOMPARE(contact->customProperty(AbstractContact::AllPhoneNumbersProperty).toStringList(), QStringList{"+1 555 0001"});
    QVERIFY(!contact->customProperty(AbstractContact::PictureProperty).isValid());
    QVERIFY(!contact->customProperty(QStringLiteral("no such key")).isValid());

    const AbstractContact::Ptr nobody = monitor->contacts().value(uriOf(monitor, QStringLiteral("Nobody")));
    QVERIFY(nobody);
    // What a person lacks must come back as an invalid variant; an empty string or an empty list
    // would be valid and fail these checks.
    QVERIFY(!nobody->customProperty(AbstractContact::EmailProperty).isValid());
    QVERIFY(!nobody->customProperty(AbstractContact::AllEmailsProperty).isValid());
    QVERIFY(!nobody->customProperty(AbstractContact::PhoneNumberProperty).isValid());
}

void CsvSourceTest::pictures_data()
{
    QTest::addColumn<QString>("photo"); // %1: the temporary folder
    QTest::addColumn<bool>("isPicture");

    QTest::newRow("file URL of a regular file") << "file://%1/ada.png" << true;
    QTest::newRow("absolute path of a regular file") << "%1/ada.png" << true;
    QTest::newRow("missing file") << "file://%1/nobody.png" << false;
    // The folder exists, so a mere test for existence would accept it.
    QTest::newRow("a folder") << "file://%1" << false;
    // It exists and can be opened, but reading it never reaches an end, so only regular files may
    // pass.
    QTest::newRow("a device") << "file:///dev/zero" << false;
    QTest::newRow("http is never fetched") << "https://photos.example.com/ada.png" << false;
    // A file of this name does lie next to the CSV file, so the row shows that relative paths are
    // not looked up in that folder.
    QTest::newRow("relative path") << "ada.png" << false;
}

// A Photo column gives a picture only for a local regular file.
void CsvSourceTest::pictures()
{
    QFETCH(QString, photo);
    QFETCH(bool, isPicture);

    // The content is no image, and two rows still expect a picture: what the file holds plays no
    // part in the decision.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("ada.png")), QStringLiteral("not really a PNG")));
    const QString value = photo.arg(m_dir->path());
    const QString path = m_dir->filePath(QStringLiteral("a.csv"));
    // The quotes around the value keep a comma in the temporary path from splitting the field.
    QVERIFY(writeFile(path, header + QStringLiteral("Ada,ada@example.org,,\"%1\"\n").arg(value)));
    setCsvPath({path});
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    QCOMPARE(monitor->contacts().size(), 1);
    const QVariant picture = monitor->contacts().first()->customProperty(AbstractContact::PictureProperty);
    QCOMPARE(picture.isValid(), isPicture);
    if (isPicture) {
        // A plain path and a file URL must both come out as the same file URL.
        QCOMPARE(picture.toUrl(), QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("ada.png"))));
    }
}

void CsvSourceTest::followsChanges_data()
{
    QTest::addColumn<bool>("byRename");

    QTest::newRow("written in place") << false;
    // After a rename the path names a new file, so this row fails at the second change below if
    // only the old file stays watched.
    QTest::newRow("replaced by rename") << true;
}

// A changed file is reported contact by contact: the row inserted above is added, the edited
// row changed (in the object the monitor handed out), the deleted row removed; the row left
// alone reports nothing.
void CsvSourceTest::followsChanges()
{
    QFETCH(bool, byRename);

    const QString path = m_dir->filePath(QStringLiteral("a.csv"));
    QVERIFY(writeFile(path, header + ada + bob + cy));
    setCsvPath({path});
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    const QString adaUri = uriOf(monitor, QStringLiteral("Ada Lovelace"));
    const QString bobUri = uriOf(monitor, QStringLiteral("Bob Byte"));
    // Keeps hold of the object from before the change, to compare it with the one that the signal
    // carries.
    const AbstractContact::Ptr adaContact = monitor->contacts().value(adaUri);
    QVERIFY(adaContact);

    // Created after the first fetch, so the three spies count only what the file changes cause.
    QSignalSpy added(monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy changed(monitor.data(), &AllContactsMonitor::contactChanged);
    QSignalSpy removed(monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && changed.isValid() && removed.isValid());

    const QString newAda = QStringLiteral("Ada Lovelace,ada@example.org,+1 555 9999,\n");
    QVERIFY(byRename ? replaceFile(path, header + eve + newAda + cy) : writeFile(path, header + eve + newAda + cy));
    QVERIFY(added.wait(5000));
    QTest::qWait(400); // nothing more may follow

    QCOMPARE(added.size(), 1);
    // Looking the URI up in the monitor also shows that Eve can be found there and not only in the
    // signal.
    QCOMPARE(added.at(0).at(0).toString(), uriOf(monitor, QStringLiteral("Eve Ester")));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), adaUri);
    // Compares the pointers: the contact is updated in place, so whoever already holds it sees the
    // new number without fetching it again.
    QCOMPARE(changed.at(0).at(1).value<AbstractContact::Ptr>().data(), adaContact.data());
    QCOMPARE(adaContact->customProperty(AbstractContact::PhoneNumberProperty).toString(), QStringLiteral("+1 555 9999"));
    // Bob is the only row that went. A report about Cy, whose row only moved within the file,
    // would raise one of the three counts.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), bobUri);
    QCOMPARE(monitor->contacts().size(), 3);
    QVERIFY(monitor->contacts().contains(adaUri));

    // Still watched after the first change.
    QVERIFY(byRename ? replaceFile(path, header + newAda) : writeFile(path, header + newAda));
    // The spy still holds Bob's removal, but wait() needs a new emission. Eve and Cy both go in
    // this step, so the monitor must have dropped both by the time the wait is over.
    QVERIFY(removed.wait(5000));
    QCOMPARE(monitor->contacts().keys(), QStringList{adaUri});
}

// Exports dropped into a watched folder are read and then followed, deleted ones forgotten.
void CsvSourceTest::followsTheFolder()
{
    const QString folder = m_dir->filePath(QStringLiteral("books"));
    // writeFile() also creates the folder, which has to exist before the source starts or the
    // fetch would report it as missing.
    QVERIFY(writeFile(folder + QLatin1String("/a.csv"), header + ada));
    setCsvPath({folder});
    const QSharedPointer<AllContactsMonitor> monitor = startMonitor();
    QVERIFY(monitor);
    QSignalSpy added(monitor.data(), &AllContactsMonitor::contactAdded);
    QSignalSpy removed(monitor.data(), &AllContactsMonitor::contactRemoved);
    QVERIFY(added.isValid() && removed.isValid());

    QVERIFY(writeFile(folder + QLatin1String("/b.csv"), header + bob));
    QVERIFY(added.wait(5000));
    QCOMPARE(nameOf(monitor, added.at(0).at(0).toString()), QStringLiteral("Bob Byte"));
    // A file added later gets its book name in the same way as one that was there from the start.
    QVERIFY(added.at(0).at(0).toString().startsWith(QLatin1String("csv://b/")));

    QSignalSpy changed(monitor.data(), &AllContactsMonitor::contactChanged);
    QVERIFY(changed.isValid());
    // Rewrites in place a file that did not exist when the monitor started. That does not alter
    // the folder's list of names, so the new file itself must be watched by now.
    QVERIFY(writeFile(folder + QLatin1String("/b.csv"), header + QStringLiteral("Bob Byte,bob@example.org,+1 555 7777,\n")));
    QVERIFY(changed.wait(5000));
    // Only the number changed, and it is no part of the id, so the URI must be the one from the
    // first report.
    QCOMPARE(changed.at(0).at(0).toString(), added.at(0).at(0).toString());

    QVERIFY(QFile::remove(folder + QLatin1String("/a.csv")));
    QVERIFY(removed.wait(5000));
    QVERIFY(removed.at(0).at(0).toString().startsWith(QLatin1String("csv://a/")));
    // Bob is left; removing a.csv must not touch the contacts of the other book.
    QCOMPARE(monitor->contacts().size(), 1);
}

// A persons model over the source loads it and follows its changes.
void CsvSourceTest::personsModelOverIt()
{
    const QString path = m_dir->filePath(QStringLiteral("a.csv"));
    QVERIFY(writeFile(path, header + ada + bob));
    setCsvPath({path});
    // Installed before the model is created, and after setCsvPath() so that the new source finds
    // the file of this test.
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("csv"), new CsvDataSource(nullptr)}});

    PersonsModel model;
    // Checks the model's structure and signals each time it changes, so an inconsistent insert
    // fails the test even if the final row count is right.
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.isValid());
    QVERIFY(initialized.wait(5000));
    QCOMPARE(initialized.at(0).at(0).toBool(), true);
    QCOMPARE(model.rowCount(), 2);

    QVERIFY(writeFile(path, header + eve + ada + bob));
    // The change of the file arrives through the event loop. The macro keeps that running and
    // looks again until there are three rows or five seconds have passed.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 5000);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names.append(model.index(row, 0).data(PersonsModel::FormattedNameRole).toString());
    }
    names.sort();
    QCOMPARE(names, (QStringList{"Ada Lovelace", "Bob Byte", "Eve Ester"}));
}

// Merge links name contacts by URI: a row inserted above the merged ones leaves them merged.
void CsvSourceTest::mergeSurvivesARowInsertedAbove()
{
    const QString path = m_dir->filePath(QStringLiteral("a.csv"));
    QVERIFY(writeFile(path, header + ada + bob));
    setCsvPath({path});
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("csv"), new CsvDataSource(nullptr)}});

    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy initialized(&model, &PersonsModel::modelInitialized);
    QVERIFY(initialized.wait(5000));
    QCOMPARE(model.rowCount(), 2);
    QStringList uris;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Nothing is merged yet, so each person's URI is that of its only contact. The final
        // comparison with contactsForPersonUri() relies on this.
        uris.append(model.index(row, 0).data(PersonsModel::PersonUriRole).toString());
    }
    const QString person = mergeContacts(uris);
    QVERIFY(person.startsWith(QLatin1String("orvel://")));
    // Two persons become one, and the model learns of it without being loaded again.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 5000);

    QVERIFY(writeFile(path, header + eve + ada + bob));
    // Two rows are the merged person and Eve; three would mean that the merge had come apart.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 5000);
    // Looked up by URI because the new row may have moved the merged person to another place.
    const QModelIndex merged = model.indexForPersonUri(person);
    QVERIFY(merged.isValid());
    // The rows below a person are its contacts, here Ada and Bob.
    QCOMPARE(model.rowCount(merged), 2);
    QStringList contacts = PersonManager::instance()->contactsForPersonUri(person);
    contacts.sort();
    uris.sort();
    // Both lists are sorted first, since only the set of contacts matters.
    QCOMPARE(contacts, uris);
}

QTEST_GUILESS_MAIN(CsvSourceTest)

#include "tst_csvsource.moc"
