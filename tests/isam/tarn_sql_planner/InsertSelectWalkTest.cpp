// INSERT ... SELECT whose SELECT must be made whole first (ordering,
// DISTINCT, grouping, joins with either, a SELECT from the target itself):
// its result's records go through the statement's row walk into the
// target. The target's rows must be sqlite3's for the same statement; a
// unique key broken part way keeps the whole commit intervals before the
// failed row and nothing after; auto-increment numbers follow the order the
// result is read in; the progress reports climb to 100 once for the walk.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlplanner {
namespace {

constexpr const char* ResultRun = "rows inserted from the SELECT's result";

class TarnSqlPlannerInsertSelectWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Load(TShape{}, 113);
        // T's K is unique, and its first rows hold K = 2, 4 ... 40 (their
        // IDs negative, out of the way of F's).
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, N CHAR(10), PRIMARY KEY (ID))");
        Dbs.Both("CREATE UNIQUE INDEX T_K ON T (K)");
        Dbs.Tarn("CREATE TABLE TI (ID AUTOINC, K INTEGER, N CHAR(10), PRIMARY KEY (ID))");
        Oracle("CREATE TABLE TI (ID INTEGER PRIMARY KEY AUTOINCREMENT, K INTEGER, N CHAR(10))");
        ResetTarget();
    }

    void ResetTarget()
    {
        Dbs.Both("DELETE FROM T");
        Dbs.Both("INSERT INTO T SELECT -ID, ID, V, C FROM F WHERE ID <= 40");
    }

    void Oracle(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // Runs an INSERT with its plan recorded: the plan's text, or the
    // error's code and text.
    std::string Insert(const std::string& sql, int32_t* rowsAffected = nullptr)
    {
        try {
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.Options.RecordPlan = true;
            statement.Prepare(sql);
            statement.Execute();
            if (rowsAffected)
                *rowsAffected = statement.RowsAffected;
            return statement.MasterQuery()->Plan.Text();
        } catch (const ETarnEngineError& error) {
            return "ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
        }
    }

    void ExpectTableAsSqlite(const std::string& table)
    {
        const TDialects all{.Tarn = "SELECT * FROM " + table, .Sqlite = "SELECT * FROM " + table};
        const TRows ours = Dbs.Tarn(all.Tarn);
        const TRows theirs = Dbs.Sqlite(all.Sqlite);
        EXPECT_TRUE(SameAnswer(all, ours, theirs)) << "ours " << Shown(ours) << "\ntheirs " << Shown(theirs);
    }

    TDifferentialDatabases Dbs;
};

TEST_F(TarnSqlPlannerInsertSelectWalk, ResultTableFormsInsertSqlitesRows)
{
    const std::vector<std::string> cases = {
        "INSERT INTO T (ID, K, V, N) SELECT ID, ID * 3 + 1000, V, C FROM F ORDER BY C DESC, ID",
        "INSERT INTO T (ID, K, N) SELECT DISTINCT B, B + 2000, 'b' FROM F",
        "INSERT INTO T (ID, K, V) SELECT G, G + 5000, COUNT(*) FROM F WHERE G IS NOT NULL GROUP BY G",
        "INSERT INTO T (ID, K, V) SELECT G, G + 5000, MIN(V) FROM F WHERE G IS NOT NULL GROUP BY G",
        "INSERT INTO T (ID, K, V, N) SELECT F.ID, F.ID + 7000, D.CAT, D.NAME FROM F, D WHERE F.G = D.ID "
        "ORDER BY D.NAME, F.ID",
        "INSERT INTO T (ID, K, V) SELECT D.ID, D.ID + 100, SUM(F.V) FROM F, D WHERE F.G = D.ID GROUP BY D.ID",
        "INSERT INTO T (ID, K, V) SELECT DISTINCT F.ID, F.ID + 3000, D.CAT FROM F LEFT JOIN D "
        "ON F.G = D.ID AND D.CAT = 0 WHERE D.CAT IS NULL OR F.B > 4",
        // The target read whole before any of its new rows goes in.
        "INSERT INTO T SELECT ID + 100000, K + 100000, V, N FROM T",
        "INSERT INTO T (ID, K, N) SELECT K + 200000, ID, N FROM T ORDER BY N",
        // Nothing selected.
        "INSERT INTO T (ID, K) SELECT DISTINCT B, B FROM F WHERE B < 0",
    };
    for (const std::string& sql : cases) {
        SCOPED_TRACE(sql);
        ResetTarget();
        int32_t rows = -1;
        const std::string plan = Insert(sql, &rows);
        EXPECT_NE(plan.find(ResultRun), std::string::npos) << plan;
        Oracle(sql);
        EXPECT_EQ(rows, sqlite3_changes(Dbs.Oracle));
        ExpectTableAsSqlite("T");
    }
}

struct TBreakCase {
    std::string Sql;
    // sqlite3's statement for the rows that stay.
    std::string Kept;
    int32_t Interval;
};

TEST_F(TarnSqlPlannerInsertSelectWalk, AUniqueKeyBrokenPartWayKeepsTheIntervalsBeforeIt)
{
    const std::vector<TBreakCase> cases = {
        // F's rows in ID order give K = -56 ... 0, then 2, which T holds:
        // the 30th row fails, 25 rows stay in whole intervals of 5.
        {"INSERT INTO T (ID, K, V, N) SELECT ID, ID - 58, V, C FROM F ORDER BY ID",
         "INSERT INTO T (ID, K, V, N) SELECT ID, ID - 58, V, C FROM F ORDER BY ID LIMIT 25", 5},
        // B's groups in order give K = 50, 48 ... 42, then 40: the sixth
        // group fails, three stay.
        {"INSERT INTO T (ID, K, V) SELECT B, 50 - 2 * B, COUNT(*) FROM F GROUP BY B",
         "INSERT INTO T (ID, K, V) SELECT B, 50 - 2 * B, COUNT(*) FROM F GROUP BY B ORDER BY B LIMIT 3", 3},
        // A join's distinct rows, the same way.
        {"INSERT INTO T (ID, K) SELECT DISTINCT F.B, 50 - 2 * F.B FROM F, D WHERE F.G = D.ID",
         "INSERT INTO T (ID, K) SELECT DISTINCT F.B, 50 - 2 * F.B FROM F, D WHERE F.G = D.ID "
         "ORDER BY F.B LIMIT 4",
         2},
    };
    for (const TBreakCase& item : cases) {
        SCOPED_TRACE(item.Sql);
        ResetTarget();
        const std::string outcome =
            Insert(item.Sql + " COMMIT INTERVAL " + std::to_string(item.Interval));
        EXPECT_TRUE(outcome.starts_with("ERROR")) << outcome;
        EXPECT_FALSE(Dbs.Db.Directory.InTransaction());
        Oracle(item.Kept);
        ExpectTableAsSqlite("T");
    }
}

TEST_F(TarnSqlPlannerInsertSelectWalk, AutoIncrementNumbersFollowTheResultsOrder)
{
    for (const std::string& sql : {
             std::string("INSERT INTO TI (K, N) SELECT ID, C FROM F ORDER BY C DESC, ID"),
             std::string("INSERT INTO TI (K, N) SELECT DISTINCT B, 'b' FROM F ORDER BY B"),
             std::string("INSERT INTO TI (K) SELECT D.ID FROM F, D WHERE F.G = D.ID GROUP BY D.ID"),
             std::string("INSERT INTO TI (K, N) SELECT K, N FROM TI WHERE N IS NOT NULL ORDER BY N DESC, K"),
         }) {
        SCOPED_TRACE(sql);
        const std::string plan = Insert(sql);
        EXPECT_NE(plan.find(ResultRun), std::string::npos) << plan;
        Oracle(sql);
        ExpectTableAsSqlite("TI");
    }
}

TEST_F(TarnSqlPlannerInsertSelectWalk, ProgressClimbsToOneHundredOnce)
{
    Dbs.Db.Session.SetProgressSteps(10);
    TLocalQueryStatement statement(Dbs.Db.Directory);
    std::vector<int32_t> reported;
    statement.ProgressHandler = [&](int32_t percent, bool&) { reported.push_back(percent); };
    statement.Prepare("INSERT INTO T (ID, K, V, N) SELECT ID, ID + 1000, V, C FROM F ORDER BY C");
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected, TShape{}.FactRows);
    // The SELECT's own reports come first, the INSERT's after them.
    std::vector<int32_t> climb;
    for (int32_t percent = 10; percent <= 100; percent += 10)
        climb.push_back(percent);
    std::vector<int32_t> expected = climb;
    expected.insert(expected.end(), climb.begin(), climb.end());
    EXPECT_EQ(reported, expected);
}

} // namespace
} // namespace tarn::test::sqlplanner
