// The dBase and FoxPro table reader of the sheet-model family: the table's
// header and field descriptors, one record per row, memo texts from the
// table's ".dbt", ".fpt" or ".smt" file.
#pragma once

#include "import/TableFile.h"

#include "platform/sys/CodePages.h"

#include <cstdint>
#include <climits>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

enum class TDBFVersion {
    dBase3, dBase3Memo, FoxPro, FoxProMemo, dBase4, dBase4Memo, VFP3, dBase5, dBase7, FoxBASE1, FoxBASE2,
    VFP3AutoIncrement, HyperSix
};

enum class TDBFMemoType { dmDBT, dmFPT, dmSMT };

struct TDBFField {
    std::string Name;
    char Type = 'C';
    // Offset of the field within the record; the deletion flag is byte 0.
    uint32_t Displacement = 0;
    uint32_t Length = 0;
    uint32_t Decimals = 0;
};

class TDBF : public TTableFile {
public:
    TDBF() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TDBF() override;

    TDBFVersion DBFVersion = TDBFVersion::dBase3;
    TDBFMemoType DBFMemoType = TDBFMemoType::dmDBT;
    // The code page of tables whose language-driver byte names none.
    int CodePage = 1252;

    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

    const std::vector<TDBFField>& Fields() const { return fields_; }
    uint8_t VersionByte() const { return versionByte_; }
    uint32_t RecordSize() const { return recordSize_; }
    // The code page the table's texts are decoded with.
    int TableCodePage() const { return tableCodePage_; }

private:
    void ReadHeader() override;
    bool PastWantedRows(int index) const override { return index > Range.LastRow; }
    std::string MemoText(const TDBFField& field, const uint8_t* bytes);
    tavix::sys::Variant FieldValue(const TDBFField& field, const uint8_t* bytes, TAlignment& alignment);

    std::unique_ptr<std::ifstream> memo_;
    bool memoTried_ = false;
    bool fpt_ = false;
    uint32_t memoBlockSize_ = 512;
    uint64_t memoSize_ = 0;
    std::vector<TDBFField> fields_;
    std::vector<uint8_t> record_;
    uint8_t versionByte_ = 0;
    uint32_t headerSize_ = 0;
    uint32_t recordSize_ = 0;
    int tableCodePage_ = 1252;
    std::unique_ptr<tavix::sys::CodePageConverter> converter_;
    // Where the table stream stands, so that reading on needs no seek.
    uint64_t streamAt_ = UINT64_MAX;
};

} // namespace tavix::importer
