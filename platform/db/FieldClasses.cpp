// The field class of each field type.
#include "platform/db/FieldClasses.h"

#include "platform/db/BinaryFields.h"
#include "platform/db/BlobFields.h"
#include "platform/db/BooleanField.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DateTimeFields.h"
#include "platform/db/NumericFields.h"
#include "platform/db/StringFields.h"

namespace tavix::db {

namespace {

// Maps each supported field type to a new field object. One switch holds the whole mapping and
// both public functions go through it, so the test for a class and the making of a field cannot
// disagree on which types are supported.
std::unique_ptr<TField> MakeField(TFieldType type)
{
    using T = TFieldType;
    switch (type) {
    // A class that stands for several types is given the type; one made without an argument stands
    // for a single type.
    case T::ftString:
    case T::ftFixedChar:
        return std::make_unique<TStringField>(type);
    case T::ftWideString:
        return std::make_unique<TWideStringField>();
    case T::ftGuid:
        return std::make_unique<TGuidField>();
    case T::ftSmallint:
        return std::make_unique<TSmallintField>();
    case T::ftInteger:
        return std::make_unique<TIntegerField>();
    case T::ftWord:
        return std::make_unique<TWordField>();
    case T::ftAutoInc:
        return std::make_unique<TAutoIncField>();
    case T::ftLargeint:
        return std::make_unique<TLargeintField>();
    case T::ftFloat:
        return std::make_unique<TFloatField>();
    case T::ftCurrency:
        return std::make_unique<TCurrencyField>();
    case T::ftBCD:
        return std::make_unique<TBCDField>();
    case T::ftBoolean:
        return std::make_unique<TBooleanField>();
    case T::ftDate:
        return std::make_unique<TDateField>();
    case T::ftTime:
        return std::make_unique<TTimeField>();
    case T::ftDateTime:
        return std::make_unique<TDateTimeField>();
    case T::ftBytes:
        return std::make_unique<TBytesField>();
    case T::ftVarBytes:
        return std::make_unique<TVarBytesField>();
    case T::ftMemo:
    case T::ftOraClob:
        return std::make_unique<TMemoField>(type);
    case T::ftGraphic:
        return std::make_unique<TGraphicField>();
    case T::ftBlob:
    case T::ftFmtMemo:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    case T::ftOraBlob:
        return std::make_unique<TBlobField>(type);
    // Null is not an error at this level: HasFieldClass turns it into false, CreateFieldOfType
    // into an exception.
    default:
        return nullptr;
    }
}

} // namespace

bool HasFieldClass(TFieldType type)
{
    // The test makes a real field, which is destroyed again at the end of the expression.
    return MakeField(type) != nullptr;
}

// A size of 0 means "not given" and leaves the size set by the field's constructor. BCD is the
// exception: its constructor sets 4, and a call with the default size replaces that with scale 0.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, const std::string& fieldName, int size)
{
    std::unique_ptr<TField> field = MakeField(type);
    if (!field)
        DatabaseErrorFmt(consts::SUnknownFieldType, {fieldName});
    field->SetFieldName(fieldName);
    // A BCD size is its scale, where 0 is a real value.
    if (size > 0 || type == TFieldType::ftBCD)
        field->SetSize(size);
    return field;
}

} // namespace tavix::db
