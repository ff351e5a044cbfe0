// Sheets recorded by the recorder and a driver that feeds them to an
// exporter exactly as the report's export does: sizes, start, per sheet
// NewPage / offsets / records / DrawPage (and Save with separate files),
// Save, end; the exporter is freed on every way out.
#pragma once

#include "report/KVRExport.h"
#include "report/emf/MetafileCanvas.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::report::testing {

inline constexpr int kSheetWidth = 600, kSheetHeight = 400;

struct TSheetText {
    int X, Y;
    QString Text;
};

inline emf::TMetafile SheetOf(const std::vector<TSheetText>& texts) {
    emf::TMetafile sheet;
    sheet.SetWidth(kSheetWidth);
    sheet.SetHeight(kSheetHeight);
    {
        emf::TMetafileCanvas canvas(sheet, u"Tavix", u"Test");
        for (const TSheetText& t : texts)
            canvas.TextOut(t.X, t.Y, t.Text);
    }
    return sheet;
}

// Pages are the outer vector, bars the inner one. `exported` lists the page
// numbers (from 1) to export; empty means all. With separate files the name
// of each sheet is made as the report makes it: before the first ".", page
// index, "_", bar index, then the rest from that ".".
inline void Drive(TKVRExport& exporter, const std::vector<std::vector<emf::TMetafile>>& pages,
                  const std::string& fileName, bool separateFiles, std::vector<int> exported = {}) {
    if (exported.empty())
        for (int p = 1; p <= int(pages.size()); ++p)
            exported.push_back(p);
    const int bars = pages.empty() ? 0 : int(pages.front().size());
    // The report's page size is its sheets'.
    const int width = bars ? pages.front().front().Width() : kSheetWidth;
    const int height = bars ? pages.front().front().Height() : kSheetHeight;
    exporter.PageWidth = width;
    exporter.PageHeight = height;
    exporter.OutputWidth = separateFiles ? width : bars * width;
    exporter.OutputHeight = separateFiles ? height : int(exported.size()) * height;
    exporter.StartExport();
    for (int page = 0; page < int(pages.size()); ++page)
        for (int bar = 0; bar < bars; ++bar) {
            if (std::find(exported.begin(), exported.end(), page + 1) == exported.end())
                continue;
            exporter.NewPage(page, bar);
            if (!separateFiles) {
                exporter.OffsetX = bar * width;
                exporter.OffsetY = page * height;
            }
            const emf::TMetafile& sheet = pages[std::size_t(page)][std::size_t(bar)];
            const emf::TMetafileReader reader(sheet.Bytes());
            for (const emf::TMetafileRecord& record : reader.Records())
                exporter.ProcessRecord(record);
            exporter.DrawPage(sheet);
            if (separateFiles) {
                const std::size_t dot = fileName.find('.');
                const std::string stem = fileName.substr(0, dot);
                const std::string rest = dot == std::string::npos ? std::string() : fileName.substr(dot);
                exporter.Save(stem + std::to_string(page) + "_" + std::to_string(bar) + rest);
            }
        }
    if (!separateFiles)
        exporter.Save(fileName);
    exporter.EndExport();
}

inline void RunExport(std::unique_ptr<TKVRExport> exporter, const std::vector<std::vector<emf::TMetafile>>& pages,
                      const std::string& fileName, bool separateFiles, std::vector<int> exported = {}) {
    Drive(*exporter, pages, fileName, separateFiles, std::move(exported));
}

} // namespace tavix::report::testing
