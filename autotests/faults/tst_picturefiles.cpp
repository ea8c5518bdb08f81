// A picture named by a file: URL is read only for contacts of the user's own: a server's card
// (or any contact that does not say it is local) never makes Orvel open a local file, and a
// web address is never fetched, on every path that shows a picture.

#include "avatarimageprovider.h"
#include "carddavbookcache.h"
#include "carddavcontact.h"
#include "vcardformat.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using Orvel::AbstractContact;

// Puts pictures of different origins before the code that displays or names them, and checks for
// each whether the named file is used. initTestCase must run first: it writes the picture file,
// fills the fake address book, merges two pairs of contacts and builds one model, and it records
// in m_persons the person URI that stands for each case. The rows of onlyOwnFilesRead look their
// case up there and go through one display path each. showNamesOnlyOwnFiles shares only the
// picture file with them: it lays out a home directory of its own and runs the command-line tool
// in it.
class PictureFilesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void onlyOwnFilesRead_data();
    void onlyOwnFilesRead();
    void showNamesOnlyOwnFiles_data();
    void showNamesOnlyOwnFiles();

private:
    QModelIndex personRow(const QString &personUri) const;

    QTemporaryDir m_dir;
    // Serves no picture: a fetch would show as an incoming connection, which is enough to fail a
    // row.
    QTcpServer m_web;
    OrvelTest::FakeAddressBook m_book;
    QMap<QString, QString> m_persons; // the person URI of each kind of contact
    // Built once in initTestCase and shared by the rows, which only read from it.
    Orvel::PersonsModel *m_model = nullptr;
};

void PictureFilesTest::initTestCase()
{
    // Keeps QStandardPaths away from the user's real configuration and data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // No port is given, so the system picks a free one; the web address below has to ask for it
    // and can only be built after this.
    QVERIFY(m_web.listen(QHostAddress::LocalHost));
    PersonManager *store = PersonManager::instance(QStringLiteral(":memory:"));

    const QString path = m_dir.filePath(QStringLiteral("face.png"));
    // The size is the mark by which the tests know this picture, so it is neither square nor a
    // usual placeholder size. Changing it means changing the 40 x 30 and 96 x 72 comparisons in
    // onlyOwnFilesRead too.
    QImage face(40, 30, QImage::Format_RGB32);
    face.fill(Qt::darkMagenta);
    QVERIFY(face.save(path));
    const QUrl file = QUrl::fromLocalFile(path);
    const QUrl web(QStringLiteral("http://127.0.0.1:%1/face.png").arg(m_web.serverPort()));

    m_book.setCompleteOnCreate(true);
    // The fake book's contacts are local unless they say otherwise.
    m_book.add(QStringLiteral("fake://own"), {{AbstractContact::PictureProperty, file}});
    m_book.add(QStringLiteral("fake://not-local"), {{AbstractContact::PictureProperty, file}, {QStringLiteral("picture-local"), false}});
    // An invalid QVariant stands for a contact that makes no statement at all; silence has to
    // count as not local.
    m_book.add(QStringLiteral("fake://unsaid"), {{AbstractContact::PictureProperty, file}, {QStringLiteral("picture-local"), QVariant()}});
    // Both values are text here, not a QUrl and a bool. QVariant would convert "true" to true, so
    // this case holds only if the types are looked at as well as the values.
    m_book.add(QStringLiteral("fake://text"), {{AbstractContact::PictureProperty, file.toString()}, {QStringLiteral("picture-local"), QStringLiteral("true")}});
    m_book.add(QStringLiteral("fake://web"), {{AbstractContact::PictureProperty, web}});
    const VCardFile cards = VCardFormat::parse("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:s\r\nFN:From a server\r\nPHOTO;VALUE=uri:" + file.toEncoded()
                                               + "\r\nEND:VCARD\r\n");
    QCOMPARE(cards.cards.size(), 1);
    // The same card goes in under two URIs because one of them is merged below, while the other
    // has to remain a person of its own.
    for (const QString &uri : {QStringLiteral("fake://server"), QStringLiteral("fake://server-merged")}) {
        m_book.addObject(uri, AbstractContact::Ptr(new CardDavContact(nullptr, QStringLiteral("carddav://acct/book/s.vcf"), cards.cards.first())));
    }
    m_book.add(QStringLiteral("fake://own-no-picture"), {{AbstractContact::NameProperty, QStringLiteral("Own")}});
    m_book.add(QStringLiteral("fake://remote-no-picture"), {{AbstractContact::NameProperty, QStringLiteral("Remote")}, {QStringLiteral("picture-local"), false}});
    m_book.add(QStringLiteral("fake://own-after-remote"), {{AbstractContact::PictureProperty, file}});
    // Comes after the contacts are added and before the model is built, so that the model finds
    // the whole book in its source.
    Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});

    // An unmerged contact is its own person, so key and value are the same here; the merged
    // persons below get a label as key, since their URI is made by the store.
    for (const char *uri : {"fake://own", "fake://not-local", "fake://unsaid", "fake://text", "fake://web", "fake://server"}) {
        m_persons.insert(QString::fromLatin1(uri), QString::fromLatin1(uri));
    }
    // The person's picture is the server card's: that the first contact is local says nothing of it.
    m_persons.insert(QStringLiteral("own, then server"), store->mergeContacts({QStringLiteral("fake://own-no-picture"), QStringLiteral("fake://server-merged")}));
    // The picture of a local contact stays readable beside a remote one without a picture.
    m_persons.insert(QStringLiteral("remote, then own"),
                     store->mergeContacts({QStringLiteral("fake://remote-no-picture"), QStringLiteral("fake://own-after-remote")}));
    // An empty URI would name nobody, and a person who does not exist has no picture either: the
    // "own, then server" rows could then pass without testing a merge.
    QVERIFY(!m_persons.value(QStringLiteral("own, then server")).isEmpty());
    QVERIFY(!m_persons.value(QStringLiteral("remote, then own")).isEmpty());

    m_model = new Orvel::PersonsModel(this);
    new QAbstractItemModelTester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest, m_model);
    QSignalSpy initialized(m_model, &Orvel::PersonsModel::modelInitialized);
    // wait() reports only a signal that arrives during the call, hence the look at the count
    // first.
    QVERIFY(initialized.count() > 0 || initialized.wait(30000));
}

// Searches by person URI, so a merged person is found by the URI from mergeContacts and not by
// that of a contact in it. An unknown URI gives an invalid index, which the caller has to check.
QModelIndex PictureFilesTest::personRow(const QString &personUri) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (index.data(Orvel::PersonsModel::PersonUriRole).toString() == personUri) {
            return index;
        }
    }
    return QModelIndex();
}

void PictureFilesTest::onlyOwnFilesRead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("read");

    const struct {
        const char *contact;
        bool read;
    } contacts[] = {
        {"fake://own", true},
        {"fake://not-local", false},
        {"fake://unsaid", false},
        {"fake://text", false},
        {"fake://web", false},
        {"fake://server", false},
        {"own, then server", false},
        {"remote, then own", true},
    };
    for (const char *path : {"model decoration", "PersonData photo", "PersonData pictureUrl", "avatar provider", "details view"}) {
        for (const auto &contact : contacts) {
            QTest::addRow("%s, %s", path, contact.contact) << QString::fromLatin1(path) << QString::fromLatin1(contact.contact) << contact.read;
        }
    }
}

void PictureFilesTest::onlyOwnFilesRead()
{
    QFETCH(QString, path);
    QFETCH(QString, contact);
    QFETCH(bool, read);
    const QString uri = m_persons.value(contact);

    bool shown = false;
    if (path == QLatin1String("model decoration")) {
        const QModelIndex row = personRow(uri);
        QVERIFY(row.isValid());
        // Comparing sizes, rather than asking for a non-null pixmap, keeps a placeholder from
        // counting as the picture.
        shown = row.data(Qt::DecorationRole).value<QPixmap>().size() == QSize(40, 30);
    } else if (path == QLatin1String("PersonData photo")) {
        shown = Orvel::PersonData(uri).photo().size() == QSize(40, 30);
    } else if (path == QLatin1String("PersonData pictureUrl")) {
        // A web address is handed out as it is; a file only where it would be read.
        const QUrl url = Orvel::PersonData(uri).pictureUrl();
        // An http address is not a local file, so the web contact counts as not shown even though
        // its URL is handed out; the scheme check below makes sure that it really was.
        shown = url.isLocalFile();
        if (contact == QLatin1String("fake://web")) {
            QCOMPARE(url.scheme(), QStringLiteral("http"));
        }
    } else if (path == QLatin1String("avatar provider")) {
        AvatarImageProvider provider;
        // The provider is asked by the Base64 form of the person URI. On this path a null pixmap
        // means no picture, so no size needs comparing.
        shown = !provider.requestPixmap(QString::fromLatin1(uri.toUtf8().toBase64()), nullptr, QSize()).isNull();
    } else {
        Orvel::PersonDetailsView view;
        // The view owns the person and deletes it when it goes out of scope at the end of this
        // branch.
        view.setPerson(new Orvel::PersonData(uri, &view));
        const QLabel *avatar = view.findChild<QLabel *>(QStringLiteral("avatarPixmapLabel"));
        QVERIFY(avatar);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // The label holds a scaled copy: 40 x 30 enlarged by 2.4 is 96 x 72, still 4:3.
        shown = avatar->pixmap().size() == QSize(96, 72);
#else
        shown = avatar->pixmap(Qt::ReturnByValue).size() == QSize(96, 72);
#endif
    }
    QCOMPARE(shown, read);

    // Reading is synchronous: a fetch would have connected by now.
    QCoreApplication::processEvents();
    // With a timeout of zero this only looks and does not wait, so the rows stay fast.
    QVERIFY2(!m_web.waitForNewConnection(0), "a picture's web address was fetched");
}

void PictureFilesTest::showNamesOnlyOwnFiles_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("named");
    QTest::newRow("card of a vCard folder") << QStringLiteral("vcard://mine/own") << true;
    // The URI follows the files laid out in the test: account section "server", book "book", card
    // "s.vcf".
    QTest::newRow("card of a CardDAV server") << QStringLiteral("carddav://server/book/s.vcf") << false;
}

// orvel show names the file a card of the user's folders gives as its picture, and not the one a
// server's card names: that is no picture of the contact's (the apps do not read it).
void PictureFilesTest::showNamesOnlyOwnFiles()
{
    QFETCH(QString, uri);
    QFETCH(bool, named);

    // A fresh home for each row, so neither the person database nor a cache carries over from one
    // to the other.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QUrl file = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("face.png")));
    // Both the folder and the server cache get this card, differing only in UID, so a difference
    // in the output comes from where the card is kept.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:own\r\nFN:Pictured\r\nPHOTO;VALUE=uri:" + file.toEncoded() + "\r\nEND:VCARD\r\n";
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("books/mine")));
    QFile own(home.filePath(QStringLiteral("books/mine/own.vcf")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write(card);
    // Closing flushes the card to disk before the tool, a separate process, reads it.
    own.close();

    // The account's cache as a sync left it; its server is not there, and the cache is shown.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/orvel")));
    QFile accounts(home.filePath(QStringLiteral("config/orvel/carddav-accounts.conf")));
    QVERIFY(accounts.open(QIODevice::WriteOnly));
    accounts.write("[server]\nurl=http://127.0.0.1:1/\ninterval=0\n");
    accounts.close();
    CardDavBookCache cache(home.filePath(QStringLiteral("data/orvel/carddav/server")), QStringLiteral("book"));
    cache.href = QStringLiteral("/book/");
    cache.cards.insert(QStringLiteral("s.vcf"), CardDavCardState{QStringLiteral("/book/s.vcf"), QStringLiteral("\"1\"")});
    // replace() changes the array it is called on, so it works on a copy of the card.
    QVERIFY(cache.writeCard(QStringLiteral("s.vcf"), QByteArray(card).replace("UID:own", "UID:s")));
    QVERIFY(cache.save());

    QProcess orvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    // The XDG variables take precedence over HOME; if they were inherited, the tool would look in
    // the real user's directories.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    orvel.setProcessEnvironment(environment);
    orvel.start(QStringLiteral(ORVEL_TOOL),
                {QStringLiteral("--db"), home.filePath(QStringLiteral("persons.db")), QStringLiteral("--source-dir"),
                 home.filePath(QStringLiteral("books")), QStringLiteral("show"), uri});
    QVERIFY(orvel.waitForFinished(120000));
    const QString out = QString::fromUtf8(orvel.readAllStandardOutput());
    // Checked before the picture: it proves that the card was found, without which a missing file
    // name would say nothing.
    QVERIFY2(out.contains(QLatin1String("Name: Pictured")), qPrintable(out + QString::fromUtf8(orvel.readAllStandardError())));
    QCOMPARE(out.contains(QLatin1String("face.png")), named);

    // The process object keeps its environment, so the second run sees the same home and the
    // database the first one used.
    orvel.start(QStringLiteral(ORVEL_TOOL),
                {QStringLiteral("--db"), home.filePath(QStringLiteral("persons.db")), QStringLiteral("--source-dir"),
                 home.filePath(QStringLiteral("books")), QStringLiteral("show"), QStringLiteral("--json"), uri});
    QVERIFY(orvel.waitForFinished(120000));
    // The card itself ("vcard") still holds what the server sent; the picture is what counts.
    const QJsonObject shown = QJsonDocument::fromJson(orvel.readAllStandardOutput()).object();
    // Output that is not JSON parses to an empty object, which would also lack a picture; the URI
    // check rules that out.
    QCOMPARE(shown.value(QStringLiteral("uri")).toString(), uri);
    QCOMPARE(shown.value(QStringLiteral("properties")).toObject().contains(QStringLiteral("picture")), named);
    // The person's properties and those of the contact are separate objects in the output, and the
    // picture has to be present or absent in both.
    const QJsonObject contact = shown.value(QStringLiteral("contacts")).toArray().at(0).toObject();
    QCOMPARE(contact.value(QStringLiteral("properties")).toObject().contains(QStringLiteral("picture")), named);
}

// Pixmaps and widgets need a QApplication, which a guiless main would not create.
QTEST_MAIN(PictureFilesTest)

#include "tst_picturefiles.moc"
