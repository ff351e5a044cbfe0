// UTF-16 text as the binary files the importers read store it (two-byte
// little-endian units), and its UTF-8 form for the rest of the import.
#pragma once

#include <string>
#include <string_view>

namespace tavix::importer {

// bytes / 2 units; an odd last byte is dropped.
std::u16string LittleEndianUtf16(std::string_view bytes);

// UTF-16 text as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string WideToUtf8(const std::u16string& text);

} // namespace tavix::importer
