// The driver manager's wide characters (UTF-16 in two-byte units) as the
// UTF-8 the datasets hold.
#pragma once

#include <cstddef>
#include <string>

namespace tavix::access::odbc {

// bytes / 2 units are read (an odd last byte is dropped); a surrogate
// without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const char* data, size_t bytes);

// UTF-8 as UTF-16 units for the wide entry points; a malformed sequence
// becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

} // namespace tavix::access::odbc
