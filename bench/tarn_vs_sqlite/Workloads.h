// The workloads both engines run: each names what it does, how many
// operations its time covers, and one function per engine answering with
// one number (rows or counts folded together) that the other must match.
#pragma once

#include "SqliteSide.h"
#include "TarnSide.h"

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarnbench {

using Clock = std::chrono::steady_clock;

struct TWorld {
    TWorld(int32_t rows, const TSettings& settings)
        : Rows(rows), Settings(settings), Tarn(Scratch.Path(), settings),
          Sqlite(Scratch.Path() + "/bench.db", settings)
    {
    }
    int32_t Rows;
    TSettings Settings;
    TScratch Scratch;
    TTarnSide Tarn;
    TSqliteSide Sqlite;
};

// One side's run: its answer (rows or counts folded into one number) and
// the times of single operations, when it has them.
struct TRun {
    int64_t Answer = 0;
    std::vector<double> Latencies;
};

struct TWorkload {
    std::string Name;
    int64_t Operations;  // for throughput
    std::function<TRun(TWorld&)> Tarn;
    std::function<TRun(TWorld&)> Sqlite;
};

inline double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::vector<int32_t> Probes(int32_t rows, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int32_t> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(rows)));
    return probes;
}

// Inserts, lookups, range scans, counts and record-number jumps on the
// table the first of them (the bulk insert) fills.
std::vector<TWorkload> KeyWorkloads(int32_t rows);
// Expression filters against WHERE, through an index and without one.
std::vector<TWorkload> FilterWorkloads(int32_t rows);
// A table with a 1-4 KB memo per row: insert, lookups, a scan.
std::vector<TWorkload> MemoWorkloads(int32_t rows);
// One writer appending beside two readers, each on its own thread with its
// own connection; reported apart. Changes the bulk table, so it runs last.
TWorkload WriterWithReaders();

} // namespace tarnbench
