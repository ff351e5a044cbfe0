// Blob fields read and write their whole value through the dataset's blob
// stream for the field.
#include "platform/db/BlobFields.h"

#include "platform/db/DataSet.h"
#include "platform/db/VariantBytes.h"

namespace tavix::db {

TBlobField::TBlobField(TFieldType dataType) : TField(dataType) {}

int64_t TBlobField::BlobSize() const
{
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return stream ? stream->Size() : 0;
}

std::string TBlobField::GetAsString() const
{
    if (!DataSet())
        return {};
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    if (!stream)
        AccessError("String");
    return stream->ReadAll();
}

void TBlobField::SetAsStringImpl(const std::string& value)
{
    if (!DataSet())
        AccessError("String");
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!stream)
        AccessError("String");
    stream->WriteString(value);
}

Variant TBlobField::GetAsVariant() const
{
    if (IsNull())
        return Variant::Null();
    return VariantOfBytes(GetAsString());
}

void TBlobField::SetVarValue(const Variant& value)
{
    SetAsStringImpl(BytesOfVariant(value));
}

// Grids show the kind, not the content: "(Memo)" empty, "(MEMO)" with a value.
void TBlobField::GetText(std::string& text, bool) const
{
    text = TField::GetAsString();
}

Variant TMemoField::GetAsVariant() const
{
    if (IsNull())
        return Variant::Null();
    return Variant(GetAsString());
}

} // namespace tavix::db
