// What it costs a process to notice one link that another process committed to the person
// database: the store is told by the file watch, waits out its short debounce, asks SQLite for
// the data version and reads and compares the whole table. The other process is played by a
// second SQLite connection of this one; to the store the two look alike.

#include "storewatch.h"

#include "personmanager.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace OrvelBench
{

namespace
{
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The other process: its own connection, writing as any program of this format would.
class OtherWriter
{
public:
    explicit OtherWriter(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~OtherWriter()
    {
        sqlite3_close(m_db);
    }
    OtherWriter(const OtherWriter &) = delete;
    OtherWriter &operator=(const OtherWriter &) = delete;

    bool exec(const std::string &sql)
    {
        return m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // @p links contacts, two to a person, in one transaction.
    bool seed(int links)
    {
        if (!exec("CREATE TABLE IF NOT EXISTS persons (contactID VARCHAR UNIQUE NOT NULL, personID INT NOT NULL)")
            || !exec("CREATE INDEX IF NOT EXISTS contactIdIndex ON persons (contactId)")
            || !exec("CREATE INDEX IF NOT EXISTS personIdIndex ON persons (personId)") || !exec("BEGIN")) {
            return false;
        }
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO persons VALUES (?, ?)", -1, &insert, nullptr);
        bool ok = insert != nullptr;
        for (int i = 0; ok && i < links; ++i) {
            const std::string contact = "bench://seed/" + std::to_string(i);
            sqlite3_bind_text(insert, 1, contact.c_str(), int(contact.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, i / 2 + 1);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
    }

private:
    sqlite3 *m_db = nullptr;
};

void storeWatch(benchmark::State &state, int links)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("persondb"));
    OtherWriter other(path.toStdString());
    if (!dir.isValid() || !other.seed(links)) {
        state.SkipWithError("cannot set up the person database");
        return;
    }

    PersonManager store(path);
    QEventLoop loop;
    QString awaited;
    bool seen = false;
    QObject::connect(&store, &PersonManager::contactAddedToPerson, &loop, [&](const QString &contactUri) {
        if (contactUri == awaited) {
            seen = true;
            loop.quit();
        }
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The first full read is the snapshot the changes are compared with.
    if (store.allPersons().size() != links) {
        state.SkipWithError("the store did not read the links");
        return;
    }

    std::vector<double> cpu;
    std::vector<double> latency;
    std::vector<double> reads;
    int round = 0;
    for (auto _ : state) {
        awaited = QStringLiteral("bench://new/") + QString::number(round++);
        seen = false;
        const double wallStart = wallSeconds();
        if (!other.exec("INSERT INTO persons VALUES ('" + awaited.toStdString() + "', 1)")) {
            state.SkipWithError("the other connection could not write");
            break;
        }
        // From here this thread only waits (using no CPU) or notices the change.
        const double cpuStart = threadCpuSeconds();
        timeout.start(10000);
        loop.exec();
        timeout.stop();
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        latency.push_back(wallSeconds() - wallStart);
        if (!seen) {
            state.SkipWithError("the change was not noticed within 10 s");
            break;
        }
        state.SetIterationTime(cpuSeconds);
        cpu.push_back(cpuSeconds);

        const double readStart = threadCpuSeconds();
        benchmark::DoNotOptimize(store.allPersons());
        reads.push_back(threadCpuSeconds() - readStart);
    }
    state.counters["median_seconds"] = median(cpu);
    state.counters["latency_seconds"] = median(latency);
    state.counters["read_seconds"] = median(reads);
    state.counters["links"] = links;
}
}

void registerStoreWatch(bool full)
{
    const std::vector<std::pair<int, int>> sizes = full ? std::vector<std::pair<int, int>>{{1000, 21}, {100000, 9}}
                                                        : std::vector<std::pair<int, int>>{{1000, 5}};
    for (const auto &[links, iterations] : sizes) {
        benchmark::RegisterBenchmark(("store_watch/" + std::to_string(links)).c_str(),
                                     [links = links](benchmark::State &state) {
                                         storeWatch(state, links);
                                     })
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}
