// The choices a caller may make about how a statement runs, kept on the
// statement (not in the process) so that two statements, or two threads,
// never see each other's settings.
#pragma once

#include <cstddef>

namespace tarn {

struct TStatementOptions {
    // Whether each run records its plan (tables, links, per-phase rows and
    // times). Off, a run names no tables and reads the clock only for its
    // whole time, so a point query costs what it did before plans existed.
    bool RecordPlan = false;

    // The ways below are on in every statement of the program; the tests
    // turn one off to compare its answers with the plainer way's.
    // INSERT ... SELECT streams its rows into the target instead of writing
    // the SELECT's result table first.
    bool StreamInsertRows = true;
    // INSERT ... SELECT puts the keys in through a key batch of the target,
    // and a SELECT those of the rows it writes into its result.
    bool BatchInsertKeys = true;
    // DELETE takes the keys of its records out of each index in key order
    // at each commit instead of record by record.
    bool BatchRemovedKeys = true;
    // A streamed INSERT ... SELECT copies a stored value as it is where it can.
    bool CopyStoredValues = true;
    // ORDER BY ... TOP may read its table through an index in the sort's order.
    bool TopThroughIndex = true;
    // Joins no index serves may read their inner table through a hash table
    // instead of filtering it per outer row.
    bool HashJoins = true;
    // A join into a table the statement reads nothing of but the link's
    // key counts each outer row's matches from an index that leads with it.
    bool KeyCountJoins = true;
    // A join whose result ignores the order of its joined rows takes its
    // driving rows a batch at a time in the key order of their first
    // look-up; JoinBatchRows rows a batch, or as many as the row size
    // gives at 0.
    bool BatchJoinLookups = true;
    size_t JoinBatchRows = 0;
    // The one row of aggregates without GROUP BY may fold each joined row's
    // values in where they stand in the source rows, without a result row.
    bool FoldsRowsInPlace = true;
    // A statement that reads one table has the walk decide its row
    // condition, where that reads nothing but the record's bytes, a bitmap
    // word of records at a time, and hand only the records it holds for.
    bool DecidesRowsInWalk = true;
    // The memory a GROUP BY fold and a TOP heap may hold before the run falls
    // back to the sorted result table.
    size_t MaxFoldBytes = size_t(64) * 1024 * 1024;
    size_t MaxHeldBytes = size_t(64) * 1024 * 1024;
};

} // namespace tarn
