// A merged person's name: the first contact named in the merge that made it names it, in the
// model and in PersonData alike, after a new start and when another connection merges; later
// merges keep it.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Orvel;
using OrvelTest::FakeAddressBook;

namespace
{
// In URI order Robert comes first: the name of the lowest URI is not the rule.
const QString robert = QStringLiteral("fake://a-robert");
const QString bob = QStringLiteral("fake://b-bob");
const QString rob = QStringLiteral("fake://c-rob");
const QString bobby = QStringLiteral("fake://d-bobby");

// One change to the links: a merge of the ids (P1, P2 stand for the persons the first and the
// second merge made), or with "unmerge" first, an unmerge.
typedef QList<QStringList> Steps;

QString nameIn(const PersonsModel &model, const QString &personUri)
{
    return model.data(model.indexForPersonUri(personUri), PersonsModel::FormattedNameRole).toString();
}
}

class PersonNameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstNamedContactNamesThePerson_data();
    void firstNamedContactNamesThePerson();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeAddressBook> m_book;
};

void PersonNameTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    PersonPluginManager::setAutoloadDataSourcePlugins(false);
}

void PersonNameTest::init()
{
    m_book.reset(new FakeAddressBook(QStringLiteral("fake")));
    m_book->add(robert, {{AbstractContact::NameProperty, QStringLiteral("Robert Jones")}});
    m_book->add(bob, {{AbstractContact::NameProperty, QStringLiteral("Bob Jones")}});
    m_book->add(rob, {{AbstractContact::NameProperty, QStringLiteral("Rob Jones")}});
    m_book->add(bobby, {{AbstractContact::NameProperty, QStringLiteral("Bobby")}});
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), m_book->createSource()}});
}

void PersonNameTest::cleanup()
{
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    for (const QString &person : persons) {
        PersonManager::instance()->unmergeContact(person);
    }
}

void PersonNameTest::firstNamedContactNamesThePerson_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("person"); // P1 or P2, the person named afterwards
    QTest::addColumn<QString>("name");

    const QStringList unmerge{QStringLiteral("unmerge")};
    QTest::newRow("two contacts") << Steps{{bob, robert}} << "P1"
                                  << "Bob Jones";
    QTest::newRow("contact named first into a person") << Steps{{bob, robert}, {rob, QStringLiteral("P1")}} << "P1"
                                                       << "Bob Jones";
    QTest::newRow("person named first keeps its name") << Steps{{bob, robert}, {QStringLiteral("P1"), rob}} << "P1"
                                                       << "Bob Jones";
    QTest::newRow("two persons: the first named one's") << Steps{{bob, robert}, {bobby, rob}, {QStringLiteral("P2"), QStringLiteral("P1")}} << "P2"
                                                        << "Bobby";
    QTest::newRow("naming contact taken out: the lowest URI's") << Steps{{rob, bob, robert}, unmerge + QStringList{rob}} << "P1"
                                                                << "Robert Jones";
    QTest::newRow("another contact taken out") << Steps{{rob, bob, robert}, unmerge + QStringList{bob}} << "P1"
                                               << "Rob Jones";
}

void PersonNameTest::firstNamedContactNamesThePerson()
{
    QFETCH(Steps, steps);
    QFETCH(QString, person);
    QFETCH(QString, name);

    for (const bool otherConnection : {false, true}) {
        cleanup();
        PersonsModel live;
        QAbstractItemModelTester tester(&live);
        // Another program's merges reach this process through the file alone.
        std::unique_ptr<PersonManager> other(otherConnection ? new PersonManager(m_dir.filePath(QStringLiteral("persondb"))) : nullptr);
        PersonManager *store = otherConnection ? other.get() : PersonManager::instance();

        QStringList made;
        std::unique_ptr<PersonData> data;
        for (QStringList step : steps) {
            if (step.first() == QLatin1String("unmerge")) {
                QVERIFY(store->unmergeContact(step.at(1)));
                continue;
            }
            for (QString &id : step) {
                if (id == QLatin1String("P1") || id == QLatin1String("P2")) {
                    id = made.at(id.at(1).digitValue() - 1);
                }
            }
            const QString merged = store->mergeContacts(step);
            QVERIFY2(!merged.isEmpty(), qPrintable(store->lastError()));
            if (!made.contains(merged)) {
                made.append(merged);
            }
            if (!data) {
                // Made before the later steps: it follows them.
                data.reset(new PersonData(merged));
            }
        }
        const QString personUri = made.at(person.at(1).digitValue() - 1);
        const QString how = otherConnection ? QStringLiteral("another connection") : QStringLiteral("this store");

        QTRY_COMPARE_WITH_TIMEOUT(nameIn(live, personUri), name, 10000);
        // A PersonData keeps the contacts it was made with: it can show the name of one of them.
        QString namedBy;
        for (const QString &uri : {robert, bob, rob, bobby}) {
            if (m_book->contact(uri)->customProperty(AbstractContact::NameProperty).toString() == name) {
                namedBy = uri;
            }
        }
        if (data->personUri() == personUri && data->contactUris().contains(namedBy)) {
            QTRY_COMPARE_WITH_TIMEOUT(data->name(), name, 10000);
        }
        QVERIFY2(PersonData(personUri).name() == name, qPrintable(how));
        // As the next start of the program reads it.
        PersonsModel fresh;
        QAbstractItemModelTester freshTester(&fresh);
        QVERIFY2(nameIn(fresh, personUri) == name, qPrintable(how + QLatin1String(": ") + nameIn(fresh, personUri)));
    }
}

QTEST_GUILESS_MAIN(PersonNameTest)

#include "tst_personname.moc"
