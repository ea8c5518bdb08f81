/*
 * Checks PersonData against contacts in one in-memory address book and merges in a person store in
 * a temporary folder. initTestCase() sets both up once and nothing clears them between tests, so
 * each test and row has to use URIs of its own. A typical test fills the book, merges if it needs
 * to, constructs a PersonData and then compares its answers. The book emits its signals with
 * direct calls, so the live tests count dataChanged() right after a change, without running the
 * event loop.
 */
#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontact.h"
#include "fakecontactsource.h"

#include <QBrush>
#include <QImage>
#include <QMetaProperty>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Orvel::AbstractContact;
using Orvel::PersonData;
using OrvelTest::FakeAddressBook;

// The picture photo() is expected to fall back on; isPlaceholder() loads it afresh for each
// comparison.
static const QString s_avatarPath = QStringLiteral(":/org.quendal.orvel/pixmaps/dummy_avatar.png");

// Collects the warnings of "lumo.orvel.core" while it lives, instead of printing them.
class CoreWarnings
{
public:
    // Empties the list before the handler goes in, so messages() holds just what was logged during
    // this object's life. Only one such object may live at a time: a second would save handler()
    // as its own predecessor, and forwarding would then call itself.
    CoreWarnings()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(handler);
    }
    // Puts the earlier handler back, also when a failed QCOMPARE leaves the test function early.
    ~CoreWarnings()
    {
        qInstallMessageHandler(s_previous);
    }
    QStringList messages() const
    {
        return s_messages;
    }

private:
    // Qt takes a plain function pointer with no user data, so this has to be static, and so do the
    // list and the saved handler it works on.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Both the type and the category must match. A debug message of the same category, or a
        // warning of another one, goes on to the earlier handler and still shows in the test log.
        // qstrcmp() also copes with a null category.
        if (type == QtWarningMsg && qstrcmp(context.category, "lumo.orvel.core") == 0) {
            s_messages.append(message);
            return;
        }
        s_previous(type, context, message);
    }
    static QStringList s_messages;
    static QtMessageHandler s_previous;
};
QStringList CoreWarnings::s_messages;
QtMessageHandler CoreWarnings::s_previous = nullptr;

// Compares pixel by pixel. Both sides are brought to RGB32 first, since images of different
// formats never compare equal and a pixmap need not give back the format the PNG was read in.
static bool isPlaceholder(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32) == QImage(s_avatarPath).convertToFormat(QImage::Format_RGB32);
}

// The text expected for one contact left out. The first argument is the contact that was not
// found, the second the id PersonData was constructed with: for a member of a merged person these
// differ, for a single contact they are the same URI twice.
static QString unknownContactWarning(const QString &contactUri, const QString &id)
{
    return QStringLiteral("error: creating PersonData for unknown contact \"%1\" \"%2\"").arg(contactUri, id);
}

// QtTest runs initTestCase() first, then the other slots in the order of their declaration. A slot
// ending in _data fills the rows for the test of the same name, which runs once per row.
class PersonDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void singleContact_data();
    void singleContact();
    void mergedPerson_data();
    void mergedPerson();
    void mergedPersonWithContactOfUnknownSource();
    void namesNothing_data();
    void namesNothing();
    void photo_data();
    void photo();
    void lists_data();
    void lists();
    void followsContactGoneAndBack();
    void followsMemberOfMergedPersonGoneAndBack();
    void contactArrivingAfterConstruction();
    void doesNotFollowLaterMerges();
    void writing();
    void metaObjectSurface();

private:
    QTemporaryDir m_dir;
    // Owned by this object through its QObject parent; a source created over the book does not own
    // it.
    FakeAddressBook *m_book = nullptr;
    // Written by initTestCase(), which runs before photo_data() puts the path into its rows.
    QString m_pictureFile;
};

void PersonDataTest::initTestCase()
{
    // Comes before the store is opened, so that standard locations already point away from the
    // user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The first call names the database file. The tests call instance() without a path and rely on
    // this store being open.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));

    Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
    m_book = new FakeAddressBook(QStringLiteral("fake"), this);
    Orvel::PersonPluginManager::addDataSource(QStringLiteral("fake"), m_book->createSource());

    // A real file for the row with a local URL. Its size of 12 by 7 occurs in no other row, so the
    // size alone tells that this file was loaded.
    m_pictureFile = m_dir.filePath(QStringLiteral("picture.png"));
    QImage picture(12, 7, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(m_pictureFile));
}

void PersonDataTest::singleContact_data()
{
    QTest::addColumn<QString>("kind");
    // What isEditable() should answer, which is not the same as whether a write would succeed: the
    // "refusing" row expects true although its contact turns writes down.
    QTest::addColumn<bool>("editable");

    QTest::newRow("editable contact") << QStringLiteral("editable") << true;
    QTest::newRow("editable contact whose source refuses") << QStringLiteral("refusing") << true;
    QTest::newRow("read-only contact") << QStringLiteral("read-only") << false;
}

// A contact of no merged person, known to its source: the person is the contact itself.
void PersonDataTest::singleContact()
{
    QFETCH(QString, kind);
    QFETCH(bool, editable);

    const QString uri = QStringLiteral("fake://single-") + kind;
    const QVariantMap properties{
        {QStringLiteral("name"), QStringLiteral("Alice")},
        {QStringLiteral("email"), QStringLiteral("alice@example.org")},
        {QStringLiteral("presence"), QStringLiteral("available")},
        {QStringLiteral("telepathy-presence"), QStringLiteral("away")},
    };
    // add() creates a FakeContact, which is an editable contact by type even when it refuses
    // writes. The read-only row needs an object without that interface, so it builds one and hands
    // it over with addObject().
    if (kind == QLatin1String("read-only")) {
        m_book->addObject(uri, AbstractContact::Ptr(new OrvelTest::FakeReadOnlyContact(properties)));
    } else {
        // For "refusing" the third argument is false: setCustomProperty() of the contact then
        // returns false, but its type stays editable.
        m_book->add(uri, properties, kind == QLatin1String("editable"));
    }

    // Has to exist before the person, since the warnings looked for are logged during
    // construction.
    CoreWarnings warnings;
    const PersonData person(uri);
    QVERIFY(person.isValid());
    QCOMPARE(person.personUri(), uri);
    QCOMPARE(person.contactUris(), QStringList{uri});
    QCOMPARE(person.name(), QStringLiteral("Alice"));
    QCOMPARE(person.email(), QStringLiteral("alice@example.org"));
    QCOMPARE(person.presence(), QStringLiteral("available"));
    // The icon follows "telepathy-presence", not "presence".
    QCOMPARE(person.presenceIconName(), QStringLiteral("user-away"));
    QCOMPARE(person.isEditable(), editable);
    QCOMPARE(warnings.messages(), QStringList{});
}

void PersonDataTest::mergedPerson_data()
{
    QTest::addColumn<bool>("byPersonUri");

    QTest::newRow("by person uri") << true;
    QTest::newRow("by a member's contact uri") << false;
}

// A merged person of two editable contacts: contacts in URI order, values by that order but for
// the name, which is the first named contact's, and never editable.
void PersonDataTest::mergedPerson()
{
    QFETCH(bool, byPersonUri);

    const QString tag = QString::number(byPersonUri);
    const QString first = QStringLiteral("fake://pair%1-a").arg(tag);
    const QString second = QStringLiteral("fake://pair%1-b").arg(tag);
    // The contact later in URI order is added first and named first in the merge, so that the two
    // orders can be told apart below. It is also the only one with an email, so the person must
    // pass over a contact that has none.
    m_book->add(second, {{QStringLiteral("name"), QStringLiteral("Bea")}, {QStringLiteral("email"), QStringLiteral("bea@example.org")}});
    m_book->add(first, {{QStringLiteral("name"), QStringLiteral("Ann")}});
    const QString personUri = PersonManager::instance()->mergeContacts({second, first});
    QVERIFY(personUri.startsWith(QLatin1String("orvel://")));

    PersonData person(byPersonUri ? personUri : second);
    QVERIFY(person.isValid());
    QCOMPARE(person.personUri(), personUri);
    // Sorted by URI, although the merge listed them the other way round. The name below still
    // comes from the contact the merge listed first.
    QCOMPARE(person.contactUris(), (QStringList{first, second}));
    QCOMPARE(person.name(), QStringLiteral("Bea"));
    QCOMPARE(person.email(), QStringLiteral("bea@example.org"));
    QVERIFY(!person.isEditable());
    QVERIFY(!person.setContactCustomProperty(QStringLiteral("name"), QStringLiteral("Changed")));
    // Reads the contact itself instead of asking the person, so that a write that was refused but
    // took effect all the same would show.
    QCOMPARE(m_book->contact(first)->customProperty(QStringLiteral("name")), QVariant(QStringLiteral("Ann")));
}

// The contact of a source that is not loaded is left out with one warning; the rest of the
// person stays usable.
void PersonDataTest::mergedPersonWithContactOfUnknownSource()
{
    const QString known = QStringLiteral("fake://known");
    const QString unknown = QStringLiteral("nosuch://1");
    m_book->add(known, {{QStringLiteral("name"), QStringLiteral("Known")}});
    const QString personUri = PersonManager::instance()->mergeContacts({known, unknown});
    QVERIFY(personUri.startsWith(QLatin1String("orvel://")));

    // Starts after the merge, so the list compared next holds what the constructor logged and
    // nothing earlier.
    CoreWarnings warnings;
    const PersonData person(personUri);
    QCOMPARE(warnings.messages(), QStringList{unknownContactWarning(unknown, personUri)});
    QVERIFY(person.isValid());
    QCOMPARE(person.contactUris(), QStringList{known});
    QCOMPARE(person.name(), QStringLiteral("Known"));
}

void PersonDataTest::namesNothing_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("empty id") << QString() << false << QStringList{};
    // An id with the person prefix is taken as it is, even with no contacts behind it: valid, but
    // empty in every other answer.
    QTest::newRow("person the store does not know") << QStringLiteral("orvel://424242") << true << QStringList{};
    QTest::newRow("contact of an unknown source")
        << QStringLiteral("nosuch://2") << false
        << QStringList{unknownContactWarning(QStringLiteral("nosuch://2"), QStringLiteral("nosuch://2"))};
    QTest::newRow("text without a scheme")
        << QStringLiteral("just a name") << false
        << QStringList{unknownContactWarning(QStringLiteral("just a name"), QStringLiteral("just a name"))};
    // No warning here: the source "fake" exists and merely lacks the contact. The warning is for a
    // contact whose source cannot be found.
    QTest::newRow("contact its source does not hold") << QStringLiteral("fake://nobody") << false << QStringList{};
    QTest::newRow("person prefix in another case")
        << QStringLiteral("ORVEL://1") << false
        << QStringList{unknownContactWarning(QStringLiteral("ORVEL://1"), QStringLiteral("ORVEL://1"))};
}

// Ids that name no contact: empty answers, the offline icon, the placeholder, no writing.
void PersonDataTest::namesNothing()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QFETCH(QStringList, warnings);

    CoreWarnings log;
    PersonData person(id);
    QCOMPARE(log.messages(), warnings);
    QCOMPARE(person.isValid(), valid);
    QCOMPARE(person.personUri(), valid ? id : QString());
    QCOMPARE(person.contactUris(), QStringList{});
    QCOMPARE(person.name(), QString());
    QCOMPARE(person.email(), QString());
    QCOMPARE(person.presence(), QString());
    QCOMPARE(person.pictureUrl(), QUrl());
    QCOMPARE(person.groups(), QStringList{});
    QCOMPARE(person.allEmails(), QStringList{});
    QCOMPARE(person.presenceIconName(), QStringLiteral("user-offline"));
    QVERIFY(!person.contactCustomProperty(QStringLiteral("name")).isValid());
    QVERIFY(isPlaceholder(person.photo()));
    QVERIFY(!person.isEditable());
    QVERIFY(!person.setContactCustomProperty(QStringLiteral("name"), QStringLiteral("x")));
}

void PersonDataTest::photo_data()
{
    QTest::addColumn<QVariant>("picture");
    QTest::addColumn<QSize>("size"); // empty: the placeholder
    // What pictureUrl() should return. It is checked apart from the photo, since a URL is reported
    // even if no picture can be loaded from it.
    QTest::addColumn<QUrl>("url");

    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPixmap pixmap(5, 4);
    pixmap.fill(Qt::green);
    // No test creates this file, so loading it fails and the placeholder has to step in.
    const QUrl missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.png")));
    const QUrl remote(QStringLiteral("https://example.org/picture.png"));

    QTest::newRow("image") << QVariant(image) << QSize(8, 6) << QUrl();
    QTest::newRow("pixmap") << QVariant(pixmap) << QSize(5, 4) << QUrl();
    QTest::newRow("textured brush") << QVariant(QBrush(pixmap)) << QSize(5, 4) << QUrl();
    // A solid brush has a colour but no texture, so there is no pixmap to take from it.
    QTest::newRow("solid brush") << QVariant(QBrush(Qt::green)) << QSize() << QUrl();
    QTest::newRow("url of a local file") << QVariant(QUrl::fromLocalFile(m_pictureFile)) << QSize(12, 7)
                                         << QUrl::fromLocalFile(m_pictureFile);
    QTest::newRow("url of a missing file") << QVariant(missing) << QSize() << missing;
    // The address is handed out, but photo() does not fetch it and answers with the placeholder.
    QTest::newRow("remote url") << QVariant(remote) << QSize() << remote;
    // The variant is valid but the image in it is null, which must count as no picture.
    QTest::newRow("null image") << QVariant(QImage()) << QSize() << QUrl();
    // The file exists, yet photo() does not load from a string, so the placeholder is expected.
    // pictureUrl() does convert the text, which gives a URL without a scheme.
    QTest::newRow("plain path text") << QVariant(m_pictureFile) << QSize() << QUrl(m_pictureFile);
    QTest::newRow("number") << QVariant(42) << QSize() << QUrl();
    QTest::newRow("no picture") << QVariant() << QSize() << QUrl();
}

void PersonDataTest::photo()
{
    QFETCH(QVariant, picture);
    QFETCH(QSize, size);
    QFETCH(QUrl, url);

    const QString uri = QStringLiteral("fake://photo-") + QString::fromLatin1(QTest::currentDataTag());
    QVariantMap properties{{QStringLiteral("name"), QStringLiteral("Pictured")}};
    // In the row "no picture" the key is left out altogether, instead of being stored with an
    // invalid value.
    if (picture.isValid()) {
        properties.insert(QStringLiteral("picture"), picture);
    }
    m_book->add(uri, properties);

    const PersonData person(uri);
    QCOMPARE(person.pictureUrl(), url);
    const QPixmap photo = person.photo();
    // A default QSize() is -1 by -1 and counts as empty, which is how the rows ask for the
    // placeholder.
    if (size.isEmpty()) {
        // The size is checked as well because two null images would also compare equal in
        // isPlaceholder().
        QCOMPARE(photo.size(), QSize(300, 300));
        QVERIFY(isPlaceholder(photo));
    } else {
        QCOMPARE(photo.size(), size);
        QVERIFY(!isPlaceholder(photo));
    }
}

void PersonDataTest::lists_data()
{
    QTest::addColumn<QVariantList>("firstValues");
    QTest::addColumn<QVariantList>("secondValues"); // empty: a person of one contact
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QString c = QStringLiteral("c");
    // The first occurrence stays and later ones go: a, b, a gives a, b.
    QTest::newRow("one contact, duplicate removed") << QVariantList{a, b, a} << QVariantList{} << QStringList{a, b};
    QTest::newRow("one contact, numbers as text") << QVariantList{1, 2, 1} << QVariantList{} << QStringList{QStringLiteral("1"), QStringLiteral("2")};
    // The second contact's values follow the first one's, without those already there: a, b and
    // then b, c give a, b, c.
    QTest::newRow("two contacts, shared value once") << QVariantList{a, b} << QVariantList{b, c} << QStringList{a, b, c};
    // The result c, a shows that values keep the order they came in and are not sorted.
    QTest::newRow("two contacts, first has none") << QVariantList{} << QVariantList{c, a, c} << QStringList{c, a};
}

// groups() and allEmails() over one contact and over a merged person.
void PersonDataTest::lists()
{
    QFETCH(QVariantList, firstValues);
    QFETCH(QVariantList, secondValues);
    QFETCH(QStringList, expected);

    static int count = 0;
    const QString tag = QString::number(++count);
    const QString first = QStringLiteral("fake://lists%1-a").arg(tag);
    const QString second = QStringLiteral("fake://lists%1-b").arg(tag);
    // Stores the same values under both keys, so one expected list serves groups() and
    // allEmails(). For an empty list the keys stay absent, which makes "first has none" a contact
    // without the property.
    auto valuesMap = [](const QVariantList &values) {
        QVariantMap properties{{QStringLiteral("name"), QStringLiteral("Listed")}};
        if (!values.isEmpty()) {
            properties.insert(QStringLiteral("all-groups"), values);
            properties.insert(QStringLiteral("all-email"), values);
        }
        return properties;
    };
    m_book->add(first, valuesMap(firstValues));
    QString id = first;
    // The row name decides whether there is a second contact. A new row with secondValues needs a
    // name starting with "two", or those values are never used.
    if (QByteArray(QTest::currentDataTag()).startsWith("two")) {
        m_book->add(second, valuesMap(secondValues));
        id = PersonManager::instance()->mergeContacts({first, second});
        QVERIFY(id.startsWith(QLatin1String("orvel://")));
    }

    const PersonData person(id);
    QCOMPARE(person.groups(), expected);
    QCOMPARE(person.allEmails(), expected);
}

// A contact that its source removes and adds again: gone from the person, then back, with a
// dataChanged() each time; a change in place is read at once.
void PersonDataTest::followsContactGoneAndBack()
{
    const QString uri = QStringLiteral("fake://live-single");
    m_book->add(uri, {{QStringLiteral("name"), QStringLiteral("Live")}});

    const PersonData person(uri);
    // Connected after construction, so the counts below cover just the changes made in this test.
    QSignalSpy changed(&person, &PersonData::dataChanged);
    QVERIFY(changed.isValid());

    // Replaces all properties of the same contact object, so the person can read the new name from
    // the object it already has.
    m_book->change(uri, {{QStringLiteral("name"), QStringLiteral("Renamed")}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(person.name(), QStringLiteral("Renamed"));

    m_book->remove(uri);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(person.contactUris(), QStringList{});
    QCOMPARE(person.name(), QString());
    QVERIFY(!person.isEditable());
    QVERIFY(person.isValid());
    QCOMPARE(person.personUri(), uri);

    // add() stores a new object under the old URI. The person has to take up the one that comes
    // with the signal, not go on reading the one it had before.
    m_book->add(uri, {{QStringLiteral("name"), QStringLiteral("Back")}});
    QCOMPARE(changed.count(), 3);
    QCOMPARE(person.contactUris(), QStringList{uri});
    QCOMPARE(person.name(), QStringLiteral("Back"));
    QVERIFY(person.isEditable());
}

// A member that comes back is appended after the others, and names the person again: it was
// named first in the merge.
void PersonDataTest::followsMemberOfMergedPersonGoneAndBack()
{
    const QString first = QStringLiteral("fake://live-a");
    const QString second = QStringLiteral("fake://live-b");
    m_book->add(first, {{QStringLiteral("name"), QStringLiteral("First")}});
    m_book->add(second, {{QStringLiteral("name"), QStringLiteral("Second")}});
    const QString personUri = PersonManager::instance()->mergeContacts({first, second});
    QVERIFY(personUri.startsWith(QLatin1String("orvel://")));

    const PersonData person(personUri);
    QSignalSpy changed(&person, &PersonData::dataChanged);
    QVERIFY(changed.isValid());
    // This name comes from the contact listed first in the merge; the steps below take that
    // contact away and bring it back.
    QCOMPARE(person.name(), QStringLiteral("First"));

    m_book->remove(first);
    QCOMPARE(changed.count(), 1);
    // The other member must move up and supply the name, while the person keeps the URI of the
    // merge.
    QCOMPARE(person.contactUris(), QStringList{second});
    QCOMPARE(person.name(), QStringLiteral("Second"));
    // A person down to one editable contact can be written through it.
    QVERIFY(person.isEditable());

    m_book->add(first, {{QStringLiteral("name"), QStringLiteral("First again")}});
    QCOMPARE(changed.count(), 2);
    // The order is now second, first, unlike the URI order a newly constructed person would have.
    // The name does not follow this list but the order of the merge.
    QCOMPARE(person.contactUris(), (QStringList{second, first}));
    QCOMPARE(person.name(), QStringLiteral("First again"));
    QCOMPARE(person.personUri(), personUri);
}

// Unknown at construction, the contact still fills in through its monitor.
void PersonDataTest::contactArrivingAfterConstruction()
{
    const QString uri = QStringLiteral("fake://later");
    const PersonData person(uri);
    QSignalSpy changed(&person, &PersonData::dataChanged);
    QVERIFY(changed.isValid());
    // Not valid yet, but already listening: if the constructor gave up on a contact it did not
    // find, the add() below would go unnoticed.
    QVERIFY(!person.isValid());

    m_book->add(uri, {{QStringLiteral("name"), QStringLiteral("Late")}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(person.contactUris(), QStringList{uri});
    QCOMPARE(person.name(), QStringLiteral("Late"));
}

// The store is read at construction only.
void PersonDataTest::doesNotFollowLaterMerges()
{
    const QString solo = QStringLiteral("fake://solo");
    const QString other = QStringLiteral("fake://solo-other");
    m_book->add(solo, {{QStringLiteral("name"), QStringLiteral("Solo")}});
    m_book->add(other, {{QStringLiteral("name"), QStringLiteral("Other")}});

    // Constructed before the merge on purpose; it has to go on as a person of one contact.
    const PersonData person(solo);
    const QString personUri = PersonManager::instance()->mergeContacts({solo, other});
    QVERIFY(personUri.startsWith(QLatin1String("orvel://")));
    QCOMPARE(person.personUri(), solo);
    QCOMPARE(person.contactUris(), QStringList{solo});

    // A second object for the same URI reads the store anew and finds the merged person, which
    // shows that the merge did take place and that the older object simply did not follow it.
    const PersonData fresh(solo);
    QCOMPARE(fresh.personUri(), personUri);
    QCOMPARE(fresh.contactUris(), (QStringList{solo, other}));
}

// Writing goes to the contact and emits nothing until the source reports the change.
void PersonDataTest::writing()
{
    const QString uri = QStringLiteral("fake://writable");
    m_book->add(uri, {{QStringLiteral("name"), QStringLiteral("Before")}});

    PersonData person(uri);
    QSignalSpy changed(&person, &PersonData::dataChanged);
    QVERIFY(changed.isValid());
    // The contact has no email so far, so this adds a key. FakeContact stores the value and
    // notifies nobody, which is why no signal may be counted at the end.
    QVERIFY(person.setContactCustomProperty(QStringLiteral("email"), QStringLiteral("new@example.org")));
    QCOMPARE(m_book->contact(uri)->customProperty(QStringLiteral("email")), QVariant(QStringLiteral("new@example.org")));
    // The new value shows without any signal, so the person must read it from the contact instead
    // of keeping a copy.
    QCOMPARE(person.email(), QStringLiteral("new@example.org"));
    QCOMPARE(changed.count(), 0);
}

// What QML and the details view reach through the meta-object.
void PersonDataTest::metaObjectSurface()
{
    const QString uri = QStringLiteral("fake://meta");
    m_book->add(uri, {{QStringLiteral("name"), QStringLiteral("Meta")}, {QStringLiteral("telepathy-presence"), QStringLiteral("busy")}});
    PersonData person(uri);

    const QMetaObject *meta = person.metaObject();
    QCOMPARE(meta->className(), "Orvel::PersonData");
    QStringList names;
    // Starting at propertyOffset() leaves out what QObject itself declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        names.append(QString::fromLatin1(property.name()));
        QVERIFY(!property.isWritable());
    }
    // Compares the order too, which is the order of declaration. A property added to the class has
    // to be added here.
    QCOMPARE(names, (QStringList{QStringLiteral("name"), QStringLiteral("photo"), QStringLiteral("presenceIconName"), QStringLiteral("isEditable")}));
    QVERIFY(meta->property(meta->indexOfProperty("isEditable")).isConstant());
    QCOMPARE(meta->property(meta->indexOfProperty("name")).notifySignal().name(), QByteArray("dataChanged"));

    QCOMPARE(person.property("name"), QVariant(QStringLiteral("Meta")));
    QCOMPARE(person.property("presenceIconName"), QVariant(QStringLiteral("user-busy")));
    QCOMPARE(person.property("isEditable"), QVariant(true));

    QVariant value;
    // invokeMethod() finds the method by its name and argument types and returns false if none
    // fits. The check therefore covers that it can be called at all, and the next line what it
    // returned.
    QVERIFY(QMetaObject::invokeMethod(&person, "contactCustomProperty", Q_RETURN_ARG(QVariant, value), Q_ARG(QString, QStringLiteral("name"))));
    QCOMPARE(value, QVariant(QStringLiteral("Meta")));
    // Starts as false, so that true can only come from the call.
    bool written = false;
    // The second argument has to be passed as a QVariant, since the types given here must match
    // the method's signature.
    QVERIFY(QMetaObject::invokeMethod(&person, "setContactCustomProperty", Q_RETURN_ARG(bool, written),
                                      Q_ARG(QString, QStringLiteral("name")), Q_ARG(QVariant, QStringLiteral("Written"))));
    QVERIFY(written);
    QCOMPARE(person.name(), QStringLiteral("Written"));
}

// The photo tests create QPixmap objects, which need a GUI application object; a main function
// without one would not do.
QTEST_MAIN(PersonDataTest)

#include "tst_persondata.moc"
