// The Advantage table reader of the sheet-model family: the 400-byte header,
// 200-byte field descriptors, one record per row, memo values from the
// table's ".adm" file.
#pragma once

#include "import/TableFile.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

struct TADTField {
    std::string Name;
    int Type = 0;
    // Offset of the field's first byte, counted from 1 within the record.
    uint32_t Offset = 0;
    uint32_t Length = 0;
    uint32_t Decimals = 0;
};

// The name this system gives an Advantage field type code.
const char* ADTTypeName(int type);

class TADT : public TTableFile {
public:
    TADT() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TADT() override;

    // The code page the table's 8-bit texts are written in (the import's).
    int CodePage = 1252;

    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

    const std::vector<TADTField>& Fields() const { return fields_; }
    uint32_t RecordSize() const { return recordSize_; }

private:
    void ReadHeader() override;
    bool PastWantedRows(int index) const override { return index > Range.LastRow; }
    tavix::sys::Variant FieldValue(const TADTField& field, const uint8_t* bytes, TAlignment& alignment);
    std::string MemoBytes(uint32_t block, uint32_t length);

    std::unique_ptr<std::ifstream> memo_;
    bool memoTried_ = false;
    uint64_t memoSize_ = 0;
    std::vector<TADTField> fields_;
    std::vector<uint8_t> record_;
    uint32_t recordSize_ = 0;
};

} // namespace tavix::importer
