// orvel-bench: what the persons model and its helpers cost at 1,000 to 100,000 contacts, each
// figure beside a baseline measured in the same run, since only ratios carry between machines.
//
//   orvel-bench            the full run (ten minutes or more)
//   orvel-bench --smoke    1,000 contacts only, a quick check that everything still runs and
//                          that the duplicates finder agrees with the all-pairs reference
//   orvel-bench --write-dataset DIR   writes the duplicates' labelled set (vCards and truth)
//
// Google Benchmark runs the measurements (its --benchmark_filter and other flags work); the
// program prints one table at the end and exits non-zero when a result check failed.

#include "benchsource.h"
#include "carddavsync.h"
#include "dataset.h"
#include "duplicatequality.h"
#include "endtoend.h"
#include "report.h"
#include "storewatch.h"

#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/matchessolver.h>
#include <Orvel/persondata.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>
#include "vcarddatasource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace OrvelBench;
using Orvel::AbstractContact;
using Orvel::Match;
using Orvel::PersonsModel;

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times the iterations by hand, and leaves their median for the table: on a busy machine
// the median is steadier than the mean.
class Timing
{
public:
    explicit Timing(benchmark::State &state)
        : m_state(state)
    {
    }

    // The median is worked out when the benchmark function returns, so it is also left behind on
    // an early exit from the loop. Times of 3, 1 and 2 give 2; times of 1, 2, 3 and 4 give 2.5.
    // With no finished iteration the counter is not set at all.
    ~Timing()
    {
        if (!m_times.empty()) {
            std::sort(m_times.begin(), m_times.end());
            const size_t middle = m_times.size() / 2;
            const double median = m_times.size() % 2 ? m_times[middle] : (m_times[middle - 1] + m_times[middle]) / 2;
            m_state.counters["median_seconds"] = median;
        }
    }

    void start()
    {
        m_start = Clock::now();
    }

    // Hands the elapsed time to Google Benchmark, which uses it because registerAll() asks for
    // manual time. Whatever an iteration does outside start() and stop(), such as set-up and
    // result checks, is therefore left out of the figure. Call the two once per iteration, in that
    // order.
    void stop()
    {
        const double seconds = secondsSince(m_start);
        m_state.SetIterationTime(seconds);
        m_times.push_back(seconds);
    }

private:
    benchmark::State &m_state;
    Clock::time_point m_start;
    std::vector<double> m_times;
};

// Runs a job to its result in a local event loop.
void runJob(Orvel::Job *job)
{
    QEventLoop loop;
    QObject::connect(job, &Orvel::Job::result, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
}

// Every benchmark shares one store, one source and the datasets, built once.
class World
{
public:
    // Must succeed before anything else here is used, since the store, the source and the table
    // are null until then. The store and the link table are given the same database path inside
    // the temporary directory, so that links written through the table are the ones the store
    // answers from.
    bool init()
    {
        if (!m_tmp.isValid()) {
            return false;
        }
        m_databasePath = m_tmp.filePath(QStringLiteral("persondb"));
        store = PersonManager::instance(m_databasePath);
        m_table = std::make_unique<LinkTable>(m_databasePath);
        source = new BenchSource;
        Orvel::PersonPluginManager::setDataSourcePlugins({{source->sourceId(), source}});
        return m_table->isOpen();
    }

    // Datasets are made on first request and kept until the end. A std::map does not move its
    // elements when others are added, so the returned reference stays valid, and use() and
    // sharedModel() can tell datasets apart by address.
    const Dataset &dataset(int contactCount)
    {
        auto it = m_datasets.find(contactCount);
        if (it == m_datasets.end()) {
            it = m_datasets.emplace(contactCount, makeDataset(contactCount)).first;
        }
        return it->second;
    }

    // Makes @p data the contacts of the source and the links of the store.
    bool use(const Dataset &data)
    {
        source->setContacts(data.map);
        // Rewriting the links is skipped when the store already holds those of this very dataset
        // and no benchmark has altered them since. The contacts above are set on every call,
        // whichever way this goes.
        if (m_linksOf == &data && !m_linksChanged) {
            return true;
        }
        m_linksOf = &data;
        m_linksChanged = false;
        return m_table->replaceLinks(data);
    }

    // Has to be called after a benchmark writes links of its own. Without it the next use() of the
    // same dataset would return early, and that benchmark would start from persons that are
    // already merged.
    void linksChanged()
    {
        m_linksChanged = true;
    }

    LinkTable &table()
    {
        return *m_table;
    }

    // One model kept across benchmarks that only read it.
    PersonsModel *sharedModel(const Dataset &data)
    {
        // The old model goes first, so that it is not there to react while the source's contacts
        // and the links are replaced. A model already built for this dataset is returned as it is,
        // so callers must leave it, the source and the links unchanged.
        if (m_modelOf != &data || !m_model) {
            releaseModel();
            use(data);
            m_model = std::make_unique<PersonsModel>();
            m_modelOf = &data;
        }
        return m_model.get();
    }

    // Called by benchmarks that build models of their own, so that no other model follows the
    // same monitor and store signals.
    void releaseModel()
    {
        // The matches refer to rows of the model, so they are dropped before it. Pending events
        // are delivered last, so that their work does not fall into the next benchmark's timed
        // section.
        referenceMatches.clear();
        m_model.reset();
        m_modelOf = nullptr;
        QCoreApplication::processEvents();
    }

    // A folder of one-card vCard files, written once.
    QString vcardFolder(int cards, qint64 *bytes)
    {
        // The byte count is remembered together with the folder, whatever the writing returned, so
        // a second request for the same number of cards writes nothing. Benchmarks compare their
        // own reading with this count, which is why a card edited for a test has to be restored
        // exactly.
        const QString folder = m_tmp.filePath(QStringLiteral("vcards-%1").arg(cards));
        auto it = m_vcardBytes.find(cards);
        if (it == m_vcardBytes.end()) {
            it = m_vcardBytes.emplace(cards, writeVCardFolder(folder, dataset(cards), cards)).first;
        }
        *bytes = it->second;
        return folder;
    }

    PersonManager *store = nullptr;
    BenchSource *source = nullptr; // owned by the plugin manager
    // By person count; they point into the shared model, so they go with it.
    std::map<int, QList<Match>> referenceMatches;

private:
    // Members are destroyed in reverse order of declaration. Standing first among the private
    // ones, the directory outlives the link table whose database lies in it; likewise the datasets
    // outlive the model built from them.
    QTemporaryDir m_tmp;
    QString m_databasePath;
    std::unique_ptr<LinkTable> m_table;
    std::map<int, Dataset> m_datasets;
    std::map<int, qint64> m_vcardBytes;
    // The dataset whose links were last written, known by its address; null until the first use().
    const Dataset *m_linksOf = nullptr;
    bool m_linksChanged = false;
    std::unique_ptr<PersonsModel> m_model;
    // The dataset the shared model was built from. It is reset together with the model, so a stale
    // address cannot pass for a match.
    const Dataset *m_modelOf = nullptr;
};

// Benchmark functions receive nothing but their state and their sizes, so they reach the shared
// world through this pointer. It is set in main() once init() has succeeded, and cleared before
// main() returns.
World *world = nullptr;

// Stops the benchmark with a failed result check; the run then exits non-zero.
bool check(benchmark::State &state, bool ok, const char *what)
{
    if (!ok) {
        // SkipWithError() marks the run as failed but does not leave the caller's function. That
        // is why callers must return or break when this gives false; where two checks are joined
        // by ||, the first failure is the one reported.
        state.SkipWithError(what);
    }
    return ok;
}

bool useDataset(benchmark::State &state, const Dataset &data)
{
    return check(state, world->use(data), "the links could not be written to the person database");
}

// --- 1. Building the model -------------------------------------------------------------------

void modelBuild(benchmark::State &state, int contacts)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        // The model is destroyed at the end of the loop body, after stop(), so construction alone
        // is timed. The row count is asked for after stop() for the same reason.
        auto model = std::make_unique<PersonsModel>();
        timing.stop();
        if (!check(state, model->rowCount() == data.personCount, "the model has the wrong number of persons")) {
            break;
        }
    }
    state.counters["persons"] = data.personCount;
}

// The build, then the first lookup of a person, which makes the model index its persons.
void modelBuildAndLookup(benchmark::State &state, int contacts)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    // A contact without a link is a person under its own URI, so an unlinked contact's URI can be
    // looked up as a person's. The middle one is taken; for an empty list value() gives an empty
    // string, and the check on the index then fails.
    const QString personUri = data.unlinkedUris.value(data.unlinkedUris.size() / 2);
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        auto model = std::make_unique<PersonsModel>();
        // The lookup belongs inside the timed part. Compared with modelBuild(), which stops before
        // it, the difference shows what the indexing adds.
        const QModelIndex found = model->indexForPersonUri(personUri);
        timing.stop();
        if (!check(state, found.isValid() && model->rowCount() == data.personCount, "the model did not find the person")) {
            break;
        }
    }
}

// What any build must do: visit every contact of the source's shared map once, and read
// every link.
void modelBuildFloor(benchmark::State &state, int contacts)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    // The monitor is fetched and held outside the loop, so that obtaining it is not charged to the
    // floor.
    const QSharedPointer<Orvel::AllContactsMonitor> monitor = world->source->allContactsMonitor();
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        int visited = 0;
        const ContactMap listed = monitor->contacts();
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            // Testing the pointer makes the loop look at each value and not just step over the
            // keys. A null contact would leave the count short and fail the check below.
            visited += it.value() ? 1 : 0;
        }
        const QMultiHash<QString, QString> links = world->store->allPersons();
        timing.stop();
        if (!check(state, visited == contacts && links.size() == data.links.size(), "the floor read the wrong data")) {
            break;
        }
    }
}

// --- 2. Duplicates ---------------------------------------------------------------------------

// The rule applied to every pair of persons, as the search is defined.
QList<Match> allPairsMatches(PersonsModel *model)
{
    // Row i is compared with the rows before it, so each pair is tried once: 2,000 persons take
    // 1,999,000 comparisons. The later row comes first in a match, and matches are ordered by i
    // and then by j. duplicatesFinder() compares whole lists, so this order is part of what the
    // finder has to reproduce.
    QList<Match> matches;
    const int rows = model->rowCount();
    // Holds the contacts of the rows already visited, at the index of their row. Each contact is
    // thus read through the model once, and the inner loop costs little more than the rule itself.
    QVector<AbstractContact::Ptr> seen;
    seen.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QModelIndex index = model->index(i, 0);
        const AbstractContact::Ptr contact = index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
        for (int j = 0; j < i; ++j) {
            const QList<Match::MatchReason> reasons = Match::matchAt(contact, seen.at(j));
            if (!reasons.isEmpty()) {
                matches.append(Match(reasons, index, model->index(j, 0)));
            }
        }
        seen.append(contact);
    }
    return matches;
}

void duplicatesAllPairs(benchmark::State &state, int persons)
{
    // The benchmark is named by persons but datasets are sized by contacts, several of which can
    // belong to one person. The check on the row count below confirms that the conversion gave
    // exactly the wanted number of persons.
    const Dataset &data = world->dataset(contactCountForPersons(persons));
    PersonsModel *model = world->sharedModel(data);
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        QList<Match> matches = allPairsMatches(model);
        timing.stop();
        // Kept for duplicatesFinder(), which then need not repeat the slow search. The list is
        // stored after the clock has stopped, and stays usable as long as the shared model does.
        world->referenceMatches[persons] = matches;
        state.counters["matches"] = matches.size();
        if (!check(state, model->rowCount() == persons, "the model has the wrong number of persons")) {
            break;
        }
    }
}

// What any search must do: read every row's name through the model once and file it in a hash.
// The name is the one the rule compares, that of the row's contact (a model may answer
// FormattedNameRole otherwise).
void duplicatesFloor(benchmark::State &state, int persons)
{
    const Dataset &data = world->dataset(contactCountForPersons(persons));
    PersonsModel *model = world->sharedModel(data);
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        const int rows = model->rowCount();
        QHash<QString, int> rowsByName;
        // Space for all rows is reserved up front, so that growing the hash does not add to the
        // floor.
        rowsByName.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            const AbstractContact::Ptr contact = model->index(i, 0).data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
            rowsByName.insert(contact->customProperty(AbstractContact::NameProperty).toString(), i);
        }
        timing.stop();
        state.counters["names"] = rowsByName.size();
        // Rows with the same name overwrite each other in the hash, so fewer names than rows
        // proves that the dataset has duplicates to find. As many names as rows would mean that
        // the search is being measured on data without any.
        if (!check(state, rows == persons && !rowsByName.isEmpty() && rowsByName.size() < rows, "the floor read the wrong names")) {
            break;
        }
    }
}

void duplicatesFinder(benchmark::State &state, int persons)
{
    const Dataset &data = world->dataset(contactCountForPersons(persons));
    PersonsModel *model = world->sharedModel(data);
    // The reference is missing when the all-pairs benchmark was filtered out, or when the shared
    // model has been released since. It is then made here, before any timing starts.
    if (world->referenceMatches.count(persons) == 0) {
        world->referenceMatches[persons] = allPairsMatches(model);
    }
    const QList<Match> &reference = world->referenceMatches[persons];
    Orvel::DuplicatesFinder finder(model);
    // The finder lives on the stack and is started again in each iteration, so it must not delete
    // itself after its result. Each run also has to begin with empty results: matches carried over
    // from the run before would fail the comparison with the reference.
    finder.setAutoDelete(false);
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        runJob(&finder);
        timing.stop();
        const QList<Match> found = finder.results();
        state.counters["matches"] = found.size();
        if (!check(state, found == reference, "the duplicates finder and the all-pairs reference disagree")
            || !check(state, !found.isEmpty(), "no duplicates were found")) {
            break;
        }
    }
}

// --- 3. Merges -------------------------------------------------------------------------------

// @p pairs matches between single-contact persons, spread over the model.
QList<Match> acceptedPairs(PersonsModel *model, int pairs)
{
    QVector<int> singles;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!model->index(row, 0).data(PersonsModel::PersonUriRole).toString().startsWith(QLatin1String("orvel://"))) {
            singles.append(row);
        }
    }
    QList<Match> matches;
    // With 900 single persons and 100 pairs the step is 9, which pairs singles 0 and 4, 9 and 13,
    // and so on up to 891 and 895. No person is in two pairs, so each merge takes exactly one row
    // from the model. A step below 2 would pair a person with itself; the empty list returned then
    // fails the caller's check. The number of pairs must not be zero.
    const int step = singles.size() / pairs;
    if (step < 2) {
        return matches;
    }
    for (int k = 0; k < pairs; ++k) {
        const QModelIndex a = model->index(singles.at(k * step), 0);
        const QModelIndex b = model->index(singles.at(k * step + step / 2), 0);
        matches.append(Match({Match::NameMatch}, a, b));
    }
    return matches;
}

void merges(benchmark::State &state, int contacts, int pairs)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    Timing timing(state);
    for (auto _ : state) {
        // Done anew in each iteration, because the merges of the one before have changed the
        // links. The model of that iteration is already destroyed by now, so it does not see the
        // links being put back.
        if (!useDataset(state, data)) {
        return;
    }
        auto model = std::make_unique<PersonsModel>();
        const QList<Match> matches = acceptedPairs(model.get(), pairs);
        if (!check(state, matches.size() == pairs, "not enough single persons to pair")) {
            break;
        }
        Orvel::MatchesSolver solver(matches, model.get());
        // As a local object the solver must not delete itself when its job is done. Being declared
        // after the model, it is also destroyed before it.
        solver.setAutoDelete(false);

        timing.start();
        runJob(&solver);
        timing.stop();

        // Noted before the results are checked, so that the links are written afresh next time
        // even if a check fails and ends the loop.
        world->linksChanged();
        // A merge turns two persons into one and writes a link for both contacts. With 100 pairs
        // the model must therefore have lost 100 rows and the table must have gained 200.
        const bool followed = model->rowCount() == data.personCount - pairs;
        const bool stored = world->table().rowCount() == data.links.size() + 2 * pairs;
        if (!check(state, followed && stored, "the merges did not all reach the store and the model")) {
            break;
        }
    }
    state.counters["merges"] = pairs;
}

// The same merges as merges(), each its own transaction through SQLite's C API.
void mergesSqlite(benchmark::State &state, int contacts, int pairs)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    // The pairs are spaced by the same formula as in acceptedPairs(), here over the dataset's
    // unlinked URIs, since no model is involved. The conversion to UTF-8 is done before the loop
    // so that it is not timed.
    const int step = data.unlinkedUris.size() / pairs;
    if (!check(state, step >= 2, "not enough single persons to pair")) {
        return;
    }
    QVector<QPair<QByteArray, QByteArray>> merged;
    for (int k = 0; k < pairs; ++k) {
        merged.append(qMakePair(data.unlinkedUris.at(k * step).toUtf8(), data.unlinkedUris.at(k * step + step / 2).toUtf8()));
    }
    Timing timing(state);
    for (auto _ : state) {
        if (!useDataset(state, data)) {
            return;
        }
        bool ok = true;
        timing.start();
        for (const auto &pair : qAsConst(merged)) {
            // The merge stands to the left of &&, so it is carried out even after an earlier one
            // has failed. The number of merges timed thus does not depend on their outcome.
            ok = world->table().mergeContacts(pair.first, pair.second) && ok;
        }
        timing.stop();
        world->linksChanged();
        if (!check(state, ok && world->table().rowCount() == data.links.size() + 2 * pairs, "the merges did not all reach the database")) {
            break;
        }
    }
    state.counters["merges"] = pairs;
}

// --- 4. Live updates -------------------------------------------------------------------------

constexpr int liveEvents = 10000;

void liveAdded(benchmark::State &state, int contacts)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    // Counts on across iterations and dataset sizes, so that successive batches announce different
    // URIs. The first uses the numbers 5,000,000 to 5,009,999, the next starts at 5,010,000, and
    // the range begins again after 400 batches.
    static int batch = 0;
    Timing timing(state);
    for (auto _ : state) {
        auto model = std::make_unique<PersonsModel>();
        BenchMonitor *monitor = world->source->liveMonitor();
        QVector<QString> uris;
        QVector<AbstractContact::Ptr> added;
        for (int i = 0; i < liveEvents; ++i) {
            const int n = 5000000 + (batch * liveEvents + i) % 4000000;
            uris.append(contactUri(n));
            // Contacts are created before the clock starts, with names taken in turn from the
            // dataset. At 1,000 contacts each name serves ten of the 10,000 additions, so the
            // names are realistic while the URIs are new.
            added.append(AbstractContact::Ptr(new BenchContact(data.names.at(i % contacts), QString(), QString())));
        }
        ++batch;

        timing.start();
        for (int i = 0; i < liveEvents; ++i) {
            monitor->announceAdded(uris.at(i), added.at(i));
        }
        timing.stop();
        // No event loop runs between the announcements and this check, so the model must have
        // taken in each contact by the time its announcement returned. A URI already present in
        // the dataset would also leave the count short.
        if (!check(state, model->rowCount() == data.personCount + liveEvents, "added contacts are missing from the model")) {
            break;
        }
    }
    state.counters["events"] = liveEvents;
}

void liveChanged(benchmark::State &state, int contacts)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    QVector<QString> uris;
    QVector<AbstractContact::Ptr> changed;
    for (int i = 0; i < liveEvents; ++i) {
        // Walks through the contacts in large strides: with 1,000 contacts the first indexes are
        // 0, 919 and 838. The stride shares no factor with 1,000 or 100,000, so no contact is
        // repeated until all have had a turn. At 1,000 contacts each is changed ten times, at
        // 100,000 no contact is changed twice.
        const int n = int((qint64(i) * 7919) % contacts);
        uris.append(data.uris.at(n));
        changed.append(AbstractContact::Ptr(data.contacts.at(n).data()));
    }
    Timing timing(state);
    for (auto _ : state) {
        auto model = std::make_unique<PersonsModel>();
        BenchMonitor *monitor = world->source->liveMonitor();
        int changes = 0;
        // The signals are counted as they are emitted, without an event loop, so 10,000
        // announcements must have given 20,000 of them when the loop below ends. A model that
        // merged or delayed its notices would fail the check.
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&changes]() {
            ++changes;
        });

        timing.start();
        for (int i = 0; i < liveEvents; ++i) {
            monitor->announceChanged(uris.at(i), changed.at(i));
        }
        timing.stop();
        // One change for the contact row and one for its person row.
        if (!check(state, changes == 2 * liveEvents && model->rowCount() == data.personCount, "changes were not reported")) {
            break;
        }
    }
    state.counters["events"] = liveEvents;
}

// --- 5. Person data and lookups --------------------------------------------------------------

QStringList spreadSample(const QStringList &uris, int count)
{
    // Takes entries in the same strides as liveChanged(): from 1,000 URIs it picks the indexes 0,
    // 919, 838 and so on. The choice is the same on every run, and entries repeat once the count
    // exceeds the list. An empty list gives an empty sample, and the loop condition keeps the
    // remainder from being taken by zero.
    QStringList sample;
    for (int i = 0; i < count && !uris.isEmpty(); ++i) {
        sample.append(uris.at(int((qint64(i) * 7919) % uris.size())));
    }
    return sample;
}

void personData(benchmark::State &state, int contacts, bool merged, int objects)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    // An application that follows persons has the source's monitor alive already.
    const QSharedPointer<Orvel::AllContactsMonitor> monitor = world->source->allContactsMonitor();
    // PersonData accepts both kinds of id: the URI of a merged person, or that of a contact which
    // has no person in the store.
    const QStringList ids = spreadSample(merged ? data.mergedPersonUris : data.unlinkedUris, objects);
    Timing timing(state);
    for (auto _ : state) {
        int named = 0;
        int contactsSeen = 0;
        timing.start();
        for (const QString &id : ids) {
            Orvel::PersonData person(id);
            // Name and contact URIs are read inside the timed part, so work that is put off until
            // they are asked for is counted too. Their totals serve as the check afterwards.
            named += person.name().isEmpty() ? 0 : 1;
            contactsSeen += person.contactUris().size();
        }
        timing.stop();
        // A merged person has two contacts or more, a single one exactly one. For 1,000 objects
        // that means at least 2,000 contacts seen in the first case and exactly 1,000 in the
        // second.
        const bool right = named == ids.size() && (merged ? contactsSeen >= 2 * ids.size() : contactsSeen == ids.size());
        if (!check(state, right, "PersonData did not find the person's contacts")) {
            break;
        }
    }
    state.counters["objects"] = ids.size();
}

// The store query that a PersonData of either kind makes.
void storeQuery(benchmark::State &state, int contacts, bool merged, int queries)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    // Given the same count, this picks the same ids as personData(), so the two figures can be set
    // side by side: what remains is the cost of the object beyond its query.
    const QStringList ids = spreadSample(merged ? data.mergedPersonUris : data.unlinkedUris, queries);
    Timing timing(state);
    for (auto _ : state) {
        int found = 0;
        timing.start();
        for (const QString &id : ids) {
            // Merged persons have contacts; unlinked contacts have no person.
            if (merged) {
                found += world->store->contactsForPersonUri(id).isEmpty() ? 0 : 1;
            } else {
                found += world->store->personUriForContact(id).isNull() ? 1 : 0;
            }
        }
        timing.stop();
        if (!check(state, found == ids.size(), "the store answered wrongly")) {
            break;
        }
    }
    state.counters["queries"] = ids.size();
}

// The way personUriLookups() asks for a contact's person: through the store, or through one of the
// link table's two calls. The three have to find the same number of persons.
enum class Lookup { Store, SqlitePrepared, SqliteReused };

void personUriLookups(benchmark::State &state, int contacts, Lookup how, int lookups)
{
    world->releaseModel();
    const Dataset &data = world->dataset(contacts);
    if (!useDataset(state, data)) {
        return;
    }
    QStringList uris;
    QVector<QByteArray> utf8;
    for (int i = 0; i < lookups; ++i) {
        // The URIs come from all contacts, linked or not, so both hits and misses are measured.
        // Both string forms are prepared beforehand, because the store takes a QString and the
        // link table UTF-8, and the conversion should not count for either.
        uris.append(data.uris.at(int((qint64(i) * 7919) % contacts)));
        utf8.append(uris.last().toUtf8());
    }
    // The number of contacts that have a person, counted through the link table before timing. The
    // check below also requires it to be above zero, since otherwise an empty table would satisfy
    // all three ways.
    int expected = 0;
    for (const QString &uri : qAsConst(uris)) {
        expected += world->table().personUriForContact(uri.toUtf8()).isNull() ? 0 : 1;
    }
    Timing timing(state);
    for (auto _ : state) {
        int found = 0;
        timing.start();
        for (int i = 0; i < lookups; ++i) {
            QString personUri;
            // Choosing the way inside the loop gives the three variants the same overhead per
            // lookup.
            switch (how) {
            case Lookup::Store:
                personUri = world->store->personUriForContact(uris.at(i));
                break;
            case Lookup::SqlitePrepared:
                personUri = world->table().personUriForContact(utf8.at(i));
                break;
            case Lookup::SqliteReused:
                personUri = world->table().personUriForContactReused(utf8.at(i));
                break;
            }
            found += personUri.isNull() ? 0 : 1;
        }
        timing.stop();
        if (!check(state, found == expected && expected > 0, "the lookups found the wrong persons")) {
            break;
        }
    }
    state.counters["lookups"] = lookups;
}

// --- 6. The vCard source ---------------------------------------------------------------------

// Rewrites the first card in place and waits for the source to report it; milliseconds, or -1.
qint64 vcardEditSeen(Orvel::AllContactsMonitor *monitor, const QString &folder, int run)
{
    // Sorting by name makes the first card the same one on each run. In a folder without cards
    // value(0) is an empty string, which ends in -1.
    const QString name = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name).value(0);
    QFile file(folder + QLatin1Char('/') + name);
    if (name.isEmpty() || !file.open(QIODevice::ReadWrite)) {
        return -1;
    }
    const QByteArray original = file.readAll();
    QByteArray data = original;
    // Puts the run's number after each "NOTE:", so run 3 turns "NOTE:x" into "NOTE:3 x". The card
    // must have such a note, as otherwise the file would be written back with unchanged content.
    data.replace("NOTE:", "NOTE:" + QByteArray::number(run) + ' ');
    QEventLoop loop;
    bool seen = false;
    QObject::connect(monitor, &Orvel::AllContactsMonitor::contactChanged, &loop, [&]() {
        seen = true;
        loop.quit();
    });
    // Ends the wait after ten seconds; seen is then still false and the result is -1. The
    // connection above has the loop as its context, so it is gone when this function returns and
    // its captured locals go out of scope.
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    // Started before the file is emptied, so the figure covers writing and closing the card as
    // well as the source's delay in noticing. The event loop is entered once the file is closed,
    // when the new content is complete.
    clock.start();
    if (!file.resize(0) || !file.seek(0) || file.write(data) != data.size()) {
        return -1;
    }
    file.close();
    loop.exec();
    const qint64 elapsed = clock.elapsed();
    // The other figures read the same folder and check its size.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(original) != original.size()) {
        return -1;
    }
    return seen ? elapsed : -1;
}

// Loads the folder with change tracking on; once loaded, an edit of one card must be seen.
void vcardLoad(benchmark::State &state, int cards)
{
    world->releaseModel();
    qint64 bytes = 0;
    const QString folder = world->vcardFolder(cards, &bytes);
    if (!check(state, bytes > 0, "the vCard files could not be written")) {
        return;
    }
    // The source learns its folder from this variable, so it is set before the first
    // VCardDataSource is constructed.
    qputenv("ORVEL_VCARD_PATH", QFile::encodeName(folder));
    Timing timing(state);
    double editSeen = 0;
    int runs = 0;
    for (auto _ : state) {
        bool success = false;
        timing.start();
        auto source = std::make_unique<VCardDataSource>(nullptr);
        QSharedPointer<Orvel::AllContactsMonitor> monitor = source->allContactsMonitor();
        QEventLoop loop;
        // Connected before asking whether the fetch is already complete. If it is, the signal has
        // passed and the outcome is read directly below; if not, the loop waits for the signal.
        // Should two minutes go by first, success stays false and the check reports the failure.
        QObject::connect(monitor.data(), &Orvel::AllContactsMonitor::initialFetchComplete, &loop, [&](bool ok) {
            success = ok;
            loop.quit();
        });
        QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
        if (!monitor->isInitialFetchComplete()) {
            loop.exec();
        } else {
            success = monitor->initialFetchSuccess();
        }
        timing.stop();
        const int loaded = monitor->contacts().size();
        // The edit is tried only after a successful load and after stop(), so it does not enter
        // the load time. Its delay is reported separately, as an average over the runs.
        const qint64 seen = success ? vcardEditSeen(monitor.data(), folder, runs++) : -1;
        // Monitor and source are both let go before the next iteration, which then has to load the
        // folder from the beginning.
        monitor.reset();
        source.reset();
        if (!check(state, success && loaded == cards, "the vCard source did not load every card")
            || !check(state, seen >= 0, "an edit after loading was not seen")) {
            break;
        }
        editSeen += seen;
    }
    state.counters["cards"] = cards;
    state.counters["edit_seen_ms"] = runs > 0 ? editSeen / runs : 0;
}

void vcardRead(benchmark::State &state, int cards)
{
    // The floor for vcardLoad(): reading the same files without parsing them or watching for
    // changes. The folder is written on first request, ahead of the timing.
    qint64 bytes = 0;
    const QString folder = world->vcardFolder(cards, &bytes);
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        const qint64 read = readFolder(folder);
        timing.stop();
        if (!check(state, read == bytes, "the vCard files could not be read back")) {
            break;
        }
    }
}

// --- 7. Memory -------------------------------------------------------------------------------

// The build's memory, measured in a process of its own (see measureBuildMemory()), so that
// neither the other datasets of this run nor the heap they left behind count.
void modelMemory(benchmark::State &state, int contacts)
{
    world->releaseModel();
    for (auto _ : state) {
        QProcess child;
        // Starts this same program again; main() sees the option and hands over to
        // measureBuildMemory(), which prints five numbers on one line. The order of the fields
        // read below must match the order printed there.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--build-memory"), QString::number(contacts)});
        // False both when the child could not be started and when five minutes have passed. The
        // check tests this first, so an exit code is not consulted for a process that has not
        // ended.
        const bool finished = child.waitForFinished(std::chrono::milliseconds(std::chrono::minutes(5)).count());
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (!check(state, finished && child.exitCode() == 0 && fields.size() == 5, "the build's memory could not be measured")) {
            break;
        }
        const double modelBytes = fields.at(0).toDouble();
        const double persons = fields.at(3).toDouble();
        state.counters["model_bytes"] = modelBytes;
        state.counters["bytes_per_person"] = persons > 0 ? modelBytes / persons : 0;
        state.counters["build_peak_growth"] = fields.at(1).toDouble();
        state.counters["build_peak_rss"] = fields.at(2).toDouble();
        state.counters["contact_bytes"] = fields.at(4).toDouble();
        // Manual timing still expects a time for the iteration, though the results here are the
        // counters. No Timing is used, so no median is reported either.
        state.SetIterationTime(0);
    }
}

// Run in the child: the dataset and its links first, then the build and a first lookup alone
// between two readings of the heap and around a reset of the peak. Prints the heap the model holds, the
// peak's growth during the build, the peak itself, the persons and a contact's heap.
int measureBuildMemory(int contacts)
{
    const Dataset &data = world->dataset(contacts);
    if (!world->use(data)) {
        return 1;
    }
    // The monitor is held from before the first reading, like the dataset and its links, so that
    // the difference between the readings belongs to the model.
    const QSharedPointer<Orvel::AllContactsMonitor> monitor = world->source->allContactsMonitor();
    const qint64 heapBefore = heapInUse();
    const long long residentBefore = residentMemory();
    // The peak is reset after the resident size is read and before the model is built, so that it
    // describes the build and lookup alone. With 300 MB resident before and a peak of 340 MB, the
    // growth is 40 MB; a peak below the starting size is reported as zero.
    resetPeakMemory();
    auto model = std::make_unique<PersonsModel>();
    // The first lookup makes the model index its persons; the index is part of its memory.
    const bool found = model->indexForPersonUri(data.unlinkedUris.value(0)).isValid();
    const long long peak = peakMemory();
    // Read while the model is still alive, so the difference is what the model keeps. Temporary
    // memory already released by then shows in the peak instead.
    const qint64 heapAfter = heapInUse();
    if (!found || model->rowCount() != data.personCount) {
        return 1;
    }
    // modelMemory() splits this line at the spaces and takes the fields by position, so nothing
    // else may be printed to standard output in the child. The heap per contact is a whole-number
    // division, and the dataset must have at least one contact.
    std::printf("%lld %lld %lld %d %lld\n", (long long)(heapAfter - heapBefore), std::max(0LL, peak - residentBefore), peak,
                model->rowCount(), (long long)(data.heapBytes / data.contactCount));
    return 0;
}

// --- 8. End to end --------------------------------------------------------------------------

void toolRead(benchmark::State &state, int cards)
{
    world->releaseModel();
    qint64 bytes = 0;
    const QString folder = world->vcardFolder(cards, &bytes);
    if (!check(state, bytes > 0, "the vCard files could not be written")) {
        return;
    }
    Timing timing(state);
    for (auto _ : state) {
        timing.start();
        // The baseline for toolCommand(): the same folder read within this process, without
        // starting the command, parsing cards or filling a database.
        const qint64 read = readFolder(folder);
        timing.stop();
        if (!check(state, read == bytes, "the vCard files could not be read back")) {
            break;
        }
    }
    state.counters["cards"] = cards;
}

// `orvel persons` or `orvel duplicates` over a folder of @p cards one-card files, each run
// with a new person database, as a user would run it the first time.
void toolCommand(benchmark::State &state, int cards, const QString &command)
{
    world->releaseModel();
    if (!check(state, toolIsBuilt(), "the orvel command or its vCard plugin is not built")) {
        return;
    }
    qint64 bytes = 0;
    const QString folder = world->vcardFolder(cards, &bytes);
    if (!check(state, bytes > 0, "the vCard files could not be written")) {
        return;
    }
    // Worked out from the dataset's names and not from an earlier run of the command, so the check
    // does not depend on the code being measured.
    const ExpectedListing expected = expectedListing(world->dataset(cards).names, cards);
    QTemporaryDir databases;
    int runs = 0;
    Timing timing(state);
    for (auto _ : state) {
        // Numbered paths, persondb-1, persondb-2 and so on, keep one run from finding the database
        // of another. The directory is removed with its contents when the function returns.
        const QString databasePath = databases.filePath(QStringLiteral("persondb-%1").arg(++runs));
        timing.start();
        const ToolRun run = runTool(folder, databasePath, {command});
        timing.stop();
        if (!check(state, run.finished, "the orvel command failed")) {
            // The failed check carries a fixed message, so what the command itself wrote to its
            // error output is passed on here.
            std::fprintf(stderr, "%s", run.err.constData());
            break;
        }
        bool right = false;
        if (command == QLatin1String("persons")) {
            right = personLines(run.out) == expected.persons;
        } else {
            int groups = 0;
            int persons = 0;
            duplicateLines(run.out, &groups, &persons);
            // Both counts have to agree, as equal groups could still hide a missing person.
            // Requiring at least one group keeps a dataset without duplicates from passing as zero
            // against zero.
            right = groups == expected.duplicateGroups && persons == expected.duplicatePersons && groups > 0;
        }
        if (!check(state, right, "the orvel command printed the wrong persons")) {
            break;
        }
    }
    state.counters["cards"] = cards;
}

struct Mode {
    bool smoke = false;
};

// --- 11. Search ---------------------------------------------------------------------------------

// What people type, a letter at a time, and back.
const QStringList searchKeystrokes = {QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mar"), QStringLiteral("mari"),
                                      QStringLiteral("maria"), QStringLiteral("mari"), QStringLiteral("mar")};

// A keystroke in the search field: the proxy filters every person again.
void searchKeystroke(benchmark::State &state, int persons)
{
    const Dataset &data = world->dataset(contactCountForPersons(persons));
    if (!useDataset(state, data)) {
        return;
    }
    PersonsModel *model = world->sharedModel(data);
    Orvel::PersonsSortFilterProxyModel proxy;
    proxy.setSourceModel(model);
    // The first search makes every person's keys; the sort then finds them made.
    QElapsedTimer first;
    first.start();
    // This text is not among the timed keystrokes, so the first of those is a real change of the
    // search.
    proxy.setSearchText(QStringLiteral("x"));
    // The proxy filters when first asked for its rows, as a view asks.
    benchmark::DoNotOptimize(proxy.rowCount());
    state.counters["first_search_ms"] = double(first.nsecsElapsed()) / 1e6;
    // Sorting is turned on after the first search has been read off, so that figure leaves it out,
    // while the timed keystrokes run with the proxy sorted.
    proxy.setSortLocaleAware(true);
    proxy.sort(0);
    Timing timing(state);
    int keystroke = 0;
    for (auto _ : state) {
        // The list is used in a circle, so after the closing "mar" comes "m" again. Neighbouring
        // texts differ at that point too, which means that each step changes the filter.
        const QString text = searchKeystrokes.at(keystroke++ % searchKeystrokes.size());
        timing.start();
        proxy.setSearchText(text);
        benchmark::DoNotOptimize(proxy.rowCount());
        timing.stop();
        if (!check(state, proxy.rowCount() > 0, "the search found no one")) {
            break;
        }
    }
    state.counters["persons"] = model->rowCount();
}

// The floor of a search: one pass over the persons' names, comparing each without case.
void searchFloor(benchmark::State &state, int persons)
{
    const Dataset &data = world->dataset(contactCountForPersons(persons));
    if (!useDataset(state, data)) {
        return;
    }
    PersonsModel *model = world->sharedModel(data);
    Timing timing(state);
    int keystroke = 0;
    for (auto _ : state) {
        // Follows the same order of keystrokes as searchKeystroke(). With the same number of
        // iterations, floor and search are thus measured on the same mix of short and long texts.
        const QString text = searchKeystrokes.at(keystroke++ % searchKeystrokes.size());
        int found = 0;
        timing.start();
        const int rows = model->rowCount();
        for (int row = 0; row < rows; ++row) {
            found += model->index(row, 0).data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive) ? 1 : 0;
        }
        timing.stop();
        // The count is not checked, so without this the compiler would be free to treat it as
        // unused.
        benchmark::DoNotOptimize(found);
    }
}

void registerAll(const Mode &mode)
{
    // The number of iterations is fixed and not left to Google Benchmark, since many of these runs
    // are too slow to repeat freely. Manual time means that a function registered here has to
    // report its own time for each iteration, through Timing or directly.
    auto add = [](const std::string &name, int iterations, auto &&fn) {
        benchmark::RegisterBenchmark(name.c_str(), std::forward<decltype(fn)>(fn))
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    const bool full = !mode.smoke;
    const auto n = [](int i) {
        return std::to_string(i);
    };

    // 1
    const std::vector<std::pair<int, int>> builds = full ? std::vector<std::pair<int, int>>{{1000, 51}, {10000, 21}, {100000, 7}}
                                                         : std::vector<std::pair<int, int>>{{1000, 3}};
    // Larger address books get fewer iterations. The counts are odd, so the median is a time that
    // was really measured: with 21 iterations it is the eleventh in order.
    for (const auto &[contacts, iterations] : builds) {
        // The function runs long after this loop has ended, so it needs its own copy of the size.
        // The explicit form is used because C++17 does not let a lambda capture a structured
        // binding by its name.
        add("build_floor/" + n(contacts), iterations, [contacts = contacts](benchmark::State &s) {
            modelBuildFloor(s, contacts);
        });
        add("build/" + n(contacts), iterations, [contacts = contacts](benchmark::State &s) {
            modelBuild(s, contacts);
        });
        add("build_lookup/" + n(contacts), iterations, [contacts = contacts](benchmark::State &s) {
            modelBuildAndLookup(s, contacts);
        });
    }

    // 2
    const std::vector<std::tuple<int, int, int>> searches = full
        ? std::vector<std::tuple<int, int, int>>{{2000, 3, 20}, {20000, 1, 10}}
        : std::vector<std::tuple<int, int, int>>{{1000, 1, 3}};
    for (const auto &[persons, referenceRuns, finderRuns] : searches) {
        // Registered ahead of the finder, so that its matches are there when the finder needs a
        // reference. Its cost grows with the square of the persons: 20,000 take about 200 million
        // comparisons, a hundred times as many as 2,000, hence the single run.
        add("duplicates_all_pairs/" + n(persons), referenceRuns, [persons = persons](benchmark::State &s) {
            duplicatesAllPairs(s, persons);
        });
        add("duplicates_floor/" + n(persons), finderRuns, [persons = persons](benchmark::State &s) {
            duplicatesFloor(s, persons);
        });
        add("duplicates_finder/" + n(persons), finderRuns, [persons = persons](benchmark::State &s) {
            duplicatesFinder(s, persons);
        });
    }

    // 3
    add("merges/1000", full ? 5 : 1, [](benchmark::State &s) {
        // 100 pairs need at least 200 single persons among the 1,000 contacts, or the step between
        // them falls below 2 and the benchmark fails its check.
        merges(s, 1000, 100);
    });
    add("merges_sqlite/1000", full ? 5 : 1, [](benchmark::State &s) {
        mergesSqlite(s, 1000, 100);
    });
    if (full) {
        add("merges/100000", 3, [](benchmark::State &s) {
            // Here 1,000 pairs need at least 2,000 single persons.
            merges(s, 100000, 1000);
        });
        add("merges_sqlite/100000", 3, [](benchmark::State &s) {
            mergesSqlite(s, 100000, 1000);
        });
    }

    // 4
    for (int contacts : full ? std::vector<int>{1000, 100000} : std::vector<int>{1000}) {
        add("live_added/" + n(contacts), full ? 3 : 1, [contacts](benchmark::State &s) {
            liveAdded(s, contacts);
        });
        add("live_changed/" + n(contacts), full ? 3 : 1, [contacts](benchmark::State &s) {
            liveChanged(s, contacts);
        });
    }

    // 5
    const int people = full ? 100000 : 1000;
    const int runs = full ? 5 : 1;
    add("persondata_merged/" + n(people), runs, [people](benchmark::State &s) {
        // The sample size equals that of the store query registered next, and likewise for the
        // single persons below. Both members of a pair must be changed together to stay
        // comparable.
        personData(s, people, true, 1000);
    });
    add("store_contacts_for_person/" + n(people), runs, [people](benchmark::State &s) {
        storeQuery(s, people, true, 1000);
    });
    add("persondata_single/" + n(people), runs, [people](benchmark::State &s) {
        personData(s, people, false, 1000);
    });
    add("store_person_for_contact/" + n(people), runs, [people](benchmark::State &s) {
        storeQuery(s, people, false, 1000);
    });
    add("lookup_store/" + n(people), runs, [people](benchmark::State &s) {
        personUriLookups(s, people, Lookup::Store, 10000);
    });
    add("lookup_sqlite/" + n(people), runs, [people](benchmark::State &s) {
        personUriLookups(s, people, Lookup::SqlitePrepared, 10000);
    });
    add("lookup_sqlite_reused/" + n(people), runs, [people](benchmark::State &s) {
        personUriLookups(s, people, Lookup::SqliteReused, 10000);
    });

    // 6
    for (int cards : full ? std::vector<int>{10000, 100000} : std::vector<int>{1000}) {
        add("vcard_read/" + n(cards), full ? 5 : 1, [cards](benchmark::State &s) {
            vcardRead(s, cards);
        });
        add("vcard_load/" + n(cards), full ? 3 : 1, [cards](benchmark::State &s) {
            vcardLoad(s, cards);
        });
    }

    // 7
    add("memory/" + n(people), 1, [people](benchmark::State &s) {
        // One iteration is enough, since the child process builds the model once and reports
        // memory, not time.
        modelMemory(s, people);
    });

    // 8
    const std::vector<std::pair<int, int>> tools = full ? std::vector<std::pair<int, int>>{{10000, 3}, {100000, 1}}
                                                        : std::vector<std::pair<int, int>>{{1000, 1}};
    for (const auto &[cards, iterations] : tools) {
        add("tool_read/" + n(cards), 5, [cards = cards](benchmark::State &s) {
            toolRead(s, cards);
        });
        add("tool_persons/" + n(cards), iterations, [cards = cards](benchmark::State &s) {
            toolCommand(s, cards, QStringLiteral("persons"));
        });
        add("tool_duplicates/" + n(cards), iterations, [cards = cards](benchmark::State &s) {
            toolCommand(s, cards, QStringLiteral("duplicates"));
        });
    }

    // 9
    registerStoreWatch(full);

    // 10
    registerDuplicateQuality(full, [] { world->releaseModel(); });

    // 11
    const int searched = full ? 100000 : 1000;
    // The counts are multiples of the seven keystrokes: 21 iterations go through the list three
    // times and 7 once, so no keystroke weighs more than another that is listed as often. The
    // search below needs the same count.
    add("search_floor/" + n(searched), full ? 21 : 7, [searched](benchmark::State &s) {
        searchFloor(s, searched);
    });
    add("search/" + n(searched), full ? 21 : 7, [searched](benchmark::State &s) {
        searchKeystroke(s, searched);
    });

    // 12
    registerCardDavSync(full);
}

}

int main(int argc, char **argv)
{
    Mode mode;
    int buildMemoryOf = 0;
    const char *datasetFolder = nullptr;
    std::vector<char *> args;
    // This program's own options are taken out before Google Benchmark sees the arguments, because
    // it would report them as unrecognised. The program name stays, as it matches none of them. An
    // option that lacks its value also falls through to the last branch, and the program then
    // exits with 2.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            mode.smoke = true;
        } else if (std::strcmp(argv[i], "--build-memory") == 0 && i + 1 < argc) {
            buildMemoryOf = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--write-dataset") == 0 && i + 1 < argc) {
            datasetFolder = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    // Counted before the null is added, so that the list ends with a null beyond its count, as
    // argv does. QCoreApplication keeps referring to both the count and the array, so they must
    // live as long as the application object.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }

    QCoreApplication app(count, args.data());
    // Switched on before any path is asked for, so that the standard locations are Qt's test ones
    // and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    if (datasetFolder) {
        // Writing the labelled set needs neither the store nor the source, so it returns before
        // the world is set up.
        return writeDuplicateDataset(QString::fromLocal8Bit(datasetFolder));
    }

    // Declared after the application object and therefore destroyed before it, so the model and
    // the store's users go while Qt is still running.
    World theWorld;
    if (!theWorld.init()) {
        std::fprintf(stderr, "orvel-bench: cannot set up the temporary person database\n");
        return 1;
    }
    world = &theWorld;
    if (buildMemoryOf > 0) {
        // The branch taken in the child process that modelMemory() starts. It returns before any
        // benchmark is registered, so the child prints the one line its parent expects.
        const int status = measureBuildMemory(buildMemoryOf);
        world = nullptr;
        return status;
    }

    registerAll(mode);
    Collector collector;
    // The benchmark functions run inside this call, with the collector receiving their results.
    // Since they reach for the world, the pointer is cleared only further down.
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    stopCardDavServer();

    // The exit status rests on this result alone: 0 when the report found the checks passed,
    // otherwise 1. The quality table printed next has no influence on it.
    const bool ok = printReport(collector, mode.smoke);
    printDuplicateQuality(collector);
    world = nullptr;
    return ok ? 0 : 1;
}
