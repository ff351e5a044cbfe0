// Number fields: native reads and writes, range checks with the range
// error, text through the run-time number routines and the Display/Edit
// format pictures.
#include "platform/db/NumericFields.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/FormatFloat.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TextBuilder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavix::db {

using namespace tavix::sys;

namespace {

// Converts number fields between their native values and the integers, floats, currency, BCD,
// variants and text that callers use. Reads go through GetData, whose false result means null, and
// the setters of each class end in one method that calls SetData. The integer classes share range
// checks and text conversion in a template and supply GetValue and SetAsLargeIntImpl themselves;
// the float and BCD classes have their own. GetText uses the format picture chosen by PickFormat,
// where edit text falls back to the display format if no edit format is set.
const std::string& PickFormat(const TField& field, bool displayText)
{
    return displayText || field.EditFormat().empty() ? field.DisplayFormat() : field.EditFormat();
}

} // namespace

TNumericField::TNumericField(TFieldType dataType) : TField(dataType)
{
    SetAlignment(TAlignment::taRightJustify);
}

// The low and high arguments only fill in the error text; checking against them is left to the
// caller.
int64_t TNumericField::RoundToLargeInt(double value, int64_t low, int64_t high) const
{
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    double rounded = std::nearbyint(value);
    // The test is written as a negation so that NaN, which fails every comparison, raises too. The
    // bounds lie just inside the 64-bit range, which keeps the cast below defined.
    if (!(rounded >= -9.2e18 && rounded <= 9.2e18))
        RangeError(FloatToStr(value), IntToStr(low), IntToStr(high));
    return int64_t(rounded);
}

int32_t TNumericField::NarrowToInteger(int64_t value) const
{
    // Checked before the cast, which would drop the high bits: 3000000000 would come out as
    // -1294967296.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        RangeError(IntToStr(value), IntToStr(std::numeric_limits<int32_t>::min()),
                   IntToStr(std::numeric_limits<int32_t>::max()));
    return int32_t(value);
}

// ---- What the integer family shares ----

template <class T>
TIntegerFamilyField<T>::TIntegerFamilyField(TFieldType dataType, int64_t minRange, int64_t maxRange)
    : TNumericField(dataType), minRange_(minRange), maxRange_(maxRange)
{
}

template <class T>
void TIntegerFamilyField<T>::CheckRange(int64_t value) const
{
    int64_t low = minRange_, high = maxRange_;
    // Both limits at 0 mean that none are set and the type's own range applies. Otherwise they
    // take its place: with 1 and 100, the value 150 raises an error that names 1 and 100.
    if (minValue_ != 0 || maxValue_ != 0) {
        low = minValue_;
        high = maxValue_;
    }
    if (value < low || value > high)
        RangeError(IntToStr(value), IntToStr(low), IntToStr(high));
}

// Rounding comes before the range check. With limits 1 and 100, 100.4 is stored as 100, while
// 100.6 becomes 101 and raises.
template <class T>
void TIntegerFamilyField<T>::SetAsFloatImpl(double value)
{
    // Values beyond 64 bits report the type's own range, not 64 bits'.
    SetAsLargeIntImpl(RoundToLargeInt(value, minRange_, maxRange_));
}

template <class T>
std::string TIntegerFamilyField<T>::GetAsString() const
{
    T value = 0;
    return GetValue(value) ? IntToStr(value) : std::string();
}

template <class T>
void TIntegerFamilyField<T>::GetAsStringInto(std::string& text) const
{
    // The digits go straight into the caller's text, which keeps its room
    // from value to value, instead of through a text made for each value.
    T value = 0;
    // The caller's text may still hold the previous value, so a null has to clear it.
    if (!GetValue(value)) {
        text.clear();
        return;
    }
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code need not be looked at. It writes no terminating zero; the
    // length comes from the end pointer.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    tavix::sys::AssignText(text, digits, std::size_t(end - digits));
}

template <class T>
void TIntegerFamilyField<T>::SetAsStringImpl(const std::string& value)
{
    // Empty text stands for null, not for 0 and not for an invalid number.
    if (value.empty()) {
        Clear();
        return;
    }
    int64_t number = 0;
    // Parsed as 64 bits even for the smaller types, so 99999999999 in an Integer field gets the
    // range error instead of the "invalid integer" one.
    if (!TryStrToInt64(value, number))
        DatabaseErrorFmt(consts::SInvalidIntegerValue, {value, DisplayName()});
    SetAsLargeIntImpl(number);
}

template <class T>
void TIntegerFamilyField<T>::GetText(std::string& text, bool displayText) const
{
    T value = 0;
    if (!GetValue(value)) {
        text.clear();
        return;
    }
    const std::string& format = PickFormat(*this, displayText);
    // Only a format picture takes the value through double; without one the digits come from the
    // integer itself.
    text = format.empty() ? IntToStr(value) : FormatFloat(format, double(value));
}

// The template's bodies are in this source file, so other units can link only against the types
// instantiated here. A further value type needs its own line.
template class TIntegerFamilyField<int32_t>;
template class TIntegerFamilyField<int64_t>;

// ---- Integer, Smallint, Word, AutoInc ----

TIntegerField::TIntegerField(TFieldType dataType)
    : TIntegerFamilyField(dataType, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
{
}

int TIntegerField::DataSize() const
{
    // Must agree with the number of bytes that GetValue and SetAsLargeIntImpl copy for each type.
    return DataType() == TFieldType::ftSmallint || DataType() == TFieldType::ftWord ? 2 : 4;
}

bool TIntegerField::GetValue(int32_t& value) const
{
    uint8_t buffer[4] = {};
    if (!GetData(buffer))
        return false;
    // The two-byte types differ in sign: the bytes FF FF are -1 in a Smallint and 65535 in a Word,
    // so each is widened from its own C++ type.
    switch (DataType()) {
    case TFieldType::ftSmallint: {
        int16_t v;
        std::memcpy(&v, buffer, 2);
        value = v;
        break;
    }
    case TFieldType::ftWord: {
        uint16_t v;
        std::memcpy(&v, buffer, 2);
        value = v;
        break;
    }
    default:
        std::memcpy(&value, buffer, 4);
        break;
    }
    return true;
}

int32_t TIntegerField::GetAsInteger() const
{
    int32_t value = 0;
    return GetValue(value) ? value : 0;
}

void TIntegerField::SetAsIntegerImpl(int32_t value)
{
    // Widened so that even a 32-bit value passes CheckRange, which matters for Smallint and Word.
    SetAsLargeIntImpl(value);
}

void TIntegerField::SetAsLargeIntImpl(int64_t value)
{
    // Has to precede the narrowing casts. Under the Smallint's own range 40000 raises here; the
    // cast would have made -25536 of it.
    CheckRange(value);
    uint8_t buffer[4] = {};
    if (DataType() == TFieldType::ftSmallint) {
        int16_t v = int16_t(value);
        std::memcpy(buffer, &v, 2);
    } else if (DataType() == TFieldType::ftWord) {
        uint16_t v = uint16_t(value);
        std::memcpy(buffer, &v, 2);
    } else {
        int32_t v = int32_t(value);
        std::memcpy(buffer, &v, 4);
    }
    SetData(buffer);
}

Currency TIntegerField::GetAsCurrency() const
{
    return Currency::FromInt64(GetAsInteger());
}

void TIntegerField::SetAsCurrencyImpl(Currency value)
{
    SetAsLargeIntImpl(value.ToInt64());
}

Variant TIntegerField::GetAsVariant() const
{
    int32_t value = 0;
    // The variant keeps null apart from 0, which GetAsInteger cannot do.
    return GetValue(value) ? Variant::FromInteger(value) : Variant::Null();
}

void TIntegerField::SetVarValue(const Variant& value)
{
    SetAsLargeIntImpl(value.AsInteger());
}

TSmallintField::TSmallintField() : TIntegerField(TFieldType::ftSmallint)
{
    // The base constructor has already set the 32-bit range; the assignments here narrow it for
    // CheckRange.
    minRange_ = std::numeric_limits<int16_t>::min();
    maxRange_ = std::numeric_limits<int16_t>::max();
}

TWordField::TWordField() : TIntegerField(TFieldType::ftWord)
{
    minRange_ = 0;
    maxRange_ = std::numeric_limits<uint16_t>::max();
}

// Keeps the 32-bit range and the four-byte storage of TIntegerField.
TAutoIncField::TAutoIncField() : TIntegerField(TFieldType::ftAutoInc) {}

// ---- Largeint ----

TLargeintField::TLargeintField()
    : TIntegerFamilyField(TFieldType::ftLargeint, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max())
{
}

bool TLargeintField::GetValue(int64_t& value) const
{
    return GetData(&value);
}

int64_t TLargeintField::GetAsLargeInt() const
{
    int64_t value = 0;
    return GetValue(value) ? value : 0;
}

int32_t TLargeintField::GetAsInteger() const
{
    // A null arrives here as 0; a value beyond 32 bits raises instead of being cut off.
    return NarrowToInteger(GetAsLargeInt());
}

void TLargeintField::SetAsLargeIntImpl(int64_t value)
{
    // The type's own range is all of int64_t, so this can raise only once a minimum or maximum is
    // set.
    CheckRange(value);
    SetData(&value);
}

Variant TLargeintField::GetAsVariant() const
{
    int64_t value = 0;
    return GetValue(value) ? Variant::FromInt64(value) : Variant::Null();
}

void TLargeintField::SetVarValue(const Variant& value)
{
    SetAsLargeIntImpl(value.AsInt64());
}

// ---- Float and currency ----

TFloatField::TFloatField(TFieldType dataType) : TNumericField(dataType) {}

double TFloatField::GetAsFloat() const
{
    double value = 0;
    return GetData(&value) ? value : 0;
}

void TFloatField::SetAsFloatImpl(double value)
{
    // Unlike the integer family there is no type range to fall back on: with both limits at 0
    // nothing is checked.
    if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
        RangeError(FloatToStr(value), FloatToStr(minValue_), FloatToStr(maxValue_));
    SetData(&value);
}

int32_t TFloatField::GetAsInteger() const
{
    double rounded = std::nearbyint(GetAsFloat());
    // Tested after rounding, so 2147483647.4 still converts. The 32-bit limits are exact as
    // doubles and can be compared directly; the negation again catches NaN.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        RangeError(FloatToStr(GetAsFloat()), IntToStr(std::numeric_limits<int32_t>::min()),
                   IntToStr(std::numeric_limits<int32_t>::max()));
    return int32_t(rounded);
}

int64_t TFloatField::GetAsLargeInt() const
{
    return RoundToLargeInt(GetAsFloat(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

Currency TFloatField::GetAsCurrency() const
{
    return FloatToCurr(GetAsFloat());
}

TBcd TFloatField::GetAsBCD() const
{
    return DoubleToBcd(GetAsFloat());
}

void TFloatField::SetAsBCDImpl(const TBcd& value)
{
    // Goes through SetAsFloatImpl so that the field's limits apply to BCD input as well.
    SetAsFloatImpl(BcdToDouble(value));
}

std::string TFloatField::GetAsString() const
{
    double value = 0;
    return GetData(&value) ? FloatToStr(value) : std::string();
}

void TFloatField::GetAsStringInto(std::string& text) const
{
    double value = 0;
    // This overload writes into the caller's string, sparing a temporary for each value.
    if (GetData(&value))
        FloatToStr(value, text);
    else
        text.clear();
}

void TFloatField::SetAsStringImpl(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    double number = 0;
    if (!TryStrToFloat(value, number))
        DatabaseErrorFmt(consts::SInvalidFloatValue, {value, DisplayName()});
    SetAsFloatImpl(number);
}

Variant TFloatField::GetAsVariant() const
{
    double value = 0;
    return GetData(&value) ? Variant::FromDouble(value) : Variant::Null();
}

void TFloatField::SetVarValue(const Variant& value)
{
    SetAsFloatImpl(value.AsDouble());
}

void TFloatField::GetText(std::string& text, bool displayText) const
{
    double value = 0;
    if (!GetData(&value)) {
        text.clear();
        return;
    }
    const std::string& format = PickFormat(*this, displayText);
    // A format picture wins over the currency flag. Without one, a currency field uses the
    // currency style for display and the fixed style for editing, both with the decimals of the
    // format settings.
    if (!format.empty())
        FormatFloat(format, value, text);
    else if (currency_)
        text = FloatToStrF(value, displayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed, precision_,
                           FormatSettings().CurrencyDecimals);
    else
        text = FloatToStrF(value, TFloatFormat::ffGeneral, precision_, 0);
}

TCurrencyField::TCurrencyField() : TFloatField(TFieldType::ftCurrency)
{
    // The value is still stored as a double; the flag only affects how GetText writes it.
    SetCurrency(true);
}

// ---- BCD ----

TBCDField::TBCDField() : TNumericField(TFieldType::ftBCD)
{
    // The size of a BCD field is its scale, so a field made directly starts with four decimals;
    // CreateFieldOfType overwrites this.
    SetSize(4);
}

TBcd TBCDField::GetAsBCD() const
{
    TBcd value;
    return GetData(&value) ? value : NullBcd();
}

// The other BCD setters end here, so each input is brought to the same precision and scale. A
// precision of 0 counts as not set and allows 32 digits.
void TBCDField::SetAsBCDImpl(const TBcd& value)
{
    // Kept to the field's scale; BcdToStr of the stored value shows it.
    TBcd stored = NormalizeBcd(value, precision_ > 0 ? precision_ : 32, Size());
    SetData(&stored);
}

int32_t TBCDField::GetAsInteger() const
{
    // Goes by way of 64 bits so that a value too large for 32 bits gets the range error.
    return NarrowToInteger(GetAsLargeInt());
}

void TBCDField::SetAsIntegerImpl(int32_t value) { SetAsBCDImpl(IntegerToBcd(value)); }
int64_t TBCDField::GetAsLargeInt() const { return BcdToInteger(GetAsBCD(), true); }
void TBCDField::SetAsLargeIntImpl(int64_t value) { SetAsBCDImpl(IntegerToBcd(value)); }
double TBCDField::GetAsFloat() const { return BcdToDouble(GetAsBCD()); }
void TBCDField::SetAsFloatImpl(double value) { SetAsBCDImpl(DoubleToBcd(value)); }
Currency TBCDField::GetAsCurrency() const { return BCDToCurr(GetAsBCD()); }
void TBCDField::SetAsCurrencyImpl(Currency value) { SetAsBCDImpl(CurrToBCD(value)); }

std::string TBCDField::GetAsString() const
{
    TBcd value;
    return GetData(&value) ? BcdToStr(value) : std::string();
}

void TBCDField::SetAsStringImpl(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    TBcd number;
    // Text is parsed straight to BCD, not through double, so a decimal such as 0.1 is not replaced
    // by its nearest binary value.
    if (!TryStrToBcd(value, number))
        DatabaseErrorFmt(consts::SInvalidFloatValue, {value, DisplayName()});
    SetAsBCDImpl(number);
}

Variant TBCDField::GetAsVariant() const
{
    TBcd value;
    // The variant carries a Currency, not a BCD, so it holds no more decimals than Currency does;
    // SetVarValue reads a BCD from its variant.
    return GetData(&value) ? Variant(BCDToCurr(value)) : Variant::Null();
}

void TBCDField::SetVarValue(const Variant& value)
{
    SetAsBCDImpl(value.AsBcd());
}

void TBCDField::GetText(std::string& text, bool displayText) const
{
    TBcd value;
    if (!GetData(&value)) {
        text.clear();
        return;
    }
    const std::string& format = PickFormat(*this, displayText);
    // Without a format the stored digits are shown as they are; a format picture works on the
    // value converted to Currency.
    text = format.empty() ? BcdToStr(value) : FormatCurr(format, BCDToCurr(value));
}

} // namespace tavix::db
