// Parameter values and their native forms, the collection's name lookups
// and value assignment, and the ":name" scanner.
#include "platform/db/Params.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DateTimeFields.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/VariantBytes.h"

#include <cstring>

namespace tavix::db {

using tavix::sys::TVarType;

namespace {

// The field type a value brings along when the parameter has none yet.
TFieldType DataTypeOfValue(const Variant& value)
{
    // Small signed and byte values all fit ftSmallint, while varLongWord needs ftLargeint because
    // its upper half, say 3000000000, exceeds an int32. A value outside the list, such as Null,
    // yields ftUnknown, so the parameter stays open to the type of a later value.
    switch (value.VarType()) {
    case TVarType::varSmallint:
    case TVarType::varShortInt:
    case TVarType::varByte:
        return TFieldType::ftSmallint;
    case TVarType::varWord:
        return TFieldType::ftWord;
    case TVarType::varInteger:
        return TFieldType::ftInteger;
    case TVarType::varLongWord:
    case TVarType::varInt64:
        return TFieldType::ftLargeint;
    case TVarType::varSingle:
    case TVarType::varDouble:
        return TFieldType::ftFloat;
    case TVarType::varCurrency:
        return TFieldType::ftCurrency;
    case TVarType::varFMTBcd:
        return TFieldType::ftBCD;
    case TVarType::varDate:
        return TFieldType::ftDateTime;
    case TVarType::varBoolean:
        return TFieldType::ftBoolean;
    case TVarType::varString:
        return TFieldType::ftString;
    case TVarType::varBytes:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftUnknown;
    }
}

bool IsTextType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob:
        return true;
    default:
        return false;
    }
}

// ftBytes counts as a blob here because both are sent bare; ftVarBytes is left out because GetData
// puts a length before its bytes.
bool IsBinaryBlobType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftBytes:
        return true;
    default:
        return false;
    }
}

// Copies bytewise, so the buffer needs no alignment. The width written is that of T, which is why
// callers cast to exactly the type whose size GetDataSize reports.
template <class T>
void Store(void* buffer, T value)
{
    std::memcpy(buffer, &value, sizeof value);
}

bool NameChar(char c)
{
    // Plain char may be signed, which would make a byte such as 0xC3 negative and fail the 0x80
    // test.
    auto u = static_cast<unsigned char>(c);
    // Bytes of multi-byte UTF-8 characters belong to names too.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

} // namespace

void TParam::SetValue(const Variant& value)
{
    // Only the first typed value decides the type. A parameter that is ftInteger and is then given
    // a text stays ftInteger, and the text is converted when GetData reads it.
    if (dataType_ == TFieldType::ftUnknown)
        dataType_ = DataTypeOfValue(value);
    value_ = value;
    // An Empty value also unbinds a parameter that was bound before.
    bound_ = !value.IsEmpty();
}

std::string TParam::AsString() const
{
    return IsNull() ? std::string() : BytesOfVariant(value_);
}

int32_t TParam::AsInteger() const
{
    return IsNull() ? 0 : value_.AsInteger();
}

int64_t TParam::AsLargeInt() const
{
    return IsNull() ? 0 : value_.AsInt64();
}

double TParam::AsFloat() const
{
    return IsNull() ? 0.0 : value_.AsDouble();
}

tavix::sys::Currency TParam::AsCurrency() const
{
    return IsNull() ? tavix::sys::Currency() : value_.AsCurrency();
}

tavix::sys::TBcd TParam::AsBCD() const
{
    return IsNull() ? tavix::sys::NullBcd() : value_.AsBcd();
}

bool TParam::AsBoolean() const
{
    return !IsNull() && value_.AsBoolean();
}

tavix::sys::TDateTime TParam::AsDateTime() const
{
    return IsNull() ? 0.0 : value_.AsDateTime();
}

void TParam::SetAsBlob(const std::string& bytes)
{
    Set(TFieldType::ftBlob, VariantOfBytes(bytes));
}

void TParam::AssignField(const TField& field)
{
    AssignFieldValue(field, field.AsVariant());
}

// Unlike SetValue, this replaces a type the parameter already had with the field's.
void TParam::AssignFieldValue(const TField& field, const Variant& value)
{
    Set(field.DataType(), value);
}

// Must agree with GetData case by case, since callers size the buffer from it. The bytes "abc"
// take 4 as text, 3 as a blob and 5 as var-bytes; a null text still takes 1 and null var-bytes 2.
int TParam::GetDataSize() const
{
    using T = TFieldType;
    if (IsTextType(dataType_))
        return int(AsString().size()) + 1;
    if (IsBinaryBlobType(dataType_))
        return int(AsString().size());
    switch (dataType_) {
    case T::ftVarBytes:
        return int(AsString().size()) + 2;
    case T::ftBoolean:
    case T::ftSmallint:
    case T::ftWord:
        return 2;
    case T::ftInteger:
    case T::ftAutoInc:
    case T::ftDate:
    case T::ftTime:
        return 4;
    case T::ftFloat:
    case T::ftCurrency:
    case T::ftDateTime:
    case T::ftLargeint:
        return 8;
    case T::ftBCD:
        return int(sizeof(tavix::sys::TBcd));
    default:
        return 0;
    }
}

void TParam::GetData(void* buffer) const
{
    using T = TFieldType;
    int size = GetDataSize();
    // Clearing first supplies the zeros of a null value and the terminator of a text, whose copy
    // below stops one byte short of the size.
    std::memset(buffer, 0, size_t(size));
    if (IsNull() || size == 0)
        return;
    if (IsTextType(dataType_) || IsBinaryBlobType(dataType_)) {
        std::string bytes = AsString();
        std::memcpy(buffer, bytes.data(), bytes.size());
        return;
    }
    switch (dataType_) {
    case T::ftVarBytes: {
        std::string bytes = AsString();
        // The length prefix is a uint16, so 65536 bytes would be announced as 0. The error leaves
        // before anything but zeros is written.
        if (bytes.size() > 0xFFFF)
            DatabaseErrorFmt(consts::SFieldTooLong, {name_, "65535"});
        Store(buffer, uint16_t(bytes.size()));
        std::memcpy(static_cast<uint8_t*>(buffer) + 2, bytes.data(), bytes.size());
        break;
    }
    case T::ftBoolean:
        Store(buffer, int16_t(AsBoolean() ? 1 : 0));
        break;
    case T::ftSmallint:
        Store(buffer, int16_t(AsInteger()));
        break;
    case T::ftWord:
        Store(buffer, uint16_t(AsInteger()));
        break;
    case T::ftInteger:
    case T::ftAutoInc:
        Store(buffer, AsInteger());
        break;
    case T::ftLargeint:
        Store(buffer, AsLargeInt());
        break;
    case T::ftFloat:
    case T::ftCurrency:
        Store(buffer, AsFloat());
        break;
    case T::ftBCD:
        Store(buffer, AsBCD());
        break;
    case T::ftDate:
        Store(buffer, DateTimeToNativeDate(AsDateTime()));
        break;
    case T::ftTime:
        Store(buffer, DateTimeToNativeTime(AsDateTime()));
        break;
    case T::ftDateTime:
        Store(buffer, DateTimeToNativeDateTime(AsDateTime()));
        break;
    default:
        break;
    }
}

// Items are held by pointer, so the returned reference survives later additions; Clear and Assign
// end it.
TParam& TParams::CreateParam(TFieldType dataType, const std::string& name)
{
    items_.push_back(std::make_unique<TParam>(name, dataType));
    return *items_.back();
}

TParam* TParams::FindParam(const std::string& name) const
{
    for (const auto& param : items_)
        if (SameText(param->Name(), name))
            return param.get();
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const
{
    TParam* param = FindParam(name);
    if (!param)
        DatabaseErrorFmt(consts::SParameterNotFound, {name});
    return *param;
}

void TParams::Assign(const TParams& source)
{
    // The copies are complete before the old items go, so a failed allocation leaves the
    // collection as it was and assigning it to itself works. Pointers taken from FindParam earlier
    // are invalid afterwards.
    std::vector<std::unique_ptr<TParam>> copies;
    for (const auto& param : source.items_)
        copies.push_back(std::make_unique<TParam>(*param));
    items_ = std::move(copies);
}

void TParams::AssignValues(const TParams& source)
{
    for (const auto& param : items_) {
        if (const TParam* from = source.FindParam(param->Name())) {
            // Assign copies the name too. The match ignores case, so without restoring it a
            // parameter "Id" would take on the source's spelling "ID".
            std::string name = param->Name();
            param->Assign(*from);
            param->SetName(name);
        }
    }
}

// One pass in which i is the next character not yet copied. Parameters are appended, so parsing
// with doCreate twice without Clear doubles them. "a = :x or b = :x" becomes "a = ? or b = ?" with
// two parameters named x.
std::string TParams::ParseSQL(const std::string& sql, bool doCreate)
{
    std::string text;
    text.reserve(sql.size());
    const size_t length = sql.size();
    size_t i = 0;
    // Copies up to and including `close`, or to the end of an unterminated
    // quote or comment: nothing inside is a marker. In quotes a doubled
    // closer ('', "", ]]) stands for the character itself and goes on.
    auto copyThrough = [&](const std::string& close, bool quote) {
        size_t end = i;
        for (;;) {
            end = sql.find(close, end);
            if (end == std::string::npos) {
                end = length;
                break;
            }
            end += close.size();
            // For 'it''s' the search finds the quote at 3, sees another at 4 and resumes at 5,
            // then ends after the one at 6. Comments stop at the first closer, so they don't nest.
            if (!quote || end >= length || sql[end] != close[0])
                break;
            ++end;
        }
        text.append(sql, i, end - i);
        i = end;
    };
    while (i < length) {
        char c = sql[i];
        // The zero stands in at the end of the text and is no name character, so a final colon is
        // copied as it is.
        char next = i + 1 < length ? sql[i + 1] : '\0';
        switch (c) {
        case '\'':
        case '"':
        case '`':
            // The opening quote is copied first, or the search would take it for the closer.
            text += c;
            ++i;
            copyThrough(std::string(1, c), true);
            continue;
        case '[':
            text += c;
            ++i;
            copyThrough("]", true);
            continue;
        case '/':
            if (next == '*') {
                text += "/*";
                i += 2;
                copyThrough("*/", false);
                continue;
            }
            break;
        case '-':
            if (next == '-') {
                copyThrough("\n", false);
                continue;
            }
            break;
        case ':':
            // Both colons are consumed, so the name after them stays text: "a::int" becomes
            // "a:int".
            if (next == ':') {
                text += ':';
                i += 2;
                continue;
            }
            // A digit may begin a name, so ":1" is a marker, while ":=" falls through and is
            // copied unchanged.
            if (NameChar(next)) {
                size_t start = i + 1;
                size_t end = start;
                while (end < length && NameChar(sql[end]))
                    ++end;
                if (doCreate)
                    CreateParam(TFieldType::ftUnknown, sql.substr(start, end - start));
                // Markers carry no name once replaced, so a value finds its place only by the
                // order in which parameters were created.
                text += '?';
                i = end;
                continue;
            }
            break;
        default:
            break;
        }
        // Reached only by ordinary characters: a break above leaves just the switch, while handled
        // constructs continue the loop with i already moved on.
        text += c;
        ++i;
    }
    return text;
}

} // namespace tavix::db
