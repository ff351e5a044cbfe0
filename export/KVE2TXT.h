// The text writer: delimited (CSV family) or fixed-width lines, one cell after
// another through the cell-file loop. Cell texts leave through the run's
// encoder, so a character the output code page lacks fails the run.
#pragma once

#include "export/KVECellFile.h"

#include <array>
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
    // Whether the cell holds a line break, the delimiter or the qualifier.
    bool Ambiguous(const std::string& cell);

    std::optional<TKVETextEncoder> encoder_;
    // Heap buffers from the start, so that the swaps of a qualified or
    // padded cell exchange pointers instead of copying short texts.
    std::string cell_;
    std::string padded_;
    // The bytes that make a cell ambiguous, one look-up per byte; made for
    // the delimiter and qualifier it names, which a handler may change
    // between cells.
    std::array<bool, 256> ambiguousBytes_{};
    char ambiguousSeparator_ = '\0';
    char ambiguousQualifier_ = '\0';
    bool ambiguousReady_ = false;
};

} // namespace tavix::exporter
