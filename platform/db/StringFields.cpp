// Text fields: UTF-8 in the native buffer, at most Size characters, other
// types reached through the run-time text conversions.
#include "platform/db/StringFields.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"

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

} // namespace

TStringField::TStringField(TFieldType dataType) : TField(dataType)
{
    SetSize(20);
}

std::string TStringField::GetAsString() const
{
    std::vector<char> buffer(size_t(DataSize()) + 1, '\0');
    if (!GetData(buffer.data()))
        return {};
    std::string text(buffer.data());
    if (FixedChar()) {
        size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

void TStringField::SetAsStringImpl(const std::string& value)
{
    std::vector<char> buffer(size_t(DataSize()), '\0');
    size_t length = Utf8Prefix(value, Size());
    // Text that does not fit is refused rather than cut, so nothing is lost unseen.
    if (length < value.size())
        DatabaseErrorFmt(consts::SFieldTooLong, {DisplayName(), IntToStr(Size())});
    std::memcpy(buffer.data(), value.data(), length);
    SetData(buffer.data());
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
    SetAsStringImpl(value.AsString());
}

TGuidField::TGuidField() : TStringField(TFieldType::ftGuid)
{
    SetSize(38);
}

} // namespace tavix::db
