#include "isam/sql/KeyCountJoin.h"

#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/sql/ColumnsRead.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/JoinOrder.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;

namespace {

// The costs in probes of a hash table (about a hundred instructions each),
// measured: a count descends the index from its root for each outer row;
// a hash table holds every inner row first and then steps through each row
// an outer row finds.
constexpr double CountPerOuterRow = 20;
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

std::unique_ptr<TKeyCountRows> TKeyCountRows::Build(const TTableJoin& link)
{
    const TDataQuery& query = *link.Owner->Query;
    const TSourceTable& inner = *link.Other;
    const TExpToken* condition = link.Condition.get();
    if (!query.Options().KeyCountJoins || query.StatementKind != TStatementKind::skSelect || query.LiveResult ||
        (link.Kind != TJoinKind::jkInner && link.Kind != TJoinKind::jkLeftOuter) || !inner.DataCursor ||
        inner.DataCursor->IsRemote() || inner.DataCursor->HasComputedFields || !inner.Joins.empty() || !condition ||
        condition->Kind != xkBinary || condition->Operator != xoEqual || !condition->Left || !condition->Right)
        return nullptr;
    TDataCursor& cursor = *inner.DataCursor;
    const TExpToken& column = *condition->Right;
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
    if (field.Computed != 0 || field.DataType != column.DataType || condition->Left->DataType != column.DataType)
        return nullptr;
    if (AnyNode(condition->Left, [&](const TExpToken& node) {
            return node.SubQuery || (node.Kind == xkColumn && (!node.SourceTable || node.SourceTable == &inner));
        }))
        return nullptr;
    // Nothing of the table may be read but the link's own column (GROUP BY
    // and ORDER BY name result columns, which the marks cover).
    std::vector<bool> used(cursor.TableFields().size(), false);
    if (!MarkColumnsRead(query, inner, used, &link) || std::find(used.begin(), used.end(), true) != used.end())
        return nullptr;
    if (!CountsCheaper(link))
        return nullptr;
    return std::unique_ptr<TKeyCountRows>(new TKeyCountRows(query, cursor, column.FieldNo, column.DataType));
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
    return Cursor.CountEqualFromIndex(FieldNo, *value, Count);
}

} // namespace tarn
