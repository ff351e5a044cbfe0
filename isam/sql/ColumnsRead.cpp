/*
 * Walks the trees of a statement and sets a flag for each field of one table found there. A tree
 * it can't follow ends the marking with false, and the flags are then incomplete, so they count
 * only when the answer is true.
 */
#include "isam/sql/ColumnsRead.h"

#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

namespace tarn {

namespace {

using enum TExpTokenKind;

// The lambda answers true for a node that can't be traced, hence the negation.
bool MarkTree(const TExpToken* node, const TSourceTable& table, std::vector<bool>& used)
{
    return !AnyNode(node, [&](const TExpToken& each) {
        // COUNT(*)'s star counts rows and reads no column ("*" in a select
        // list is expanded into the columns before this).
        if (each.Kind == xkColumn && each.ColumnName == "*" && !each.SourceTable)
            return false;
        if (each.SubQuery || (each.Kind == xkColumn && !each.SourceTable))
            return true;
        if (each.Kind != xkColumn || each.SourceTable != &table)
            return false;
        // Field numbers start at 1 and flags at 0: field 3 sets used[2].
        if (each.FieldNo == 0 || each.FieldNo > used.size())
            return true;
        used[each.FieldNo - 1u] = true;
        return false;
    });
}

} // namespace

bool MarkColumnsRead(const TDataQuery& query, const TSourceTable& table, std::vector<bool>& used,
                     const TTableJoin* except)
{
    bool traced = true;
    // After the first failure the remaining trees are skipped.
    const auto mark = [&](const TExpToken* tree) { traced = traced && MarkTree(tree, table, used); };
    mark(query.Condition.get());
    mark(query.JoinRowCondition.get());
    mark(query.RowCondition.get());
    mark(query.Having.get());
    for (const auto& source : query.SourceTables)
        for (const auto& join : source->Joins)
            if (join.get() != except)
                mark(join->Condition.get());
    for (const auto& field : query.ResultFields) {
        mark(field->Expression.get());
        // An expression's columns were marked through its tree just above; only a plain column of
        // this table is marked by its own number.
        if (field->SourceTable != &table || field->IsExpression || field->CountAll)
            continue;
        if (field->FieldNumber <= 0 || static_cast<size_t>(field->FieldNumber) > used.size())
            return false;
        used[static_cast<size_t>(field->FieldNumber) - 1u] = true;
    }
    return traced;
}

} // namespace tarn
