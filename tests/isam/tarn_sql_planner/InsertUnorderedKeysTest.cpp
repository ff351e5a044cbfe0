// INSERT ... SELECT into a table whose records come in primary-key order
// but whose other indexes (admitting a key more than once) get their keys
// in no order: those keys wait in the key batch and go in sorted, a leaf at
// a time, so the statement asks for far fewer index pages than one descent
// per key, and leaves the target as the plain way does (every index's
// order, the count, the rows a failure leaves) and as sqlite3 does, with
// files the inspector finds sound.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_planner/OracleRows.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int SourceRows = 3000;

// Row i of S: ID ascending, K and N scattered, B with NULLs, U ascending
// (unique in the targets that index it).
std::string SourceRow(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "KEY%05d", (i * 7919) % 10007);
    return "(" + std::to_string(i) + ", " + std::to_string((i * 613) % 997) + ", " +
           (i % 11 == 0 ? std::string("NULL") : std::to_string(i % 37)) + ", " + std::to_string(2 * i) + ", '" +
           name + "')";
}

struct TTarget {
    const char* Name;
    std::vector<std::string> Indexes; // statements after the table's
};

const std::string MakeD = "CREATE TABLE D (ID INTEGER, K INTEGER, B INTEGER, U INTEGER, N CHAR(12), PRIMARY KEY (ID))";

class TarnSqlPlannerInsertUnorderedKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Run("CREATE TABLE S (ID INTEGER, K INTEGER, B INTEGER, U INTEGER, N CHAR(12), PRIMARY KEY (ID))");
        Dbs.OracleOnly("CREATE TABLE S (ID INTEGER, K INTEGER, B INTEGER, U INTEGER, N TEXT)");
        Dbs.Run("START TRANSACTION");
        Dbs.OracleOnly("BEGIN");
        for (int i = 1; i <= SourceRows; ++i) {
            Dbs.Run("INSERT INTO S VALUES " + SourceRow(i));
            Dbs.OracleOnly("INSERT INTO S VALUES " + SourceRow(i));
        }
        Dbs.Run("COMMIT");
        Dbs.OracleOnly("COMMIT");
    }

    struct TOutcome {
        int32_t RowsAffected = -1;
        std::string Error;
        std::vector<std::vector<std::string>> Orders; // record order, then each index's
        int32_t PagesAsked = 0;                        // of D's index file during the statement
        bool operator==(const TOutcome& other) const
        {
            return RowsAffected == other.RowsAffected && Error == other.Error && Orders == other.Orders;
        }
    };

    // Makes D afresh with the target's indexes (and `held` rows), runs the
    // statement (in the caller's transaction when asked) with the keys
    // batched or one by one, and reads D in record order and each index's.
    TOutcome Outcome(const TTarget& target, const std::vector<std::string>& held, const std::string& sql, bool batched,
                     bool inTransaction)
    {
        Dbs.Options.BatchInsertKeys = batched;
        Dbs.Run("DROP TABLE IF EXISTS D");
        Dbs.Run(MakeD);
        for (const std::string& index : target.Indexes)
            Dbs.Run(index);
        for (const std::string& row : held)
            Dbs.Run("INSERT INTO D VALUES " + row);
        TOutcome outcome;
        {
            // Keeps D open, and its index file's counters with it.
            auto holder = Dbs.Db.Open("D");
            TIndexFile& index = holder->Table->IndexFile();
            const int32_t before = index.GetStatistics().PageReadsAsked;
            if (inTransaction)
                Dbs.Run("START TRANSACTION");
            Dbs.RunInto(sql, outcome);
            if (inTransaction && Dbs.Db.Directory.InTransaction())
                Dbs.Run("COMMIT");
            outcome.PagesAsked = index.GetStatistics().PageReadsAsked - before;
        }
        TDatabase reader(Dbs.Tables.Path());
        outcome.Orders.push_back(RecordsInIndexOrder(reader, "D", "", "\t"));
        outcome.Orders.push_back(RecordsInIndexOrder(reader, "D", "PRIMARY", "\t"));
        for (const char* name : {"D_K", "D_B", "D_N", "D_KB", "D_U"})
            if (std::any_of(target.Indexes.begin(), target.Indexes.end(),
                            [&](const std::string& each) { return each.find(name) != std::string::npos; }))
                outcome.Orders.push_back(RecordsInIndexOrder(reader, "D", name, "\t"));
        const TCommandResult inspection = InspectTable(Dbs.Tables, "D");
        EXPECT_EQ(inspection.ExitCode, 0) << sql << "\n" << inspection.Output;
        return outcome;
    }

    TJoinDatabases Dbs;
};

const TTarget Scattered = {"scattered keys",
                           {"CREATE INDEX D_K ON D (K)", "CREATE NOCASE INDEX D_N ON D (N)",
                            "CREATE DESC INDEX D_B ON D (B)", "CREATE INDEX D_KB ON D (K, B)"}};
// U ascends with ID: its keys, checked for clashes, go in at the end.
const TTarget WithUniqueAtEnd = {"and a unique index fed at its end",
                                 {"CREATE INDEX D_K ON D (K)", "CREATE NOCASE INDEX D_N ON D (N)",
                                  "CREATE UNIQUE INDEX D_U ON D (U)"}};
// K repeats: a unique index on it refuses the statement part way.
const TTarget WithUniqueScattered = {"and a scattered unique index",
                                     {"CREATE INDEX D_N ON D (N)", "CREATE UNIQUE INDEX D_K ON D (K)"}};

TEST_F(TarnSqlPlannerInsertUnorderedKeys, ScatteredKeysGoInALeafAtATime)
{
    const std::string sql = "INSERT INTO D SELECT * FROM S";
    const TOutcome batched = Outcome(Scattered, {}, sql, true, false);
    const TOutcome single = Outcome(Scattered, {}, sql, false, false);
    ASSERT_EQ(batched.RowsAffected, SourceRows) << batched.Error;
    EXPECT_TRUE(batched == single);
    // One descent per key asks for a few pages for each of the five
    // indexes' keys; sorted, the scattered keys of an interval share their
    // leaves and the ordered ones go in at the right end.
    ASSERT_GT(single.PagesAsked, 4 * SourceRows);
    EXPECT_LT(batched.PagesAsked, single.PagesAsked / 3)
        << batched.PagesAsked << " pages asked batched, " << single.PagesAsked << " key by key";
}

TEST_F(TarnSqlPlannerInsertUnorderedKeys, TargetsAnswerAsThePlainWayAndAsSqlite)
{
    struct TCase {
        const TTarget* Target;
        std::vector<std::string> Held;
        std::string Sql;
        bool InTransaction;
        bool Fails;
    };
    const TCase cases[] = {
        {&Scattered, {}, "INSERT INTO D SELECT * FROM S", false, false},
        {&Scattered, {}, "INSERT INTO D SELECT * FROM S COMMIT INTERVAL 7", false, false},
        {&Scattered, {}, "INSERT INTO D SELECT * FROM S WHERE B > 5", true, false},
        // Rows held below and among the new keys of every index.
        {&Scattered, {"(-3, 500, 20, -3, 'key05000')", "(0, 0, NULL, 0, 'AAA')"}, "INSERT INTO D SELECT * FROM S",
         false, false},
        {&WithUniqueAtEnd, {}, "INSERT INTO D SELECT * FROM S", false, false},
        {&WithUniqueAtEnd, {}, "INSERT INTO D SELECT * FROM S COMMIT INTERVAL 11", false, false},
        {&WithUniqueAtEnd, {}, "INSERT INTO D SELECT * FROM S WHERE K < 500", true, false},
        // A primary key held ahead of the walk: the append that meets it
        // fails, after keys of every kind have waited.
        {&Scattered, {"(1500, 1, 1, 1, 'x')"}, "INSERT INTO D SELECT * FROM S COMMIT INTERVAL 7", false, true},
        {&Scattered, {"(1500, 1, 1, 1, 'x')"}, "INSERT INTO D SELECT * FROM S", true, true},
        {&WithUniqueScattered, {}, "INSERT INTO D SELECT * FROM S COMMIT INTERVAL 7", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Target->Name) + ": " + c.Sql + (c.InTransaction ? " (caller's transaction)" : ""));
        const TOutcome batched = Outcome(*c.Target, c.Held, c.Sql, true, c.InTransaction);
        const TOutcome single = Outcome(*c.Target, c.Held, c.Sql, false, c.InTransaction);
        EXPECT_TRUE(batched == single) << batched.Error << " / " << single.Error;
        EXPECT_EQ(batched.Error.empty(), !c.Fails) << batched.Error;
        for (const auto& order : batched.Orders)
            EXPECT_EQ(order.size(), batched.Orders[0].size());
        if (c.Fails || !c.Held.empty())
            continue;
        // sqlite3's D for the statement without the engine's clauses.
        const std::string plain = c.Sql.substr(0, c.Sql.find(" COMMIT INTERVAL"));
        Dbs.OracleOnly("DROP TABLE IF EXISTS D; CREATE TABLE D (ID INTEGER, K INTEGER, B INTEGER, U INTEGER, N TEXT); " +
                       plain);
        std::vector<std::string> ours = batched.Orders[0];
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, OracleTableRows(Dbs.Oracle, "D"));
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
