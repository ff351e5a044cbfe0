// A statement that reads one table has its walk decide the row condition a
// bitmap word of records at a time and hand only the records it holds for.
// The answers stay sqlite3's and those of the row-by-row test, for
// conditions that keep few records and most, on NULLs, texts, arithmetic,
// OR and NOT, beside an index's filter and under an INSERT ... SELECT, over
// a table of several transfers with deleted records, after changes by this
// session and by another process; and the plan counts only the records
// handed as read.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/sql/DataQuery.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

TShape WalkShape()
{
    TShape shape;
    shape.FactRows = 4000;
    shape.DimensionRows = 40;
    shape.SecondFactRows = 10;
    return shape;
}

const std::vector<TDialects>& Statements()
{
    static const std::vector<TDialects> statements = {
        {"SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3), COUNT(*) FROM F WHERE G = 7",
         "SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3), COUNT(*) FROM F WHERE G = 7"},
        {"SELECT COUNT(*), SUM(V) FROM F WHERE V > -150", "SELECT COUNT(*), SUM(V) FROM F WHERE V > -150"},
        {"SELECT ID, V FROM F WHERE G IS NULL OR V < 0", "SELECT ID, V FROM F WHERE G IS NULL OR V < 0"},
        {"SELECT G, COUNT(*), SUM(V) FROM F WHERE S LIKE '%a%' GROUP BY G",
         "SELECT G, COUNT(*), SUM(V) FROM F WHERE S LIKE '%a%' GROUP BY G"},
        {"SELECT DISTINCT G FROM F WHERE NOT (V BETWEEN 0 AND 500)",
         "SELECT DISTINCT G FROM F WHERE NOT (V BETWEEN 0 AND 500)"},
        {"SELECT ID, S, V FROM F WHERE C > 'c' AND G > 3 ORDER BY V DESC, ID TOP 7",
         "SELECT ID, S, V FROM F WHERE C > 'c' AND G > 3 ORDER BY V DESC, ID LIMIT 7", true},
        {"SELECT COUNT(*), SUM(V) FROM F WHERE A BETWEEN 3 AND 9 AND V < 100",
         "SELECT COUNT(*), SUM(V) FROM F WHERE A BETWEEN 3 AND 9 AND V < 100"},
        {"SELECT SUM(V), MIN(ID) FROM F WHERE G IN (2, 5, 11) AND S IS NOT NULL",
         "SELECT SUM(V), MIN(ID) FROM F WHERE G IN (2, 5, 11) AND S IS NOT NULL"},
        {"SELECT COUNT(*), SUM(V) FROM F WHERE V > 5000", "SELECT COUNT(*), SUM(V) FROM F WHERE V > 5000"},
        {"SELECT ID FROM F WHERE V + G = 100", "SELECT ID FROM F WHERE V + G = 100"},
    };
    return statements;
}

// The statement's rows, the walk deciding its row condition or not; a
// failure is one line "ERROR code text".
TRows Rows(TDifferentialDatabases& dbs, const std::string& sql, bool inWalk, TStatementPlan* plan = nullptr)
{
    try {
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.Options.DecidesRowsInWalk = inWalk;
        statement.Options.RecordPlan = plan != nullptr;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        if (plan)
            *plan = statement.Queries.front()->Plan;
        return result ? TDifferentialDatabases::Rows(*result) : TRows{};
    } catch (const ETarnEngineError& error) {
        return {"ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra};
    }
}

void ExpectAnswers(TDifferentialDatabases& dbs)
{
    for (const TDialects& statement : Statements()) {
        SCOPED_TRACE(statement.Tarn);
        const TRows walked = Rows(dbs, statement.Tarn, true);
        EXPECT_EQ(walked, Rows(dbs, statement.Tarn, false));
        const TRows sqlite = dbs.Sqlite(statement.Sqlite);
        EXPECT_TRUE(SameAnswer(statement, walked, sqlite)) << "tarn " << Shown(walked) << "\nsqlite3 " << Shown(sqlite);
    }
    // The rows an INSERT ... SELECT streams from the walk.
    dbs.Both("DELETE FROM X");
    dbs.Both("INSERT INTO X SELECT ID, V, C FROM F WHERE G = 9 OR V > 700");
    const char* const check = "SELECT COUNT(*), SUM(ID), SUM(N) FROM X";
    EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check));
}

TEST(TarnSqlPlannerWalkDecidedRows, AnswersAsSqliteAndAsTheRowByRowTestAfterChanges)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 2203);
    {
        SCOPED_TRACE("as loaded");
        ExpectAnswers(dbs);
    }
    for (const char* change : {"DELETE FROM F WHERE ID < 90", "DELETE FROM F WHERE ID BETWEEN 3000 AND 4400",
                               "DELETE FROM F WHERE B = 6", "UPDATE F SET G = 7, V = V - 3 WHERE B = 4",
                               "INSERT INTO F SELECT ID + 20000, A, B, G, V, S, C FROM F WHERE B = 2"})
        dbs.Both(change);
    {
        SCOPED_TRACE("after this session's changes");
        ExpectAnswers(dbs);
    }
    const std::vector<std::string> changes = {"DELETE FROM F WHERE ID > 7700", "UPDATE F SET G = 7 WHERE B = 5",
                                              "UPDATE F SET V = NULL, S = 'xa' WHERE B = 8"};
    ChangeInAnotherProcess(dbs.Tables.Path(), changes);
    for (const std::string& change : changes) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, change.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    {
        SCOPED_TRACE("after another process's changes");
        ExpectAnswers(dbs);
    }
}

// Only the records the condition holds for reach the statement's rows;
// without the walk's decision every record is read and tested.
TEST(TarnSqlPlannerWalkDecidedRows, TheWalkHandsOnlyTheRecordsTheConditionHoldsFor)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 2203);
    const int64_t records = std::stoll(dbs.Tarn("SELECT COUNT(*) FROM F").front());
    for (const char* sql : {"SELECT SUM(V) FROM F WHERE G = 7", "SELECT ID, S FROM F WHERE S LIKE 'a%' AND V < 300",
                            "SELECT G, COUNT(*) FROM F WHERE V < 0 GROUP BY G"}) {
        SCOPED_TRACE(sql);
        TStatementPlan walked;
        TStatementPlan tested;
        EXPECT_EQ(Rows(dbs, sql, true, &walked), Rows(dbs, sql, false, &tested));
        EXPECT_EQ(tested.RowsRead, records);
        EXPECT_EQ(walked.RowsRead, walked.RowsTested);
        EXPECT_LT(walked.RowsRead, records / 2);
    }
}

// A statement prepared once and run again with other values: each run's
// condition is decided afresh, though its program may stand where the last
// one stood and the cursor still holds the same records.
TEST(TarnSqlPlannerWalkDecidedRows, ARunAgainDecidesItsOwnCondition)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 2203);
    TLocalQueryStatement statement(dbs.Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT COUNT(*), SUM(ID) FROM F WHERE V < ?");
    for (const int32_t value : {40, 2, 700, -150, 40, 900}) {
        SCOPED_TRACE(value);
        TDataCursor* result = statement.Execute({sqljoins::IntegerParameter(value)});
        ASSERT_NE(result, nullptr);
        const std::string where = " FROM F WHERE V < " + std::to_string(value);
        EXPECT_EQ(TDifferentialDatabases::Rows(*result), dbs.Sqlite("SELECT COUNT(*), SUM(ID)" + where));
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
