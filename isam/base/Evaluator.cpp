// Evaluation by node kind. Each result node starts as a copy of its tree
// node, so it already carries the type the checker gave; operands are
// evaluated into nodes of the thread's scratch store and given back as soon
// as their value has been taken, and constants are read where they stand.
#include "isam/base/EvalSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/Operators.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

// Stores the answer as the 16-bit 1 or 0 that the AND/OR shortcut and EvaluateCondition read back.
// IsNull is left as it stands, unlike in WriteIntegerValue, so a node that held a NULL needs its
// flag cleared separately.
void WriteBooleanValue(TExpToken& node, bool value) { WriteNodeValue<int16_t>(node, value ? 1 : 0); }

void WriteIntegerValue(TExpToken& node, int32_t value)
{
    node.IsNull = 0;
    WriteNodeValue(node, value);
}

// Works through an explicit list of fields. A field added to TExpToken that evaluation can change
// has to be added here too, or a node kept between records would carry the previous record's value
// into the next one.
void CopyNodeValue(TExpToken& to, const TExpToken& from)
{
    to.Kind = from.Kind;
    to.Operator = from.Operator;
    to.OptimizeLevel = from.OptimizeLevel;
    to.OptimizeDeclined = from.OptimizeDeclined;
    to.DeclinedLevel = from.DeclinedLevel;
    to.EstimatedCount = from.EstimatedCount;
    to.EstimatedCost = from.EstimatedCost;
    to.JoinIndex = from.JoinIndex;
    to.JoinMarked = from.JoinMarked;
    to.FieldNo = from.FieldNo;
    to.SourceTable = from.SourceTable;
    to.SubQuery = from.SubQuery;
    to.Value = from.Value;
    to.IsNull = from.IsNull;
    to.IsParameter = from.IsParameter;
    to.CompareLength = from.CompareLength;
    to.CaseInsensitive = from.CaseInsensitive;
    to.DataType = from.DataType;
    to.SubType = from.SubType;
    to.Size = from.Size;
    to.Scale = from.Scale;
    to.BoundFromString = from.BoundFromString;
    to.SavedDataType = from.SavedDataType;
    to.SavedSubType = from.SavedSubType;
    to.SavedSize = from.SavedSize;
    to.SavedScale = from.SavedScale;
}

void SetNullValue(TExpToken& node)
{
    node.IsNull = 1;
    ClearNodeValue(node);
}

namespace {

// The scratch store of this thread's evaluations: nodes kept with their
// buffers between records, freed when the thread ends.
class TScratchStore {
public:
    ~TScratchStore()
    {
        for (TExpToken* node : nodes_)
            delete node;
    }
    // Hands out the node given back last. `fresh` tells the caller that the node was just
    // constructed; a reused one still holds its former value and has to be reset or overwritten.
    TExpToken* Take(bool& fresh)
    {
        fresh = nodes_.empty();
        if (fresh)
            return new TExpToken();
        TExpToken* node = nodes_.back();
        nodes_.pop_back();
        return node;
    }
    void Give(TExpToken* node)
    {
        // The store never grows past the capacity; surplus nodes are deleted instead of kept.
        if (nodes_.size() < TExpTokenStack::Capacity)
            nodes_.push_back(node);
        else
            delete node;
    }

private:
    std::vector<TExpToken*> nodes_;
};

TScratchStore& Scratch()
{
    // One store per thread, so taking and giving need no lock. A handle destroyed on another
    // thread puts its node into that thread's store.
    thread_local TScratchStore store;
    return store;
}

} // namespace

TEvalResult::~TEvalResult()
{
    // A borrowed node belongs to the tree. Giving it to the store would let a later Take overwrite
    // it.
    if (node_ && owned_)
        Scratch().Give(node_);
}

TEvalResult& TEvalResult::operator=(TEvalResult&& other) noexcept
{
    // The node held so far goes back before the other one is taken over, and without this test a
    // self-assignment would give away its own node. Clearing other.node_ is enough to disarm the
    // source, as the destructor tests the pointer before owned_.
    if (this != &other) {
        if (node_ && owned_)
            Scratch().Give(node_);
        node_ = other.node_;
        owned_ = other.owned_;
        other.node_ = nullptr;
    }
    return *this;
}

TEvalResult TEvalResult::Fresh()
{
    TEvalResult result;
    bool fresh = false;
    result.node_ = Scratch().Take(fresh);
    result.owned_ = true;
    if (!fresh)
        result.node_->Reset();
    return result;
}

TEvalResult TEvalResult::CopyOf(const TExpToken& node)
{
    TEvalResult result;
    bool fresh = false;
    result.node_ = Scratch().Take(fresh);
    result.owned_ = true;
    // CopyFrom sets every field Reset would, but for the stream links.
    TExpToken& copy = *result.node_;
    copy.CopyFrom(node);
    copy.Next = nullptr;
    copy.LeftOffset = copy.RightOffset = copy.NextOffset = copy.ArgumentsOffset = 0;
    copy.WritePos = copy.ReadPos = 0;
    return result;
}

TEvalResult TEvalResult::Borrowed(const TExpToken& node)
{
    TEvalResult result;
    // The cast only lets one handle type serve both cases. Writing through a borrowed handle would
    // change the tree for all later records.
    result.node_ = const_cast<TExpToken*>(&node);
    result.owned_ = false;
    return result;
}

TEvalResult TExpressionEvaluator::EvaluateArgument(const TExpToken& node, size_t i, bool own)
{
    const TExpToken* argument = node.GetArgument(i);
    if (!argument)
        RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                         "Internal error: missing argument of '" + node.Text + "'");
    // Values worked out elsewhere are lent, so a caller asking for its own node skips them and
    // gets a copy from the walker. A nullptr from Value also falls through to the walker.
    if (Arguments && !own)
        if (const TExpToken* value = Arguments->Value(*argument))
            return TEvalResult::Borrowed(*value);
    return Evaluate(*argument, own);
}

TEvalResult TExpressionEvaluator::Evaluate(const TExpToken& node, bool own)
{
    // A constant's value is the node's own: its copy would differ only in
    // the operand links, which a constant does not have.
    if (!own && IsPlainConstant(&node))
        return TEvalResult::Borrowed(node);
    TEvalResult w = TEvalResult::CopyOf(node);
    EvaluateInto(node, *w);
    return w;
}

void TExpressionEvaluator::EvaluateInto(const TExpToken& node, TExpToken& wNode)
{
    TExpToken* const w = &wNode;
    // Operands are read from the tree node and not from w, so the copied links can be dropped
    // before the switch.
    w->Left = w->Right = nullptr;
    w->Arguments.clear();

    switch (node.Kind) {
    case xkUnary: {
        TEvalResult operand = Evaluate(*node.Left);
        EvaluateUnary(node.Operator, *operand, *w);
        break;
    }
    case xkBinary: {
        if (node.Operator == xoAnd || node.Operator == xoOr) {
            // The right operand first: when it decides, the left one is
            // never evaluated.
            TEvalResult right = Evaluate(*node.Right);
            // Only the value bytes are tested here, not IsNull: zero on the right decides an AND,
            // non-zero decides an OR.
            const bool rightTrue = ReadNodeValue<int16_t>(*right) != 0;
            if ((node.Operator == xoAnd && !rightTrue) || (node.Operator == xoOr && rightTrue)) {
                // This replaces all that w held, its type included; the lines after the switch
                // then set Kind and the links again.
                w->CopyFrom(*right);
                break;
            }
            TEvalResult left = Evaluate(*node.Left);
            EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
            break;
        }
        TEvalResult left = Evaluate(*node.Left);
        TEvalResult right = Evaluate(*node.Right);
        // The result type comes from the evaluated operands and must be set before the operator
        // writes its value. AND, OR and the string comparisons skip this and keep the type copied
        // from the tree.
        SetBinaryResultType(*w, *left, *right);
        EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
        break;
    }
    case xkStringCompare: {
        TEvalResult left = Evaluate(*node.Left);
        TEvalResult right = Evaluate(*node.Right);
        // The left operand alone picks the comparison; for other types the length and case
        // settings are not used. Clamping comes before the narrowing cast: 70000 passes as 65535
        // instead of wrapping to 4464, and -1 as 0 instead of 65535.
        if (left->DataType == edtString || left->DataType == edtBlob)
            EvaluateStringCompare(node.Operator, static_cast<uint16_t>(std::clamp(node.CompareLength, 0, 65535)),
                                  node.CaseInsensitive != 0, *left, *right, *w, Language, Sort);
        else
            EvaluateBinary(node.Operator, *left, *right, *w, Language, Sort);
        break;
    }
    case xkColumn:
        // The provider writes the column's value into w. Without a provider, only a node with
        // BoundFromString set is accepted, and it keeps the value copied from the tree.
        if (Provider)
            Provider(Owner, Record, *w);
        else if (!node.BoundFromString)
            RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                             "Internal error: Column '" + node.ColumnName + "'" + " specified illegally");
        break;
    case xkFunction: EvaluateFunction(node, *w); break;
    case xkPredicate: EvaluatePredicate(node, *w); break;
    // Constants and sub-selects need no work here, since w already carries their copied value.
    default: break;
    }

    w->Kind = node.Kind == xkSubSelect ? xkColumn : xkConstant;
    // Cleared a second time because the AND/OR shortcut copies a whole node into w.
    w->Left = w->Right = nullptr;
    w->Arguments.clear();
}

TExpToken* EvaluateExpression(const TExpToken* tree, const void* record, TExpressionOwner* owner,
                              TColumnValueProvider provider, TLanguageId language, TSortId sort)
{
    if (!tree)
        return nullptr;
    // The holder gives the node back to the pool if evaluation raises; on success release() passes
    // it to the caller.
    TExpResultPtr w(AllocExpToken());
    EvaluateExpressionInto(*tree, record, owner, provider, language, sort, *w);
    return w.release();
}

void EvaluateExpressionInto(const TExpToken& tree, const void* record, TExpressionOwner* owner,
                            TColumnValueProvider provider, TLanguageId language, TSortId sort, TExpToken& result)
{
    // EvaluateInto expects its target to arrive as a copy of the tree node, and this also
    // overwrites what the previous row left in it.
    result.CopyFrom(tree);
    TExpressionEvaluator(record, owner, provider, static_cast<uint16_t>(language), static_cast<uint16_t>(sort))
        .EvaluateInto(tree, result);
}

bool EvaluateCondition(const TExpToken* tree, const void* record, TExpressionOwner* owner,
                       TColumnValueProvider provider, TLanguageId language, TSortId sort)
{
    if (!tree)
        return false;
    // The evaluator is a temporary, but the handle outlives it: it points to a scratch node or,
    // for a constant tree, to the tree itself.
    const TEvalResult result =
        TExpressionEvaluator(record, owner, provider, static_cast<uint16_t>(language), static_cast<uint16_t>(sort))
            .Evaluate(*tree);
    return NormalizeBoolean(ReadNodeValue<int16_t>(*result)) != 0;
}

} // namespace tarn
