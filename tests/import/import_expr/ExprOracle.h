// Expected numbers for the expression tests, printed by a committed Python
// script (math, datetime, round) so that they never come from our own code.
#pragma once

#include <string>

namespace importtest {

// The value the script printed for a key; the test fails when it has none.
double Expected(const std::string& key);
// The key of a ParseDateTimeText case.
std::string DateKey(const std::string& text, const std::string& pattern, char dateSep, char timeSep);

} // namespace importtest
