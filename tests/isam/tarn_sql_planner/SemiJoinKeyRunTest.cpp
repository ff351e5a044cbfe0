// The keys of an IN list or an IN / NOT IN (SELECT ...) looked up in an
// index in one walk: the rows must be sqlite3's for values in and out of the
// index's order, repeated, NULL, beyond the table's keys or none at all,
// over unique and repeated keys and a descending index; and the walk finds
// each next key from the last one's entry with a few comparisons, where a
// search of the rest of the leaf took as many for a neighbour as for a key
// at its far end.
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;
using sqljoins::TJoinTable;

constexpr int kRows = 3000;

// T: ID unique, K repeated (every value 4 or 5 times), V under a descending
// index only, a row of NULL keys. H's sets, one per HV: 1 every ID, 2 every
// third ID written from the top down, 3 a few IDs each written three times
// with NULL and keys beyond T's, 4 only keys T lacks, 5 K's values, 6 every
// fortieth ID.
void MakeTables(TJoinDatabases& db)
{
    TJoinTable t{"T", {"ID", "K", "V"}, {}};
    for (int i = 1; i <= kRows; ++i)
        t.Rows.push_back({i, i % 700, (i * 37) % 1009});
    db.Create(t, true);
    db.Both("INSERT INTO T VALUES (NULL, NULL, 5)");
    db.Tarn("DROP INDEX T.T_V");
    db.Tarn("CREATE DESC INDEX T_VD ON T (V)");
    TJoinTable h{"H", {"FID", "HV"}, {}};
    for (int i = 1; i <= kRows; ++i)
        h.Rows.push_back({i, 1});
    for (int i = kRows; i >= 1; i -= 3)
        h.Rows.push_back({i, 2});
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const int id : {2999, 17, 1500, 18, -4, 99999, 1})
            h.Rows.push_back({id, 3});
    for (const int id : {0, -1, kRows + 1, 50000})
        h.Rows.push_back({id, 4});
    for (int i = 650; i < 720; i += 2)
        h.Rows.push_back({i, 5});
    for (int i = 7; i <= kRows; i += 40)
        h.Rows.push_back({i, 6});
    db.Create(h, false);
    db.Both("INSERT INTO H VALUES (NULL, 3)");
    db.Both("CREATE INDEX H_FID ON H (FID)");
}

TEST(TarnSqlPlannerSemiJoinKeyRun, AnswersAsSqlite)
{
    TJoinDatabases db;
    MakeTables(db);
    struct TCase {
        const char* Engine;
        // sqlite3's form where the engine's NULL rule differs (a NULL
        // equals a NULL); nullptr: the same text.
        const char* Oracle = nullptr;
    } const cases[] = {
        {"SELECT COUNT(*), SUM(V) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1)"},
        {"SELECT COUNT(*), SUM(V) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 2)"},
        {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 3)",
         "SELECT ID, V FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV = 3 AND FID IS T.ID)"},
        {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 4)"},
        {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 9)"},
        {"SELECT COUNT(*), SUM(V) FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 2)",
         "SELECT COUNT(*), SUM(V) FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 2 AND FID IS T.ID)"},
        {"SELECT COUNT(*), SUM(V) FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 9)"},
        {"SELECT ID, K FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 5)"},
        {"SELECT ID, K FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 3)",
         "SELECT ID, K FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV = 3 AND FID IS T.K)"},
        {"SELECT ID, V FROM T WHERE V IN (SELECT FID FROM H WHERE HV = 2)"},
        {"SELECT ID, V FROM T WHERE V IN (SELECT FID FROM H WHERE HV = 3) AND ID < 2000"},
        {"SELECT SUM(K) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 2) AND K IN (SELECT FID FROM H WHERE HV = 5)"},
        {"SELECT ID, V FROM T WHERE ID IN (2999, 17, 17, 1500, -4, 99999, 1, 18, 2)"},
        {"SELECT ID, V FROM T WHERE ID IN (NULL, 3000, 2, 1)",
         "SELECT ID, V FROM T WHERE ID IS NULL OR ID IN (3000, 2, 1)"},
        {"SELECT ID, V FROM T WHERE ID NOT IN (5, 4, 3, 2, 1) AND ID < 12"},
        {"SELECT ID, V FROM T WHERE V IN (1000, 5, 37, 36, 5, 1008)"},
        {"SELECT ID, K FROM T WHERE K IN (699, 0, 1, 350, 349, 700)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : c.Engine)) << c.Engine;
    // The sets' changes through the same walk, then the rows left.
    for (const char* change : {"UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H WHERE HV = 2)",
                               "DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 5)"}) {
        db.Both(change);
        EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM T"), db.Sqlite("SELECT ID, K, V FROM T")) << change;
    }
}

// The comparisons the walk makes per key, counted by T's index file: values
// that are neighbours in the index, or a few entries apart, cost a few
// each, in the index's order or against it, where the search of the leaf's
// rest made seven or eight; values far apart cost no more than that
// search, where probes outward from the last key would cost more.
TEST(TarnSqlPlannerSemiJoinKeyRun, NeighbouringKeysTakeAFewComparisonsEach)
{
    TJoinDatabases db;
    MakeTables(db);
    // An open cursor keeps the shared table, and with it the counters,
    // between the statements.
    TDataCursor holder(db.Db.Directory);
    holder.SetTableName("T");
    holder.OpenCursor();
    TIndexFile& index = holder.Table->IndexFile();
    struct TCase {
        const char* Sql;
        int64_t Keys;
        // The semi-join's plan, so that the keys are walked at all.
        const char* Way;
    } const cases[] = {
        {"SELECT COUNT(*) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 2)", kRows / 3,
         "semi-join through index T_ID"},
        {"SELECT COUNT(*) FROM T WHERE V IN (SELECT FID FROM H WHERE HV = 2)", kRows / 3,
         "semi-join through index T_VD"},
        {"SELECT COUNT(*) FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 2)", kRows / 3,
         "anti-join through index T_ID"},
        // Keys far apart are found by halving the rest of the leaf.
        {"SELECT COUNT(*) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 6)", kRows / 40,
         "semi-join through index T_ID"},
    };
    for (const TCase& c : cases) {
        EXPECT_NE(RunForPlan(db.Db.Directory, c.Sql).Text().find(c.Way), std::string::npos) << c.Sql;
        const int64_t before = index.GetStatistics().KeyRunTests;
        db.Tarn(c.Sql);
        const int64_t tests = index.GetStatistics().KeyRunTests - before;
        std::printf("%s: %lld comparisons for %lld keys\n", c.Sql, static_cast<long long>(tests),
                    static_cast<long long>(c.Keys));
        EXPECT_GT(tests, 0) << c.Sql;
        EXPECT_LE(tests, (c.Keys < 100 ? 9 : 6) * c.Keys) << c.Sql;
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
