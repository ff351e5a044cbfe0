// Comparisons reduce both values to one common form first (64-bit integers,
// extended floats, currency counts, day numbers, milliseconds, text) and then
// map the three-way outcome onto the operator.
#include "isam/base/Comparisons.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarn {

using enum TEngineDataType;
using enum TExpOperator;
using enum TValueClass;

namespace {

// Three-way outcome; floats that do not order (NaN) are unordered.
enum class TOrder { Less, Equal, Greater, Unordered };

// A NaN fails the less, greater and equal tests alike and so falls through to Unordered; for
// integers the last test always yields Equal.
template <typename T>
TOrder Order(T a, T b)
{
    if (a < b)
        return TOrder::Less;
    if (a > b)
        return TOrder::Greater;
    return a == b ? TOrder::Equal : TOrder::Unordered;
}

TOrder FromCompareResult(TCompareResult result)
{
    return result == TCompareResult::cmpLess    ? TOrder::Less
           : result == TCompareResult::cmpEqual ? TOrder::Equal
                                                : TOrder::Greater;
}

// Unordered satisfies only xoNotEqual: a NaN is unequal to everything, and <= and >= are spelled
// out as two accepted outcomes so that they stay false for it.
bool Holds(TExpOperator op, TOrder order)
{
    switch (op) {
    case xoEqual: return order == TOrder::Equal;
    case xoNotEqual: return order != TOrder::Equal;
    case xoGreater: return order == TOrder::Greater;
    case xoLess: return order == TOrder::Less;
    case xoGreaterOrEqual: return order == TOrder::Greater || order == TOrder::Equal;
    case xoLessOrEqual: return order == TOrder::Less || order == TOrder::Equal;
    default: return false;
    }
}

// An operand read in the type it is compared as.
struct TOperand {
    const TExpToken& Node;
    TEngineDataType Type;
    TValueClass Class;
};

// Anything that is not a float is read as a whole number, so callers must have ruled out the other
// classes, BCD included.
long double AsExtended(const TOperand& operand)
{
    return operand.Class == vcFloat ? static_cast<long double>(ReadNodeValue<double>(operand.Node))
                                    : static_cast<long double>(ReadWholeNumber(operand.Node));
}

// Whole numbers as currency counts (value x 10000), BCD as its own; exact in
// extended precision.
long double AsCurrencyCount(const TOperand& operand)
{
    if (operand.Class == vcBcd)
        return static_cast<long double>(ReadBcdCurrency(operand.Node).Raw());
    return AsExtended(operand) * Currency::Scale;
}

TOrder FromSign(int sign)
{
    return sign < 0 ? TOrder::Less : sign > 0 ? TOrder::Greater : TOrder::Equal;
}

double AsTimeStampMSecs(const TOperand& operand)
{
    // A date counts as its midnight, so it equals a timestamp only when that timestamp has no time
    // of day.
    if (operand.Class == vcDate)
        return JoinTimeStamp(ReadNodeValue<int32_t>(operand.Node), 0);
    return ReadNodeValue<double>(operand.Node);
}

std::vector<uint8_t> LeadingBytes(const TExpToken& node, size_t count)
{
    // The copy starts out zeroed, so a value buffer shorter than count compares as if padded with
    // zero bytes, and the comparison can read count bytes without running past the end.
    std::vector<uint8_t> bytes(count, 0);
    std::copy_n(node.Value.begin(), std::min(count, node.Value.size()), bytes.begin());
    return bytes;
}

bool IsNumeric(TValueClass c)
{
    return c == vcWhole || c == vcFloat || c == vcBcd;
}

} // namespace

bool OrderHolds(TExpOperator op, TCompareResult order) { return Holds(op, FromCompareResult(order)); }

// Works in integers throughout. For 12.34 the text is 1.23400000000000e+01, so digits is
// 123400000000000 and shift is 1 - 14 + 4 = -9. A currency count of 123400 times 10^9 gives the
// same number, and the result is 0.
int CompareFloatWithCurrency(double value, int64_t currencyRaw)
{
    if (std::isnan(value))
        return FloatUnordered;
    // Infinities have no digits or exponent to parse, so they are settled before the formatting.
    if (std::isinf(value))
        return value < 0 ? -1 : 1;
    // The float as the decimal it was written as: 15 significant digits give
    // back every decimal of up to 15 digits exactly (12.34, not
    // 12.339999999999999857891452847979962825775146484375). The digits d and
    // the exponent e stand for d x 10^(e - 14).
    char text[32];
    std::snprintf(text, sizeof text, "%.14e", value);
    char* exponentMark = std::strchr(text, 'e');
    const int exponent = std::atoi(exponentMark + 1);
    __int128 digits = 0;
    // Stops at the exponent mark and takes digits only, so the sign and the decimal separator drop
    // out; the sign is put back afterwards.
    for (const char* c = text; c < exponentMark; ++c)
        if (*c >= '0' && *c <= '9')
            digits = digits * 10 + (*c - '0');
    if (text[0] == '-')
        digits = -digits;
    const __int128 count = currencyRaw;
    // Compare digits x 10^shift with the count of ten-thousandths.
    const int shift = exponent - 14 + 4;
    auto sign = [](__int128 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    // Zero, negative zero included, has no leading digit to measure by, so the magnitude tests
    // below would not hold for it. It orders opposite to the count's sign.
    if (digits == 0)
        return -sign(count);
    if (shift >= 5) // |digits| >= 10^14, so the float lies beyond every count
        return sign(digits);
    if (shift >= 0) {
        // At most four steps here, so scaled stays below 10^19, far inside 128 bits.
        __int128 scaled = digits;
        for (int i = 0; i < shift; ++i)
            scaled *= 10;
        return sign(scaled - count);
    }
    // This also bounds the loop below: a 64-bit count times 10^19 is at most about 9.2 x 10^37,
    // which still fits a signed 128-bit integer, while one more step could overflow.
    if (shift < -19) // |float x 10000| < 1: only the count's sign can decide
        return count != 0 ? -sign(count) : sign(digits);
    __int128 scaledCount = count;
    for (int i = 0; i < -shift; ++i)
        scaledCount *= 10;
    return sign(digits - scaledCount);
}

// The branches run from specific to general, and the numeric one near the end relies on the pairs
// already taken above it. holds is written only when the function returns true; language and sort
// matter to texts alone.
bool CompareOperandValues(TExpOperator op, const TExpToken& left, const TExpToken& right, uint16_t language,
                          uint16_t sort, bool& holds)
{
    op = BaseOperator(op);
    const TEngineDataType leftType = left.DataType == edtUnknown ? right.DataType : left.DataType;
    const TEngineDataType rightType = right.DataType == edtUnknown ? left.DataType : right.DataType;
    const TEngineSubType leftSub = left.DataType == edtUnknown ? right.SubType : left.SubType;
    const TEngineSubType rightSub = right.DataType == edtUnknown ? left.SubType : right.SubType;
    const TOperand a{left, leftType, ValueClassOf(leftType, leftSub)};
    const TOperand b{right, rightType, ValueClassOf(rightType, rightSub)};
    const bool equality = op == xoEqual || op == xoNotEqual;

    TOrder order = TOrder::Unordered;
    if (a.Class == vcText && b.Class == vcText) {
        std::string leftSpare, rightSpare;
        holds = OrderHolds(op, CompareTextWithLocale(language, sort, NodeTextPointer(left, leftSpare),
                                                     NodeTextPointer(right, rightSpare), 0, false));
        return true;
    } else if (a.Class == vcDate && b.Class == vcDate) {
        order = Order(ReadNodeValue<int32_t>(left), ReadNodeValue<int32_t>(right));
    } else if (a.Class == vcTime && b.Class == vcTime) {
        // Times compare only with times; a time against a date or a timestamp matches no branch
        // and ends in the false return.
        order = Order(ReadNodeValue<int32_t>(left), ReadNodeValue<int32_t>(right));
    } else if ((a.Class == vcDate || a.Class == vcTimeStamp) && (b.Class == vcDate || b.Class == vcTimeStamp)) {
        order = Order(AsTimeStampMSecs(a), AsTimeStampMSecs(b));
    } else if (a.Class == vcBoolean && b.Class == vcBoolean) {
        // Booleans and bytes have equality only. Returning here leaves holds untouched for the
        // ordering operators.
        if (!equality)
            return false;
        // Reduced to truth first, so two different non-zero values, such as 1 and -1, are equal.
        const bool l = ReadNodeValue<int16_t>(left) != 0;
        const bool r = ReadNodeValue<int16_t>(right) != 0;
        // Unordered stands for "different" here; with only = and <> let through, it makes the
        // first false and the second true.
        order = l == r ? TOrder::Equal : TOrder::Unordered;
    } else if (a.Class == vcBytes && b.Class == vcBytes) {
        if (!equality)
            return false;
        // The left operand's Size sets the length for both sides: with a left Size of 4, only the
        // first four bytes of the right value take part. A negative Size becomes 0, and the upper
        // limit keeps the count within 16 bits.
        const auto count = static_cast<uint16_t>(std::clamp(left.Size, 0, 0xFFFF));
        const std::vector<uint8_t> l = LeadingBytes(left, count);
        const std::vector<uint8_t> r = LeadingBytes(right, count);
        order = FromCompareResult(CompareKeyBuffers(l.data(), r.data(), count, false));
    } else if (a.Class == vcWhole && b.Class == vcWhole) {
        holds = WholeOrderHolds(op, ReadWholeNumber(left), ReadWholeNumber(right));
        return true;
    } else if (a.Class == vcBcd && b.Class == vcBcd) {
        order = Order(ReadBcdCurrency(left).Raw(), ReadBcdCurrency(right).Raw());
    } else if (a.Class == vcFloat && b.Class == vcBcd) {
        const int sign = CompareFloatWithCurrency(ReadNodeValue<double>(left), ReadBcdCurrency(right).Raw());
        order = sign == FloatUnordered ? TOrder::Unordered : FromSign(sign);
    } else if (a.Class == vcBcd && b.Class == vcFloat) {
        const int sign = CompareFloatWithCurrency(ReadNodeValue<double>(right), ReadBcdCurrency(left).Raw());
        // The float is always passed first, so with the BCD on the left the sign is reversed.
        // FloatUnordered has to be tested before that, since FromSign would take its negated value
        // for Less.
        order = sign == FloatUnordered ? TOrder::Unordered : FromSign(-sign);
    } else if (IsNumeric(a.Class) && IsNumeric(b.Class)) {
        // Float with BCD was handled above, so a BCD here meets only a whole number: 3 becomes
        // 30000 and equals a BCD of 3.0000. The remaining pairs have a float on at least one side.
        if (a.Class == vcBcd || b.Class == vcBcd)
            order = Order(AsCurrencyCount(a), AsCurrencyCount(b));
        else
            order = Order(AsExtended(a), AsExtended(b));
    } else {
        return false;
    }
    holds = Holds(op, order);
    return true;
}

} // namespace tarn
