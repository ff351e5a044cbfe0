// A test report of P pages and B bars whose sheets are filled in a colour
// telling page and bar apart and carry a "Page p bar b" text, and a fake
// printer that records which sheet each printed page shows.
#pragma once

#include "../report_base/FakePrinterDevice.h"
#include "platform/ui/ScriptedDialogs.h"
#include "report/PrintKV.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavix::report::testing {

inline ui::TColor SheetColor(int page, int bar)
{
    return ui::TColor((40 * page + 20) | ((100 * bar + 50) << 8) | (200 << 16));
}

class TestReport : public TKVPrintComponent {
public:
    TestReport(int pages, int bars) : pages_(pages), bars_(bars) { AnimatedStatus = false; }

    int failAfterPages = -1;  // raise once this many pages were made
    std::function<void(TestReport&)> onSheet;

    void BuildReport() override
    {
        TKVPrintComponent::BuildReport();
        BeginDoc();
        int made = 0;
        for (int bar = 0; bar < bars_; ++bar)
            for (int page = 0; page < pages_; ++page) {
                if (made++ == failAfterPages)
                    throw sys::Exception("layout failed");
                NewPage(bar > 0 && page == 0);
                const TPageInfo& info = Pages().back();
                emf::TMetafileCanvas& canvas = *PageCanvas();
                canvas.Brush.Color = SheetColor(page, bar);
                canvas.Brush.Style = emf::TBrushStyle::Solid;
                canvas.FillRect({0, 0, info.Width, info.Height});
                canvas.Brush.Style = emf::TBrushStyle::Clear;
                canvas.TextOut(info.LeftMargin + 10, info.TopMargin + 10,
                               QStringLiteral("Page %1 bar %2").arg(page + 1).arg(bar));
                if (onSheet)
                    onSheet(*this);
            }
        EndDoc();
    }

private:
    int pages_, bars_;
};

// Samples the middle of every finished printer page: the sheet it shows as
// (page index, bar index), or (-1, -1) for a page without a sheet.
class RecordingPrinter : public FakePrinterDevice {
public:
    std::vector<std::pair<int, int>> sheets;
    int failOnNewPage = -1;  // the n-th NewPage (from 1) raises EPrinter

    RecordingPrinter()
    {
        caps[HORZRES] = 100;
        caps[VERTRES] = 100;
    }
    void BeginDoc() override
    {
        FakePrinterDevice::BeginDoc();
        sheets.clear();
        newPages_ = 0;
        image->fill(Qt::white);
    }
    void NewPage() override
    {
        if (++newPages_ == failOnNewPage)
            throw EPrinter("The printer ran out of paper");
        Sample();
        FakePrinterDevice::NewPage();
        image->fill(Qt::white);
    }
    void EndDoc() override
    {
        Sample();
        FakePrinterDevice::EndDoc();
    }

private:
    void Sample()
    {
        const QColor c = image->pixelColor(50, 50);
        if (c == QColor(Qt::white)) {
            sheets.emplace_back(-1, -1);
            return;
        }
        sheets.emplace_back((c.red() - 20) / 40, (c.green() - 50) / 100);
    }
    int newPages_ = 0;
};

// The sheets printed, the blank page a job opens with left out.
inline std::vector<std::pair<int, int>> Printed(const RecordingPrinter& printer)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& sheet : printer.sheets)
        if (sheet.first >= 0)
            out.push_back(sheet);
    return out;
}

inline ui::FailureHandler FailTest()
{
    return [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
}

} // namespace tavix::report::testing
