#include "isam/sql/KeyCountJoin.h"

#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/sql/ColumnsRead.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/JoinBatch.h"
#include "isam/sql/JoinOrder.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;

namespace {

// The costs in probes of a hash table (about a hundred instructions each),
// measured: a count descends the index from its root for each outer row
// (CountedProbeCost); a hash table holds every inner row first and then
// steps through each row an outer row finds.
constexpr double CountPerOuterRow = TKeyCountRows::CountedProbeCost;
constexpr double HashBuildPerRow = 2.8;
constexpr double HashStepPerRow = 1.3;

// Whether counting the link's matches costs less than the way the link
// would take otherwise: the hash table, unless few inner rows are reached
// through the index, where the filter per outer row costs more than a count.
bool CountsCheaper(const TTableJoin& link)
{
    if (!link.Owner->DataCursor)
        return false;
    const double outer = std::max(0, link.Owner->DataCursor->GetRecordCount());
    const double inner = std::max(0, link.Other->DataCursor->GetRecordCount());
    const double reached = EstimateInnerRowsReached(link);
    if (reached * 2 < inner)
        return true;
    return CountPerOuterRow * outer <= HashBuildPerRow * inner + outer + HashStepPerRow * reached;
}

} // namespace

TKeyCountRows::TKeyCountRows(const TDataQuery& query, TDataCursor& cursor, uint16_t fieldNo, TEngineDataType type)
    : Query(query), Cursor(cursor), FieldNo(fieldNo), Type(type)
{
}

const TExpToken* TKeyCountRows::CountedColumn(const TTableJoin& link, const TSourceTable& inner)
{
    const TDataQuery& query = *link.Owner->Query;
    const TExpToken* condition = link.Condition.get();
    if (!query.Options().KeyCountJoins || query.StatementKind != TStatementKind::skSelect || query.LiveResult ||
        (link.Kind != TJoinKind::jkInner && link.Kind != TJoinKind::jkLeftOuter) || !inner.DataCursor ||
        inner.DataCursor->IsRemote() || inner.DataCursor->HasComputedFields || !condition ||
        condition->Kind != xkBinary || condition->Operator != xoEqual || !condition->Left || !condition->Right)
        return nullptr;
    TDataCursor& cursor = *inner.DataCursor;
    // A filter or a range of the table's own hides records its index holds:
    // the count would take them (and the cursor refuses it).
    if (cursor.HidesIndexedRecords())
        return nullptr;
    // The inner column on either side, as the planner may see the link
    // turned round.
    const bool right = condition->Right->Kind == xkColumn && condition->Right->SourceTable == &inner;
    const TExpToken& column = right ? *condition->Right : *condition->Left;
    const TExpToken& outerSide = right ? *condition->Left : *condition->Right;
    if (column.Kind != xkColumn || column.SourceTable != &inner || column.BoundFromString || column.FieldNo == 0 ||
        column.FieldNo > cursor.TableFields().size())
        return nullptr;
    // Two values of these classes are equal exactly when their keys are;
    // the outer value must be of the column's own type, which the key is
    // made of as it stands.
    const TValueClass valueClass = ValueClassOf(column.DataType, column.SubType);
    if (valueClass != TValueClass::vcWhole && valueClass != TValueClass::vcDate && valueClass != TValueClass::vcTime)
        return nullptr;
    const TFieldDescriptor& field = cursor.TableFields()[column.FieldNo - 1u];
    if (field.Computed != 0 || field.DataType != column.DataType || outerSide.DataType != column.DataType)
        return nullptr;
    if (AnyNode(&outerSide, [&](const TExpToken& node) {
            return node.SubQuery || (node.Kind == xkColumn && (!node.SourceTable || node.SourceTable == &inner));
        }))
        return nullptr;
    // Nothing of the table may be read but the link's own column (GROUP BY
    // and ORDER BY name result columns, which the marks cover).
    std::vector<bool> used(cursor.TableFields().size(), false);
    if (!MarkColumnsRead(query, inner, used, &link) || std::find(used.begin(), used.end(), true) != used.end())
        return nullptr;
    uint8_t slot = 0;
    uint16_t keyLength = 0;
    return FindLeadingIndex(cursor, column.FieldNo, slot, keyLength) ? &column : nullptr;
}

std::unique_ptr<TKeyCountRows> TKeyCountRows::Build(const TTableJoin& link)
{
    const TSourceTable& inner = *link.Other;
    const TExpToken* column = CountedColumn(link, inner);
    if (!column || !inner.Joins.empty() || column != link.Condition->Right || !CountsCheaper(link))
        return nullptr;
    return std::unique_ptr<TKeyCountRows>(
        new TKeyCountRows(*link.Owner->Query, *inner.DataCursor, column->FieldNo, column->DataType));
}

bool TKeyCountRows::First()
{
    Taken = Query.RowsMayWeigh ? std::max(0, Count - 1) : 0;
    return Taken < Count;
}

bool TKeyCountRows::Probe(const TTableJoin& link)
{
    const TExpToken* value = OuterSideValue(link, OuterProgram);
    if (!value || value->DataType != Type)
        return false;
    Count = 0;
    Taken = 0;
    // The statement's first count looks at the headers on disk; the later
    // ones are steps of the walk, which look where they read from disk.
    const bool counted = Cursor.CountEqualFromIndex(FieldNo, *value, Count, !Probed);
    Probed = true;
    return counted;
}

} // namespace tarn
