// Evaluation of the unary and binary operators of the value engine on
// evaluated operand nodes: NULL tests, NOT, sign, comparisons, AND and OR,
// arithmetic and concatenation, and the string-compare nodes of filters.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstdint>

namespace tarn {

// The result node arrives typed and sized (UnaryResultType). A NULL operand
// of a sign operator gives a NULL result with zero value bytes. Boolean
// results are normalised, also when a step raises.
void EvaluateUnary(TExpOperator op, const TExpToken& operand, TExpToken& result);

// Any pair the compatibility table admits; the result node arrives typed by
// SetBinaryResultType. NULL operands and division by zero follow the NULL
// rules; a float or currency result that does not fit raises EOverflow or
// EInvalidOp. Pairs outside the table leave the result as it came.
void EvaluateBinary(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                    uint16_t language, uint16_t sort);

// The NULL rules of the comparisons: true, with `holds` set, when a NULL
// operand decides the outcome. = and <> hold for two NULLs alike; the
// orderings fail on one NULL unless both operands are texts, whose NULL
// compares as the empty text.
bool ComparisonNullRule(TExpOperator op, bool leftNull, bool rightNull, bool bothText, bool& holds);

// AND or OR of two Boolean values, read as the engine reads Booleans.
bool LogicalHolds(TExpOperator op, const TExpToken& left, const TExpToken& right);

// = or <> of a text against a text pattern: the first compareLength
// characters (0: whole texts), optionally case-insensitive. A right operand
// that is not text gives False.
void EvaluateStringCompare(TExpOperator op, uint16_t compareLength, bool caseInsensitive, const TExpToken& left,
                           const TExpToken& right, TExpToken& result, uint16_t language, uint16_t sort);

} // namespace tarn
