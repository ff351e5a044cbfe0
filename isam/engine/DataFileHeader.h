// The 127-byte header of a data file (".DAT"), laid out as the file stores
// it, little-endian. Its offsets are the file format.
#pragma once

#include "isam/engine/FieldDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr int32_t DataHeaderSize = 127;
constexpr uint8_t DataFileVersion = 5;
constexpr int64_t EngineWriterVersion = 32400;
// LastUpdated is stored as a date-time minus this many days.
constexpr double LastUpdatedDayOffset = 693594.0;
constexpr uint16_t MaxFieldCount = 1024;
constexpr int16_t MaxBlobFieldCount = 128;
constexpr int32_t MaxRecordSize = 65536;

#pragma pack(push, 1)
struct TDataFileHeader {
    int32_t ChangeCount = 0;         // +0
    uint32_t BlobBlockSize = 0;      // +4, low 16 bits; 0 means 512
    uint8_t FileVersion = 0;         // +8
    int32_t FreeRecordHead = 0;      // +9
    int32_t NextRecordNo = 0;        // +13
    int32_t LastAutoInc = 0;         // +17
    uint16_t RecordSize = 0;         // +21
    uint16_t FieldCount = 0;         // +23
    int16_t BlobFieldCount = 0;      // +25
    double LastUpdated = 0;          // +27
    TShortString<50> TableDescription; // +35
    uint8_t Encrypted = 0;           // +86
    TShortString<15> TablePassword;  // +87
    uint16_t LanguageId = 0;         // +103
    uint16_t SortId = 0;             // +105
    uint16_t UserMajorVersion = 0;   // +107
    uint16_t UserMinorVersion = 0;   // +109
    uint8_t HeaderDirty = 0;         // +111
    int32_t LastBlobId = 0;          // +112
    int64_t WriterVersion = 0;       // +116
    uint8_t Reserved[3] = {};        // +124
};
#pragma pack(pop)

static_assert(sizeof(TDataFileHeader) == DataHeaderSize);
static_assert(offsetof(TDataFileHeader, TableDescription) == 35 && offsetof(TDataFileHeader, TablePassword) == 87 &&
                  offsetof(TDataFileHeader, LastBlobId) == 112 && offsetof(TDataFileHeader, WriterVersion) == 116,
              "the header's offsets are its file format");

} // namespace tarn
