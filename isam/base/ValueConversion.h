// Conversion of a value from one engine data type to another in the 251-byte
// work buffer (CAST, IF and COALESCE results, restructured tables, values
// stored by INSERT and UPDATE), and the converted assignment between nodes.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/base/ValueStorage.h"

#include <cstdint>

namespace tarn {

// Converts the value at the start of `buffer` in place. On return the buffer
// holds the value in toType's storage form, at most toSize bytes of it (a
// string keeps its terminator within toSize), the rest zero. False when the
// pair has no rule or the conversion failed; the buffer is then all zero.
// Never raises. fromScale is not used: BCD sources carry their own places.
// Booleans come out as 0 or 1 and a NaN float is a failure, also when the
// two types are the same.
bool ConvertFieldValue(TEngineDataType fromType, uint8_t fromSize, uint8_t fromScale, TEngineDataType toType,
                       uint8_t toSize, uint8_t toScale, TValueBuffer& buffer);

// Copies the source node's value into the destination in the destination's
// type, size and scale. A NULL source only sets the destination's IsNull; a
// failed conversion leaves the zero value it produced, unreported.
void AssignConvertedValue(TExpToken& destination, const TExpToken& source);

} // namespace tarn
