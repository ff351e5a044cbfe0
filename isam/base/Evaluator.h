// Per-record evaluation of a checked (and, for filters, prepared) expression
// tree. Column values come from the owner's value provider; sub-selects,
// full-text matching and auto-increment values from the owner's queries and
// cursors.
#pragma once

#include "isam/base/ExpOwner.h"
#include "isam/base/ExpToken.h"
#include "isam/base/LocaleCompare.h"

#include <cstdint>

namespace tarn {

// Evaluates the tree for one record and returns a new node holding the
// result: a constant (a column reference when the tree was a sub-select)
// with no operands. The caller gives it back with ReleaseExpToken. The tree
// is not changed. Raises engine error 11949 for a column met without a
// provider; exceptions of the provider and of cursor calls pass through.
TExpToken* EvaluateExpression(const TExpToken* tree, const void* record, TExpressionOwner* owner,
                              TColumnValueProvider provider, TLanguageId language, TSortId sort);

// The same evaluation into a result node the caller keeps from record to
// record: a statement that evaluates one tree per row takes no node from the
// pool and grows no value buffer once the first rows have sized it.
void EvaluateExpressionInto(const TExpToken& tree, const void* record, TExpressionOwner* owner,
                            TColumnValueProvider provider, TLanguageId language, TSortId sort, TExpToken& result);

// Whether the tree holds for one record: its result read as an engine
// Boolean, as from EvaluateExpression, without a result node to give back.
bool EvaluateCondition(const TExpToken* tree, const void* record, TExpressionOwner* owner,
                       TColumnValueProvider provider, TLanguageId language, TSortId sort);

// Gives a result node back to the pool.
struct ExpResultDeleter {
    void operator()(TExpToken* node) const { ReleaseExpToken(node); }
};
using TExpResultPtr = std::unique_ptr<TExpToken, ExpResultDeleter>;

} // namespace tarn
