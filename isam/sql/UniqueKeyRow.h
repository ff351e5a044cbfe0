// Whether a single table's WHERE pins one row: every key field of one of
// its unique indexes compared equal with a constant or a parameter.
#pragma once

namespace tarn {

class TExpToken;
class TSourceTable;

// True when the condition's AND terms hold `field = constant` (either side)
// for every key field of a unique index of the table, each field a whole
// number, where equality and the index's uniqueness are one and the same.
bool ConditionPinsUniqueKey(const TExpToken* condition, TSourceTable& table);

} // namespace tarn
