// Preparation of a checked tree for repeated evaluation as a record filter:
// column-free operands are folded into constants of the other operand's
// type, and comparisons of texts against prefix patterns become string
// compares that the evaluator and the index optimiser handle directly.
#pragma once

#include "isam/base/ExpOwner.h"
#include "isam/base/ExpToken.h"
#include "isam/base/LocaleCompare.h"

#include <cstdint>
#include <string>

namespace tarn {

// A new tree (freed with FreeExpressionTree); the source is not changed. A
// column-free operand whose evaluation fails with a conversion error raises
// the filter's engine error 10051; nothing of the new tree is kept.
// caseInsensitive makes every = and <> against a text constant a
// case-insensitive string compare; noPartialCompare keeps a trailing "*" of
// such a constant as a literal character instead of a prefix mark.
TExpToken* PrepareFilterTree(const TExpToken* tree, TExpressionOwner* owner, TColumnValueProvider provider,
                             uint16_t language, uint16_t sort, bool caseInsensitive, bool noPartialCompare);

// True when the only wildcards of the text form one run at its end (ab*,
// ab**), compared under the collation; false for an empty text and for
// ab*** or a*b*.
bool IsTrailingWildcardPattern(uint16_t language, uint16_t sort, const std::string& text,
                               const std::string& wildcard);

// Evaluates a column-free operand without a record; a non-NULL, non-text
// result of another type than `other` is converted to other's type. A value
// the conversion cannot hold (beyond the currency range of a BCD) raises the
// filter's engine error 10051. PrepareFilterTree folds more carefully: only
// constants that convert exactly, the others keep their own type.
TExpToken* EvaluateConstantOperand(const TExpToken& other, const TExpToken& operand, TExpressionOwner* owner,
                                   TColumnValueProvider provider, TLanguageId language, TSortId sort);

// Converts the value of a constant in place to the type, subtype, size and
// scale of `other`, for the type pairs a comparison can meet.
void ConvertOperandValue(const TExpToken& other, TExpToken& value);

// Whether a whole number lies within a whole-number type's range (false for
// any other type).
bool WholeFits(TEngineDataType type, int64_t number);

} // namespace tarn
