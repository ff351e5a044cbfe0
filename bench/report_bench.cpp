// The table report over 100,000 rows of six columns shown by a data grid:
// preparing (layout and recording, one bar: a sheet per page) and exporting
// the sheets to one PDF file, beside the same sheets played into QPrinter's
// PDF output. States pages per second, bytes per sheet and the peak resident
// memory of each phase (the peak is reset before each one), and the ratio of
// the exporter to QPrinter. Rates are over processor time; the program is
// single-threaded.
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/DBGrid.h"
#include "report/KVRAuto.h"
#include "report/emf/MetafilePlayer.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace tavix;
using sys::Variant;

namespace {

constexpr int kRows = 100000;

// The process's peak resident set in MiB since the last reset.
double PeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TState {
    db::TCachedDataSet data;
    db::TDataSource source;
    std::unique_ptr<ui::TDBGrid> grid;
    std::unique_ptr<report::TKVPrintData> report;
    QTemporaryDir folder;
    double prepareSeconds = 0, exportSeconds = 0, playerSeconds = 0;
    double preparePeak = 0, exportPeak = 0, playerPeak = 0;
    double sheetBytes = 0;
    qint64 pdfBytes = 0, playerBytes = 0;
    int pages = 0;
};

TState& State()
{
    static TState* state = [] {
        auto* s = new TState;
        using db::TFieldType;
        s->data.FieldDefs().Add("ID", TFieldType::ftInteger);
        s->data.FieldDefs().Add("Name", TFieldType::ftString, 20);
        s->data.FieldDefs().Add("Sold", TFieldType::ftDate);
        s->data.FieldDefs().Add("Weight", TFieldType::ftFloat);
        s->data.FieldDefs().Add("Price", TFieldType::ftCurrency);
        s->data.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        s->data.Open();
        const double start = sys::EncodeDate(2020, 1, 1);
        for (int i = 1; i <= kRows; ++i)
            s->data.AppendRecord({Variant(i), Variant("Article " + std::to_string(i)),
                                  Variant::FromDate(start + i % 1000), Variant(i * 0.125),
                                  Variant(sys::Currency::FromDouble(double(i % 5000) + 0.99)), Variant(i % 3 == 0)});
        s->data.First();
        s->source.SetDataSet(&s->data);
        s->grid = std::make_unique<ui::TDBGrid>();
        s->grid->resize(800, 400);
        s->grid->SetDataSource(&s->source);
        for (int c = 0; c < s->grid->Columns().Count(); ++c)
            s->grid->Columns()[c]->SetWidth(110);
        s->report = std::make_unique<report::TKVPrintData>();
        s->report->AnimatedStatus = false;
        s->report->PrinterSetting.SetPaperSizeWidth(793);
        s->report->PrinterSetting.SetPaperSizeHeight(1122);
        s->report->SetDBGrid(s->grid.get());
        s->report->SetDataSet(&s->data);
        return s;
    }();
    return *state;
}

// The process's processor time: on a shared machine the wall clock also
// counts the time other programs hold the core.
double CpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double Seconds(double since)
{
    return CpuNow() - since;
}

void BM_Prepare(benchmark::State& bench)
{
    TState& s = State();
    for (auto _ : bench) {
        ResetPeak();
        const double start = CpuNow();
        s.report->Prepare();
        s.prepareSeconds = Seconds(start);
        s.preparePeak = PeakMiB();
    }
    s.pages = int(s.report->Pages().size());
    double bytes = 0;
    for (const report::TPageInfo& page : s.report->Pages())
        bytes += double(page.MetafileBytes().size());
    s.sheetBytes = bytes / std::max(s.pages, 1);
    bench.counters["sheets"] = s.pages;
    bench.counters["bars"] = s.report->BarCount();
    bench.counters["pages_per_s"] = s.pages / s.prepareSeconds;
    bench.counters["bytes_per_sheet"] = s.sheetBytes;
    bench.counters["peak_MiB"] = s.preparePeak;
}

void BM_ExportPdf(benchmark::State& bench)
{
    TState& s = State();
    const QString file = s.folder.filePath("table.pdf");
    for (auto _ : bench) {
        ResetPeak();
        const double start = CpuNow();
        s.report->Export(file, false, QStringLiteral("TKVRExportToPDF"));
        s.exportSeconds = Seconds(start);
        s.exportPeak = PeakMiB();
    }
    s.pdfBytes = QFile(file).size();
    bench.counters["pages_per_s"] = s.pages / s.exportSeconds;
    bench.counters["pdf_bytes"] = double(s.pdfBytes);
    bench.counters["peak_MiB"] = s.exportPeak;
}

void BM_QPrinterPdf(benchmark::State& bench)
{
    TState& s = State();
    const QString file = s.folder.filePath("player.pdf");
    for (auto _ : bench) {
        ResetPeak();
        const double start = CpuNow();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        QPainter painter(&printer);
        const QRect target = painter.viewport();
        painter.setWindow(0, 0, 793, 1122);
        painter.setViewport(target);
        report::emf::TMetafilePlayer player;
        bool first = true;
        for (const report::TPageInfo& page : s.report->Pages()) {
            if (!first)
                printer.newPage();
            first = false;
            const std::vector<std::uint8_t> bytes = page.MetafileBytes();
            player.Play(bytes, painter);
        }
        painter.end();
        s.playerSeconds = Seconds(start);
        s.playerPeak = PeakMiB();
    }
    s.playerBytes = QFile(file).size();
    bench.counters["pages_per_s"] = s.pages / s.playerSeconds;
    bench.counters["pdf_bytes"] = double(s.playerBytes);
    bench.counters["peak_MiB"] = s.playerPeak;
}

BENCHMARK(BM_Prepare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPdf)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPrinterPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const TState& s = State();
    if (s.pages > 0 && s.exportSeconds > 0 && s.playerSeconds > 0) {
        std::printf("\n%d rows, %d sheets (%.0f bytes each)\n", kRows, s.pages, s.sheetBytes);
        std::printf("prepare:          %8.1f pages/s  peak %6.1f MiB (goal >= 200 pages/s, < 200 MiB)\n",
                    s.pages / s.prepareSeconds, s.preparePeak);
        std::printf("export to PDF:    %8.1f pages/s  peak %6.1f MiB  %lld bytes (goal >= 150 pages/s, < 400 MiB)\n",
                    s.pages / s.exportSeconds, s.exportPeak, static_cast<long long>(s.pdfBytes));
        std::printf("QPrinter PDF:     %8.1f pages/s  peak %6.1f MiB  %lld bytes\n", s.pages / s.playerSeconds,
                    s.playerPeak, static_cast<long long>(s.playerBytes));
        std::printf("exporter / QPrinter speed ratio: %.2f\n", s.playerSeconds / s.exportSeconds);
        std::printf("worst ratio: %.2f (PDF export peak %.1f MiB, goal < 400 MiB)\n", 400.0 / s.exportPeak,
                    s.exportPeak);
    }
    return 0;
}
