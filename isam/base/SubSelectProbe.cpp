/*
 * Recognises IN and NOT IN nodes over a sub-select and decides them for one record by looking up
 * the column's stored number in the sub-select's values. ProbeSubSelect uses the second argument
 * and its SubQuery unchecked, so IsSubSelectProbe must have accepted the node before.
 */
#include "isam/base/SubSelectProbe.h"

#include "isam/base/InValues.h"
#include "isam/base/StatementServices.h"

namespace tarn {

bool IsSubSelectProbe(const TExpToken& node)
{
    if (node.Kind != TExpTokenKind::xkPredicate ||
        (node.Operator != TExpOperator::xoInSelect && node.Operator != TExpOperator::xoNotInSelect) ||
        node.Arguments.size() != 2)
        return false;
    const TExpToken* select = node.Arguments[1];
    return node.Arguments[0] && select && select->Kind == TExpTokenKind::xkSubSelect && select->SubQuery;
}

bool ProbeSubSelect(const TExpToken& node, const TStoredColumn& column, const uint8_t* record, bool& holds)
{
    // Asked on every record rather than kept from the compiling: a statement
    // run again reads its sub-select again.
    const TExpToken& select = *node.Arguments[1];
    const TInValues* values = select.SubQuery->ProbedValues(select);
    int64_t number = 0;
    const bool isNull = !ReadStoredNumber(column, record, number);
    bool found = false;
    // holds is left untouched when the values are absent or cannot answer.
    if (!values || !values->HoldsNumber(column.Type, isNull, number, found))
        return false;
    // The inequality flips the answer for NOT IN: a found number gives true for IN and false for
    // NOT IN.
    holds = found != (node.Operator == TExpOperator::xoNotInSelect);
    return true;
}

} // namespace tarn
