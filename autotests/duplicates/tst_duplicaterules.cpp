/*
 * Checks which contacts DuplicatesFinder takes for the same person under each rule, and that its
 * search reports exactly those pairs. Contacts are described as property maps by person() and
 * either wrapped in a FakeContact for a direct reasonsFor() call or put into the address book,
 * from which a PersonsModel is built. search() runs the finder as a job on that model, and the
 * matches are compared as short texts or one by one. Larger random data is checked against a plain
 * comparison of all pairs. cleanup() removes keep-apart decisions as well as contacts, since tests
 * reuse the same URIs.
 */
#include <Orvel/duplicatesfinder.h>
#include "fakecontact.h"
#include <Orvel/global.h>
#include <Orvel/match.h>
#include <Orvel/personsmodel.h>

#include "fixture.h"

#include <QAbstractItemModelTester>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QTest>

using namespace Orvel;
using namespace DuplicatesTest;
using OrvelTest::FakeContact;

// Lets a set of rules travel through a QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(Orvel::DuplicatesFinder::Rules)

namespace
{
// Typed as Rules and not left as single enumerators, because Qt Test compares the type of each
// value in a data row with the type of its column.
const DuplicatesFinder::Rules exactName = DuplicatesFinder::ExactName;
const DuplicatesFinder::Rules similarName = DuplicatesFinder::SimilarName;
const DuplicatesFinder::Rules sharedEmail = DuplicatesFinder::SharedEmail;
const DuplicatesFinder::Rules sharedPhone = DuplicatesFinder::SharedPhone;
const DuplicatesFinder::Rules allRules = DuplicatesFinder::AllRules;

// Builds the properties of one contact. The first address or number also fills the single-value
// property, and the whole list goes into the list property. An empty list sets neither, and an
// invalid name leaves the name out altogether, which is different from an empty name.
QVariantMap person(const QVariant &name, const QStringList &emails = {}, const QStringList &phones = {})
{
    QVariantMap properties = named(name);
    if (!emails.isEmpty()) {
        properties.insert(AbstractContact::EmailProperty, emails.first());
        properties.insert(AbstractContact::AllEmailsProperty, emails);
    }
    if (!phones.isEmpty()) {
        properties.insert(AbstractContact::PhoneNumberProperty, phones.first());
        properties.insert(AbstractContact::AllPhoneNumbersProperty, phones);
    }
    return properties;
}

// Joins the enum key names in the order given, so a test also checks the order of the reasons. No
// reasons give an empty text, which the data rows use for "no match".
QString reasonsText(const QList<Match::MatchReason> &reasons)
{
    const QMetaEnum keys = QMetaEnum::fromType<Match::MatchReason>();
    QStringList texts;
    for (Match::MatchReason reason : reasons) {
        texts << QString::fromLatin1(keys.valueToKey(reason));
    }
    return texts.join(QLatin1Char(','));
}

// "later>earlier reasons" per match, in order.
QString matchText(const Match &match)
{
    // The later row is read from secondIndex, so a match of rows 0 and 2 reads "2>0
    // SimilarNameMatch".
    return QStringLiteral("%1>%2 %3").arg(match.secondIndex.row()).arg(match.firstIndex.row()).arg(reasonsText(match.reasons));
}

QStringList matchTexts(const QList<Match> &matches)
{
    QStringList texts;
    for (const Match &match : matches) {
        texts << matchText(match);
    }
    return texts;
}

// The rules applied to every pair of rows, later row first, as the finder orders its list.
QList<Match> allPairsSearch(const PersonsModel &model, const DuplicatesFinder &rules)
{
    // The slow but obvious reference for the finder's search. It asks the same reasonsFor() and so
    // shares rules and phone region with the finder, but uses no keys to choose candidates.
    QList<Match> matches;
    QVector<AbstractContact::Ptr> contacts;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i, 0);
        contacts.append(index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>());
        // Stopping below i visits each pair once and never pairs a row with itself. The order is
        // 1>0, 2>0, 2>1 and so on, and contacts.at(j) has always been filled by an earlier round.
        for (int j = 0; j < i; ++j) {
            const QList<Match::MatchReason> reasons = rules.reasonsFor(contacts.at(i), contacts.at(j));
            if (!reasons.isEmpty()) {
                matches.append(Match(reasons, index, model.index(j, 0)));
            }
        }
    }
    return matches;
}

// Runs the finder to its end and hands out its matches. On failure it returns false and leaves the
// caller's list as it was.
bool search(DuplicatesFinder *finder, QList<Match> *matches)
{
    // The finders here live on the stack and are read, and sometimes started again, after the job
    // has finished, so the job must not delete itself.
    finder->setAutoDelete(false);
    if (!runJob(finder)) {
        return false;
    }
    *matches = finder->results();
    return true;
}
}

class DuplicateRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void defaults();
    void reasons_data();
    void reasons();
    void sameResultAsAllPairs_data();
    void sameResultAsAllPairs();
    void specificSearchUsesTheRules();
    void keptApartPairsAreNeverReported_data();
    void keptApartPairsAreNeverReported();

private:
    // Set up once for the whole class; cleanup() empties it between data rows.
    Environment m_env;
};

void DuplicateRulesTest::initTestCase()
{
    QVERIFY(m_env.setUp());
}

void DuplicateRulesTest::cleanup()
{
    // Decisions are copied into a list first, since forgetting them changes what the store holds.
    // One left behind would hide the match between contacts 0 and 1 in a later row.
    const auto decisions = PersonManager::instance()->allKeptApart();
    for (const auto &pair : decisions) {
        QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
    }
    QVERIFY(m_env.reset());
}

// Exact names by default; national numbers read in the country of the locale (German here).
void DuplicateRulesTest::defaults()
{
    // reasonsFor() compares two contacts handed to it, so no model is needed for this.
    DuplicatesFinder finder(nullptr);
    finder.setAutoDelete(false);
    QCOMPARE(finder.rules(), exactName);
    QCOMPARE(finder.phoneRegion(), QStringLiteral("DE"));
    // The region is left at its default, so the match below depends on 030 being read as a German
    // number: 030 1234567 becomes +49 30 1234567.
    finder.setRules(sharedPhone);
    const AbstractContact::Ptr national(new FakeContact(person("A", {}, {"030 1234567"})));
    const AbstractContact::Ptr international(new FakeContact(person("B", {}, {"+49 30 1234567"})));
    QCOMPARE(reasonsText(finder.reasonsFor(national, international)), QStringLiteral("PhoneMatch"));
}

void DuplicateRulesTest::reasons_data()
{
    // Each row is used twice by reasons(), for a direct comparison in both directions and for a
    // search over a model holding just these two contacts.
    QTest::addColumn<DuplicatesFinder::Rules>("rules");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<QString>("reasons");

    const QString de = QStringLiteral("DE");
    // Names
    QTest::newRow("case: exact rule misses it") << exactName << de << person("anna smith") << person("Anna Smith") << "";
    QTest::newRow("case") << similarName << de << person("anna smith") << person("Anna Smith") << "SimilarNameMatch";
    QTest::newRow("marks") << similarName << de << person("Jürgen Müller") << person("Jurgen Muller") << "SimilarNameMatch";
    QTest::newRow("composed and decomposed marks") << similarName << de << person(QString::fromUtf8("Ren\xC3\xA9")) << person(QString::fromUtf8("Rene\xCC\x81"))
                                                   << "SimilarNameMatch";
    QTest::newRow("word order with a comma") << similarName << de << person("Smith, Anna") << person("Anna Smith") << "SimilarNameMatch";
    // Hyphen, full stop and runs of blanks only separate words, so both sides come down to the
    // words anna, maria, smith.
    QTest::newRow("punctuation and spacing") << similarName << de << person("Anna-Maria   Smith.") << person(" anna maria smith") << "SimilarNameMatch";
    QTest::newRow("compatibility forms") << similarName << de << person(QString::fromUtf8("\xEF\xBC\xA1nna")) << person("Anna") << "SimilarNameMatch";
    // With both name rules on, an exact match replaces the similar one. The next row shows that
    // the similar rule on its own does report identical names.
    QTest::newRow("identical names give the exact reason only") << allRules << de << person("Anna Smith") << person("Anna Smith") << "NameMatch";
    QTest::newRow("identical names, similar rule alone") << similarName << de << person("Anna Smith") << person("Anna Smith") << "SimilarNameMatch";
    QTest::newRow("Anna is not Anne") << allRules << de << person("Anna Smith") << person("Anne Smith") << "";
    QTest::newRow("one family name, other given names") << allRules << de << person("Anna Smith") << person("Bob Smith") << "";
    // All words have to agree; one name being contained in the other is not enough.
    QTest::newRow("a name of one word more") << similarName << de << person("Anna Smith") << person("Anna Maria Smith") << "";
    // A name that has no words left gives nothing to compare, although the two texts are
    // identical.
    QTest::newRow("names without words are alike in nothing") << similarName << de << person("--") << person("--") << "";
    QTest::newRow("empty names are alike in nothing") << similarName << de << person(QString()) << person(QString()) << "";
    QTest::newRow("no names") << allRules << de << person(QVariant()) << person(QVariant()) << "";
    // E-mail addresses
    QTest::newRow("address in another case, with blanks") << sharedEmail << de << person("A", {" Anna.Smith@Example.ORG "})
                                                          << person("B", {"anna.smith@example.org"}) << "EmailMatch";
    QTest::newRow("any address of the list") << sharedEmail << de << person("A", {"a@home.example", "anna@work.example"})
                                             << person("B", {"x@else.example", "ANNA@work.example"}) << "EmailMatch";
    QTest::newRow("one company domain is not one person") << sharedEmail << de << person("A", {"anna@corp.example"})
                                                          << person("B", {"bob@corp.example"}) << "";
    QTest::newRow("addresses are not compared by default") << exactName << de << person("A", {"a@x.example"}) << person("B", {"a@x.example"}) << "";
    // Without its blank the first address equals the second, yet an empty address must not tie two
    // contacts together.
    QTest::newRow("empty addresses") << sharedEmail << de << person("A", {" "}) << person("B", {""}) << "";
    // Phone numbers
    QTest::newRow("international and national") << sharedPhone << de << person("A", {}, {"+49 30 1234567"}) << person("B", {}, {"030 1234567"})
                                                << "PhoneMatch";
    // Brackets, hyphens and the slash are ignored and 0049 is read as +49, so both are +49 30
    // 1234567.
    QTest::newRow("notations") << sharedPhone << de << person("A", {}, {"(030) 123-45-67"}) << person("B", {}, {"0049 30/1234567"}) << "PhoneMatch";
    // Read as a US number, 030 1234567 does not become +49 30 1234567. The same pair matches under
    // DE above.
    QTest::newRow("national numbers of another country") << sharedPhone << QStringLiteral("US") << person("A", {}, {"+49 30 1234567"})
                                                         << person("B", {}, {"030 1234567"}) << "";
    QTest::newRow("other numbers") << sharedPhone << de << person("A", {}, {"030 1234567"}) << person("B", {}, {"030 1234568"}) << "";
    // Without a region the numbers cannot be completed with a country code, so their bare digits
    // are compared: both are 0301234567.
    QTest::newRow("unreadable numbers by their digits") << sharedPhone << QString() << person("A", {}, {"030 123 4567"})
                                                        << person("B", {}, {"(030) 1234567"}) << "PhoneMatch";
    // Twenty digits are more than an international number can have, so again the digits decide.
    QTest::newRow("too long a number, by its digits") << sharedPhone << de << person("A", {}, {"1234 5678 9012 3456 7890"})
                                                      << person("B", {}, {"12345678901234567890"}) << "PhoneMatch";
    // Both are 123456, equal but only six digits long, which is under the limit for comparing by
    // digits.
    QTest::newRow("fewer than seven digits never match") << sharedPhone << QString() << person("A", {}, {"12 34 56"}) << person("B", {}, {"123456"})
                                                         << "";
    QTest::newRow("any number of the list") << sharedPhone << de << person("A", {}, {"0301111111", "+49 40 7654321"})
                                            << person("B", {}, {"040 7654321"}) << "PhoneMatch";
    // Together
    QTest::newRow("every reason, in order") << allRules << de << person("Anna Smith", {"anna@example.org"}, {"030 1234567"})
                                            << person("Anna Smith", {"ANNA@example.org"}, {"+49301234567"}) << "NameMatch,EmailMatch,PhoneMatch";
    QTest::newRow("similar name and address") << allRules << de << person("Smith, Anna", {"anna@example.org"})
                                              << person("Anna Smith", {"anna@example.org"}) << "SimilarNameMatch,EmailMatch";
    // Shared role addresses are not exempt: the rule reports them even when the names have nothing
    // in common.
    QTest::newRow("a generic address shared") << allRules << de << person("Anna Smith", {"info@corp.example"})
                                              << person("Bob Jones", {"info@corp.example"}) << "EmailMatch";
    QTest::newRow("no rule") << DuplicatesFinder::Rules() << de << person("Anna Smith") << person("Anna Smith") << "";
}

// What makes two contacts alike under each rule, with the reasons given.
void DuplicateRulesTest::reasons()
{
    QFETCH(DuplicatesFinder::Rules, rules);
    QFETCH(QString, region);
    QFETCH(QVariantMap, first);
    QFETCH(QVariantMap, second);
    QFETCH(QString, reasons);

    DuplicatesFinder finder(nullptr);
    finder.setAutoDelete(false);
    finder.setRules(rules);
    finder.setPhoneRegion(region);
    const AbstractContact::Ptr contact(new FakeContact(first));
    const AbstractContact::Ptr other(new FakeContact(second));
    QCOMPARE(reasonsText(finder.reasonsFor(contact, other)), reasons);
    // The finder may meet a pair in either order, so the reasons must not depend on which contact
    // comes first.
    QCOMPARE(reasonsText(finder.reasonsFor(other, contact)), reasons);

    // A search of the two finds the same.
    m_env.book().add(contactUri(0), first);
    m_env.book().add(contactUri(1), second);
    // Built after the contacts were added, so they are its rows 0 and 1.
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    DuplicatesFinder search(&model);
    search.setRules(rules);
    search.setPhoneRegion(region);
    QList<Match> found;
    // The finder variable named search hides the helper function, hence the leading colons.
    QVERIFY(::search(&search, &found));
    // At most one match is possible with two rows, and it must carry the same reasons as the
    // direct comparison.
    QCOMPARE(matchTexts(found), reasons.isEmpty() ? QStringList() : QStringList{QStringLiteral("1>0 ") + reasons});
}

void DuplicateRulesTest::sameResultAsAllPairs_data()
{
    QTest::addColumn<DuplicatesFinder::Rules>("rules");
    QTest::newRow("similar name") << similarName;
    QTest::newRow("shared e-mail") << sharedEmail;
    QTest::newRow("shared phone") << sharedPhone;
    // Both name rules together need a row of their own, because a pair found by both must be
    // reported once, with the exact reason alone.
    QTest::newRow("exact and similar name") << (exactName | similarName);
    QTest::newRow("all rules") << allRules;
}

// Each rule finds its candidates through keys and gives what comparing every pair gives, in the
// same order, on a model of spelling variants, shared addresses and numbers, names of other
// types, merged persons (whose contacts' addresses and numbers all count) and no names.
void DuplicateRulesTest::sameResultAsAllPairs()
{
    QFETCH(DuplicatesFinder::Rules, rules);

    // The fixed seed gives the same contacts on every run, so a failing match number can be
    // reproduced. Adding or removing a draw anywhere below changes all the data that follows it.
    QRandomGenerator random(18);
    const QStringList given{"Anna", "Anne", "Ada", "Bob", "Jürgen", "Zoë", "José", "Li", "Mary-Jane", "O'Neil"};
    const QStringList family{"Smith", "Müller", "Muller", "García", "Ng", "Brown", "Øster", "Lee"};
    const int persons = 2000;
    for (int n = 0; n < persons; ++n) {
        const QString first = given.at(random.bounded(given.size()));
        const QString last = family.at(random.bounded(family.size()));
        QVariant name;
        // Draws 0 to 3 give one spelling variant or odd name each, and 4 to 7 fall to the default,
        // so about half of the names are plain.
        switch (random.bounded(8)) {
        case 0:
            name = last + QStringLiteral(", ") + first;
            break;
        case 1:
            name = (first + QLatin1Char(' ') + last).toUpper();
            break;
        case 2:
            name = first + QStringLiteral("  ") + last + QLatin1Char('.');
            break;
        case 3: {
            // No name, names of other types, and texts without words, which only the exact
            // rule matches.
            const QVariantList odd{QVariant(), QVariant(0), QVariant(1), QVariant(2), QString(), QStringLiteral("--"), QStringLiteral("1")};
            name = odd.at(random.bounded(odd.size()));
            break;
        }
        default:
            name = first + QLatin1Char(' ') + last;
        }
        QStringList emails;
        for (int e = random.bounded(3); e > 0; --e) {
            // A contact has 0 to 2 addresses, about 2000 in total, drawn from 400. An address is
            // thus shared by about five contacts, in capitals or with a leading blank.
            const QString address = QStringLiteral("user%1@example.org").arg(random.bounded(400));
            emails << (random.bounded(2) ? address.toUpper() : QLatin1Char(' ') + address);
        }
        QStringList phones;
        for (int p = random.bounded(3); p > 0; --p) {
            // Seven digits from 1000000 to 1000399. Both notations below are the same number when
            // the region is DE, so contacts can share it across notations.
            const int number = 1000000 + random.bounded(400);
            phones << (random.bounded(2) ? QStringLiteral("+49 30 %1").arg(number) : QStringLiteral("(030) %1").arg(number));
        }
        m_env.book().add(contactUri(n), person(name, emails, phones));
    }
    for (int n = 0; n < 40; ++n) {
        // Below 1000, so the pair stays within the 2000 contacts: 7 merges contacts 14 and 15, and
        // 999 merges 1998 and 1999.
        const int first = random.bounded(persons / 2);
        PersonManager::instance()->mergeContacts({contactUri(2 * first), contactUri(2 * first + 1)});
    }

    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    // A merge of two contacts takes away one row, and a pair drawn twice takes away no second one.
    // At least 2000 - 40 = 1960 rows remain.
    QVERIFY(model.rowCount() >= persons - 40);
    DuplicatesFinder finder(&model);
    finder.setRules(rules);
    // Rules and region are set before the reference list is made, because both searches read them
    // from this finder.
    finder.setPhoneRegion(QStringLiteral("DE"));

    const QList<Match> expected = allPairsSearch(model, finder);
    // Makes sure the data holds enough duplicates; two nearly empty lists would agree without
    // proving much.
    QVERIFY(expected.size() > 2000);
    QList<Match> found;
    QVERIFY(search(&finder, &found));
    // The shared length is compared first, so a failure names the first match that differs. The
    // size check at the end then catches matches missing from or added to the tail.
    const int common = qMin(found.size(), expected.size());
    for (int n = 0; n < common; ++n) {
        if (!(found.at(n) == expected.at(n))) {
            QFAIL(qPrintable(QStringLiteral("match %1 differs: %2 instead of %3").arg(n).arg(matchText(found.at(n)), matchText(expected.at(n)))));
        }
    }
    QCOMPARE(found.size(), expected.size());
}

// One person against the others, under the rules, never against itself.
void DuplicateRulesTest::specificSearchUsesTheRules()
{
    m_env.book().add(contactUri(0), person("Smith, Anna"));
    m_env.book().add(contactUri(1), person("Bob", {"anna@example.org"}));
    m_env.book().add(contactUri(2), person("anna smith", {"ANNA@example.org"}));
    m_env.book().add(contactUri(3), person("Anne Smith"));
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    DuplicatesFinder finder(&model);
    finder.setRules(allRules);
    // Contact 2 has the words of contact 0 in another order and the address of contact 1 in
    // another case. Contact 3 differs by one letter in the name, so two matches are expected.
    finder.setSpecificPerson(contactUri(2));
    QList<Match> found;
    QVERIFY(search(&finder, &found));
    QCOMPARE(matchTexts(found), QStringList({"2>0 SimilarNameMatch", "2>1 EmailMatch"}));
}

void DuplicateRulesTest::keptApartPairsAreNeverReported_data()
{
    // Contact 0 takes part in both pairs that are later kept apart, so the search for one person
    // loses the same two matches as the full ones.
    QTest::addColumn<DuplicatesFinder::Rules>("rules");
    QTest::addColumn<QString>("specificPerson");
    QTest::newRow("exact names") << exactName << QString();
    QTest::newRow("all rules") << allRules << QString();
    QTest::newRow("all rules, one person") << allRules << contactUri(0);
}

// A decision between two contacts keeps their persons out of every search, merged persons too;
// the other pairs are found as before.
void DuplicateRulesTest::keptApartPairsAreNeverReported()
{
    QFETCH(DuplicatesFinder::Rules, rules);
    QFETCH(QString, specificPerson);

    for (int n = 0; n < 5; ++n) {
        m_env.book().add(contactUri(n), person("Anna Smith", {"anna@example.org"}));
    }
    m_env.book().add(contactUri(5), person("Bob"));
    // Contact 5 shares neither name nor address with the others. Merged with contact 3 it belongs
    // to a person that does match, which leaves five rows for six contacts.
    QVERIFY(!PersonManager::instance()->mergeContacts({contactUri(3), contactUri(5)}).isNull());
    PersonsModel model;
    QAbstractItemModelTester tester(&model);
    const int rows = model.rowCount();
    QCOMPARE(rows, 5);

    DuplicatesFinder finder(&model);
    finder.setRules(rules);
    finder.setSpecificPerson(specificPerson);
    // The result before any decision serves as the reference: the expected list is this one
    // without the two decided pairs.
    QList<Match> before;
    QVERIFY(search(&finder, &before));

    QVERIFY(Orvel::keepApart(contactUri(1), contactUri(0)));
    // The decision names contact 5, not the contact whose name and address match. It still has to
    // hold for the whole merged person.
    QVERIFY(Orvel::keepApart(contactUri(5), contactUri(0)));
    QList<Match> after;
    // The same finder is started a second time and must take the new decisions into account.
    QVERIFY(search(&finder, &after));

    const QVariant first = model.index(model.indexForPersonUri(contactUri(0)).row(), 0).data(PersonsModel::PersonUriRole);
    const QString merged = PersonManager::instance()->personUriForContact(contactUri(3));
    QList<Match> expected;
    for (const Match &match : qAsConst(before)) {
        // A set ignores which side of the match a person stands on. The merged person is known by
        // its own URI here, not by that of contact 3 or 5.
        const QSet<QString> pair{match.firstIndex.data(PersonsModel::PersonUriRole).toString(),
                                 match.secondIndex.data(PersonsModel::PersonUriRole).toString()};
        if (pair != QSet<QString>{contactUri(0), contactUri(1)} && pair != QSet<QString>{contactUri(0), merged}) {
            expected.append(match);
        }
    }
    QVERIFY(first.isValid());
    // Both decided pairs must have been found at first; otherwise the comparison below could pass
    // without a decision having had any effect.
    QCOMPARE(before.size() - expected.size(), 2);
    QCOMPARE(matchTexts(after), matchTexts(expected));
}

// The jobs need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(DuplicateRulesTest)
#include "tst_duplicaterules.moc"
