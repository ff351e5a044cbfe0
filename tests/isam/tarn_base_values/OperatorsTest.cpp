// Evaluation of the operators: unary NULL tests, NOT and sign, the NULL
// rules of the binary operators, comparisons by type class, AND and OR,
// arithmetic with wrap-around, dates, times, timestamps and BCD, division by
// zero, floating-point failures and the string-compare nodes.
#include "ValuesTestSupport.h"

#include "isam/base/OperatorTypes.h"
#include "isam/base/Operators.h"
#include "platform/sys/MathErrors.h"

#include <cfloat>
#include <cmath>
#include <climits>

namespace tarn::test::values {
namespace {

using enum TEngineDataType;
using enum TExpOperator;

// Dates are whole day numbers in which day 1 is 0001-01-01, so this is 2004-03-07. The second
// constant lies six days earlier, and the difference of 6 recurs as an expected result below.
constexpr int32_t Day20040307 = 731647;
constexpr int32_t Day20040301 = 731641;
// Kept as a double because a day number times this factor, about 6.3e13, overflows 32 bits. The
// product stays far below 2^53, so timestamps built from whole milliseconds are exact.
constexpr double MSecsPerDay = 86400000.0;

// A result node typed as the type checker would type it.
TNodePtr ResultFor(TExpOperator op, const TExpToken& left, const TExpToken& right)
{
    // Starts with no type and no size; SetBinaryResultType fills in both. That call receives no
    // operator argument, so Operator has to be on the node before it runs.
    auto result = MakeNode(edtUnknown, 0);
    result->Operator = op;
    SetBinaryResultType(*result, left, right);
    return result;
}

// Types the result through ResultFor and then evaluates into it, so a test sees the deduced type
// along with the value. An exception from the evaluation passes straight through, which the
// EXPECT_THROW tests rely on.
TNodePtr Binary(TExpOperator op, const TExpToken& left, const TExpToken& right)
{
    auto result = ResultFor(op, left, right);
    EvaluateBinary(op, left, right, *result, 0, 0);
    return result;
}

// Comparison, AND and OR results are 16-bit values. The temporary node lives until the end of the
// full expression, so the number is copied out before the node is released.
int16_t Truth(TExpOperator op, const TExpToken& left, const TExpToken& right)
{
    return ReadNodeValue<int16_t>(*Binary(op, left, right));
}

// Does no type deduction: the caller names the result type and its size in bytes. Scale is carried
// over from the operand because a BCD result is stored with its node's own number of places.
TNodePtr Unary(TExpOperator op, const TExpToken& operand, TEngineDataType resultType, int32_t size)
{
    auto result = MakeNode(resultType, size);
    result->Scale = operand.Scale;
    EvaluateUnary(op, operand, *result);
    return result;
}

TEST(TarnBaseValuesUnary, NullTestsAndNot)
{
    // One Boolean node that is flagged NULL and has value 0 serves both the NULL tests and NOT,
    // which shows that the former look at the flag and the latter at the value.
    auto nullInteger = Null(edtBoolean, 2);
    auto trueValue = Boolean(1);
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoIsNull, *nullInteger, edtBoolean, 2)), 1);
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoIsNull, *trueValue, edtBoolean, 2)), 0);
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoIsNotNull, *nullInteger, edtBoolean, 2)), 0);
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoIsNotNull, *trueValue, edtBoolean, 2)), 1);
    // NOT reads the value alone: a NULL whose value is 0 gives True.
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoNot, *nullInteger, edtBoolean, 2)), 1);
    // NOT is logical, not bitwise: inverting the bits of 5 would give -6, which normalises to 1,
    // whereas the expected result is 0.
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoNot, *Boolean(5), edtBoolean, 2)), 0);
    // The operator code is built by a cast instead of an enumerator, and it must act as NOT too:
    // operand 0 gives 1.
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(static_cast<TExpOperator>(0x80 | 9), *Boolean(0), edtBoolean, 2)), 1);

    // A Boolean result is normalised even where the operator writes nothing.
    auto result = MakeNode(edtBoolean, 2);
    // 7 is neither 0 nor 1, so it would still be there afterwards if the final normalisation were
    // skipped.
    WriteNodeValue<int16_t>(*result, 7);
    EvaluateUnary(xoPlus, *Boolean(1), *result);
    EXPECT_EQ(ReadNodeValue<int16_t>(*result), 1);
}

// Negation works in the width of the type and wraps. The smallest value of a signed type maps to
// itself: -(-32768) is 32768, whose low 16 bits read as -32768 again. For the unsigned Word,
// negating 1 gives 65536 - 1 = 65535.
TEST(TarnBaseValuesUnary, SignOperators)
{
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoNegate, *Whole(edtSmallInt, -32768), edtSmallInt, 2)), -32768);
    EXPECT_EQ(ReadNodeValue<int16_t>(*Unary(xoNegate, *Whole(edtSmallInt, 5), edtSmallInt, 2)), -5);
    EXPECT_EQ(ReadNodeValue<uint16_t>(*Unary(xoNegate, *Whole(edtWord, 1), edtWord, 2)), 65535);
    EXPECT_EQ(ReadNodeValue<int32_t>(*Unary(xoNegate, *Whole(edtInteger, INT32_MIN), edtInteger, 4)), INT32_MIN);
    EXPECT_EQ(ReadNodeValue<int64_t>(*Unary(xoNegate, *Whole(edtLargeInt, INT64_MIN), edtLargeInt, 8)), INT64_MIN);
    EXPECT_EQ(ReadNodeValue<int64_t>(*Unary(xoNegate, *Whole(edtLargeInt, 7), edtLargeInt, 8)), -7);
    // Dates and times are negated as plain 32-bit numbers, with no check that the result is still
    // a day or a time of day.
    EXPECT_EQ(ReadNodeValue<int32_t>(*Unary(xoNegate, *Date(Day20040307), edtDate, 4)), -Day20040307);
    EXPECT_EQ(ReadNodeValue<int32_t>(*Unary(xoNegate, *Time(1000), edtTime, 4)), -1000);
    EXPECT_EQ(ReadNodeValue<double>(*Unary(xoNegate, *Float(2.5), edtFloat, 8)), -2.5);
    EXPECT_EQ(ReadNodeValue<double>(*Unary(xoNegate, *Stamp(5.0), edtTimeStamp, 8)), -5.0);
    // The test helpers count BCD values in ten-thousandths, so 12500 with two places is 1.25. The
    // second byte of the stored form combines the sign bit 0x80 with the number of places.
    auto negated = Unary(xoNegate, *Bcd(12500, 2), edtBCD, 34);
    EXPECT_EQ(CountOf(*negated), -12500);
    EXPECT_EQ(negated->Value[1], 0x82); // negative, two places

    EXPECT_EQ(ReadNodeValue<uint16_t>(*Unary(xoPlus, *Whole(edtWord, 65535), edtWord, 2)), 65535);
    EXPECT_EQ(ReadNodeValue<double>(*Unary(xoPlus, *Float(-1.25), edtFloat, 8)), -1.25);
    // BCD passes through currency: places beyond four are rounded.
    auto fine = MakeValue(edtBCD, tavix::sys::StrToBcd("1.23456"));
    // Scale 5 leaves room for the five digits, so the loss of the last one comes from the currency
    // step: 1.23456 is 12345.6 ten-thousandths, which rounds to 12346.
    fine->Scale = 5;
    EXPECT_EQ(CountOf(*Unary(xoPlus, *fine, edtBCD, 34)), 12346);

    // Other types leave the result value.
    auto text = Unary(xoNegate, *Text("abc"), edtString, 4);
    EXPECT_EQ(NodeText(*text), "");
}

TEST(TarnBaseValuesUnary, SignOfNullIsNullWithZeroBytes)
{
    // The operand carries 12 beneath its NULL flag and the result starts at -1. Negating the
    // hidden value would give -12 and an untouched result would stay -1, so a 0 proves that the
    // bytes were cleared.
    auto operand = Null(edtInteger, 4);
    WriteNodeValue<int32_t>(*operand, 12);
    auto result = MakeNode(edtInteger, 4);
    WriteNodeValue<int32_t>(*result, -1);
    EvaluateUnary(xoNegate, *operand, *result);
    EXPECT_EQ(result->IsNull, 1);
    EXPECT_EQ(ReadNodeValue<int32_t>(*result), 0);
}

// The NULL rules of the binary operators for every operator and NULL case.
TEST(TarnBaseValuesBinary, NullRules)
{
    auto five = Whole(edtInteger, 5);
    auto three = Whole(edtInteger, 3);
    auto nullInt = Null(edtInteger, 4);
    // A NULL without a type and without value bytes, as opposed to nullInt, which has a type and
    // four zero bytes. The operators have to accept both.
    auto nullConstant = Null(edtUnknown, 0);
    // The operands are references to nodes owned by the pointers above, so those pointers must
    // outlive the table.
    struct TCase {
        const char* Name;
        TExpOperator Operator;
        const TExpToken& Left;
        const TExpToken& Right;
        int16_t Expected;
    };
    // For equality, two NULLs are equal and a NULL differs from a value. The ordering operators
    // give 0 when exactly one side is NULL, whichever side that is.
    const TCase comparisons[] = {
        {"NULL = NULL", xoEqual, *nullInt, *nullConstant, 1},
        {"5 = NULL", xoEqual, *five, *nullConstant, 0},
        {"NULL <> NULL", xoNotEqual, *nullInt, *nullInt, 0},
        {"NULL <> 5", xoNotEqual, *nullInt, *five, 1},
        {"5 < NULL", xoLess, *five, *nullInt, 0},
        {"NULL >= 5", xoGreaterOrEqual, *nullInt, *five, 0},
        {"5 > NULL constant", xoGreater, *five, *nullConstant, 0},
        // Two NULLs compare their values (both zero here).
        {"NULL >= NULL", xoGreaterOrEqual, *nullInt, *nullInt, 1},
        {"NULL > NULL", xoGreater, *nullInt, *nullInt, 0},
        {"NULL <= NULL constant", xoLessOrEqual, *nullInt, *nullConstant, 1},
    };
    for (const TCase& c : comparisons)
        EXPECT_EQ(Truth(c.Operator, c.Left, c.Right), c.Expected) << c.Name;

    // Texts compare their values whatever the NULL flags say.
    auto empty = Text("");
    // Flagged NULL but holding an empty text, so it sorts before "a" and equal to "". Under the
    // one-NULL rule for numbers, the next two comparisons would give 0 instead of 1.
    auto nullText = Null(edtString, 4);
    EXPECT_EQ(Truth(xoLess, *nullText, *Text("a")), 1);
    EXPECT_EQ(Truth(xoGreaterOrEqual, *Text("a"), *nullText), 1);
    EXPECT_EQ(Truth(xoLessOrEqual, *nullText, *empty), 1);

    // Arithmetic with a NULL is NULL with zero bytes over the result's Size.
    for (TExpOperator op : {xoAdd, xoSubtract, xoMultiply, xoDivide}) {
        // The three pairs put the NULL on the right, on the left and on both sides. The result's
        // Size depends on the operator, since dividing two Integers gives an 8-byte Float.
        for (const auto& [left, right] : {std::pair<const TExpToken*, const TExpToken*>{five.get(), nullInt.get()},
                                          {nullInt.get(), three.get()},
                                          {nullInt.get(), nullInt.get()}}) {
            auto result = ResultFor(op, *left, *right);
            // A non-zero fill makes the later zero check meaningful: bytes the evaluation did not
            // clear would still read 0xEE.
            std::fill(result->Value.begin(), result->Value.end(), 0xEE);
            EvaluateBinary(op, *left, *right, *result, 0, 0);
            EXPECT_EQ(result->IsNull, 1) << int(op);
            for (int32_t i = 0; i < result->Size; ++i)
                EXPECT_EQ(result->Value[static_cast<size_t>(i)], 0) << int(op);
        }
    }
    // Concatenation has no NULL rule: the values are joined.
    auto joined = Binary(xoAdd, *Text("ab"), *nullText);
    EXPECT_EQ(joined->IsNull, 0);
    EXPECT_EQ(NodeText(*joined), "ab");
    // This node skips ResultFor and stays untyped with Size 0. The join must still deliver the
    // left text when the right operand is a NULL without a type.
    auto withConstant = MakeNode(edtUnknown, 0);
    EvaluateBinary(xoAdd, *Text("cd"), *nullConstant, *withConstant, 0, 0);
    EXPECT_EQ(withConstant->IsNull, 0);
    EXPECT_EQ(NodeText(*withConstant), "cd");

    // AND and OR use the values alone.
    auto nullTrue = Null(edtBoolean, 2);
    // Puts a 1 beneath the NULL flag. If AND took NULL as False the first result would be 0; with
    // the value alone it is 1.
    WriteNodeValue<int16_t>(*nullTrue, 1);
    EXPECT_EQ(Truth(xoAnd, *Boolean(1), *nullTrue), 1);
    EXPECT_EQ(Truth(xoOr, *Boolean(0), *Null(edtBoolean, 2)), 0);
}

TEST(TarnBaseValuesBinary, AndOr)
{
    // Non-zero operands count as True and the result is exactly 0 or 1. The value 256 has a zero
    // low byte, so a test of one byte would misread it; -2 AND 3 is 2 bit by bit, yet 1 is
    // expected.
    const struct {
        int16_t Left, Right, And, Or;
    } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {-2, 3, 1, 1}, {256, 0, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Truth(xoAnd, *Boolean(c.Left), *Boolean(c.Right)), c.And) << c.Left << " " << c.Right;
        EXPECT_EQ(Truth(xoOr, *Boolean(c.Left), *Boolean(c.Right)), c.Or) << c.Left << " " << c.Right;
    }
}

// Each comparison class with a less, an equal and a greater pair; every one
// of the six operators must agree with the pair's order.
TEST(TarnBaseValuesBinary, ComparisonsByClass)
{
    // Owns both operands and states how the left one stands to the right: -1 for less, 0 for
    // equal, 1 for greater. The six expected results are derived from this one number.
    struct TOrdered {
        const char* Name;
        TNodePtr Left, Right;
        int Order; // -1, 0, 1
    };
    std::vector<TOrdered> cases;
    // Moves both nodes into the vector, which keeps them alive until the loop below has used them.
    const auto add = [&](const char* name, TNodePtr l, TNodePtr r, int order) {
        cases.push_back({name, std::move(l), std::move(r), order});
    };
    add("abc < abd", Text("abc"), Text("abd"), -1);
    // The order follows byte values, not the alphabet: "B" is 66 and "a" is 97.
    add("B < a by bytes", Text("B"), Text("a"), -1);
    add("trailing blank counts", Text("a "), Text("a"), 1);
    add("memo with string", Text("same", edtBlob), Text("same"), 0);
    add("dates", Date(Day20040301), Date(Day20040307), -1);
    add("times", Time(5), Time(5), 0);
    add("timestamps", Stamp(2.5), Stamp(2.0), 1);
    // A date counts as its own midnight against a timestamp, so it equals day number times
    // MSecsPerDay, and one millisecond more already makes the timestamp the greater.
    add("date with its midnight", Date(Day20040307), Stamp(Day20040307 * MSecsPerDay), 0);
    add("date before a later time", Date(Day20040307), Stamp(Day20040307 * MSecsPerDay + 1), -1);
    add("timestamp after its date", Stamp(Day20040307 * MSecsPerDay + 1), Date(Day20040307), 1);
    // Both operands have the bit pattern 0xFFFF. They must be widened by their own signedness
    // before comparing, or -1 and 65535 would come out equal.
    add("smallint with word", Whole(edtSmallInt, -1), Whole(edtWord, 65535), -1);
    // The low 32 bits of 2^40 are zero, so a comparison cut to 32 bits would call it less than
    // INT32_MAX.
    add("largeint beyond 32 bits", Whole(edtLargeInt, 1LL << 40), Whole(edtInteger, INT32_MAX), 1);
    // 2^62 + 1 and 2^62 round to the same double. Getting "greater" here requires an integer
    // comparison, so LargeInts must not be compared through floating point.
    add("largeint exact", Whole(edtLargeInt, (1LL << 62) + 1), Whole(edtLargeInt, 1LL << 62), 1);
    add("float with integer", Float(2.5), Whole(edtInteger, 2), 1);
    add("integer with float", Whole(edtInteger, 3), Float(3.0), 0);
    add("bcd with integer", Bcd(20000, 2), Whole(edtInteger, 2), 0);
    add("bcd with float", Bcd(12500, 2), Float(1.25), 0);
    // 1.2501 differs from 1.25 in the fourth place. The BCD's scale of 2 must not round the Float
    // operand first, or the two would be equal.
    add("float with bcd", Float(1.2501), Bcd(12500, 2), 1);
    // 12.34 has no exact binary form; compared with BCD it counts as 12.3400.
    add("inexact float with bcd", Float(12.34), Bcd(123400, 2), 0);
    add("bcd with inexact float", Bcd(3000, 1), Float(0.3), 0);
    add("bcd with bcd", Bcd(-1, 4), Bcd(0, 0), -1);
    for (const TOrdered& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Truth(xoEqual, *c.Left, *c.Right), c.Order == 0);
        EXPECT_EQ(Truth(xoNotEqual, *c.Left, *c.Right), c.Order != 0);
        EXPECT_EQ(Truth(xoLess, *c.Left, *c.Right), c.Order < 0);
        EXPECT_EQ(Truth(xoGreater, *c.Left, *c.Right), c.Order > 0);
        EXPECT_EQ(Truth(xoLessOrEqual, *c.Left, *c.Right), c.Order <= 0);
        EXPECT_EQ(Truth(xoGreaterOrEqual, *c.Left, *c.Right), c.Order >= 0);
    }
}

TEST(TarnBaseValuesBinary, BooleanAndBytesEquality)
{
    // Booleans are compared as truth values: 2 and 1 are both True and therefore equal, although
    // the stored numbers differ.
    EXPECT_EQ(Truth(xoEqual, *Boolean(2), *Boolean(1)), 1);
    EXPECT_EQ(Truth(xoNotEqual, *Boolean(0), *Boolean(1)), 1);

    auto bytes = [](std::vector<uint8_t> content, int32_t size) {
        auto node = MakeNode(edtBytes, size);
        std::copy(content.begin(), content.end(), node->Value.begin());
        return node;
    };
    EXPECT_EQ(Truth(xoEqual, *bytes({1, 2, 3}, 3), *bytes({1, 2, 3}, 3)), 1);
    EXPECT_EQ(Truth(xoEqual, *bytes({1, 2, 3}, 3), *bytes({1, 2, 4}, 3)), 0);
    // Only the left operand's Size counts.
    EXPECT_EQ(Truth(xoEqual, *bytes({1, 2, 3}, 2), *bytes({1, 2, 9}, 3)), 1);
    EXPECT_EQ(Truth(xoNotEqual, *bytes({0xFF}, 1), *bytes({0x00}, 1)), 1);

    // Ordering of Booleans is outside the table: the result stays as prepared.
    auto result = MakeNode(edtBoolean, 2);
    WriteNodeValue<int16_t>(*result, 1);
    EvaluateBinary(xoLess, *Boolean(0), *Boolean(1), *result, 0, 0);
    EXPECT_EQ(ReadNodeValue<int16_t>(*result), 1);
}

TEST(TarnBaseValuesBinary, WholeNumberArithmeticWraps)
{
    // A LargeInt on either side makes the result LargeInt; the other rows give Integer, even for
    // two 16-bit operands. Results keep the low bits of the exact value: 65535 x 65535 is
    // 4294836225, and less 2^32 that is -131071. Likewise -2 - INT64_MAX is -2^63 - 1, which wraps
    // to INT64_MAX.
    const struct {
        const char* Name;
        TExpOperator Operator;
        TEngineDataType LeftType;
        int64_t Left;
        TEngineDataType RightType;
        int64_t Right;
        TEngineDataType ResultType;
        int64_t Expected;
    } cases[] = {
        {"300 x 300", xoMultiply, edtSmallInt, 300, edtSmallInt, 300, edtInteger, 90000},
        {"max + 1", xoAdd, edtInteger, INT32_MAX, edtInteger, 1, edtInteger, INT32_MIN},
        {"min - 1", xoSubtract, edtInteger, INT32_MIN, edtSmallInt, 1, edtInteger, INT32_MAX},
        {"word + smallint", xoAdd, edtWord, 65535, edtSmallInt, -1, edtInteger, 65534},
        {"32-bit product wraps", xoMultiply, edtInteger, 65536, edtInteger, 65536, edtInteger, 0},
        {"largeint sum", xoAdd, edtLargeInt, INT64_MAX, edtInteger, 1, edtLargeInt, INT64_MIN},
        {"largeint difference", xoSubtract, edtSmallInt, -2, edtLargeInt, INT64_MAX, edtLargeInt, INT64_MAX},
        {"largeint product", xoMultiply, edtLargeInt, 1LL << 32, edtInteger, 1LL << 31, edtLargeInt, INT64_MIN},
        {"word x word", xoMultiply, edtWord, 65535, edtWord, 65535, edtInteger, -131071},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto result = Binary(c.Operator, *Whole(c.LeftType, c.Left), *Whole(c.RightType, c.Right));
        // Stops the case on a wrong type, because the value that follows is read according to the
        // node's type.
        ASSERT_EQ(result->DataType, c.ResultType);
        EXPECT_EQ(ReadWholeNumber(*result), c.Expected);
    }
}

TEST(TarnBaseValuesBinary, FloatsAndDivision)
{
    // Dividing two Integers gives a Float, so 7 / 2 is 3.5 and no fraction is cut off.
    auto quotient = Binary(xoDivide, *Whole(edtInteger, 7), *Whole(edtInteger, 2));
    ASSERT_EQ(quotient->DataType, edtFloat);
    EXPECT_EQ(ReadNodeValue<double>(*quotient), 3.5);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoAdd, *Float(0.5), *Whole(edtLargeInt, 1))), 1.5);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoSubtract, *Whole(edtWord, 1), *Float(0.25))), 0.75);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoMultiply, *Float(1.5), *Float(-2))), -3.0);
    // Large but finite operands stay finite.
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoDivide, *Float(1e308), *Float(1e308))), 1.0);

    // Division by zero gives NULL instead of raising, for whole, Float and BCD divisors alike.
    // Negative zero counts as zero, and the number of places in a BCD zero makes no difference.
    const struct {
        const char* Name;
        TNodePtr Left, Right;
    } zeros[] = {
        {"7 / 0", Whole(edtInteger, 7), Whole(edtInteger, 0)},
        {"7 / 0.0", Whole(edtInteger, 7), Float(0.0)},
        {"1.5 / -0.0", Float(1.5), Float(-0.0)},
        {"bcd / bcd zero", Bcd(12500, 2), Bcd(0, 2)},
        {"bcd / integer zero", Bcd(12500, 2), Whole(edtSmallInt, 0)},
        {"integer / bcd zero", Whole(edtInteger, 1), Bcd(0, 4)},
        {"float / bcd zero", Float(1.0), Bcd(0, 4)},
        {"bcd / float zero", Bcd(10000, 4), Float(0.0)},
    };
    for (const auto& z : zeros) {
        SCOPED_TRACE(z.Name);
        auto result = ResultFor(xoDivide, *z.Left, *z.Right);
        // The 0xAB fill shows that the NULL result really has its Size bytes cleared and is not
        // just flagged.
        std::fill(result->Value.begin(), result->Value.end(), 0xAB);
        EvaluateBinary(xoDivide, *z.Left, *z.Right, *result, 0, 0);
        EXPECT_EQ(result->IsNull, 1);
        for (int32_t i = 0; i < result->Size; ++i)
            ASSERT_EQ(result->Value[static_cast<size_t>(i)], 0);
    }
}

// A finite Float calculation that leaves the range raises EOverflow, and infinity minus infinity
// raises EInvalidOp. BCD arithmetic outside the currency range also raises EInvalidOp, not
// EOverflow.
TEST(TarnBaseValuesBinary, FloatingPointFailuresRaise)
{
    EXPECT_THROW(Binary(xoMultiply, *Float(DBL_MAX), *Float(2.0)), tavix::sys::EOverflow);
    EXPECT_THROW(Binary(xoAdd, *Float(DBL_MAX), *Float(DBL_MAX)), tavix::sys::EOverflow);
    EXPECT_THROW(Binary(xoSubtract, *Float(INFINITY), *Float(INFINITY)), tavix::sys::EInvalidOp);
    // The largest currency value is INT64_MAX ten-thousandths, 922337203685477.5807. Doubling it,
    // or adding 0.0001 as in the next line, no longer fits into 64 bits.
    EXPECT_THROW(Binary(xoMultiply, *Bcd(INT64_MAX, 4), *Whole(edtInteger, 2)), tavix::sys::EInvalidOp);
    EXPECT_THROW(Binary(xoAdd, *Bcd(INT64_MAX, 4), *Bcd(1, 4)), tavix::sys::EInvalidOp);
    // INT64_MAX as a whole number is already about 10000 times the currency maximum, and dividing
    // it by 0.0001 would make it larger still.
    EXPECT_THROW(Binary(xoDivide, *Whole(edtLargeInt, INT64_MAX), *Bcd(1, 4)), tavix::sys::EInvalidOp);
}

TEST(TarnBaseValuesBinary, BooleanResultNormalisedWhenRaising)
{
    // A BCD beyond the currency range raises while comparing; the result
    // still leaves as 0 or 1.
    auto huge = MakeValue(edtBCD, tavix::sys::StrToBcd("99999999999999999999"));
    // The node is made here and not through Binary, because it has to be inspected after the
    // exception, when Binary's own result would be gone.
    auto result = MakeNode(edtBoolean, 2);
    // 300 is not a valid Boolean form. As a non-zero value it must be 1 on exit, so the
    // normalisation has to run on the exception path as well.
    WriteNodeValue<int16_t>(*result, 300);
    EXPECT_THROW(EvaluateBinary(xoLess, *huge, *Bcd(0, 0), *result, 0, 0), tavix::sys::EBcdOverflowException);
    EXPECT_EQ(ReadNodeValue<int16_t>(*result), 1);
}

TEST(TarnBaseValuesBinary, DatesTimesAndTimestamps)
{
    auto later = Binary(xoAdd, *Date(Day20040307), *Whole(edtInteger, 30));
    ASSERT_EQ(later->DataType, edtDate);
    EXPECT_EQ(ReadNodeValue<int32_t>(*later), 731677); // 2004-04-06
    // The number may stand on either side of the date. Seven days before 2004-03-07 is 731640, the
    // leap day 2004-02-29.
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoAdd, *Whole(edtSmallInt, -7), *Date(Day20040307))), Day20040301 - 1);
    // A LargeInt moves a date by its low 32 bits.
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoAdd, *Date(Day20040307), *Whole(edtLargeInt, (1LL << 32) + 3))),
              Day20040307 + 3);
    // Two dates subtract to a plain Integer count of days, while a date less a number stays a
    // date.
    auto days = Binary(xoSubtract, *Date(Day20040307), *Date(Day20040301));
    ASSERT_EQ(days->DataType, edtInteger);
    EXPECT_EQ(ReadNodeValue<int32_t>(*days), 6);
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoSubtract, *Date(Day20040307), *Whole(edtWord, 6))), Day20040301);

    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoAdd, *Time(36000000), *Whole(edtInteger, 1000))), 36001000);
    // Times are milliseconds of the day, and their differences may be negative. Neither this
    // result nor the -5 below is folded back into the range of a day.
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoSubtract, *Time(36000000), *Time(36001000))), -1000);
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoSubtract, *Time(5), *Whole(edtInteger, 10))), -5);

    const double stamp = Day20040307 * MSecsPerDay + 37800000; // 2004-03-07 10:30
    // The exact distance is 6 days and 10.5 hours; the result holds the 6 whole days.
    auto sinceDate = Binary(xoSubtract, *Stamp(stamp), *Date(Day20040301));
    ASSERT_EQ(sinceDate->DataType, edtInteger);
    EXPECT_EQ(ReadNodeValue<int32_t>(*sinceDate), 6);
    // Subtracting a time uses the timestamp's time of day alone: 10:30 less 10:00 is 1800000
    // milliseconds, and the date has no part in it.
    EXPECT_EQ(ReadNodeValue<int32_t>(*Binary(xoSubtract, *Stamp(stamp), *Time(36000000))), 1800000);
    // Two timestamps give a Float difference in milliseconds, which keeps fractions such as 1.5.
    auto between = Binary(xoSubtract, *Stamp(stamp), *Stamp(stamp - 1.5));
    ASSERT_EQ(between->DataType, edtFloat);
    EXPECT_EQ(ReadNodeValue<double>(*between), 1.5);
    // A whole number moves a timestamp by days, and the milliseconds are rounded on the way:
    // 37800000.5 goes to the even 37800000, while 37800001.5 in the last check goes to 37800002.
    auto moved = Binary(xoAdd, *Whole(edtInteger, 2), *Stamp(stamp + 0.5));
    ASSERT_EQ(moved->DataType, edtTimeStamp);
    EXPECT_EQ(ReadNodeValue<double>(*moved), stamp + 2 * MSecsPerDay); // milliseconds rounded half to even
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoSubtract, *Stamp(stamp + 1.5), *Whole(edtInteger, 6))),
              Day20040301 * MSecsPerDay + 37800002);
}

TEST(TarnBaseValuesBinary, BcdArithmetic)
{
    // 1.25 + 0.0001 is 1.2501, but the result takes two places from the left operand, so 1.25 is
    // what gets stored.
    auto sum = Binary(xoAdd, *Bcd(12500, 2), *Bcd(1, 4));
    ASSERT_EQ(sum->DataType, edtBCD);
    EXPECT_EQ(CountOf(*sum), 12500); // stored with the left scale, 2
    EXPECT_EQ(sum->Value[1], 2);
    // A non-BCD left operand gives the right operand's scale.
    auto product = Binary(xoMultiply, *Whole(edtInteger, 3), *Bcd(12345, 4));
    EXPECT_EQ(CountOf(*product), 37035);
    EXPECT_EQ(product->Value[1], 4);
    // Both counts carry a factor of 10000, so one of them has to be divided out: 15000 x 15000 /
    // 10000 is 22500, that is 2.25.
    EXPECT_EQ(CountOf(*Binary(xoMultiply, *Bcd(15000, 4), *Bcd(15000, 4))), 22500);
    // Quotients end at four places: 1 / 3 is stored as 0.3333, whichever operand is the BCD.
    EXPECT_EQ(CountOf(*Binary(xoDivide, *Whole(edtInteger, 1), *Bcd(30000, 4))), 3333);
    EXPECT_EQ(CountOf(*Binary(xoDivide, *Bcd(10000, 4), *Whole(edtInteger, 3))), 3333);
    EXPECT_EQ(CountOf(*Binary(xoSubtract, *Whole(edtSmallInt, 1), *Bcd(2500, 4))), 7500);
    // A Float on either side turns the result into a Float instead of a BCD.
    auto mixed = Binary(xoAdd, *Float(0.5), *Bcd(12500, 2));
    ASSERT_EQ(mixed->DataType, edtFloat);
    EXPECT_EQ(ReadNodeValue<double>(*mixed), 1.75);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoDivide, *Bcd(30000, 4), *Float(2.0))), 1.5);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoDivide, *Float(3.0), *Bcd(20000, 4))), 1.5);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoMultiply, *Bcd(25000, 4), *Float(-2.0))), -5.0);
    EXPECT_EQ(ReadNodeValue<double>(*Binary(xoSubtract, *Bcd(25000, 4), *Float(0.5))), 2.0);
}

TEST(TarnBaseValuesBinary, Concatenation)
{
    // The declared sizes, not the current text lengths, decide the result's Size. They include the
    // terminator, and the joined text needs just one: 11 + 21 - 1 = 31.
    auto left = Text("abc");
    left->SetValueSize(11);
    auto right = Text("de");
    right->SetValueSize(21);
    auto joined = Binary(xoAdd, *left, *right);
    EXPECT_EQ(joined->DataType, edtString);
    EXPECT_EQ(joined->Size, 31);
    EXPECT_EQ(NodeText(*joined), "abcde");
    // One Blob operand is enough to make the result a Blob, and its SubType is then set to memo.
    auto memo = Binary(xoAdd, *Text("x"), *Text("yz", edtBlob));
    EXPECT_EQ(memo->DataType, edtBlob);
    EXPECT_EQ(memo->SubType, TEngineSubType::estMemo);
    EXPECT_EQ(NodeText(*memo), "xyz");
    // Longer than the buffer's first step: the buffer grows.
    auto longer = Binary(xoAdd, *Text(std::string(200, 'a')), *Text(std::string(200, 'b')));
    EXPECT_EQ(NodeText(*longer), std::string(200, 'a') + std::string(200, 'b'));
}

TEST(TarnBaseValuesStringCompare, PrefixesCaseAndNulls)
{
    // A length above 0 limits the comparison to that many leading characters; 0 compares the whole
    // texts. With length 3 "ABCdef" matches "abc" when case is ignored, with length 0 it does not.
    const auto compare = [](TExpOperator op, uint16_t length, bool caseInsensitive, const TExpToken& left,
                            const TExpToken& right) {
        auto result = MakeNode(edtBoolean, 2);
        EvaluateStringCompare(op, length, caseInsensitive, left, right, *result, 0, 0);
        return ReadNodeValue<int16_t>(*result);
    };
    EXPECT_EQ(compare(xoEqual, 3, true, *Text("ABCdef"), *Text("abc")), 1);
    EXPECT_EQ(compare(xoEqual, 3, false, *Text("ABCdef"), *Text("abc")), 0);
    EXPECT_EQ(compare(xoEqual, 0, true, *Text("ABCdef"), *Text("abc")), 0);
    EXPECT_EQ(compare(xoNotEqual, 3, true, *Text("ABCdef"), *Text("abc")), 0);
    EXPECT_EQ(compare(xoEqual, 0, false, *Text("memo", edtBlob), *Text("memo")), 1);
    // Two NULLs count as equal, even if one is the constant without a type, and a NULL differs
    // from a text that has content.
    EXPECT_EQ(compare(xoEqual, 0, false, *Null(edtString, 4), *Null(edtUnknown, 0)), 1);
    EXPECT_EQ(compare(xoNotEqual, 0, false, *Text("a"), *Null(edtString, 4)), 1);
    // A text against a whole number gives 0 for both operators, so xoNotEqual is not the
    // complement of xoEqual for such a pair.
    EXPECT_EQ(compare(xoEqual, 0, false, *Text("5"), *Whole(edtInteger, 5)), 0);
    EXPECT_EQ(compare(xoNotEqual, 0, false, *Text("5"), *Whole(edtInteger, 5)), 0);
}

} // namespace
} // namespace tarn::test::values
