// The 768-byte field descriptor: the description of one column, stored in the
// data file after its header, sent over the remote protocol and kept by
// cursors. The structure is those bytes, so it is read and written with one
// copy; every offset is part of the file and wire format.
#pragma once

#include "isam/engine/FieldTypes.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarn {

static_assert(std::endian::native == std::endian::little,
              "descriptors are little-endian on disk and are copied as they stand");

// A length byte followed by up to N characters; unused characters are zero
// so equal descriptors have equal bytes.
template <size_t N>
struct TShortString {
    uint8_t Length = 0;
    char Chars[N] = {};

    std::string Get() const { return std::string(Chars, std::min<size_t>(Length, N)); }
    // Longer texts are cut to N characters.
    void Set(const std::string& text)
    {
        const size_t n = std::min(text.size(), N);
        Length = static_cast<uint8_t>(n);
        std::memcpy(Chars, text.data(), n);
        std::memset(Chars + n, 0, N - n);
    }
};

// String casing applied when a value is stored.
enum class TFieldCharCase : uint8_t { fccUnchanged = 0, fccLower = 1, fccUpper = 2 };

// A computed column's expression tree is referred to by a 32-bit handle into
// the process's expression table (FieldExpressions.h); 0 is none. The handle
// means nothing in a file or on the wire, where the tree travels apart.
using TExpressionHandle = uint32_t;

constexpr size_t FieldDescriptorSize = 768;
constexpr size_t MaxFieldNameLength = 30;

#pragma pack(push, 1)
struct TFieldDescriptor {
    uint16_t FieldNo = 0;                    // +0, 1-based
    TShortString<30> FieldName;              // +2
    TShortString<50> FieldDescription;       // +33
    TEngineDataType DataType = TEngineDataType::edtUnknown; // +84
    TEngineSubType SubType = TEngineSubType::estNone;       // +85
    uint8_t DeclaredSize = 0;                // +86
    uint8_t DeclaredScale = 0;               // +87
    uint8_t StoredSize = 0;                  // +88
    uint8_t StoredScale = 0;                 // +89
    uint16_t ValueOffset = 0;                // +90, the flag byte's place in the record
    uint8_t Required = 0;                    // +92
    TFieldCharCase CharCase = TFieldCharCase::fccUnchanged;  // +93
    TShortString<50> MinValue;               // +94
    TShortString<50> MaxValue;               // +145
    TShortString<50> DefaultValue;           // +196
    uint8_t Computed = 0;                    // +247
    TExpressionHandle Expression = 0;        // +248
    uint8_t Hidden = 0;                      // +252
    uint8_t SortDescending = 0;              // +253
    TShortString<100> OriginName;            // +254, table "." field
    int16_t OriginFieldNo = 0;               // +355
    uint16_t FieldPosition = 0;              // +357
    TShortString<100> OriginDatabase;        // +359
    uint8_t Reserved[308] = {};              // +460

    // The descriptor as stored: FieldDescriptorSize bytes.
    void ToBytes(uint8_t* bytes) const { std::memcpy(bytes, this, FieldDescriptorSize); }
    static TFieldDescriptor FromBytes(const uint8_t* bytes)
    {
        TFieldDescriptor descriptor;
        std::memcpy(&descriptor, bytes, FieldDescriptorSize);
        return descriptor;
    }
};
#pragma pack(pop)

static_assert(sizeof(TFieldDescriptor) == FieldDescriptorSize);
static_assert(offsetof(TFieldDescriptor, DataType) == 84 && offsetof(TFieldDescriptor, Expression) == 248 &&
                  offsetof(TFieldDescriptor, OriginDatabase) == 359 && offsetof(TFieldDescriptor, Reserved) == 460,
              "the descriptor's offsets are its file format");

// StoredSize from DataType and DeclaredSize.
void SetStoredSize(TFieldDescriptor& field);
// StoredScale = DeclaredScale.
void SetStoredScale(TFieldDescriptor& field);
// Bytes of the field's key segment value: a BCD keys as currency (8 bytes),
// every other type as its stored value.
uint8_t GetKeySize(const TFieldDescriptor& field);

} // namespace tarn
