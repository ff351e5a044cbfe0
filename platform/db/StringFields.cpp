// Text fields: UTF-8 in the native buffer, at most Size characters, other
// types reached through the run-time text conversions.
#include "platform/db/StringFields.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavix::db {

using namespace tavix::sys;

namespace {

// Byte length of the first `characters` UTF-8 characters of the text.
size_t Utf8Prefix(const std::string& text, int characters)
{
    size_t pos = 0;
    for (int count = 0; pos < text.size() && count < characters; ++count) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return pos;
}

// A zeroed native buffer for one value, on the stack for the usual sizes:
// a heap block for every value read or written cost more than its copy.
class NativeText {
public:
    explicit NativeText(size_t bytes)
    {
        if (bytes > sizeof local_) {
            large_.resize(bytes);
            data_ = large_.data();
        }
        std::memset(data_, 0, bytes);
    }
    char* Data() { return data_; }

private:
    char local_[512];
    std::vector<char> large_;
    char* data_ = local_;
};

} // namespace

TStringField::TStringField(TFieldType dataType) : TField(dataType)
{
    SetSize(20);
}

std::string TStringField::GetAsString() const
{
    std::string text;
    GetAsStringInto(text);
    return text;
}

void TStringField::GetAsStringInto(std::string& text) const
{
    NativeText native{size_t(DataSize()) + 1};
    char* buffer = native.Data();
    if (!GetData(buffer)) {
        text.clear();
        return;
    }
    size_t length = std::strlen(buffer);
    if (FixedChar())
        while (length > 0 && buffer[length - 1] == ' ')
            --length;
    text.assign(buffer, length);
}

void TStringField::SetAsStringImpl(const std::string& value)
{
    NativeText buffer{size_t(DataSize())};
    // No more bytes than the size allows characters: the whole text fits,
    // without counting its characters.
    size_t length = value.size() <= size_t(std::max(Size(), 0)) ? value.size() : Utf8Prefix(value, Size());
    // Text that does not fit is refused rather than cut, so nothing is lost unseen.
    if (length < value.size())
        DatabaseErrorFmt(consts::SFieldTooLong, {DisplayName(), IntToStr(Size())});
    std::memcpy(buffer.Data(), value.data(), length);
    SetData(buffer.Data());
}

int32_t TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsIntegerImpl(int32_t value) { SetAsStringImpl(IntToStr(value)); }
int64_t TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
void TStringField::SetAsLargeIntImpl(int64_t value) { SetAsStringImpl(IntToStr(value)); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
void TStringField::SetAsFloatImpl(double value) { SetAsStringImpl(FloatToStr(value)); }
Currency TStringField::GetAsCurrency() const { return StrToCurr(GetAsString()); }
void TStringField::SetAsCurrencyImpl(Currency value) { SetAsStringImpl(CurrToStr(value)); }
TBcd TStringField::GetAsBCD() const { return StrToBcd(GetAsString()); }
void TStringField::SetAsBCDImpl(const TBcd& value) { SetAsStringImpl(BcdToStr(value)); }

// T, t, Y or y as the first character reads as true, anything else as false.
bool TStringField::GetAsBoolean() const
{
    std::string text = GetAsString();
    return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
}

void TStringField::SetAsBooleanImpl(bool value) { SetAsStringImpl(value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeImpl(TDateTime value) { SetAsStringImpl(DateTimeToStr(value)); }

Variant TStringField::GetAsVariant() const
{
    if (IsNull())
        return Variant::Null();
    return Variant(GetAsString());
}

void TStringField::SetVarValue(const Variant& value)
{
    // A text is written as it is held, without a copy of it first.
    if (tavix::sys::VarIsStr(value))
        SetAsStringImpl(value.RawString());
    else
        SetAsStringImpl(value.AsString());
}

TGuidField::TGuidField() : TStringField(TFieldType::ftGuid)
{
    SetSize(38);
}

} // namespace tavix::db
