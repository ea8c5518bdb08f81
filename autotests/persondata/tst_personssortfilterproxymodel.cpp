/*
 * Runs the proxy over two kinds of source: a small hand-built item model, where a test controls
 * each row, and a real PersonsModel fed by fake address books. Qt Test calls the slots in
 * declaration order, so initTestCase prepares the person database and plugin settings before any
 * PersonsModel exists. Tests with a _data partner run once per data row and build a fresh proxy
 * each time. The search and locale tests share one address book that outlives them, so a test that
 * changes it has to put it back. Nearly every proxy is watched by a QAbstractItemModelTester,
 * which aborts the run on inconsistent model behaviour.
 */
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontact.h"
#include "fakecontactsource.h"

#include <QAbstractItemModelTester>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Orvel::AbstractContact;
using Orvel::PersonsModel;
using Orvel::PersonsSortFilterProxyModel;
using OrvelTest::FakeContact;

// Persons as a PersonsModel shows them: the name in column 0, the contact under PersonVCardRole.
class PersonsFixture
{
public:
    // Each person covers one filter case: both properties, phone only, a name only, an invalid
    // value, a null string, and no contact. The second column is deliberately not in name order:
    // sorted by it, the rows become Bob, Carol, Alice, Erin, Dave, Frank.
    PersonsFixture()
    {
        model.setColumnCount(2);
        add(QStringLiteral("Alice"), QStringLiteral("3"),
            {{QStringLiteral("email"), QStringLiteral("alice@example.org")},
             {QStringLiteral("phoneNumber"), QStringLiteral("+100")}});
        add(QStringLiteral("Bob"), QStringLiteral("1"), {{QStringLiteral("phoneNumber"), QStringLiteral("+200")}});
        add(QStringLiteral("Carol"), QStringLiteral("2"), {{QStringLiteral("name"), QStringLiteral("Carol")}});
        add(QStringLiteral("Dave"), QStringLiteral("5"), {{QStringLiteral("email"), QVariant()}});
        add(QStringLiteral("Erin"), QStringLiteral("4"), {{QStringLiteral("email"), QString()}});
        add(QStringLiteral("Frank"), QStringLiteral("6"), {}, false);
    }

    // The model takes ownership of both items. With withContact false the contact role stays
    // unset, so reading it gives an invalid QVariant rather than a null pointer.
    void add(const QString &name, const QString &second, const QVariantMap &properties, bool withContact = true)
    {
        auto nameItem = new QStandardItem(name);
        if (withContact) {
            AbstractContact::Ptr contact(new FakeContact(properties));
            contacts.insert(name, contact);
            nameItem->setData(QVariant::fromValue(contact), PersonsModel::PersonVCardRole);
        }
        model.appendRow({nameItem, new QStandardItem(second)});
    }

    QStandardItemModel model;
    // Holds the same shared pointers as the items, so a test can alter a contact in place while
    // the model sends no dataChanged.
    QMap<QString, AbstractContact::Ptr> contacts;
};

// Reads top-level rows only, in the order the proxy shows them. Contact rows below a merged person
// are not listed.
static QStringList shownNames(const QAbstractItemModel &proxy)
{
    QStringList names;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        names.append(proxy.index(row, 0).data().toString());
    }
    return names;
}

class PersonsSortFilterProxyModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noKeysActsAsPlainProxy_data();
    void noKeysActsAsPlainProxy();
    void requiredProperties_data();
    void requiredProperties();
    void baseFilterWinsOverProperties();
    void settingSameKeysFiltersAgain();
    void metaObjectSurface();
    void overPersonsModel();
    void search_data();
    void search();
    void searchFollowsChanges();
    void localeAwareSort_data();
    void localeAwareSort();

private:
    void addSearchBook();
    // Created on first use by addSearchBook() and kept until the test object goes, because the
    // search and locale tests all work on it.
    QScopedPointer<OrvelTest::FakeAddressBook> m_searchBook;
    QTemporaryDir m_dir;
};

void PersonsSortFilterProxyModelTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The database path has to be given here, before overPersonsModel() asks for the instance
    // without one, so that the data lands in the temporary directory.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
}

void PersonsSortFilterProxyModelTest::noKeysActsAsPlainProxy_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("column");

    QTest::newRow("no pattern") << QString() << 0;
    // Leaves Carol, Erin and Frank. Frank has no contact, so this row also shows that a missing
    // contact does not hide a person while no keys are set.
    QTest::newRow("names containing r") << QStringLiteral("r") << 0;
    // Matches the digits 3, 1 and 2, so Alice, Bob and Carol stay.
    QTest::newRow("second column") << QStringLiteral("[1-3]") << 1;
    QTest::newRow("nothing matches") << QStringLiteral("zzz") << 0;
}

// Without keys, the proxy shows exactly what QSortFilterProxyModel shows, persons without a
// contact included.
void PersonsSortFilterProxyModelTest::noKeysActsAsPlainProxy()
{
    QFETCH(QString, pattern);
    QFETCH(int, column);

    PersonsFixture persons;
    PersonsSortFilterProxyModel proxy;
    // Attached before the source model is set, so the reset and the later filter changes are
    // checked too, not just the final state.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSortFilterProxyModel plain;
    // The expected result is computed, not written down: a plain proxy receives the same three
    // calls. The cast gives both list elements one pointer type, without which the loop's list
    // type could not be deduced.
    for (QSortFilterProxyModel *model : {static_cast<QSortFilterProxyModel *>(&proxy), &plain}) {
        model->setSourceModel(&persons.model);
        model->setFilterKeyColumn(column);
        model->setFilterRegularExpression(pattern);
    }

    QCOMPARE(shownNames(proxy), shownNames(plain));
}

void PersonsSortFilterProxyModelTest::requiredProperties_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("e-mail or phone: one key is enough")
        << QStringList{QStringLiteral("email"), QStringLiteral("phoneNumber")}
        << QStringList{QStringLiteral("Alice"), QStringLiteral("Bob")};
    QTest::newRow("phone or e-mail, other order")
        << QStringList{QStringLiteral("phoneNumber"), QStringLiteral("email")}
        << QStringList{QStringLiteral("Alice"), QStringLiteral("Bob")};
    // Dave's value is an invalid QVariant and Erin's a null string: both count as absent.
    QTest::newRow("e-mail only") << QStringList{QStringLiteral("email")} << QStringList{QStringLiteral("Alice")};
    // Only Carol's contact has a "name" property. The others have their name just as item text in
    // column 0, so this row shows that keys are looked up in the contact and not in what the row
    // displays.
    QTest::newRow("name") << QStringList{QStringLiteral("name")} << QStringList{QStringLiteral("Carol")};
    // A key list that matches nobody empties the view, whereas an empty key list keeps everybody.
    QTest::newRow("key nobody has") << QStringList{QStringLiteral("vcard")} << QStringList{};
}

void PersonsSortFilterProxyModelTest::requiredProperties()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, shown);

    PersonsFixture persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons.model);
    QCOMPARE(proxy.rowCount(), persons.model.rowCount());

    proxy.setRequiredProperties(keys);
    QCOMPARE(proxy.requiredProperties(), keys);
    QCOMPARE(shownNames(proxy), shown);

    // Clearing the keys must bring back all six rows, including Frank, whom no key could ever have
    // matched.
    proxy.setRequiredProperties({});
    QCOMPARE(proxy.rowCount(), persons.model.rowCount());
}

// A row the filter pattern rejects is not brought back by its properties.
void PersonsSortFilterProxyModelTest::baseFilterWinsOverProperties()
{
    PersonsFixture persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons.model);
    proxy.setRequiredProperties({QStringLiteral("phoneNumber")});
    // The key alone would keep Alice and Bob, and the pattern then rejects Alice. A row has to
    // pass both tests.
    proxy.setFilterRegularExpression(QStringLiteral("^B"));

    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Bob")});
}

// Contacts change in place, unseen by the model: setting the keys again must filter again.
void PersonsSortFilterProxyModelTest::settingSameKeysFiltersAgain()
{
    PersonsFixture persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons.model);
    const QStringList keys{QStringLiteral("email")};
    proxy.setRequiredProperties(keys);
    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Alice")});

    // The cast is valid because the fixture creates no other contact type. Carol now has an e-mail
    // address, but no signal tells the proxy.
    static_cast<FakeContact *>(persons.contacts.value(QStringLiteral("Carol")).data())
        ->setProperties({{QStringLiteral("email"), QStringLiteral("carol@example.org")}});
    // The earlier filter result is still in place, which proves that the change really went
    // unnoticed and that the next call does the work.
    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Alice")});

    // The list equals the current one, so a setter that returns early on an unchanged value would
    // leave Carol out and fail here.
    proxy.setRequiredProperties(keys);
    QCOMPARE(shownNames(proxy), (QStringList{QStringLiteral("Alice"), QStringLiteral("Carol")}));
}

// What QML uses: sort(column) through the meta-object, and the requiredProperties property.
void PersonsSortFilterProxyModelTest::metaObjectSurface()
{
    PersonsFixture persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons.model);

    // Starts from descending order so that the ascending order checked below can only come from
    // the one-argument call.
    proxy.sort(0, Qt::DescendingOrder);
    // invokeMethod() returns false when the meta-object has no sort taking a single int, so this
    // checks that the method can be reached from QML.
    QVERIFY(QMetaObject::invokeMethod(&proxy, "sort", Q_ARG(int, 1)));
    QCOMPARE(proxy.sortColumn(), 1);
    QCOMPARE(proxy.sortOrder(), Qt::AscendingOrder);
    QCOMPARE(shownNames(proxy),
             (QStringList{QStringLiteral("Bob"), QStringLiteral("Carol"), QStringLiteral("Alice"), QStringLiteral("Erin"),
                          QStringLiteral("Dave"), QStringLiteral("Frank")}));

    // For a name that is not a declared property, setProperty() would merely add a dynamic one and
    // return false.
    QVERIFY(proxy.setProperty("requiredProperties", QStringList{QStringLiteral("phoneNumber")}));
    QCOMPARE(proxy.requiredProperties(), QStringList{QStringLiteral("phoneNumber")});
    // Filtering keeps the active sort: Bob has 1 and Alice 3 in column 1, while source order would
    // put Alice first.
    QCOMPARE(shownNames(proxy), (QStringList{QStringLiteral("Bob"), QStringLiteral("Alice")}));
}

// Over a real PersonsModel: a merged person answers with any of its contacts' values, and its
// contact rows are filtered one by one.
void PersonsSortFilterProxyModelTest::overPersonsModel()
{
    OrvelTest::FakeAddressBook book(QStringLiteral("fake"));
    Orvel::PersonPluginManager::addDataSource(QStringLiteral("fake"), book.createSource());
    book.setCompleteOnCreate(true);
    book.add(QStringLiteral("fake://pat-phone"), {{QStringLiteral("name"), QStringLiteral("Pat")}, {QStringLiteral("phoneNumber"), QStringLiteral("+1")}});
    book.add(QStringLiteral("fake://pat-mail"), {{QStringLiteral("name"), QStringLiteral("Pat")}, {QStringLiteral("email"), QStringLiteral("pat@example.org")}});
    book.add(QStringLiteral("fake://quinn"), {{QStringLiteral("name"), QStringLiteral("Quinn")}});
    book.add(QStringLiteral("fake://ray"), {{QStringLiteral("name"), QStringLiteral("Ray")}, {QStringLiteral("email"), QStringLiteral("ray@example.org")}});
    // Pat's phone and mail contacts become one person before the model is built. An empty result
    // would mean there is no merged person, and the checks on Pat below would be meaningless.
    QVERIFY(!PersonManager::instance()->mergeContacts({QStringLiteral("fake://pat-phone"), QStringLiteral("fake://pat-mail")}).isEmpty());

    PersonsModel persons;
    QAbstractItemModelTester personsTester(&persons, QAbstractItemModelTester::FailureReportingMode::Fatal);
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons);
    // Makes the expected lists independent of the source's row order. The sort stays active, so
    // persons added later are also put in their place.
    proxy.sort(0);
    QCOMPARE(shownNames(proxy), (QStringList{QStringLiteral("Pat"), QStringLiteral("Quinn"), QStringLiteral("Ray")}));

    proxy.setRequiredProperties({QStringLiteral("email")});
    QCOMPARE(shownNames(proxy), (QStringList{QStringLiteral("Pat"), QStringLiteral("Ray")}));
    // A plain QModelIndex is not kept valid across model changes, so it is used up before the book
    // gets more contacts.
    const QModelIndex pat = proxy.index(0, 0);
    // Pat has two contacts, but only the one with an e-mail address passes the key. Without
    // filtering of child rows this would be 2.
    QCOMPARE(proxy.rowCount(pat), 1);
    // A contact row reports the URI of the person it belongs to, not one of its own.
    QCOMPARE(proxy.index(0, 0, pat).data(PersonsModel::PersonUriRole).toString(), proxy.index(0, 0).data(PersonsModel::PersonUriRole).toString());
    const auto contact = proxy.index(0, 0, pat).data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
    QVERIFY(contact);
    // Compares pointers: the remaining row must hand out the book's own contact object, not an
    // equal copy.
    QCOMPARE(contact.data(), book.contact(QStringLiteral("fake://pat-mail")).data());

    // Persons arriving later go through the same filter.
    book.add(QStringLiteral("fake://sam"), {{QStringLiteral("name"), QStringLiteral("Sam")}, {QStringLiteral("email"), QStringLiteral("sam@example.org")}});
    // Tom has no e-mail address and must stay hidden, while Sam, added just before, appears
    // without the keys being set again.
    book.add(QStringLiteral("fake://tom"), {{QStringLiteral("name"), QStringLiteral("Tom")}});
    QCOMPARE(shownNames(proxy), (QStringList{QStringLiteral("Pat"), QStringLiteral("Ray"), QStringLiteral("Sam")}));
}

// Accented, stroked and non-Latin names, addresses and numbers as address books hold them.
void PersonsSortFilterProxyModelTest::addSearchBook()
{
    // Called at the start of several tests and once per data row, so the book must be registered
    // and filled only the first time.
    if (m_searchBook) {
        return;
    }
    m_searchBook.reset(new OrvelTest::FakeAddressBook(QStringLiteral("search")));
    Orvel::PersonPluginManager::addDataSource(QStringLiteral("search"), m_searchBook->createSource());
    m_searchBook->setCompleteOnCreate(true);
    // Zoë and Bob use the list-valued "all-" keys, Łukasz and Анна the single-valued ones. Search
    // has to read both forms to find everybody.
    m_searchBook->add(QStringLiteral("search://zoe"), {{QStringLiteral("name"), QStringLiteral("Zoë Müller")},
                                                       {QStringLiteral("all-phoneNumber"), QStringList{QStringLiteral("+49 30 1234567")}}});
    m_searchBook->add(QStringLiteral("search://bob"), {{QStringLiteral("name"), QStringLiteral("Bob Jones")},
                                                       {QStringLiteral("all-email"), QStringList{QStringLiteral("Bob.Jones@Example.COM")}}});
    m_searchBook->add(QStringLiteral("search://lukasz"), {{QStringLiteral("name"), QStringLiteral("Łukasz Nowak")},
                                                          {QStringLiteral("phoneNumber"), QStringLiteral("(555) 010-2030")}});
    m_searchBook->add(QStringLiteral("search://emile"), {{QStringLiteral("name"), QStringLiteral("Émile Zola")}});
    m_searchBook->add(QStringLiteral("search://anna"), {{QStringLiteral("name"), QStringLiteral("Анна Петрова")},
                                                        {QStringLiteral("email"), QStringLiteral("anna@example.org")}});
}

void PersonsSortFilterProxyModelTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");

    const QString zoe = QStringLiteral("Zoë Müller");
    // The expected list is not used for this row, since search() compares row counts when the
    // query is empty.
    QTest::newRow("empty keeps everyone") << QString() << QStringList{};
    QTest::newRow("without accents") << QStringLiteral("zoe") << QStringList{zoe};
    QTest::newRow("family name without umlaut") << QStringLiteral("muller") << QStringList{zoe};
    // The query must be reduced in the same way as the names. Treating only the names would leave
    // Ü in the query and find nothing.
    QTest::newRow("upper case with umlaut") << QStringLiteral("MÜLLER") << QStringList{zoe};
    // Ł has no Unicode decomposition into L and a mark, unlike ë or ü, so removing combining marks
    // is not enough to match it.
    QTest::newRow("stroked letter") << QStringLiteral("lukasz") << QStringList{QStringLiteral("Łukasz Nowak")};
    QTest::newRow("cyrillic, other case") << QStringLiteral("анна") << QStringList{QStringLiteral("Анна Петрова")};
    QTest::newRow("e-mail domain") << QStringLiteral("example.com") << QStringList{QStringLiteral("Bob Jones")};
    QTest::newRow("preferred e-mail") << QStringLiteral("anna@") << QStringList{QStringLiteral("Анна Петрова")};
    QTest::newRow("international number") << QStringLiteral("+49 30 123") << QStringList{zoe};
    // The stored digits are 49301234567, which do not contain 0301234567. Without the leading
    // zero, 301234567 matches their end.
    QTest::newRow("national number") << QStringLiteral("030 1234567") << QStringList{zoe};
    // As text, "555-010" does not occur in "(555) 010-2030". As digits, 555010 is the start of
    // 5550102030.
    QTest::newRow("number in other punctuation") << QStringLiteral("555-010") << QStringList{QStringLiteral("Łukasz Nowak")};
    // Taking just the digit from this query would give 1, which occurs in the numbers of both Zoë
    // and Łukasz. Letters therefore rule out a number search.
    QTest::newRow("letters with a digit are no number") << QStringLiteral("zoe1") << QStringList{};
    QTest::newRow("nobody") << QStringLiteral("nobody") << QStringList{};
}

void PersonsSortFilterProxyModelTest::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    addSearchBook();
    PersonsModel persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons);
    QSignalSpy changed(&proxy, &PersonsSortFilterProxyModel::searchTextChanged);
    proxy.setSearchText(query);
    QCOMPARE(proxy.searchText(), query);
    // The text starts out empty, so setting an empty query changes nothing and must not emit the
    // signal. Any other query emits it exactly once.
    QCOMPARE(changed.count(), query.isEmpty() ? 0 : 1);
    if (query.isEmpty()) {
        QCOMPARE(proxy.rowCount(), persons.rowCount());
        return;
    }
    QStringList names = shownNames(proxy);
    // No sort is set on this proxy, so the names are ordered here to make the comparison
    // independent of source order.
    names.sort();
    QCOMPARE(names, found);
}

// Keys are kept per person: a changed address, a new person and a removed one are searched
// as they are now.
void PersonsSortFilterProxyModelTest::searchFollowsChanges()
{
    addSearchBook();
    PersonsModel persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons);
    // No contact in the book uses this domain yet, so each later match must come from a change
    // made while the search is active.
    proxy.setSearchText(QStringLiteral("example.net"));
    QCOMPARE(proxy.rowCount(), 0);

    m_searchBook->change(QStringLiteral("search://emile"), {{QStringLiteral("name"), QStringLiteral("Émile Zola")},
                                                            {QStringLiteral("email"), QStringLiteral("emile@example.net")}});
    // Émile was already rejected once for this query. He appears only if his stored keys are
    // renewed when his contact changes.
    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Émile Zola")});
    m_searchBook->add(QStringLiteral("search://new"), {{QStringLiteral("name"), QStringLiteral("Nina")},
                                                       {QStringLiteral("email"), QStringLiteral("nina@example.net")}});
    // Only the count is checked, because without a sort the order of Émile and Nina is not fixed.
    QCOMPARE(proxy.rowCount(), 2);
    m_searchBook->remove(QStringLiteral("search://emile"));
    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Nina")});
    // A person removed before the searched one leaves the keys of the others in place.
    proxy.setSearchText(QStringLiteral("muller"));
    QCOMPARE(shownNames(proxy), QStringList{QStringLiteral("Zoë Müller")});

    // Puts the shared book back to its five original contacts, with Émile again lacking an e-mail
    // address. localeAwareSort() expects him to be there.
    m_searchBook->remove(QStringLiteral("search://new"));
    m_searchBook->add(QStringLiteral("search://emile"), {{QStringLiteral("name"), QStringLiteral("Émile Zola")}});
}

void PersonsSortFilterProxyModelTest::localeAwareSort_data()
{
    QTest::addColumn<QLocale>("locale");
    // What a machine without a configured language runs in. First: Qt's own locale-aware
    // comparison keeps the locale of its first use for the whole process.
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("french") << QLocale(QLocale::French, QLocale::France);
}

void PersonsSortFilterProxyModelTest::localeAwareSort()
{
    QFETCH(QLocale, locale);
    addSearchBook();
    const QLocale previous;
    // Set before the model and proxy are constructed, so that construction and sorting both see
    // the locale under test.
    QLocale::setDefault(locale);
    PersonsModel persons;
    PersonsSortFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&persons);
    proxy.setRequiredProperties({});
    proxy.setSortLocaleAware(true);
    proxy.sort(0);
    QStringList names = shownNames(proxy);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the test locale set for whatever runs next.
    QLocale::setDefault(previous);
    // Plain code point order would give Bob, Zoë, Émile, Łukasz, since É (U+00C9) and Ł (U+0141)
    // come after Z.
    const QStringList latin = {QStringLiteral("Bob Jones"), QStringLiteral("Émile Zola"), QStringLiteral("Łukasz Nowak"), QStringLiteral("Zoë Müller")};
    // Drops Анна and anyone else outside the list, whose place is not under test. The remaining
    // names keep their relative order, and a missing one still fails the comparison.
    names.erase(std::remove_if(names.begin(), names.end(), [&latin](const QString &name) {
                    return !latin.contains(name);
                }),
                names.end());
    QCOMPARE(names, latin);
}

QTEST_MAIN(PersonsSortFilterProxyModelTest)

#include "tst_personssortfilterproxymodel.moc"
