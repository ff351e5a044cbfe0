// + - * / of two non-NULL operand values by their type classes: whole
// numbers, floats, BCD through currency, dates, times and timestamps, and
// text concatenation.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstdint>

namespace tarn {

// Writes the value of left op right into the result node (typed by
// SetBinaryResultType). A zero divisor sets the result NULL. Pairs without
// a rule leave the result unchanged.
void ComputeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result);

// Two whole numbers added, subtracted or multiplied (op + - *): the result
// wraps at 64 bits when wide (either side a LARGEINT), else at 32, as every
// whole-number result of the arithmetic above does.
// Inline: the compiled steps work it out once per record and operator.
inline int64_t WholeArithmetic(TExpOperator op, int64_t left, int64_t right, bool wide)
{
    // Unsigned, so that a result past the type's range wraps; the low 32
    // bits of the 64-bit result are the 32-bit one's.
    const uint64_t l = static_cast<uint64_t>(left);
    const uint64_t r = static_cast<uint64_t>(right);
    const uint64_t bits = op == TExpOperator::xoAdd ? l + r : op == TExpOperator::xoSubtract ? l - r : l * r;
    return wide ? static_cast<int64_t>(bits) : static_cast<int32_t>(static_cast<uint32_t>(bits));
}

} // namespace tarn
