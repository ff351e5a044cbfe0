// A statement's unnamed result in memory is left, emptied, as the session's
// spare result at its last close: the next fresh statement whose result has
// the same definition takes it instead of making two files and removing
// them again. The rows stay sqlite3's whatever another process or this
// session does between the statements; a result of another definition, a
// transaction, a table made or opened under the spare's name, and the
// session's end each make the files anew or remove them; and the spare is
// no table of the in-memory database.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/base/DiskFiles.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 1500;

class TarnSqlSpeedSpareResult : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE INDEX T_K ON T (K)");
        Dbs.OracleOnly("BEGIN");
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs.AppendBoth(*cursor, record, "T", {i, i * 7919 % 300, i * 3});
        Dbs.OracleOnly("COMMIT");
        cursor->CloseCursor();
    }

    // The rows of a statement prepared, run and closed here, sorted.
    TRows Fresh(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        EXPECT_NE(result, nullptr);
        TRows rows = result ? IntegerRows(*result) : TRows{};
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The in-memory database's result counts, as the session holds it.
    struct TCounts {
        uint64_t Made = 0;
        uint64_t Reused = 0;
    };
    TCounts Counts()
    {
        TDataDirectory& memory = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
        const TCounts counts{memory.ResultTablesMade(), memory.ResultTablesReused()};
        Dbs.Db.Session.CloseDirectory(&memory);
        return counts;
    }

    TJoinDatabases Dbs;
};

const char* const kCount = "SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199";
const char* const kTop = "SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5";

std::string SqliteTop() { return "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 5"; }

TEST_F(TarnSqlSpeedSpareResult, FreshStatementsOfOneDefinitionMakeTheirResultOnce)
{
    const TCounts before = Counts();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Fresh(kCount), Dbs.Sqlite(kCount));
        EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    }
    const TCounts after = Counts();
    // Two definitions take the one spare in turn: each statement makes its
    // result anew.
    EXPECT_EQ(after.Made - before.Made, 10u);
    EXPECT_EQ(after.Reused - before.Reused, 0u);
    EXPECT_EQ(Fresh(kCount), Dbs.Sqlite(kCount));
    for (int run = 0; run < 5; ++run)
        EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const TCounts again = Counts();
    // One definition: the first makes it, the others take the spare.
    EXPECT_EQ(again.Made - after.Made, 2u);
    EXPECT_EQ(again.Reused - after.Reused, 4u);
}

TEST_F(TarnSqlSpeedSpareResult, ChangesBetweenTheStatementsAreSeen)
{
    EXPECT_EQ(Fresh(kCount), Dbs.Sqlite(kCount));
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const TCounts before = Counts();
    // Another process changes the rows, this session too, another process
    // adds an index and restructures the table: every statement after
    // sees them and takes the spare all the same.
    Dbs.OtherProcess("UPDATE T SET K = 150 WHERE ID <= 40");
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.Both("UPDATE T SET K = 5000 WHERE ID = 77");
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.OtherProcess("DELETE FROM T WHERE ID = 77");
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.OtherProcess("CREATE INDEX T_V ON T (V)");
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.OtherProcess("ALTER TABLE T ADD W INTEGER");
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_EQ(Counts().Reused - before.Reused, 5u);
}

TEST_F(TarnSqlSpeedSpareResult, AHeldResultIsNotTaken)
{
    // A prepared statement keeps its result open between its runs: fresh
    // statements of its definition beside it make their own.
    TLocalQueryStatement held(Dbs.Db.Directory);
    held.SetMaxRowCount(-1);
    held.Prepare(kTop);
    TDataCursor* result = held.Execute();
    ASSERT_NE(result, nullptr);
    const TRows expected = Dbs.Sqlite(SqliteTop());
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Fresh(kTop), expected);
    TRows rows = IntegerRows(*result);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
    result = held.Execute();
    ASSERT_NE(result, nullptr);
    rows = IntegerRows(*result);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
}

TEST_F(TarnSqlSpeedSpareResult, InsideATransactionResultsAreMadeAnew)
{
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.Db.Directory.BeginTransaction();
    const TCounts before = Counts();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    Dbs.Db.Directory.RollbackTransaction();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const TCounts after = Counts();
    EXPECT_EQ(after.Made + after.Reused - before.Made - before.Reused, 4u);
}

TEST_F(TarnSqlSpeedSpareResult, TheSpareIsNoTableOfTheMemoryDatabaseAndGoesWithTheSession)
{
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    TDataDirectory& memory = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
    ASSERT_TRUE(memory.HasSpareResult());
    std::vector<std::string> names;
    memory.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    // The next free name is the spare's; nothing of that name exists.
    const std::string spare = memory.MakeTempTableName(true);
    EXPECT_TRUE(EngineFileExists(memory.Path() + spare, true));
    EXPECT_FALSE(memory.TableExists(spare.substr(0, spare.size() - 4), true));
    Dbs.Db.Session.CloseDirectory(&memory);
    // A table made under its name in memory removes the spare first.
    {
        TDataDirectory& again = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
        TTableDefinition definition;
        TFieldDescriptor field;
        field.FieldNo = 1;
        field.FieldName.Set("A");
        field.DataType = TEngineDataType::edtInteger;
        SetStoredSize(field);
        definition.Fields.push_back(field);
        definition.AllowNoPrimaryKey = true;
        TDataCursor made(again);
        made.SetTableName(spare.substr(0, spare.size() - 4));
        made.SetInMemory(true);
        made.SetExclusive(true);
        made.CreateTable(definition);
        EXPECT_FALSE(again.HasSpareResult());
        made.OpenCursor();
        EXPECT_EQ(made.FieldCount, 1);
        made.CloseCursor();
        made.DeleteTable();
        Dbs.Db.Session.CloseDirectory(&again);
    }
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    // A session of its own: the spare's files go when it ends.
    std::string name;
    {
        TDataSession session;
        TDataDirectory& tables = session.OpenDirectory(std::string(), Dbs.Tables.Path());
        {
            TLocalQueryStatement statement(tables);
            statement.SetMaxRowCount(-1);
            statement.Prepare(kTop);
            TDataCursor* result = statement.Execute();
            ASSERT_NE(result, nullptr);
            TRows rows = IntegerRows(*result);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, Dbs.Sqlite(SqliteTop()));
        }
        TDataDirectory& last = session.OpenDirectory(MemoryDatabaseName, std::string());
        ASSERT_TRUE(last.HasSpareResult());
        name = last.Path() + last.MakeTempTableName(true);
        session.CloseDirectory(&last);
        EXPECT_TRUE(EngineFileExists(name, true));
        session.CloseDirectory(&tables);
    }
    EXPECT_FALSE(EngineFileExists(name, true));
}

} // namespace
} // namespace tarn::test::sqljoins
