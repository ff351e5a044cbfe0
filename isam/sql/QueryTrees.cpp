// Tree helpers of the SQL engine (see QueryTrees.h).
#include "isam/sql/QueryTrees.h"

#include "isam/base/StringUtils.h"

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;

// Descends through the operands of binary and unary nodes and stops at a comparison, whose two
// sides are swapped whole. A null tree is left alone.
void MirrorComparisons(TExpToken* tree)
{
    if (!tree)
        return;
    if (tree->Kind == xkBinary && IsComparison(tree->Operator)) {
        MirrorComparison(*tree);
        return;
    }
    if (tree->Kind == xkBinary || tree->Kind == xkUnary) {
        MirrorComparisons(tree->Left);
        MirrorComparisons(tree->Right);
    }
}

namespace {

// Merges one operand's table name into the running one; true once two
// different tables were met.
bool MergeTables(const TExpToken* node, std::string& name)
{
    if (!node)
        return false;
    if (node->Kind == xkColumn) {
        // A column without a table name neither sets the running name nor conflicts with it.
        if (node->TableName.empty())
            return false;
        if (name.empty()) {
            name = node->TableName;
            return false;
        }
        return !SameAsciiText(name, node->TableName);
    }
    if (node->Kind == xkConstant || node->Kind == xkSubSelect || node->Kind == xkStringCompare)
        return false;
    // The first table met stays in name: for A.x = B.y the left side stores A, then the right side
    // finds B and returns true.
    if (MergeTables(node->Left, name) || MergeTables(node->Right, name))
        return true;
    for (const TExpToken* argument : node->Arguments)
        if (MergeTables(argument, name))
            return true;
    return false;
}

} // namespace

bool ExpressionTables(const TExpToken* tree, std::string& name)
{
    // A leftover name would count as a table already met and make a one-table tree look like two.
    name.clear();
    return MergeTables(tree, name);
}

bool HasTwoTableComparison(const TExpToken* node)
{
    // The names are merged over the whole comparison, so A.x + B.y = A.z passes too.
    return AnyNode(node, [](const TExpToken& comparison) {
        std::string name;
        return IsColumnComparison(&comparison) && ExpressionTables(&comparison, name);
    });
}

bool HasOuterJoinComparison(const TExpToken* node)
{
    return AnyNode(node, [](const TExpToken& comparison) {
        return IsComparison(comparison.Operator) && (comparison.JoinIndex == 2 || comparison.JoinIndex == 3);
    });
}

TExpToken* JoinConditions(TExpOperator op, const std::string& text, TExpToken* left, TExpToken* right)
{
    TExpToken* node = AllocExpToken();
    node->Kind = xkBinary;
    node->Operator = op;
    node->Text = text;
    node->DataType = TEngineDataType::edtBoolean;
    node->SetValueSize(2);
    node->Left = left;
    node->Right = right;
    // Either side may be null; the parent link of a given one is redirected to the new node.
    if (left)
        left->Parent = node;
    if (right)
        right->Parent = node;
    return node;
}

void GrowCondition(TExpTreePtr& tree, TExpToken* condition, const TExpToken* formerParent)
{
    // The condition must not be null. Its old parent link is cleared because it may become the
    // root.
    condition->Parent = nullptr;
    if (!tree) {
        tree.reset(condition);
        return;
    }
    const bool logical = formerParent && (formerParent->Operator == xoAnd || formerParent->Operator == xoOr);
    // The old tree is released into the new node's left side before reset, so it isn't freed;
    // adding a, b, c under AND gives (a AND b) AND c.
    tree.reset(JoinConditions(logical ? formerParent->Operator : xoAnd, logical ? formerParent->Text : "AND",
                              tree.release(), condition));
}

} // namespace tarn
