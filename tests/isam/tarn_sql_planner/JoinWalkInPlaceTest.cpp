// Read-only walks hand each record where the cursor holds it, to the
// aggregate fold, the group fold, the result rows and every join form. The
// answers stay sqlite3's for joins of two and three tables in every FROM
// order, with and without NOJOINOPTIMIZE, outer joins, NULLs, duplicate keys
// and an empty table, over tables of several transfers with deleted
// records, after changes by this session and by another process; and a
// cursor's in-place steps place it as its copying steps do.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/engine/DataCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

// Enough rows of F for a walk to read them in several transfers.
TShape WalkShape()
{
    TShape shape;
    shape.FactRows = 4000;
    shape.DimensionRows = 40;
    shape.SecondFactRows = 1500;
    return shape;
}

// An inner join whose tables may stand in any order in FROM.
struct TInnerJoin {
    std::vector<std::string> Tables;
    std::string Where;
    std::string Select;
    std::string GroupBy;
    // The select list as sqlite3 writes it, where it differs.
    std::string SqliteSelect;
};

const std::vector<TInnerJoin>& InnerJoins()
{
    static const std::vector<TInnerJoin> joins = {
        {{"F", "D"}, "F.G = D.ID", "D.CAT, COUNT(*), SUM(F.V), MIN(F.A), MAX(F.V - F.B)", "D.CAT", ""},
        {{"H", "F", "D"},
         "H.FID = F.ID AND F.G = D.ID",
         "D.CAT, COUNT(*), SUM(H.W), SUM(F.V * 2 + F.B)",
         "D.CAT",
         ""},
        {{"H", "F", "P"},
         "H.FID = F.ID AND H.PID = P.ID",
         "COUNT(*), SUM(P.PW), SUM(IF(F.B = 3 THEN F.V ELSE H.W))",
         "",
         "COUNT(*), SUM(P.PW), SUM(CASE WHEN F.B = 3 THEN F.V ELSE H.W END)"},
        // Duplicate keys on both sides.
        {{"F", "D"}, "F.B = D.CAT", "COUNT(*), SUM(F.V + D.ID), COUNT(F.A)", "", ""},
        // An empty side.
        {{"F", "DE"}, "F.G = DE.ID", "COUNT(*)", "", ""},
        {{"H", "F", "DE"}, "H.FID = F.ID AND F.G = DE.ID", "COUNT(*)", "", ""},
        // Rows, not a fold.
        {{"F", "D"}, "F.G = D.ID AND F.V > 500", "F.ID, D.NAME, F.S", "", ""},
        {{"H", "F", "D"}, "H.FID = F.ID AND F.G = D.ID AND H.W < 20", "H.ID, F.ID, D.CAT", "", ""},
    };
    return joins;
}

// The statements FROM orders and written forms do not multiply.
const std::vector<TDialects>& OtherForms()
{
    static const std::vector<TDialects> forms = {
        {"SELECT COUNT(*), SUM(H.W) FROM H LEFT JOIN F ON H.FID = F.ID WHERE F.ID IS NULL",
         "SELECT COUNT(*), SUM(H.W) FROM H LEFT JOIN F ON H.FID = F.ID WHERE F.ID IS NULL"},
        {"SELECT D.CAT, COUNT(F.ID), SUM(F.V) FROM D LEFT JOIN F ON F.G = D.ID GROUP BY D.CAT",
         "SELECT D.CAT, COUNT(F.ID), SUM(F.V) FROM D LEFT JOIN F ON F.G = D.ID GROUP BY D.CAT"},
        {"SELECT COUNT(*), COUNT(DE.ID) FROM F LEFT JOIN DE ON F.G = DE.ID",
         "SELECT COUNT(*), COUNT(DE.ID) FROM F LEFT JOIN DE ON F.G = DE.ID"},
        {"SELECT COUNT(*), SUM(F.V), SUM(D.ID) FROM H JOIN F ON H.FID = F.ID LEFT JOIN D ON F.G = D.ID",
         "SELECT COUNT(*), SUM(F.V), SUM(D.ID) FROM H JOIN F ON H.FID = F.ID LEFT JOIN D ON F.G = D.ID"},
        {"SELECT SUM(IF(B = 3 THEN V ELSE A)), COUNT(A), COUNT(*) FROM F",
         "SELECT SUM(CASE WHEN B = 3 THEN V ELSE A END), COUNT(A), COUNT(*) FROM F"},
        {"SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3), COUNT(*) FROM F WHERE G = 7",
         "SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3), COUNT(*) FROM F WHERE G = 7"},
        {"SELECT G, COUNT(*), SUM(V), MIN(A) FROM F GROUP BY G", "SELECT G, COUNT(*), SUM(V), MIN(A) FROM F GROUP BY G"},
        {"SELECT ID, V FROM F WHERE A IS NULL", "SELECT ID, V FROM F WHERE A IS NULL"},
    };
    return forms;
}

std::string Joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

// Every statement: each inner join in each FROM order, and the other forms;
// each with and without NOJOINOPTIMIZE.
std::vector<TDialects> Statements()
{
    std::vector<TDialects> statements;
    for (const TInnerJoin& join : InnerJoins()) {
        std::vector<std::string> order = join.Tables;
        std::sort(order.begin(), order.end());
        do {
            const std::string tail = " FROM " + Joined(order, ", ") + " WHERE " + join.Where +
                                     (join.GroupBy.empty() ? "" : " GROUP BY " + join.GroupBy);
            const std::string& sqliteSelect = join.SqliteSelect.empty() ? join.Select : join.SqliteSelect;
            statements.push_back({"SELECT " + join.Select + tail, "SELECT " + sqliteSelect + tail});
        } while (std::next_permutation(order.begin(), order.end()));
    }
    statements.insert(statements.end(), OtherForms().begin(), OtherForms().end());
    const size_t written = statements.size();
    for (size_t i = 0; i < written; ++i)
        statements.push_back(WrittenOrder(statements[i]));
    return statements;
}

void ExpectSqliteAnswers(TDifferentialDatabases& dbs)
{
    for (const TDialects& statement : Statements()) {
        SCOPED_TRACE(statement.Tarn);
        const TRows tarn = dbs.Tarn(statement.Tarn);
        const TRows sqlite = dbs.Sqlite(statement.Sqlite);
        EXPECT_TRUE(SameAnswer(statement, tarn, sqlite)) << "tarn " << Shown(tarn) << "\nsqlite3 " << Shown(sqlite);
    }
}

TEST(TarnSqlPlannerJoinWalk, JoinsAndFoldsAnswerAsSqliteInEveryOrderAfterChanges)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 1167);
    {
        SCOPED_TRACE("as loaded");
        ExpectSqliteAnswers(dbs);
    }
    // This session: deleted records at both ends, a long run and scattered,
    // changed values (keys among them) and records appended.
    for (const char* change : {"DELETE FROM F WHERE ID < 60", "DELETE FROM F WHERE ID BETWEEN 3000 AND 4200",
                               "DELETE FROM H WHERE W < 6", "UPDATE F SET G = G + 1, V = V - 3 WHERE B = 4",
                               "INSERT INTO F SELECT ID + 20000, A, B, G, V, S, C FROM F WHERE B = 2"})
        dbs.Both(change);
    {
        SCOPED_TRACE("after this session's changes");
        ExpectSqliteAnswers(dbs);
    }
    // Another process, while this session's tables stay open.
    const std::vector<std::string> changes = {"DELETE FROM F WHERE ID > 7700",
                                              "UPDATE F SET V = V + 11, A = NULL WHERE B = 5",
                                              "DELETE FROM D WHERE ID = 3", "UPDATE H SET FID = NULL WHERE W = 7"};
    ChangeInAnotherProcess(dbs.Tables.Path(), changes);
    for (const std::string& change : changes) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, change.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    {
        SCOPED_TRACE("after another process's changes");
        ExpectSqliteAnswers(dbs);
    }
}

// The tables of one statement's plan block, in the printed order, each with
// the way it is reached.
std::vector<std::pair<std::string, std::string>> PlanTables(const std::string& output)
{
    std::vector<std::pair<std::string, std::string>> tables;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("plan\ttable "))
            continue;
        const size_t name = std::string("plan\ttable ").size();
        const size_t tab = line.find('\t', name);
        const size_t end = line.find('\t', tab + 1);
        tables.emplace_back(line.substr(name, tab - name), line.substr(tab + 1, end - tab - 1));
    }
    return tables;
}

std::string PlanOf(TDifferentialDatabases& dbs, const std::string& sql)
{
    const std::string file = dbs.Results.File("plan.sql");
    std::ofstream(file, std::ios::binary) << sql << ";\n";
    return RunCommand(Quoted(TarnCtlPath()) + " sql --plan " + Quoted(dbs.Tables.Path()) + " " + Quoted(file) +
                      " 2>&1 </dev/null")
        .Output;
}

TEST(TarnSqlPlannerJoinWalk, PlansNameEachTableOnceAndKeepTheWrittenOrderWhenAsked)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 1168);
    const TInnerJoin& join = InnerJoins()[1];
    std::vector<std::string> order = join.Tables;
    std::sort(order.begin(), order.end());
    // Every FROM order, with and without NOJOINOPTIMIZE: each table once,
    // one driving.
    do {
        for (const bool written : {false, true}) {
            const std::string sql = "SELECT " + join.Select + " FROM " + Joined(order, ", ") + " WHERE " +
                                    join.Where + " GROUP BY " + join.GroupBy + (written ? " NOJOINOPTIMIZE" : "");
            SCOPED_TRACE(sql);
            const std::string output = PlanOf(dbs, sql);
            const auto tables = PlanTables(output);
            ASSERT_EQ(tables.size(), 3u) << output;
            EXPECT_EQ(tables[0].second, "driving") << output;
            std::vector<std::string> named;
            for (size_t i = 0; i < tables.size(); ++i) {
                named.push_back(tables[i].first);
                if (i > 0) {
                    EXPECT_NE(tables[i].second, "driving") << output;
                }
            }
            std::sort(named.begin(), named.end());
            EXPECT_EQ(named, (std::vector<std::string>{"D", "F", "H"})) << output;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    // Joins written link by link stand in the written order when asked.
    const std::vector<std::pair<std::string, std::vector<std::string>>> chains = {
        {"H JOIN F ON H.FID = F.ID JOIN D ON F.G = D.ID", {"H", "F", "D"}},
        {"D JOIN F ON F.G = D.ID JOIN H ON H.FID = F.ID", {"D", "F", "H"}},
        {"F JOIN H ON H.FID = F.ID JOIN D ON F.G = D.ID", {"F", "H", "D"}},
        {"F JOIN D ON F.G = D.ID JOIN H ON H.FID = F.ID", {"F", "D", "H"}},
    };
    for (const auto& [from, written] : chains) {
        const std::string sql = "SELECT " + join.Select + " FROM " + from + " GROUP BY " + join.GroupBy;
        SCOPED_TRACE(sql);
        const std::string output = PlanOf(dbs, sql + " NOJOINOPTIMIZE");
        std::vector<std::string> named;
        for (const auto& [name, way] : PlanTables(output))
            named.push_back(name);
        EXPECT_EQ(named, written) << output;
        // And the same answer either way, sqlite3's.
        const TDialects both{sql, sql};
        EXPECT_TRUE(SameAnswer(both, dbs.Tarn(sql), dbs.Sqlite(sql)));
        EXPECT_TRUE(SameAnswer(both, dbs.Tarn(sql + " NOJOINOPTIMIZE"), dbs.Sqlite(sql)));
    }
}

TEST(TarnSqlPlannerJoinWalk, InPlaceStepsHandTheBytesAndPlacesOfCopyingSteps)
{
    TDifferentialDatabases dbs;
    dbs.Load(WalkShape(), 1169);
    for (const char* change : {"DELETE FROM F WHERE ID < 30", "DELETE FROM F WHERE ID BETWEEN 2000 AND 2600",
                               "DELETE FROM F WHERE V < -100", "DELETE FROM F WHERE ID > 7950"})
        dbs.Both(change);
    // One walk after the other: the read-ahead a walk steps within is the
    // file's, and two walks taking turns would each break the other's run.
    const auto cursor = dbs.Db.Open("F");
    cursor->SetIndexNumber(RecordOrderIndex);
    const size_t stored = cursor->GetRecordSize();
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    std::vector<std::vector<uint8_t>> copied;
    std::vector<int32_t> places;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        copied.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(stored));
        places.push_back(cursor->GetRecordNumber());
    }
    ASSERT_EQ(static_cast<int32_t>(copied.size()), cursor->GetRecordCount());
    cursor->SetToBegin();
    size_t rows = 0;
    int heldInPlace = 0;
    for (;;) {
        const uint8_t* row = cursor->NextRecordInPlace();
        if (row) {
            ++heldInPlace;
        } else if (cursor->GetNextRecord(record.data()) == 0) {
            row = record.data();
        } else {
            break;
        }
        SCOPED_TRACE("row " + std::to_string(rows + 1));
        ASSERT_LT(rows, copied.size());
        ASSERT_EQ(std::memcmp(row, copied[rows].data(), stored), 0);
        ASSERT_EQ(cursor->GetRecordNumber(), places[rows]);
        ++rows;
        ASSERT_EQ(cursor->GetRecordNumber(), static_cast<int32_t>(rows));
    }
    EXPECT_EQ(rows, copied.size());
    EXPECT_EQ(cursor->NextRecordInPlace(), nullptr);
    // Most steps of a walk over several transfers stay in place.
    EXPECT_GT(heldInPlace, static_cast<int>(rows / 2));
}

} // namespace
} // namespace tarn::test::sqlplanner
