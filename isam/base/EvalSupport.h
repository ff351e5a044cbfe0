// Shared by the evaluator's files: the per-call state of one evaluation and
// the small value helpers the operator and function parts both use.
#pragma once

#include "isam/base/Evaluator.h"

#include <string>

namespace tarn {

// The value of an evaluated operand, held only while its parent takes it: a
// node of this thread's scratch store, which goes back there with the
// handle, or a constant of the tree read where it stands. Operands are taken
// for every record a filter reads, so they neither pass the shared pool and
// its lock nor copy what they can read in place.
class TEvalResult {
public:
    TEvalResult() = default;
    ~TEvalResult();
    TEvalResult(TEvalResult&& other) noexcept : node_(other.node_), owned_(other.owned_) { other.node_ = nullptr; }
    TEvalResult& operator=(TEvalResult&& other) noexcept;
    TEvalResult(const TEvalResult&) = delete;
    TEvalResult& operator=(const TEvalResult&) = delete;

    // A store node as the pool hands one out (see TExpToken::Reset).
    static TEvalResult Fresh();
    // A store node that is a copy of the tree node.
    static TEvalResult CopyOf(const TExpToken& node);
    // The tree's own node, which the holder only reads.
    static TEvalResult Borrowed(const TExpToken& node);

    TExpToken& operator*() const { return *node_; }
    TExpToken* operator->() const { return node_; }
    TExpToken* get() const { return node_; }

private:
    TExpToken* node_ = nullptr;
    bool owned_ = false;
};

// Values of a function's or predicate's arguments that are worked out
// elsewhere (a compiled expression's steps) when the function asks for
// them; nullptr leaves the argument to the walker.
class TArgumentValues {
public:
    virtual const TExpToken* Value(const TExpToken& argument) = 0;

protected:
    ~TArgumentValues() = default;
};

class TExpressionEvaluator {
public:
    TExpressionEvaluator(const void* record, TExpressionOwner* owner, TColumnValueProvider provider,
                         uint16_t language, uint16_t sort)
        : Record(record), Owner(owner), Provider(provider), Language(language), Sort(sort)
    {
    }

    // The value of the tree node (see EvaluateExpression); a constant is
    // lent, not copied, unless `own`.
    TEvalResult Evaluate(const TExpToken& node, bool own = false);
    // Evaluates the node into w, which arrives as a copy of it.
    void EvaluateInto(const TExpToken& node, TExpToken& w);
    // Functions and predicates write their value into w, which arrives as a
    // copy of the tree node.
    void EvaluateFunction(const TExpToken& node, TExpToken& w);
    void EvaluatePredicate(const TExpToken& node, TExpToken& w);

    const void* Record;
    TExpressionOwner* Owner;
    TColumnValueProvider Provider;
    uint16_t Language;
    uint16_t Sort;
    TArgumentValues* Arguments = nullptr;

    TEvalResult EvaluateArgument(const TExpToken& node, size_t i, bool own = false);
};

// A constant of the tree with no operands: its value is read where it
// stands rather than evaluated.
inline bool IsPlainConstant(const TExpToken* node)
{
    return node && node->Kind == TExpTokenKind::xkConstant && !node->Left && !node->Right && node->Arguments.empty();
}

// The value, its typing and the node's references, without its texts and
// operands: what a node kept for one tree node needs reset per record.
void CopyNodeValue(TExpToken& to, const TExpToken& from);

void WriteBooleanValue(TExpToken& node, bool value);
// A non-null INTEGER answer (POS, LENGTH, EXTRACT, COUNT, TEXTSEARCH).
void WriteIntegerValue(TExpToken& node, int32_t value);
// NULL with zero value bytes over the node's Size.
void SetNullValue(TExpToken& node);

} // namespace tarn
