// Values as the servers' text protocols write them: ISO dates and times,
// numbers with a point, whatever the user's format settings say. Bindings
// that exchange text read fetched values and write bound values here.
#pragma once

#include "platform/access/core/SqlTypes.h"

#include <string>
#include <string_view>

namespace tavix::access {

// A fetched text as the value of a column of the type; raises
// EDatabaseError naming the column when the text does not fit the type.
// Binary types take the text's bytes as they are.
Variant TextToValue(TFieldType type, std::string_view text, const std::string& columnName);
// Refuses a fetched value that does not fit its column's type, showing its text.
[[noreturn]] void BadValue(std::string_view text, const std::string& columnName);
// The same value given to a sink as the column's.
void PutTextValue(TRowSink& sink, int column, TFieldType type, std::string_view text, const std::string& columnName);

// A bound value as text: integers and BCD in decimal with a point, floats
// with 17 significant digits, dates as "YYYY-MM-DD", date-times as
// "YYYY-MM-DD HH:MM:SS[.mmm]", Booleans as "1"/"0" (or "true"/"false"
// with wordBooleans). Null and Empty are not given here.
std::string ValueToText(const Variant& value, bool wordBooleans = false);

// ISO readers; false when the text is not one.
bool ParseIsoDate(std::string_view text, tavix::sys::TDateTime& value);
bool ParseIsoTime(std::string_view text, tavix::sys::TDateTime& value);
bool ParseIsoDateTime(std::string_view text, tavix::sys::TDateTime& value);

} // namespace tavix::access
