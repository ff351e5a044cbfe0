// CSV import speed: a generated file of five columns (integer, float, date,
// two texts with quotes and separators) through the text importer into an
// in-memory dataset and into an engine table in a temporary folder, beside
// sqlite3's .import of the same file into an in-memory database, in one run;
// rows per second and the ratios. A second
// workload imports into a dataset that keeps no rows, at two sizes, and
// reports the peak heap the reader and the pipeline reach.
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

// The engine table is written with the engine's own defaults: each posted
// record goes to its data file, no transaction around the run.
void BM_ImportIntoTarnTable(benchmark::State& state)
{
    const std::string& file = CsvFile(kRows);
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
        const auto start = std::chrono::steady_clock::now();
        importer.Execute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const int count = table.RecordCount();
        table.Close();
        if (importer.Statistic().TotalAdded != kRows || importer.Statistic().TotalErrors != 0 || count != kRows) {
            state.SkipWithError("the import did not add every row");
            return;
        }
        tarnRowsPerSecond = kRows / seconds;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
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
BENCHMARK(BM_ImportIntoTarnTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SqliteImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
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
    benchmark::Shutdown();
    return 0;
}
