// A join link into a table that gives the statement nothing but how many of
// its rows each outer row finds: no column of it is read but the one the
// link's equality compares with the outer row, and an index leads with that
// column (a child table counted per parent row, say). Each outer row's
// matches are counted from the index's subtree counts and the walk takes the
// inner row that many times, without reading a record or building a hash
// table of the whole inner table.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"

#include <cstdint>
#include <memory>

namespace tarn {

class TDataCursor;
class TDataQuery;
class TSourceTable;
class TTableJoin;

class TKeyCountRows {
public:
    // The counts for the link; nullptr where the statement reads a column of
    // the inner table (or may: a sub-query, a computed column), the link is
    // not one equality of a whole number, date or time column with an
    // outer value of its type, or the inner table links on to others.
    static std::unique_ptr<TKeyCountRows> Build(const TTableJoin& link);
    // The column of `inner` whose equality in the link may be counted, on
    // either side of the condition (the planner sees links turned round);
    // nullptr where the statement or the link rule it out as above, or no
    // index leads with the column. The cost model's side of Build.
    static const TExpToken* CountedColumn(const TTableJoin& link, const TSourceTable& inner);
    // A count's cost per outer row in the join order's units (a hash
    // table's probe is one): the index's descent from its root, measured.
    static constexpr double CountedProbeCost = 20;
    TKeyCountRows(const TKeyCountRows&) = delete;
    TKeyCountRows& operator=(const TKeyCountRows&) = delete;

    // Counts the outer row's matches; false where the outer value is not of
    // the column's type, or the cursor cannot count them from an index (none
    // leads with the column, or a filter of its own hides records): the
    // hash table or the filter decides then.
    bool Probe(const TTableJoin& link);
    // The first and the next of the matches: false past the last. Where
    // the statement's rows may weigh, all of them are handed as one row.
    bool First();
    bool Next() { return ++Taken < Count; }
    // The outer row's matches.
    int32_t Matches() const { return Count; }

private:
    TKeyCountRows(const TDataQuery& query, TDataCursor& cursor, uint16_t fieldNo, TEngineDataType type);

    const TDataQuery& Query;
    TDataCursor& Cursor;
    uint16_t FieldNo;
    TEngineDataType Type;
    // The outer side of the equality, compiled over the outer row.
    std::unique_ptr<TCompiledExpression> OuterProgram;
    int32_t Count = 0;
    int32_t Taken = 0;
    bool Probed = false;
};

} // namespace tarn
