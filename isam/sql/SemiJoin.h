// What a change statement learns of its IN and NOT IN (SELECT ...) before
// it walks the changed table (the semi-join's choice itself is the query's,
// see TDataQuery::ChooseSemiJoins).
#pragma once

namespace tarn {

class TDataQuery;

// Reads the values of every [NOT] IN (SELECT ...) of the query's WHERE
// condition now, before its walk; true when those are all the statement's
// sub-selects and none reads the changed table, so that nothing reads that
// table's indexes while the walk changes it.
bool ReadSubSelectsAhead(const TDataQuery& query);

} // namespace tarn
