// The persons model: building from sources and stored links, following monitors and the store.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/global.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Orvel;
using OrvelTest::FakeAddressBook;

namespace
{
// Property map holding the display name only. Most tests pass the contact's URI as the name, so
// that the name read from a contact row also identifies the contact.
QVariantMap named(const QString &name)
{
    return {{AbstractContact::NameProperty, name}};
}

// Answers for contact rows as well as person rows: a contact row gives the URI of the person above
// it, which treeShape() checks and ChangeLog uses to name changed contacts.
QString personUriAt(const QAbstractItemModel &model, const QModelIndex &index)
{
    return model.data(index, PersonsModel::PersonUriRole).toString();
}

// "person[contact,contact]" per row; contacts are named after their URIs in these tests.
QStringList layout(const PersonsModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        QStringList contacts;
        for (int child = 0; child < model.rowCount(person); ++child) {
            contacts.append(model.data(model.index(child, 0, person), PersonsModel::FormattedNameRole).toString());
        }
        rows.append(personUriAt(model, person) + QLatin1Char('[') + contacts.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    return rows;
}

// Records the row changes of a model as short texts, parents named by their person URI.
class ChangeLog : public QObject
{
public:
    // The log sees only what happens after its construction, so the rows built by createModel()
    // leave no entries. Using the log as context object ends the connections when it goes out of
    // scope, before cleanup() deletes the model.
    explicit ChangeLog(PersonsModel *model)
    {
        // Removals are logged before they take place, because the parent's URI has to be read
        // while its rows still exist. Row numbers are therefore those before the removal.
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this, model](const QModelIndex &parent, int first, int last) {
            entries.append(QStringLiteral("remove %1 %2-%3").arg(parentName(model, parent)).arg(first).arg(last));
        });
        // Insertions are logged afterwards, with the rows in place. A new person arrives together
        // with its first contact, so it gives one "insert top" entry and none for the contact.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this, model](const QModelIndex &parent, int first, int last) {
            entries.append(QStringLiteral("insert %1 %2-%3").arg(parentName(model, parent)).arg(first).arg(last));
        });
        connect(model, &QAbstractItemModel::dataChanged, this, [this, model](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            QString what = personUriAt(*model, topLeft);
            // A changed contact is written as "person/name" and a changed person as the URI alone.
            // The name is read while the signal is delivered, so the entry already shows the new
            // value.
            if (topLeft.parent().isValid()) {
                what += QLatin1Char('/') + model->data(topLeft, PersonsModel::FormattedNameRole).toString();
            }
            // A signal that covers more than one cell gets a mark. No expected list contains it,
            // so a change reported wider than a single row fails the comparison.
            if (topLeft != bottomRight) {
                what += QStringLiteral(" (range)");
            }
            entries.append(QStringLiteral("change ") + what);
        });
    }

    // Hands over the entries and leaves the log empty, so that each check sees only the changes
    // since the previous one.
    QStringList takeEntries()
    {
        QStringList result;
        result.swap(entries);
        return result;
    }

private:
    static QString parentName(const PersonsModel *model, const QModelIndex &parent)
    {
        return parent.isValid() ? personUriAt(*model, parent) : QStringLiteral("top");
    }

    QStringList entries;
};
}

// Each test fills the two fakes and the link store, then calls createModel(), mostly before
// further changes. The fakes are new for each test, but the PersonManager is one object for the
// whole run, so links must be undone in cleanup().
class PersonsModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void buildsFromSourcesAndStoredLinks();
    void treeShape();
    void addedContactJoinsItsLinkedPerson();
    void repeatedAddIsAChange();
    void changeNotifiesContactAndPerson();
    void removalDropsEmptyPersonsButKeepsLinks();
    void mergeMovesRowsUnderNewPerson();
    void unmergeSplitsPerson();
    void storeSignalsForContactsNotShown();
    void persistentContactIndexesSurvivePersonRemoval();
    void staleContactIndexReadsNothing();
    void rowsStayFoundAcrossManyRemovals();
    void initialization_data();
    void initialization();
    void noSourcesNeverInitializes();
    void pictureWithoutGuiApplicationIsAnImage();
    void readErrorsOfEverySource();

private:
    // The returned pointer stays owned by m_model and is valid until cleanup().
    PersonsModel *createModel();

    // Holds the person database and the picture file, and is deleted with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeAddressBook> m_fake;
    std::unique_ptr<FakeAddressBook> m_other;
    std::unique_ptr<PersonsModel> m_model;
    // Declared after the model so that it would also be destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Runs once, before the first init(). The steps here set process-wide state that the tests rely on
// and do not set again.
void PersonsModelTest::initTestCase()
{
    // Redirects the standard locations to test directories, so that a run does not touch the
    // user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // This call names the database file and has to precede the other uses of the store, which call
    // instance() without a path.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    // Without this, plugins installed on the machine could add contacts, and the exact row counts
    // and layouts expected below would no longer hold.
    PersonPluginManager::setAutoloadDataSourcePlugins(false);
}

// Runs before each test and each data row. The sources have to be in place before createModel(),
// since the model takes its contacts from them.
void PersonsModelTest::init()
{
    m_fake.reset(new FakeAddressBook(QStringLiteral("fake")));
    m_other.reset(new FakeAddressBook(QStringLiteral("other")));
    PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), m_fake->createSource()}, {QStringLiteral("other"), m_other->createSource()}});
}

// Order matters: the tester goes before the model it watches, and the model goes before the links
// are undone, so that the unmerging below does not move rows in a model that is no longer tested.
void PersonsModelTest::cleanup()
{
    m_tester.reset();
    m_model.reset();
    // The persons map has one entry per linked contact, so uniqueKeys() is needed to visit a
    // person with two contacts once. The list is a copy, which keeps the loop independent of the
    // entries being deleted.
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    for (const QString &person : persons) {
        PersonManager::instance()->unmergeContact(person);
    }
}

// Call it after the contacts and links that should be there from the start have been set up;
// whatever is added later reaches the model through signals instead.
PersonsModel *PersonsModelTest::createModel()
{
    m_model.reset(new PersonsModel);
    // The tester rechecks the model's consistency on its change signals and reports a violation as
    // a failure of the running test, so even tests with few checks of their own cover index and
    // parent rules.
    m_tester.reset(new QAbstractItemModelTester(m_model.get()));
    return m_model.get();
}

// Linked persons with an available contact come first, then one row per other contact.
void PersonsModelTest::buildsFromSourcesAndStoredLinks()
{
    for (const QString &uri : {QStringLiteral("fake://a"), QStringLiteral("fake://b"), QStringLiteral("fake://dup")}) {
        m_fake->add(uri, named(uri));
    }
    // The second source contributes one contact of its own and one whose URI the first source
    // reports too.
    m_other->add(QStringLiteral("other://x"), named(QStringLiteral("other://x")));
    m_other->add(QStringLiteral("fake://dup"), named(QStringLiteral("fake://dup")));
    // One person has a single contact available and the other has none. Only the first may get a
    // row, but both links are stored.
    const QString partly = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("other://later")});
    const QString absent = mergeContacts({QStringLiteral("fake://gone1"), QStringLiteral("fake://gone2")});
    QVERIFY(!partly.isEmpty());
    QVERIFY(!absent.isEmpty());

    PersonsModel *model = createModel();
    QCOMPARE(layout(*model),
             (QStringList{partly + QStringLiteral("[fake://a]"), QStringLiteral("fake://b[fake://b]"),
                          QStringLiteral("fake://dup[fake://dup]"), QStringLiteral("other://x[other://x]")}));

    // The source listed later wins a URI that two report.
    const QList<BasePersonsDataSource *> sources = PersonPluginManager::dataSourcePlugins();
    // The order of the plugin list is not assumed, so the fake that should win is looked up by the
    // ID of the last source.
    FakeAddressBook *later = sources.last()->sourceId() == QLatin1String("fake") ? m_fake.get() : m_other.get();
    const QModelIndex dup = model->indexForPersonUri(QStringLiteral("fake://dup"));
    // Both candidates carry the same name, so only comparing the contact pointers tells which
    // source's object the model kept.
    QCOMPARE(model->data(dup, PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>(), later->contact(QStringLiteral("fake://dup")));

    QCOMPARE(model->indexForPersonUri(partly).row(), 0);
    QCOMPARE(model->indexForPersonUri(QStringLiteral("other://x")).row(), 3);
    QVERIFY(!model->indexForPersonUri(QStringLiteral("fake://a")).isValid());
    QVERIFY(!model->indexForPersonUri(absent).isValid());
    QVERIFY(!model->indexForPersonUri(QStringLiteral("nothing")).isValid());
    // Rows 0 to 3 exist, so row 4 is the first one past the end.
    QVERIFY(!model->get(4, PersonsModel::PersonUriRole).isValid());
    QCOMPARE(model->get(1, PersonsModel::PersonUriRole).toString(), QStringLiteral("fake://b"));
}

void PersonsModelTest::treeShape()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    const QString person = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")});
    PersonsModel *model = createModel();

    const QModelIndex top = model->index(0, 0);
    QVERIFY(!top.parent().isValid());
    QCOMPARE(model->rowCount(top), 2);
    QCOMPARE(model->columnCount(top), 1);
    const QModelIndex child = model->index(1, 0, top);
    QCOMPARE(child.parent(), top);
    // The tree has two levels: contacts have no children, and asking for one gives an invalid
    // index.
    QCOMPARE(model->rowCount(child), 0);
    QVERIFY(!model->index(0, 0, child).isValid());
    // The person has children 0 and 1, so 2 is just past the end. The next two checks cover a
    // negative row and a second column, which does not exist.
    QVERIFY(!model->index(2, 0, top).isValid());
    QVERIFY(!model->index(-1, 0).isValid());
    QVERIFY(!model->index(0, 1).isValid());
    QCOMPARE(model->contactCustomProperty(child, AbstractContact::NameProperty).toString(), QStringLiteral("fake://b"));
    QCOMPARE(model->contactCustomProperty(top, AbstractContact::NameProperty).toString(), QStringLiteral("fake://a"));
    QVERIFY(!model->contactCustomProperty(QModelIndex(), AbstractContact::NameProperty).isValid());
    QCOMPARE(personUriAt(*model, child), person);
}

// A stored link draws a later contact into its person, also when the person had no row yet.
void PersonsModelTest::addedContactJoinsItsLinkedPerson()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    const QString partly = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("other://b")});
    const QString absent = mergeContacts({QStringLiteral("fake://c"), QStringLiteral("other://d")});
    PersonsModel *model = createModel();
    ChangeLog log(model);

    m_other->add(QStringLiteral("other://b"), named(QStringLiteral("other://b")));
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("insert %1 1-1").arg(partly), QStringLiteral("change ") + partly}));

    m_other->add(QStringLiteral("other://d"), named(QStringLiteral("other://d")));
    m_fake->add(QStringLiteral("fake://c"), named(QStringLiteral("fake://c")));
    m_fake->add(QStringLiteral("fake://e"), named(QStringLiteral("fake://e")));
    QCOMPARE(layout(*model),
             (QStringList{partly + QStringLiteral("[fake://a,other://b]"), absent + QStringLiteral("[other://d,fake://c]"),
                          QStringLiteral("fake://e[fake://e]")}));
}

void PersonsModelTest::repeatedAddIsAChange()
{
    const AbstractContact::Ptr first = m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    PersonsModel *model = createModel();
    ChangeLog log(model);

    // Has to be set before the add that triggers it. The test also fails if the warning does not
    // come, so the text must match exactly, including the two spaces before the quoted URI.
    QTest::ignoreMessage(QtWarningMsg, "Source emitted contactAdded for a contact we already know about  \"fake://a\"");
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    // No insert entry may appear: a duplicate add is reported as a change of the contact and then
    // of its person.
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("change fake://a/fake://a"), QStringLiteral("change fake://a")}));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->rowCount(model->index(0, 0)), 1);
    // The model keeps the object it received first.
    QCOMPARE(model->data(model->index(0, 0), PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>(), first);
}

void PersonsModelTest::changeNotifiesContactAndPerson()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("old")));
    m_other->add(QStringLiteral("other://b"), named(QStringLiteral("other")));
    const QString person = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("other://b")});
    PersonsModel *model = createModel();
    ChangeLog log(model);

    m_fake->change(QStringLiteral("fake://a"), named(QStringLiteral("new")));
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("change %1/new").arg(person), QStringLiteral("change ") + person}));
    QCOMPARE(model->data(model->index(0, 0), PersonsModel::FormattedNameRole).toString(), QStringLiteral("new"));

    // A change for a URI without a row must be ignored and emit nothing.
    m_fake->change(QStringLiteral("fake://unknown"), named(QStringLiteral("x")));
    QVERIFY(log.takeEntries().isEmpty());
}

void PersonsModelTest::removalDropsEmptyPersonsButKeepsLinks()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    m_other->add(QStringLiteral("other://c"), named(QStringLiteral("other://c")));
    const QString person = mergeContacts({QStringLiteral("fake://b"), QStringLiteral("other://c")});
    PersonsModel *model = createModel();
    QCOMPARE(layout(*model), (QStringList{person + QStringLiteral("[fake://b,other://c]"), QStringLiteral("fake://a[fake://a]")}));
    ChangeLog log(model);

    m_fake->remove(QStringLiteral("fake://a"));
    // When the last contact goes, its row is removed first and then the empty person's, here top
    // row 1. No change of the person is reported in between.
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("remove fake://a 0-0"), QStringLiteral("remove top 1-1")}));
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    QCOMPARE(log.takeEntries(), QStringList{QStringLiteral("insert top 1-1")});

    m_fake->remove(QStringLiteral("fake://b"));
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("remove %1 0-0").arg(person), QStringLiteral("change ") + person}));
    m_other->remove(QStringLiteral("other://c"));
    QCOMPARE(layout(*model), QStringList{QStringLiteral("fake://a[fake://a]")});

    // The contact comes back into its merged person.
    m_other->add(QStringLiteral("other://c"), named(QStringLiteral("other://c")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    QCOMPARE(layout(*model), (QStringList{QStringLiteral("fake://a[fake://a]"), person + QStringLiteral("[other://c,fake://b]")}));

    m_fake->remove(QStringLiteral("fake://unknown"));
    QCOMPARE(model->rowCount(), 2);
}

void PersonsModelTest::mergeMovesRowsUnderNewPerson()
{
    for (const QString &uri : {QStringLiteral("fake://a"), QStringLiteral("fake://b"), QStringLiteral("fake://c")}) {
        m_fake->add(uri, named(uri));
    }
    PersonsModel *model = createModel();
    ChangeLog log(model);

    const QString person = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")});
    QVERIFY(!person.isEmpty());
    // Starting from rows a, b, c: a's row 0 goes and the new person is appended at row 2, giving
    // b, c, person. Then b's row 0 goes and b becomes child 1 of the person, now at row 1. The
    // contacts are moved one at a time.
    QCOMPARE(log.takeEntries(),
             (QStringList{QStringLiteral("remove fake://a 0-0"), QStringLiteral("remove top 0-0"), QStringLiteral("insert top 2-2"),
                          QStringLiteral("remove fake://b 0-0"), QStringLiteral("remove top 0-0"),
                          QStringLiteral("insert %1 1-1").arg(person), QStringLiteral("change ") + person}));
    QCOMPARE(layout(*model), (QStringList{QStringLiteral("fake://c[fake://c]"), person + QStringLiteral("[fake://a,fake://b]")}));

    // Merging a single person into the merged one appends it as the next child.
    const QString same = mergeContacts({person, QStringLiteral("fake://c")});
    // Merging into an existing person keeps its URI instead of creating another one.
    QCOMPARE(same, person);
    QCOMPARE(layout(*model), QStringList{person + QStringLiteral("[fake://a,fake://b,fake://c]")});
}

void PersonsModelTest::unmergeSplitsPerson()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    m_fake->add(QStringLiteral("fake://c"), named(QStringLiteral("fake://c")));
    const QString person = mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")});
    PersonsModel *model = createModel();
    QCOMPARE(layout(*model), (QStringList{person + QStringLiteral("[fake://a,fake://b]"), QStringLiteral("fake://c[fake://c]")}));
    ChangeLog log(model);

    QVERIFY(unmergeContact(person));
    // Starting from person, c: a leaves as child 0 and is appended at row 2, after c. That makes b
    // child 0; once it leaves, the person's row 0 is removed, so the rows are c, a and b is again
    // inserted at row 2.
    QCOMPARE(log.takeEntries(),
             (QStringList{QStringLiteral("remove %1 0-0").arg(person), QStringLiteral("change ") + person, QStringLiteral("insert top 2-2"),
                          QStringLiteral("remove %1 0-0").arg(person), QStringLiteral("remove top 0-0"), QStringLiteral("insert top 2-2")}));
    QCOMPARE(layout(*model), (QStringList{QStringLiteral("fake://c[fake://c]"), QStringLiteral("fake://a[fake://a]"), QStringLiteral("fake://b[fake://b]")}));
    QVERIFY(!model->indexForPersonUri(person).isValid());
}

void PersonsModelTest::storeSignalsForContactsNotShown()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    PersonsModel *model = createModel();
    ChangeLog log(model);

    // The link of a contact nobody reports changes no row, but the contact joins later.
    PersonManager *store = PersonManager::instance();
    // The store's signals are emitted by hand here, without a merge, so this tests only how the
    // model reacts to them.
    Q_EMIT store->contactAddedToPerson(QStringLiteral("other://x"), QStringLiteral("orvel://99"));
    QVERIFY(log.takeEntries().isEmpty());
    m_other->add(QStringLiteral("other://x"), named(QStringLiteral("other://x")));
    Q_EMIT store->contactAddedToPerson(QStringLiteral("fake://b"), QStringLiteral("orvel://99"));
    QCOMPARE(layout(*model), (QStringList{QStringLiteral("fake://a[fake://a]"), QStringLiteral("orvel://99[other://x,fake://b]")}));
    log.takeEntries();

    // Detaching a contact that is a person of its own moves it to the end.
    Q_EMIT store->contactRemovedFromPerson(QStringLiteral("fake://a"));
    QCOMPARE(log.takeEntries(), (QStringList{QStringLiteral("remove fake://a 0-0"), QStringLiteral("remove top 0-0"), QStringLiteral("insert top 1-1")}));

    // Detaching one that nobody shows only forgets its link.
    Q_EMIT store->contactAddedToPerson(QStringLiteral("fake://z"), QStringLiteral("orvel://99"));
    Q_EMIT store->contactRemovedFromPerson(QStringLiteral("fake://z"));
    QVERIFY(log.takeEntries().isEmpty());
    m_fake->add(QStringLiteral("fake://z"), named(QStringLiteral("fake://z")));
    QCOMPARE(layout(*model).last(), QStringLiteral("fake://z[fake://z]"));
}

// Regression: Qt moves the persistent indexes of later person rows on a removal, but not
// those of their contact rows, which then named another person's contact or no row at all.
void PersonsModelTest::persistentContactIndexesSurvivePersonRemoval()
{
    const QStringList uris{QStringLiteral("fake://a"), QStringLiteral("fake://b"), QStringLiteral("fake://c"), QStringLiteral("fake://d")};
    for (const QString &uri : uris) {
        m_fake->add(uri, named(uri));
    }
    m_fake->add(QStringLiteral("fake://e"), named(QStringLiteral("fake://e")));
    m_other->add(QStringLiteral("other://e"), named(QStringLiteral("other://e")));
    PersonsModel *model = createModel();
    // Merged after building, so that the person is the last row and every other row lies above it.
    const QString merged = mergeContacts({QStringLiteral("fake://e"), QStringLiteral("other://e")});
    // Six single rows become five: the two contacts named e leave theirs and the merged person is
    // appended at row 4.
    QCOMPARE(layout(*model).last(), merged + QStringLiteral("[fake://e,other://e]"));
    QCOMPARE(model->rowCount(), 5);

    // The index is made persistent at once, before a row change can outdate the plain one it is
    // built from.
    auto contactIndex = [model](const QString &personUri, int child) {
        return QPersistentModelIndex(model->index(child, 0, model->indexForPersonUri(personUri)));
    };
    // The second child is chosen so that the child row, 1, differs from a default of 0. The index
    // must follow its parent while that moves.
    const QPersistentModelIndex lastSecond = contactIndex(merged, 1);
    const QPersistentModelIndex dContact = contactIndex(QStringLiteral("fake://d"), 0);
    const QPersistentModelIndex aContact = contactIndex(QStringLiteral("fake://a"), 0);
    const QPersistentModelIndex dPerson(model->indexForPersonUri(QStringLiteral("fake://d")));
    QVERIFY(lastSecond.isValid());

    // Each merge removes two rows above the watched person and appends one below it, so the person
    // moves from row 4 to row 0 over the two merges.
    QVERIFY(!mergeContacts({QStringLiteral("fake://a"), QStringLiteral("fake://b")}).isEmpty());
    QVERIFY(!mergeContacts({QStringLiteral("fake://c"), QStringLiteral("fake://d")}).isEmpty());

    QVERIFY(!aContact.isValid()); // its row went away with its person
    // The contact is shown again under its new person, but as a removal and an insertion, so an
    // index to the old row is not carried along.
    QVERIFY(!dContact.isValid());
    QVERIFY(!dPerson.isValid());
    QVERIFY(lastSecond.isValid());
    // Position, parent and data are checked separately, because an index can be valid and still
    // lead to another person's contact.
    QCOMPARE(QModelIndex(lastSecond), model->index(1, 0, model->indexForPersonUri(merged)));
    QCOMPARE(lastSecond.parent(), model->indexForPersonUri(merged));
    QCOMPARE(lastSecond.data(PersonsModel::FormattedNameRole).toString(), QStringLiteral("other://e"));
    QCOMPARE(lastSecond.data(PersonsModel::PersonUriRole).toString(), merged);
}

// A plain index kept across a removal must not read outside the rows.
void PersonsModelTest::staleContactIndexReadsNothing()
{
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    m_fake->add(QStringLiteral("fake://b"), named(QStringLiteral("fake://b")));
    PersonsModel *model = createModel();
    const QModelIndex stale = model->index(0, 0, model->index(1, 0));
    m_fake->remove(QStringLiteral("fake://a"));

    QCOMPARE(model->rowCount(), 1);
    QVERIFY(!model->data(stale, PersonsModel::FormattedNameRole).isValid());
    QVERIFY(!model->data(stale, PersonsModel::PersonUriRole).isValid());
    QVERIFY(!model->contactCustomProperty(stale, AbstractContact::NameProperty).isValid());
    QVERIFY(!model->parent(stale).isValid());
}

// Row lookups stay right while many rows above come and go (slots are compacted on the way).
void PersonsModelTest::rowsStayFoundAcrossManyRemovals()
{
    QStringList expected;
    for (int i = 0; i < 80; ++i) {
        const QString uri = QStringLiteral("fake://%1").arg(i, 3, 10, QLatin1Char('0'));
        m_fake->add(uri, named(uri));
        expected.append(uri);
    }
    PersonsModel *model = createModel();

    // A fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    QRandomGenerator random(4711);
    int added = 0;
    for (int step = 0; step < 150; ++step) {
        // Two out of three steps remove a contact on average, which shrinks the 80 rows over the
        // 150 steps while additions keep mixing in. With nothing left to take, the step adds
        // instead.
        if (!expected.isEmpty() && random.bounded(3) != 0) {
            const QString uri = expected.takeAt(random.bounded(expected.size()));
            m_fake->remove(uri);
        } else {
            // The counter never goes back, so a URI is not used twice. New contacts go to the end,
            // which the appended entry in the expected list mirrors.
            const QString uri = QStringLiteral("other://%1").arg(++added);
            m_other->add(uri, named(uri));
            expected.append(uri);
        }
        QCOMPARE(model->rowCount(), expected.size());
        // Looks up every remaining row after every step, so that a wrong row number shows at the
        // step that caused it and not only at the end.
        for (int row = 0; row < expected.size(); ++row) {
            QCOMPARE(model->indexForPersonUri(expected.at(row)).row(), row);
        }
    }
    QCOMPARE(layout(*model).size(), expected.size());
    // The reverse direction, from row to URI, is checked once on the final state.
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(personUriAt(*model, model->index(row, 0)), expected.at(row));
    }
}

void PersonsModelTest::initialization_data()
{
    QTest::addColumn<bool>("fakeAtCreation");
    QTest::addColumn<bool>("fakeSuccess");
    QTest::addColumn<bool>("otherAtCreation");
    QTest::addColumn<bool>("otherSuccess");
    // The connection type travels as an int and is cast back in the test.
    QTest::addColumn<int>("connection");

    QTest::newRow("both later, both succeed") << false << true << false << true << int(Qt::DirectConnection);
    QTest::newRow("both later, one fails") << false << false << false << true << int(Qt::DirectConnection);
    QTest::newRow("both later, queued") << false << true << false << true << int(Qt::QueuedConnection);
    QTest::newRow("both complete at creation") << true << true << true << true << int(Qt::DirectConnection);
    QTest::newRow("failed at creation, other later") << true << false << false << true << int(Qt::DirectConnection);
}

// Every source's report counts once the model exists; reports of complete sources are queued.
void PersonsModelTest::initialization()
{
    QFETCH(bool, fakeAtCreation);
    QFETCH(bool, fakeSuccess);
    QFETCH(bool, otherAtCreation);
    QFETCH(bool, otherSuccess);
    QFETCH(int, connection);

    // Set before createModel(), so that a source meant to be complete is already so when the model
    // first meets it.
    m_fake->setCompleteOnCreate(fakeAtCreation, fakeSuccess);
    m_other->setCompleteOnCreate(otherAtCreation, otherSuccess);
    m_fake->add(QStringLiteral("fake://a"), named(QStringLiteral("fake://a")));
    PersonsModel *model = createModel();
    // Attaching the spy after creation misses nothing, because sources already complete have their
    // reports queued until the event loop runs.
    QSignalSpy spy(model, &PersonsModel::modelInitialized);
    QVERIFY(spy.isValid());
    QCOMPARE(model->rowCount(), 1); // complete at once, initialized or not
    QVERIFY(!model->isInitialized());

    const auto type = Qt::ConnectionType(connection);
    if (!fakeAtCreation) {
        m_fake->finishInitialFetch(fakeSuccess, type);
    }
    // One report is not enough: with both sources finishing later, the fake has reported by now
    // and the model still waits for the other.
    QVERIFY(!model->isInitialized());
    if (!otherAtCreation) {
        m_other->finishInitialFetch(otherSuccess, type);
    }
    // With two direct reports the signal has already come. A queued report, chosen by the row or
    // due to completion at creation, needs the event loop that wait() runs.
    if (spy.isEmpty()) {
        QVERIFY(!model->isInitialized());
        QVERIFY(spy.wait());
    }
    QCOMPARE(spy.count(), 1);
    // One failing source makes the combined result false: false and true give false in the row
    // "both later, one fails". The model still counts as initialized, since that means every
    // source has reported, not that all succeeded.
    QCOMPARE(spy.at(0).at(0).toBool(), fakeSuccess && otherSuccess);
    QVERIFY(model->isInitialized());
    QCOMPARE(model->property("isInitialized").toBool(), true);

    // A further report changes nothing.
    m_fake->finishInitialFetch(true);
    // Delivers anything still queued, so that a second signal would be counted here.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    QVERIFY(model->isInitialized());
}

void PersonsModelTest::noSourcesNeverInitializes()
{
    // Replaces the two sources that init() installed.
    PersonPluginManager::setDataSourcePlugins({});
    PersonsModel *model = createModel();
    QSignalSpy spy(model, &PersonsModel::modelInitialized);
    QVERIFY(spy.isValid());
    // Gives a queued signal the chance to arrive; without it the empty spy would prove little.
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->isInitialized());
    QVERIFY(spy.isEmpty());
}

// Pixmaps abort a program that has no QGuiApplication; such a program gets images instead.
void PersonsModelTest::pictureWithoutGuiApplicationIsAnImage()
{
    QImage face(5, 5, QImage::Format_ARGB32);
    face.fill(Qt::green);
    const QString file = m_dir.filePath(QStringLiteral("face.png"));
    QVERIFY(face.save(file));
    // One contact without any properties, which should get the placeholder, and one with a picture
    // on disk.
    m_fake->add(QStringLiteral("fake://a"), {});
    m_fake->add(QStringLiteral("fake://b"), {{AbstractContact::PictureProperty, QUrl::fromLocalFile(file)}});
    PersonsModel *model = createModel();

    const QVariant placeholder = model->data(model->index(0, 0), PersonsModel::PhotoRole);
    QCOMPARE(placeholder.userType(), int(QMetaType::QImage));
    QCOMPARE(placeholder.value<QImage>().size(), QSize(300, 300));
    const QVariant picture = model->data(model->index(1, 0), PersonsModel::PhotoRole);
    QCOMPARE(picture.userType(), int(QMetaType::QImage));
    // An image read back from a file may have another pixel format, and images of different
    // formats do not compare as equal, so it is converted to the format of the original first.
    QCOMPARE(picture.value<QImage>().convertToFormat(QImage::Format_ARGB32), face);
}

// What the sources could not read reaches the model with the source it came from, as it
// comes and goes.
void PersonsModelTest::readErrorsOfEverySource()
{
    PersonsModel *model = createModel();
    QSignalSpy changed(model, &PersonsModel::readErrorsChanged);
    QVERIFY(model->readErrors().isEmpty());

    m_other->setReadError(QStringLiteral("/books/locked"), QStringLiteral("The folder cannot be read"));
    m_fake->setReadError(QStringLiteral("/books/gone"), QStringLiteral("The folder does not exist"));
    // Each new error is announced on its own, not collected into one signal.
    QCOMPARE(changed.count(), 2);
    const QVariantList errors = model->readErrors();
    QCOMPARE(errors.size(), 2);
    // The fake's error comes first although the other source reported earlier, so the list does
    // not follow the order of the reports.
    QCOMPARE(errors.at(0).toMap(), (QVariantMap{{QStringLiteral("source"), QStringLiteral("fake")},
                                                {QStringLiteral("path"), QStringLiteral("/books/gone")},
                                                {QStringLiteral("message"), QStringLiteral("The folder does not exist")}}));
    QCOMPARE(errors.at(1).toMap().value(QStringLiteral("source")).toString(), QStringLiteral("other"));
    QCOMPARE(model->property("readErrors").toList(), errors);

    // The same report again is no change; a cleared one goes.
    m_fake->setReadError(QStringLiteral("/books/gone"), QStringLiteral("The folder does not exist"));
    QCOMPARE(changed.count(), 2);
    m_fake->setReadError(QStringLiteral("/books/gone"), QString());
    // Clearing counts as a change too, the third one, and leaves only the error of the other
    // source.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(model->readErrors().size(), 1);
}

// Creates a QCoreApplication and no QGuiApplication, which pictureWithoutGuiApplicationIsAnImage()
// depends on. With a GUI main that test would no longer cover its case.
QTEST_GUILESS_MAIN(PersonsModelTest)

#include "tst_personsmodel.moc"
