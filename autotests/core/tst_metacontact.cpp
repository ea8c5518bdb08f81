/*
 * Builds MetaContact persons from fake contacts and checks how they merge properties and keep
 * their order as contacts come and go. A person holds contacts under their URIs, and mergedContact
 * answers for all of them: the contact itself when there is one, a separate proxy object when
 * there are several. Single keys such as the name take one contact's value, while list keys such
 * as all-email join the lists in contact order. Inserting, updating and removing return the
 * position concerned, or -1 when nothing was done. Objects are compared by address wherever it
 * matters which one is held.
 */
#include "fakecontact.h"
#include "metacontact_p.h"

#include <QTest>

using namespace Orvel;
using OrvelTest::FakeContact;

namespace
{
AbstractContact::Ptr contact(const QVariantMap &properties)
{
    return AbstractContact::Ptr(new FakeContact(properties));
}

// The URIs sort as a, b, c. Persons built from a map take their contacts in that order, so the
// positions expected below rest on it.
const QString a = QStringLiteral("fake://a");
const QString b = QStringLiteral("fake://b");
const QString c = QStringLiteral("fake://c");
}

class MetaContactTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void singleContactAnswersItself();
    void emptyPerson();
    void singleKeyTakesFirstValidValue_data();
    void singleKeyTakesFirstValidValue();
    void listKeyConcatenatesNonNullLists_data();
    void listKeyConcatenatesNonNullLists();
    void mapGivesContactUriOrder();
    void insertAppendsAndRebuildsProxy();
    void insertingKnownContactChangesNothing();
    void updateKeepsStoredObject();
    void removeLeavesRemainingContactAsMerged();
    void copiesAreIndependent();
    void growingAndShrinkingKeepsPositions_data();
    void growingAndShrinkingKeepsPositions();
    void namingContactGivesTheName_data();
    void namingContactGivesTheName();
};

// One contact: the merged contact is that object, and list keys are not rebuilt.
void MetaContactTest::singleContactAnswersItself()
{
    // A plain string under a list key shows whether merging took place: a person of several
    // contacts would answer with a list, to which a string adds nothing, while a single contact
    // must give the string back untouched.
    const AbstractContact::Ptr only = contact({{QStringLiteral("all-email"), QStringLiteral("not a list")}});
    const MetaContact person(a, only);
    QCOMPARE(person.personUri(), a);
    QCOMPARE(person.contactUris(), QStringList{a});
    QVERIFY(person.isValid());
    QCOMPARE(person.mergedContact().data(), only.data());
    QCOMPARE(person.mergedContact()->customProperty(QStringLiteral("all-email")), QVariant(QStringLiteral("not a list")));
}

void MetaContactTest::emptyPerson()
{
    const MetaContact person;
    QVERIFY(!person.isValid());
    QVERIFY(person.personUri().isEmpty());
    // A person without contacts still has a merged contact, so callers can ask it for properties
    // without a null check. Single keys then give an invalid variant and list keys an empty list.
    QVERIFY(person.mergedContact());
    QVERIFY(!person.mergedContact()->customProperty(QStringLiteral("name")).isValid());
    const QVariant list = person.mergedContact()->customProperty(QStringLiteral("all-email"));
    QCOMPARE(list.userType(), int(QMetaType::QVariantList));
    QVERIFY(list.toList().isEmpty());

    // Reaches the empty state by removal rather than by construction; both must answer alike.
    MetaContact emptied(a, contact({}));
    QCOMPARE(emptied.removeContact(a), 0);
    QVERIFY(!emptied.isValid());
    QVERIFY(!emptied.mergedContact()->customProperty(QStringLiteral("name")).isValid());
}

void MetaContactTest::singleKeyTakesFirstValidValue_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QVariant>("expected");

    const QVariant name(QStringLiteral("Ada"));
    // A null QString inside a QVariant still makes a valid variant, so it counts as a value and
    // hides Ada. An invalid variant is what falls through to the next contact.
    QTest::newRow("empty but valid first value wins") << QVariant(QString()) << name << QVariant(QString());
    QTest::newRow("missing first value falls through") << QVariant() << name << name;
    QTest::newRow("both missing") << QVariant() << QVariant() << QVariant();
    QTest::newRow("first of two values") << QVariant(QStringLiteral("Bea")) << name << QVariant(QStringLiteral("Bea"));
}

void MetaContactTest::singleKeyTakesFirstValidValue()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QVariant, expected);

    QVariantMap firstProperties;
    // An invalid value means that the key is left out of the map altogether, which gives a contact
    // that lacks the property rather than one holding an empty entry.
    if (first.isValid()) {
        firstProperties.insert(QStringLiteral("name"), first);
    }
    QVariantMap secondProperties;
    if (second.isValid()) {
        secondProperties.insert(QStringLiteral("name"), second);
    }
    const MetaContact person(QStringLiteral("orvel://1"), {{a, contact(firstProperties)}, {b, contact(secondProperties)}});
    const QVariant answer = person.mergedContact()->customProperty(QStringLiteral("name"));
    // Validity is checked on its own because the rows turn on the difference between a null
    // string, which is valid, and no value at all.
    QCOMPARE(answer.isValid(), expected.isValid());
    QCOMPARE(answer, expected);
}

void MetaContactTest::listKeyConcatenatesNonNullLists_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QVariantList>("expected");

    const QVariantList ab{QStringLiteral("a"), QStringLiteral("b")};
    const QVariantList bc{QStringLiteral("b"), QStringLiteral("c")};
    // The lists a, b and b, c give a, b, b, c: they are joined end to end, and the shared b is not
    // folded into one.
    QTest::newRow("duplicates kept") << QVariant(ab) << QVariant(bc)
                                     << QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("plain string has no list form") << QVariant(QStringLiteral("x")) << QVariant(bc) << bc;
    QTest::newRow("missing value skipped") << QVariant() << QVariant(ab) << ab;
    QTest::newRow("nothing at all") << QVariant() << QVariant() << QVariantList();
}

void MetaContactTest::listKeyConcatenatesNonNullLists()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QVariantList, expected);

    const QString key = QStringLiteral("all-email");
    QVariantMap firstProperties;
    if (first.isValid()) {
        firstProperties.insert(key, first);
    }
    QVariantMap secondProperties;
    if (second.isValid()) {
        secondProperties.insert(key, second);
    }
    const MetaContact person(QStringLiteral("orvel://1"), {{a, contact(firstProperties)}, {b, contact(secondProperties)}});
    const QVariant answer = person.mergedContact()->customProperty(key);
    // The type is checked first because toList() on an invalid variant also gives an empty list,
    // and the row with nothing at all would pass without a list being returned.
    QCOMPARE(answer.userType(), int(QMetaType::QVariantList));
    QCOMPARE(answer.toList(), expected);
}

void MetaContactTest::mapGivesContactUriOrder()
{
    const AbstractContact::Ptr first = contact({{QStringLiteral("name"), QStringLiteral("A")}});
    const AbstractContact::Ptr second = contact({{QStringLiteral("name"), QStringLiteral("B")}});
    QMap<QString, AbstractContact::Ptr> map;
    // Inserted in reverse on purpose: QMap iterates by key, so a comes first whatever the order of
    // insertion, and its name A is the one the merged contact gives.
    map.insert(b, second);
    map.insert(a, first);
    const MetaContact person(QStringLiteral("orvel://7"), map);
    QCOMPARE(person.personUri(), QStringLiteral("orvel://7"));
    QCOMPARE(person.contactUris(), (QStringList{a, b}));
    QCOMPARE(person.contacts(), (AbstractContact::List{first, second}));
    QCOMPARE(person.mergedContact()->customProperty(QStringLiteral("name")), QVariant(QStringLiteral("A")));
}

// A proxy handed out earlier keeps answering for the contacts it was built over.
void MetaContactTest::insertAppendsAndRebuildsProxy()
{
    MetaContact person(QStringLiteral("orvel://1"),
                       {{a, contact({{QStringLiteral("all-email"), QVariantList{QStringLiteral("a@x")}}})},
                        {b, contact({})}});
    // Kept across the insertion, so that the old proxy can be asked again afterwards and compared
    // with the new one.
    const AbstractContact::Ptr before = person.mergedContact();

    const AbstractContact::Ptr third = contact({{QStringLiteral("all-email"), QVariantList{QStringLiteral("c@x")}}});
    // Positions count from zero: a is 0 and b is 1, so the appended contact lands at 2.
    QCOMPARE(person.insertContact(c, third), 2);
    QCOMPARE(person.contactUris(), (QStringList{a, b, c}));
    QCOMPARE(person.contact(c).data(), third.data());
    QVERIFY(person.mergedContact().data() != before.data());
    // Contact b has no all-email and adds nothing, not even an empty entry, so the new proxy joins
    // a@x directly to c@x. The old proxy below still gives a@x alone.
    QCOMPARE(person.mergedContact()->customProperty(QStringLiteral("all-email")).toList(),
             (QVariantList{QStringLiteral("a@x"), QStringLiteral("c@x")}));
    QCOMPARE(before->customProperty(QStringLiteral("all-email")).toList(), QVariantList{QStringLiteral("a@x")});

    // The merged contact of several is never editable.
    QVERIFY(!dynamic_cast<AbstractEditableContact *>(person.mergedContact().data()));
}

void MetaContactTest::insertingKnownContactChangesNothing()
{
    MetaContact person(a, contact({}));
    const AbstractContact::Ptr merged = person.mergedContact();
    // Must come before the call that warns. It also makes the test fail if the warning does not
    // appear, so the text, with the quotes around the URI, has to match.
    QTest::ignoreMessage(QtWarningMsg, "Inserting an already-present contact \"fake://a\"");
    QCOMPARE(person.insertContact(a, contact({})), -1);
    QCOMPARE(person.contactUris(), QStringList{a});
    // The same address as before shows that the refused insertion neither replaced the stored
    // contact nor rebuilt the merged one.
    QCOMPARE(person.mergedContact().data(), merged.data());
}

// Sources change contacts in place; an object carried by an update is not taken over.
void MetaContactTest::updateKeepsStoredObject()
{
    const AbstractContact::Ptr stored = contact({{QStringLiteral("name"), QStringLiteral("old")}});
    MetaContact person(QStringLiteral("orvel://1"), {{a, contact({})}, {b, stored}});
    // Returns the position of b, although the object passed in is dropped: the contact held for b
    // is still the stored one. Whoever calls this must already have changed that object.
    QCOMPARE(person.updateContact(b, contact({{QStringLiteral("name"), QStringLiteral("new")}})), 1);
    QCOMPARE(person.contact(b).data(), stored.data());

    QTest::ignoreMessage(QtWarningMsg, "contact not part of the metacontact");
    // Updating an unknown URI warns and returns -1, and the contact is not added as a side effect.
    QCOMPARE(person.updateContact(c, contact({})), -1);
    QCOMPARE(person.contactUris(), (QStringList{a, b}));
}

void MetaContactTest::removeLeavesRemainingContactAsMerged()
{
    const AbstractContact::Ptr remaining = contact({});
    MetaContact person(QStringLiteral("orvel://1"), {{a, contact({})}, {b, remaining}});
    // Removing an unknown URI gives -1 as updating does, but without a warning, so no message is
    // expected here.
    QCOMPARE(person.removeContact(c), -1); // silently
    QVERIFY(!person.contact(c));
    // With a gone from position 0, b is the sole contact left. The merged contact must then be
    // that very object and no longer a proxy over two.
    QCOMPARE(person.removeContact(a), 0);
    QCOMPARE(person.contactUris(), QStringList{b});
    QCOMPARE(person.mergedContact().data(), remaining.data());
}

void MetaContactTest::copiesAreIndependent()
{
    const MetaContact original(QStringLiteral("orvel://1"), {{a, contact({})}, {b, contact({})}});
    // Taken before the copies are made, so that the check below can tell whether changing a copy
    // rebuilt the merged contact of the original.
    const AbstractContact::Ptr originalMerged = original.mergedContact();

    MetaContact copy = original;
    QCOMPARE(copy.insertContact(c, contact({})), 2);
    QCOMPARE(original.contactUris(), (QStringList{a, b}));
    QCOMPARE(original.mergedContact().data(), originalMerged.data());

    // A second copy is changed in the other direction. In the end the three persons must hold a,
    // b; a, b, c; and b, with no change leaking from one to another.
    MetaContact other = original;
    QCOMPARE(other.removeContact(a), 0);
    QCOMPARE(original.contactUris(), (QStringList{a, b}));
    QCOMPARE(copy.contactUris(), (QStringList{a, b, c}));
    QCOMPARE(other.contactUris(), QStringList{b});
}

// A person of one contact is held differently from one of several; every way between the two
// must leave the same answers as a person built with those contacts directly.
void MetaContactTest::growingAndShrinkingKeepsPositions_data()
{
    QTest::addColumn<QStringList>("start"); // contact URIs; one alone is a single-contact person
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one grows to two") << QStringList{a} << QStringList{b} << QStringList{} << QStringList{a, b};
    QTest::newRow("two shrink to the second") << QStringList{a, b} << QStringList{} << QStringList{a} << QStringList{b};
    QTest::newRow("two shrink to the first") << QStringList{a, b} << QStringList{} << QStringList{b} << QStringList{a};
    // Passes through a person with no contacts: a is removed before c is inserted, and c then
    // takes position 0.
    QTest::newRow("emptied, then one again") << QStringList{a} << QStringList{c} << QStringList{a} << QStringList{c};
    // Starting from a, b, c, removing a and c leaves b, and inserting a puts it at the end. The
    // result is b, a: URI order holds when a person is built, while later insertions append.
    QTest::newRow("three shrink to one, then grow") << QStringList{a, b, c} << QStringList{a} << QStringList{a, c} << QStringList{b, a};
}

void MetaContactTest::growingAndShrinkingKeepsPositions()
{
    QFETCH(QStringList, start);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, expected);

    QMap<QString, AbstractContact::Ptr> objects;
    for (const QString &uri : {a, b, c}) {
        // The name of a contact is its own URI, so the name given by the merged contact tells
        // which contact came first.
        objects.insert(uri, contact({{QStringLiteral("name"), uri}}));
    }
    QMap<QString, AbstractContact::Ptr> initial;
    for (const QString &uri : qAsConst(start)) {
        initial.insert(uri, objects.value(uri));
    }
    // A single start URI goes through the constructor for one contact, with the contact's URI as
    // the person's; several go through the map constructor. The rows thereby begin in both forms.
    MetaContact person = start.size() == 1 ? MetaContact(start.first(), objects.value(start.first())) : MetaContact(QStringLiteral("orvel://1"), initial);
    // Removals first, then insertions, so that a row may leave and come back.
    for (const QString &uri : qAsConst(removed)) {
        // Read before the removal, since the URI has no position afterwards; removeContact has to
        // return the row the contact had.
        const int position = person.indexOf(uri);
        QVERIFY(position >= 0);
        QCOMPARE(person.removeContact(uri), position);
    }
    for (const QString &uri : qAsConst(inserted)) {
        // Insertion appends, so the count before it is the position the new contact must get.
        const int position = person.contactCount();
        QCOMPARE(person.insertContact(uri, objects.value(uri)), position);
    }

    QCOMPARE(person.contactUris(), expected);
    QCOMPARE(person.contactCount(), expected.size());
    QCOMPARE(person.isValid(), !expected.isEmpty());
    // The lookups by position, by URI and through the whole list have to agree on the same
    // objects, whichever way the person got here.
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(person.indexOf(expected.at(i)), i);
        QCOMPARE(person.contactAt(i).data(), objects.value(expected.at(i)).data());
        QCOMPARE(person.contact(expected.at(i)).data(), objects.value(expected.at(i)).data());
        QCOMPARE(person.contacts().at(i).data(), objects.value(expected.at(i)).data());
    }
    // One past the end and -1 are both out of range and give a null contact instead of failing.
    QVERIFY(!person.contactAt(expected.size()));
    QVERIFY(!person.contactAt(-1));
    const AbstractContact::Ptr merged = person.mergedContact();
    QVERIFY(merged);
    // The rows all end with at least one contact, so first() has something to return in both
    // branches. With two contacts the merged one must be none of the stored objects, and must give
    // the name of the contact in front.
    if (expected.size() == 1) {
        QCOMPARE(merged.data(), objects.value(expected.first()).data());
    } else {
        QVERIFY(!objects.values().contains(merged));
        QCOMPARE(merged->customProperty(QStringLiteral("name")), QVariant(expected.first()));
    }
}

void MetaContactTest::namingContactGivesTheName_data()
{
    QTest::addColumn<QString>("namedBy");
    QTest::addColumn<QString>("removed"); // a contact taken out afterwards, if any
    QTest::addColumn<QString>("name");
    QTest::newRow("none: contact order") << QString() << QString() << "Ann";
    QTest::newRow("the second contact") << b << QString() << "Bea";
    // Contact c has a name property that holds a null string. Being named after it does not blank
    // the person: the name falls back to contact order and gives Ann.
    QTest::newRow("a contact without a name: contact order") << c << QString() << "Ann";
    QTest::newRow("not a contact of the person") << QStringLiteral("fake://z") << QString() << "Ann";
    // Taking out a moves b to the front, so the name would be Bea by order as well; what this row
    // adds is that namedBy survives the removal of another contact.
    QTest::newRow("another contact taken out") << b << a << "Bea";
    // Once b is gone nothing names the person, and the name goes back to the first contact, Ann.
    QTest::newRow("the naming contact taken out") << b << b << "Ann";
}

// The name comes from the contact the person is named after; every other key keeps the order.
void MetaContactTest::namingContactGivesTheName()
{
    QFETCH(QString, namedBy);
    QFETCH(QString, removed);
    QFETCH(QString, name);
    MetaContact person(QStringLiteral("orvel://1"),
                       {{a, contact({{AbstractContact::NameProperty, QStringLiteral("Ann")}, {AbstractContact::EmailProperty, QStringLiteral("ann@x")}})},
                        {b, contact({{AbstractContact::NameProperty, QStringLiteral("Bea")}, {AbstractContact::EmailProperty, QStringLiteral("bea@x")}})},
                        {c, contact({{AbstractContact::NameProperty, QString()}})}});
    // Set before the removal, so that removeContact has to deal with a person that already has a
    // naming contact.
    person.setNamedBy(namedBy);
    if (!removed.isEmpty()) {
        QCOMPARE(person.removeContact(removed) >= 0, true);
    }
    QCOMPARE(person.mergedContact()->customProperty(AbstractContact::NameProperty).toString(), name);
    // The email follows contact order whoever gives the name: ann@x while a is there, even for a
    // person named after b, and bea@x once a is taken out.
    QCOMPARE(person.mergedContact()->customProperty(AbstractContact::EmailProperty).toString(),
             removed == a ? QStringLiteral("bea@x") : QStringLiteral("ann@x"));
    QCOMPARE(person.namedBy(), removed == namedBy ? QString() : namedBy);
}

QTEST_GUILESS_MAIN(MetaContactTest)

#include "tst_metacontact.moc"
