// The line-based interchange formats hold a value on one line and end it at
// a line break: such breaks become blanks before a value is written.
#pragma once

#include <string>

namespace tavix::exporter {

// CR LF, CR and LF each become one blank; `doubled`, unless 0, is written twice.
void FlattenLineBreaks(const std::string& text, char doubled, std::string& result);

} // namespace tavix::exporter
