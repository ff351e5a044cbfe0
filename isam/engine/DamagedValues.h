// Stored values that cannot be what their field says (a BCD beyond the
// currency range every reader turns it into, a text byte the table's code
// page has no character for): refused with the engine's error for damaged
// record data, naming the table, the field and the record, instead of
// failing later in whatever reads the value with an error of its own.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Whether a stored BCD value's 34 bytes convert to a currency value.
bool StoredBcdSound(const uint8_t* value);

class TDataCursor;

// Raises RaiseDamagedValue for the first stored value of the record (a
// record buffer of the cursor's table) that no reader can take; nothing
// when every value can be read.
void CheckStoredValues(const TDataCursor& cursor, const uint8_t* record);

// 8962, naming the table and the field, with "field 'F' of record N" as the
// error's extra text.
[[noreturn]] void RaiseDamagedValue(const std::string& database, const std::string& table, const std::string& field,
                                    int32_t recordNumber);

} // namespace tarn
