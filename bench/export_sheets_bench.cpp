// BIFF export speed: 20 columns of numbers and labels from a cached dataset
// through the Excel writer, beside libxlsxwriter (constant-memory mode)
// writing the same cells to .xlsx in the same run; cells per second of both,
// their ratio, and the memory each run adds at its peak.
#include "export/KVE2XLS.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;
using namespace tavix::exporter;

// MakeSheetData, WriteXlsx and the cell count all use this width.
constexpr int kColumns = 20;

std::unique_ptr<tavix::db::TCachedDataSet> MakeSheetData(int rows)
{
    auto data = std::make_unique<tavix::db::TCachedDataSet>();
    // Even columns are floats and odd ones strings. WriteXlsx relies on the same parity to choose
    // between number and string cells.
    for (int c = 0; c < kColumns; ++c) {
        if (c % 2 == 0)
            data->FieldDefs().Add("N" + std::to_string(c), TFieldType::ftFloat);
        else
            data->FieldDefs().Add("S" + std::to_string(c), TFieldType::ftString, 24);
    }
    data->Open();
    tavix::db::TVariantArray values(kColumns);
    for (int i = 0; i < rows; ++i) {
        // Row 1000 has 252 in column 2 and "Label 26" in column 3, since 1000 % 977 is 23. Label
        // numbers stay within 1 to 995, so the texts repeat down the sheet.
        for (int c = 0; c < kColumns; ++c)
            values[std::size_t(c)] = c % 2 == 0 ? Variant(i * 0.25 + c) : Variant("Label " + std::to_string(i % 977 + c));
        data->AppendRecord(values);
    }
    data->First();
    return data;
}

long StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The key includes its colon and must start the line. stol skips the padding after it and
    // stops at the unit; a missing key gives -1.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// The resident memory a piece of work adds at its peak: the peak mark is
// reset first, so the dataset built before does not count.
long AddedPeakKiB(const std::function<void()>& work)
{
    // On Linux, writing 5 here resets VmHWM to the current resident size. The temporary stream
    // closes at the end of the statement, so the reset is done before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusKiB("VmRSS:");
    work();
    // With 100,000 KiB resident before and a peak of 130,000, the work added 30,000.
    return StatusKiB("VmHWM:") - before;
}

void WriteXls(tavix::db::TCachedDataSet& data, const std::string& path, benchmark::State& state)
{
    TKVExportToXLS writer;
    writer.AnimatedStatus = false;
    writer.Options = {};
    writer.ColumnSource = TColumnSource::csDataSet;
    writer.SetDataSet(&data);
    writer.FileName = path;
    writer.Execute();
    if (writer.Statistic.Result != TKVEResult::erCompleted)
        state.SkipWithError("export failed");
}

void WriteXlsx(tavix::db::TCachedDataSet& data, const std::string& path, benchmark::State& state)
{
    lxw_workbook_options options{};
    // In this mode libxlsxwriter flushes a row once a later one starts, so cells must arrive in
    // row order, as the loop below delivers them.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    tavix::db::TField* fields[kColumns];
    for (int c = 0; c < kColumns; ++c)
        fields[c] = data.Fields()[c];
    lxw_row_t row = 0;
    // Starts from the first record wherever the previous export left the cursor. Sheet rows count
    // from 0, with no heading row.
    for (data.First(); !data.Eof(); data.Next(), ++row) {
        for (int c = 0; c < kColumns; ++c) {
            if (c % 2 == 0)
                worksheet_write_number(sheet, row, lxw_col_t(c), fields[c]->AsFloat(), nullptr);
            else
                worksheet_write_string(sheet, row, lxw_col_t(c), fields[c]->AsString().c_str(), nullptr);
        }
    }
    // This call writes the file and frees the workbook, so book and sheet are unusable afterwards.
    if (workbook_close(book) != LXW_NO_ERROR)
        state.SkipWithError("xlsx failed");
}

void BM_XlsWriterBesideXlsx(benchmark::State& state)
{
    int rows = int(state.range(0));
    auto data = MakeSheetData(rows);
    QTemporaryDir dir;
    double cells = double(rows) * kColumns;
    double xlsSeconds = 0, xlsxSeconds = 0;
    long xlsPeak = 0, xlsxPeak = 0;
    for (auto _ : state) {
        // Results are assigned, not summed, so they describe the last iteration; the registration
        // asks for exactly one.
        auto timed = [](const std::function<void()>& work, double& seconds, long& peak) {
            auto start = std::chrono::steady_clock::now();
            peak = AddedPeakKiB(work);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        timed([&] { WriteXls(*data, dir.filePath("out.xls").toStdString(), state); }, xlsSeconds, xlsPeak);
        timed([&] { WriteXlsx(*data, dir.filePath("out.xlsx").toStdString(), state); }, xlsxSeconds, xlsxPeak);
    }
    state.counters["xls_cells_per_s"] = cells / xlsSeconds;
    state.counters["xlsx_cells_per_s"] = cells / xlsxSeconds;
    // Both sides write the same cells, so the speed ratio is the inverse time ratio: 2 s for xls
    // against 3 s for xlsx gives 1.5.
    state.counters["xls_over_xlsx"] = xlsxSeconds / xlsSeconds;
    state.counters["xls_added_peak_KiB"] = double(xlsPeak);
    state.counters["xlsx_added_peak_KiB"] = double(xlsxPeak);
}

// The larger size is 50,000 rows of 20 columns, a million cells.
BENCHMARK(BM_XlsWriterBesideXlsx)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
