// Byte values in variants, shared by the byte and blob fields and parameters.
#include "platform/db/VariantBytes.h"

namespace tavix::db {

std::string BytesOfVariant(const Variant& value)
{
    if (value.VarType() == tavix::sys::TVarType::varBytes) {
        const tavix::sys::Bytes& bytes = value.RawBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    return value.AsString();
}

Variant VariantOfBytes(const std::string& bytes)
{
    return Variant::FromBytes(tavix::sys::Bytes(bytes.begin(), bytes.end()));
}

} // namespace tavix::db
