// The wizards' own path against the bare writer and importer, on an engine
// table. Export: the grid's record source through the export monitor with
// its progress window (what the export wizard runs once the user presses
// Execute) beside the text writer reading the table directly. Import: a CSV
// file through the text importer with the progress window and counters into
// a table shown in a grid, beside the same importer without them. Prints rows
// per second and, at the end, each path's throughput over the bare one's
// (1.0: the path costs nothing; the goal is at least 0.5, within twice the
// bare time) and the worst of those ratios.
#include "export/ExportMonitor.h"
#include "export/KVE2TXT.h"
#include "import/KVI2TXT.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// Sizes the source table and the CSV file alike, and the rates are computed from it, so every case
// must handle exactly this many rows.
constexpr int kRows = 100000;

// Seconds per run of each case, by name.
std::map<std::string, double>& Seconds()
{
    // Filled by Record while the benchmarks run and read by main afterwards. The names used as
    // keys must match those paired in main.
    static std::map<std::string, double> seconds;
    return seconds;
}

// An engine table of five typed columns in a scratch folder.
class Table {
public:
    // The table finds its database by name, so the database is named and connected first. Each
    // table gets a database name of its own, which lets SOURCE and TARGET share one folder.
    Table(const std::string& folder, const std::string& name, int rows)
    {
        database_ = std::make_unique<tarn::TTarnDatabase>(&owner_);
        database_->SetDatabaseName("dbBench" + name);
        database_->SetDirectory(folder);
        database_->SetConnected(true);
        table_ = std::make_unique<tarn::TTarnTable>(&owner_);
        table_->SetName(name);
        table_->SetDatabaseName("dbBench" + name);
        table_->SetTableName(name);
        // This order is also the order of the values in AppendRecord below; ID is the one field
        // added with a fourth argument.
        table_->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table_->FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
        table_->FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table_->FieldDefs().Add("DAY", TFieldType::ftDate);
        table_->FieldDefs().Add("FLAG", TFieldType::ftBoolean);
        table_->CreateTable();
        table_->Open();
        // Row 1001 gets AMOUNT 250.25, NAME "Name 1", DAY 45271 (1001 % 365 is 271) and FLAG
        // false.
        for (int i = 0; i < rows; ++i)
            table_->AppendRecord({Variant(i), Variant(i * 0.25), Variant("Name " + std::to_string(i % 1000)),
                                  Variant(tavix::sys::TDateTime(45000 + i % 365)), Variant(i % 2 == 0)});
        // Appending moves the table along, so it is put back on its first row for the exports.
        table_->First();
    }
    ~Table()
    {
        // The table goes before the database it works through. The owner, to which both were given
        // a pointer, is declared first and so outlives them.
        table_.reset();
        database_.reset();
    }
    tarn::TTarnTable& Get() { return *table_; }

private:
    tarn::TTarnComponentOwner owner_;
    std::unique_ptr<tarn::TTarnDatabase> database_;
    std::unique_ptr<tarn::TTarnTable> table_;
};

// Holds the filled source table for the exports, and the empty target and CSV file for the
// imports. The folder is declared before the tables because they are created in it, and because
// reverse destruction then closes them before QTemporaryDir deletes it.
struct Scratch {
    Scratch() : source(dir.path().toStdString(), "SOURCE", kRows), target(dir.path().toStdString(), "TARGET", 0)
    {
        csv = dir.filePath("rows.csv").toStdString();
        std::ofstream out(csv, std::ios::binary);
        // Four columns without DAY; row 3 is 3,0.75,Name 3,False. RunImport maps them by position.
        for (int i = 0; i < kRows; ++i)
            out << i << ',' << i * 0.25 << ",Name " << i % 1000 << ',' << (i % 2 == 0 ? "True" : "False") << "\r\n";
    }
    QTemporaryDir dir;
    Table source;
    Table target;
    std::string csv;
};

// The first call appends the 100,000 source rows and writes the CSV. The benchmarks call it before
// their loop, so whichever runs first is not charged for it.
Scratch& Data()
{
    static Scratch scratch;
    return scratch;
}

// Stores the caller's own measurement for the summary and derives the rate from it: 0.5 s gives
// 200,000 rows per second.
void Record(benchmark::State& state, const std::string& name, double seconds)
{
    Seconds()[name] = seconds;
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) / seconds);
}

// The bare side of the export comparison: no progress display, no options, and rows taken from the
// dataset without a grid.
void ExportWriterOnly(benchmark::State& state)
{
    Scratch& data = Data();
    for (auto _ : state) {
        // The clock also covers making and configuring the writer, as it does for the monitor in
        // ExportWizardPath, so both cases count the same kind of work.
        const auto start = std::chrono::steady_clock::now();
        tavix::exporter::TKVExportToText writer;
        writer.AnimatedStatus = false;
        writer.Options = {};
        writer.Separator = ',';
        writer.ColumnSource = tavix::exporter::TColumnSource::csDataSet;
        writer.SetDataSet(&data.source.Get());
        writer.FileName = data.dir.filePath("writer.txt").toStdString();
        writer.Execute();
        Record(state, "export writer", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void ExportWizardPath(benchmark::State& state)
{
    Scratch& data = Data();
    tavix::db::TDataSource source;
    source.SetDataSet(&data.source.Get());
    tavix::ui::TDBGrid grid;
    grid.resize(600, 300);
    grid.SetDataSource(&source);
    grid.show();
    // Lets the grid handle its pending show and paint events now, so that they do not fall into
    // the measured export.
    QApplication::processEvents();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tavix::exporter::TKVExportMonitor monitor;
        monitor.SetTableType(tavix::exporter::TTableTypeExport::teText);
        monitor.AnimatedStatus = true;
        // The message option is taken out because nobody is present to answer a message during the
        // run.
        monitor.Options.Exclude(tavix::exporter::TKVOption::soShowMessage);
        monitor.Separator = ',';
        // Rows come through the grid here, where the bare writer reads the dataset. The separator
        // is the same comma in both.
        monitor.ColumnSource = tavix::exporter::TColumnSource::csDBGrid;
        monitor.SetDBGrid(&grid);
        monitor.FileName = data.dir.filePath("wizard.txt").toStdString();
        monitor.RunExport(false);
        Record(state, "export wizard path",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The table in Data() lives on after this function, while the source and grid are locals, so
    // the link is cut before they are destroyed.
    source.SetDataSet(nullptr);
}

// Runs the same import for both cases; `wizardPath` alone decides whether the target is shown in a
// grid and whether progress is displayed, so the difference in time comes from those.
void RunImport(benchmark::State& state, const std::string& name, bool wizardPath)
{
    Scratch& data = Data();
    tavix::db::TDataSource source;
    tavix::ui::TDBGrid grid;
    // Without the wizard path the source and grid exist but are never connected or shown, so the
    // table has no grid to keep up to date.
    if (wizardPath) {
        source.SetDataSet(&data.target.Get());
        grid.resize(600, 300);
        grid.SetDataSource(&source);
        grid.show();
        QApplication::processEvents();
    }
    for (auto _ : state) {
        // Emptying the target is kept out of the benchmark's own time. The ratio in main does not
        // depend on the pause, since it uses the clock started below.
        state.PauseTiming();
        data.target.Get().Close();
        // Each run must start from an empty table, or a repeat would import on top of the previous
        // rows.
        data.target.Get().ClearTable();
        data.target.Get().Open();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tavix::importer::TKVImportFromText importer;
        importer.AnimatedStatus = wizardPath;
        // The statistics window has to close by itself, since no user is there to close it. The
        // bare case clears the options instead.
        if (wizardPath)
            importer.Options.Include(tavix::importer::TKVIOption::soAutoCloseStatistic);
        else
            importer.Options = {};
        importer.SetDataSet(&data.target.Get());
        importer.SourceFileName = data.csv;
        importer.SetFieldDelimiter(tavix::importer::TKVIFieldDelimiter::fdComma);
        // Field1 to Field4 are the CSV's columns by position. DAY has no mapping because the file
        // has no such column, so FLAG, fifth in the table, takes Field4.
        importer.SetMappings({"ID=Field1", "AMOUNT=Field2", "NAME=Field3", "FLAG=Field4"});
        importer.Execute();
        Record(state, name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    source.SetDataSet(nullptr);
}

void ImportImporterOnly(benchmark::State& state) { RunImport(state, "import importer", false); }
void ImportWizardPath(benchmark::State& state) { RunImport(state, "import wizard path", true); }

// One iteration per case, since a single run already handles all 100,000 rows. Both exports only
// read the source, so the second finds the same rows as the first.
BENCHMARK(ExportWriterOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportWizardPath)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportImporterOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportWizardPath)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin. With "offscreen" the grid and progress windows work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::map<std::string, double>& seconds = Seconds();
    double worst = 0;
    std::string worstName;
    for (const auto& [path, bare] : {std::pair<const char*, const char*>{"export wizard path", "export writer"},
                                     {"import wizard path", "import importer"}}) {
        // count is asked first because operator[] would insert a missing name with 0 seconds. A
        // pair with one case filtered out is skipped.
        if (!seconds.count(path) || !seconds.count(bare) || seconds[path] <= 0)
            continue;
        // Both cases handle the same number of rows, so the inverse ratio of times is the ratio of
        // throughputs: 2 s bare against 2.5 s gives 0.80, or 40,000 against 50,000 rows per
        // second.
        const double ratio = seconds[bare] / seconds[path];
        // An empty name marks that no ratio has been seen yet. The starting value of 0 could not
        // serve, as no ratio would fall below it.
        if (worstName.empty() || ratio < worst) {
            worst = ratio;
            worstName = path;
        }
        std::printf("%s: %.0f rows/s, %s: %.0f rows/s, ratio: %.2f\n", path, kRows / seconds[path], bare,
                    kRows / seconds[bare], ratio);
    }
    std::printf("worst ratio: %.2f (%s)\n", worst, worstName.c_str());
    return 0;
}
