// Number fields: the integer family (native int16, uint16, int32, int64),
// floats (double), currency (a double shown as money) and BCD (the 34-byte
// TBcd record). Assignments outside the type's range or the field's
// MinValue..MaxValue raise the range error.
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TNumericField : public TField {
public:
    explicit TNumericField(TFieldType dataType);

protected:
    int DefaultDisplayWidth() const override { return 10; }
    // Rounds half to even; a value beyond 64 bits raises the range error
    // with low..high as the range the caller stands for.
    int64_t RoundToLargeInt(double value, int64_t low, int64_t high) const;
    // A value that an Integer cannot hold is refused rather than cut.
    int32_t NarrowToInteger(int64_t value) const;
};

// What the integer family shares: every value is written through 64 bits
// and checked against MinValue..MaxValue when either is set, else against
// the native type's own range; text and floats take the same path for all
// widths. T is the type MinValue and the native read speak in.
template <class T>
class TIntegerFamilyField : public TNumericField {
public:
    // 0 and 0 mean the type's own range.
    T MinValue() const { return minValue_; }
    void SetMinValue(T value) { minValue_ = value; }
    T MaxValue() const { return maxValue_; }
    void SetMaxValue(T value) { maxValue_ = value; }

protected:
    TIntegerFamilyField(TFieldType dataType, int64_t minRange, int64_t maxRange);
    std::string GetAsString() const override;
    void GetAsStringInto(std::string& text) const override;
    void SetAsStringImpl(const std::string& value) override;
    void SetAsFloatImpl(double value) override;
    void GetText(std::string& text, bool displayText) const override;

    // Reads the native value; false for null.
    virtual bool GetValue(T& value) const = 0;
    void CheckRange(int64_t value) const;
    int64_t minRange_;
    int64_t maxRange_;

private:
    T minValue_ = 0;
    T maxValue_ = 0;
};

extern template class TIntegerFamilyField<int32_t>;
extern template class TIntegerFamilyField<int64_t>;

class TIntegerField : public TIntegerFamilyField<int32_t> {
public:
    explicit TIntegerField(TFieldType dataType = TFieldType::ftInteger);
    int DataSize() const override;
    std::string ClassDesc() const override { return "Integer"; }

protected:
    int32_t GetAsInteger() const override;
    void SetAsIntegerImpl(int32_t value) override;
    int64_t GetAsLargeInt() const override { return GetAsInteger(); }
    void SetAsLargeIntImpl(int64_t value) override;
    double GetAsFloat() const override { return GetAsInteger(); }
    tavix::sys::Currency GetAsCurrency() const override;
    void SetAsCurrencyImpl(tavix::sys::Currency value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    bool GetValue(int32_t& value) const override;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField();
    std::string ClassDesc() const override { return "Smallint"; }
};

class TWordField : public TIntegerField {
public:
    TWordField();
    std::string ClassDesc() const override { return "Word"; }
};

class TAutoIncField : public TIntegerField {
public:
    TAutoIncField();
    std::string ClassDesc() const override { return "AutoInc"; }
};

class TLargeintField : public TIntegerFamilyField<int64_t> {
public:
    TLargeintField();
    int DataSize() const override { return 8; }
    std::string ClassDesc() const override { return "Largeint"; }

protected:
    int32_t GetAsInteger() const override;
    void SetAsIntegerImpl(int32_t value) override { SetAsLargeIntImpl(value); }
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntImpl(int64_t value) override;
    double GetAsFloat() const override { return double(GetAsLargeInt()); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;

private:
    bool GetValue(int64_t& value) const override;
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TFieldType dataType = TFieldType::ftFloat);
    int DataSize() const override { return 8; }
    // Shown as money when set (TCurrencyField sets it).
    bool Currency() const { return currency_; }
    void SetCurrency(bool value) { currency_ = value; }
    // Significant digits of the general text form.
    int Precision() const { return precision_; }
    void SetPrecision(int value) { precision_ = value < 2 ? 2 : value > 15 ? 15 : value; }
    double MinValue() const { return minValue_; }
    void SetMinValue(double value) { minValue_ = value; }
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double value) { maxValue_ = value; }
    std::string ClassDesc() const override { return "Float"; }

protected:
    std::string GetAsString() const override;
    void GetAsStringInto(std::string& text) const override;
    void SetAsStringImpl(const std::string& value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerImpl(int32_t value) override { SetAsFloatImpl(value); }
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntImpl(int64_t value) override { SetAsFloatImpl(double(value)); }
    double GetAsFloat() const override;
    void SetAsFloatImpl(double value) override;
    tavix::sys::Currency GetAsCurrency() const override;
    void SetAsCurrencyImpl(tavix::sys::Currency value) override { SetAsFloatImpl(value.ToDouble()); }
    tavix::sys::TBcd GetAsBCD() const override;
    void SetAsBCDImpl(const tavix::sys::TBcd& value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;

private:
    bool currency_ = false;
    int precision_ = 15;
    double minValue_ = 0;
    double maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField();
    std::string ClassDesc() const override { return "Currency"; }
};

// Size is the number of digits after the decimal point; Precision the total.
class TBCDField : public TNumericField {
public:
    TBCDField();
    int DataSize() const override { return int(sizeof(tavix::sys::TBcd)); }
    int Precision() const { return precision_; }
    void SetPrecision(int value) { precision_ = value; }
    std::string ClassDesc() const override { return "BCD"; }

protected:
    std::string GetAsString() const override;
    void SetAsStringImpl(const std::string& value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerImpl(int32_t value) override;
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntImpl(int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatImpl(double value) override;
    tavix::sys::Currency GetAsCurrency() const override;
    void SetAsCurrencyImpl(tavix::sys::Currency value) override;
    tavix::sys::TBcd GetAsBCD() const override;
    void SetAsBCDImpl(const tavix::sys::TBcd& value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    bool AcceptsSize(int size) const override { return size >= 0 && size <= 32; }

private:
    int precision_ = 0;
};

} // namespace tavix::db
