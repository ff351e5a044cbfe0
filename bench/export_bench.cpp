// CSV export speed: a dataset of five typed columns through the text writer,
// beside a plain buffered loop writing the same bytes; rows per second, the
// ratio, and the peak resident memory after each size. Both sides' files
// must hold the same bytes before the rates count. The last line is the goal
// ratio at a million rows: the writer's rate over the loop's, over 0.6.
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;
using namespace tavix::exporter;

std::unique_ptr<tavix::db::TCachedDataSet> MakeData(int rows)
{
    // Values depend on the row number alone, so both benchmarks, each building its own dataset,
    // export equal data. Row 5 holds 5, 1.25, "Name 5", day 45005 and false.
    auto data = std::make_unique<tavix::db::TCachedDataSet>();
    data->FieldDefs().Add("Id", TFieldType::ftInteger);
    data->FieldDefs().Add("Amount", TFieldType::ftFloat);
    data->FieldDefs().Add("Name", TFieldType::ftString, 20);
    data->FieldDefs().Add("Day", TFieldType::ftDate);
    data->FieldDefs().Add("Flag", TFieldType::ftBoolean);
    data->Open();
    for (int i = 0; i < rows; ++i)
        data->AppendRecord({Variant(i), Variant(i * 0.25), Variant("Name " + std::to_string(i % 1000)),
                            Variant(tavix::sys::TDateTime(45000 + i % 365)), Variant(i % 2 == 0)});
    data->First();
    return data;
}

// Rows per second at each size, by workload, as timed by the library.
std::map<std::string, std::map<int, double>> rates;
// A digest of the file each workload wrote at each size, read after its timing.
std::map<std::string, std::map<int, std::size_t>> digests;

// Loads the whole file and hashes it. Equal bytes give equal digests within one run of the
// program, which is all main needs; std::hash values are not meant to be kept between runs.
std::size_t FileDigest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::hash<std::string>{}(bytes.str());
}

// The figure is the process's high-water mark and never falls, so it also covers the dataset and
// whatever ran earlier.
long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_TextWriter(benchmark::State& state)
{
    int rows = int(state.range(0));
    auto data = MakeData(rows);
    QTemporaryDir dir;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TKVExportToText writer;
        writer.AnimatedStatus = false;
        writer.Options = {};
        // Separator and qualifier have to agree with the commas and quotes that BM_PlainLoop
        // writes by hand, or main finds different digests and gives no ratio.
        writer.Separator = ',';
        writer.TextQualifier = '"';
        writer.ColumnSource = TColumnSource::csDataSet;
        // The writer gets a plain pointer; the dataset is declared outside the loop and so
        // outlives every writer.
        writer.SetDataSet(data.get());
        writer.FileName = dir.filePath("out.csv").toStdString();
        writer.Execute();
        if (writer.Statistic.Result != TKVEResult::erCompleted)
            state.SkipWithError("export failed");
        // The hand-kept clock stops before FileDigest reads the file back, so the rates map holds
        // export time alone.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        digests["csv"][rows] = FileDigest(writer.FileName);
    }
    rates["csv"][rows] = double(rows) * double(state.iterations()) / seconds;
    // This counter divides by the library's own time for the loop, which spans the digest too, so
    // it can differ from the figure in the rates map.
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["peak_KiB"] = double(PeakKiB());
}

// The same bytes from the same dataset without the export machinery.
void BM_PlainLoop(benchmark::State& state)
{
    int rows = int(state.range(0));
    auto data = MakeData(rows);
    QTemporaryDir dir;
    std::string path = dir.filePath("plain.csv").toStdString();
    tavix::db::TField* f[5];
    const char* names[5] = {"Id", "Amount", "Name", "Day", "Flag"};
    // Fields are looked up once, before timing; each later AsString call reads the record the
    // cursor is on.
    for (int i = 0; i < 5; ++i)
        f[i] = data->FieldByName(names[i]);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Binary mode keeps the line ends as the two bytes written below.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::string line;
        // The previous pass ends at Eof, so each pass has to rewind.
        data->First();
        while (!data->Eof()) {
            // One string serves all rows, so its buffer can be reused instead of allocated per
            // row.
            line.clear();
            line += f[0]->AsString();
            line += ',';
            line += f[1]->AsString();
            // Only the name is quoted. The generated names contain no quotes, so nothing needs
            // escaping.
            line += ",\"";
            line += f[2]->AsString();
            line += "\",";
            line += f[3]->AsString();
            line += ',';
            line += f[4]->AsString();
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), file);
            data->Next();
        }
        // Closing inside the timed span counts the flush of the last buffered bytes.
        std::fclose(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        digests["plain"][rows] = FileDigest(path);
    }
    rates["plain"][rows] = double(rows) * double(state.iterations()) / seconds;
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TextWriter)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A size that did not run, for instance because of a benchmark filter, reads as 0 here, and
    // the ratio is then not printed.
    const double csv = rates["csv"][1000000], plain = rates["plain"][1000000];
    // Only sizes that both workloads wrote are compared. Looking up "plain" may insert an empty
    // entry, but std::map leaves the inner map being walked in place.
    for (const auto& [rows, digest] : digests["csv"])
        if (digests["plain"].count(rows) && digests["plain"][rows] != digest) {
            std::printf("\nthe writer's file and the plain loop's differ at %d rows: no ratio\n", rows);
            benchmark::Shutdown();
            return 1;
        }
    if (csv > 0 && plain > 0) {
        std::printf("\nCSV writer: %.0f rows/s (goal 1500000); plain loop: %.0f rows/s; ratio: %.2f\n", csv, plain,
                    csv / plain);
        // Rates of 1,200,000 and 2,000,000 rows give 0.60 / 0.6 = 1.00, so 1 or more meets the
        // goal.
        std::printf("worst ratio: %.2f (CSV writer / plain loop at 10^6 rows, goal 0.6)\n", csv / plain / 0.6);
    }
    benchmark::Shutdown();
    return 0;
}
