/*
 * Checks Match as a value: the reasons matchAt() finds for two contacts, the sorting of the two
 * indexes, equality and order, and the titles and values shown for a reason. The contacts are
 * fakes made from a property map, and the indexes come from a small item model, so neither a
 * persons model nor a job takes part. The tests share that model and address its rows by number,
 * so a test that changes it has to put it back.
 */
#include <Orvel/match.h>

#include "fakecontact.h"
#include "orvelqtcompat_p.h"

#include <QMetaEnum>
#include <QStandardItemModel>
#include <QTest>

using namespace Orvel;
using Reasons = QList<Match::MatchReason>;

// Lets the list type be stored in the QVariants of the test tables. It has to stand at global
// scope and before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(Reasons)

namespace
{
// An invalid argument leaves its property out of the contact, so a missing name and an empty name
// give different contacts.
AbstractContact::Ptr contactNamed(const QVariant &name, const QVariant &email = QVariant())
{
    QVariantMap properties;
    // Tests isValid() and not isNull(), because a QVariant holding a null QString is valid and has
    // to arrive as an empty name.
    if (name.isValid()) {
        properties.insert(AbstractContact::NameProperty, name);
    }
    if (email.isValid()) {
        properties.insert(AbstractContact::EmailProperty, email);
    }
    return AbstractContact::Ptr(new OrvelTest::FakeContact(properties));
}
}

class MatchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void matchAt_data();
    void matchAt();
    void matchAtNullContact();
    void constructorOrdersIndexes();
    void equalityAndOrder_data();
    void equalityAndOrder();
    void defaultMatchAndMetaType();
    void matchReasons();
    void matchValue_data();
    void matchValue();

private:
    // Filled once and shared by the tests. It only supplies indexes to compare; the texts of its
    // items are not looked at.
    QStandardItemModel m_model;
};

void MatchTest::initTestCase()
{
    // Four rows, since the tables use rows 0 to 3. The model takes ownership of the items.
    for (int row = 0; row < 4; ++row) {
        m_model.appendRow(new QStandardItem(QString::number(row)));
    }
}

// The comparison rule: QVariant equality of the names, only when the first name is valid.
void MatchTest::matchAt_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("email");
    QTest::addColumn<QVariant>("otherName");
    QTest::addColumn<QVariant>("otherEmail");
    QTest::addColumn<Reasons>("expected");

    const QVariant none;
    const QString ada = QStringLiteral("Ada Lovelace");
    const QString mail = QStringLiteral("ada@example.org");
    const Reasons nameMatch{Match::NameMatch};

    QTest::newRow("identical names") << QVariant(ada) << none << QVariant(ada) << none << nameMatch;
    // The equal e-mails add no reason of their own; with different names, as in the row on the
    // same e-mail below, they give no match at all.
    QTest::newRow("identical names and e-mails, one reason") << QVariant(ada) << QVariant(mail) << QVariant(ada) << QVariant(mail) << nameMatch;
    QTest::newRow("names differ in case") << QVariant(ada) << none << QVariant(ada.toLower()) << none << Reasons();
    QTest::newRow("names differ in white space") << QVariant(ada) << none << QVariant(ada + QLatin1Char(' ')) << none << Reasons();
    QTest::newRow("different names, same e-mail") << QVariant(ada) << QVariant(mail) << QVariant(QStringLiteral("Ada")) << QVariant(mail) << Reasons();
    // Two invalid QVariants are equal, so without the check for a valid first name these contacts
    // would match.
    QTest::newRow("neither has a name") << none << QVariant(mail) << none << QVariant(mail) << Reasons();
    QTest::newRow("first has no name") << none << none << QVariant(ada) << none << Reasons();
    QTest::newRow("second has no name") << QVariant(ada) << none << none << none << Reasons();
    // Both names are present, one null and one empty, and as strings these are equal.
    QTest::newRow("both names empty") << QVariant(QString()) << none << QVariant(QStringLiteral("")) << none << nameMatch;
    // Expected whatever variantEqualityConverts says, unlike the list below: a number and its text
    // are equal either way.
    QTest::newRow("int and its text") << QVariant(5) << none << QVariant(QStringLiteral("5")) << none << nameMatch;
    // Only Qt 5's QVariant converts the text to a list to compare them.
    QTest::newRow("text and a one-element list") << QVariant(ada) << none << QVariant(QStringList{ada}) << none
                                                 << (OrvelQt::variantEqualityConverts ? nameMatch : Reasons());
}

void MatchTest::matchAt()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, email);
    QFETCH(QVariant, otherName);
    QFETCH(QVariant, otherEmail);
    QFETCH(Reasons, expected);

    // Two separate contact objects are made, so a match can only come from their properties and
    // not from their being the same object.
    QCOMPARE(Match::matchAt(contactNamed(name, email), contactNamed(otherName, otherEmail)), expected);
}

// A missing contact matches nothing instead of crashing.
void MatchTest::matchAtNullContact()
{
    const AbstractContact::Ptr ada = contactNamed(QStringLiteral("Ada"));
    // The null contact is tried in both positions, as matchAt() needs the names of both sides.
    QVERIFY(Match::matchAt(ada, AbstractContact::Ptr()).isEmpty());
    QVERIFY(Match::matchAt(AbstractContact::Ptr(), ada).isEmpty());
    QVERIFY(Match::matchValue(Match::NameMatch, AbstractContact::Ptr()).isEmpty());
}

// Whichever index is passed first, the lesser one becomes firstIndex.
void MatchTest::constructorOrdersIndexes()
{
    const QPersistentModelIndex row0(m_model.index(0, 0));
    const QPersistentModelIndex row2(m_model.index(2, 0));
    const Match forward({Match::NameMatch}, row0, row2);
    const Match backward({Match::NameMatch}, row2, row0);

    QCOMPARE(forward, backward);
    QCOMPARE(backward.firstIndex, row0);
    QCOMPARE(backward.secondIndex, row2);
    QCOMPARE(backward.reasons, Reasons{Match::NameMatch});

    // The indexes are persistent: they follow their rows.
    m_model.insertRow(0, new QStandardItem(QStringLiteral("new")));
    // The new row on top moves row 0 to 1 and row 2 to 3, and the two indexes keep their order.
    QCOMPARE(backward.firstIndex.row(), 1);
    QCOMPARE(backward.secondIndex.row(), 3);
    // Takes the new row out again, because later tests expect rows 0 to 3 as they were set up.
    m_model.removeRow(0);
}

// Equality needs the same reasons in the same order; the order looks at the indexes only.
void MatchTest::equalityAndOrder_data()
{
    QTest::addColumn<Reasons>("reasons");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<Reasons>("otherReasons");
    QTest::addColumn<int>("otherFirst");
    QTest::addColumn<int>("otherSecond");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("less");
    QTest::addColumn<bool>("greater");

    const Reasons name{Match::NameMatch};
    const Reasons email{Match::EmailMatch};
    const Reasons both{Match::NameMatch, Match::EmailMatch};
    const Reasons bothReversed{Match::EmailMatch, Match::NameMatch};

    // The second match is given as 1, 0 and sorted to 0, 1 by the constructor, so the two are
    // equal.
    QTest::newRow("same pair, same reasons") << name << 0 << 1 << name << 1 << 0 << true << false << false;
    // Unequal, yet neither is less than the other, because the order ignores the reasons. A
    // container that relies on operator< alone would take the two for one.
    QTest::newRow("same pair, other reason") << name << 0 << 1 << email << 0 << 1 << false << false << false;
    QTest::newRow("same pair, reasons in other order") << both << 0 << 1 << bothReversed << 0 << 1 << false << false << false;
    QTest::newRow("lesser first index") << name << 0 << 3 << name << 1 << 2 << false << true << false;
    QTest::newRow("same first, lesser second") << name << 1 << 2 << email << 1 << 3 << false << true << false;
    // Sorting turns 3, 1 into 1, 3 and 2, 1 into 1, 2. The first indexes are then the same, and 3
    // against 2 decides.
    QTest::newRow("same first, greater second") << name << 3 << 1 << name << 2 << 1 << false << false << true;
}

void MatchTest::equalityAndOrder()
{
    QFETCH(Reasons, reasons);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(Reasons, otherReasons);
    QFETCH(int, otherFirst);
    QFETCH(int, otherSecond);
    QFETCH(bool, equal);
    QFETCH(bool, less);
    QFETCH(bool, greater);

    const Match match(reasons, m_model.index(first, 0), m_model.index(second, 0));
    const Match other(otherReasons, m_model.index(otherFirst, 0), m_model.index(otherSecond, 0));
    QCOMPARE(match == other, equal);
    // Both operators are tried in both directions, so a rule that looks at one side only would
    // show.
    QCOMPARE(other == match, equal);
    QCOMPARE(match != other, !equal);
    QCOMPARE(match < other, less);
    QCOMPARE(other < match, greater);
}

void MatchTest::defaultMatchAndMetaType()
{
    const Match empty;
    QVERIFY(empty.reasons.isEmpty());
    QVERIFY(!empty.firstIndex.isValid());
    QVERIFY(!empty.secondIndex.isValid());

    // The registered name includes the namespace; looking it up has to give the same id as the
    // type itself.
    QCOMPARE(QMetaType::type("Orvel::Match"), qMetaTypeId<Match>());
    const Match match({Match::NameMatch}, m_model.index(1, 0), m_model.index(0, 0));
    const QVariant held = QVariant::fromValue(match);
    QCOMPARE(held.typeName(), "Orvel::Match");
    QCOMPARE(held.value<Match>(), match);

    const QMetaEnum reasons = QMetaEnum::fromType<Match::MatchReason>();
    QCOMPARE(reasons.enclosingMetaObject(), &Match::staticMetaObject);
    QCOMPARE(reasons.keyCount(), 4);
    QCOMPARE(reasons.keyToValue("NameMatch"), 0);
    QCOMPARE(reasons.keyToValue("EmailMatch"), 1);
    // Appended, so that stored and queued values keep their meaning.
    QCOMPARE(reasons.keyToValue("SimilarNameMatch"), 2);
    QCOMPARE(reasons.keyToValue("PhoneMatch"), 3);
    // A smaller or larger underlying type would change the size of the values as well as their
    // meaning.
    QCOMPARE(sizeof(Match::MatchReason), sizeof(int));
}

// Titles follow the reasons' order, in the user's language (this test runs in German);
// values outside the enum are skipped.
void MatchTest::matchReasons()
{
    // The value 7 stands between two known reasons, so skipping it must neither end the list nor
    // disturb the order.
    const Match match({Match::EmailMatch, static_cast<Match::MatchReason>(7), Match::NameMatch}, m_model.index(0, 0), m_model.index(1, 0));
    QCOMPARE(match.matchReasons(), (QStringList{QStringLiteral("E-Mail"), QStringLiteral("Name")}));
    QVERIFY(Match().matchReasons().isEmpty());
    const Match byRules({Match::PhoneMatch, Match::SimilarNameMatch}, m_model.index(0, 0), m_model.index(1, 0));
    // The phone title comes first although PhoneMatch is the greater value: the list decides the
    // order, not the enum.
    QCOMPARE(byRules.matchReasons(), (QStringList{QStringLiteral("Telefon"), QStringLiteral("Ähnlicher Name")}));
}

void MatchTest::matchValue_data()
{
    // Passed as an int so that the table can also hold 7, which the enum does not have.
    QTest::addColumn<int>("reason");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("email");
    QTest::addColumn<QString>("expected");

    const QVariant mail(QStringLiteral("ada@example.org"));
    QTest::newRow("name") << int(Match::NameMatch) << QVariant(QStringLiteral("Ada")) << mail << QStringLiteral("Ada");
    // The property is turned into a text, so a name stored as the int 42 is shown as "42".
    QTest::newRow("name as a string") << int(Match::NameMatch) << QVariant(42) << mail << QStringLiteral("42");
    QTest::newRow("no name") << int(Match::NameMatch) << QVariant() << mail << QString();
    QTest::newRow("e-mail") << int(Match::EmailMatch) << QVariant(QStringLiteral("Ada")) << mail << mail.toString();
    // Here a value outside the enum is not skipped as in matchReasons(): 7 gives the same text as
    // EmailMatch.
    QTest::newRow("other value reads the e-mail") << 7 << QVariant(QStringLiteral("Ada")) << mail << mail.toString();
    // Reads the same property as NameMatch and so gives the first contact's own spelling.
    QTest::newRow("similar name") << int(Match::SimilarNameMatch) << QVariant(QStringLiteral("Ada")) << mail << QStringLiteral("Ada");
}

void MatchTest::matchValue()
{
    QFETCH(int, reason);
    QFETCH(QVariant, name);
    QFETCH(QVariant, email);
    QFETCH(QString, expected);

    QCOMPARE(Match::matchValue(static_cast<Match::MatchReason>(reason), contactNamed(name, email)), expected);
}

QTEST_GUILESS_MAIN(MatchTest)
#include "tst_match.moc"
