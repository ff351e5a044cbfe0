// IN (SELECT ...) as a choice of the plan. A sub-select never refers to the
// outer row, so its values are known before the outer table is read: when
// they are few against the table and an index orders the outer column, each
// value is looked up in that index (a semi-join) instead of every record
// being read and probed in the set. The look-ups are the filter optimiser's
// own for an IN list of constants, so the records they give are read in the
// order a filtered walk reads them and the rest of the WHERE condition is
// still decided record by record.
#include "isam/base/ExpParserNodes.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKeeper.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SourceTable.h"
#include "isam/sql/SubSelectValues.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarn {

namespace {

using enum TExpOperator;
using enum TExpTokenKind;
using enum TEngineDataType;

// A look-up descends the index a few pages deep for each value (and the
// rating counts each value's keys first), where the walk reads one record:
// the look-ups pay while the values are at least this many times fewer than
// the table's records. With the default 16 KB index cache most of those
// pages come from the file: at an eighth, an IN over a tenth of the table's
// keys took four times as long as the walk with its set probe.
constexpr int64_t RecordsPerLookup = 32;

bool FitsWholeType(int64_t number, TEngineDataType type)
{
    switch (type) {
    case edtSmallInt:
        return number >= std::numeric_limits<int16_t>::min() && number <= std::numeric_limits<int16_t>::max();
    case edtWord: return number >= 0 && number <= std::numeric_limits<uint16_t>::max();
    case edtInteger:
        return number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max();
    case edtLargeInt: return true;
    default: return false;
    }
}

TExpTreePtr WholeConstant(int64_t number, const TFieldDescriptor& field)
{
    switch (field.DataType) {
    case edtSmallInt: return NewExpConstant({}, edtSmallInt, static_cast<int16_t>(number));
    case edtWord: return NewExpConstant({}, edtWord, static_cast<uint16_t>(number));
    case edtInteger: return NewExpConstant({}, edtInteger, static_cast<int32_t>(number));
    default: return NewExpConstant({}, edtLargeInt, number);
    }
}

// The set's values as constants of the outer field's type, each equal by
// the evaluator's "=" to exactly the stored values its value equals. False
// where a value has no such constant (another type than the field's, a text
// too long for a key): the set is then probed row by row.
bool ListConstants(const TSubSelectValues& set, const TFieldDescriptor& field, const TExpToken& column,
                   std::vector<TExpTreePtr>& items)
{
    if (set.WholeNumbers()) {
        if (!IsWholeNumberType(field.DataType) || column.DataType != field.DataType)
            return false;
        // A number beyond the field's range equals none of its values.
        for (const int64_t number : set.Numbers())
            if (FitsWholeType(number, field.DataType))
                items.push_back(WholeConstant(number, field));
    } else {
        if (set.DataType() != field.DataType || set.DataType() == edtBlob || column.DataType != field.DataType ||
            set.SubType() != column.SubType || set.Scale() != column.Scale)
            return false;
        for (const std::string& bytes : set.Values()) {
            TExpTreePtr constant = NewExpNode(xkConstant, xoNone, {}, field.DataType);
            constant->SubType = column.SubType;
            constant->Scale = column.Scale;
            constant->SetValueSize(static_cast<int32_t>(bytes.size()));
            if (!bytes.empty())
                std::memcpy(constant->Value.data(), bytes.data(), bytes.size());
            if (field.DataType == edtString && NodeText(*constant).size() >= field.StoredSize)
                return false;
            items.push_back(std::move(constant));
        }
    }
    if (set.HasNull()) {
        // NULL equals NULL: the value stands for the column's null keys.
        TExpTreePtr null = NewExpNode(xkConstant, xoNone, {}, field.DataType);
        null->IsNull = 1;
        items.push_back(std::move(null));
    }
    return true;
}

// Turns the IN (SELECT ...) predicate into the IN list of `items` in place.
void BecomeList(TExpToken& predicate, std::vector<TExpTreePtr>& items)
{
    TExpToken* select = predicate.Arguments[1];
    FreeExpressionTree(select);
    predicate.Arguments.resize(1);
    predicate.Operator = xoInList;
    for (TExpTreePtr& item : items) {
        item->Parent = &predicate;
        predicate.Arguments.push_back(item.release());
    }
}

// The look-ups read about a few index pages per value; the walk reads
// every record once.
bool Worthwhile(const TSubSelectValues& set, int64_t records)
{
    return set.DistinctCount() > 0 && static_cast<int64_t>(set.DistinctCount()) * RecordsPerLookup <= records;
}

bool HasSubSelect(const TExpToken* node)
{
    if (!node)
        return false;
    if (node->Kind == xkSubSelect)
        return true;
    return HasSubSelect(node->Left) || HasSubSelect(node->Right) ||
           std::any_of(node->Arguments.begin(), node->Arguments.end(), HasSubSelect);
}

} // namespace

TSubSelectValues& TDataQuery::SubSelectSet(const TExpToken& column)
{
    if (!SubSelectValues)
        SubSelectValues = std::make_unique<TSubSelectValues>(*this, column, ResultTable->LanguageId,
                                                             ResultTable->SortId);
    return *SubSelectValues;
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
    if (!HasSubSelect(node))
        return;
    std::string way = "set probe";
    const TExpToken* column = node->GetArgument(0);
    const TExpToken* select = node->GetArgument(1);
    auto* query = node->Kind == xkPredicate && node->Operator == xoInSelect && select &&
                          select->Kind == xkSubSelect && node->Arguments.size() == 2
                      ? static_cast<TDataQuery*>(select->SubQuery)
                      : nullptr;
    TDataCursor& cursor = *table.DataCursor;
    const int64_t records = cursor.Table->IndexFile().GetRecordCount();
    std::vector<TExpTreePtr> items;
    if (query && query->ResultTable && column && column->Kind == xkColumn && column->FieldNo != 0 && column->FieldNo <= cursor.TableFields().size() &&
        Worthwhile(query->SubSelectSet(*select), records) &&
        ListConstants(query->SubSelectSet(*select), cursor.TableFields()[column->FieldNo - 1u], *column, items) && !items.empty()) {
        // Tried on a list of its own: the predicate changes only when the
        // index takes every value.
        TExpTreePtr list = NewExpNode(xkPredicate, xoInList, {}, edtBoolean);
        list->SetArgument(0, CopyExpressionTree(column));
        for (size_t i = 0; i < items.size(); ++i)
            list->SetArgument(i + 1, CopyExpressionTree(items[i].get()));
        TIndexKeeper keeper(cursor);
        if (cursor.GetOptimizeLevel(xoAnd, list.get(), false, false) == TOptimizeLevel::olFull &&
            cursor.SelectIndexForField(column->FieldNo, false, false)) {
            way = "semi-join through index " + (cursor.IndexName.empty() ? std::string("primary") : cursor.IndexName);
            BecomeList(*node, items);
        }
    }
    if (Plan.Recording) {
        const std::string entry = (table.CorrelationName.empty() ? table.TableName : table.CorrelationName) + ": " + way;
        if (std::find(Plan.SubSelects.begin(), Plan.SubSelects.end(), entry) == Plan.SubSelects.end())
            Plan.SubSelects.push_back(entry);
    }
}

} // namespace tarn
