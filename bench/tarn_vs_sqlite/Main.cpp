// The engine's cursor layer beside SQLite's C library on the same generated
// rows, in the same run: inserts, point lookups, range scans, counts,
// record-number jumps, filtered scans, memo rows and one writer beside two
// readers, at two matched durability settings and two cache sizes, the same
// memory on both sides. Every workload checks that both engines return the
// same rows or counts; a mismatch fails the run and its figures do not
// count. The summary gives, per workload, ratio = Tarn throughput / SQLite
// throughput and ends with the worst. --check runs every workload once on
// 10,000 rows and only compares; --rows=N[,M...] picks the table sizes
// (10^5 and 10^6 unless given), --settings=LABEL runs only the settings
// whose label begins so, and --benchmark_filter picks workloads (the bulk
// insert that builds the table then runs untimed when it is left out).
#include "Workloads.h"

#include "isam/engine/Engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarnbench;

// Every workload of a world, in the order they must run: the bulk insert
// builds the table the later ones read, the writer changes it last.
std::vector<TWorkload> AllWorkloads(int32_t rows)
{
    std::vector<TWorkload> list = KeyWorkloads(rows);
    for (auto* more : {&FilterWorkloads, &MemoWorkloads})
        for (TWorkload& workload : more(rows))
            list.push_back(std::move(workload));
    list.push_back(WriterWithReaders());
    return list;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

struct TResult {
    int32_t Rows = 0;
    std::string Settings, Workload;
    double TarnSeconds = 0, SqliteSeconds = 0;
    TRun TarnRun, SqliteRun;
    bool Equal = true;
};

std::vector<TResult>& Results()
{
    static std::vector<TResult> results;
    return results;
}

// Runs one workload on both sides, checking their answers; the bulk
// insert runs first in every world and builds the table the rest read.
TResult RunPair(TWorld& world, const TWorkload& workload)
{
    TResult result;
    result.Rows = world.Rows;
    result.Settings = world.Settings.Label();
    result.Workload = workload.Name;
    auto start = Clock::now();
    result.TarnRun = workload.Tarn(world);
    result.TarnSeconds = Since(start);
    start = Clock::now();
    result.SqliteRun = workload.Sqlite(world);
    result.SqliteSeconds = Since(start);
    result.Equal = result.TarnRun.Answer == result.SqliteRun.Answer;
    return result;
}

void OpenBulk(TWorld& world)
{
    world.Tarn.Open("BULK");
}

int RunCheck()
{
    int failures = 0;
    for (bool powerSafe : {false, true}) {
        TSettings settings{powerSafe};
        TWorld world(10000, settings);
        const std::vector<TWorkload> workloads = AllWorkloads(world.Rows);
        for (size_t i = 0; i < workloads.size(); ++i) {
            if (i == 2)
                OpenBulk(world);
            const TResult result = RunPair(world, workloads[i]);
            std::printf("%-14s %-40s Tarn %lld  SQLite %lld  %s\n", result.Settings.c_str(),
                        result.Workload.c_str(), static_cast<long long>(result.TarnRun.Answer),
                        static_cast<long long>(result.SqliteRun.Answer), result.Equal ? "equal" : "DIFFERENT");
            failures += result.Equal ? 0 : 1;
        }
    }
    std::printf("%s\n", failures == 0 ? "all workloads agree" : "some workloads differ");
    return failures == 0 ? 0 : 1;
}

// The table sizes of --rows=N[,M...].
std::vector<int32_t> RowCounts(const std::string& text)
{
    std::vector<int32_t> counts;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(',', start), text.size());
        counts.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
    }
    return counts;
}

void RegisterWorld(int32_t rows, const TSettings& settings)
{
    // Made by the world's first workload that runs and gone after its last,
    // so that one world's files are on disk at a time.
    auto world = std::make_shared<std::unique_ptr<TWorld>>();
    // The reads reopen the bulk table once, also when a filter left out the
    // first of them.
    auto reopened = std::make_shared<bool>(false);
    // The bulk insert builds the table every later workload reads: when a
    // filter left it out, it runs untimed before the first that needs it.
    auto loaded = std::make_shared<bool>(false);
    const std::vector<TWorkload> workloads = AllWorkloads(rows);
    const TWorkload load = workloads.front();
    for (size_t i = 0; i < workloads.size(); ++i) {
        const TWorkload workload = workloads[i];
        const bool last = i + 1 == workloads.size();
        benchmark::RegisterBenchmark(
            (std::to_string(rows) + "/" + settings.Label() + "/" + workload.Name).c_str(),
            [world, reopened, loaded, load, workload, i, last, rows, settings](benchmark::State& state) {
                if (!*world)
                    *world = std::make_unique<TWorld>(rows, settings);
                if (i > 0 && !*loaded)
                    RunPair(**world, load);
                *loaded = true;
                for (auto _ : state) {
                    if (i >= 2 && !*reopened) {
                        OpenBulk(**world);
                        *reopened = true;
                    }
                    TResult result = RunPair(**world, workload);
                    if (!result.Equal)
                        state.SkipWithError("Tarn and SQLite answer differently");
                    const auto ops = static_cast<double>(workload.Operations);
                    state.counters["tarn_ms"] = result.TarnSeconds * 1000;
                    state.counters["sqlite_ms"] = result.SqliteSeconds * 1000;
                    state.counters["tarn_ops_s"] = ops / result.TarnSeconds;
                    state.counters["sqlite_ops_s"] = ops / result.SqliteSeconds;
                    state.counters["ratio"] = result.SqliteSeconds / result.TarnSeconds;
                    if (!result.TarnRun.Latencies.empty()) {
                        state.counters["tarn_p50_us"] = Percentile(result.TarnRun.Latencies, 0.5) * 1e6;
                        state.counters["tarn_p99_us"] = Percentile(result.TarnRun.Latencies, 0.99) * 1e6;
                        state.counters["sqlite_p50_us"] = Percentile(result.SqliteRun.Latencies, 0.5) * 1e6;
                        state.counters["sqlite_p99_us"] = Percentile(result.SqliteRun.Latencies, 0.99) * 1e6;
                    }
                    Results().push_back(std::move(result));
                }
                if (last)
                    world->reset();
            })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

// Both sides did the same operations, so the throughput ratio is the
// inverse ratio of the times. Answers that differ fail the run and leave
// the worst ratio to the workloads that agreed.
int PrintSummary(const std::vector<TSettings>& settingsList)
{
    int status = 0;
    std::printf("\nRatio = Tarn throughput / SQLite throughput (1.0 or more: Tarn as fast or faster).\n");
    const TResult* worst = nullptr;
    std::string world;
    for (const TResult& result : Results()) {
        const std::string heading = std::to_string(result.Rows) + " rows, " + result.Settings;
        if (heading != world) {
            world = heading;
            for (const TSettings& settings : settingsList)
                if (settings.Label() == result.Settings)
                    std::printf("\n%s: %s; %s\n", heading.c_str(), settings.Durability().c_str(),
                                settings.Caches().c_str());
        }
        const double ratio = result.SqliteSeconds / result.TarnSeconds;
        std::printf("  %-40s Tarn %11.3f ms  SQLite %11.3f ms  ratio %8.3f%s\n", result.Workload.c_str(),
                    result.TarnSeconds * 1000, result.SqliteSeconds * 1000, ratio,
                    result.Equal ? "" : "  (answers differ: not counted)");
        if (!result.Equal) {
            status = 1;
            continue;
        }
        if (!worst || ratio < worst->SqliteSeconds / worst->TarnSeconds)
            worst = &result;
    }
    if (worst)
        std::printf("worst ratio: %.3f (%d rows, %s, %s)\n", worst->SqliteSeconds / worst->TarnSeconds, worst->Rows,
                    worst->Settings.c_str(), worst->Workload.c_str());
    else
        std::printf("worst ratio: none (no workload agreed)\n");
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int32_t> rowCounts = {100000, 1000000};
    bool check = false;
    // Only the settings whose label begins so (e.g. "crash-safe/8192KB").
    std::string only;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--check")
            check = true;
        else if (argument.rfind("--rows=", 0) == 0)
            rowCounts = RowCounts(argument.substr(7));
        else if (argument.rfind("--settings=", 0) == 0)
            only = argument.substr(11);
        else
            rest.push_back(argv[i]);
    }
    tarn::StartEngine();
    if (check)
        return RunCheck();
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    std::vector<TSettings> settingsList;
    for (bool powerSafe : {false, true})
        for (int32_t cacheBytes : {TSettings::DefaultSqliteCacheBytes, 8 << 20})
            settingsList.push_back(TSettings{powerSafe, cacheBytes});
    // Each size and setting gets its world; its bulk insert builds the
    // table the later workloads of that world read, so they run in order,
    // once each.
    for (int32_t rows : rowCounts)
        for (const TSettings& settings : settingsList)
            if (settings.Label().rfind(only, 0) == 0)
                RegisterWorld(rows, settings);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return PrintSummary(settingsList);
}
