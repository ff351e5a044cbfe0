// Evaluation of the built-in functions, the aggregates (one record's value;
// the SQL engine accumulates) and the predicates LIKE, IN, BETWEEN. The
// functions of their arguments' values alone are written once for the
// walker and the compiled steps (ValueFunctions.h).
#include "isam/base/EvalSupport.h"

#include "isam/base/CursorServices.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/Operators.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/StatementServices.h"
#include "isam/base/ValueFunctions.h"

#include <algorithm>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {

// The value of an evaluated argument taken over unchanged when the types
// agree (texts keep their own length), else converted into w's type.
void TakeValue(TExpToken& w, const TExpToken& source)
{
    // Null is settled before the types are compared, so the value bytes of a null source are
    // neither copied nor converted.
    if (source.IsNull) {
        SetNullValue(w);
        return;
    }
    if (source.DataType == w.DataType && source.SubType == w.SubType) {
        // The size and buffer are set before the copy, which writes all of the source's bytes and
        // needs that much room in w. The zero fill clears what an earlier value left behind
        // wherever w's buffer is the longer one.
        w.SetValueSize(source.Size);
        w.SetBufferSize(static_cast<int32_t>(source.Value.size()));
        std::fill(w.Value.begin(), w.Value.end(), 0);
        std::copy(source.Value.begin(), source.Value.end(), w.Value.begin());
        w.IsNull = 0;
        return;
    }
    // Cleared before the conversion, not after it, so that a null flag set by the conversion would
    // stand.
    w.IsNull = 0;
    AssignConvertedValue(w, source);
}

// The cursor that answers for a column: its source table's, else the owner
// itself when it is a cursor.
TCursorServices* CursorFor(const TSourceTable* table, TExpressionOwner* owner)
{
    if (table)
        return SourceTableCursor(table);
    // Gives nullptr when the owner is not a cursor, so callers must test the result.
    return dynamic_cast<TCursorServices*>(owner);
}

} // namespace

// Takes one of two paths: functions that need just their arguments' values go to the shared
// routine, the rest are handled in the switch because they choose which arguments to evaluate or
// need a cursor. An operator that neither path knows leaves w unchanged.
void TExpressionEvaluator::EvaluateFunction(const TExpToken& node, TExpToken& w)
{
    if (const size_t count = FunctionValueCount(node)) {
        // The arguments it reads, evaluated in order and held while it
        // takes their values.
        TEvalResult held[MaxFunctionValues];
        const TExpToken* values[MaxFunctionValues] = {};
        for (size_t i = 0; i < count; ++i)
            if (EvaluatesArgument(node, i)) {
                held[i] = EvaluateArgument(node, i);
                values[i] = held[i].get();
            } else {
                // An argument that is not to be evaluated is passed as its tree node.
                values[i] = node.GetArgument(i);
            }
        std::string spare;
        EvaluateFunctionOfValues(node, values, Language, Sort, w, spare);
        return;
    }
    switch (node.Operator) {
    case xoSum:
    case xoRunSum:
    case xoMin:
    case xoMax:
    case xoAvg: TakeValue(w, *EvaluateArgument(node, 0)); return;
    case xoCount: {
        // COUNT(*) counts every row: there is no value to look at.
        const TExpToken* argument = node.GetArgument(0);
        // The star is recognised from the tree node, so it is never evaluated as a column.
        const bool counted = argument && argument->Kind == xkColumn && argument->ColumnName == "*"
                                 ? true
                                 : !EvaluateArgument(node, 0)->IsNull;
        // Gives 1 for a counted record and null, not 0, for one whose argument is null.
        if (counted)
            WriteIntegerValue(w, 1);
        else
            SetNullValue(w);
        return;
    }
    case xoIf: {
        const bool condition = ReadNodeValue<int16_t>(*EvaluateArgument(node, 0)) != 0;
        w.IsNull = 0;
        // Just the chosen branch is evaluated, so an error in the other one cannot arise.
        AssignConvertedValue(w, *EvaluateArgument(node, condition ? 1 : 2));
        return;
    }
    case xoCoalesce:
        // Stops at the first value that is not null and leaves later arguments unevaluated. If the
        // first is null and the second is 5, the result is 5 and a third is not looked at.
        for (size_t i = 0; i < node.Arguments.size(); ++i) {
            TEvalResult value = EvaluateArgument(node, i);
            if (!value->IsNull) {
                w.IsNull = 0;
                AssignConvertedValue(w, *value);
                return;
            }
        }
        SetNullValue(w);
        return;
    case xoIfNull: {
        // Argument 0 is just tested: the result is argument 1 if it is null and argument 2 if not.
        const bool isNull = EvaluateArgument(node, 0)->IsNull != 0;
        w.IsNull = 0;
        AssignConvertedValue(w, *EvaluateArgument(node, isNull ? 1 : 2));
        return;
    }
    case xoTextSearch:
    case xoTextOccurs: {
        const std::string search = NodeText(*EvaluateArgument(node, 0));
        TEvalResult column = EvaluateArgument(node, 1);
        const std::string text = NodeText(*column);
        // The evaluated column's own table is preferred; the tree node's table is the fallback.
        const TSourceTable* table = column->SourceTable ? column->SourceTable : node.GetArgument(1)->SourceTable;
        TCursorServices* cursor = CursorFor(table, Owner);
        w.IsNull = 0;
        // Without a cursor the search gives false and the count gives 0.
        if (node.Operator == xoTextSearch)
            WriteBooleanValue(w, cursor && cursor->MatchText(column->FieldNo, search.data(), search.size(),
                                                             text.data(), text.size()));
        else
            WriteIntegerValue(w, cursor ? cursor->CountTextOccurrences(column->FieldNo, search.data(), search.size(),
                                                                  text.data(), text.size())
                                   : 0);
        return;
    }
    case xoLastAutoInc:
    case xoIdentCurrent: {
        // Unlike the text functions, this does not fall back to the owner: without a source table
        // the result is 0.
        TCursorServices* cursor = node.SourceTable ? SourceTableCursor(node.SourceTable) : nullptr;
        WriteIntegerValue(w, cursor ? cursor->GetLastAutoIncValue() : 0);
        return;
    }
    default: return;
    }
}

// Each case works out the positive form in holds, and the NOT variants set negated and fall
// through to the same code. The negation is applied once, at the end.
void TExpressionEvaluator::EvaluatePredicate(const TExpToken& node, TExpToken& w)
{
    w.IsNull = 0;
    bool holds = false;
    bool negated = false;
    switch (node.Operator) {
    case xoNotLike: negated = true; [[fallthrough]];
    case xoLike: {
        TEvalResult text = EvaluateArgument(node, 0);
        TEvalResult pattern = EvaluateArgument(node, 1);
        holds = !text->IsNull && !pattern->IsNull &&
                IsLikeMatch(Language, Sort, NodeText(*text), NodeText(*pattern));
        break;
    }
    case xoNotInList: negated = true; [[fallthrough]];
    case xoInList: {
        TEvalResult value = EvaluateArgument(node, 0);
        TEvalResult test = TEvalResult::Fresh();
        // Argument 0 is the value, so the list starts at 1. The loop ends at the first equal item,
        // and later items are not evaluated.
        for (size_t i = 1; i < node.Arguments.size() && !holds; ++i) {
            TEvalResult item = EvaluateArgument(node, i);
            // Set up again for each item, so the outcome of one comparison cannot be taken for
            // that of the next.
            test->DataType = edtBoolean;
            test->SetValueSize(2);
            WriteBooleanValue(*test, false);
            EvaluateBinary(xoEqual, *value, *item, *test, Language, Sort);
            holds = ReadNodeValue<int16_t>(*test) != 0;
        }
        break;
    }
    case xoNotInSelect: negated = true; [[fallthrough]];
    case xoInSelect: {
        const TExpToken* select = node.GetArgument(1);
        // The sub-select is handed nodes of its own to link into its
        // condition, never the tree's constants.
        TEvalResult value = EvaluateArgument(node, 0, true);
        TEvalResult column = EvaluateArgument(node, 1, true);
        TEvalResult condition = TEvalResult::Fresh();
        condition->Kind = xkBinary;
        condition->Operator = xoEqual;
        condition->DataType = edtBoolean;
        condition->SetValueSize(2);
        // The condition only borrows the two operands; value and column keep owning them, so the
        // links are taken out again below.
        condition->Left = value.get();
        condition->Right = column.get();
        TQueryServices* query = select ? select->SubQuery : nullptr;
        // If the lookup returns true, its answer in holds stands and the sub-select is not
        // filtered. Otherwise the value is in the set when at least one row remains under the
        // condition. Without a sub-query holds stays false.
        if (query && !query->FindSubSelectValue(*condition, holds)) {
            try {
                query->ApplyFilterCondition(*condition);
            } catch (...) {
                // Unlinks the borrowed operands before the exception leaves this scope and
                // releases them.
                condition->Left = condition->Right = nullptr;
                throw;
            }
            TCursorServices* cursor = query->ResultCursor();
            holds = cursor && cursor->GetRecordCount() > 0;
        }
        condition->Left = condition->Right = nullptr;
        break;
    }
    case xoNotBetween: negated = true; [[fallthrough]];
    case xoBetween: {
        TEvalResult value = EvaluateArgument(node, 0);
        TEvalResult test = TEvalResult::Fresh();
        test->DataType = edtBoolean;
        test->SetValueSize(2);
        WriteBooleanValue(*test, false);
        EvaluateBinary(xoGreaterOrEqual, *value, *EvaluateArgument(node, 1), *test, Language, Sort);
        // The upper bound is evaluated only if the lower one holds. For 5 BETWEEN 1 AND 3 the
        // first test gives true, test is set back to false, and the second comparison decides that
        // the predicate does not hold.
        if (ReadNodeValue<int16_t>(*test) != 0) {
            WriteBooleanValue(*test, false);
            EvaluateBinary(xoLessOrEqual, *value, *EvaluateArgument(node, 2), *test, Language, Sort);
            holds = ReadNodeValue<int16_t>(*test) != 0;
        }
        break;
    }
    default: return;
    }
    // Inequality flips the outcome just for the NOT forms: with 4 in the list (1, 4), IN gives
    // true and NOT IN gives false.
    WriteBooleanValue(w, holds != negated);
}

} // namespace tarn
