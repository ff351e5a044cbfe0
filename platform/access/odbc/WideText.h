// The driver manager's wide characters (UTF-16 in two-byte units) as the
// UTF-8 the datasets hold.
#pragma once

#include <cstddef>
#include <string>

namespace tavix::access::odbc {

// bytes / 2 units are read (an odd last byte is dropped); a surrogate
// without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const char* data, size_t bytes);

} // namespace tavix::access::odbc
