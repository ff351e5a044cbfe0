// Text fields. Values travel as zero-terminated UTF-8; Size counts characters,
// so the native buffer holds four bytes per character plus the terminator.
#pragma once

#include "platform/db/Field.h"

namespace tavix::db {

class TStringField : public TField {
public:
    explicit TStringField(TFieldType dataType = TFieldType::ftString);
    int DataSize() const override { return Size() * 4 + 1; }
    // Fixed-width text is read without its trailing blanks.
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
    std::string ClassDesc() const override { return "String"; }

protected:
    std::string GetAsString() const override;
    void GetAsStringInto(std::string& text) const override;
    // Text longer than Size characters is refused with an error.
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
    bool GetAsBoolean() const override;
    void SetAsBooleanImpl(bool value) override;
    tavix::sys::TDateTime GetAsDateTime() const override;
    void SetAsDateTimeImpl(tavix::sys::TDateTime value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    int DefaultDisplayWidth() const override { return Size(); }
    bool AcceptsSize(int size) const override { return size > 0; }
};

class TWideStringField : public TStringField {
public:
    TWideStringField() : TStringField(TFieldType::ftWideString) {}
    std::string ClassDesc() const override { return "WideString"; }
};

// A GUID in its 38-character braced text form.
class TGuidField : public TStringField {
public:
    TGuidField();
    std::string ClassDesc() const override { return "Guid"; }

protected:
    bool AcceptsSize(int size) const override { return size == 38; }
};

} // namespace tavix::db
