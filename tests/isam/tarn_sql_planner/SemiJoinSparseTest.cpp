// Filters decided record by record over tables of several read-ahead
// transfers, the IN and NOT IN sub-selects that stand on such a filter, and
// the walk that steps a filter's candidates and drops the records that fail.
// A scan's first records come from the record cache, the later ones from the
// read-ahead buffer: deleted records, changed records (this session's and
// another process's) and an emptied table must read as sqlite3 reads them at
// every place in the walk. The engine's "=" holds for NULL against NULL, so
// where a NULL can meet a NULL sqlite3 is asked the same question with IS.
#include "isam/base/RecordsBitmap.h"
#include "isam/base/RecordsMemberWalk.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;
using sqljoins::TRows;

// The members in ascending order through FindNextSet, the reference.
std::vector<int32_t> Members(const TRecordsBitmap& set)
{
    std::vector<int32_t> members;
    int32_t n = 0;
    int32_t counter = 0;
    while (set.FindNextSet(n, 1, counter))
        members.push_back(n);
    return members;
}

// Every form a bitmap takes, sizes on and off a word's edge, members dropped
// as the walk passes them (every other one, or a random half): the walk
// gives the members the reference gives, and the set keeps those not dropped.
TEST(TarnSqlPlannerSemiJoinSparse, MemberWalkGivesAndDropsAsStepping)
{
    enum class TMake { Every, FewListed, ManyInWords, EveryWordFullPastEnd };
    struct TCase {
        TMake Make;
        int32_t Records;
    } const cases[] = {
        {TMake::Every, 1},        {TMake::Every, 31},        {TMake::Every, 33},
        {TMake::Every, 1000},     {TMake::FewListed, 64},    {TMake::FewListed, 5000},
        {TMake::ManyInWords, 32}, {TMake::ManyInWords, 999}, {TMake::EveryWordFullPastEnd, 70},
    };
    std::mt19937 random(116);
    for (const TCase& c : cases) {
        for (const bool randomDrops : {false, true}) {
            TRecordsBitmap set;
            set.SetSize(c.Records);
            switch (c.Make) {
            case TMake::Every: set.SetAll(); break;
            case TMake::FewListed:
                for (const int32_t n : {1, 2, 33, c.Records / 2, c.Records})
                    set.SetBit(n);
                break;
            case TMake::ManyInWords:
                for (int32_t n = 1; n <= c.Records; ++n)
                    if (n % 3 != 0)
                        set.SetBit(n);
                set.ToWords();
                break;
            case TMake::EveryWordFullPastEnd:
                // Every record as words: the last word's bits past the last
                // record are set too.
                set.SetAll();
                set.ToWords();
                break;
            }
            const std::vector<int32_t> before = Members(set);
            std::vector<int32_t> given;
            std::vector<int32_t> kept;
            const uint64_t version = set.Version;
            {
                TRecordsMemberWalk walk(set);
                int32_t n = 0;
                while (walk.Next(n)) {
                    given.push_back(n);
                    const bool drop = randomDrops ? random() % 2 == 0 : given.size() % 2 == 1;
                    if (drop)
                        walk.Drop(n);
                    else
                        kept.push_back(n);
                }
            }
            const std::string label = "form " + std::to_string(static_cast<int>(c.Make)) + ", " +
                                      std::to_string(c.Records) + " records" + (randomDrops ? ", random drops" : "");
            EXPECT_EQ(given, before) << label;
            EXPECT_EQ(Members(set), kept) << label;
            EXPECT_EQ(set.CountSet(), static_cast<int32_t>(kept.size())) << label;
            if (kept.size() != before.size()) {
                EXPECT_NE(set.Version, version) << label;
            }
        }
    }
}

// U: 3,200 rows, ID the primary key, K a non-unique index with NULLs, V and
// T unindexed. S: 3,200 rows of the sub-selects' values, FID with NULLs and
// duplicates, HV no index. Both are grown by doubling, so that a filter on
// either reads several transfers.
void MakeTables(TJoinDatabases& db)
{
    db.Run("CREATE TABLE U (ID INTEGER, K INTEGER, V INTEGER, T CHAR(8), PRIMARY KEY (ID))");
    db.OracleOnly("CREATE TABLE U (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER, T TEXT)");
    db.Both("CREATE INDEX UK ON U (K)");
    db.Both("CREATE TABLE S (FID INTEGER, HV INTEGER, NOTE CHAR(6))");
    for (int i = 1; i <= 50; ++i) {
        db.Both("INSERT INTO U VALUES (" + std::to_string(i) + ", " +
                (i % 11 == 0 ? std::string("NULL") : std::to_string(i * 7 % 45)) + ", " + std::to_string(i * 13 % 100) +
                ", 't" + std::to_string(i % 9) + "')");
        db.Both("INSERT INTO S VALUES (" + (i % 17 == 0 ? std::string("NULL") : std::to_string(i * 37 % 4000 + 1)) +
                ", " + std::to_string(i % 20) + ", 'n" + std::to_string(i % 4) + "')");
    }
    for (int rows = 50; rows < 3200; rows *= 2) {
        const std::string shift = std::to_string(rows);
        db.Both("INSERT INTO U SELECT ID + " + shift + ", K, 99 - V, T FROM U");
        // The first copy repeats S's values: duplicates in every set.
        db.Both("INSERT INTO S SELECT FID + " + (rows == 50 ? std::string("0") : shift) + ", 19 - HV, NOTE FROM S");
    }
}

struct TCase {
    const char* Engine;
    // sqlite3's form where a NULL meets a NULL; nullptr: the same text.
    const char* Oracle = nullptr;
};

const TCase Reads[] = {
    {"SELECT COUNT(*), SUM(V) FROM U WHERE V < 10"},
    {"SELECT ID FROM U WHERE V IN (3, 50, 97) AND T = 't4'"},
    {"SELECT ID FROM U WHERE V = 7 OR T = 't8'"},
    {"SELECT COUNT(*), SUM(HV) FROM S WHERE HV = 7"},
    {"SELECT COUNT(*) FROM S WHERE NOTE = 'n2' AND HV > 15"},
    {"SELECT SUM(V) FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 7)"},
    {"SELECT COUNT(*), SUM(V) FROM U WHERE ID IN (SELECT FID FROM S WHERE HV < 10)"},
    {"SELECT COUNT(*) FROM U WHERE ID IN (SELECT FID FROM S)"},
    {"SELECT COUNT(*) FROM U WHERE ID NOT IN (SELECT FID FROM S WHERE HV = 3)"},
    {"SELECT ID, V FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2 AND NOTE = 'n1')",
     "SELECT ID, V FROM U WHERE EXISTS (SELECT 1 FROM S WHERE HV = 2 AND NOTE = 'n1' AND FID IS U.K)"},
    {"SELECT COUNT(*) FROM U WHERE V IN (SELECT FID FROM S WHERE HV < 3)"},
    // A computed column and a sub-select of its own result table.
    {"SELECT COUNT(*), SUM(V) FROM U WHERE ID IN (SELECT FID + 1 FROM S WHERE HV = 3)"},
    {"SELECT COUNT(*), SUM(V) FROM U WHERE ID IN (SELECT DISTINCT FID FROM S WHERE HV > 12)"},
    {"SELECT COUNT(*) FROM U WHERE K IN (SELECT HV FROM S)"},
    {"SELECT COUNT(*) FROM U WHERE K NOT IN (SELECT FID FROM S WHERE HV = 5)",
     "SELECT COUNT(*) FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 5 AND FID IS U.K)"},
    {"SELECT COUNT(*) FROM U WHERE ID NOT IN (SELECT FID FROM S WHERE HV = 4)",
     "SELECT COUNT(*) FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.ID)"},
};

void ExpectReadsAsSqlite(TJoinDatabases& db, const std::string& after)
{
    for (const TCase& c : Reads)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : c.Engine)) << c.Engine << " after " << after;
}

// The reads after each change, the changes spread over the first transfer,
// the later ones and the last records.
TEST(TarnSqlPlannerSemiJoinSparse, FilteredReadsAfterChangesAsSqlite)
{
    TJoinDatabases db;
    MakeTables(db);
    ExpectReadsAsSqlite(db, "loading");
    const char* const changes[] = {
        "DELETE FROM S WHERE FID < 200 OR HV = 11",
        "DELETE FROM U WHERE ID <= 40 OR ID BETWEEN 1000 AND 1100 OR V = 7",
        "UPDATE S SET HV = 7 WHERE NOTE = 'n3' AND HV < 5",
        "UPDATE U SET V = 3 WHERE V > 90 OR ID < 60",
        "INSERT INTO S SELECT ID, 7, 'n9' FROM U WHERE ID > 3000",
        "DELETE FROM S WHERE HV <> 7",
    };
    for (const char* change : changes) {
        db.Both(change);
        ExpectReadsAsSqlite(db, change);
    }
    // Another process changes the records the first transfer reads.
    db.OtherProcess("UPDATE S SET HV = 2 WHERE FID < 1000");
    ExpectReadsAsSqlite(db, "another process's UPDATE");
    db.OtherProcess("DELETE FROM U WHERE ID < 300");
    ExpectReadsAsSqlite(db, "another process's DELETE");
    db.Both("DELETE FROM S");
    ExpectReadsAsSqlite(db, "emptying S");
    db.Both("DELETE FROM U");
    ExpectReadsAsSqlite(db, "emptying U");
}

// Changes narrowed by IN and NOT IN over a filtered sub-select, each from
// the loaded tables: the column the IN tests and the key the walk follows
// change too.
TEST(TarnSqlPlannerSemiJoinSparse, ChangesThroughFilteredSubSelectsAsSqlite)
{
    const TCase changes[] = {
        {"UPDATE U SET V = V + 1 WHERE ID IN (SELECT FID FROM S WHERE HV < 10)"},
        {"UPDATE U SET ID = ID + 10000 WHERE ID IN (SELECT FID FROM S WHERE HV = 7)"},
        {"UPDATE U SET K = K + 1 WHERE K IN (SELECT FID FROM S WHERE HV < 5)",
         "UPDATE U SET K = K + 1 WHERE EXISTS (SELECT 1 FROM S WHERE HV < 5 AND FID IS U.K)"},
        {"UPDATE U SET T = 'x' WHERE ID NOT IN (SELECT FID FROM S WHERE HV < 18)",
         "UPDATE U SET T = 'x' WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV < 18 AND FID IS U.ID)"},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV < 10)",
         "DELETE FROM U WHERE EXISTS (SELECT 1 FROM S WHERE HV < 10 AND FID IS U.K)"},
        {"DELETE FROM U WHERE ID IN (SELECT FID FROM S WHERE NOTE = 'n1') AND V > 50"},
        {"DELETE FROM U WHERE V NOT IN (SELECT FID FROM S WHERE HV = 3)",
         "DELETE FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 3 AND FID IS U.V)"},
        {"DELETE FROM S WHERE FID IN (SELECT ID FROM U WHERE V < 20)"},
    };
    for (const TCase& c : changes) {
        TJoinDatabases db;
        MakeTables(db);
        db.Run(c.Engine);
        db.OracleOnly(c.Oracle ? c.Oracle : c.Engine);
        EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM U"), db.Sqlite("SELECT ID, K, V FROM U")) << c.Engine;
        EXPECT_EQ(db.Tarn("SELECT ID FROM U WHERE T = 'x'"), db.Sqlite("SELECT ID FROM U WHERE T = 'x'")) << c.Engine;
        EXPECT_EQ(db.Tarn("SELECT FID, HV FROM S"), db.Sqlite("SELECT FID, HV FROM S")) << c.Engine;
    }
}

// The sub-select's table is read row by row through its filter, the outer
// table through its index where the set is small.
TEST(TarnSqlPlannerSemiJoinSparse, PlanReadsTheSubSelectByItsFilter)
{
    TJoinDatabases db;
    MakeTables(db);
    struct TExpected {
        const char* Sql;
        std::vector<std::string> Parts;
    } const cases[] = {
        {"SELECT SUM(V) FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 7)",
         {"sub-select U: semi-join through index primary", "table S\tdriving\tfilters by index 0, row by row 1"}},
        {"UPDATE U SET V = V + 1 WHERE ID IN (SELECT FID FROM S WHERE HV < 10)",
         {"sub-select U: semi-join through index primary", "table S\tdriving\tfilters by index 0, row by row 1"}},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV < 10)",
         {"sub-select U: semi-join through index UK", "table S\tdriving\tfilters by index 0, row by row 1"}},
    };
    for (const TExpected& c : cases) {
        TLocalQueryStatement statement(db.Db.Directory);
        statement.Options.RecordPlan = true;
        statement.SetMaxRowCount(-1);
        statement.Prepare(c.Sql);
        statement.Execute();
        std::string plan;
        for (const auto& query : statement.Queries)
            plan += query->Plan.Text() + "\n";
        for (const std::string& part : c.Parts)
            EXPECT_NE(plan.find(part), std::string::npos) << c.Sql << "\n" << plan;
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
