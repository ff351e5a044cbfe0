// Date arithmetic against python's datetime (date.toordinal() is the
// engine's day number) and BCD arithmetic against python's decimal, over
// random operands: the independent check of the operator tables' results.
#include "ValuesTestSupport.h"

#include "isam/base/OperatorTypes.h"
#include "isam/base/Operators.h"
#include "isam/base/ValueText.h"

namespace tarn::test::values {
namespace {

using enum TEngineDataType;
using enum TExpOperator;

// Builds the result node the operator tables work on. The order matters: SetBinaryResultType has
// no operator argument and takes it from the node, and it gives the node its type and size before
// EvaluateBinary writes the value there.
TNodePtr Evaluate(TExpOperator op, const TExpToken& left, const TExpToken& right)
{
    auto result = MakeNode(edtUnknown, 0);
    result->Operator = op;
    SetBinaryResultType(*result, left, right);
    EvaluateBinary(op, left, right, *result, 0, 0);
    return result;
}

TEST(TarnBaseValuesOracle, DateArithmeticAgreesWithDatetime)
{
    ASSERT_TRUE(PythonPresent()) << "/usr/bin/python3 is missing: the test profile of scripts/install-deps installs it";
    // The fixed seed makes a failing row repeatable. The top of the d1 range leaves room for the
    // largest move: 3647059 + 5000 = 3652059, the last day datetime can hold. moved_ms is the day
    // number times 86400000 plus the milliseconds of the day, and floor division by one
    // millisecond keeps both it and gap whole numbers.
    const std::string output = RunPython(R"(
import datetime, random
random.seed(3)
for _ in range(400):
    d1 = random.randint(5000, 3647059)
    d2 = random.randint(1, 3652059)
    n = random.randint(-5000, 5000)
    ms = random.randint(0, 86399999)
    t = random.randint(0, 86399999)
    base = datetime.datetime.combine(datetime.date.fromordinal(d1), datetime.time()) + datetime.timedelta(milliseconds=ms)
    moved = base + datetime.timedelta(days=n)
    moved_ms = moved.toordinal() * 86400000 + (moved - datetime.datetime.combine(moved.date(), datetime.time())) // datetime.timedelta(milliseconds=1)
    other = datetime.datetime.combine(datetime.date.fromordinal(d2), datetime.time()) + datetime.timedelta(milliseconds=t)
    gap = (base - other) // datetime.timedelta(milliseconds=1)
    later = datetime.date.fromordinal(d1) + datetime.timedelta(days=n)
    print(d1, d2, n, ms, t, later.toordinal(), later.isoformat(), (datetime.date.fromordinal(d1) - datetime.date.fromordinal(d2)).days, moved_ms, gap)
)");
    const std::vector<std::string> lines = Lines(output);
    // Without this count, a script that printed nothing would let the loop below pass without a
    // single check.
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        int32_t d1 = 0, d2 = 0, n = 0, ms = 0, t = 0, later = 0, days = 0;
        std::string laterText;
        // Stamps reach about 3.2e14, well under 2^53, so a double holds each millisecond exactly
        // and the comparisons below need no tolerance.
        double movedStamp = 0, gap = 0;
        in >> d1 >> d2 >> n >> ms >> t >> later >> laterText >> days >> movedStamp >> gap;
        ASSERT_FALSE(in.fail());
        auto sum = Evaluate(xoAdd, *Date(d1), *Whole(edtInteger, n));
        EXPECT_EQ(ReadNodeValue<int32_t>(*sum), later);
        EXPECT_EQ(DateToText(DayNumberToDateTime(ReadNodeValue<int32_t>(*sum))), laterText);
        // Subtracting -n must land on the same day as adding n. The range of n, -5000 to 5000,
        // fits a 16-bit operand.
        EXPECT_EQ(ReadNodeValue<int32_t>(*Evaluate(xoSubtract, *Date(d1), *Whole(edtSmallInt, -n))), later);
        EXPECT_EQ(ReadNodeValue<int32_t>(*Evaluate(xoSubtract, *Date(d1), *Date(d2))), days);

        const double stamp = JoinTimeStamp(d1, ms);
        EXPECT_EQ(ReadNodeValue<double>(*Evaluate(xoAdd, *Stamp(stamp), *Whole(edtInteger, n))), movedStamp);
        EXPECT_EQ(ReadNodeValue<double>(*Evaluate(xoSubtract, *Stamp(stamp), *Whole(edtLargeInt, -n))), movedStamp);
        // The difference to a date counts whole days and drops the stamp's time of day, so the
        // expected value does not depend on ms.
        EXPECT_EQ(ReadNodeValue<int32_t>(*Evaluate(xoSubtract, *Stamp(stamp), *Date(d2))), days);
        // Here the stamp's day is dropped instead. The result is signed: ms = 1000 and t = 5000
        // give -4000.
        EXPECT_EQ(ReadNodeValue<int32_t>(*Evaluate(xoSubtract, *Stamp(stamp), *Time(t))), ms - t);
        // The gap between two stamps is in milliseconds and comes back as a double; a 32-bit
        // integer would overflow after about 24 days.
        EXPECT_EQ(ReadNodeValue<double>(*Evaluate(xoSubtract, *Stamp(stamp), *Stamp(JoinTimeStamp(d2, t)))), gap);
        EXPECT_EQ(Evaluate(xoLess, *Stamp(stamp), *Date(d2))->Value[0], d1 < d2 ? 1 : 0);
    }
}

// Results are currency counts stored as BCD with the left BCD's scale (else
// the right one's), rounded half to even to a count and half away from zero
// to the scale.
TEST(TarnBaseValuesOracle, BcdArithmeticAgreesWithDecimal)
{
    ASSERT_TRUE(PythonPresent()) << "/usr/bin/python3 is missing: the test profile of scripts/install-deps installs it";
    // Operands are counts of 1/10000, cut to what their scale can show: 123456 at scale 2 becomes
    // 123400, or 12.34. The "or" parts replace zero, since b and w also serve as divisors. In
    // stored, a count of 12350 at scale 2 is 1.235, goes to 1.24 and comes back as 12400.
    const std::string output = RunPython(R"(
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext
import random
getcontext().prec = 80
random.seed(5)
def stored(count, scale):
    value = (Decimal(count) / 10000).quantize(Decimal(1).scaleb(-scale), ROUND_HALF_UP)
    return int(value * 10000)
def even(x):
    return int(x.to_integral_value(ROUND_HALF_EVEN))
for _ in range(300):
    sl, sr = random.randint(0, 4), random.randint(0, 4)
    a = random.randint(-10**9, 10**9) // 10**(4 - sl) * 10**(4 - sl)
    b = random.randint(-10**9, 10**9) // 10**(4 - sr) * 10**(4 - sr) or 10**(4 - sr)
    w = random.choice([random.randint(-30000, 30000) or 7, random.randint(-10**6, 10**6) or 3])
    A, B, W = Decimal(a), Decimal(b), Decimal(w)
    rows = [
        ('bb+', stored(a + b, sl)), ('bb-', stored(a - b, sl)),
        ('bb*', stored(even(A * B / 10000), sl)), ('bb/', stored(even(A * 10000 / B), sl)),
        ('bw+', stored(a + w * 10000, sl)), ('wb-', stored(w * 10000 - b, sr)),
        ('bw*', stored(a * w, sl)), ('wb*', stored(b * w, sr)),
        ('bw/', stored(even(A / W), sl)), ('wb/', stored(even(W * 10**8 / B), sr)),
    ]
    print(sl, a, sr, b, w, ' '.join('%s=%d' % row for row in rows))
)");
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), 300u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        int sl = 0, sr = 0;
        int64_t a = 0, b = 0, w = 0;
        in >> sl >> a >> sr >> b >> w;
        auto left = Bcd(a, static_cast<uint8_t>(sl));
        auto right = Bcd(b, static_cast<uint8_t>(sr));
        auto whole = Whole(edtInteger, w);
        // The rest of the line holds items such as "bw+=123400": left operand, right operand,
        // operator, then the expected count after the equals sign at index 3.
        for (std::string item; in >> item;) {
            const std::string name = item.substr(0, 3);
            const int64_t expected = std::stoll(item.substr(4));
            const TExpOperator op = name[2] == '+' ? xoAdd : name[2] == '-' ? xoSubtract
                                  : name[2] == '*' ? xoMultiply : xoDivide;
            const TExpToken& l = name[0] == 'b' ? *left : *whole;
            const TExpToken& r = name[1] == 'b' ? *right : *whole;
            auto result = Evaluate(op, l, r);
            // The type is asserted first because the count and scale read below only mean
            // something in a BCD value.
            ASSERT_EQ(result->DataType, edtBCD) << name;
            EXPECT_EQ(CountOf(*result), expected) << name;
            // The low six bits of the second value byte hold the scale; the mask drops the two
            // bits above them.
            EXPECT_EQ(result->Value[1] & 0x3F, name[0] == 'b' ? sl : sr) << name;
        }
    }
}

} // namespace
} // namespace tarn::test::values
