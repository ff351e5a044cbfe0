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
    // What a cell's bytes hold, OR-ed over its bytes: one look-up per byte.
    enum : unsigned char { kAmbiguousByte = 1, kQualifierByte = 2, kNonAsciiByte = 4 };
    unsigned char ByteKinds(const std::string& cell)
    {
        if (!kindsReady_ || kindsSeparator_ != Separator || kindsQualifier_ != TextQualifier)
            MakeByteKinds();
        unsigned char kinds = 0;
        for (const char c : cell)
            kinds |= byteKinds_[static_cast<unsigned char>(c)];
        return kinds;
    }
    void MakeByteKinds();
    // The cell's bytes enclosed in qualifiers, each qualifier inside doubled.
    void Enclose(const std::string& bytes, bool holdsQualifier, std::string& result) const;

    std::optional<TKVETextEncoder> encoder_;
    // Heap buffers from the start, so that the swaps of a qualified or
    // padded cell exchange pointers instead of copying short texts.
    std::string cell_;
    std::string padded_;
    // Per byte value, which of the kinds above it is; made for the delimiter
    // and qualifier it names, which a handler may change between cells. A
    // line break, the delimiter or the qualifier makes a cell ambiguous.
    std::array<unsigned char, 256> byteKinds_{};
    char kindsSeparator_ = '\0';
    char kindsQualifier_ = '\0';
    bool kindsReady_ = false;
};

} // namespace tavix::exporter
