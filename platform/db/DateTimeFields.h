// Date and time fields. Native forms: a date is an int32 count of days with
// 0001-01-01 as day 1, a time an int32 of milliseconds since midnight, a
// date-time a double of milliseconds since day 1's midnight minus one day
// (days * 86400000 + milliseconds), as the cursors store them.
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TFieldType dataType = TFieldType::ftDateTime);
    int DataSize() const override { return DataType() == TFieldType::ftDateTime ? 8 : 4; }
    std::string ClassDesc() const override { return "DateTime"; }

protected:
    std::string GetAsString() const override;
    void GetAsStringInto(std::string& text) const override { GetText(text, false); }
    void SetAsStringImpl(const std::string& value) override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    void SetAsFloatImpl(double value) override { SetAsDateTimeImpl(value); }
    tavix::sys::TDateTime GetAsDateTime() const override;
    void SetAsDateTimeImpl(tavix::sys::TDateTime value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    int DefaultDisplayWidth() const override { return 18; }

private:
    // The stored value; false when it is null. One read of the record serves
    // both the null test and the value of every text shown.
    bool ReadDateTime(tavix::sys::TDateTime& value) const;
    // The stored value split into days and milliseconds, for its texts.
    bool ReadDaysAndMSecs(tavix::sys::TDaysAndMSecs& value) const;
};

class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(TFieldType::ftDate) {}
    std::string ClassDesc() const override { return "Date"; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(TFieldType::ftTime) {}
    std::string ClassDesc() const override { return "Time"; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
};

// Native form <-> TDateTime, shared with cursors that store these forms.
int32_t DateTimeToNativeDate(tavix::sys::TDateTime value);
int32_t DateTimeToNativeTime(tavix::sys::TDateTime value);
double DateTimeToNativeDateTime(tavix::sys::TDateTime value);
tavix::sys::TDateTime NativeDateToDateTime(int32_t days);
tavix::sys::TDateTime NativeTimeToDateTime(int32_t milliseconds);
tavix::sys::TDateTime NativeDateTimeToDateTime(double milliseconds);
// The native forms split as SplitToDaysAndMSecs splits the TDateTime they
// convert to, without the conversion where the result is known exact.
tavix::sys::TDaysAndMSecs NativeDateToDaysAndMSecs(int32_t days);
tavix::sys::TDaysAndMSecs NativeTimeToDaysAndMSecs(int32_t milliseconds);
tavix::sys::TDaysAndMSecs NativeDateTimeToDaysAndMSecs(double milliseconds);

} // namespace tavix::db
