// Inserts, point lookups, range scans, a range count, record-number jumps
// and a full scan on the bulk table.
#include "Workloads.h"

#include <cstdio>

namespace tarnbench {

// Pairs a Tarn lambda with a SQLite lambda for each key-based case; both do the same work and
// return an answer that the runner compares. The two inserts must stay first: each closes its Tarn
// table, and the runner opens BULK again just before the third workload. The lambdas run after
// this function has returned, so they copy the bounds they need and take the engines from the
// world.
std::vector<TWorkload> KeyWorkloads(int32_t rows)
{
    std::vector<TWorkload> list;
    list.push_back({"bulk insert, one transaction", rows,
                    [](TWorld& w) {
                        w.Tarn.Create("BULK");
                        w.Tarn.Open("BULK");
                        w.Tarn.Begin();
                        for (int32_t id = 1; id <= w.Rows; ++id)
                            w.Tarn.Append(id, w.Rows);
                        w.Tarn.Commit();
                        // Reading the rows back is part of the timed work on both sides. The 2 has
                        // to pick the same values as SQLite's column I, or the answers differ.
                        TRun run{w.Tarn.SumAll(2), {}};
                        w.Tarn.Close();
                        return run;
                    },
                    [](TWorld& w) {
                        w.Sqlite.Create("BULK");
                        w.Sqlite.Exec("BEGIN");
                        for (int32_t id = 1; id <= w.Rows; ++id)
                            w.Sqlite.Append("BULK", id, w.Rows);
                        w.Sqlite.Exec("COMMIT");
                        return TRun{w.Sqlite.Sum("SELECT I FROM BULK", {}), {}};
                    }});
    list.push_back({"insert, a commit per row (1,000 rows)", kAutocommitRows,
                    [](TWorld& w) {
                        w.Tarn.Create("SINGLE");
                        w.Tarn.Open("SINGLE");
                        // With no Begin, each append commits by itself, as SQLite does for a
                        // statement outside a transaction.
                        for (int32_t id = 1; id <= kAutocommitRows; ++id)
                            w.Tarn.Append(id, w.Rows);
                        TRun run{w.Tarn.SumAll(2), {}};
                        w.Tarn.Close();
                        return run;
                    },
                    [](TWorld& w) {
                        w.Sqlite.Create("SINGLE");
                        for (int32_t id = 1; id <= kAutocommitRows; ++id)
                            w.Sqlite.Append("SINGLE", id, w.Rows);
                        return TRun{w.Sqlite.Sum("SELECT I FROM SINGLE", {}), {}};
                    }});
    const auto lookups = [](bool primary) {
        return TWorkload{
            primary ? "1,000 lookups on the primary key" : "1,000 lookups on the secondary key", kLookups,
            [primary](TWorld& w) {
                TRun run;
                w.Tarn.UseIndex(primary ? "" : "BYS");
                // Both sides draw their ids with the same seed, so the sums can be compared.
                for (int32_t id : Probes(w.Rows, kLookups, 7)) {
                    const auto start = Clock::now();
                    run.Answer += primary ? w.Tarn.FindById(id) : w.Tarn.SumIdsWithS(Generate(id, w.Rows).S);
                    run.Latencies.push_back(Since(start));
                }
                // Later workloads share this cursor, so the choice made for the primary key is put
                // back.
                w.Tarn.UseIndex("");
                return run;
            },
            [primary](TWorld& w) {
                TRun run;
                for (int32_t id : Probes(w.Rows, kLookups, 7)) {
                    const auto start = Clock::now();
                    if (primary) {
                        run.Answer += w.Sqlite.Sum("SELECT I FROM BULK WHERE ID = ?", {id}, nullptr, true);
                    } else {
                        // Making the string is inside the timer on both sides. With 10,000 rows,
                        // id 1 gives 7919 % 1000, so s919, shared by ids 1, 1001 and so on to
                        // 9001; these ten ids add 45,010 to the answer.
                        const std::string s = Generate(id, w.Rows).S;
                        run.Answer += w.Sqlite.Sum("SELECT ID FROM BULK WHERE S = ?", {}, &s);
                    }
                    run.Latencies.push_back(Since(start));
                }
                return run;
            }};
    };
    list.push_back(lookups(true));
    list.push_back(lookups(false));
    for (double percent : {0.1, 1.0, 10.0, 50.0}) {
        // This is also the operation count, so it stays at 1 or more on small tables. With 10,000
        // rows, 50% gives 5,000 ids, 2500 to 7499 with both ends included, still inside the table.
        const auto length = std::max<int32_t>(1, static_cast<int32_t>(rows * percent / 100));
        const int32_t from = rows / 4, to = from + length - 1;
        char name[64];
        std::snprintf(name, sizeof name, "range scan %g%%", percent);
        list.push_back({name, length, [=](TWorld& w) { return TRun{w.Tarn.SumIdRange(from, to, 2), {}}; },
                        [=](TWorld& w) {
                            return TRun{w.Sqlite.Sum("SELECT I FROM BULK WHERE ID BETWEEN ? AND ?", {from, to}), {}};
                        }});
    }
    {
        // Both ends count, so with 10,000 rows the range 3333 to 4333 holds 1,001 ids.
        const int32_t from = rows / 3, to = from + rows / 10;
        list.push_back({"count of a 10% range", 1, [=](TWorld& w) { return TRun{w.Tarn.CountIdRange(from, to), {}}; },
                        [=](TWorld& w) {
                            return TRun{w.Sqlite.Sum("SELECT COUNT(*) FROM BULK WHERE ID BETWEEN ? AND ?", {from, to}),
                                        {}};
                        }});
    }
    list.push_back({"1,000 jumps to a record number", kLookups,
                    [](TWorld& w) {
                        TRun run;
                        for (int32_t position : Probes(w.Rows, kLookups, 11))
                            run.Answer += w.Tarn.IdAtPosition(position);
                        return run;
                    },
                    [](TWorld& w) {
                        TRun run;
                        // Positions start at 1 but OFFSET is the number of rows to skip, so
                        // position 1 becomes OFFSET 0.
                        for (int32_t position : Probes(w.Rows, kLookups, 11))
                            run.Answer += w.Sqlite.Sum("SELECT ID FROM BULK ORDER BY ID LIMIT 1 OFFSET ?",
                                                       {position - 1}, nullptr, true);
                        return run;
                    }});
    // ORDER BY holds SQLite to key order; the sum alone would come out the same in any order.
    list.push_back({"full scan in key order", rows, [](TWorld& w) { return TRun{w.Tarn.SumAll(2), {}}; },
                    [](TWorld& w) { return TRun{w.Sqlite.Sum("SELECT I FROM BULK ORDER BY ID", {}), {}}; }});
    return list;
}

} // namespace tarnbench
