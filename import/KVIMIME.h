// Base64 decoding of the values that XML sources carry for BLOB fields.
#pragma once

#include <string>
#include <string_view>

namespace tavix::importer {

// Decodes whole groups of four; white space is skipped, any other character
// outside the alphabet raises EConvertError naming it.
std::string Base64Decode(std::string_view text);

} // namespace tavix::importer
