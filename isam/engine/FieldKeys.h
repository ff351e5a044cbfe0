// Key segments of fields: a field value turned into bytes that sort, compared
// as unsigned bytes, in the order of the values. Index keys and the record
// sort are built from these segments.
#pragma once

#include "isam/engine/FieldDescriptor.h"

#include <cstdint>

namespace tarn {

// Writes the key segment of `value` (in the field's stored layout) at
// key + 1; key[0] is the segment's flag byte (1 value, 0 null), written by
// the caller beforehand. A string is upper-cased first when `upperCase` is
// set. Descending segments of language 0 are inverted together with their
// flag byte, so they sort the other way as plain bytes; other languages keep
// ascending bytes and let their comparison honour the direction.
void FieldValueToKey(const TFieldDescriptor& field, const uint8_t* value, uint8_t* key, bool upperCase,
                     bool descending, uint16_t languageId, uint16_t sortId);

// The 10-byte extended float as a key: 10 bytes big-endian, the sign bit set
// for values that are not negative, all bytes inverted for negative ones.
void ExtendedToKey(const uint8_t* value, uint8_t* key);

} // namespace tarn
