// The choice of the table that drives a join walk: the one whose walk is
// estimated to read the fewest rows, counting each table's filtered
// records, what each link's condition lets an index or a hash table find
// per outer row, and what a link no index serves costs.
#pragma once

namespace tarn {

class TDataQuery;
class TSourceTable;
class TTableJoin;

// The table that should drive the statement's walk, among those the links
// can be turned round to (a way up to the driving table through inner
// joins and links without a condition only); the driving table itself when
// none is cheaper.
TSourceTable* ChooseDrivingTable(const TDataQuery& query);

// The link that reaches the table (after pruning there is at most one);
// nullptr for the driving table.
const TTableJoin* LinkInto(const TDataQuery& query, const TSourceTable* table);

// The inner rows all the link's outer rows are estimated to find through
// an equality of its condition, from the tables' counts and unique indexes
// alone, so that the estimate holds for the statement whatever row the
// walk starts on: an equality with a unique inner column finds at most a
// row per outer row, one with a unique outer column each inner row's
// share, and any other pairs each row of the larger table with about one
// of the smaller.
double EstimateInnerRowsReached(const TTableJoin& link);

} // namespace tarn
