// Byte values in variants: fields and parameters that hold raw bytes carry
// them as a byte-array variant, yet accept any other value by its text.
#pragma once

#include "platform/db/DBTypes.h"

#include <string>

namespace tavix::db {

// The bytes of a byte-array value, else the value's text.
std::string BytesOfVariant(const Variant& value);
Variant VariantOfBytes(const std::string& bytes);

} // namespace tavix::db
