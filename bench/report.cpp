/*
 * Gathers the timings and counters of the Google Benchmark runs, reads the process's memory
 * figures from Linux, and prints a table that sets results against baselines. Collector receives
 * runs as they finish and keeps them by name. When the benchmarks are done, printReport looks the
 * names up through Table, which hides missing and failed results, so a comparison whose inputs are
 * not all there drops out. Rows are collected first and printed last, because the column widths
 * depend on all of them. The peak memory functions share one static value that carries the highest
 * peak across resets.
 */
#include "report.h"

#include "carddavsync.h"

#include <QDate>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace OrvelBench
{

namespace
{
// Highest peak, in bytes, read just before any reset so far. Without it a reset would lose the
// earlier peak, and runPeakMemory() would report only the time since the last one.
long long s_peakBeforeResets = 0;

// Returns the number of a field in /proc/self/status, or -1 when the file can't be opened or has
// no such field.
long long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The colon makes the match exact, so a field whose name merely begins with the same letters
    // is not taken.
    const QByteArray prefix = QByteArray(field) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix)) {
            // A line such as "VmRSS:   5120 kB" becomes "5120 kB" after trimming, and the part
            // before the first space gives 5120.
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The pattern must hold exactly one floating-point conversion. Text longer than 63 characters is
// cut by snprintf rather than overrunning the buffer.
std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Takes seconds and picks the largest unit that gives at least 1, so 0.0015 is shown as "1.50 ms".
// Values kept in milliseconds must be divided by 1000 before they come here.
std::string formatTime(double seconds)
{
    if (seconds >= 1) {
        return format("%.2f s", seconds);
    }
    if (seconds >= 1e-3) {
        return format("%.2f ms", seconds * 1e3);
    }
    if (seconds >= 1e-6) {
        return format("%.2f us", seconds * 1e6);
    }
    return format("%.0f ns", seconds * 1e9);
}

std::string formatRate(double perSecond)
{
    if (perSecond >= 1e6) {
        return format("%.2f M/s", perSecond / 1e6);
    }
    if (perSecond >= 1e3) {
        return format("%.1f k/s", perSecond / 1e3);
    }
    return format("%.0f /s", perSecond);
}

// Uses binary units: 1536 bytes is shown as "1.5 KiB". The shift binds tighter than the
// comparison, so the limits need no parentheses.
std::string formatBytes(double bytes)
{
    if (bytes >= 1 << 20) {
        return format("%.1f MiB", bytes / (1 << 20));
    }
    if (bytes >= 1 << 10) {
        return format("%.1f KiB", bytes / (1 << 10));
    }
    return format("%.0f B", bytes);
}

// Small ratios read better as fractions: 0.04 is shown as "1/25". From 0.1 up to 10 there are two
// decimals, above that one.
std::string formatRatio(double ratio)
{
    if (ratio < 0.1) {
        return format("1/%.0f", 1 / ratio);
    }
    return format(ratio < 10 ? "%.2f" : "%.1f", ratio);
}

std::string grouped(long long n)
{
    std::string digits = std::to_string(n);
    // Works from the right so that an insertion does not move the positions still to come. For
    // 1234567 commas go in at 4 and then at 1, giving "1,234,567"; the condition i > 0 keeps 123
    // from getting a leading comma.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(size_t(i), ",");
    }
    return digits;
}

// One line of the table, already formatted as text; an empty string leaves the cell blank. Rows
// are built by position, so the order of the fields must agree with the header and the cells
// lambda in print().
struct Row {
    std::string figure;
    std::string result;
    std::string baseline;
    std::string ratio;
    std::string target;
    std::string met;
};

// Holds the rows until print() and refers to the collector without owning it, so the collector
// must outlive the table.
class Table
{
public:
    explicit Table(const Collector &collector)
        : m_collector(collector)
    {
    }

    // Gives null for a failed result as well as for an unknown name, so callers need a single
    // check before they use the figures.
    const Result *get(const std::string &name) const
    {
        const Result *result = m_collector.find(name);
        return result && !result->failed ? result : nullptr;
    }

    // The result must not be null. A counter the benchmark did not set reads as 0.
    double counter(const Result *result, const std::string &name) const
    {
        const auto it = result->counters.find(name);
        return it == result->counters.end() ? 0 : it->second;
    }

    void add(Row row)
    {
        m_rows.push_back(std::move(row));
    }

    // A row of the figure against its baseline; the target is checked when @p limit is given.
    void compare(const std::string &figure, double value, const std::string &shown, const std::string &baseline, double base,
                 const std::string &target = std::string(), const std::function<bool(double)> &limit = {})
    {
        // The value and the base must be in the same unit; the shown texts play no part in the
        // ratio. With 3 s over 2 s the ratio is 1.5, printed as "1.50", and a limit of atMost(2)
        // gives "yes".
        const double ratio = base > 0 ? value / base : 0;
        std::string met;
        // An empty function leaves the cell blank. The target text is only printed and the limit
        // alone decides, so the two must be changed together.
        if (limit) {
            met = limit(ratio) ? "yes" : "NO";
        }
        add({figure, shown, baseline, base > 0 ? formatRatio(ratio) : std::string(), target, met});
    }

    void print() const
    {
        const Row header{"Figure", "Result", "Baseline", "Ratio", "Target", "Met"};
        std::vector<size_t> widths(6, 0);
        // Points at the row's own strings instead of copying them, so the row has to live as long
        // as the returned vector is used.
        auto cells = [](const Row &row) {
            return std::vector<const std::string *>{&row.figure, &row.result, &row.baseline, &row.ratio, &row.target, &row.met};
        };
        // First pass: the widths must cover the header and all rows before any line can be padded.
        for (const Row *row : rowsWith(header)) {
            const auto c = cells(*row);
            for (size_t i = 0; i < c.size(); ++i) {
                widths[i] = std::max(widths[i], c[i]->size());
            }
        }
        auto line = [&](const Row &row) {
            const auto c = cells(row);
            std::string text = "|";
            for (size_t i = 0; i < c.size(); ++i) {
                // Column 3 is the ratio; its padding goes in front so that the numbers line up on
                // the right.
                const bool number = i == 3;
                const std::string pad(widths[i] - c[i]->size(), ' ');
                text += " " + (number ? pad + *c[i] : *c[i] + pad) + " |";
            }
            std::printf("%s\n", text.c_str());
        };
        line(header);
        std::string rule = "|";
        for (size_t i = 0; i < widths.size(); ++i) {
            // Markdown's rule line, where a trailing colon means right-aligned. Each part is as
            // wide as its column plus the two spaces around a cell: for a width of 5, seven
            // dashes, or six and the colon.
            rule += (i == 3 ? std::string(widths[i] + 1, '-') + ":" : std::string(widths[i] + 2, '-')) + "|";
        }
        std::printf("%s\n", rule.c_str());
        for (const Row &row : m_rows) {
            line(row);
        }
    }

private:
    // The pointers stay valid only while the header lives and no row is added.
    std::vector<const Row *> rowsWith(const Row &header) const
    {
        std::vector<const Row *> rows{&header};
        for (const Row &row : m_rows) {
            rows.push_back(&row);
        }
        return rows;
    }

    const Collector &m_collector;
    std::vector<Row> m_rows;
};

std::string cpuName()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = cpuinfo.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The file repeats this line for the processors, so the first match is enough. Where
            // there is no such line, the architecture's name is used below.
            if (line.startsWith("model name")) {
                return line.mid(line.indexOf(':') + 1).trimmed().toStdString();
            }
        }
    }
    return QSysInfo::currentCpuArchitecture().toStdString();
}

// Makes an inclusive limit for Table::compare(): a ratio equal to the limit still meets the
// target. The number is captured by value, so the returned function can outlive the call.
const auto atMost = [](double limit) {
    return [limit](double ratio) {
        return ratio <= limit;
    };
};
}

bool Collector::ReportContext(const Context &)
{
    // Returning false would tell the library not to run the benchmarks.
    return true;
}

void Collector::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        // With repetitions the library also reports aggregates such as mean and standard
        // deviation; those are not measurements of their own and would overwrite the real result
        // under the same name.
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        Result result;
        // The mean, unless the benchmark left the median of its iterations.
        result.seconds = run.iterations > 0 ? run.real_accumulated_time / double(run.iterations) : 0;
        for (const auto &counter : run.counters) {
            result.counters[counter.first] = counter.second.value;
        }
        // Looked up after the counters are copied, since the median arrives as one of them. If 4
        // iterations took 2 s, the mean is 0.5 s, but a median_seconds of 0.4 replaces it.
        const auto median = result.counters.find("median_seconds");
        if (median != result.counters.end()) {
            result.seconds = median->second;
        }
        result.failed = run.error_occurred;
        result.error = run.error_message;
        // printReport() asks for names such as "build/1000", so the size has to be part of this
        // name.
        const std::string name = run.run_name.function_name;
        if (result.failed) {
            // Progress goes to stderr and the table to stdout, so the report can be redirected by
            // itself.
            std::fprintf(stderr, "orvel-bench: %-32s FAILED: %s\n", name.c_str(), result.error.c_str());
        } else {
            std::fprintf(stderr, "orvel-bench: %-32s %s\n", name.c_str(), formatTime(result.seconds).c_str());
        }
        // A later run of the same name replaces the earlier one.
        m_results[name] = result;
    }
}

// Returns a pointer into the collector's own results, or null for an unknown name; the caller must
// not keep it longer than the collector.
const Result *Collector::find(const std::string &name) const
{
    const auto it = m_results.find(name);
    return it == m_results.end() ? nullptr : &it->second;
}

bool Collector::anyFailed() const
{
    return !failures().empty();
}

std::vector<std::pair<std::string, Result>> Collector::failures() const
{
    std::vector<std::pair<std::string, Result>> failed;
    for (const auto &entry : m_results) {
        if (entry.second.failed) {
            failed.push_back(entry);
        }
    }
    return failed;
}

// Starts a new peak measurement, so that the next peakMemory() covers only what follows.
void resetPeakMemory()
{
    // Must come before the reset, which wipes the value being saved here.
    s_peakBeforeResets = std::max(s_peakBeforeResets, peakMemory());
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        // On Linux, writing 5 sets the peak resident size back to the current one. If the file
        // can't be opened, the old peak simply stays.
        clearRefs.write("5");
    }
}

long long peakMemory()
{
    const long long kilobytes = statusKilobytes("VmHWM");
    if (kilobytes >= 0) {
        return kilobytes * 1024;
    }
    // Used when the status file gives no peak. Linux reports ru_maxrss in kilobytes, hence the
    // same factor of 1024.
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (long long)usage.ru_maxrss * 1024;
}

long long residentMemory()
{
    return statusKilobytes("VmRSS") * 1024;
}

// The highest peak of the whole process, whatever resets there were: if 900 MiB was saved before a
// reset and the peak since is 200 MiB, the answer is 900 MiB.
long long runPeakMemory()
{
    return std::max(s_peakBeforeResets, peakMemory());
}

// Returns whether all benchmarks ran without an error. A missed target shows "NO" in the table but
// does not change the return value.
bool printReport(const Collector &collector, bool smoke)
{
    Table table(collector);
    // Expects a non-null result, so each use comes after a check of what Table::get() returned.
    const auto time = [&](const Result *r) {
        return r->seconds;
    };

    // 1. Model build
    for (int n : {1000, 10000, 100000}) {
        const Result *build = table.get("build/" + std::to_string(n));
        const Result *floor = table.get("build_floor/" + std::to_string(n));
        if (build && floor) {
            table.compare("1. Model build, " + grouped(n) + " contacts", time(build), formatTime(time(build)),
                          "visit every contact + allPersons(): " + formatTime(time(floor)), time(floor), "<= 2", atMost(2));
        }
    }
    for (int n : {1000, 10000, 100000}) {
        const Result *lookup = table.get("build_lookup/" + std::to_string(n));
        const Result *floor = table.get("build_floor/" + std::to_string(n));
        if (lookup && floor) {
            // The person index waits for the first lookup; this row shows what it costs.
            table.compare("1. Model build and a first person lookup, " + grouped(n) + " contacts", time(lookup), formatTime(time(lookup)),
                          "visit every contact + allPersons(): " + formatTime(time(floor)), time(floor));
        }
    }
    // Here the baseline is the same benchmark at a tenth of the size, so linear growth gives a
    // ratio of 10. With 30 ms and 330 ms the ratio is 11.0, which meets the limit of 12.
    const Result *build10k = table.get("build/10000");
    const Result *build100k = table.get("build/100000");
    const Result *floor10k = table.get("build_floor/10000");
    const Result *floor100k = table.get("build_floor/100000");
    if (build10k && build100k && floor10k && floor100k) {
        // The floor's own growth shows how much of the model's is the machine's memory.
        table.compare("1. Model build, 100,000 over 10,000", time(build100k), formatTime(time(build100k)),
                      "10,000: " + formatTime(time(build10k)) + " (linear: 10, floor: " + formatRatio(time(floor100k) / time(floor10k)) + ")",
                      time(build10k), "<= 12", atMost(12));
    }

    // 2. Duplicates: all pairs is the definition the finder's list is checked against, the
    // floor what any search must do.
    for (int n : {1000, 2000, 20000}) {
        const Result *finder = table.get("duplicates_finder/" + std::to_string(n));
        const Result *floor = table.get("duplicates_floor/" + std::to_string(n));
        const Result *pairs = table.get("duplicates_all_pairs/" + std::to_string(n));
        // Both rows need the finder, while either baseline may be missing without taking the other
        // row with it.
        if (!finder) {
            continue;
        }
        const std::string figure = "2. Duplicates search, " + grouped(n) + " persons, " + grouped((long long)table.counter(finder, "matches"))
            + " matches, lists identical";
        if (floor) {
            // The smallest size is shown for information only: the empty function makes compare()
            // leave the last cell blank.
            const bool checked = n != 1000;
            table.compare(figure, time(finder), formatTime(time(finder)), "one pass of names into a hash: " + formatTime(time(floor)),
                          time(floor), checked ? "<= 1.5" : "", checked ? atMost(1.5) : std::function<bool(double)>());
        }
        if (pairs) {
            table.compare("2. the same, against the all-pairs reference", time(finder), formatTime(time(finder)),
                          "all pairs: " + formatTime(time(pairs)), time(pairs));
        }
    }

    // 3. Merges
    const Result *merges1k = table.get("merges/1000");
    const Result *merges100k = table.get("merges/100000");
    if (merges100k) {
        const double count = table.counter(merges100k, "merges");
        table.add({"3. " + grouped((long long)count) + " merges into 100,000 contacts, total", formatTime(time(merges100k)), "", "", "", ""});
    }
    for (int n : {1000, 100000}) {
        const Result *store = n == 1000 ? merges1k : merges100k;
        const Result *sqlite = table.get("merges_sqlite/" + std::to_string(n));
        if (store && sqlite) {
            // The measured time covers a whole batch, so each side is divided by its own count of
            // merges. 0.5 s for 1,000 merges gives 500.00 us per merge.
            const double perMerge = time(store) / table.counter(store, "merges");
            const double perStatement = time(sqlite) / table.counter(sqlite, "merges");
            const bool checked = n == 100000;
            table.compare("3. Per merge (solver, store, model), " + grouped(n) + " contacts", perMerge, formatTime(perMerge),
                          "its statements in one transaction, C API: " + formatTime(perStatement), perStatement, checked ? "<= 2" : "",
                          checked ? atMost(2) : std::function<bool(double)>());
        }
    }
    if (merges1k) {
        const double perMerge1k = time(merges1k) / table.counter(merges1k, "merges");
        // With both sizes the row shows how the cost of a merge grows with the store. With the
        // small one alone, its time is printed without a baseline.
        if (merges100k) {
            const double perMerge100k = time(merges100k) / table.counter(merges100k, "merges");
            table.compare("3. Per merge, 100,000 contacts", perMerge100k, formatTime(perMerge100k),
                          "per merge, 1,000 contacts (" + grouped((long long)table.counter(merges1k, "merges")) + " merges): " + formatTime(perMerge1k),
                          perMerge1k, "<= 5", atMost(5));
        } else {
            table.add({"3. Per merge, 1,000 contacts (" + grouped((long long)table.counter(merges1k, "merges")) + " merges)", formatTime(perMerge1k),
                       "", "", "", ""});
        }
    }

    // 4. Live updates
    for (const char *kind : {"added", "changed"}) {
        const Result *small = table.get(std::string("live_") + kind + "/1000");
        const Result *large = table.get(std::string("live_") + kind + "/100000");
        // Builds the event names contactAdded and contactChanged from the words used in the
        // benchmark names.
        const std::string event = std::string("contact") + (kind[0] == 'a' ? "Added" : "Changed");
        if (small && large) {
            const double perLarge = time(large) / table.counter(large, "events");
            const double perSmall = time(small) / table.counter(small, "events");
            table.compare("4. 10,000 " + event + " into 100,000 contacts, per event", perLarge, formatTime(perLarge),
                          "into 1,000 contacts: " + formatTime(perSmall), perSmall);
        } else if (small) {
            const double perSmall = time(small) / table.counter(small, "events");
            table.add({"4. 10,000 " + event + " into 1,000 contacts, per event", formatTime(perSmall), "", "", "", ""});
        }
    }

    // 5. Person data and lookups
    const int people = smoke ? 1000 : 100000;
    // Sections 5 and 7 look at one size only, and this suffix selects it: 1,000 contacts in quick
    // mode, 100,000 otherwise.
    const std::string suffix = "/" + std::to_string(people);
    const std::string in = ", " + grouped(people) + " contacts";
    const struct {
        const char *figure;
        const char *object;
        const char *query;
        const char *baseline;
    } personDatas[] = {
        {"5. PersonData of a merged person, per object", "persondata_merged", "store_contacts_for_person", "its contactsForPersonUri: "},
        {"5. PersonData of a single contact, per object", "persondata_single", "store_person_for_contact", "its personUriForContact: "},
    };
    for (const auto &kind : personDatas) {
        const Result *object = table.get(kind.object + suffix);
        const Result *query = table.get(kind.query + suffix);
        if (object && query) {
            // An object and a query are compared one to one, so each time is divided by its own
            // counter first.
            const double perObject = time(object) / table.counter(object, "objects");
            const double perQuery = time(query) / table.counter(query, "queries");
            table.compare(kind.figure + in, perObject, formatTime(perObject), kind.baseline + formatTime(perQuery), perQuery);
        }
    }
    const Result *store = table.get("lookup_store" + suffix);
    const Result *sqlite = table.get("lookup_sqlite" + suffix);
    const Result *reused = table.get("lookup_sqlite_reused" + suffix);
    if (store && sqlite) {
        // The cells show rates, but the ratio is taken from the total times, so it holds only if
        // both sides do the same number of lookups. 100,000 lookups in 0.05 s are shown as "2.00
        // M/s".
        const double lookups = table.counter(store, "lookups");
        // Time over time: how many times slower the store is than the C API.
        table.compare("5. personUriForContact lookups" + in, time(store), formatRate(lookups / time(store)),
                      "SQLite C API: " + formatRate(table.counter(sqlite, "lookups") / time(sqlite)), time(sqlite));
        if (reused) {
            table.compare("5. the same, C API with one reused statement", time(store), formatRate(lookups / time(store)),
                          "reused statement: " + formatRate(table.counter(reused, "lookups") / time(reused)), time(reused));
        }
    }

    // 6. vCard
    for (int cards : {1000, 10000, 100000}) {
        const Result *load = table.get("vcard_load/" + std::to_string(cards));
        const Result *read = table.get("vcard_read/" + std::to_string(cards));
        if (load && read) {
            table.compare("6. vCard source, " + grouped(cards) + " cards in files", time(load), formatTime(time(load)),
                          "reading the bytes: " + formatTime(time(read)), time(read), "<= 3", atMost(3));
            // The counter is in milliseconds and formatTime() takes seconds: 12 becomes 0.012 and
            // is shown as "12.00 ms".
            table.add({"6. An edit after loading " + grouped(cards) + " cards, seen in", formatTime(table.counter(load, "edit_seen_ms") / 1000), "",
                       "", "", ""});
        }
    }

    // 7. Memory
    const Result *memory = table.get("memory" + suffix);
    if (memory) {
        const double perPerson = table.counter(memory, "bytes_per_person");
        const double perContact = table.counter(memory, "contact_bytes");
        // The target is a number of bytes, not a ratio, so the row is checked and put together
        // here instead of in compare().
        const std::string met = perPerson <= 300 ? "yes" : "NO";
        table.add({"7. Model heap per person beyond the contacts, person index included" + in, formatBytes(perPerson), "a contact itself: " + formatBytes(perContact),
                   formatRatio(perPerson / perContact), "<= 300 B", met});
        table.add({"7. Model heap in all" + in, formatBytes(table.counter(memory, "model_bytes")), "", "", "", ""});
        table.add({"7. Peak memory of the build alone (and a first lookup)" + in, formatBytes(table.counter(memory, "build_peak_growth")),
                   "the process's peak, dataset included: " + formatBytes(table.counter(memory, "build_peak_rss")), "", "", ""});
    }
    // Added without a condition, as it comes from the process itself and not from a benchmark.
    table.add({"7. Peak memory of the whole run", formatBytes(double(runPeakMemory())), "", "", "", ""});

    // 8. End to end
    for (int cards : {1000, 10000, 100000}) {
        const Result *read = table.get("tool_read/" + std::to_string(cards));
        for (const char *command : {"persons", "duplicates"}) {
            const Result *run = table.get(std::string("tool_") + command + "/" + std::to_string(cards));
            if (!read || !run) {
                continue;
            }
            // Only the persons command at the largest size has a target; the first letter tells
            // the two commands apart.
            const bool checked = cards == 100000 && command[0] == 'p';
            table.compare(std::string("8. orvel ") + command + ", " + grouped(cards) + " cards in files, whole process", time(run),
                          formatTime(time(run)), "reading every file: " + formatTime(time(read)), time(read), checked ? "<= 4" : "",
                          checked ? atMost(4) : std::function<bool(double)>());
        }
    }

    // 9. Another process's change
    for (int links : {1000, 100000}) {
        const Result *watch = table.get("store_watch/" + std::to_string(links));
        if (watch) {
            // The baseline is a counter of the same run, not a benchmark of its own, so one result
            // is enough for both rows.
            table.compare("9. Another process's merge noticed, " + grouped(links) + " links, CPU", time(watch), formatTime(time(watch)),
                          "allPersons(): " + formatTime(table.counter(watch, "read_seconds")), table.counter(watch, "read_seconds"));
            // The delay has a fixed limit of half a second, strictly less, and is checked apart
            // from the CPU time above.
            table.add({"9. ... seen after (file watch, debounce, read)", formatTime(table.counter(watch, "latency_seconds")), "", "", "< 0.5 s",
                       table.counter(watch, "latency_seconds") < 0.5 ? "yes" : "NO"});
        }
    }

    // 11. Search
    for (int persons : {1000, 100000}) {
        const Result *search = table.get("search/" + std::to_string(persons));
        const Result *floor = table.get("search_floor/" + std::to_string(persons));
        if (search && floor) {
            const bool checked = persons == 100000;
            // The target has two parts, and both must hold: a ratio of 2.5 at 60 ms is still "NO".
            // The lambda refers to local variables, which is fine because compare() calls it
            // before it returns.
            table.compare("11. A search keystroke, " + grouped(persons) + " persons (names, addresses, numbers; folded)", time(search),
                          formatTime(time(search)), "one pass over the names: " + formatTime(time(floor)), time(floor),
                          checked ? "<= 3, <= 50 ms" : "", checked ? std::function<bool(double)>([&](double ratio) {
                              return ratio <= 3 && time(search) <= 0.05;
                          })
                                                                   : std::function<bool(double)>());
            table.add({"11. ... the first keystroke (keys made)", formatTime(table.counter(search, "first_search_ms") / 1000), "", "", "", ""});
        }
    }

    // 12. CardDAV
    for (int cards : {1000, 10000}) {
        const std::string n = std::to_string(cards);
        const Result *initial = table.get("carddav_initial/" + n);
        const Result *floor = table.get("carddav_floor/" + n);
        const Result *vdirsyncer = table.get("carddav_vdirsyncer/" + n);
        const Result *after = table.get("carddav_after_change/" + n);
        // Quick mode checks these targets at the small size too, unlike the sections whose targets
        // depend on size alone.
        const bool checked = cards == 10000 || smoke;
        if (initial && floor) {
            table.compare("12. CardDAV first sync, " + grouped(cards) + " cards from Radicale, " + grouped((long long)table.counter(initial, "requests"))
                              + " requests",
                          time(initial), formatTime(time(initial)), "one REPORT of every card: " + formatTime(time(floor)), time(floor),
                          checked ? "<= 1.5" : "", checked ? atMost(1.5) : std::function<bool(double)>());
        }
        if (initial && vdirsyncer) {
            table.compare("12. the same, against vdirsyncer", time(initial), formatTime(time(initial)), "vdirsyncer sync: " + formatTime(time(vdirsyncer)),
                          time(vdirsyncer), checked ? "< 1" : "", checked ? std::function<bool(double)>([](double ratio) {
                              return ratio < 1;
                          })
                                                                 : std::function<bool(double)>());
        }
        if (after && initial) {
            // Part of the target as well as of the text: a sync taking 0.4 s against a first one
            // of 10 s has a ratio of 0.04, shown as "1/25", but meets the target only with at most
            // 3 requests.
            const double requests = table.counter(after, "requests");
            table.compare("12. A sync after one card changed, " + grouped(cards) + " cards: " + grouped((long long)requests) + " requests, "
                              + grouped((long long)table.counter(after, "cards")) + " card",
                          time(after), formatTime(time(after)), "the first sync: " + formatTime(time(initial)), time(initial),
                          checked ? "<= 1/20, <= 3 requests" : "", checked ? std::function<bool(double)>([requests](double ratio) {
                              return ratio <= 0.05 && requests <= 3;
                          })
                                                                         : std::function<bool(double)>());
        }
    }
    const std::string skipped = cardDavSkipped();
    if (!skipped.empty()) {
        // Puts the reason into the table itself, so that a reader who misses the CardDAV rows
        // finds it in their place.
        table.add({"12. CardDAV sync: skipped, " + skipped, "", "", "", "", ""});
    }

    // The temporary strings behind these pointers live until the end of the whole call, so printf
    // can still read them.
    std::printf("\nOrvel benchmarks (%s), %s, %d cores, %s, Qt %s\n\n", smoke ? "quick mode" : "full run",
                QDate::currentDate().toString(Qt::ISODate).toUtf8().constData(), QThread::idealThreadCount(), cpuName().c_str(), qVersion());
    table.print();
    std::printf("\nRatio: result over baseline, both measured in this run. Targets are printed, not enforced.\n");

    // Table::get() hides failed results, so they are named here with their errors; otherwise a
    // failure would show only as an absent row.
    const auto failed = collector.failures();
    for (const auto &failure : failed) {
        std::printf("FAILED %s: %s\n", failure.first.c_str(), failure.second.error.c_str());
    }
    return failed.empty();
}

}
