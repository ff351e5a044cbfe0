// Number pictures: "#,##0.00;(#,##0.00);Zero" and the like, with the class
// library's placeholder, separator, exponent and section rules.
#pragma once

#include "platform/sys/Currency.h"

#include <string>

namespace tavix::sys {

// "0" digit or zero, "#" digit or nothing, "." decimal separator, "," thousand
// separators wanted, "E+" "E-" "e+" "e-" scientific form, '...' and "..."
// literal text; up to three ";" sections for positive, negative and zero.
// An empty format or positive section gives FloatToStr's general form.
std::string FormatFloat(const std::string& format, double value);
// The same text into the caller's string, which keeps its room: a column's
// texts taken one by one then allocate nothing for texts of any length.
void FormatFloat(const std::string& format, double value, std::string& text);
// The same pictures over the exact digits of a Currency.
std::string FormatCurr(const std::string& format, Currency value);

} // namespace tavix::sys
