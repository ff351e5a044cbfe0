// The table report over 100,000 rows of six columns shown by a data grid:
// preparing (layout and recording, one bar: a sheet per page) and exporting
// the sheets to one PDF file, beside the same sheets played into QPrinter's
// PDF output. States pages per second, bytes per sheet and the peak resident
// memory of each phase (the peak is reset before each one), and the ratio of
// the exporter to QPrinter. The PDF export runs over the first half of the
// pages and over all of them: its peak is to stay under 400 MiB and not grow
// with the page count. Each PDF's page count is checked before it counts.
// Rates are over processor time; the program is single-threaded.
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

#include <malloc.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace tavix;
using sys::Variant;

namespace {

constexpr int kRows = 100000;

// A memory line of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
double StatusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The process's peak resident set in MiB since the last reset.
double PeakMiB()
{
    return StatusMiB("VmHWM:");
}

// The process's resident set now, in MiB.
double ResidentMiB()
{
    return StatusMiB("VmRSS:");
}

// Freed memory goes back to the system first, so that a phase is not
// credited with what an earlier one left in the allocator.
void ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The page count of one of our PDF files: the root of the page tree
// (object 3) near the end of the file holds it.
int PdfPageCount(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return -1;
    const qint64 tail = std::min<qint64>(pdf.size(), 4 << 20);
    pdf.seek(pdf.size() - tail);
    const QByteArray bytes = pdf.read(tail);
    const qsizetype root = bytes.lastIndexOf("\n3 0 obj\r\n");
    const qsizetype count = root < 0 ? -1 : bytes.indexOf("/Count ", root);
    return count < 0 ? -1 : bytes.mid(count + 7, 12).split(' ').front().toInt();
}

struct TState {
    db::TCachedDataSet data;
    db::TDataSource source;
    std::unique_ptr<ui::TDBGrid> grid;
    std::unique_ptr<report::TKVPrintData> report;
    QTemporaryDir folder;
    double prepareSeconds = 0, exportSeconds = 0, playerSeconds = 0, halfSeconds = 0;
    double preparePeak = 0, exportPeak = 0, playerPeak = 0, halfPeak = 0;
    // The resident set before each export: its growth is the exporter's own.
    double exportStart = 0, halfStart = 0;
    int halfPages = 0;
    bool pagesAgree = true;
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

void BM_ExportPdfHalf(benchmark::State& bench)
{
    TState& s = State();
    const QString file = s.folder.filePath("half.pdf");
    s.halfPages = s.pages / 2;
    QStringList numbers;
    for (int page = 1; page <= s.halfPages; ++page)
        numbers << QString::number(page);
    for (auto _ : bench) {
        ResetPeak();
        s.halfStart = ResidentMiB();
        const double start = CpuNow();
        s.report->Export(file, false, QStringLiteral("TKVRExportToPDF"), numbers);
        s.halfSeconds = Seconds(start);
        s.halfPeak = PeakMiB();
    }
    if (PdfPageCount(file) != s.halfPages) {
        s.pagesAgree = false;
        bench.SkipWithError("the PDF of half the pages has another page count");
    }
    bench.counters["pages"] = s.halfPages;
    bench.counters["pages_per_s"] = s.halfPages / s.halfSeconds;
    bench.counters["peak_MiB"] = s.halfPeak;
}

void BM_ExportPdf(benchmark::State& bench)
{
    TState& s = State();
    const QString file = s.folder.filePath("table.pdf");
    for (auto _ : bench) {
        ResetPeak();
        s.exportStart = ResidentMiB();
        const double start = CpuNow();
        s.report->Export(file, false, QStringLiteral("TKVRExportToPDF"));
        s.exportSeconds = Seconds(start);
        s.exportPeak = PeakMiB();
    }
    if (PdfPageCount(file) != s.pages) {
        s.pagesAgree = false;
        bench.SkipWithError("the PDF has another page count than the report");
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
BENCHMARK(BM_ExportPdfHalf)->Iterations(1)->Unit(benchmark::kMillisecond);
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
    if (!s.pagesAgree) {
        std::printf("\nthe PDF's page count differs from the report's: no ratio\n");
        return 1;
    }
    if (s.pages > 0 && s.exportSeconds > 0 && s.playerSeconds > 0 && s.halfSeconds > 0) {
        std::printf("\n%d rows, %d sheets (%.0f bytes each)\n", kRows, s.pages, s.sheetBytes);
        std::printf("prepare:          %8.1f pages/s  peak %6.1f MiB (goal >= 200 pages/s, < 200 MiB)\n",
                    s.pages / s.prepareSeconds, s.preparePeak);
        std::printf("export to PDF, %4d pages: %8.1f pages/s  peak %6.1f MiB (%+.1f MiB over the start)\n", s.halfPages,
                    s.halfPages / s.halfSeconds, s.halfPeak, s.halfPeak - s.halfStart);
        std::printf("export to PDF, %4d pages: %8.1f pages/s  peak %6.1f MiB (%+.1f MiB over the start)  %lld bytes "
                    "(goal >= 150 pages/s, < 400 MiB)\n",
                    s.pages, s.pages / s.exportSeconds, s.exportPeak, s.exportPeak - s.exportStart,
                    static_cast<long long>(s.pdfBytes));
        std::printf("QPrinter PDF:     %8.1f pages/s  peak %6.1f MiB  %lld bytes\n", s.pages / s.playerSeconds,
                    s.playerPeak, static_cast<long long>(s.playerBytes));
        std::printf("exporter / QPrinter speed ratio: %.2f\n", s.playerSeconds / s.exportSeconds);
        // Flat: the peak for all pages within a tenth of the peak for half.
        const double limit = 400.0 / s.exportPeak, flat = 1.1 * s.halfPeak / s.exportPeak;
        std::printf("peak under 400 MiB: %.2f; flat from %d to %d pages (all <= 1.1 x half): %.2f\n", limit,
                    s.halfPages, s.pages, flat);
        if (limit <= flat)
            std::printf("worst ratio: %.2f (PDF export peak %.1f MiB, goal < 400 MiB)\n", limit, s.exportPeak);
        else
            std::printf("worst ratio: %.2f (PDF export peak flat from half the pages to all: %.1f -> %.1f MiB)\n",
                        flat, s.halfPeak, s.exportPeak);
    }
    return 0;
}
