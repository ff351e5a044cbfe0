// Arithmetic by type class. Whole-number results wrap at their width through
// unsigned arithmetic; floats run in long double (the extended precision the
// engine specifies) and are stored as float64; BCD runs on exact currency
// counts with 128-bit intermediates, each quotient rounded half to even.
#include "isam/base/Arithmetic.h"

#include "isam/base/OperatorTypes.h"
#include "isam/base/Rounding.h"
#include "isam/base/TextFunctions.h"
#include "isam/base/ValueStorage.h"
#include "platform/sys/MathErrors.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tarn {

using enum TEngineDataType;
using enum TExpOperator;
using enum TValueClass;

namespace {

using Wide = __int128;

struct TOperand {
    const TExpToken& Node;
    TValueClass Class;
};

int64_t Whole(const TOperand& operand) { return ReadWholeNumber(operand.Node); }
double Float(const TOperand& operand) { return ReadNodeValue<double>(operand.Node); }
int64_t CurrencyCount(const TOperand& operand) { return ReadBcdCurrency(operand.Node).Raw(); }

long double Extended(const TOperand& operand)
{
    return operand.Class == vcFloat ? static_cast<long double>(Float(operand))
                                    : static_cast<long double>(Whole(operand));
}

// A whole-number operand as its low 32 bits (a LargeInt gives up the rest).
uint32_t Low32(const TOperand& operand) { return static_cast<uint32_t>(static_cast<uint64_t>(Whole(operand))); }

bool IsLargeInt(const TOperand& operand) { return operand.Node.DataType == edtLargeInt; }

// The result node's buffer holds at least its Size and the written value.
template <typename T>
void Write(TExpToken& result, T value)
{
    result.SetBufferSize(std::max<int32_t>(result.Size, static_cast<int32_t>(sizeof(T))));
    WriteStored(result.Value.data(), value);
}

void WriteInteger(TExpToken& result, uint32_t bits) { Write(result, static_cast<int32_t>(bits)); }

// A float result; one that the float64 cannot hold raises as the floating-
// point unit would (overflow, or invalid operation for a NaN from numbers).
void WriteFloat(TExpToken& result, long double value)
{
    if (std::isnan(value))
        throw tavix::sys::EInvalidOp();
    if (std::fabs(value) > static_cast<long double>(DBL_MAX))
        throw tavix::sys::EOverflow();
    Write(result, static_cast<double>(value));
}

// A currency count computed wider than 64 bits; beyond the currency range
// the store into an integer fails as an invalid operation.
Currency CheckedCurrency(Wide count)
{
    if (count < std::numeric_limits<int64_t>::min() || count > std::numeric_limits<int64_t>::max())
        throw tavix::sys::EInvalidOp();
    return Currency::FromRaw(static_cast<int64_t>(count));
}

Wide DivideHalfEven(Wide numerator, Wide denominator)
{
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0)
        remainder = -remainder;
    if (remainder * 2 > denominator || (remainder * 2 == denominator && quotient % 2 != 0))
        quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

// A BCD result keeps the scale of the left operand when it is a BCD.
void WriteBcd(TExpToken& result, const TOperand& left, const TOperand& right, Wide count)
{
    const uint8_t scale = left.Class == vcBcd ? left.Node.Scale : right.Node.Scale;
    Write(result, CurrencyToBcd(scale, CheckedCurrency(count)));
}

// Whole numbers and BCD as currency counts.
Wide CountOf(const TOperand& operand)
{
    return operand.Class == vcBcd ? Wide{CurrencyCount(operand)} : Wide{Whole(operand)} * Currency::Scale;
}

// Float with BCD: the BCD as its currency count, the float x 10000.
long double ExtendedCount(const TOperand& operand)
{
    return operand.Class == vcBcd ? static_cast<long double>(CurrencyCount(operand))
                                  : static_cast<long double>(Float(operand)) * Currency::Scale;
}

void WriteNull(TExpToken& result)
{
    result.IsNull = 1;
    ClearNodeValue(result);
}

// Timestamp moved by whole days: rounded milliseconds split into day and
// time of day, the day moved, the two joined again.
double ShiftTimeStamp(double msecs, uint32_t days, bool backwards)
{
    int32_t day = 0;
    int32_t time = 0;
    if (!SplitTimeStamp(msecs, day, time))
        throw tavix::sys::EInvalidOp();
    const uint32_t moved = backwards ? static_cast<uint32_t>(day) - days : static_cast<uint32_t>(day) + days;
    return JoinTimeStamp(static_cast<int32_t>(moved), time);
}

// A whole-number result, of the operands' width.
void WriteWhole(TExpOperator op, const TOperand& l, const TOperand& r, TExpToken& result)
{
    const bool wide = IsLargeInt(l) || IsLargeInt(r);
    const int64_t value = WholeArithmetic(op, Whole(l), Whole(r), wide);
    if (wide)
        Write(result, value);
    else
        Write(result, static_cast<int32_t>(value));
}

bool IsFloatOrWhole(TValueClass c) { return c == vcFloat || c == vcWhole; }
bool IsWholeOrBcd(TValueClass c) { return c == vcWhole || c == vcBcd; }

// A NULL constant (type 0) joins a text as an empty text.
bool IsTextOrNullConstant(const TOperand& operand)
{
    return operand.Class == vcText || operand.Node.DataType == edtUnknown;
}

void Add(const TOperand& l, const TOperand& r, TExpToken& result)
{
    if ((l.Class == vcText || r.Class == vcText) && IsTextOrNullConstant(l) && IsTextOrNullConstant(r)) {
        WriteJoinedText(result, TextView(l.Node), TextView(r.Node));
        return;
    }
    // Dates, times and timestamps with a whole number, either order.
    const bool leftMoment = l.Class == vcDate || l.Class == vcTime || l.Class == vcTimeStamp;
    const TOperand& moment = leftMoment ? l : r;
    const TOperand& number = leftMoment ? r : l;
    if ((moment.Class == vcDate || moment.Class == vcTime) && number.Class == vcWhole) {
        WriteInteger(result, static_cast<uint32_t>(ReadNodeValue<int32_t>(moment.Node)) + Low32(number));
        return;
    }
    if (moment.Class == vcTimeStamp && number.Class == vcWhole) {
        Write(result, ShiftTimeStamp(Float(moment), Low32(number), false));
        return;
    }
    if (l.Class == vcWhole && r.Class == vcWhole) {
        WriteWhole(xoAdd, l, r, result);
    } else if (IsFloatOrWhole(l.Class) && IsFloatOrWhole(r.Class)) {
        WriteFloat(result, Extended(l) + Extended(r));
    } else if (IsWholeOrBcd(l.Class) && IsWholeOrBcd(r.Class)) {
        WriteBcd(result, l, r, CountOf(l) + CountOf(r));
    } else if ((l.Class == vcFloat && r.Class == vcBcd) || (l.Class == vcBcd && r.Class == vcFloat)) {
        WriteFloat(result, (ExtendedCount(l) + ExtendedCount(r)) / Currency::Scale);
    }
}

void Subtract(const TOperand& l, const TOperand& r, TExpToken& result)
{
    const auto day = [](const TOperand& o) { return static_cast<uint32_t>(ReadNodeValue<int32_t>(o.Node)); };
    if ((l.Class == vcDate && r.Class == vcDate) || (l.Class == vcTime && r.Class == vcTime)) {
        WriteInteger(result, day(l) - day(r));
    } else if ((l.Class == vcDate || l.Class == vcTime) && r.Class == vcWhole) {
        WriteInteger(result, day(l) - Low32(r));
    } else if (l.Class == vcTimeStamp && (r.Class == vcDate || r.Class == vcTime)) {
        int32_t stampDay = 0;
        int32_t stampTime = 0;
        if (!SplitTimeStamp(Float(l), stampDay, stampTime))
            throw tavix::sys::EInvalidOp();
        const uint32_t part = static_cast<uint32_t>(r.Class == vcDate ? stampDay : stampTime);
        WriteInteger(result, part - day(r));
    } else if (l.Class == vcTimeStamp && r.Class == vcTimeStamp) {
        WriteFloat(result, static_cast<long double>(Float(l)) - Float(r));
    } else if (l.Class == vcTimeStamp && r.Class == vcWhole) {
        Write(result, ShiftTimeStamp(Float(l), Low32(r), true));
    } else if (l.Class == vcWhole && r.Class == vcWhole) {
        WriteWhole(xoSubtract, l, r, result);
    } else if (IsFloatOrWhole(l.Class) && IsFloatOrWhole(r.Class)) {
        WriteFloat(result, Extended(l) - Extended(r));
    } else if (IsWholeOrBcd(l.Class) && IsWholeOrBcd(r.Class)) {
        WriteBcd(result, l, r, CountOf(l) - CountOf(r));
    } else if ((l.Class == vcFloat && r.Class == vcBcd) || (l.Class == vcBcd && r.Class == vcFloat)) {
        WriteFloat(result, (ExtendedCount(l) - ExtendedCount(r)) / Currency::Scale);
    }
}

void Multiply(const TOperand& l, const TOperand& r, TExpToken& result)
{
    if (l.Class == vcWhole && r.Class == vcWhole) {
        WriteWhole(xoMultiply, l, r, result);
    } else if (IsFloatOrWhole(l.Class) && IsFloatOrWhole(r.Class)) {
        WriteFloat(result, Extended(l) * Extended(r));
    } else if (l.Class == vcBcd && r.Class == vcBcd) {
        WriteBcd(result, l, r, DivideHalfEven(Wide{CurrencyCount(l)} * CurrencyCount(r), Currency::Scale));
    } else if (IsWholeOrBcd(l.Class) && IsWholeOrBcd(r.Class)) {
        const TOperand& bcd = l.Class == vcBcd ? l : r;
        const TOperand& number = l.Class == vcBcd ? r : l;
        WriteBcd(result, l, r, Wide{CurrencyCount(bcd)} * Whole(number));
    } else if ((l.Class == vcFloat && r.Class == vcBcd) || (l.Class == vcBcd && r.Class == vcFloat)) {
        const TOperand& bcd = l.Class == vcBcd ? l : r;
        const TOperand& number = l.Class == vcBcd ? r : l;
        WriteFloat(result, static_cast<long double>(CurrencyCount(bcd)) * Float(number) / Currency::Scale);
    }
}

bool IsZero(const TOperand& operand)
{
    switch (operand.Class) {
    case vcWhole: return Whole(operand) == 0;
    case vcFloat: return Float(operand) == 0.0;
    case vcBcd: return CurrencyCount(operand) == 0;
    default: return false;
    }
}

void Divide(const TOperand& l, const TOperand& r, TExpToken& result)
{
    if (IsZero(r)) {
        WriteNull(result);
        return;
    }
    if (IsFloatOrWhole(l.Class) && IsFloatOrWhole(r.Class)) {
        WriteFloat(result, Extended(l) / Extended(r));
    } else if (l.Class == vcBcd && r.Class == vcWhole) {
        WriteBcd(result, l, r, DivideHalfEven(CurrencyCount(l), Whole(r)));
    } else if (l.Class == vcWhole && r.Class == vcBcd) {
        WriteBcd(result, l, r, DivideHalfEven(Wide{Whole(l)} * 100000000, CurrencyCount(r)));
    } else if (l.Class == vcBcd && r.Class == vcBcd) {
        WriteBcd(result, l, r, DivideHalfEven(Wide{CurrencyCount(l)} * Currency::Scale, CurrencyCount(r)));
    } else if (l.Class == vcFloat && r.Class == vcBcd) {
        WriteFloat(result, static_cast<long double>(Float(l)) / CurrencyCount(r) * Currency::Scale);
    } else if (l.Class == vcBcd && r.Class == vcFloat) {
        WriteFloat(result, static_cast<long double>(CurrencyCount(l)) / Float(r) / Currency::Scale);
    }
}

} // namespace

void ComputeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result)
{
    const TOperand l{left, ValueClassOf(left.DataType, left.SubType)};
    const TOperand r{right, ValueClassOf(right.DataType, right.SubType)};
    switch (BaseOperator(op)) {
    case xoAdd: Add(l, r, result); break;
    case xoSubtract: Subtract(l, r, result); break;
    case xoMultiply: Multiply(l, r, result); break;
    case xoDivide: Divide(l, r, result); break;
    default: break;
    }
}

} // namespace tarn
