// The text writer: delimited (CSV family) or fixed-width lines, one cell after
// another through the cell-file loop. Cell texts leave through the run's
// encoder, so a character the output code page lacks fails the run.
#pragma once

#include "export/KVECellFile.h"

#include <optional>
#include <vector>

namespace tavix::exporter {

// Sixteen bytes that vector instructions compare at once.
using TByteBlock = unsigned char __attribute__((vector_size(16)));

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
    // A fixed layout learns each column's widest value (and refuses a line
    // break, which would split its record) before anything is written.
    void ReadAhead(TKVECustomDataEngine& source) override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteDataBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

    std::vector<int> ColumnWidths;

private:
    // A field's text with a mask or a blanked zero.
    [[gnu::noinline]] void GetFieldTextWithSteps(tavix::db::TField* field, std::string& text);
    // What a cell's bytes hold, OR-ed over its bytes.
    enum : unsigned char { kAmbiguousByte = 1, kQualifierByte = 2, kNonAsciiByte = 4 };
    unsigned char ByteKinds(const std::string& cell)
    {
        if (!kindsReady_ || kindsSeparator_ != Separator || kindsQualifier_ != TextQualifier)
            MakeByteKinds();
        return ByteKinds(cell.data(), cell.size());
    }
    unsigned char ByteKinds(const char* bytes, std::size_t size) const;
    void MakeByteKinds();
    // The cell's bytes enclosed in qualifiers, each qualifier inside doubled.
    void Enclose(const std::string& bytes, bool holdsQualifier, std::string& result) const;

    // The steps of every cell, taken into the cell's own code: as calls
    // they would cost more than what they do.
    // Whether the cell is enclosed in qualifiers; raises for a cell that
    // needs them when there is no qualifier.
    [[gnu::always_inline]] bool Encloses(tavix::db::TField* field, TCellType cellType, unsigned char kinds) const;
    [[noreturn, gnu::cold, gnu::noinline]] void RaiseUnqualified(tavix::db::TField* field) const;
    // Whether a delimiter follows the cell.
    [[gnu::always_inline]] bool Separated(int row, int col) const;
    // Lays a cell and its delimiter out in place: in the output buffer when
    // the run writes there itself, else in the cell buffer for WriteString.
    [[gnu::always_inline]] void WriteLaidOut(const std::string& text, bool enclose, bool separated);
    [[gnu::noinline]] void WriteLaidOutThroughString(const std::string& text, bool enclose, bool separated);
    // Every other cell: encoded, padded, its qualifiers doubled, indented;
    // kinds are the text's byte kinds, or kNonAsciiByte where it is encoded.
    void WriteCellBytes(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                        unsigned char kinds);
    // A fixed layout's cell: padded by characters to its column, no
    // qualifier, no delimiter.
    void WriteFixedCell(tavix::db::TField* field, int col, const std::string& text);
    // By visible column: the characters of the widest value read ahead.
    std::vector<int> widest_;

    std::optional<TKVETextEncoder> encoder_;
    // Whether cells may go straight into the output buffer: only where
    // WriteString is the cell file's own, which writes there and nowhere
    // else; a derived writer may take the bytes on their way.
    bool writesBuffer_ = false;
    // Heap buffers from the start, so that the swaps of a qualified or
    // padded cell exchange pointers instead of copying short texts.
    std::string cell_;
    std::string padded_;
    // The delimiter and the qualifier in each of sixteen bytes, made for the
    // delimiter and qualifier they name, which a handler may change between
    // cells. A line break, the delimiter or the qualifier makes a cell
    // ambiguous.
    TByteBlock separatorBytes_{};
    TByteBlock qualifierBytes_{};
    char kindsSeparator_ = '\0';
    char kindsQualifier_ = '\0';
    bool kindsReady_ = false;
};

} // namespace tavix::exporter
