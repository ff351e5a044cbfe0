// Small questions about expression trees that the SQL engine and the filter
// optimiser ask before they decide how to run a condition.
#pragma once

#include "isam/base/ExpToken.h"

namespace tarn {

// A column reference anywhere below operators, functions and predicates;
// constants, string compares and sub-selects hold none.
bool ExpressionHasColumn(const TExpToken* node);
// An aggregate (SUM, RUNSUM, COUNT, MIN, MAX, AVG) anywhere below.
bool ExpressionHasAggregate(const TExpToken* node);
// An OR node, or a NOT over something that is not one.
bool IsOrExpression(const TExpToken* node);
// A NOT at or above the node, following Parent through binary nodes.
bool HasNotAncestor(const TExpToken* node);

} // namespace tarn
