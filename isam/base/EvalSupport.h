// Shared by the evaluator's files: the per-call state of one evaluation and
// the small value helpers the operator and function parts both use.
#pragma once

#include "isam/base/Evaluator.h"

#include <string>

namespace tarn {

class TExpressionEvaluator {
public:
    TExpressionEvaluator(const void* record, TExpressionOwner* owner, TColumnValueProvider provider,
                         uint16_t language, uint16_t sort)
        : Record(record), Owner(owner), Provider(provider), Language(language), Sort(sort)
    {
    }

    // A result node for the tree node (see EvaluateExpression).
    TExpResultPtr Evaluate(const TExpToken& node);
    // Functions and predicates write their value into w, which arrives as a
    // copy of the tree node.
    void EvaluateFunction(const TExpToken& node, TExpToken& w);
    void EvaluatePredicate(const TExpToken& node, TExpToken& w);

    const void* Record;
    TExpressionOwner* Owner;
    TColumnValueProvider Provider;
    uint16_t Language;
    uint16_t Sort;

    TExpResultPtr EvaluateArgument(const TExpToken& node, size_t i);
};

void WriteBooleanValue(TExpToken& node, bool value);
// A text value: Size = length + 1, the buffer zero beyond it, not NULL.
void WriteTextValue(TExpToken& node, const std::string& text);
// NULL with zero value bytes over the node's Size.
void SetNullValue(TExpToken& node);

} // namespace tarn
