// The class library's string routines that every subsystem calls, once:
// quoting, case changes, case-insensitive comparison and trimming. Text is
// UTF-8. (The Tarn engine keeps its own single-byte versions.)
#pragma once

#include <string>
#include <string_view>

namespace tavix::sys {

// The text between single quotes, each quote inside doubled: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view text);
// The same with any quote character.
std::string AnsiQuotedStr(std::string_view text, char quote);
// Reads a quoted text at the start of `source` and undoubles its quotes;
// `source` then starts after the closing quote (or is empty when none came).
// Empty, with `source` unchanged, when it does not start with the quote.
std::string AnsiExtractQuotedStr(std::string_view& source, char quote);

// Every letter with a case, not only the ASCII ones ("straße" -> "STRAßE":
// one character for one, as the system's own case change does). Bytes that
// are not UTF-8 stay as they are.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// Byte order after changing ASCII letters a..z to upper case; less than,
// equal to or greater than 0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Without the blanks and control characters (everything up to ' ') at both
// ends, the start or the end.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

} // namespace tavix::sys
