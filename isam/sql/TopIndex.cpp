// ORDER BY ... TOP n over one table that has an index in the order of the
// leading ORDER BY columns: the table is read through that index (from its
// end when the index runs the other way), and the reading stops once no
// later row can be among the n (TopRows.h), instead of reading every row.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/TopRows.h"

#include <cstdint>
#include <vector>

namespace tarn {

namespace {

// An ORDER BY item that is a column of the table read.
struct TOrderColumn {
    int16_t FieldNo = 0;
    bool Descending = false;
    bool IsString = false;
};

// The leading ORDER BY items that name stored columns of the table; the
// first expression, aggregate, computed or blob column ends them.
std::vector<TOrderColumn> LeadingTableColumns(const TDataQuery& query, TSourceTable& table)
{
    std::vector<TOrderColumn> columns;
    for (const auto& item : query.OrderBy) {
        const TResultField* field = nullptr;
        for (const auto& each : query.ResultFields)
            if (each->ResultNumber == item->ColumnNumber)
                field = each.get();
        if (!field || field->IsExpression || field->Aggregate != TAggregateKind::akNone)
            break;
        const uint16_t fieldNo = table.GetFieldNumber(field->ColumnName);
        if (fieldNo == 0)
            break;
        const TFieldDescriptor& descriptor = table.DataCursor->TableField(fieldNo);
        if (descriptor.Computed || descriptor.DataType == TEngineDataType::edtBlob)
            break;
        columns.push_back({.FieldNo = static_cast<int16_t>(fieldNo),
                           .Descending = item->Descending,
                           .IsString = descriptor.DataType == TEngineDataType::edtString});
    }
    return columns;
}

// How many leading columns the index orders as the ORDER BY does: the same
// fields in the same places, each running the ORDER BY's way (backward
// false) or each the other way (backward true), and for a text the
// ORDER BY's letter-case rule. A descending index runs every field down,
// an ascending one those it marks descending.
size_t OrderedColumns(const TIndexDescriptor& index, const std::vector<TOrderColumn>& wanted, bool noCase,
                      bool& backward)
{
    size_t count = 0;
    for (; count < wanted.size() && count < index.IndexFieldCount && count < MaxIndexFields; ++count) {
        const TOrderColumn& column = wanted[count];
        if (index.KeyFieldNumbers[count] != column.FieldNo)
            break;
        if (column.IsString && (index.CaseInsensitive != 0) != noCase)
            break;
        const bool down = index.Descending != 0 || index.FieldDescending[count] != 0;
        const bool reversed = down != column.Descending;
        if (count == 0)
            backward = reversed;
        else if (reversed != backward)
            break;
    }
    return count;
}

} // namespace

void TDataQuery::ChooseTopIndex()
{
    TopIndexFields = 0;
    if (SourceTables.size() != 1 || !DrivingTable || !DrivingTable->DataCursor)
        return;
    TSourceTable& table = *DrivingTable;
    TDataCursor& cursor = *table.DataCursor;
    uint8_t slot = RecordOrderIndex;
    bool backward = false;
    // The row limit keeps the rows first read in record order; a top that
    // takes half the table or more reads about every row either way, and
    // in record order reads them in file order. The index's texts compare
    // under the table's language, the sort's under the statement's.
    if (Options().TopThroughIndex && StatementKind == TStatementKind::skSelect && MaxRowCount < 0 && !cursor.IsRemote() &&
        TTopRows::Applies(*this, ResultSortFields(false, false)) && LanguageId == cursor.GetLanguageId() &&
        SortId == cursor.GetSortId() && int64_t{TopCount} * 2 <= cursor.GetRecordCount()) {
        const std::vector<TOrderColumn> wanted = LeadingTableColumns(*this, table);
        const uint8_t indexes = cursor.Table->IndexFile().GetSecondaryIndexCount();
        for (uint8_t each = 0; each <= indexes && !wanted.empty(); ++each) {
            const TIndexDescriptor index = cursor.IndexDescriptor(each);
            bool eachBackward = false;
            const size_t ordered = OrderedColumns(index, wanted, OrderByNoCase, eachBackward);
            if (ordered > TopIndexFields) {
                TopIndexFields = ordered;
                slot = each;
                backward = eachBackward;
            }
        }
    }
    if (cursor.IndexNumber != slot)
        cursor.SetIndexNumber(slot);
    table.ReadBackward = backward;
}

bool TDataQuery::TopIndexWalkPays()
{
    // Before it has n rows the walk meets about n x all / passing index
    // entries; reading the rows the filters pass in record order meets
    // those only.
    TDataCursor& cursor = *DrivingTable->DataCursor;
    const int64_t passing = cursor.GetRecordCount();
    return passing * passing >= int64_t{TopCount} * cursor.GetPhysicalRecordCount();
}

} // namespace tarn
