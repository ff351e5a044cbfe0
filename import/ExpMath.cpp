// The numeric operand rule and the power rule of the expression language.
#include "import/ExpMath.h"

#include "platform/sys/FormatSettings.h"
#include "platform/sys/MathErrors.h"
#include "platform/sys/StrConv.h"

#include <cmath>
#include <cstdint>

namespace tavix::importer {

using tavix::sys::Variant;

// Turns operands into numbers and computes powers, reporting a result that is not finite as one of
// the platform's math errors. A text operand is read with the system's decimal separator first and
// then with a point. PowerRule passes its result through CheckedFloat unless a zero exponent or
// base settles it early.
Variant NumericOperand(const Variant& value)
{
    if (value.IsClear()) return Variant(0);
    if (tavix::sys::VarIsNumeric(value)) return value;
    if (!tavix::sys::VarIsStr(value)) return Variant(0); // Booleans and dates
    double number = 0;
    if (tavix::sys::TryTextToFloat(value.RawString(), tavix::sys::FormatSettings().DecimalSeparator, number) ||
        tavix::sys::TryTextToFloat(value.RawString(), ".", number)) {
        return Variant(number);
    }
    return Variant(0);
}

double CheckedFloat(double value)
{
    if (std::isnan(value)) throw tavix::sys::EInvalidOp();
    if (std::isinf(value)) throw tavix::sys::EOverflow();
    return value;
}

double PowerRule(double base, double exponent)
{
    if (exponent == 0) return 1;
    // Needed ahead of the rest: 0 ^ 0.5 would otherwise reach the zero-divide error below.
    if (base == 0 && exponent > 0) return 0;
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0) {
        int64_t count = static_cast<int64_t>(std::fabs(exponent));
        double result = 1;
        double factor = base;
        // One round per bit of count: for 2 ^ 10 the bits for 2 and 8 are set, so result takes 4
        // and then 256, giving 1024.
        while (count != 0) {
            if (count & 1) result *= factor;
            factor *= factor;
            count >>= 1;
        }
        if (exponent < 0) {
            if (result == 0) throw tavix::sys::EZeroDivide();
            result = 1 / result;
        }
        return CheckedFloat(result);
    }
    if (base == 0) throw tavix::sys::EZeroDivide(); // ln(0) of a negative exponent
    if (base < 0) throw tavix::sys::EInvalidOp();
    return CheckedFloat(std::exp(exponent * std::log(base)));
}

} // namespace tavix::importer
