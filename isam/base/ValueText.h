// The engine's own text forms of dates, times, timestamps, Booleans and
// numbers: how values are written for string conversions and how texts of
// CAST, default values and SQL statements are read back.
#pragma once

#include "platform/sys/Currency.h"
#include "platform/sys/DateTime.h"

#include <cstdint>
#include <string>

namespace tarn {

using tavix::sys::Currency;
using tavix::sys::TDateTime;

// 2004-03-07: the year padded to 4 digits, month and day to 2.
std::string DateToText(TDateTime value);
// 10:05, 10:05:03 or 10:05:03.5 (seconds only when not 0, milliseconds only
// after seconds, unpadded).
std::string TimeToText(TDateTime value);
// The date text, a blank and the time text.
std::string TimestampToText(TDateTime value);
std::string BooleanToText(bool value);
// The general float text with "." as the decimal separator.
std::string FloatToText(double value);

// Year-month-day, each a decimal integer; EConvertError
// "'<text>' is not a valid date".
TDateTime ParseDateText(const std::string& text);
// hh[:mm[:ss[.ms]]] with an optional AM or PM anywhere; EConvertError
// "'<text>' is not a valid time".
TDateTime ParseTimeText(const std::string& text);
// "date time", or a time alone (when it holds ":") or a date alone;
// EConvertError "'<text>' is not a valid date and time".
TDateTime ParseTimestampText(const std::string& text);
// TRUE or FALSE in any case; EConvertError "'<text>' is not a valid boolean".
int16_t ParseBooleanText(const std::string& text);
// "." is read as the decimal separator; the run-time library's conversion
// errors pass through.
double ParseFloatText(const std::string& text);
Currency ParseCurrencyText(const std::string& text);

} // namespace tarn
