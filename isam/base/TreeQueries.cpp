// Tree queries. ExpressionHasColumn decides which operands filter
// preparation folds into constants, so it must not look into sub-selects:
// their columns belong to another query.
#include "isam/base/TreeQueries.h"

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;

bool ExpressionHasColumn(const TExpToken* node)
{
    if (!node)
        return false;
    switch (node->Kind) {
    case xkUnary: return ExpressionHasColumn(node->Left);
    case xkBinary: return ExpressionHasColumn(node->Left) || ExpressionHasColumn(node->Right);
    case xkColumn: return true;
    case xkFunction:
    case xkPredicate:
        for (const TExpToken* argument : node->Arguments)
            if (ExpressionHasColumn(argument))
                return true;
        return false;
    default: return false;
    }
}

bool ExpressionHasAggregate(const TExpToken* node)
{
    if (!node)
        return false;
    switch (node->Kind) {
    case xkUnary: return ExpressionHasAggregate(node->Left);
    case xkBinary: return ExpressionHasAggregate(node->Left) || ExpressionHasAggregate(node->Right);
    case xkFunction:
        if (node->Operator >= xoSum && node->Operator <= xoAvg)
            return true;
        [[fallthrough]];
    case xkPredicate:
        for (const TExpToken* argument : node->Arguments)
            if (ExpressionHasAggregate(argument))
                return true;
        return false;
    default: return false;
    }
}

bool IsOrExpression(const TExpToken* node)
{
    if (!node)
        return false;
    if (node->Kind == xkUnary && node->Operator == xoNot)
        return !IsOrExpression(node->Left);
    return node->Kind == xkBinary && node->Operator == xoOr;
}

bool HasNotAncestor(const TExpToken* node)
{
    // Iterative: Parent chains are as long as the operator chains.
    while (node) {
        if (node->Kind == xkUnary)
            return node->Operator == xoNot;
        if (node->Kind != xkBinary)
            return false;
        node = node->Parent;
    }
    return false;
}

} // namespace tarn
