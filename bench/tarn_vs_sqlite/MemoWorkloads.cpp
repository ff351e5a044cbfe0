// A second table with an auto-increment id and a 1-4 KB memo per row:
// inserted in one transaction, read by 1,000 lookups and by a full scan.
#include "Workloads.h"

namespace tarnbench {

namespace {

// A tenth of the rows, kept small enough that the memos stay in the tens
// of megabytes at a million rows.
int32_t MemoRows(int32_t rows) { return std::clamp(rows / 10, 1000, 20000); }

} // namespace

// Builds the list but runs nothing. The insert workload must run first in a given TWorld, because
// it creates the MEMO table on both sides and opens the engine's memo cursor that the lookups and
// the scan read through.
std::vector<TWorkload> MemoWorkloads(int32_t rows)
{
    // For 1,000,000 rows a tenth is 100,000, cut to 20,000; for 5,000 rows it is 500, raised to
    // 1,000. The lambdas capture the result by value, since they run after this function has
    // returned.
    const int32_t memoRows = MemoRows(rows);
    std::vector<TWorkload> list;
    list.push_back({"memo: insert " + std::to_string(memoRows) + " rows, one transaction", memoRows,
                    [memoRows](TWorld& w) {
                        w.Tarn.CreateMemoTable("MEMO");
                        w.Tarn.Begin();
                        // Ids start at 1 to agree with the auto-increment column, which is never
                        // written here; the id passed only selects the memo text.
                        for (int32_t id = 1; id <= memoRows; ++id)
                            w.Tarn.AppendMemo(id);
                        w.Tarn.Commit();
                        return TRun{w.Tarn.MemoCount(), {}};
                    },
                    [memoRows](TWorld& w) {
                        w.Sqlite.Exec("CREATE TABLE MEMO(ID INTEGER PRIMARY KEY AUTOINCREMENT, NOTE TEXT)");
                        w.Sqlite.Exec("BEGIN");
                        for (int32_t id = 1; id <= memoRows; ++id)
                            w.Sqlite.AppendMemo("MEMO", id);
                        w.Sqlite.Exec("COMMIT");
                        return TRun{w.Sqlite.Sum("SELECT COUNT(*) FROM MEMO", {}), {}};
                    }});
    list.push_back({"memo: 1,000 lookups reading the memo", kLookups,
                    [memoRows](TWorld& w) {
                        TRun run;
                        // Both sides draw with the same seed, 13, so they look up the same ids in
                        // the same order and their digest sums can be compared. The probes lie in
                        // 1..memoRows.
                        for (int32_t id : Probes(memoRows, kLookups, 13)) {
                            const auto start = Clock::now();
                            run.Answer += w.Tarn.MemoDigestById(id);
                            run.Latencies.push_back(Since(start));
                        }
                        return run;
                    },
                    [memoRows](TWorld& w) {
                        TRun run;
                        for (int32_t id : Probes(memoRows, kLookups, 13)) {
                            const auto start = Clock::now();
                            run.Answer += w.Sqlite.SumMemoDigests("SELECT NOTE FROM MEMO WHERE ID = ?", {id});
                            run.Latencies.push_back(Since(start));
                        }
                        return run;
                    }});
    list.push_back({"memo: full scan reading every memo", memoRows,
                    [](TWorld& w) { return TRun{w.Tarn.SumMemoDigests(), {}}; },
                    [](TWorld& w) {
                        // ORDER BY ID matches the primary order in which the engine's scan walks
                        // its memos.
                        return TRun{w.Sqlite.SumMemoDigests("SELECT NOTE FROM MEMO ORDER BY ID", {}), {}};
                    }});
    return list;
}

} // namespace tarnbench
