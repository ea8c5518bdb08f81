#ifndef ORVELBENCH_REPORT_H
#define ORVELBENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace OrvelBench
{

struct Result {
    double seconds = 0; // per iteration
    std::map<std::string, double> counters;
    bool failed = false;
    std::string error;
};

// Keeps every run for the table and tells stderr how far the run has got.
class Collector : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context &context) override;
    void ReportRuns(const std::vector<Run> &runs) override;

    const Result *find(const std::string &name) const;
    bool anyFailed() const;
    std::vector<std::pair<std::string, Result>> failures() const;

private:
    std::map<std::string, Result> m_results;
};

// Prints the table; false when a result check failed.
bool printReport(const Collector &collector, bool smoke);

// The peak resident memory since the last reset, and the means to reset it (Linux).
void resetPeakMemory();
long long peakMemory();
// The resident memory now.
long long residentMemory();
// The peak of the whole run, resets included.
long long runPeakMemory();

}

#endif
