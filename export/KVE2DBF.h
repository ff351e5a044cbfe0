// The dBase and FoxPro table writer: a table header, one descriptor per
// visible column and fixed-length records, with memo values in a companion
// .dbt or .fpt file of 512-byte blocks. Counts are rewritten at close.
#pragma once

#include "export/KVECellFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavix::exporter {

enum class TDBFVersion { dBase3, dBase3Memo, FoxPro, FoxProMemo, dBase4, dBase4Memo, VFP3 };
enum class TDBFMemoType { dmDBT, dmFPT };

class TKVExportToDBF : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToDBF(QObject* parent = nullptr);
    ~TKVExportToDBF() override;

    TDBFVersion DBFVersion = TDBFVersion::dBase3;
    TDBFMemoType DBFMemoType = TDBFMemoType::dmDBT;

    void GetDefaultExt(std::string& ext) override { ext = ".DBF"; }
    // A table has no caption rows.
    void Assign(const TKVECustomBaseComponent& source) override;

protected:
    bool SupportsMerge() override { return false; }
    void BeginExport() override;
    void EndExport() override;
    void CreateFileStream(const std::string& fileName) override;
    void CloseFile() override;
    void WriteFileEnd() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteDataBegin() override;
    void WriteRowBegin() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    struct TFieldDescriptor {
        std::string Name;
        char Type = 'C';
        int Length = 0;
        int Decimals = 0;
        int Offset = 0;
    };
    enum class TMemoForm { mfDBase3, mfDBase4, mfFoxPro };

    // The widest number of each column and its most decimals, read from
    // every record before the descriptors are written: a descriptor fixed
    // before the values would otherwise cut or round them.
    struct TNumberExtent {
        int Length = 0;
        int Decimals = 0;
    };
    void MeasureNumbers();

    TMemoForm MemoForm() const;
    void AppendMemo(const std::string& value);
    std::string UniqueName(std::string name) const;
    void CloseMemo(bool keep);

    std::optional<TKVETextEncoder> encoder_;
    std::vector<TFieldDescriptor> fields_;
    std::optional<std::vector<TNumberExtent>> numberExtents_;
    bool hasMemo_ = false;
    int recordsWritten_ = 0;
    std::uint8_t versionByte_ = 0x03;
    bool fpt_ = false;
    std::string memoName_;
    std::unique_ptr<TKVEOutputStream> memo_;
    std::uint32_t nextBlock_ = 1;
    std::string record_;
};

} // namespace tavix::exporter
