// The text writer: delimited (CSV family) or fixed-width lines, one cell after
// another through the cell-file loop. Cell texts leave through the run's
// encoder, so a character the output code page lacks fails the run.
#pragma once

#include "export/KVECellFile.h"

#include <optional>
#include <vector>

namespace tavix::exporter {

enum class TKVETextQualifying : unsigned char { tqAny, tqStringOnly, tqNoNumber };

class TKVExportToText : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToText(QObject* parent = nullptr);

    TKVETextQualifying TextQualifying = TKVETextQualifying::tqStringOnly;
    bool AddCtrlZ = false;

    int GetTextKind() override { return Fixed ? 1 : 2; }
    void GetFieldText(tavix::db::TField* field, std::string& text) override;
    void GetDefaultExt(std::string& ext) override { ext = Fixed ? ".TXT" : ".CSV"; }

protected:
    bool SupportsMerge() override { return true; }
    void BeginExport() override;
    void EndExport() override;
    void WriteFooter() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteDataBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

    std::vector<int> ColumnWidths;

private:
    std::optional<TKVETextEncoder> encoder_;
    std::string cell_;
    std::string padded_;
};

} // namespace tavix::exporter
