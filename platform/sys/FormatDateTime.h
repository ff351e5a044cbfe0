// Date and time texts under FormatSettings: the FormatDateTime picture
// language and the StrToDate / StrToTime / StrToDateTime readers.
#pragma once

#include "platform/sys/DateTime.h"

#include <string>

namespace tavix::sys {

// c d dd ddd dddd ddddd dddddd e ee g gg m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm aaa aaaa / : 'text' "text"; letters in any case.
// "m" right after an "h" means minutes. An empty format is "c".
std::string FormatDateTime(const std::string& format, TDateTime value);
// The same text into the caller's string, which keeps its room: a writer
// formatting a value per cell then allocates nothing for texts of any length.
void FormatDateTime(const std::string& format, TDateTime value, std::string& text);
// The same texts of a value already split into days and milliseconds.
std::string FormatDateTime(const std::string& format, const TDaysAndMSecs& value);
void FormatDateTime(const std::string& format, const TDaysAndMSecs& value, std::string& text);
// The same text by walking the picture letter by letter for each value: the
// way of pictures with names and designators, and the yardstick of the
// pictures FormatDateTime reads once and keeps.
std::string FormatDateTimeByWalking(const std::string& format, TDateTime value);
std::string DateToStr(TDateTime value);     // ShortDateFormat
std::string TimeToStr(TDateTime value);     // LongTimeFormat
std::string DateTimeToStr(TDateTime value); // "c"

// Numbers in the order of ShortDateFormat, separated by DateSeparator; a
// missing year is the current one and a two-digit year follows
// TwoDigitYearCenturyWindow. Times are h[:n[:s[.fraction]]] with an optional
// AM/PM designator. Errors: "'<text>' is not a valid date" / "time" /
// "date and time"; an impossible date such as 31 February is not valid.
TDateTime StrToDate(const std::string& text);
bool TryStrToDate(const std::string& text, TDateTime& value);
TDateTime StrToTime(const std::string& text);
bool TryStrToTime(const std::string& text, TDateTime& value);
TDateTime StrToDateTime(const std::string& text);
bool TryStrToDateTime(const std::string& text, TDateTime& value);

} // namespace tavix::sys
