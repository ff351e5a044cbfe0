// The Paradox table reader of the sheet-model family: the table header and
// field list, records block by block, memo and blob values from the table's
// ".mb" file.
#pragma once

#include "import/TableFile.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

struct TParadoxField {
    std::string Name;
    uint8_t Type = 0;
    uint8_t Size = 0;
    // Offset of the field within the record.
    uint32_t Offset = 0;
};

class TDBParadox : public TTableFile {
public:
    TDBParadox() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TDBParadox() override;

    // The code page of tables whose header names none.
    int CodePage = 1252;

    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

    // 30, 35, 40, 50 or 70 by the header's file version; 65535 for a later one.
    uint16_t TableLevel() const { return tableLevel_; }
    const std::vector<TParadoxField>& Fields() const { return fields_; }
    uint16_t RecordSize() const { return recordSize_; }
    uint8_t FileType() const { return fileType_; }
    uint8_t FileVersion() const { return fileVersion_; }
    const std::string& SortOrder() const { return sortOrder_; }
    // The code page the table's texts are decoded with.
    int TableCodePage() const { return tableCodePage_; }

private:
    void ReadHeader() override;
    // Loads block k (from 0), or the next one that holds records; false past
    // the end of the table.
    bool LoadBlock(uint32_t block);
    tavix::sys::Variant FieldValue(const TParadoxField& field, const uint8_t* bytes, TAlignment& alignment);
    std::string BlobBytes(const TParadoxField& field, const uint8_t* bytes, uint32_t length);

    std::vector<TParadoxField> fields_;
    std::string sortOrder_;
    uint16_t tableLevel_ = 0;
    uint16_t recordSize_ = 0;
    uint16_t headerSize_ = 0;
    uint8_t fileType_ = 0;
    uint8_t fileVersion_ = 0;
    uint32_t blockSize_ = 0;
    int tableCodePage_ = 1252;
    // The current block's records (the block less its 6-byte header).
    std::vector<uint8_t> block_;
    bool haveBlock_ = false;
    uint32_t nextBlock_ = 0;
    uint32_t lastRecordOffset_ = 0;
    uint32_t inBlock_ = 0;
    std::unique_ptr<std::ifstream> blob_;
    bool blobTried_ = false;
    uint64_t blobSize_ = 0;
};

// The table level of a header's file-version byte.
uint16_t ParadoxTableLevel(uint8_t fileVersion);

} // namespace tavix::importer
