// Byte fields: fixed-length and length-prefixed native forms.
#include "platform/db/BinaryFields.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/VariantBytes.h"

#include <cstring>
#include <vector>

namespace tavix::db {

// Stores byte strings in a field's record slot, either at a fixed length or behind a two-byte
// length. The shared base turns text and variants into bytes and hands them to the ReadBytes and
// WriteBytes of the concrete field, which build the native form in a temporary buffer for GetData
// and SetData. Both writers call CheckLength before they copy anything.
TBinaryField::TBinaryField(TFieldType dataType) : TField(dataType) {}

std::string TBinaryField::GetAsString() const
{
    return ReadBytes();
}

void TBinaryField::SetAsStringImpl(const std::string& value)
{
    WriteBytes(value);
}

Variant TBinaryField::GetAsVariant() const
{
    if (IsNull())
        return Variant::Null();
    return VariantOfBytes(ReadBytes());
}

void TBinaryField::SetVarValue(const Variant& value)
{
    WriteBytes(BytesOfVariant(value));
}

void TBinaryField::CheckLength(const std::string& bytes) const
{
    if (bytes.size() > size_t(Size()))
        DatabaseErrorFmt(consts::SFieldTooLong, {DisplayName(), std::to_string(Size())});
}

// Raw bytes are no text to show: grids see "(Bytes)" / "(BYTES)".
void TBinaryField::GetText(std::string& text, bool) const
{
    text = TField::GetAsString();
}

TBytesField::TBytesField() : TBinaryField(TFieldType::ftBytes)
{
    SetSize(16);
}

std::string TBytesField::ReadBytes() const
{
    std::vector<char> buffer(size_t(Size()), '\0');
    // A null field gives an empty string, but a value comes back at the full Size, padding
    // included: two bytes written at Size 4 read as four.
    if (!GetData(buffer.data()))
        return {};
    return std::string(buffer.begin(), buffer.end());
}

void TBytesField::WriteBytes(const std::string& bytes)
{
    CheckLength(bytes);
    std::vector<char> buffer(size_t(Size()), '\0');
    std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    SetData(buffer.data());
}

TVarBytesField::TVarBytesField() : TBinaryField(TFieldType::ftVarBytes)
{
    SetSize(16);
}

std::string TVarBytesField::ReadBytes() const
{
    std::vector<char> buffer(size_t(DataSize()), '\0');
    if (!GetData(buffer.data()))
        return {};
    uint16_t length = 0;
    std::memcpy(&length, buffer.data(), 2);
    // The stored length is held to Size so that a larger one cannot make the copy run past the
    // buffer, which ends Size bytes after the length.
    length = uint16_t(std::min<int>(length, Size()));
    return std::string(buffer.data() + 2, length);
}

void TVarBytesField::WriteBytes(const std::string& bytes)
{
    CheckLength(bytes);
    std::vector<char> buffer(size_t(DataSize()), '\0');
    uint16_t length = uint16_t(std::min<size_t>(bytes.size(), size_t(Size())));
    std::memcpy(buffer.data(), &length, 2);
    std::memcpy(buffer.data() + 2, bytes.data(), length);
    SetData(buffer.data());
}

} // namespace tavix::db
