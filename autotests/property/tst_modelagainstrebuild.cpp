// Random sequences of source changes, merges and unmerges: after every step the live persons
// model must describe what a model built afresh from the same sources and store describes, the
// person objects opened along the way must follow their contacts, and persistent indexes on
// contact rows must keep naming their contact.
//
// ORVEL_PROPERTY_SEED=<n> replays a run, ORVEL_PROPERTY_STEPS=<n> sets its length.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QMap>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Orvel;
using OrvelTest::FakeAddressBook;

namespace
{
constexpr int contactsPerSource = 8;

// Person URI to its contact URIs, sorted.
using Persons = QMap<QString, QStringList>;

QString show(const Persons &persons)
{
    QStringList rows;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it) {
        rows << it.key() + QLatin1Char('[') + it.value().join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return rows.join(QLatin1Char(' '));
}

// Takes the list by value, so the caller's list keeps its order. QStringList compares element by
// element, which makes sorting necessary before lists from different origins can be compared.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A person object kept alive across steps, with a snapshot of what the store said when it was
// opened. The snapshot is not refreshed after merges: check() goes on expecting the object to list
// these contacts, less those their source does not have at the moment.
struct OpenPerson {
    QString id;
    QString personUri; // as the store named it at construction
    std::unique_ptr<PersonData> data;
    QStringList contacts; // what the store said at construction
    bool followsModel = true; // until a merge or unmerge touches it
};

// A contact row under watch. The URI and contact are recorded beside the index so that check() can
// tell whether a still valid index has slid to another row.
struct TrackedRow {
    QPersistentModelIndex index;
    QString contactUri;
    AbstractContact::Ptr contact;
    bool mustStay = true; // until the contact is removed, merged or unmerged
};
}

// Each round of randomSteps() makes one change through step() and then compares everything through
// check(). Between the two, the flags in m_persons and m_rows record which expectations the change
// has lifted; they are only ever cleared, not set again.
class ModelAgainstRebuildTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void randomSteps_data();
    void randomSteps();
    void cleanup();

private:
    void step();
    QString check();
    QString describeModel(const PersonsModel &model, Persons *persons) const;
    Persons expectedPersons() const;
    QString contactUriOf(const AbstractContact::Ptr &contact) const;
    FakeAddressBook *bookOf(const QString &contactUri) const;
    QString randomContactUri();
    QString randomContactUri(bool present);
    QString randomPersonUri();
    void touched(const QString &contactUri, const QString &personUri = QString());
    void removed(const QString &contactUri);

    QTemporaryDir m_dir;
    QRandomGenerator m_random;
    // Members are destroyed in reverse order, so watched rows, open persons, the tester and the
    // model all go before the books they draw on.
    std::vector<std::unique_ptr<FakeAddressBook>> m_books;
    std::unique_ptr<PersonsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::vector<OpenPerson> m_persons;
    std::vector<TrackedRow> m_rows;
    QStringList m_history;
};

void ModelAgainstRebuildTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // Later calls to instance() pass no path, so the test's own database file has to be named
    // here, before the first of them.
    PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    // expectedPersons() and contactUriOf() know only the books in m_books. A contact from any
    // other source would be reported as one that no source has.
    PersonPluginManager::setAutoloadDataSourcePlugins(false);
    // step() does not mark anything itself when it merges or unmerges, so these two connections
    // are what lifts the expectations. They must have run before check() does. The person is
    // passed on as well, because a person opened earlier may gain a contact its snapshot does not
    // list.
    connect(PersonManager::instance(), &PersonManager::contactAddedToPerson, this, [this](const QString &contact, const QString &person) {
        touched(contact, person);
    });
    connect(PersonManager::instance(), &PersonManager::contactRemovedFromPerson, this, [this](const QString &contact) {
        touched(contact);
    });
}

// Runs after each data row, failed ones included. Watchers go before the model and the model
// before the links are undone, so nothing here observes the teardown.
void ModelAgainstRebuildTest::cleanup()
{
    m_rows.clear();
    m_persons.clear();
    m_tester.reset();
    m_model.reset();
    // The keys are a copy, so unmerging inside the loop does not disturb the iteration. Emptying
    // the store matters because the next data row uses the same database.
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    for (const QString &person : persons) {
        PersonManager::instance()->unmergeContact(person);
    }
    PersonPluginManager::setDataSourcePlugins({});
    m_books.clear();
    // failure() takes the step number from the length of the history, so leftover entries would
    // shift it in the next data row.
    m_history.clear();
}

void ModelAgainstRebuildTest::randomSteps_data()
{
    QTest::addColumn<int>("sources");
    QTest::newRow("two sources") << 2;
    QTest::newRow("three sources") << 3;
}

// Checks the whole picture after every random step; the first difference fails with the seed.
void ModelAgainstRebuildTest::randomSteps()
{
    QFETCH(int, sources);
    bool ok = false;
    // An unset or non-numeric variable leaves ok false and a random seed is drawn, while 0 is
    // accepted as a seed. Without the variable each data row draws its own seed; with it, every
    // row that runs uses the same one.
    quint32 seed = qEnvironmentVariable("ORVEL_PROPERTY_SEED").toUInt(&ok);
    if (!ok) {
        seed = QRandomGenerator::global()->generate();
    }
    int steps = qEnvironmentVariableIntValue("ORVEL_PROPERTY_STEPS", &ok);
    if (!ok) {
        steps = 1500;
    }
    // All choices, the starting contacts and links included, come from this generator. Adding,
    // dropping or reordering a draw anywhere makes old seeds replay a different run.
    m_random.seed(seed);

    QHash<QString, BasePersonsDataSource *> dataSources;
    for (int i = 0; i < sources; ++i) {
        // The id has to equal the part of the contact URIs before "://", since bookOf() finds the
        // book by it.
        const QString id = QStringLiteral("src%1").arg(i);
        m_books.push_back(std::make_unique<FakeAddressBook>(id));
        dataSources.insert(id, m_books.back()->createSource());
    }
    PersonPluginManager::setDataSourcePlugins(dataSources);
    // Contacts and links that exist before the model does, so that the first build is tested too.
    for (int i = 0; i < contactsPerSource; ++i) {
        // Only eight contacts are added to at least 16 free URIs, so there is always an absent one
        // to pick and bookOf() finds its book.
        const QString uri = randomContactUri(false);
        bookOf(uri)->add(uri, {{AbstractContact::NameProperty, uri}});
    }
    for (int i = 0; i < 3; ++i) {
        // The two URIs may be equal or name contacts no source has, so the result is ignored.
        // Braced lists are evaluated left to right, which keeps the draws in a fixed order.
        PersonManager::instance()->mergeContacts({randomContactUri(), randomContactUri()});
    }
    // The model is built before the sources report their initial fetch as finished, and the tester
    // is attached in between, so that whatever the model does on that report is watched too.
    m_model = std::make_unique<PersonsModel>();
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get());
    for (const auto &book : m_books) {
        book->finishInitialFetch();
    }

    // step() adds exactly one history entry per call, so the size is the number of steps taken.
    // After 40 steps mid() starts at 28 and shows steps 29 to 40.
    const auto failure = [&](const QString &what) {
        return QStringLiteral("%1\nseed %2 (ORVEL_PROPERTY_SEED=%2 replays it), after step %3 of %4; last steps:\n  %5")
            .arg(what)
            .arg(seed)
            .arg(m_history.size())
            .arg(steps)
            .arg(m_history.mid(std::max(0, int(m_history.size()) - 12)).join(QStringLiteral("\n  ")));
    };
    for (int i = 0; i < steps; ++i) {
        step();
        // The tester records a test failure but does not leave this function, so the loop has to
        // ask for it to stop at the step that caused it.
        if (QTest::currentTestFailed()) {
            QFAIL(qPrintable(failure(QStringLiteral("QAbstractItemModelTester failed (see above)"))));
        }
        const QString problem = check();
        if (!problem.isEmpty()) {
            QFAIL(qPrintable(failure(problem)));
        }
    }
}

QString ModelAgainstRebuildTest::randomContactUri()
{
    // Draws from all possible URIs, whether or not a source has the contact, so merges and opened
    // persons also involve absent ones.
    return QStringLiteral("src%1://c%2").arg(m_random.bounded(int(m_books.size()))).arg(m_random.bounded(contactsPerSource));
}

// One that a source has, or has not; empty when there is none.
QString ModelAgainstRebuildTest::randomContactUri(bool present)
{
    QStringList uris;
    for (int source = 0; source < int(m_books.size()); ++source) {
        for (int i = 0; i < contactsPerSource; ++i) {
            const QString uri = QStringLiteral("src%1://c%2").arg(source).arg(i);
            if (bool(m_books.at(source)->contact(uri)) == present) {
                uris << uri;
            }
        }
    }
    return uris.isEmpty() ? QString() : uris.at(m_random.bounded(int(uris.size())));
}

// A person the store has, now and then one it has not (yet).
QString ModelAgainstRebuildTest::randomPersonUri()
{
    const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
    if (persons.isEmpty() || m_random.bounded(8) == 0) {
        return QStringLiteral("orvel://%1").arg(persons.size() + 1 + m_random.bounded(2));
    }
    return persons.at(m_random.bounded(int(persons.size())));
}

FakeAddressBook *ModelAgainstRebuildTest::bookOf(const QString &contactUri) const
{
    const QString source = contactUri.section(QStringLiteral("://"), 0, 0);
    for (const auto &book : m_books) {
        if (book->sourceId() == source) {
            return book.get();
        }
    }
    return nullptr;
}

void ModelAgainstRebuildTest::touched(const QString &contactUri, const QString &personUri)
{
    for (OpenPerson &person : m_persons) {
        // An open person is affected if it held the contact when opened, or if it is the person
        // the contact joined. The default empty personUri matches nobody, as personUri is filled
        // with a person or contact URI on opening.
        if (person.contacts.contains(contactUri) || person.personUri == personUri) {
            person.followsModel = false;
        }
    }
    // A merge or unmerge may move the contact below another person, so its old row is allowed to
    // vanish just as on a removal.
    removed(contactUri);
}

// A person object follows its contacts leaving their source; a row does not survive it.
void ModelAgainstRebuildTest::removed(const QString &contactUri)
{
    for (TrackedRow &row : m_rows) {
        if (row.contactUri == contactUri) {
            // This only permits the index to become invalid. If it stays valid, check() still
            // insists that it names the same contact.
            row.mustStay = false;
        }
    }
}

void ModelAgainstRebuildTest::step()
{
    PersonManager *store = PersonManager::instance();
    // Out of 20 draws, 4 add, 2 change, 2 remove, 5 merge, 2 unmerge, 2 open a person and 3 watch
    // a row.
    const int kind = m_random.bounded(20);
    QString done;
    if (kind < 4) {
        const QString uri = randomContactUri(false);
        if (!uri.isEmpty()) {
            bookOf(uri)->add(uri, {{AbstractContact::NameProperty, uri}});
            done = QStringLiteral("add ") + uri;
        }
    } else if (kind < 6) {
        const QString uri = randomContactUri(true);
        if (!uri.isEmpty()) {
            const QString name = uri + QLatin1Char('#') + QString::number(m_random.bounded(1000));
            bookOf(uri)->change(uri, {{AbstractContact::NameProperty, name}});
            done = QStringLiteral("change ") + uri;
        }
    } else if (kind < 8) {
        // Now and then a source reports the removal of a contact it never had.
        const QString uri = randomContactUri(m_random.bounded(6) != 0);
        if (!uri.isEmpty()) {
            bookOf(uri)->remove(uri);
            removed(uri);
            done = QStringLiteral("remove ") + uri;
        }
    } else if (kind < 13) {
        QStringList ids;
        const int count = 2 + m_random.bounded(2);
        for (int i = 0; i < count; ++i) {
            // Each id is a person one time in three, otherwise a contact. Repeated and unknown ids
            // are possible, and a refused merge is a valid step that must leave the models equal.
            ids << (m_random.bounded(3) == 0 ? randomPersonUri() : randomContactUri());
        }
        const QString person = store->mergeContacts(ids);
        done = QStringLiteral("merge %1 -> %2").arg(ids.join(QLatin1Char(' ')), person.isNull() ? QStringLiteral("failed") : person);
    } else if (kind < 15) {
        const QString id = m_random.bounded(2) ? randomPersonUri() : randomContactUri();
        store->unmergeContact(id);
        done = QStringLiteral("unmerge ") + id;
    } else if (kind < 17) {
        // At most six persons stay open, the oldest making way.
        if (m_persons.size() >= 6) {
            m_persons.erase(m_persons.begin());
        }
        OpenPerson person;
        person.id = m_random.bounded(2) ? randomPersonUri() : randomContactUri();
        const QString linked = person.id.startsWith(QLatin1String("orvel://")) ? person.id : store->personUriForContact(person.id);
        person.personUri = linked.isEmpty() ? person.id : linked;
        person.contacts = linked.isEmpty() ? QStringList{person.id} : store->contactsForPersonUri(linked);
        person.data = std::make_unique<PersonData>(person.id);
        done = QStringLiteral("open ") + person.id;
        m_persons.push_back(std::move(person));
    } else {
        const int persons = m_model->rowCount();
        if (persons > 0) {
            const QModelIndex person = m_model->index(m_random.bounded(persons), 0);
            // Relies on every person row having at least one contact, which describeModel()
            // demands after each step.
            const QModelIndex row = m_model->index(m_random.bounded(m_model->rowCount(person)), 0, person);
            const auto contact = row.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
            if (m_rows.size() >= 10) {
                m_rows.erase(m_rows.begin());
            }
            // The URI is looked up now because contactUriOf() cannot find it once the contact has
            // left its book.
            m_rows.push_back({QPersistentModelIndex(row), contactUriOf(contact), contact, true});
            done = QStringLiteral("watch row of ") + m_rows.back().contactUri;
        }
    }
    // Steps that found nothing to do are recorded too, or the count in failure() would be wrong.
    m_history << (done.isEmpty() ? QStringLiteral("(nothing)") : done);
}

QString ModelAgainstRebuildTest::contactUriOf(const AbstractContact::Ptr &contact) const
{
    for (const auto &book : m_books) {
        const QMap<QString, AbstractContact::Ptr> contacts = book->contacts();
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            // Compares the pointers, not the contents. A model still holding an object its source
            // has dropped thus gets an empty URI, even if an equal contact exists.
            if (it.value() == contact) {
                return it.key();
            }
        }
    }
    return QString();
}

// Reads the model into @p persons; a non-empty answer names what is malformed.
QString ModelAgainstRebuildTest::describeModel(const PersonsModel &model, Persons *persons) const
{
    // Spans all persons, so a contact listed below two different persons is caught as well as one
    // listed twice below the same.
    QSet<QString> seen;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        const QString personUri = person.data(PersonsModel::PersonUriRole).toString();
        // Has to be tested before the insert at the end, which would silently replace the first
        // row's contacts.
        if (persons->contains(personUri)) {
            return QStringLiteral("two rows for ") + personUri;
        }
        if (model.indexForPersonUri(personUri) != person) {
            return QStringLiteral("indexForPersonUri(%1) is not its row %2").arg(personUri).arg(row);
        }
        QStringList contacts;
        for (int child = 0; child < model.rowCount(person); ++child) {
            const QModelIndex index = model.index(child, 0, person);
            const QString contactUri = contactUriOf(index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>());
            if (contactUri.isEmpty()) {
                return QStringLiteral("%1 shows a contact no source has").arg(personUri);
            }
            if (seen.contains(contactUri)) {
                return contactUri + QStringLiteral(" is shown twice");
            }
            seen.insert(contactUri);
            if (index.data(PersonsModel::PersonUriRole).toString() != personUri) {
                return QStringLiteral("contact row %1 names another person than %2").arg(contactUri, personUri);
            }
            // Neither lookup can come back empty here, since contactUriOf() has just found this
            // URI in one of the books.
            if (index.data(PersonsModel::FormattedNameRole) != bookOf(contactUri)->contact(contactUri)->customProperty(AbstractContact::NameProperty)) {
                return QStringLiteral("contact row %1 shows an old name").arg(contactUri);
            }
            contacts << contactUri;
        }
        if (contacts.isEmpty()) {
            return personUri + QStringLiteral(" has a row but no contacts");
        }
        persons->insert(personUri, sorted(contacts));
    }
    return QString();
}

// What the sources and the store say, without any model.
Persons ModelAgainstRebuildTest::expectedPersons() const
{
    Persons persons;
    for (const auto &book : m_books) {
        const QStringList uris = book->contacts().keys();
        for (const QString &uri : uris) {
            const QString linked = PersonManager::instance()->personUriForContact(uri);
            persons[linked.isEmpty() ? uri : linked] << uri;
        }
    }
    for (QStringList &contacts : persons) {
        contacts = sorted(contacts);
    }
    return persons;
}

// Returns an empty string when all is well. Comparing with a rebuilt model finds missed updates;
// comparing with expectedPersons() also finds mistakes that both models share.
QString ModelAgainstRebuildTest::check()
{
    Persons live;
    QString problem = describeModel(*m_model, &live);
    if (!problem.isEmpty()) {
        return QStringLiteral("live model: ") + problem;
    }
    const PersonsModel rebuilt;
    Persons fresh;
    problem = describeModel(rebuilt, &fresh);
    if (!problem.isEmpty()) {
        return QStringLiteral("rebuilt model: ") + problem;
    }
    if (live != fresh) {
        return QStringLiteral("live model differs from a rebuilt one\n live:    %1\n rebuilt: %2").arg(show(live), show(fresh));
    }
    const Persons expected = expectedPersons();
    if (live != expected) {
        return QStringLiteral("model differs from sources and store\n model:    %1\n expected: %2").arg(show(live), show(expected));
    }

    // Persons touched by a merge or unmerge are still checked against their snapshot. One opened
    // with c0 and c1 must list only c0 while c1 is gone, and both once c1 is added again.
    for (const OpenPerson &person : m_persons) {
        QStringList available;
        for (const QString &contact : person.contacts) {
            if (bookOf(contact) && bookOf(contact)->contact(contact)) {
                available << contact;
            }
        }
        const QStringList shown = sorted(person.data->contactUris());
        if (shown != sorted(available)) {
            return QStringLiteral("PersonData(%1) lists [%2], its available contacts are [%3]")
                .arg(person.id, shown.join(QLatin1Char(',')), sorted(available).join(QLatin1Char(',')));
        }
        // The name is compared only when a single contact can have supplied it.
        if (shown.size() == 1 && person.data->name() != bookOf(shown.first())->contact(shown.first())->customProperty(AbstractContact::NameProperty).toString()) {
            return QStringLiteral("PersonData(%1) shows an old name").arg(person.id);
        }
        // A person without contacts has no row.
        if (person.followsModel && live.value(person.personUri) != shown) {
            return QStringLiteral("PersonData(%1) lists [%2], the model shows [%3] for %4")
                .arg(person.id, shown.join(QLatin1Char(',')), live.value(person.personUri).join(QLatin1Char(',')), person.personUri);
        }
    }

    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // An index that was allowed to vanish is dropped from the list; one whose contact was left
        // alone is an error.
        if (!it->index.isValid()) {
            if (it->mustStay) {
                return QStringLiteral("persistent index on %1 became invalid while the contact stayed").arg(it->contactUri);
            }
            it = m_rows.erase(it);
            continue;
        }
        // The row must hold the very object seen when the watch began, even after change(), and
        // must still lie below a person.
        if (it->index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>() != it->contact || !it->index.parent().isValid()) {
            return QStringLiteral("persistent index on %1 now names something else").arg(it->contactUri);
        }
        ++it;
    }
    return QString();
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(ModelAgainstRebuildTest)

#include "tst_modelagainstrebuild.moc"
