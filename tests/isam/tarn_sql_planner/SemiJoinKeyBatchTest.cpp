// UPDATE and DELETE narrowed by IN or NOT IN (SELECT ...) over another table
// read the sub-selects' values before the walk and let the changed records'
// keys wait for each commit, taken out or put in in key order: the table
// must end as sqlite3's, every index holding exactly its records, whether
// the statement commits in its own intervals (the session's, 1, 7), inside
// a caller's transaction that commits or rolls back; and only a statement
// whose sub-selects are all read ahead, none over the changed table, may
// batch.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;
using sqljoins::TJoinTable;
using sqljoins::TRows;

// T: 300 rows, every column indexed, K repeating with NULLs, V repeating;
// H: the sub-selects' table, with duplicates, values absent from T and
// NULLs. Intervals of 1 and 7 rows give a change many commits.
void MakeTables(TJoinDatabases& db)
{
    TJoinTable t{"T", {"ID", "K", "V"}, {}};
    for (int i = 1; i <= 300; ++i)
        t.Rows.push_back({i, i % 70, (i * 37) % 101});
    db.Create(t, true);
    db.Both("UPDATE T SET K = NULL WHERE V < 8");
    TJoinTable h{"H", {"FID", "HV"}, {}};
    for (int i = 1; i <= 120; ++i)
        h.Rows.push_back({(i * 7) % 330, i % 10});
    db.Create(h, false);
    db.Both("INSERT INTO H VALUES (NULL, 4)");
    db.Both("INSERT INTO H VALUES (NULL, 11)");
}

struct TCase {
    const char* Engine;
    // sqlite3's form where the engine's NULL rule (a NULL equals a NULL)
    // differs from its own; nullptr: the same text.
    const char* Oracle = nullptr;
};

const TCase Changes[] = {
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 5)"},
    {"DELETE FROM T WHERE V IN (SELECT FID FROM H)"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 4)",
     "DELETE FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
    {"DELETE FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV < 5 AND FID IS NOT NULL)"},
    {"DELETE FROM T WHERE K NOT IN (SELECT FID FROM H WHERE HV = 4)",
     "DELETE FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 99)"},
    {"DELETE FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 99)"},
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1) OR V < 20"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2) AND V IN (SELECT FID FROM H WHERE HV > 6)"},
    {"UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
    {"UPDATE T SET K = K + 1000 WHERE K IN (SELECT FID FROM H WHERE HV = 5)"},
    {"UPDATE T SET ID = ID + 5000, V = NULL WHERE ID IN (SELECT FID FROM H WHERE HV > 4)"},
    {"UPDATE T SET K = NULL WHERE V NOT IN (SELECT FID FROM H WHERE FID IS NOT NULL)"},
};

std::string WithoutInterval(const std::string& sql)
{
    return sql.substr(0, sql.find(" COMMIT INTERVAL"));
}

// Every index of T holds the records record order shows.
void ExpectIndexesHoldTheRecords(TJoinDatabases& db, const std::string& sql)
{
    std::vector<std::string> records = RecordsInIndexOrder(db.Db, "T", "", "\t", true);
    std::sort(records.begin(), records.end());
    for (const char* index : {"T_ID", "T_K", "T_V"}) {
        std::vector<std::string> rows = RecordsInIndexOrder(db.Db, "T", index, "\t", true);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, records) << sql << " " << index;
    }
}

TEST(TarnSqlPlannerSemiJoinKeyBatch, ChangesAsSqliteInEveryTransaction)
{
    enum class TWay { Own, Interval1, Interval7, CallerCommits, CallerRollsBack };
    for (const TCase& c : Changes)
        for (const TWay way : {TWay::Own, TWay::Interval1, TWay::Interval7, TWay::CallerCommits, TWay::CallerRollsBack}) {
            TJoinDatabases db;
            MakeTables(db);
            std::string sql = c.Engine;
            if (way == TWay::Interval1 || way == TWay::Interval7)
                sql += way == TWay::Interval1 ? " COMMIT INTERVAL 1" : " COMMIT INTERVAL 7";
            SCOPED_TRACE(sql + " way " + std::to_string(static_cast<int>(way)));
            const bool caller = way == TWay::CallerCommits || way == TWay::CallerRollsBack;
            if (caller)
                db.Run("START TRANSACTION");
            db.Run(sql);
            if (caller)
                db.Run(way == TWay::CallerCommits ? "COMMIT" : "ROLLBACK");
            if (way != TWay::CallerRollsBack)
                db.OracleOnly(WithoutInterval(c.Oracle ? c.Oracle : c.Engine));
            EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM T"), db.Sqlite("SELECT ID, K, V FROM T"));
            // Read through each index, as the next statement would.
            EXPECT_EQ(db.Tarn("SELECT ID FROM T WHERE K >= 0"), db.Sqlite("SELECT ID FROM T WHERE K >= 0"));
            EXPECT_EQ(db.Tarn("SELECT ID FROM T WHERE ID > 150"), db.Sqlite("SELECT ID FROM T WHERE ID > 150"));
            ExpectIndexesHoldTheRecords(db, sql);
        }
}

// The same statements without the key batch leave the same table; and a
// later statement of the same kind on the changed table still answers.
TEST(TarnSqlPlannerSemiJoinKeyBatch, BatchedAsKeyByKey)
{
    for (const TCase& c : Changes) {
        TRows outcomes[2];
        for (const bool batch : {true, false}) {
            TJoinDatabases db;
            db.Options.BatchRemovedKeys = batch;
            MakeTables(db);
            db.Run(c.Engine);
            db.Run("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 7)");
            outcomes[batch ? 0 : 1] = db.Tarn("SELECT ID, K, V FROM T");
            ExpectIndexesHoldTheRecords(db, c.Engine);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << c.Engine;
    }
}

TEST(TarnSqlPlannerSemiJoinKeyBatch, PlanBatchesOnlyWithEverySubSelectReadAhead)
{
    TJoinDatabases db;
    MakeTables(db);
    const auto batched = [&](const std::string& sql) {
        const std::string text = RunForPlan(db.Db.Directory, sql).Text();
        return text.find("in key order") != std::string::npos;
    };
    EXPECT_TRUE(batched("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)"));
    EXPECT_TRUE(batched("DELETE FROM T WHERE V NOT IN (SELECT FID FROM H) OR ID < 10"));
    EXPECT_TRUE(batched("UPDATE T SET K = K + 1 WHERE ID IN (SELECT FID FROM H WHERE HV = 3)"));
    // Over the changed table itself, or nested in another sub-select: the
    // keys go one by one.
    EXPECT_FALSE(batched("DELETE FROM T WHERE K IN (SELECT V FROM T WHERE ID < 40)"));
    EXPECT_FALSE(batched("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV IN (SELECT V FROM T WHERE ID < 9))"));
}

} // namespace
} // namespace tarn::test::sqlplanner
