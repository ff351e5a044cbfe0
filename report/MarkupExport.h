// The markup exporters: the arranged cells as an HTML table (colours, font
// markup, pictures as bitmap files beside the page) and as an XML record
// list, both declaring the code page their bytes are in.
#pragma once

#include "report/SpreadsheetExport.h"

#include <vector>

namespace tavix::report {

class TKVRExportToHTML : public TKVRExportToSpreadsheet {
public:
    // The picture files the last Save wrote beside its page.
    const std::vector<std::string>& PictureFiles() const { return pictures_; }

protected:
    void BeginFile() override;
    void EndFile() override;
    void BeginRow() override;
    void EndRow() override;
    void WriteCell(TCellContent kind, const TKVRMFERecord* cell, int row, int column, const QString& text,
                   std::uint8_t alignment, ui::TColor color) override;

private:
    std::string Markup(const QString& text) const;
    std::string PictureElement(const QImage& picture);

    ui::TColor pageBackground_ = ui::clWhite;
    std::vector<std::string> pictures_;
};

class TKVRExportToXML : public TKVRExportToSpreadsheet {
protected:
    void BeginFile() override;
    void EndFile() override;
    void BeginRow() override;
    void EndRow() override;
    void WriteCell(TCellContent kind, const TKVRMFERecord* cell, int row, int column, const QString& text,
                   std::uint8_t alignment, ui::TColor color) override;
};

// "color=\"#RRGGBB\"" ("bgcolor=..." for a background); empty for black.
std::string HtmlColor(ui::TColor color, bool background);
// The HTML font size number of a size in points; 0 where none is written.
int HtmlFontSize(int points);

} // namespace tavix::report
