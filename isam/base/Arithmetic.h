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

} // namespace tarn
