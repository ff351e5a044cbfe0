// The reader of the engine's own table files for the sheet-model family: the
// table header and field descriptors (older layouts converted to the current
// one), one record per row, blob values from the table's ".blb" file.
#pragma once

#include "import/TableFile.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavix::importer {

enum class TTarnRecordStatus { drsValid, drsDeleted, drsError };
using TTarnRecordStatuses = std::set<TTarnRecordStatus>;

// A field descriptor in the current layout's terms.
struct TTarnField {
    int Number = 0;
    std::string Name;
    int Type = 0;
    int SubType = 0;
    uint16_t Size = 0;
    uint8_t Scale = 0;
    // Bytes the value takes in the record.
    uint16_t StoredSize = 0;
    // Offset of the field's null-flag byte (of the value itself for an
    // auto-increment field).
    uint16_t Offset = 0;
};

class TTarn : public TTableFile {
public:
    static constexpr size_t HeaderSize = 512;

    TTarn() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TTarn() override;

    TTarnRecordStatuses RecordStatuses = {TTarnRecordStatus::drsValid};
    // The code page of 8-bit texts when the table names no language.
    int CodePage = 1252;

    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

    // The header in the current 512-byte layout.
    const std::array<uint8_t, HeaderSize>& Header() const { return header_; }
    const std::vector<TTarnField>& Fields() const { return fields_; }
    int FileVersion() const { return header_[8]; }
    uint32_t RecordSize() const { return recordSize_; }
    // The last update as a date-time.
    double LastUpdate() const { return lastUpdate_; }
    std::string Description() const;
    // The code page the table's texts are decoded with.
    int TableCodePage() const { return tableCodePage_; }

private:
    void ReadHeader() override;
    void ReadFileHeader();
    void ReadDescriptors();
    tavix::sys::Variant FieldValue(const TTarnField& field, const uint8_t* value, TAlignment& alignment);
    std::string BlobBytes(uint32_t block);
    uint64_t BlockPosition(uint32_t block) const;

    std::array<uint8_t, HeaderSize> header_{};
    std::vector<TTarnField> fields_;
    std::vector<uint8_t> record_;
    std::unique_ptr<std::ifstream> blob_;
    bool blobTried_ = false;
    uint64_t blobSize_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t recordSize_ = 0;
    double lastUpdate_ = 0;
    int tableCodePage_ = 1252;
};

} // namespace tavix::importer
