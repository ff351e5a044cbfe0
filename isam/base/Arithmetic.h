// + - * / of two non-NULL operand values by their type classes: whole
// numbers, floats, BCD through currency, dates, times and timestamps, and
// text concatenation.
#pragma once

#include "isam/base/ExpToken.h"

namespace tarn {

// Writes the value of left op right into the result node (typed by
// SetBinaryResultType). A zero divisor sets the result NULL. Pairs without
// a rule leave the result unchanged.
void ComputeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result);

// Two whole numbers added, subtracted or multiplied (op + - *): the result
// wraps at 64 bits when wide (either side a LARGEINT), else at 32, as every
// whole-number result of the arithmetic above does.
int64_t WholeArithmetic(TExpOperator op, int64_t left, int64_t right, bool wide);

} // namespace tarn
