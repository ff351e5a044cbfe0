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
    std::string text;
    GetText(text, false);
    return text;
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
    TDateTime value = 0;
    if (!ReadDateTime(value)) {
        text.clear();
        return;
    }
    // The picture is only read: no copy of it for every value shown.
    static const std::string noFormat;
    const std::string* format = &noFormat;
    if (displayText && !DisplayFormat().empty())
        format = &DisplayFormat();
    else if (DataType() == TFieldType::ftDate)
        format = &FormatSettings().ShortDateFormat;
    else if (DataType() == TFieldType::ftTime)
        format = &FormatSettings().LongTimeFormat;
    FormatDateTime(*format, value, text);
}

} // namespace tavix::db
