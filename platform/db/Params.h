// Statement parameters: a TParam is one named value with its field type,
// TParams the ordered collection a query binds to its "?" markers. ParseSQL
// turns a text with ":name" markers into the text a driver prepares,
// creating one parameter per marker in order.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/Currency.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::db {

class TField;

class TParam {
public:
    TParam() = default;
    TParam(const std::string& name, TFieldType dataType) : name_(name), dataType_(dataType) {}

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }
    // Set by the program's assignments; a parameter that is not bound may
    // take its value from a master record each time the statement runs.
    bool Bound() const { return bound_; }
    void SetBound(bool value) { bound_ = value; }

    // Assigning binds the parameter (Empty does not); a parameter without
    // a type takes the value's.
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& value);
    bool IsNull() const { return value_.IsClear(); }
    // No value: the parameter is sent as NULL.
    void Clear() { value_ = Variant(); }

    // Typed access; a setter fixes the type, a getter of a null value
    // answers the type's zero ("" for text).
    std::string AsString() const;
    void SetAsString(const std::string& value) { Set(TFieldType::ftString, Variant(value)); }
    int32_t AsInteger() const;
    void SetAsInteger(int32_t value) { Set(TFieldType::ftInteger, Variant::FromInteger(value)); }
    void SetAsSmallInt(int16_t value) { Set(TFieldType::ftSmallint, Variant::FromSmallint(value)); }
    void SetAsWord(uint16_t value) { Set(TFieldType::ftWord, Variant::FromWord(value)); }
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t value) { Set(TFieldType::ftLargeint, Variant(static_cast<long long>(value))); }
    double AsFloat() const;
    void SetAsFloat(double value) { Set(TFieldType::ftFloat, Variant(value)); }
    tavix::sys::Currency AsCurrency() const;
    void SetAsCurrency(tavix::sys::Currency value) { Set(TFieldType::ftCurrency, Variant(value)); }
    tavix::sys::TBcd AsBCD() const;
    void SetAsBCD(const tavix::sys::TBcd& value) { Set(TFieldType::ftBCD, Variant(value)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool value) { Set(TFieldType::ftBoolean, Variant(value)); }
    tavix::sys::TDateTime AsDateTime() const;
    void SetAsDate(tavix::sys::TDateTime value) { Set(TFieldType::ftDate, Variant::FromDate(value)); }
    void SetAsTime(tavix::sys::TDateTime value) { Set(TFieldType::ftTime, Variant::FromDate(value)); }
    void SetAsDateTime(tavix::sys::TDateTime value) { Set(TFieldType::ftDateTime, Variant::FromDate(value)); }
    // Blob and memo values are bytes and text of any length.
    void SetAsBlob(const std::string& bytes);
    void SetAsMemo(const std::string& text) { Set(TFieldType::ftMemo, Variant(text)); }

    // Type and value of a field (its current record); binds.
    void AssignField(const TField& field);
    void AssignFieldValue(const TField& field, const Variant& value);
    // Name, type, value and bound flag of another parameter.
    void Assign(const TParam& source) { *this = source; }

    // Bytes of the value in the native form of DataType (the form fields
    // exchange with their dataset): text and memo with a terminating zero,
    // blobs and bytes as they are, var-bytes with a uint16 length first;
    // 0 for a type without a native form.
    int GetDataSize() const;
    // Writes GetDataSize() bytes; a null value writes zeros.
    void GetData(void* buffer) const;

private:
    void Set(TFieldType type, const Variant& value)
    {
        dataType_ = type;
        value_ = value;
        bound_ = true;
    }

    std::string name_;
    TFieldType dataType_ = TFieldType::ftUnknown;
    Variant value_;
    bool bound_ = false;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other) { Assign(other); }
    TParams& operator=(const TParams& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }

    int Count() const { return int(items_.size()); }
    TParam& operator[](int index) { return *items_.at(size_t(index)); }
    const TParam& operator[](int index) const { return *items_.at(size_t(index)); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    TParam& CreateParam(TFieldType dataType, const std::string& name);
    void Clear() { items_.clear(); }
    // The first parameter of that name, without regard to case.
    TParam* FindParam(const std::string& name) const;
    // Raises "Parameter '%s' not found".
    TParam& ParamByName(const std::string& name) const;
    // A copy of every parameter of the source.
    void Assign(const TParams& source);
    // Every parameter here takes type, value and bound flag of the source's
    // parameter of the same name; others keep theirs. A name used twice in
    // a text thus gets its value in both places.
    void AssignValues(const TParams& source);

    // The text with each ":name" marker replaced by "?" and each "::" by
    // ":"; colons inside '...', "...", [...] and `...` quotes and inside
    // /* */ and -- comments are text. With doCreate, one parameter per
    // marker is appended, in order (a repeated name gives two).
    std::string ParseSQL(const std::string& sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

} // namespace tavix::db
