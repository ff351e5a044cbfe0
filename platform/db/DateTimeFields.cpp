// Date and time fields and the conversions between TDateTime and the
// native day and millisecond forms.
#include "platform/db/DateTimeFields.h"

#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"

#include <cmath>

namespace tavix::db {

using namespace tavix::sys;

namespace {

constexpr double MSecs = MSecsPerDay;

// The picture a field's texts are written with. It is only read: no copy
// of it for every value shown.
const std::string& PictureOf(const TDateTimeField& field, bool displayText)
{
    static const std::string noFormat;
    if (displayText && !field.DisplayFormat().empty())
        return field.DisplayFormat();
    if (field.DataType() == TFieldType::ftDate)
        return FormatSettings().ShortDateFormat;
    if (field.DataType() == TFieldType::ftTime)
        return FormatSettings().LongTimeFormat;
    return noFormat;
}

} // namespace

int32_t DateTimeToNativeDate(TDateTime value)
{
    return int32_t(std::trunc(value)) + DateDelta;
}

int32_t DateTimeToNativeTime(TDateTime value)
{
    // Days before the epoch keep their time of day as a positive fraction.
    double fraction = std::fabs(value - std::trunc(value));
    double ms = std::round(fraction * MSecs);
    return int32_t(ms >= MSecs ? MSecs - 1 : ms);
}

double DateTimeToNativeDateTime(TDateTime value)
{
    return double(DateTimeToNativeDate(value)) * MSecs + DateTimeToNativeTime(value);
}

TDateTime NativeDateToDateTime(int32_t days)
{
    return double(days - DateDelta);
}

TDateTime NativeTimeToDateTime(int32_t milliseconds)
{
    return milliseconds / MSecs;
}

TDateTime NativeDateTimeToDateTime(double milliseconds)
{
    double days = std::trunc(milliseconds / MSecs);
    double time = milliseconds - days * MSecs;
    double whole = days - DateDelta;
    return whole >= 0 ? whole + time / MSecs : whole - time / MSecs;
}

TDaysAndMSecs NativeDateToDaysAndMSecs(int32_t days)
{
    // A whole number of days converts exactly.
    return {int64_t(days) - DateDelta, 0};
}

TDaysAndMSecs NativeTimeToDaysAndMSecs(int32_t milliseconds)
{
    // Within a day, milliseconds / 86400000 rounds back to the same
    // milliseconds; others (a foreign store's) take the conversion.
    if (milliseconds >= 0 && milliseconds < int32_t(MSecs))
        return {0, milliseconds};
    return SplitToDaysAndMSecs(NativeTimeToDateTime(milliseconds));
}

TDaysAndMSecs NativeDateTimeToDaysAndMSecs(double milliseconds)
{
    // Whole milliseconds up to the end of year 9999: the TDateTime they
    // convert to is off by well under a millisecond (its double carries
    // 53 bits; days and milliseconds together need 49), so rounding it back
    // gives these days and milliseconds again. Fractions, negative values
    // and values beyond take the conversion.
    constexpr double kLastMSec = (double(DateDelta) + 2958466.0) * MSecs - 1;
    if (milliseconds >= 0 && milliseconds <= kLastMSec) {
        const auto whole = int64_t(milliseconds);
        if (double(whole) == milliseconds) {
            const int64_t nativeDays = whole / int64_t(MSecs);
            return {nativeDays - DateDelta, int32_t(whole - nativeDays * int64_t(MSecs))};
        }
    }
    return SplitToDaysAndMSecs(NativeDateTimeToDateTime(milliseconds));
}

TDateTimeField::TDateTimeField(TFieldType dataType) : TField(dataType) {}

TDateTime TDateTimeField::GetAsDateTime() const
{
    TDateTime value = 0;
    return ReadDateTime(value) ? value : 0;
}

bool TDateTimeField::ReadDateTime(TDateTime& value) const
{
    switch (DataType()) {
    case TFieldType::ftDate: {
        int32_t days = 0;
        if (!GetData(&days))
            return false;
        value = NativeDateToDateTime(days);
        return true;
    }
    case TFieldType::ftTime: {
        int32_t ms = 0;
        if (!GetData(&ms))
            return false;
        value = NativeTimeToDateTime(ms);
        return true;
    }
    default: {
        double ms = 0;
        if (!GetData(&ms))
            return false;
        value = NativeDateTimeToDateTime(ms);
        return true;
    }
    }
}

bool TDateTimeField::ReadDaysAndMSecs(TDaysAndMSecs& value) const
{
    switch (DataType()) {
    case TFieldType::ftDate: {
        int32_t days = 0;
        if (!GetData(&days))
            return false;
        value = NativeDateToDaysAndMSecs(days);
        return true;
    }
    case TFieldType::ftTime: {
        int32_t ms = 0;
        if (!GetData(&ms))
            return false;
        value = NativeTimeToDaysAndMSecs(ms);
        return true;
    }
    default: {
        double ms = 0;
        if (!GetData(&ms))
            return false;
        value = NativeDateTimeToDaysAndMSecs(ms);
        return true;
    }
    }
}

void TDateTimeField::SetAsDateTimeImpl(TDateTime value)
{
    switch (DataType()) {
    case TFieldType::ftDate: {
        int32_t days = DateTimeToNativeDate(value);
        SetData(&days);
        break;
    }
    case TFieldType::ftTime: {
        int32_t ms = DateTimeToNativeTime(value);
        SetData(&ms);
        break;
    }
    default: {
        double ms = DateTimeToNativeDateTime(value);
        SetData(&ms);
        break;
    }
    }
}

std::string TDateTimeField::GetAsString() const
{
    // The text is built straight into the string handed back: a date and
    // time is longer than a string holds without its own storage, and a
    // copy through an empty string would take that storage in a second step.
    TDaysAndMSecs value;
    if (!ReadDaysAndMSecs(value))
        return std::string();
    return FormatDateTime(PictureOf(*this, false), value);
}

void TDateTimeField::SetAsStringImpl(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
    case TFieldType::ftDate:
        SetAsDateTimeImpl(StrToDate(value));
        break;
    case TFieldType::ftTime:
        SetAsDateTimeImpl(StrToTime(value));
        break;
    default:
        SetAsDateTimeImpl(StrToDateTime(value));
        break;
    }
}

Variant TDateTimeField::GetAsVariant() const
{
    TDateTime value = 0;
    return ReadDateTime(value) ? Variant::FromDate(value) : Variant::Null();
}

void TDateTimeField::SetVarValue(const Variant& value)
{
    SetAsDateTimeImpl(value.AsDateTime());
}

void TDateTimeField::GetText(std::string& text, bool displayText) const
{
    TDaysAndMSecs value;
    if (!ReadDaysAndMSecs(value)) {
        text.clear();
        return;
    }
    FormatDateTime(PictureOf(*this, displayText), value, text);
}

} // namespace tavix::db
