// Variant conversions, arithmetic and comparison. Each operation first sorts
// its operands into a small set of numeric classes, picks the class of the
// result by the OLE rules, and computes there: integers exactly (falling
// back to double on overflow), Currency and BCD exactly, the rest in double.
#include "platform/sys/Variant.h"

#include "platform/sys/FormatDateTime.h"
#include "platform/sys/MathErrors.h"
#include "platform/sys/StrConv.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <strings.h>

namespace tavix::sys {

namespace {

// Boolean is left out on purpose: callers that accept it as a number add it themselves, as
// Compare, AsCurrency and VarIsOrdinal do.
bool IsIntegerType(TVarType t)
{
    switch (t) {
    case TVarType::varSmallint: case TVarType::varInteger: case TVarType::varShortInt:
    case TVarType::varByte: case TVarType::varWord: case TVarType::varLongWord: case TVarType::varInt64:
        return true;
    default:
        return false;
    }
}

// The noreturn mark lets the conversion switches end a case with this call, with neither a break
// nor a return after it. A change that made it return would let those cases fall into the next
// one.
[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                                VarTypeAsText(to) + ")");
}

// For a value that has a numeric meaning but does not fit the target; a value with no such meaning
// goes to CastError instead.
[[noreturn]] void OverflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void InvalidOperation()
{
    throw EVariantError("Invalid variant operation");
}

// Values that are no number, text or date: no arithmetic or order applies.
bool IsOpaque(TVarType t)
{
    return t == TVarType::varBytes || t == TVarType::varVariantArray || t == TVarType::varDispatch;
}

// "True" / "False" in any case; other texts are no Boolean.
bool BooleanText(const std::string& text, bool& value)
{
    // A text of blanks only is handled too: the first erase gets npos as its count and clears
    // everything, and in the second npos + 1 wraps to 0, which is a valid position in an empty
    // string.
    std::string trimmed = text;
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    if (strcasecmp(trimmed.c_str(), "true") == 0) {
        value = true;
        return true;
    }
    if (strcasecmp(trimmed.c_str(), "false") == 0) {
        value = false;
        return true;
    }
    return false;
}

// Bounds are inclusive. Types without a case of their own get the full 64-bit range, so for
// varInt64 the check in IntegerOf passes every value.
void IntegerRange(TVarType t, int64_t& low, int64_t& high)
{
    switch (t) {
    case TVarType::varShortInt: low = INT8_MIN; high = INT8_MAX; break;
    case TVarType::varSmallint: low = INT16_MIN; high = INT16_MAX; break;
    case TVarType::varByte: low = 0; high = UINT8_MAX; break;
    case TVarType::varWord: low = 0; high = UINT16_MAX; break;
    case TVarType::varLongWord: low = 0; high = UINT32_MAX; break;
    case TVarType::varInteger: low = INT32_MIN; high = INT32_MAX; break;
    default: low = INT64_MIN; high = INT64_MAX; break;
    }
}

// Round half to even, as the FPU's conversion of the class library does.
bool RoundToInt64(double value, int64_t& result)
{
    const double rounded = std::nearbyint(value);
    // The bounds are -2^63 and 2^63. The lower one is itself an int64_t and is allowed, the upper
    // one is one past INT64_MAX and is not; casting a double outside them would be undefined. NaN
    // and infinities fail the isfinite test.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) {
        return false;
    }
    result = static_cast<int64_t>(rounded);
    return true;
}

// Integer when the value fits in 32 bits, otherwise Int64: 2147483647 stays an Integer and
// 2147483648 becomes an Int64.
Variant SmallestInteger(int64_t value)
{
    if (value >= INT32_MIN && value <= INT32_MAX) return Variant::FromInteger(static_cast<int32_t>(value));
    return Variant::FromInt64(value);
}

// The numeric class an operand computes in.
enum class NumClass { Integer, Int64, Currency, Double, Date, Bcd };

// Text counts as Double, so "2" * "3" is the Double 6. LongWord is put with Int64 because its
// upper half does not fit a signed 32-bit result. Null would land in the default class, so callers
// have to deal with it first, as Arithmetic does.
NumClass ClassOf(const Variant& v)
{
    switch (v.VarType()) {
    case TVarType::varInt64: case TVarType::varLongWord: return NumClass::Int64;
    case TVarType::varCurrency: return NumClass::Currency;
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varString: return NumClass::Double;
    case TVarType::varDate: return NumClass::Date;
    case TVarType::varFMTBcd: return NumClass::Bcd;
    case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: InvalidOperation();
    default: return NumClass::Integer; // small integers, Boolean, Empty
    }
}

// Turns the silent NaN and infinity of floating point into exceptions, so arithmetic on doubles
// does not store either in a Variant.
Variant FromDoubleChecked(double value)
{
    if (std::isnan(value)) throw EInvalidOp();
    if (std::isinf(value)) throw EOverflow();
    return Variant::FromDouble(value);
}

double DivideReal(double a, double b)
{
    // Tested before dividing, since the two cases raise differently: 0 / 0 is an invalid
    // operation, 5 / 0 a division by zero.
    if (b == 0) {
        if (a == 0 || std::isnan(a)) throw EInvalidOp();
        throw EZeroDivide();
    }
    return a / b;
}

// The tests run from the strongest class to the weakest: BCD, Date, Double, Currency, integers.
// The first class that either operand has decides how both are converted, so Currency + Double is
// computed in Double, and moving a block would change result types.
Variant Arithmetic(char op, const Variant& a, const Variant& b)
{
    // Null comes before every other test, so it wins even over operands that would raise, such as
    // a byte array.
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    if (IsOpaque(a.VarType()) || IsOpaque(b.VarType())) InvalidOperation();
    // Division is excepted so that Empty / Empty goes on as 0 / 0 and raises, where the other
    // operators return Empty.
    if (a.IsEmpty() && b.IsEmpty() && op != '/') return Variant();
    const bool aText = a.VarType() == TVarType::varString || a.IsEmpty();
    const bool bText = b.VarType() == TVarType::varString || b.IsEmpty();
    // Plus joins only when both sides are text or Empty: "2" + "3" is "23", but "2" + 3 is the
    // Double 5. The other operators read text as a number, and raise when it is none.
    if (op == '+' && aText && bText) return Variant(a.AsString() + b.AsString());

    const NumClass ca = ClassOf(a);
    const NumClass cb = ClassOf(b);
    if (ca == NumClass::Bcd || cb == NumClass::Bcd) {
        // The other operand is converted to BCD as well, so a Double that takes part is turned to
        // decimal first and the result stays BCD.
        const TBcd x = a.AsBcd();
        const TBcd y = b.AsBcd();
        switch (op) {
        case '+': return Variant(BcdAdd(x, y));
        case '-': return Variant(BcdSubtract(x, y));
        case '*': return Variant(BcdMultiply(x, y));
        default: return Variant(BcdDivide(x, y));
        }
    }
    if (ca == NumClass::Date || cb == NumClass::Date) {
        // Dates compute as their number of days, so a Date plus 1 is the next day. Text beside a
        // Date is read by AsDouble and must therefore be a number, not a written date.
        const double x = a.AsDouble();
        const double y = b.AsDouble();
        switch (op) {
        // The sum is checked as a double first and then wrapped again, because FromDoubleChecked
        // returns a varDouble and the result has to carry the Date type.
        case '+': return Variant::FromDate(FromDoubleChecked(x + y).RawDouble());
        case '-':
            // The distance between two dates is a plain number of days.
            if (ca == NumClass::Date && cb == NumClass::Date) return FromDoubleChecked(x - y);
            return Variant::FromDate(FromDoubleChecked(x - y).RawDouble());
        // Products and quotients of a date are no longer dates and come back as plain Doubles.
        case '*': return FromDoubleChecked(x * y);
        default: return FromDoubleChecked(DivideReal(x, y));
        }
    }
    if (ca == NumClass::Double || cb == NumClass::Double) {
        const double x = a.AsDouble();
        const double y = b.AsDouble();
        switch (op) {
        case '+': return FromDoubleChecked(x + y);
        case '-': return FromDoubleChecked(x - y);
        case '*': return FromDoubleChecked(x * y);
        default: return FromDoubleChecked(DivideReal(x, y));
        }
    }
    if (ca == NumClass::Currency || cb == NumClass::Currency) {
        // Only a Currency dividend keeps the quotient in Currency: the Integer 10 divided by a
        // Currency of 4 gives the Double 2.5.
        if (op == '/' && ca != NumClass::Currency) return FromDoubleChecked(DivideReal(a.AsDouble(), b.AsDouble()));
        const Currency x = a.AsCurrency();
        const Currency y = b.AsCurrency();
        switch (op) {
        case '+': return Variant(x + y);
        case '-': return Variant(x - y);
        case '*': return Variant(x * y);
        default: return Variant(x / y);
        }
    }
    // Integers: exact, continuing in double when the result leaves 64 bits or,
    // for two 32-bit kinds, leaves 32 bits.
    if (op == '/') return FromDoubleChecked(DivideReal(a.AsDouble(), b.AsDouble()));
    // Both operands fit in int64_t whatever their kind. A Boolean reads as -1 here, so True + 1 is
    // 0, and Empty reads as 0.
    const int64_t x = a.AsInt64();
    const int64_t y = b.AsInt64();
    int64_t result = 0;
    bool overflow = false;
    switch (op) {
    // The builtins report overflow without the undefined behaviour of a plain signed operation;
    // the wrapped result they store is then ignored.
    case '+': overflow = __builtin_add_overflow(x, y, &result); break;
    case '-': overflow = __builtin_sub_overflow(x, y, &result); break;
    default: overflow = __builtin_mul_overflow(x, y, &result); break;
    }
    // One 64-bit operand makes the result Int64 even when it is small: Int64 2 + Integer 3 is the
    // Int64 5.
    const bool wide = ca == NumClass::Int64 || cb == NumClass::Int64;
    if (!overflow && wide) return Variant::FromInt64(result);
    if (!overflow && result >= INT32_MIN && result <= INT32_MAX) return Variant::FromInteger(static_cast<int32_t>(result));
    // Reached when 64 bits overflowed or two 32-bit kinds left their range: the Integers
    // 2147483647 + 1 give the Double 2147483648. The operation is repeated on doubles because
    // after an overflow result holds only the wrapped value.
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    return FromDoubleChecked(op == '+' ? dx + dy : op == '-' ? dx - dy : dx * dy);
}

int Sign(double d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Needs nothing but operator< from T, which is why it serves integers, __int128, doubles and byte
// arrays alike.
template <typename T>
int Order(const T& x, const T& y)
{
    return x < y ? -1 : y < x ? 1 : 0;
}

// Total order with the loose Null rule; raises for values that do not meet.
int Compare(const Variant& a, const Variant& b)
{
    // Null sorts before every other value and equals another Null. This also keeps Null away from
    // the conversions below, which raise for it.
    if (a.IsNull() || b.IsNull()) {
        return a.IsNull() && b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
    }
    const TVarType ta = a.VarType();
    const TVarType tb = b.VarType();
    if (ta == TVarType::varVariantArray || tb == TVarType::varVariantArray || ta == TVarType::varDispatch ||
        tb == TVarType::varDispatch)
        InvalidOperation();
    if (ta == TVarType::varBytes || tb == TVarType::varBytes) {
        // Bytes compare with bytes only; beside another kind they raise rather than being
        // converted.
        if (ta != tb) InvalidOperation();
        return Order(a.RawBytes(), b.RawBytes());
    }
    if (a.IsEmpty() && b.IsEmpty()) return 0;
    // Empty takes the form of its partner: an empty text beside text, 0 beside a number. It
    // therefore equals both "" and the Integer 0.
    const bool aText = ta == TVarType::varString || a.IsEmpty();
    const bool bText = tb == TVarType::varString || b.IsEmpty();
    if (aText && bText) {
        // The sign is reduced to -1, 0 or 1, since compare promises only a sign. The order is by
        // bytes and case counts, so "B" comes before "a".
        const int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (ta == TVarType::varBoolean && tb == TVarType::varBoolean) {
        // As truth values False sorts before True. Against an integer the Boolean goes through
        // AsInt64 further down, where True is -1 and sorts before 0.
        return Order(a.AsBoolean(), b.AsBoolean());
    }
    if ((ta == TVarType::varBoolean && tb == TVarType::varString) ||
        (ta == TVarType::varString && tb == TVarType::varBoolean)) {
        // The text may be a word or a number here, as AsBoolean reads both: True equals "true" and
        // also "5". Any other text raises.
        return Order(a.AsBoolean(), b.AsBoolean());
    }
    if (ta == TVarType::varDate || tb == TVarType::varDate) {
        // Text beside a Date is parsed as a date, unlike in Arithmetic, where it has to be a
        // number.
        return Sign(a.AsDateTime() - b.AsDateTime());
    }
    if (ta == TVarType::varFMTBcd || tb == TVarType::varFMTBcd) {
        return BcdCompare(a.AsBcd(), b.AsBcd());
    }
    const bool aExact = IsIntegerType(ta) || ta == TVarType::varBoolean || a.IsEmpty();
    const bool bExact = IsIntegerType(tb) || tb == TVarType::varBoolean || b.IsEmpty();
    // Kept apart from the comparison in double at the end, which would merge neighbours above
    // 2^53: 9007199254740993 and 9007199254740992 become the same double.
    if (aExact && bExact) return Order(a.AsInt64(), b.AsInt64());
    if ((aExact || ta == TVarType::varCurrency) && (bExact || tb == TVarType::varCurrency)) {
        // Brings both sides to Currency's scaled integers, so no fraction is rounded. The product
        // needs 128 bits because an Int64 near its limit times Currency::Scale no longer fits in
        // 64.
        auto raw = [](const Variant& v) {
            return v.VarType() == TVarType::varCurrency ? static_cast<__int128>(v.RawInteger())
                                                        : static_cast<__int128>(v.AsInt64()) * Currency::Scale;
        };
        return Order(raw(a), raw(b));
    }
    const double x = a.AsDouble();
    const double y = b.AsDouble();
    return Order(x, y);
}

// Tells Logical and VarNot whether to work on truth values or on bits. Text counts only when it
// spells true or false; "1" is treated as a number.
bool ReadsAsBoolean(const Variant& v)
{
    bool ignored = false;
    return v.VarType() == TVarType::varBoolean ||
           (v.VarType() == TVarType::varString && BooleanText(v.RawString(), ignored));
}

Variant Logical(char op, const Variant& a, const Variant& b)
{
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    // One Boolean operand is enough to make the whole operation logical: True and 6 gives True,
    // while 3 and 6 gives the bits in common, 2.
    if (ReadsAsBoolean(a) || ReadsAsBoolean(b)) {
        const bool x = a.AsBoolean();
        const bool y = b.AsBoolean();
        return Variant(op == '&' ? x && y : op == '|' ? x || y : x != y);
    }
    const int64_t x = a.AsInt64();
    const int64_t y = b.AsInt64();
    const int64_t r = op == '&' ? x & y : op == '|' ? x | y : x ^ y;
    // An Int64 or LongWord operand keeps the result Int64; otherwise it gets the smallest kind
    // that holds it.
    const bool wide = a.VarType() == TVarType::varInt64 || b.VarType() == TVarType::varInt64 ||
                      a.VarType() == TVarType::varLongWord || b.VarType() == TVarType::varLongWord;
    return wide ? Variant::FromInt64(r) : SmallestInteger(r);
}

} // namespace

// --- construction -------------------------------------------------------------

// Rows hold many of these: the common kinds must stay within a cache line.
static_assert(sizeof(Variant) <= 64);

// Stored as 1, while the conversions to a number give -1 for True. Code that reads integer_
// directly should therefore test only for zero or not zero.
Variant::Variant(bool value) : type_(TVarType::varBoolean), integer_(value ? 1 : 0) {}
Variant::Variant(int value) : type_(TVarType::varInteger), integer_(value) {}
Variant::Variant(unsigned value) : type_(TVarType::varLongWord), integer_(value) {}
Variant::Variant(long value) : type_(TVarType::varInt64), integer_(value) {}
Variant::Variant(long long value) : type_(TVarType::varInt64), integer_(value) {}
Variant::Variant(unsigned long long value)
{
    // There is no unsigned 64-bit kind, so values above INT64_MAX go to Double and keep about 16
    // digits: 18446744073709551615 is stored as 18446744073709551616.
    if (value <= static_cast<unsigned long long>(INT64_MAX)) {
        type_ = TVarType::varInt64;
        integer_ = static_cast<int64_t>(value);
    } else {
        type_ = TVarType::varDouble;
        real_ = static_cast<double>(value);
    }
}
Variant::Variant(unsigned long value) : Variant(static_cast<unsigned long long>(value)) {}
Variant::Variant(double value) : type_(TVarType::varDouble), real_(value) {}
Variant::Variant(float value) : type_(TVarType::varSingle), real_(value) {}
// Keeps the scaled integer, not the amount, so each reader has to go through Currency::FromRaw or
// take Currency::Scale into account.
Variant::Variant(Currency value) : type_(TVarType::varCurrency), integer_(value.Raw()) {}
Variant::Variant(const TBcd& value) : type_(TVarType::varFMTBcd), bcd_(value) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and ranks before one to std::string.
Variant::Variant(const char* value) : type_(TVarType::varString), text_(value) {}
Variant::Variant(std::string value) : type_(TVarType::varString), text_(std::move(value)) {}
Variant::Variant(std::string_view value) : type_(TVarType::varString), text_(value) {}

Variant Variant::Null()
{
    Variant v;
    v.type_ = TVarType::varNull;
    return v;
}

Variant Variant::Unassigned()
{
    return Variant();
}

// The integer kinds share one 64-bit slot and differ only in their type tag; the parameter type
// already keeps the value in the tag's range.
Variant Variant::FromShortInt(int8_t value) { return Variant(TVarType::varShortInt, value); }
Variant Variant::FromSmallint(int16_t value) { return Variant(TVarType::varSmallint, value); }
Variant Variant::FromInteger(int32_t value) { return Variant(TVarType::varInteger, value); }
Variant Variant::FromByte(uint8_t value) { return Variant(TVarType::varByte, value); }
Variant Variant::FromWord(uint16_t value) { return Variant(TVarType::varWord, value); }
Variant Variant::FromLongWord(uint32_t value) { return Variant(TVarType::varLongWord, value); }
Variant Variant::FromSingle(float value) { return Variant(value); }
Variant Variant::FromDouble(double value) { return Variant(value); }

Variant Variant::FromInt64(int64_t value)
{
    Variant v;
    v.type_ = TVarType::varInt64;
    v.integer_ = value;
    return v;
}

Variant Variant::FromDate(TDateTime value)
{
    // The tag is set by hand because the constructor for double would mark the value as varDouble
    // and its meaning as a date would be lost.
    Variant v;
    v.type_ = TVarType::varDate;
    v.real_ = value;
    return v;
}

Variant Variant::FromBytes(Bytes value)
{
    Variant v;
    v.MakeRare(TVarType::varBytes).bytes = std::move(value);
    return v;
}

// Allocates before it sets the type, so a failed allocation does not leave a tag that promises a
// RareValue. It overwrites rare_ without freeing it, so call it on a fresh Variant, as FromBytes
// does.
Variant::RareValue& Variant::MakeRare(TVarType type)
{
    rare_ = new RareValue();
    type_ = type;
    return *rare_;
}

// The copy is a new object that its receiver owns and has to hand to DeleteRare in the end. Null
// stays null, so a Variant without a rare value needs no test.
Variant::RareValue* Variant::CopyRare(const RareValue* rare)
{
    return rare ? new RareValue(*rare) : nullptr;
}

void Variant::DeleteRare(RareValue* rare)
{
    delete rare;
}

// --- conversion ---------------------------------------------------------------

std::string Variant::AsString() const
{
    switch (type_) {
    case TVarType::varEmpty: return "";
    case TVarType::varBoolean: return integer_ != 0 ? "True" : "False";
    // A Single carries about seven reliable digits. Printed with the digits of a Double, 0.1 would
    // show the error of its binary form, as in 0.10000000149.
    case TVarType::varSingle: return FloatToStrF(real_, TFloatFormat::ffGeneral, 7, 0);
    case TVarType::varDouble: return FloatToStr(real_);
    case TVarType::varDate: return DateTimeToStr(real_);
    case TVarType::varCurrency: return CurrToStr(Currency::FromRaw(integer_));
    case TVarType::varFMTBcd: return BcdToStr(RawBcd());
    case TVarType::varString: return RawString();
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varString);
    default: return std::to_string(integer_);
    }
}

namespace {

// The one path to every integer kind: it reads the value as 64 bits, rounding fractions, and then
// checks it against the target's range, so 300 as a Byte raises an overflow. The target also names
// the type in error messages.
int64_t IntegerOf(const Variant& v, TVarType target)
{
    int64_t value = 0;
    const TVarType t = v.VarType();
    switch (t) {
    // Returns before the range check, which it needs no part of: 0 lies in every range.
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: value = v.RawInteger() != 0 ? -1 : 0; break;
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varDate:
        if (!RoundToInt64(v.RawDouble(), value)) OverflowError(t, target);
        break;
    case TVarType::varCurrency: value = Currency::FromRaw(v.RawInteger()).ToInt64(); break;
    case TVarType::varFMTBcd:
        try {
            // Half to even like every other conversion to an integer.
            value = BcdToInteger(v.RawBcd(), true);
            // BcdToInteger has cut the fraction off, and what is left decides the rounding. 2.5
            // leaves 2 and 0.5, a tie on an even value, and stays 2; 3.5 goes to 4; -2.7 leaves -2
            // and -0.7 and goes to -3.
            const TBcd fraction = BcdSubtract(v.RawBcd(), IntegerToBcd(value));
            const int half = BcdCompare(IsBcdNegative(fraction) ? BcdNegate(fraction) : fraction, StrToBcd("0.5"));
            if (half > 0 || (half == 0 && value % 2 != 0)) {
                // The step away from zero would leave 64 bits at either limit, and signed overflow
                // is undefined, so the test comes before the addition.
                if (value == INT64_MAX || value == INT64_MIN) OverflowError(t, target);
                value += IsBcdNegative(fraction) ? -1 : 1;
            }
        } catch (const EBcdOverflowException&) {
            OverflowError(t, target);
        }
        break;
    case TVarType::varString: {
        double real = 0;
        // The exact integer reading goes first, because a long number such as 9007199254740993
        // would lose its last digit in a double. Only text it refuses, such as "2.5", is read as a
        // real and rounded, here to 2.
        if (TryStrToInt64(v.RawString(), value)) break;
        if (!TryStrToFloat(v.RawString(), real)) CastError(t, target);
        if (!RoundToInt64(real, value)) OverflowError(t, target);
        break;
    }
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(t, target);
    default: value = v.RawInteger(); break;
    }
    int64_t low = 0;
    int64_t high = 0;
    // All kinds that broke out of the switch meet here, so a new case gets its range check by
    // leaving with break rather than return.
    IntegerRange(target, low, high);
    if (value < low || value > high) OverflowError(t, target);
    return value;
}

} // namespace

int32_t Variant::AsInteger() const
{
    // The cast loses nothing, as IntegerOf has already raised for values outside 32 bits.
    return static_cast<int32_t>(IntegerOf(*this, TVarType::varInteger));
}

int64_t Variant::AsInt64() const
{
    return IntegerOf(*this, TVarType::varInt64);
}

double Variant::AsDouble() const
{
    switch (type_) {
    case TVarType::varEmpty: return 0;
    // True is -1, all bits set, as OLE has it, and matches what IntegerOf returns.
    case TVarType::varBoolean: return integer_ != 0 ? -1 : 0;
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varDate: return real_;
    case TVarType::varCurrency: return Currency::FromRaw(integer_).ToDouble();
    case TVarType::varFMTBcd: return BcdToDouble(RawBcd());
    case TVarType::varString: {
        double value = 0;
        if (!TryStrToFloat(RawString(), value)) CastError(type_, TVarType::varDouble);
        return value;
    }
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varDouble);
    default: return static_cast<double>(integer_);
    }
}

Currency Variant::AsCurrency() const
{
    Currency value;
    switch (type_) {
    case TVarType::varEmpty: return value;
    case TVarType::varCurrency: return Currency::FromRaw(integer_);
    case TVarType::varFMTBcd:
        try {
            // The BCD exception is turned into the Variant one, so callers see one kind of
            // overflow error whatever the source type was.
            return BCDToCurr(RawBcd());
        } catch (const EBcdOverflowException&) {
            OverflowError(type_, TVarType::varCurrency);
        }
    case TVarType::varString:
        if (TryStrToCurr(RawString(), value)) return value;
        // Sorts out why the text was refused: if it reads as a real number it did not fit and is
        // an overflow, otherwise it is no number and a cast error.
        if (double real = 0; TryStrToFloat(RawString(), real)) OverflowError(type_, TVarType::varCurrency);
        CastError(type_, TVarType::varCurrency);
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varCurrency);
    default:
        if (IsIntegerType(type_) || type_ == TVarType::varBoolean) {
            const int64_t whole = AsInt64();
            // Checked by division before multiplying, since the product itself could overflow and
            // that would be undefined.
            if (whole > INT64_MAX / Currency::Scale || whole < INT64_MIN / Currency::Scale) {
                OverflowError(type_, TVarType::varCurrency);
            }
            return Currency::FromRaw(whole * Currency::Scale);
        }
        // Only Single, Double and Date get this far, the kinds that keep their value in real_.
        if (!TryFloatToCurr(real_, value)) OverflowError(type_, TVarType::varCurrency);
        return value;
    }
}

TBcd Variant::AsBcd() const
{
    switch (type_) {
    case TVarType::varEmpty: return IntegerToBcd(0);
    case TVarType::varFMTBcd: return RawBcd();
    case TVarType::varCurrency: return CurrToBCD(Currency::FromRaw(integer_));
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varDate:
        // Infinities and NaN have no decimal digits to convert.
        if (!std::isfinite(real_)) OverflowError(type_, TVarType::varFMTBcd);
        return DoubleToBcd(real_);
    case TVarType::varString: {
        TBcd value;
        // Read as decimal first, so that "0.1" stays exactly 0.1. Going through a double is the
        // second choice, for number texts that TryStrToBcd refuses.
        if (TryStrToBcd(RawString(), value)) return value;
        if (double real = 0; TryStrToFloat(RawString(), real)) return DoubleToBcd(real);
        CastError(type_, TVarType::varFMTBcd);
    }
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varFMTBcd);
    default: return IntegerToBcd(AsInt64());
    }
}

bool Variant::AsBoolean() const
{
    switch (type_) {
    case TVarType::varEmpty: return false;
    case TVarType::varString: {
        bool value = false;
        // The words come first, then any number, where everything but zero is true: "False" and
        // "0" are false, "2" is true. Other text raises.
        if (BooleanText(RawString(), value)) return value;
        double real = 0;
        if (TryStrToFloat(RawString(), real)) return real != 0;
        CastError(type_, TVarType::varBoolean);
    }
    case TVarType::varFMTBcd: return BcdCompare(RawBcd(), IntegerToBcd(0)) != 0;
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varDate: return real_ != 0;
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varBoolean);
    // Holds for Currency as well, although integer_ is scaled there: the scaled value is zero
    // exactly when the amount is.
    default: return integer_ != 0;
    }
}

TDateTime Variant::AsDateTime() const
{
    switch (type_) {
    case TVarType::varString: {
        TDateTime value = 0;
        if (TryStrToDateTime(RawString(), value)) return value;
        CastError(type_, TVarType::varDate);
    }
    case TVarType::varNull: case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: CastError(type_, TVarType::varDate);
    // Numbers are taken as a count of days, and Empty gives day 0.
    default: return AsDouble();
    }
}

Bytes Variant::AsBytes() const
{
    if (type_ == TVarType::varBytes) return RawBytes();
    // Empty gives an empty array; no other kind, text included, is converted to bytes.
    if (type_ == TVarType::varEmpty) return {};
    CastError(type_, TVarType::varBytes);
}

// --- operators ----------------------------------------------------------------

Variant operator+(const Variant& a, const Variant& b) { return Arithmetic('+', a, b); }
Variant operator-(const Variant& a, const Variant& b) { return Arithmetic('-', a, b); }
Variant operator*(const Variant& a, const Variant& b) { return Arithmetic('*', a, b); }
Variant operator/(const Variant& a, const Variant& b) { return Arithmetic('/', a, b); }

Variant Variant::operator-() const
{
    switch (type_) {
    // Both come back unchanged, so -Empty stays Empty rather than becoming 0.
    case TVarType::varEmpty: case TVarType::varNull: return *this;
    case TVarType::varBytes: case TVarType::varVariantArray: case TVarType::varDispatch: InvalidOperation();
    case TVarType::varSingle: return Variant(static_cast<float>(-real_));
    // Text is negated as a number and the result is a Double: -"5" is -5.
    case TVarType::varDouble: case TVarType::varString: return FromDoubleChecked(-AsDouble());
    case TVarType::varDate: return FromDate(-real_);
    case TVarType::varCurrency: return Variant(-Currency::FromRaw(integer_));
    case TVarType::varFMTBcd: return Variant(BcdNegate(RawBcd()));
    default: {
        const int64_t value = AsInt64();
        // INT64_MIN has no positive counterpart in 64 bits, so its negation continues as the
        // Double 9223372036854775808.
        if (value == INT64_MIN) return FromDouble(-static_cast<double>(value));
        // LongWord widens, since -4294967295 does not fit in 32 bits. Smaller kinds become
        // Integer, so the Smallint -32768 gives the Integer 32768.
        return type_ == TVarType::varInt64 || type_ == TVarType::varLongWord ? FromInt64(-value)
                                                                             : SmallestInteger(-value);
    }
    }
}

// Inherits Compare's behaviour: two Nulls are equal, and kinds that cannot be compared raise
// instead of being unequal. VarSameValue is the form that answers false for those.
bool operator==(const Variant& a, const Variant& b) { return Compare(a, b) == 0; }
bool operator<(const Variant& a, const Variant& b) { return Compare(a, b) < 0; }

// --- free functions -----------------------------------------------------------

bool VarIsNumeric(const Variant& v)
{
    // Dates, Booleans and text that looks like a number do not count.
    switch (v.VarType()) {
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varCurrency: case TVarType::varFMTBcd:
        return true;
    default:
        return IsIntegerType(v.VarType());
    }
}

bool VarIsOrdinal(const Variant& v)
{
    return IsIntegerType(v.VarType()) || v.VarType() == TVarType::varBoolean;
}

bool VarIsFloat(const Variant& v)
{
    // Wider than the name suggests: the exact kinds Currency and BCD belong here, and so does
    // Date.
    switch (v.VarType()) {
    case TVarType::varSingle: case TVarType::varDouble: case TVarType::varDate:
    case TVarType::varCurrency: case TVarType::varFMTBcd:
        return true;
    default:
        return false;
    }
}

bool VarIsStr(const Variant& v)
{
    return v.VarType() == TVarType::varString;
}

bool VarIsArray(const Variant& v)
{
    return v.VarType() == TVarType::varVariantArray || v.VarType() == TVarType::varBytes;
}

std::string VarTypeAsText(TVarType type)
{
    // There is no default case, so a compiler can warn when a new type has no name here; values
    // outside the enumeration reach the text at the end.
    switch (type) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varSmallint: return "Smallint";
    case TVarType::varInteger: return "Integer";
    case TVarType::varSingle: return "Single";
    case TVarType::varDouble: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varDate: return "Date";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varShortInt: return "ShortInt";
    case TVarType::varByte: return "Byte";
    case TVarType::varWord: return "Word";
    case TVarType::varLongWord: return "LongWord";
    case TVarType::varInt64: return "Int64";
    case TVarType::varFMTBcd: return "FMTBcdVariantType";
    case TVarType::varString: return "String";
    case TVarType::varBytes: return "Array Byte";
    case TVarType::varVariantArray: return "Array Variant";
    case TVarType::varDispatch: return "Dispatch";
    case TVarType::varVariant: return "Variant";
    case TVarType::varArray: return "Array";
    }
    return "Unknown";
}

Variant VarAsType(const Variant& v, TVarType type)
{
    // Goes first so that kinds with no conversion below, such as a Variant array, still pass when
    // asked for as themselves.
    if (v.VarType() == type) return v;
    // Has to stand before the Null test: turning Null into Empty is allowed, while every other
    // target except Null itself raises for it.
    if (type == TVarType::varEmpty) return Variant();
    if (v.IsNull()) {
        if (type == TVarType::varNull) return v;
        CastError(TVarType::varNull, type);
    }
    switch (type) {
    case TVarType::varNull: return Variant::Null();
    case TVarType::varShortInt: case TVarType::varSmallint: case TVarType::varInteger: case TVarType::varByte:
    case TVarType::varWord: case TVarType::varLongWord: case TVarType::varInt64: {
        // IntegerOf has checked the value against this very type, so tag and value agree.
        return Variant(type, IntegerOf(v, type));
    }
    case TVarType::varSingle: {
        const double value = v.AsDouble();
        // Converting a finite double beyond float's range is not defined, so it raises. Infinity
        // and NaN exist in a float and pass through.
        if (std::fabs(value) > FLT_MAX && std::isfinite(value)) OverflowError(v.VarType(), type);
        return Variant(static_cast<float>(value));
    }
    case TVarType::varDouble: return Variant(v.AsDouble());
    case TVarType::varCurrency: return Variant(v.AsCurrency());
    case TVarType::varDate: return Variant::FromDate(v.AsDateTime());
    case TVarType::varBoolean: return Variant(v.AsBoolean());
    case TVarType::varFMTBcd: return Variant(v.AsBcd());
    case TVarType::varString: return Variant(v.AsString());
    case TVarType::varBytes: return Variant::FromBytes(v.AsBytes());
    default: CastError(v.VarType(), type);
    }
}

std::string VarToStr(const Variant& v)
{
    // A clear value is caught before AsString, which would raise for Null.
    return v.IsClear() ? std::string() : v.AsString();
}

std::string VarToStrDef(const Variant& v, const std::string& defaultText)
{
    return v.IsClear() ? defaultText : v.AsString();
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b)
{
    // Two clear values are equal and a clear one beside any other is merely not equal, with no
    // order between them. This differs from Compare, which puts Null first.
    if (a.IsClear() && b.IsClear()) return TVariantRelationship::vrEqual;
    if (a.IsClear() || b.IsClear()) return TVariantRelationship::vrNotEqual;
    const int c = Compare(a, b);
    return c < 0 ? TVariantRelationship::vrLessThan
           : c > 0 ? TVariantRelationship::vrGreaterThan
                   : TVariantRelationship::vrEqual;
}

bool VarSameValue(const Variant& a, const Variant& b)
{
    // Stricter than VarCompareValue: with a clear value on either side the types must match, so
    // Null and Empty are not the same.
    if (a.IsClear() || b.IsClear()) return a.VarType() == b.VarType();
    try {
        // A pair that cannot be compared, such as "abc" and 5, is an answer here and not an error.
        return Compare(a, b) == 0;
    } catch (const Exception&) {
        return false;
    }
}

Variant VarIntDiv(const Variant& a, const Variant& b)
{
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    // Fractions are rounded before the division, not after: 7.6 div 2 is 8 div 2, so 4. The
    // quotient is then cut towards zero, and -7 div 2 gives -3.
    const int64_t x = a.AsInt64();
    const int64_t y = b.AsInt64();
    if (y == 0) throw EDivByZero();
    // The one quotient that leaves 64 bits: 2^63 is INT64_MAX + 1, and the plain division would be
    // undefined.
    if (x == INT64_MIN && y == -1) throw EIntOverflow();
    return SmallestInteger(x / y);
}

Variant VarMod(const Variant& a, const Variant& b)
{
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    const int64_t x = a.AsInt64();
    const int64_t y = b.AsInt64();
    if (y == 0) throw EDivByZero();
    // Every integer divides by -1 without a remainder, and INT64_MIN % -1 is undefined in C++, so
    // the operation is not carried out.
    if (y == -1) return Variant::FromInteger(0);
    // The remainder takes the sign of the dividend: -7 mod 3 is -1.
    return SmallestInteger(x % y);
}

Variant VarAnd(const Variant& a, const Variant& b) { return Logical('&', a, b); }
Variant VarOr(const Variant& a, const Variant& b) { return Logical('|', a, b); }
Variant VarXor(const Variant& a, const Variant& b) { return Logical('^', a, b); }

Variant VarNot(const Variant& a)
{
    if (a.IsNull()) return a;
    // Empty counts as False, so its negation is the Boolean True; the text "true" gives False.
    if (ReadsAsBoolean(a) || a.IsEmpty()) return Variant(!a.AsBoolean());
    // For numbers all bits are flipped, so 5 becomes -6. A fraction is rounded to an integer
    // first.
    const int64_t value = ~a.AsInt64();
    return a.VarType() == TVarType::varInt64 ? Variant::FromInt64(value) : SmallestInteger(value);
}

} // namespace tavix::sys
