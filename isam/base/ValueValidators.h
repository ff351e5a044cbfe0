// Checks that a text is a valid value of an engine type before the storage
// and SQL layers convert it (field minimum, maximum and default texts, SQL
// literals), and the in-place conversion of date and time texts of a field.
#pragma once

#include "isam/base/ExpDataTypes.h"
#include "isam/base/ValueStorage.h"

#include <string>

namespace tarn {

bool IsWordText(const std::string& text);     // 0 .. 65535
bool IsIntegerText(const std::string& text);  // 32-bit
bool IsSmallIntText(const std::string& text); // -32768 .. 32767
bool IsLargeIntText(const std::string& text); // 64-bit
bool IsBooleanText(const std::string& text);
bool IsFloatText(const std::string& text);
bool IsCurrencyText(const std::string& text);
bool IsDateText(const std::string& text);
bool IsTimestampText(const std::string& text);
bool IsTimeText(const std::string& text);

// An empty text is valid for every type; strings, bytes and types without a
// text rule accept any text. Never raises.
bool IsValidValueText(const std::string& text, TEngineDataType type);

// The zero-terminated text at the start of the buffer becomes, in place, the
// storage form of a date, time or timestamp (the rest of the buffer zero).
// An invalid text stores the zero date-time (30 December 1899, midnight) and
// answers false. Other types: true, buffer unchanged.
bool TextToDateTimeField(TValueBuffer& buffer, TEngineDataType type);

} // namespace tarn
