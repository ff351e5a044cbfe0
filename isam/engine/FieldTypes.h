// Field types of engine tables: the type and subtype codes (shared with the
// expression engine, whose nodes carry them) and the stored size of a value
// of each type in a record.
#pragma once

#include "isam/base/ExpDataTypes.h"

#include <cstdint>

namespace tarn {

// Largest declared size of string, bytes and varbytes fields.
constexpr uint8_t MaxDeclaredFieldSize = 250;
// Largest number of decimals of a BCD field.
constexpr uint8_t MaxDeclaredFieldScale = 4;
// Bytes of the 80-bit extended float as a record stores it.
constexpr uint8_t ExtendedValueSize = 10;

// The types whose size is declared: string, bytes and varbytes.
bool HasDeclaredSize(TEngineDataType type);
// Bytes a value takes in a record (without its flag byte). Codes that only
// the dataset components use (16, 17, 19 to 23) keep their declared size.
uint8_t StoredSizeOfType(TEngineDataType type, uint8_t declaredSize);

} // namespace tarn
