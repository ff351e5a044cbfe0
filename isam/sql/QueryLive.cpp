// Live SELECT results: when the statement reads one table without grouping,
// joins or a result table of its own, the driving table's cursor is the
// result, narrowed by filters, ordered by an index that serves ORDER BY and
// showing the selected columns as its fields.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/FieldExpressions.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"

#include <cstring>

namespace tarn {

bool TDataQuery::CanReturnLiveResult() const
{
    // The SELECT of INSERT ... SELECT is read while the INSERT appends: a
    // live result over the same table would read the new rows as well.
    if (!RequestLive || insertSource_ || !TargetTable.empty() || Distinct || HasJoins || SourceTables.size() != 1 || HasGroupBy ||
        AllAggregates || HasHaving || (HasOrderBy && OrderIndex == RecordOrderIndex) || HasComputedBlob || TopCount >= 0)
        return false;
    if (IsMaster())
        return !Statement || Statement->QueryCount() <= 1;
    // A UNION part's rows are copied into the master's result by number.
    if (HasUnion || IsUnionPart)
        return false;
    if (IsSubQuery)
        for (const auto& field : ResultFields)
            if (field->IsExpression)
                return false;
    return true;
}

namespace {

// The wanted order against one index: the same fields at the same places
// with the same directions; a longer index serves a shorter ORDER BY; a
// string field needs the index's letter-case rule to be the ORDER BY's.
bool IndexMatchesOrderBy(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                         const std::vector<bool>& isString)
{
    int count = 0;
    bool anyString = false;
    for (int i = 0; i < 16 && wanted.KeyFieldNumbers[i] != 0; ++i) {
        if (index.KeyFieldNumbers[i] != wanted.KeyFieldNumbers[i] ||
            index.FieldDescending[i] != wanted.FieldDescending[i])
            return false;
        anyString = anyString || isString[static_cast<size_t>(i)];
        ++count;
    }
    if (index.Descending != wanted.Descending)
        return false;
    if (anyString && index.CaseInsensitive != wanted.CaseInsensitive)
        return false;
    return count > 0;
}

} // namespace

void TDataQuery::FindOrderByIndex()
{
    if (!HasOrderBy || Distinct || SourceTables.size() != 1 || !GroupBy.empty() || HasHaving || !TargetTable.empty())
        return;
    TIndexDescriptor wanted;
    std::vector<bool> isString;
    bool allDescending = true;
    size_t position = 0;
    for (const auto& item : OrderBy) {
        const TResultField* field = &ClauseColumn(*item, "ORDER BY clause", true);
        if (field->IsExpression || field->Aggregate != TAggregateKind::akNone)
            return;
        if (position >= 16)
            return;
        const uint16_t fieldNo = SourceTables.front()->GetFieldNumber(field->ColumnName);
        wanted.KeyFieldNumbers[position] = static_cast<int16_t>(fieldNo);
        wanted.FieldDescending[position] = item->Descending ? 1 : 0;
        isString.push_back(field->DataType == TEngineDataType::edtString);
        allDescending = allDescending && item->Descending;
        ++position;
    }
    wanted.IndexFieldCount = static_cast<uint8_t>(position);
    wanted.CaseInsensitive = OrderByNoCase ? 1 : 0;
    // A wholly descending order is the index's own direction, not its fields'.
    if (allDescending) {
        wanted.Descending = 1;
        std::memset(wanted.FieldDescending, 0, sizeof wanted.FieldDescending);
    }
    TDataCursor& cursor = *SourceTables.front()->DataCursor;
    for (uint8_t slot = 0; slot <= 30; ++slot) {
        TIndexDescriptor index;
        try {
            index = cursor.IndexDescriptor(slot);
        } catch (...) {
            break;
        }
        if (index.IndexFieldCount == 0 || (slot > 0 && index.Name.Length == 0))
            continue;
        if (IndexMatchesOrderBy(wanted, index, isString)) {
            OrderIndex = slot;
            return;
        }
    }
}

void TDataQuery::SetLiveResultFields()
{
    TSourceTable& table = *DrivingTable;
    TDataCursor& cursor = *table.DataCursor;
    std::vector<TFieldDescriptor> fields;
    for (const auto& field : ResultFields) {
        TFieldDescriptor descriptor;
        if (!field->IsExpression) {
            descriptor = cursor.TableField(static_cast<uint16_t>(field->FieldNumber));
            descriptor.OriginName.Set(table.TableName + "." + descriptor.FieldName.Get());
            descriptor.OriginFieldNo = field->FieldNumber;
            descriptor.OriginDatabase.Set(table.Directory ? table.Directory->Path() : std::string());
        } else {
            descriptor.DataType = field->DataType;
            descriptor.SubType = field->SubType == TEngineSubType::estAutoInc ? TEngineSubType::estNone : field->SubType;
            descriptor.DeclaredSize = field->DataType == TEngineDataType::edtString ? static_cast<uint8_t>(field->Size - 1)
                                                                                   : field->Size;
            descriptor.DeclaredScale = field->Scale;
            SetStoredSize(descriptor);
            SetStoredScale(descriptor);
            descriptor.Computed = 1;
            descriptor.Expression = RegisterFieldExpression(CopyExpressionTree(field->Expression.get()));
            LiveExpressions.push_back(descriptor.Expression);
        }
        descriptor.FieldNo = static_cast<uint16_t>(field->ResultNumber);
        descriptor.FieldName.Set(field->ResultName);
        fields.push_back(descriptor);
    }
    cursor.SetFieldDescriptors(fields);
}

} // namespace tarn
