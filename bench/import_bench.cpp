// CSV import speed: a generated file of five columns (integer, float, date,
// two texts with quotes and separators) through the text importer into an
// in-memory dataset and into an engine table in a temporary folder, beside
// sqlite3's .import of the same file into an in-memory database, in one run;
// rows per second and the ratios. The engine table is written at two sizes,
// to show the rate stays flat as the table grows. A key-matching run
// (append or update by ID) into an unindexed in-memory dataset at two sizes
// shows its time grows linearly. A further workload imports into a dataset
// that keeps no rows, at two sizes, and reports the peak heap the reader and
// the pipeline reach. The last line is the worst of the goal ratios.
#include "import/KVI2TXT.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/CachedDataSet.h"
#include "support/RunProgram.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <new>

#include <unistd.h>

// Heap in use and its peak, counted by every allocation of the process.
namespace {
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};
// Counting costs time, so only the workload that reports the heap counts.
std::atomic<bool> counting{false};

void* Counted(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (!counting)
        return block;
    long long now = heapInUse += static_cast<long long>(malloc_usable_size(block));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void Uncounted(void* block)
{
    if (!block)
        return;
    if (counting)
        heapInUse -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
} // namespace

void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* block) noexcept { Uncounted(block); }
void operator delete[](void* block) noexcept { Uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { Uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { Uncounted(block); }

namespace {

using tavix::db::TFieldType;
using namespace tavix::importer;

constexpr int kRows = 1000000;

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// The file of the given size (with a header line), written once per run.
const std::string& CsvFile(int rows)
{
    static std::map<int, std::string> files;
    auto found = files.find(rows);
    if (found != files.end())
        return found->second;
    const std::string path = Folder().filePath(QString("rows%1.csv").arg(rows)).toStdString();
    std::ofstream out(path, std::ios::binary);
    out << "ID,AMOUNT,DAY,NAME,NOTE\r\n";
    char line[256];
    for (int i = 1; i <= rows; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28;
        std::snprintf(line, sizeof line,
                      "%d,%d.%02d,%04d-%02d-%02d,\"Name %d, \"\"the %dth\"\"\",\"note; %d | tab\tend\"\r\n", i,
                      i % 100000, i % 100, 2000 + i % 25, month, day, i % 5000, i % 97, i);
        out << line;
    }
    return files[rows] = path;
}

void Prepare(TKVImportFromText& importer, tavix::db::TDataSet& destination, const std::string& file)
{
    importer.AnimatedStatus = false;
    importer.Options = {};
    importer.SetDataSet(&destination);
    importer.SourceFileName = file;
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    importer.RowFirst = 2;
    importer.Mode = TImportMode::imAppend;
    importer.CommitCount = 0;
    TKVIDataFormats& formats = importer.DataFormats();
    formats.DecimalSeparator = '.';
    formats.ThousandSeparator = '\0';
    formats.CurrencyString.clear();
    formats.DateOrder = TKVIDateOrder::doYMD;
    formats.DateSeparator = '-';
    formats.FourDigitYear = true;
    importer.SetMappings({"ID=Field1", "AMOUNT=Field2", "DAY=Field3", "NAME=Field4", "NOTE=Field5"});
}

template <class DataSet>
void DefineFields(DataSet& data)
{
    data.FieldDefs().Add("ID", TFieldType::ftInteger);
    data.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
    data.FieldDefs().Add("DAY", TFieldType::ftDate);
    data.FieldDefs().Add("NAME", TFieldType::ftString, 40);
    data.FieldDefs().Add("NOTE", TFieldType::ftString, 40);
}

double tavixRowsPerSecond = 0;
double tarnRowsPerSecond = 0;
double sqliteRowsPerSecond = 0;
std::map<int, double> tarnRowsPerSecondAt;
std::map<int, double> keyMatchRowsPerSecondAt;

void BM_ImportIntoCachedDataSet(benchmark::State& state)
{
    const std::string& file = CsvFile(kRows);
    for (auto _ : state) {
        tavix::db::TCachedDataSet data;
        DefineFields(data);
        data.CreateDataSet();
        TKVImportFromText importer;
        Prepare(importer, data, file);
        const auto start = std::chrono::steady_clock::now();
        importer.Execute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (importer.Statistic().TotalAdded != kRows || importer.Statistic().TotalErrors != 0 ||
            data.RowCount() != kRows) {
            state.SkipWithError("the import did not add every row");
            return;
        }
        tavixRowsPerSecond = kRows / seconds;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// The engine table is written as the import writes it by default: batches
// of CommitCount (300) records, each a transaction of the table's database.
void BM_ImportIntoTarnTable(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const std::string& file = CsvFile(rows);
    for (auto _ : state) {
        QTemporaryDir folder;
        const std::string alias = "dbImportBench" + std::to_string(::getpid());
        tarn::TTarnComponentOwner owner;
        tarn::TTarnDatabase database(&owner);
        database.SetDatabaseName(alias);
        database.SetDirectory(folder.path().toStdString());
        database.SetConnected(true);
        tarn::TTarnTable table(&owner);
        table.SetDatabaseName(alias);
        table.SetTableName("ROWS");
        DefineFields(table);
        table.CreateTable();
        table.Open();
        TKVImportFromText importer;
        Prepare(importer, table, file);
        importer.CommitCount = 300;
        const auto start = std::chrono::steady_clock::now();
        importer.Execute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const int count = table.RecordCount();
        table.Close();
        if (importer.Statistic().TotalAdded != rows || importer.Statistic().TotalErrors != 0 || count != rows) {
            state.SkipWithError("the import did not add every row");
            return;
        }
        tarnRowsPerSecondAt[rows] = rows / seconds;
        if (rows == kRows)
            tarnRowsPerSecond = rows / seconds;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// Append or update by ID: the file's rows into a dataset that holds every
// other one of them already, without an index; the answer is checked (every
// row once, the held ones updated) before the time counts.
void BM_KeyMatchingImport(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const std::string& file = CsvFile(rows);
    for (auto _ : state) {
        tavix::db::TCachedDataSet data;
        DefineFields(data);
        data.CreateDataSet();
        for (int id = 2; id <= rows; id += 2)
            data.AppendRecord({tavix::sys::Variant(id), tavix::sys::Variant(0.0), tavix::sys::Variant::Null(),
                               tavix::sys::Variant("held"), tavix::sys::Variant::Null()});
        TKVImportFromText importer;
        Prepare(importer, data, file);
        importer.Mode = TImportMode::imAppendUpdate;
        importer.DatasetKeys = "ID";
        const auto start = std::chrono::steady_clock::now();
        importer.Execute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const TKVIStatistic& stat = importer.Statistic();
        bool held = false;
        for (data.First(); !data.Eof() && !held; data.Next())
            held = data.FieldByName("NAME")->AsString() == "held";
        if (stat.TotalAdded != (rows + 1) / 2 || stat.TotalUpdated != rows / 2 || stat.TotalErrors != 0 ||
            data.RowCount() != rows || held) {
            state.SkipWithError("the key-matching import did not leave every row once, updated");
            return;
        }
        keyMatchRowsPerSecondAt[rows] = rows / seconds;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_SqliteImport(benchmark::State& state)
{
    const std::string& file = CsvFile(kRows);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tavix::test::ProgramRun run = tavix::test::RunProgram(
            "sqlite3", {"-batch", ":memory:",
                        "CREATE TABLE t(ID INTEGER, AMOUNT REAL, DAY TEXT, NAME TEXT, NOTE TEXT);",
                        ".import --csv --skip 1 " + file + " t", "SELECT count(*) FROM t;"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!run.Succeeded() || std::stoi(run.Output) != kRows) {
            state.SkipWithError(("sqlite3 failed: " + run.ErrorOutput + run.Output).c_str());
            return;
        }
        sqliteRowsPerSecond = kRows / seconds;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// Keeps no row: what stays on the heap is the reader's and the pipeline's.
class TDiscardingDataSet : public tavix::db::TCachedDataSet {
public:
    int Posted = 0;

protected:
    void InternalPost() override
    {
        TDataSet::InternalPost();
        ++Posted;
    }
};

void BM_ImportIntoDiscardingDataSet(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const std::string& file = CsvFile(rows);
    long long peak = 0;
    for (auto _ : state) {
        TDiscardingDataSet data;
        DefineFields(data);
        data.CreateDataSet();
        TKVImportFromText importer;
        Prepare(importer, data, file);
        heapInUse = 0;
        heapPeak = 0;
        counting = true;
        importer.Execute();
        counting = false;
        peak = heapPeak.load();
        if (data.Posted != rows) {
            state.SkipWithError("the import did not post every row");
            return;
        }
    }
    state.counters["peak_heap_KiB"] = double(peak) / 1024.0;
    state.counters["rows"] = rows;
}

BENCHMARK(BM_ImportIntoCachedDataSet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ImportIntoTarnTable)->Arg(100000)->Arg(kRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SqliteImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_KeyMatchingImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ImportIntoDiscardingDataSet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (tavixRowsPerSecond > 0 && sqliteRowsPerSecond > 0)
        std::printf("\ntext importer into TCachedDataSet: %.0f rows/s; sqlite3 .import into :memory:: %.0f rows/s; "
                    "ratio (Tavix / sqlite3): %.2f\n",
                    tavixRowsPerSecond, sqliteRowsPerSecond, tavixRowsPerSecond / sqliteRowsPerSecond);
    if (tarnRowsPerSecond > 0 && tavixRowsPerSecond > 0 && sqliteRowsPerSecond > 0)
        std::printf("text importer into TTarnTable: %.0f rows/s; ratio (TTarnTable / TCachedDataSet): %.2f; "
                    "ratio (TTarnTable / sqlite3): %.2f\n",
                    tarnRowsPerSecond, tarnRowsPerSecond / tavixRowsPerSecond, tarnRowsPerSecond / sqliteRowsPerSecond);
    if (keyMatchRowsPerSecondAt.size() == 2)
        std::printf("key-matching import (append/update) into an unindexed dataset: %.0f rows/s at 10^4, %.0f at "
                    "10^5; ratio (10^5 / 10^4, 1.0 is linear time): %.2f\n",
                    keyMatchRowsPerSecondAt[10000], keyMatchRowsPerSecondAt[100000],
                    keyMatchRowsPerSecondAt[100000] / keyMatchRowsPerSecondAt[10000]);
    // The goals: into Tarn at least half sqlite3's rate, into memory at least
    // sqlite3's, and the Tarn rate at 10^6 at least 0.8 of the one at 10^5.
    if (tarnRowsPerSecondAt.size() == 2 && tavixRowsPerSecond > 0 && sqliteRowsPerSecond > 0) {
        const double flatness = tarnRowsPerSecondAt[kRows] / tarnRowsPerSecondAt[100000];
        std::printf("text importer into TTarnTable: %.0f rows/s at 10^5, %.0f at 10^6; ratio (10^6 / 10^5): %.2f\n",
                    tarnRowsPerSecondAt[100000], tarnRowsPerSecondAt[kRows], flatness);
        const std::pair<double, const char*> ratios[] = {
            {tarnRowsPerSecond / sqliteRowsPerSecond / 0.5, "into Tarn / sqlite3, goal 0.5"},
            {tavixRowsPerSecond / sqliteRowsPerSecond, "into memory / sqlite3, goal 1.0"},
            {flatness / 0.8, "Tarn at 10^6 / at 10^5, goal 0.8"},
        };
        const auto worst = *std::min_element(std::begin(ratios), std::end(ratios),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
        std::printf("worst ratio: %.2f (%s)\n", worst.first, worst.second);
    }
    benchmark::Shutdown();
    return 0;
}
