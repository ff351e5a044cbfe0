// Which columns of one source table a statement reads, so that a join may
// hold (or read) no more of the table than that.
#pragma once

#include <vector>

namespace tarn {

class TDataQuery;
class TSourceTable;
class TTableJoin;

// Marks in `used` (one flag per field of the table) the columns the
// statement reads from the table: its select list, its conditions (WHERE,
// the per-row ones, HAVING) and the conditions of its links, all but
// `except`'s. False where it may read the table in a way the marks cannot
// follow: a sub-query, a column of no known table, a result column past the
// table's fields.
bool MarkColumnsRead(const TDataQuery& query, const TSourceTable& table, std::vector<bool>& used,
                     const TTableJoin* except = nullptr);

} // namespace tarn
