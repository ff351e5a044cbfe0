// Tree helpers of the SQL engine: comparisons mirrored, the tables a
// condition names, and the nodes that join two conditions.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/TreeQueries.h"

#include <string>
#include <utility>

namespace tarn {

// Whether `holds` holds for the node or any node below it, asked of the
// node, then of its operands and its arguments, until it holds.
template <typename TNode, typename THolds>
bool AnyNode(TNode* node, const THolds& holds)
{
    if (!node)
        return false;
    if (holds(*node) || AnyNode(node->Left, holds) || AnyNode(node->Right, holds))
        return true;
    for (TNode* argument : node->Arguments)
        if (AnyNode(argument, holds))
            return true;
    return false;
}
// `visit` of the node and of every node below it, in AnyNode's order.
template <typename TNode, typename TVisit>
void VisitTree(TNode* node, const TVisit& visit)
{
    AnyNode(node, [&](auto& each) {
        visit(each);
        return false;
    });
}

// Swaps the comparison's operands and mirrors its operator: the same test.
inline void MirrorComparison(TExpToken& comparison)
{
    std::swap(comparison.Left, comparison.Right);
    comparison.Operator = MirroredOperator(comparison.Operator);
}
// MirrorComparison of every comparison below.
void MirrorComparisons(TExpToken* tree);
inline bool HasColumn(const TExpToken* node) { return ExpressionHasColumn(node); }
// A comparison with a column on each side.
inline bool IsColumnComparison(const TExpToken* node)
{
    return node->Kind == TExpTokenKind::xkBinary && IsComparison(node->Operator) && HasColumn(node->Left) &&
           HasColumn(node->Right);
}
// True when the tree names columns of more than one table; otherwise false
// with the one correlation name (empty when it names none).
bool ExpressionTables(const TExpToken* tree, std::string& name);
// A comparison whose both sides reference columns of different tables, at
// or below the node.
bool HasTwoTableComparison(const TExpToken* node);
// A comparison marked as coming from an outer join, at or below the node.
bool HasOuterJoinComparison(const TExpToken* node);
// A new Boolean node joining the two trees, which it then owns.
TExpToken* JoinConditions(TExpOperator op, const std::string& text, TExpToken* left, TExpToken* right);
// Appends the condition to the tree so far with the operator of the
// condition's former parent (AND when it had none).
void GrowCondition(TExpTreePtr& tree, TExpToken* condition, const TExpToken* formerParent);

} // namespace tarn
