// What the persons model answers per role, at person rows and at contact rows.

#include "fakeaddressbook.h"
#include "orvelqtcompat_p.h"
#include "fakecontactsource.h"
#include <Orvel/global.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QImage>
#include <QMetaEnum>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Orvel;
using OrvelTest::FakeAddressBook;


namespace
{
const QString placeholderPath = QStringLiteral(":/org.quendal.orvel/pixmaps/dummy_avatar.png");

// The photo role answers with a QImage for some inputs and a QPixmap for others, so both are
// brought to one ARGB32 image. QImage's comparison treats images of different formats as unequal,
// and without the conversion equal pixels could still fail to match.
QImage comparable(const QVariant &picture)
{
    const QImage image = picture.userType() == QMetaType::QImage ? picture.value<QImage>() : picture.value<QPixmap>().toImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}
}

// A test first fills m_book, then calls createModel(), then asks the new model for single roles.
// The database is shared by the whole run, while book, model and tester are replaced between
// tests, so init() and cleanup() run around every function and every data row.
class PersonsModelRolesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roleNames();
    void metaObject();
    void rolesWithoutAnswer_data();
    void rolesWithoutAnswer();
    void personRowOfSeveralContacts();
    void contactRow();
    void singleContactPersonAnswersAsItsContact();
    void picture_data();
    void picture();
    void avatarUri_data();
    void avatarUri();

private:
    // The fixture keeps ownership: the returned pointer is valid until cleanup() or the next call.
    // Contacts and merges have to be in place before the call if the model is to start with them.
    PersonsModel *createModel();

    // Holds the person database and the picture file of picture_data(), so it has to last for the
    // whole run.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeAddressBook> m_book;
    std::unique_ptr<PersonsModel> m_model;
    // Declared after m_model, so that it is also destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void PersonsModelRolesTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The path is given here once, before any other use of the manager. The later instance() calls
    // pass none and work on this temporary database.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    // Leaves the fake source that init() hands in as the one source of contacts, whatever plugins
    // are installed on the machine.
    PersonPluginManager::setAutoloadDataSourcePlugins(false);
}

void PersonsModelRolesTest::init()
{
    m_book.reset(new FakeAddressBook(QStringLiteral("fake")));
    // This replaces the whole set of sources, so contacts of the previous test's book do not reach
    // the next model.
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), m_book->createSource()}});
}

void PersonsModelRolesTest::cleanup()
{
    // The tester goes first because it watches the model.
    m_tester.reset();
    m_model.reset();
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    for (const QString &person : persons) {
        PersonManager::instance()->unmergeContact(person);
    }
}

PersonsModel *PersonsModelRolesTest::createModel()
{
    m_model.reset(new PersonsModel);
    m_tester.reset(new QAbstractItemModelTester(m_model.get()));
    return m_model.get();
}

void PersonsModelRolesTest::roleNames()
{
    const QHash<int, QByteArray> names = createModel()->roleNames();
    QCOMPARE(names.value(Qt::DisplayRole), QByteArrayLiteral("display"));
    QCOMPARE(names.value(Qt::DecorationRole), QByteArrayLiteral("decoration"));
    QCOMPARE(names.value(256), QByteArrayLiteral("personUri"));
    QCOMPARE(names.value(257), QByteArrayLiteral("personVCard"));
    QCOMPARE(names.value(258), QByteArrayLiteral("contactsVCard"));
    // 259 is GroupsRole: data() answers it, but it has no name and so cannot be reached by name
    // from QML.
    QVERIFY(!names.contains(259));
    QCOMPARE(names.value(260), QByteArrayLiteral("phoneNumber"));
    QCOMPARE(names.value(261), QByteArrayLiteral("photoImageProviderUri"));
    QVERIFY(!names.contains(PersonsModel::UserRole));
    // Counting against a plain Qt model keeps the test independent of how many roles Qt itself
    // names. The five extra ones are 256, 257, 258, 260 and 261.
    QCOMPARE(names.size(), QStringListModel().roleNames().size() + 5);
}

// QML sees the enum, the property and the invokable.
void PersonsModelRolesTest::metaObject()
{
    const QMetaObject &meta = PersonsModel::staticMetaObject;
    QCOMPARE(meta.className(), "Orvel::PersonsModel");
    // Signatures are looked up as text in normalized form, without spaces or argument names. An
    // unknown one gives -1.
    QVERIFY(meta.indexOfSignal("modelInitialized(bool)") >= 0);
    QVERIFY(meta.indexOfMethod("get(int,int)") >= 0);
    const QMetaProperty property = meta.property(meta.indexOfProperty("isInitialized"));
    QVERIFY(property.isValid());
    QVERIFY(!property.isWritable());
    QCOMPARE(property.notifySignal().name(), QByteArrayLiteral("modelInitialized"));
    const QMetaEnum roles = meta.enumerator(meta.indexOfEnumerator("Role"));
    // The numbers are written out instead of taken from the enum, so renumbering a role fails here
    // even though C++ callers would still compile.
    QCOMPARE(roles.keyToValue("PhotoImageProviderUri"), 261);
    QCOMPARE(roles.keyToValue("UserRole"), 4352);
    QCOMPARE(roles.keyToValue("GroupsRole"), 259);
}

void PersonsModelRolesTest::rolesWithoutAnswer_data()
{
    // 255 and 262 lie directly outside the span 256 to 261 of the model's own roles. UserRole is
    // in the enum but stands for no data.
    QTest::addColumn<int>("role");
    QTest::newRow("edit") << int(Qt::EditRole);
    QTest::newRow("tool tip") << int(Qt::ToolTipRole);
    QTest::newRow("255") << 255;
    QTest::newRow("negative") << -1;
    QTest::newRow("262") << 262;
    QTest::newRow("UserRole") << int(PersonsModel::UserRole);
}

void PersonsModelRolesTest::rolesWithoutAnswer()
{
    QFETCH(int, role);
    m_book->add(QStringLiteral("fake://a"), {{QStringLiteral("name"), QStringLiteral("A")}});
    PersonsModel *model = createModel();
    const QModelIndex person = model->index(0, 0);
    QVERIFY(!model->data(person, role).isValid());
    // A person of a single contact still has a contact row below it, so the same index numbers are
    // used once at the top and once with the person as parent.
    QVERIFY(!model->data(model->index(0, 0, person), role).isValid());
    QVERIFY(!model->get(0, role).isValid());
}

// Single keys take the first valid value of the person's contacts, "all-groups" the whole list;
// the name is the first named contact's, and an empty one is still a valid value.
void PersonsModelRolesTest::personRowOfSeveralContacts()
{
    // The name is empty but present. A QVariant holding an empty string is valid, which makes this
    // contact, and not Bea, the one that decides the person's name.
    const AbstractContact::Ptr a = m_book->add(QStringLiteral("fake://a"),
                                               {{QStringLiteral("name"), QString()},
                                                {QStringLiteral("all-groups"), QStringList{QStringLiteral("g1")}}});
    const AbstractContact::Ptr b = m_book->add(QStringLiteral("fake://b"),
                                               {{QStringLiteral("name"), QStringLiteral("Bea")},
                                                {QStringLiteral("phoneNumber"), QStringLiteral("555")},
                                                {QStringLiteral("all-groups"), QStringList{QStringLiteral("g2")}}});
    // Merged before the model is created, so the model loads one person with two contacts.
    const QString personUri = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")});
    PersonsModel *model = createModel();
    const QModelIndex person = model->indexForPersonUri(personUri);
    QVERIFY(person.isValid());

    const QVariant name = model->data(person, PersonsModel::FormattedNameRole);
    // Validity is checked separately, because toString() of an invalid QVariant is an empty string
    // too and the next comparison alone could not tell them apart.
    QVERIFY(name.isValid());
    QCOMPARE(name.toString(), QString());
    // The first contact has no phone number, so the search goes on to the second and finds 555.
    QCOMPARE(model->data(person, PersonsModel::PhoneNumberRole).toString(), QStringLiteral("555"));
    QCOMPARE(model->data(person, PersonsModel::GroupsRole).toList(), (QVariantList{QStringLiteral("g1"), QStringLiteral("g2")}));
    QCOMPARE(model->data(person, PersonsModel::PersonUriRole).toString(), personUri);

    const QVariant vcard = model->data(person, PersonsModel::PersonVCardRole);
    QCOMPARE(vcard.userType(), qMetaTypeId<AbstractContact::Ptr>());
    // The type must also be found by its name, written exactly like this, and lead to the same id.
    QCOMPARE(OrvelQt::typeIdOfName("Orvel::AbstractContact::Ptr"), vcard.userType());
    const AbstractContact::Ptr merged = vcard.value<AbstractContact::Ptr>();
    // With two contacts the person gets a contact object of its own that combines them. Its phone
    // number comes from the second contact.
    QVERIFY(merged != a && merged != b);
    QCOMPARE(merged->customProperty(QStringLiteral("phoneNumber")).toString(), QStringLiteral("555"));

    const QVariant contacts = model->data(person, PersonsModel::ContactsVCardRole);
    QCOMPARE(OrvelQt::typeIdOfName("Orvel::AbstractContact::List"), contacts.userType());
    // The pointers are compared, so the list has to hold the source's own contact objects, in the
    // order of the merge.
    QCOMPARE(contacts.value<AbstractContact::List>(), (AbstractContact::List{a, b}));
}

// A contact row answers from its contact, but names its person.
void PersonsModelRolesTest::contactRow()
{
    m_book->add(QStringLiteral("fake://a"), {{QStringLiteral("name"), QStringLiteral("Ada")}});
    const AbstractContact::Ptr b = m_book->add(QStringLiteral("fake://b"),
                                               {{QStringLiteral("name"), QStringLiteral("Bea")},
                                                {QStringLiteral("phoneNumber"), QStringLiteral("555")},
                                                {QStringLiteral("all-groups"), QStringList{QStringLiteral("g2")}}});
    const QString personUri = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")});
    PersonsModel *model = createModel();
    // Row 1 below the person is the second contact of the merge, the one with the phone number.
    const QModelIndex contact = model->index(1, 0, model->indexForPersonUri(personUri));

    QCOMPARE(model->data(contact, PersonsModel::FormattedNameRole).toString(), QStringLiteral("Bea"));
    QCOMPARE(model->data(contact, PersonsModel::PhoneNumberRole).toString(), QStringLiteral("555"));
    QCOMPARE(model->data(contact, PersonsModel::GroupsRole).toStringList(), QStringList{QStringLiteral("g2")});
    QCOMPARE(model->data(contact, PersonsModel::PersonUriRole).toString(), personUri);
    QCOMPARE(model->data(contact, PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>(), b);
    // The encoded part is the URI of the person, not of the contact. The text after "#" changes
    // with every request, so just the beginning can be compared.
    QVERIFY(model->data(contact, PersonsModel::PhotoImageProviderUri).toString().startsWith(
        QStringLiteral("image://orvel-avatar/") + QString::fromLatin1(personUri.toUtf8().toBase64()) + QLatin1Char('#')));

    const QVariant contacts = model->data(contact, PersonsModel::ContactsVCardRole);
    // The list is empty but still valid and of the list type, so a caller can tell it from a role
    // without an answer.
    QVERIFY(contacts.isValid());
    QCOMPARE(contacts.userType(), qMetaTypeId<AbstractContact::List>());
    QVERIFY(contacts.value<AbstractContact::List>().isEmpty());
}

// List keys of a single contact are its own answer, not rebuilt into a list.
void PersonsModelRolesTest::singleContactPersonAnswersAsItsContact()
{
    // The groups are deliberately a plain string. Had the model gathered them as it does for
    // several contacts, the answer would be a list with one entry.
    const AbstractContact::Ptr a = m_book->add(QStringLiteral("fake://a"), {{QStringLiteral("all-groups"), QStringLiteral("plain")}});
    PersonsModel *model = createModel();
    const QModelIndex person = model->index(0, 0);
    // The same pointer as the source's contact: no combined object is made for a single one.
    QCOMPARE(model->data(person, PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>(), a);
    QCOMPARE(model->data(person, PersonsModel::GroupsRole), QVariant(QStringLiteral("plain")));
    // Here the name is missing altogether, which gives an invalid answer, unlike the empty name in
    // personRowOfSeveralContacts().
    QVERIFY(!model->data(person, PersonsModel::FormattedNameRole).isValid());
    // An unmerged contact is its own person, so the contact's URI serves as the person's.
    QCOMPARE(model->data(person, PersonsModel::PersonUriRole).toString(), QStringLiteral("fake://a"));
}

void PersonsModelRolesTest::picture_data()
{
    QTest::addColumn<QVariant>("picture");
    QTest::addColumn<QImage>("expected"); // null: the placeholder
    QTest::addColumn<int>("type");

    // The two sample pictures differ in size as well as colour, so one cannot pass for the other.
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString file = m_dir.filePath(QStringLiteral("face.png"));
    QVERIFY(red.save(file));
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::blue);

    QTest::newRow("image") << QVariant(red) << red << int(QMetaType::QImage);
    QTest::newRow("null image") << QVariant(QImage()) << QImage() << int(QMetaType::QPixmap);
    // A pixmap can be converted to an image, so it comes back as one.
    QTest::newRow("pixmap") << QVariant(pixmap) << pixmap.toImage() << int(QMetaType::QImage);
    // A brush converts to a pixmap (its texture) but not to an image.
    QTest::newRow("textured brush") << QVariant(QBrush(pixmap)) << pixmap.toImage() << int(QMetaType::QPixmap);
    QTest::newRow("solid brush") << QVariant(QBrush(Qt::green)) << QImage() << int(QMetaType::QPixmap);
    QTest::newRow("local file URL") << QVariant(QUrl::fromLocalFile(file)) << red << int(QMetaType::QPixmap);
    QTest::newRow("local file URL as text") << QVariant(QUrl::fromLocalFile(file).toString()) << red << int(QMetaType::QPixmap);
    QTest::newRow("missing local file") << QVariant(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.png")))) << QImage()
                                        << int(QMetaType::QPixmap);
    // A remote picture is not waited for: the answer is the placeholder at once.
    QTest::newRow("web URL") << QVariant(QUrl(QStringLiteral("https://example.org/face.png"))) << QImage() << int(QMetaType::QPixmap);
    QTest::newRow("no picture") << QVariant() << QImage() << int(QMetaType::QPixmap);
    QTest::newRow("number") << QVariant(42) << QImage() << int(QMetaType::QPixmap);
}

void PersonsModelRolesTest::picture()
{
    QFETCH(QVariant, picture);
    QFETCH(QImage, expected);
    QFETCH(int, type);

    QVariantMap properties;
    // For the "no picture" row the key is left out entirely, instead of being stored with an
    // invalid value.
    if (picture.isValid()) {
        properties.insert(QStringLiteral("picture"), picture);
    }
    m_book->add(QStringLiteral("fake://a"), properties);
    PersonsModel *model = createModel();

    const QVariant answer = model->data(model->index(0, 0), PersonsModel::PhotoRole);
    QCOMPARE(answer.userType(), type);
    const QImage wanted = expected.isNull() ? QImage(placeholderPath) : expected;
    // If the placeholder resource were missing, both sides could be null images, which compare
    // equal, and the test would pass without checking anything.
    QVERIFY(!wanted.isNull());
    QCOMPARE(comparable(answer), wanted.convertToFormat(QImage::Format_ARGB32));
    // The contact row answers the same.
    QCOMPARE(comparable(model->data(model->index(0, 0, model->index(0, 0)), PersonsModel::PhotoRole)), comparable(answer));
}

void PersonsModelRolesTest::avatarUri_data()
{
    QTest::addColumn<QString>("personUri");
    QTest::addColumn<QString>("base64");

    // Base64 pads to a multiple of three bytes: 8 bytes need one "=", 9 need none and 10 need two.
    // The last row has 7 ASCII bytes plus 2 for the umlaut, again 9 bytes and no padding.
    QTest::newRow("one padding character") << QStringLiteral("fake://a") << QStringLiteral("ZmFrZTovL2E=");
    QTest::newRow("no padding") << QStringLiteral("fake://ab") << QStringLiteral("ZmFrZTovL2Fi");
    QTest::newRow("two padding characters") << QStringLiteral("fake://abc") << QStringLiteral("ZmFrZTovL2FiYw==");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("fake://\u00e4") << QStringLiteral("ZmFrZTovL8Ok");
}

// Same person, same text up to "#"; a fresh 32-bit number after it on every request.
void PersonsModelRolesTest::avatarUri()
{
    QFETCH(QString, personUri);
    QFETCH(QString, base64);

    m_book->add(personUri, {});
    PersonsModel *model = createModel();
    const QModelIndex person = model->index(0, 0);
    const QString first = model->data(person, PersonsModel::PhotoImageProviderUri).toString();
    const QString second = model->get(0, PersonsModel::PhotoImageProviderUri).toString();

    // Base64 text may contain "+", which has a meaning in a regular expression, hence the
    // escaping.
    const QRegularExpression format(QStringLiteral("^image://orvel-avatar/%1#([0-9]+)$").arg(QRegularExpression::escape(base64)));
    const QRegularExpressionMatch firstMatch = format.match(first);
    const QRegularExpressionMatch secondMatch = format.match(second);
    QVERIFY2(firstMatch.hasMatch(), qPrintable(first));
    QVERIFY2(secondMatch.hasMatch(), qPrintable(second));
    bool ok = false;
    // The pattern accepts any run of digits. toUInt() additionally fails for values above
    // 4294967295, which proves the 32-bit range.
    firstMatch.captured(1).toUInt(&ok);
    QVERIFY(ok);
    // Both texts matched the same pattern, so the number is the one part that can differ.
    QVERIFY(first != second);
}

// QPixmap needs a GUI application object, so the variant without a GUI would not do here.
QTEST_MAIN(PersonsModelRolesTest)

#include "tst_personsmodelroles.moc"
