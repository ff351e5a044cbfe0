// The one value type shared by every subsystem: a variant with the OLE rules
// of the class library (Empty, Null, integers, floats, Currency, BCD, Boolean,
// UTF-8 string, bytes, date, arrays of variants, automation objects), its
// conversions, comparison and arithmetic.
// Text-to-number and number-to-text follow the process-wide FormatSettings.
#pragma once

#include "platform/sys/Bcd.h"
#include "platform/sys/Currency.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::sys {

// The type codes keep the class library's numbers; bytes are its byte array.
enum class TVarType : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varDispatch = 0x0009,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varFMTBcd = 0x0110,
    varString = 0x0100,
    varArray = 0x2000,
    varBytes = 0x2011,      // varArray | varByte
    varVariantArray = 0x200C // varArray | varVariant: the array automation passes
};

class AutomationObject;
struct VariantArrayData; // VariantArray.h

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// "Invalid variant operation" and its kin.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// "Could not convert variant of type (String) into type (Double)".
class EVariantTypeCastError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

// "Overflow while converting variant of type (Integer) into type (Byte)".
class EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

using Bytes = std::vector<uint8_t>;

class Variant {
public:
    Variant() noexcept {} // Empty
    // Copies, moves and destruction touch only what the kind holds: the
    // scalars bit for bit, the text as a string, the block of the rare kinds.
    Variant(const Variant& other) { CopyFrom(other); }
    Variant(Variant&& other) noexcept { MoveFrom(other); }
    Variant& operator=(const Variant& other)
    {
        if (this == &other) return *this;
        if (type_ == TVarType::varString && other.type_ == TVarType::varString) {
            text_ = other.text_; // keeps the buffer this text already has
            integer_ = other.integer_;
            real_ = other.real_;
        } else if (other.type_ == TVarType::varString || IsRare(other.type_)) {
            Variant copy(other); // a failed copy leaves this value as it was
            Release();
            MoveFrom(copy);
        } else {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            Release();
            MoveFrom(other);
        }
        return *this;
    }
    ~Variant() { Release(); }

    Variant(bool value);
    Variant(int value);
    Variant(unsigned value);
    Variant(long value);
    Variant(long long value);
    // Int64 when it fits, otherwise Double.
    Variant(unsigned long value);
    Variant(unsigned long long value);
    Variant(double value);
    Variant(float value);
    Variant(Currency value);
    Variant(const TBcd& value);
    Variant(const char* value);
    Variant(std::string value);
    Variant(std::string_view value);

    static Variant Null();
    static Variant Unassigned();
    static Variant FromShortInt(int8_t value);
    static Variant FromSmallint(int16_t value);
    static Variant FromInteger(int32_t value);
    static Variant FromByte(uint8_t value);
    static Variant FromWord(uint16_t value);
    static Variant FromLongWord(uint32_t value);
    static Variant FromInt64(int64_t value);
    static Variant FromSingle(float value);
    static Variant FromDouble(double value);
    static Variant FromDate(TDateTime value);
    static Variant FromBytes(Bytes value);
    // An array of variants (see VariantArray.h) and an automation object.
    static Variant FromArray(VariantArrayData data);
    static Variant FromDispatch(std::shared_ptr<AutomationObject> object);

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == TVarType::varEmpty; }
    bool IsNull() const { return type_ == TVarType::varNull; }
    // Empty or Null.
    bool IsClear() const { return IsEmpty() || IsNull(); }

    // Conversions with the OLE rules; EVariantTypeCastError when a value has
    // no form of the target type (Null to anything, "abc" to a number),
    // EVariantOverflowError when it does not fit. Numbers become integers
    // rounded half to even; True becomes -1.
    std::string AsString() const; // Empty -> "", Null -> error
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TBcd AsBcd() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    Bytes AsBytes() const;

    // Raw access to the stored value; the caller has checked VarType().
    // Every kind answers every accessor: a value of another kind reads as
    // empty text, no bytes, a zero BCD, no array and no object.
    int64_t RawInteger() const { return integer_; }
    double RawDouble() const { return real_; }
    const std::string& RawString() const { return type_ == TVarType::varString ? text_ : kNoText; }
    const Bytes& RawBytes() const { return HoldsRare() ? rare_->bytes : kNoBytes; }
    const TBcd& RawBcd() const { return type_ == TVarType::varFMTBcd ? bcd_ : kZeroBcd; }
    // Arrays share their items until one copy is written to.
    const VariantArrayData* RawArray() const { return HoldsRare() ? rare_->array.get() : nullptr; }
    VariantArrayData& ArrayForWrite();
    const std::shared_ptr<AutomationObject>& RawDispatch() const { return HoldsRare() ? rare_->dispatch : kNoDispatch; }

    // Arithmetic with the variant rules: Null in gives Null out, Empty counts
    // as 0 (or "" beside a string), two strings join with +, a string beside a
    // number is read as a number, integers stay exact (Int64 when either is
    // 64-bit) and continue in double when the result leaves their width,
    // Currency and BCD stay exact, a date plus a number stays a date.
    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    // Real division: the result is a double (Currency / integer stays Currency).
    friend Variant operator/(const Variant& a, const Variant& b);
    Variant operator-() const;
    Variant& operator+=(const Variant& b) { return *this = *this + b; }

    // Comparison with the loose Null rules: Null equals Null and is lower than
    // every other value; numbers by value; strings byte by byte; a string
    // beside a number is read as a number.
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator<(const Variant& a, const Variant& b);
    friend bool operator>(const Variant& a, const Variant& b) { return b < a; }
    friend bool operator<=(const Variant& a, const Variant& b) { return !(b < a); }
    friend bool operator>=(const Variant& a, const Variant& b) { return !(a < b); }

private:
    // An integer kind (or Boolean, Currency) with its stored value.
    Variant(TVarType type, int64_t integer) : type_(type), integer_(integer) {}
    friend Variant VarAsType(const Variant& v, TVarType type);

    // Bytes, arrays and automation objects are seldom seen beside the numbers,
    // dates and texts a row is made of, so they live out of line and every
    // other value stays within one cache line. Copies of the block copy the
    // bytes (values) and share the array (until written) and the object.
    struct RareValue {
        Bytes bytes;
        std::shared_ptr<VariantArrayData> array;
        std::shared_ptr<AutomationObject> dispatch;
    };
    static bool IsRare(TVarType type)
    {
        return type == TVarType::varBytes || type == TVarType::varVariantArray || type == TVarType::varDispatch;
    }
    // A moved-from rare value keeps its kind but no longer holds the block.
    bool HoldsRare() const { return IsRare(type_) && rare_ != nullptr; }
    static RareValue* CopyRare(const RareValue* rare);
    static void DeleteRare(RareValue* rare);
    // The payload of the kind held; the scalars are always copied as they are.
    void CopyFrom(const Variant& other)
    {
        integer_ = other.integer_;
        real_ = other.real_;
        if (other.type_ == TVarType::varString) {
            new (&text_) std::string(other.text_);
        } else if (other.type_ == TVarType::varFMTBcd) {
            bcd_ = other.bcd_;
        } else if (IsRare(other.type_)) {
            rare_ = CopyRare(other.rare_);
        }
        type_ = other.type_;
    }
    void MoveFrom(Variant& other) noexcept
    {
        type_ = other.type_;
        integer_ = other.integer_;
        real_ = other.real_;
        if (type_ == TVarType::varString) {
            new (&text_) std::string(std::move(other.text_));
        } else if (type_ == TVarType::varFMTBcd) {
            bcd_ = other.bcd_;
        } else if (IsRare(type_)) {
            rare_ = other.rare_;
            other.rare_ = nullptr;
        }
    }
    void Release() noexcept
    {
        if (type_ == TVarType::varString) {
            text_.~basic_string();
        } else if (IsRare(type_)) {
            DeleteRare(rare_);
        }
    }
    // The rare block of a value being built as one of the rare kinds.
    RareValue& MakeRare(TVarType type);

    static inline const std::string kNoText;
    static inline const Bytes kNoBytes;
    static inline const TBcd kZeroBcd{};
    static inline const std::shared_ptr<AutomationObject> kNoDispatch;

    TVarType type_ = TVarType::varEmpty;
    int64_t integer_ = 0; // integer kinds, Boolean (0 / 1), Currency's raw value
    double real_ = 0;     // Single, Double, Date
    // The member the kind names: text for String, the BCD for FMTBcd, the
    // block for the rare kinds; none for the rest.
    union {
        std::string text_;
        TBcd bcd_;
        RareValue* rare_ = nullptr;
    };
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant::Unassigned(); }

inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsClear(const Variant& v) { return v.IsClear(); }
bool VarIsNumeric(const Variant& v);  // integers, floats, Currency, BCD
bool VarIsOrdinal(const Variant& v);  // integers and Boolean
bool VarIsFloat(const Variant& v);    // Single, Double, Date, Currency, BCD
bool VarIsStr(const Variant& v);
bool VarIsArray(const Variant& v);  // an array of variants or of bytes

// The type's name as the error texts show it ("Integer", "String", ...).
std::string VarTypeAsText(TVarType type);
// The conversion to another type; Empty converts to every type's zero. Null
// converts to Null and Empty only; to any other type it raises.
Variant VarAsType(const Variant& v, TVarType type);
// Null and Empty give "".
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& defaultText);

// The relationship as the library's VarCompareValue answers it: two clear
// values are equal, a clear value beside any other is vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// Equal type and value after conversion; never raises for mismatched kinds.
bool VarSameValue(const Variant& a, const Variant& b);

// Integer division and remainder (both operands rounded to integers),
// "Division by zero" for a zero divisor; Null propagates.
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
// Logical for two Booleans, bitwise for integers; Null propagates.
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);

} // namespace tavix::sys
