// The 4096-byte header of an index file (".IDX") and its 120-byte index
// descriptors, laid out as the file stores them, little-endian. The same
// descriptor bytes travel in index requests, so its offsets are also wire
// format. TIndexFile keeps one header image in memory.
#pragma once

#include "isam/engine/FieldDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr int32_t IndexPageSize = 4096;
constexpr int32_t IndexHeaderSize = IndexPageSize;
constexpr uint8_t IndexFileVersion = 5;
constexpr int32_t IndexDescriptorSize = 120;
constexpr int IndexSlotCount = 33;
constexpr uint8_t PrimaryIndexSlot = 0;
// The primary index's descriptor has no name; messages call it this.
constexpr char PrimaryIndexMessageName[] = "Primary";
constexpr uint8_t DeletedIndexSlot = 31;
constexpr uint8_t TextIndexSlot = 32;
constexpr uint8_t MaxSecondaryIndexes = 30;
constexpr uint8_t MaxIndexFields = 16;
// Sum over the key fields of (key size + 1), before a record id.
constexpr int32_t MaxKeyFieldBytes = 522;
constexpr uint16_t DeletedKeyLength = 5;
constexpr uint16_t TextKeyLength = 68;
// "Sys Text" keys: flag byte, field number, word, record id.
constexpr int32_t TextKeyWordOffset = 3;
constexpr int32_t TextKeyWordLength = 61;
constexpr int32_t TextKeyRecordIdOffset = 64;
constexpr int32_t RecordIdKeyLength = 4;
// Appending stops short of these: page numbers and the file's byte size.
constexpr int32_t MaxIndexPageNumber = 2000000000;
constexpr int64_t MaxIndexFileSize = 4000000000LL;

inline constexpr char DeletedIndexName[] = "Sys Deleted";
inline constexpr char TextIndexName[] = "Sys Text";

// Leaf-page key compression of an index.
enum class TKeyCompression : uint8_t { kcNone = 0, kcLeading = 1, kcTrailing = 2, kcBoth = 3 };

#pragma pack(push, 1)
struct TIndexDescriptor {
    TShortString<30> Name;                // +0, empty for the primary index
    uint16_t KeyLength = 0;               // +31
    uint8_t Descending = 0;               // +33
    uint8_t CaseInsensitive = 0;          // +34
    uint8_t Unique = 0;                   // +35, no record id in the key
    uint8_t Compression = 0;              // +36, TKeyCompression
    uint8_t IndexFieldCount = 0;          // +37
    uint8_t FieldDescending[16] = {};     // +38
    int16_t KeyFieldNumbers[16] = {};     // +54, 1-based, packed
    int32_t RootPage = 0;                 // +86
    int32_t FreePage = 0;                 // +90
    uint8_t Reserved94 = 0;               // +94
    uint8_t Reserved95 = 0;               // +95
    int32_t ParameterPage = 0;            // +96
    uint8_t NoCounts = 0;                 // +100
    uint8_t Temporary = 0;                // +101, never 1 on disk
    uint8_t Reserved[18] = {};            // +102
};

struct TIndexHeader {
    int32_t ChangeCount = 0;                          // +0
    uint8_t Reserved4[4] = {};                        // +4
    uint8_t Version = 0;                              // +8
    int32_t NewPageNumber = 0;                        // +9
    uint8_t SecondaryIndexCount = 0;                  // +13
    TIndexDescriptor Descriptors[IndexSlotCount];     // +14
    int32_t RecordCount = 0;                          // +3974
    uint8_t NoPrimaryKey = 0;                         // +3978
    uint8_t HeaderChanged = 0;                        // +3979
    uint8_t Reserved[116] = {};                       // +3980
};
#pragma pack(pop)

static_assert(sizeof(TIndexDescriptor) == IndexDescriptorSize);
static_assert(offsetof(TIndexDescriptor, KeyLength) == 31 && offsetof(TIndexDescriptor, KeyFieldNumbers) == 54 &&
                  offsetof(TIndexDescriptor, RootPage) == 86 && offsetof(TIndexDescriptor, ParameterPage) == 96 &&
                  offsetof(TIndexDescriptor, NoCounts) == 100 && offsetof(TIndexDescriptor, Reserved) == 102,
              "the descriptor's offsets are its file format");
static_assert(sizeof(TIndexHeader) == IndexHeaderSize);
static_assert(offsetof(TIndexHeader, Descriptors) == 14 && offsetof(TIndexHeader, RecordCount) == 3974 &&
                  offsetof(TIndexHeader, HeaderChanged) == 3979,
              "the header's offsets are its file format");

} // namespace tarn
