// IN and NOT IN (SELECT ...) as a choice of the plan. A sub-select never
// refers to the outer row, so its values are known before the outer table is
// read: when they are fewer than the table's records and an index orders the
// outer column, the values are looked up in that index (a semi-join, or for
// NOT IN an anti-join: the records found are the ones left out) instead of
// every record being read and probed in the set. The filter rates and scans
// the values as it does an IN list of constants, without a node per value,
// so the records they give are read in the order a filtered walk reads them
// and the rest of the WHERE condition is still decided record by record.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKeeper.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"
#include "isam/sql/SubSelectValues.h"

#include <algorithm>

namespace tarn {

namespace {

using enum TExpOperator;
using enum TExpTokenKind;

// The values are looked up in the index's order in one walk of it, each
// from the pages the last one left (a binary search in a page held, or a
// page read where the values lie far apart), where the walk of the table
// reads every record: the look-ups pay while the values are fewer than
// about half the records. Nearer the whole table the walk with its set
// probe reads no index pages besides the records it reads anyway.
constexpr int64_t RecordsPerLookup = 2;

} // namespace

TSubSelectValues& TDataQuery::SubSelectSet(const TExpToken& column)
{
    if (!SubSelectValues)
        SubSelectValues = std::make_unique<TSubSelectValues>(*this, column, ResultTable->LanguageId,
                                                             ResultTable->SortId);
    return *SubSelectValues;
}

const TInValues* TDataQuery::IndexedValues(const TExpToken& column)
{
    return SemiJoinChosen && ResultTable ? &SubSelectSet(column) : nullptr;
}

const TInValues* TDataQuery::ProbedValues(const TExpToken& column)
{
    return ResultTable ? &SubSelectSet(column) : nullptr;
}

void TDataQuery::ChooseSemiJoins(TExpToken* node, TSourceTable& table)
{
    if (!node || !table.DataCursor)
        return;
    // Only a conjunct narrows the table by itself; under OR or NOT the
    // whole condition is decided row by row and the set's probe serves it.
    if (node->Kind == xkBinary && node->Operator == xoAnd) {
        ChooseSemiJoins(node->Left, table);
        ChooseSemiJoins(node->Right, table);
        return;
    }
    if (!AnyNode(node, [](const TExpToken& each) { return each.Kind == xkSubSelect; }))
        return;
    std::string way = "set probe";
    const TExpToken* column = node->GetArgument(0);
    const TExpToken* select = node->GetArgument(1);
    const bool negated = node->Operator == xoNotInSelect;
    auto* query = node->Kind == xkPredicate && (node->Operator == xoInSelect || negated) && select &&
                          select->Kind == xkSubSelect && node->Arguments.size() == 2
                      ? static_cast<TDataQuery*>(select->SubQuery)
                      : nullptr;
    TDataCursor& cursor = *table.DataCursor;
    const int64_t records = cursor.Table->IndexFile().GetRecordCount();
    if (query) {
        query->SemiJoinChosen = false;
        if (query->ResultTable && column && column->Kind == xkColumn && column->FieldNo != 0 &&
            column->FieldNo <= cursor.TableFields().size()) {
            const TFieldDescriptor& field = cursor.TableFields()[column->FieldNo - 1u];
            const TSubSelectValues& values = query->SubSelectSet(*select);
            if (values.Count() > 0 && static_cast<int64_t>(values.Count()) * RecordsPerLookup <= records &&
                column->DataType == field.DataType &&
                values.ConvertibleTo(*column, field.StoredSize)) {
                // Offered to the filter's rating, and kept only where the
                // index then serves the whole predicate.
                query->SemiJoinChosen = true;
                TIndexKeeper keeper(cursor);
                if (cursor.GetOptimizeLevel(xoAnd, node, false, false) == TOptimizeLevel::olFull &&
                    cursor.SelectIndexForField(column->FieldNo, false, false))
                    way = std::string(negated ? "anti-join" : "semi-join") + " through index " +
                          (cursor.IndexName.empty() ? std::string("primary") : cursor.IndexName);
                else
                    query->SemiJoinChosen = false;
            }
        }
    }
    if (Plan.Recording) {
        const std::string entry = (table.CorrelationName.empty() ? table.TableName : table.CorrelationName) + ": " + way;
        if (std::find(Plan.SubSelects.begin(), Plan.SubSelects.end(), entry) == Plan.SubSelects.end())
            Plan.SubSelects.push_back(entry);
    }
}

} // namespace tarn
