// The engine's cursor layer beside SQLite's C library on the same generated
// rows, in the same run: inserts, point lookups, range scans, counts,
// record-number jumps, filtered scans, memo rows and one writer beside two
// readers, at two matched durability settings and two cache sizes. Every
// workload checks that both engines return the same rows or counts; a
// mismatch fails the run. --check runs every workload once on 10,000 rows
// and only compares; --rows=N picks the table size, --settings=LABEL runs
// only the settings whose label begins so.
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
        TSettings settings{powerSafe, false};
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

} // namespace

int main(int argc, char** argv)
{
    int32_t rows = 100000;
    bool check = false;
    // Only the settings whose label begins so (e.g. "crash-safe/8MB").
    std::string only;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--check")
            check = true;
        else if (argument.rfind("--rows=", 0) == 0)
            rows = std::stoi(argument.substr(7));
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
    // Each setting gets its world; its bulk insert builds the table the
    // later workloads of that world read, so they run in order, once each.
    for (bool powerSafe : {false, true}) {
        for (bool bigCaches : {false, true}) {
            const TSettings settings{powerSafe, bigCaches};
            if (settings.Label().rfind(only, 0) != 0)
                continue;
            auto world = std::make_shared<TWorld>(rows, settings);
            // The reads reopen the bulk table once, also when a filter left
            // out the first of them.
            auto reopened = std::make_shared<bool>(false);
            const std::vector<TWorkload> workloads = AllWorkloads(rows);
            for (size_t i = 0; i < workloads.size(); ++i) {
                const TWorkload workload = workloads[i];
                benchmark::RegisterBenchmark(
                    (settings.Label() + "/" + workload.Name).c_str(),
                    [world, reopened, workload, i](benchmark::State& state) {
                        for (auto _ : state) {
                            if (i >= 2 && !*reopened) {
                                OpenBulk(*world);
                                *reopened = true;
                            }
                            TResult result = RunPair(*world, workload);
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
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = 0;
    std::printf("\n%d rows. Ratio = Tarn throughput / SQLite throughput (1.0 or more: Tarn as fast or faster).\n",
                rows);
    std::string settings;
    for (const TResult& result : Results()) {
        if (result.Settings != settings) {
            settings = result.Settings;
            std::printf("\n%s: %s\n", settings.c_str(),
                        TSettings{settings.rfind("power", 0) == 0, false}.Durability().c_str());
        }
        std::printf("  %-40s Tarn %11.3f ms  SQLite %11.3f ms  ratio %8.3f%s\n", result.Workload.c_str(),
                    result.TarnSeconds * 1000, result.SqliteSeconds * 1000,
                    result.SqliteSeconds / result.TarnSeconds, result.Equal ? "" : "  (answers differ)");
        if (!result.Equal)
            status = 1;
    }
    return status;
}
