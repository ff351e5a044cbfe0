// The SPSS system-file writer: file header, one variable record per visible
// column (with continuations for long strings), the machine record, then the
// records as bytecode-compressed cases. The case count is rewritten at close.
#pragma once

#include "export/KVECellFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavix::exporter {

class TKVExportToSPSS : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToSPSS(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".SAV"; }
    // Only records are cases: no caption rows.
    void Assign(const TKVECustomBaseComponent& source) override;

protected:
    void BeginExport() override;
    void EndExport() override;
    void WriteFileEnd() override;
    // The width each string variable needs: its longest value, never cut.
    void ReadAhead(TKVECustomDataEngine& source) override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteDataBegin() override;
    void WriteRowBegin() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    struct TVariable {
        std::string Name;
        TCellType Kind = TCellType::ctString;
        bool IsString = false;
        int Width = 0; // string variables: bytes of the value
        std::vector<std::string> SegmentNames; // past the first segment
    };
    // A string wider than one variable holds is kept as consecutive segment
    // variables, each up to 255 bytes wide, that readers join again.
    static int SegmentCount(int width);
    static int SegmentWidth(int width, int segment);

    void BuildVariables();
    void Command(std::uint8_t command, const char* data = nullptr);
    void FlushBlock(bool final);
    // System-missing for NaN; small integers as one command when allowed.
    void EmitNumber(double value, bool small);

    std::optional<TKVETextEncoder> encoder_;
    std::vector<TVariable> variables_;
    // By column index: the bytes of the longest value the read-ahead met.
    std::vector<int> longest_;
    std::uint64_t headerAt_ = 0;
    int casesWritten_ = 0;
    char block_[72];
    int commands_ = 0;
    int position_ = 8;
};

} // namespace tavix::exporter
