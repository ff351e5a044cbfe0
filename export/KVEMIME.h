// The family's Base64 encoder (for BLOB values in markup) and its own
// ASCII-to-EBCDIC table, which differs from the common EBCDIC code pages.
#pragma once

#include <cstdint>
#include <string>

namespace tavix::exporter {

// RFC 4648, standard alphabet, "=" filling, no line breaks.
void Base64Encode(const std::string& data, std::string& result);
std::uint8_t AsciiToEbcdic(std::uint8_t ch);

} // namespace tavix::exporter
