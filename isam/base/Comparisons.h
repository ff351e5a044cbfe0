// Comparison of two non-NULL operand values by their type classes, for the
// comparison operators of EvaluateBinary.
#pragma once

#include "isam/base/CompareResult.h"
#include "isam/base/ExpToken.h"

#include <cstdint>

namespace tarn {

// Computes =, <>, <, >, <= or >= of the two values into `holds`; false when
// the pair has no comparison (the operators then leave their result alone).
// An operand of type 0 is read as the other operand's type.
// Orders a float against a BCD's currency count (ten-thousandths): the float
// is taken as its shortest decimal form of at most 15 significant digits and
// compared with the BCD exactly. -1, 0 or 1 as the float is less, equal or
// greater; FloatUnordered for NaN.
constexpr int FloatUnordered = 2;
int CompareFloatWithCurrency(double value, int64_t currencyRaw);

// =, <>, <, >, <= or >= of two whole numbers, and of a three-way outcome.
inline bool WholeOrderHolds(TExpOperator op, int64_t a, int64_t b)
{
    switch (op) {
    case TExpOperator::xoEqual: return a == b;
    case TExpOperator::xoNotEqual: return a != b;
    case TExpOperator::xoGreater: return a > b;
    case TExpOperator::xoLess: return a < b;
    case TExpOperator::xoGreaterOrEqual: return a >= b;
    case TExpOperator::xoLessOrEqual: return a <= b;
    default: return false;
    }
}
bool OrderHolds(TExpOperator op, TCompareResult order);

bool CompareOperandValues(TExpOperator op, const TExpToken& left, const TExpToken& right, uint16_t language,
                          uint16_t sort, bool& holds);

} // namespace tarn
