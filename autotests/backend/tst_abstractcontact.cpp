/*
 * Checks the contact base class: its shared reference count, the answer for unknown properties,
 * the exact text of the key constants and the registration of the handle types with Qt's meta-type
 * system. A small contact subclass raises a counter owned by the test when it is destroyed. That
 * counter must be declared before the handles, so that it still exists when the last handle
 * deletes the contact.
 */
#include <Orvel/abstractcontact.h>
#include <Orvel/abstracteditablecontact.h>

#include "orvelqtcompat_p.h"

#include <QTest>

using namespace Orvel;

namespace
{
// Counts destructions, so a test sees the last handle delete the contact.
class CountingContact : public AbstractContact
{
public:
    explicit CountingContact(int *destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~CountingContact() override
    {
        ++*m_destroyed;
    }
    QVariant customProperty(const QString &key) const override
    {
        // Only the name key has a value; other keys give an invalid QVariant, which
        // unknownKeyIsInvalid relies on.
        return key == NameProperty ? QVariant(QStringLiteral("Ada")) : QVariant();
    }

private:
    int *m_destroyed;
};
}

class AbstractContactTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handlesShareOneObject();
    void unknownKeyIsInvalid();
    void keyConstants_data();
    void keyConstants();
    void metaTypeNames();
};

// The count starts at 0 so the first handle owns the contact; copies share, never clone.
void AbstractContactTest::handlesShareOneObject()
{
    int destroyed = 0;
    auto *raw = new CountingContact(&destroyed);
    QCOMPARE(raw->ref.loadRelaxed(), 0);
    {
        AbstractContact::Ptr first(raw);
        QCOMPARE(raw->ref.loadRelaxed(), 1);
        AbstractContact::Ptr second = first;
        QCOMPARE(second.data(), raw);
        QCOMPARE(raw->ref.loadRelaxed(), 2);
        // Dropping one of two handles takes the count from 2 to 1, so the contact must survive
        // until second leaves the scope.
        first.reset();
        QCOMPARE(destroyed, 0);
    }
    QCOMPARE(destroyed, 1);
}

void AbstractContactTest::unknownKeyIsInvalid()
{
    int destroyed = 0;
    AbstractContact::Ptr contact(new CountingContact(&destroyed));
    QCOMPARE(contact->customProperty(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    QVERIFY(!contact->customProperty(QStringLiteral("nickname")).isValid());
}

void AbstractContactTest::keyConstants_data()
{
    // Qt Test pairs this function with keyConstants by the _data suffix and runs that test once
    // for each row.
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << AbstractContact::NameProperty << "name";
    QTest::newRow("email") << AbstractContact::EmailProperty << "email";
    QTest::newRow("phone number, camel case") << AbstractContact::PhoneNumberProperty << "phoneNumber";
    QTest::newRow("all phone numbers") << AbstractContact::AllPhoneNumbersProperty << "all-phoneNumber";
    QTest::newRow("presence") << AbstractContact::PresenceProperty << "presence";
    QTest::newRow("all e-mails") << AbstractContact::AllEmailsProperty << "all-email";
    QTest::newRow("picture") << AbstractContact::PictureProperty << "picture";
    QTest::newRow("vcard, lower case") << AbstractContact::VCardProperty << "vcard";
    QTest::newRow("groups is a list key") << AbstractContact::GroupsProperty << "all-groups";
}

void AbstractContactTest::keyConstants()
{
    QFETCH(QString, constant);
    QFETCH(QString, expected);
    QCOMPARE(constant, expected);
}

void AbstractContactTest::metaTypeNames()
{
    int destroyed = 0;
    const AbstractContact::Ptr contact(new CountingContact(&destroyed));
    const QVariant one = QVariant::fromValue(contact);
    // The lookup by text succeeds only if the type was registered under this fully qualified name.
    QCOMPARE(OrvelQt::typeIdOfName("Orvel::AbstractContact::Ptr"), one.userType());
    QCOMPARE(one.value<AbstractContact::Ptr>().data(), contact.data());

    const QVariant list = QVariant::fromValue(AbstractContact::List{contact, contact});
    QCOMPARE(OrvelQt::typeIdOfName("Orvel::AbstractContact::List"), list.userType());
    QCOMPARE(list.value<AbstractContact::List>().size(), 2);

    // Handles count references in their constructor and destructor, so Qt must run both;
    // relocatable means a handle may still be moved in memory by a plain byte copy.
    const QMetaType::TypeFlags flags = QMetaType::typeFlags(qMetaTypeId<AbstractContact::Ptr>());
    QVERIFY(flags & QMetaType::NeedsConstruction);
    QVERIFY(flags & QMetaType::NeedsDestruction);
    QVERIFY(flags & OrvelQt::RelocatableType);
}

QTEST_GUILESS_MAIN(AbstractContactTest)
#include "tst_abstractcontact.moc"
