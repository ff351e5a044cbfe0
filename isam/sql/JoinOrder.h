// The choice of the table that drives a join walk: the one whose walk is
// estimated to read the fewest rows, counting each table's filtered
// records, what each link's condition lets an index or a hash table find
// per outer row, and what a link no index serves costs.
#pragma once

namespace tarn {

class TDataQuery;
class TSourceTable;

// The table that should drive the statement's walk, among those the links
// can be turned round to (a way up to the driving table through inner
// joins and links without a condition only); the driving table itself when
// none is cheaper.
TSourceTable* ChooseDrivingTable(const TDataQuery& query);

} // namespace tarn
