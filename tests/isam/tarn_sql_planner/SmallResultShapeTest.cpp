// Small SELECTs (point look-ups by the key and by a secondary index, LIKE
// prefix rows, TOP n through an index, range aggregates, a join of a few
// rows, GROUP BY over a tiny filtered set) made statement after statement:
// their rows and row order against sqlite3, and the result's column names,
// types and sizes, the same the first time, when the files are reused, and
// after a second session changes the table between two runs. A live result
// edited through its cursor, and a canned one edited and refreshed, keep
// what sqlite3 says of the same change.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/engine/FieldDescriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

// A small statement, and its result's visible columns as "NAME TYPE SIZE".
struct TShapeCase {
    TDialects Statement;
    std::vector<std::string> Columns;
};

const std::vector<TShapeCase> kCases = {
    {{"SELECT V, NAME FROM T WHERE ID = 17", "SELECT V, NAME FROM T WHERE ID = 17", true},
     {"V 6 0", "NAME 1 12"}},
    {{"SELECT ID, K FROM T WHERE NAME = 'key33'", "SELECT ID, K FROM T WHERE NAME = 'key33'", true},
     {"ID 6 0", "K 6 0"}},
    {{"SELECT NAME, ID FROM T WHERE NAME LIKE 'key4%' ORDER BY NAME",
      "SELECT NAME, ID FROM T WHERE NAME LIKE 'key4%' ORDER BY NAME", true},
     {"NAME 1 12", "ID 6 0"}},
    {{"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 5", true},
     {"ID 6 0", "K 6 0"}},
    {{"SELECT COUNT(*) AS N, SUM(V) AS S, MAX(K) AS HIGH FROM T WHERE K BETWEEN 10 AND 30",
      "SELECT COUNT(*) AS N, SUM(V) AS S, MAX(K) AS HIGH FROM T WHERE K BETWEEN 10 AND 30", true},
     {"N 6 0", "S 18 0", "HIGH 6 0"}},
    {{"SELECT T.ID, J.W FROM T, J WHERE T.ID BETWEEN 10 AND 14 AND T.D = J.ID ORDER BY T.ID",
      "SELECT T.ID, J.W FROM T, J WHERE T.ID BETWEEN 10 AND 14 AND T.D = J.ID ORDER BY T.ID", true},
     {"ID 6 0", "W 6 0"}},
    {{"SELECT V, COUNT(*) AS N, SUM(K) AS S FROM T WHERE ID BETWEEN 20 AND 29 GROUP BY V",
      "SELECT V, COUNT(*) AS N, SUM(K) AS S FROM T WHERE ID BETWEEN 20 AND 29 GROUP BY V ORDER BY V", true},
     {"V 6 0", "N 6 0", "S 18 0"}},
    {{"SELECT ID FROM T WHERE ID = 1000", "SELECT ID FROM T WHERE ID = 1000", true}, {"ID 6 0"}},
};

class TSmallShapeFixture : public TDifferentialDatabases {
public:
    TSmallShapeFixture()
    {
        // Results in memory, as an unnamed small result is.
        Db.Session.SetPrivateDirectory("");
        Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, D INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Both("CREATE INDEX TK ON T (K)");
        Both("CREATE INDEX TNAME ON T (NAME)");
        Both("CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        for (int i = 1; i <= 80; ++i)
            Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 41) + ", " +
                 std::to_string(i % 4) + ", " + std::to_string(i % 6 + 1) + ", 'key" + std::to_string(i) + "')");
        for (int i = 1; i <= 6; ++i)
            Both("INSERT INTO J VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
        // Files written within the last second cannot prove themselves
        // unwritten by their times: the reuse of what was read starts once
        // they settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }

    // The visible columns of the statement's result.
    std::vector<std::string> Columns(const std::string& sql)
    {
        TLocalQueryStatement statement(Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        std::vector<std::string> columns;
        for (uint16_t n = 1; n <= result->FieldCount; ++n) {
            uint8_t bytes[FieldDescriptorSize];
            result->GetFieldDescriptor(n, bytes);
            const TFieldDescriptor field = TFieldDescriptor::FromBytes(bytes);
            if (!field.Hidden)
                columns.push_back(field.FieldName.Get() + " " + std::to_string(static_cast<int>(field.DataType)) +
                                  " " + std::to_string(field.DeclaredSize));
        }
        return columns;
    }

    void ExpectSame(const TShapeCase& shape, const std::string& when)
    {
        const TRows tarn = Tarn(shape.Statement.Tarn);
        const TRows sqlite = Sqlite(shape.Statement.Sqlite);
        EXPECT_TRUE(SameAnswer(shape.Statement, tarn, sqlite))
            << when << ": " << shape.Statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
        EXPECT_EQ(Columns(shape.Statement.Tarn), shape.Columns) << when << ": " << shape.Statement.Tarn;
    }

    void ExpectAllSame(const std::string& when)
    {
        for (const TShapeCase& shape : kCases)
            ExpectSame(shape, when);
    }

    // A statement of a second session of this process, mirrored in sqlite3.
    void SecondSession(const std::string& sql)
    {
        TDatabase other(Tables.Path());
        TLocalQueryStatement statement(other.Directory);
        statement.Prepare(sql);
        statement.Execute();
        char* error = nullptr;
        if (sqlite3_exec(Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }
};

class TarnSqlPlannerSmallResultShape : public ::testing::Test {};

// Each statement three times over unchanged files, then after each change of
// a second session twice: rows, order and columns as at the first run.
TEST_F(TarnSqlPlannerSmallResultShape, RowsAndColumnsHoldAcrossRunsAndChanges)
{
    TSmallShapeFixture fixture;
    fixture.ExpectAllSame("first run");
    fixture.ExpectAllSame("second run");
    fixture.ExpectAllSame("third run");
    const char* const changes[] = {
        "INSERT INTO T VALUES (200, 40, 2, 3, 'key4z')",
        "UPDATE T SET V = V + 5, NAME = 'key17b' WHERE ID = 17",
        "DELETE FROM T WHERE ID IN (12, 22, 33)",
        "UPDATE J SET W = W + 1 WHERE ID = 5",
        "DELETE FROM T WHERE K > 35",
    };
    for (const char* change : changes) {
        fixture.SecondSession(change);
        fixture.ExpectAllSame(std::string("after ") + change);
        fixture.ExpectAllSame(std::string("after ") + change + ", again");
    }
}

// A point look-up asked live is a cursor on the table: a row changed
// through it is what the next statement and sqlite3 see. A canned result
// edited in place keeps its edit through a refresh and leaves the table as
// it was.
TEST_F(TarnSqlPlannerSmallResultShape, ResultCursorsEditedAndRefreshed)
{
    TSmallShapeFixture fixture;
    const TShapeCase& point = kCases.front();
    fixture.ExpectSame(point, "before");
    {
        TLocalQueryStatement statement(fixture.Db.Directory);
        statement.RequestLive = true;
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT ID, V, NAME FROM T WHERE ID = 17");
        TDataCursor* result = statement.Execute();
        ASSERT_TRUE(statement.LiveResult);
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        ASSERT_EQ(result->GetNextRecord(record.data()), 0);
        const int32_t v = 99;
        result->SetFieldValue(2, record.data(), false, false, &v);
        result->ModifyRecord(record.data());
        result->Refresh();
        result->SetToBegin();
        ASSERT_EQ(result->GetNextRecord(record.data()), 0);
        bool isNull = true;
        int32_t seen = 0;
        result->GetFieldValue(2, record.data(), isNull, &seen);
        EXPECT_FALSE(isNull);
        EXPECT_EQ(seen, 99);
    }
    char* error = nullptr;
    sqlite3_exec(fixture.Oracle, "UPDATE T SET V = 99 WHERE ID = 17", nullptr, nullptr, &error);
    sqlite3_free(error);
    fixture.ExpectAllSame("after the live edit");

    TLocalQueryStatement statement(fixture.Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5");
    TDataCursor* result = statement.Execute();
    ASSERT_FALSE(statement.LiveResult);
    std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    const int32_t k = -7;
    result->SetFieldValue(2, record.data(), false, false, &k);
    result->ModifyRecord(record.data());
    result->Refresh();
    std::vector<int32_t> keys;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
        bool isNull = true;
        int32_t value = 0;
        result->GetFieldValue(2, record.data(), isNull, &value);
        keys.push_back(value);
    }
    const TRows top = fixture.Sqlite("SELECT K FROM T ORDER BY K DESC, ID LIMIT 5");
    ASSERT_EQ(keys.size(), top.size());
    EXPECT_EQ(keys.front(), -7);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_EQ(std::to_string(keys[i]), top[i]);
    fixture.ExpectAllSame("after the canned edit");
}

} // namespace
} // namespace tarn::test::sqlplanner
