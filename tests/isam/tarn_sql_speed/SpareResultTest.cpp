// A statement's unnamed result in memory is left, emptied, as the session's
// spare result at its last close: the next fresh statement whose result has
// the same definition takes it instead of making two files and removing
// them again. The rows stay sqlite3's whatever another process or this
// session does between the statements; a result of another definition, a
// transaction, a table made or opened under the spare's name, and the
// session's end each make the files anew or remove them. While spare, its
// files are out of the process's file registry: no session lists, opens or
// tests it, its name is free to anyone, and nothing of it is left when the
// session, its in-memory database or the engine goes. A result still in
// use, or changed by its holder, is never taken.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/KeyedTable.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/FileList.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 1500;

class TarnSqlSpeedSpareResult : public ::testing::Test {
protected:
    void SetUp() override { FillKeyedTable(Dbs, kRows, 300); }

    // The rows of a statement prepared, run and closed here (in the test's
    // database unless another is given), sorted.
    TRows Fresh(const std::string& sql, TDataDirectory* directory = nullptr)
    {
        TLocalQueryStatement statement(directory ? *directory : Dbs.Db.Directory);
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

// Every file of the in-memory database the process holds, sorted.
std::vector<std::string> MemoryFiles()
{
    std::vector<std::string> names;
    ListFileNames(names, "*", true, true);
    std::sort(names.begin(), names.end());
    return names;
}

// The tables a session lists in its in-memory database, sorted.
std::vector<std::string> MemoryTables(TDataSession& session)
{
    TDataDirectory& memory = session.OpenDirectory(MemoryDatabaseName, std::string());
    std::vector<std::string> names;
    memory.GetTableNames(names);
    session.CloseDirectory(&memory);
    std::sort(names.begin(), names.end());
    return names;
}

// The engine error code of opening an in-memory table by name in the
// session, 0 when it opens.
int OpenCode(TDataSession& session, const std::string& name)
{
    TDataDirectory& memory = session.OpenDirectory(MemoryDatabaseName, std::string());
    int code = 0;
    {
        TDataCursor cursor(memory);
        cursor.SetTableName(name);
        cursor.SetInMemory(true);
        try {
            cursor.OpenCursor();
            cursor.CloseCursor();
        } catch (const ETarnEngineError& error) {
            code = error.ErrorCode;
        }
    }
    session.CloseDirectory(&memory);
    return code;
}

// One whole-number column A, without a primary key.
TTableDefinition OneColumnTable()
{
    TTableDefinition definition;
    TFieldDescriptor field;
    field.FieldNo = 1;
    field.FieldName.Set("A");
    field.DataType = TEngineDataType::edtInteger;
    SetStoredSize(field);
    definition.Fields.push_back(field);
    definition.AllowNoPrimaryKey = true;
    return definition;
}

// A one-column table of the in-memory database, made and left closed.
void MakeMemoryTable(TDataSession& session, const std::string& name)
{
    TDataDirectory& memory = session.OpenDirectory(MemoryDatabaseName, std::string());
    const TTableDefinition definition = OneColumnTable();
    {
        TDataCursor made(memory);
        made.SetTableName(name);
        made.SetInMemory(true);
        made.SetExclusive(true);
        made.CreateTable(definition);
    }
    session.CloseDirectory(&memory);
}

void DropMemoryTable(TDataSession& session, const std::string& name)
{
    TDataDirectory& memory = session.OpenDirectory(MemoryDatabaseName, std::string());
    {
        TDataCursor cursor(memory);
        cursor.SetTableName(name);
        cursor.SetInMemory(true);
        cursor.DeleteTable();
    }
    session.CloseDirectory(&memory);
}

// The spare's table name (without the extension), empty without one.
std::string SpareName(TDataSession& session)
{
    TDataDirectory& memory = session.OpenDirectory(MemoryDatabaseName, std::string());
    std::string name = memory.SpareResultName();
    session.CloseDirectory(&memory);
    if (name.size() > 4)
        name.resize(name.size() - 4);
    return name;
}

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

// The result's sort count shows whether rows written in order were sorted
// again: a spare taken for the next result counts that result's sorts only.
TEST_F(TarnSqlSpeedSpareResult, ATakenSpareCountsOnlyItsOwnResultsSorts)
{
    const auto sorts = [this](const TStatementOptions& options) {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = options;
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT ID, V FROM T ORDER BY V DESC, ID TOP 5");
        return statement.Execute()->Table->DataFile().SortCount();
    };
    TStatementOptions wholeSort;
    wholeSort.MaxHeldBytes = 0;
    const TCounts before = Counts();
    EXPECT_EQ(sorts(wholeSort), 1);
    EXPECT_EQ(sorts(wholeSort), 1);
    EXPECT_EQ(sorts({}), 0);
    EXPECT_EQ(Counts().Reused - before.Reused, 2u);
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
    const std::vector<std::string> files = MemoryFiles();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    TDataDirectory& memory = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
    ASSERT_TRUE(memory.HasSpareResult());
    std::vector<std::string> names;
    memory.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    // The next free name is the spare's; no file of the process has it.
    const std::string spare = memory.MakeTempTableName(true);
    EXPECT_EQ(spare, memory.SpareResultName());
    EXPECT_FALSE(EngineFileExists(memory.Path() + spare, true));
    EXPECT_FALSE(memory.TableExists(spare.substr(0, spare.size() - 4), true));
    EXPECT_EQ(MemoryFiles(), files);
    Dbs.Db.Session.CloseDirectory(&memory);
    // A table made under its name in memory removes the spare first.
    {
        TDataDirectory& again = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
        const TTableDefinition definition = OneColumnTable();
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
    EXPECT_EQ(MemoryFiles(), files);
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    // A session of its own: the spare goes when it ends, and never was a
    // file of the registry.
    {
        TDataSession session;
        TDataDirectory& tables = session.OpenDirectory(std::string(), Dbs.Tables.Path());
        EXPECT_EQ(Fresh(kTop, &tables), Dbs.Sqlite(SqliteTop()));
        EXPECT_FALSE(SpareName(session).empty());
        EXPECT_EQ(MemoryFiles(), files);
        session.CloseDirectory(&tables);
    }
    EXPECT_EQ(MemoryFiles(), files);
}

// The spare is no table of the memory database to any session, this one
// too: listings see what they saw before the statement, an open of its
// name fails as for a table that does not exist, and so does a test of it.
TEST_F(TarnSqlSpeedSpareResult, NoSessionSeesOrOpensTheSpare)
{
    TDataSession other;
    MakeMemoryTable(other, "KEPT");
    const std::vector<std::string> ownBefore = MemoryTables(Dbs.Db.Session);
    const std::vector<std::string> otherBefore = MemoryTables(other);
    EXPECT_EQ(ownBefore, std::vector<std::string>{"KEPT"});
    const std::vector<std::string> files = MemoryFiles();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const std::string spare = SpareName(Dbs.Db.Session);
    ASSERT_FALSE(spare.empty());
    EXPECT_EQ(MemoryTables(Dbs.Db.Session), ownBefore);
    EXPECT_EQ(MemoryTables(other), otherBefore);
    EXPECT_EQ(MemoryFiles(), files);
    const int absent = OpenCode(other, "NOSUCHTABLE");
    EXPECT_EQ(absent, TARN_OSENOENT);
    {
        TDataDirectory& memory = other.OpenDirectory(MemoryDatabaseName, std::string());
        EXPECT_FALSE(memory.TableExists(spare, true));
        other.CloseDirectory(&memory);
    }
    EXPECT_EQ(OpenCode(other, spare), absent);
    // The other session's look left the spare as it was: the next result
    // takes it.
    const TCounts before = Counts();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_EQ(Counts().Reused - before.Reused, 1u);
    EXPECT_EQ(SpareName(Dbs.Db.Session), spare);
    EXPECT_EQ(MemoryTables(other), otherBefore);
    // This session's open of the name fails as well, and the spare goes.
    EXPECT_EQ(OpenCode(Dbs.Db.Session, spare), absent);
    EXPECT_TRUE(SpareName(Dbs.Db.Session).empty());
    EXPECT_EQ(MemoryFiles(), files);
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_EQ(MemoryTables(Dbs.Db.Session), ownBefore);
    DropMemoryTable(other, "KEPT");
}

// The spare's name is free to anyone while it is spare: a table another
// session makes under it is its own, and the next result is made anew
// beside it.
TEST_F(TarnSqlSpeedSpareResult, ANameTakenMeanwhileIsLeftToItsTable)
{
    const std::vector<std::string> files = MemoryFiles();
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const std::string spare = SpareName(Dbs.Db.Session);
    ASSERT_FALSE(spare.empty());
    TDataSession other;
    MakeMemoryTable(other, spare);
    EXPECT_EQ(MemoryTables(other), std::vector<std::string>{spare});
    const TCounts before = Counts();
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    const TCounts after = Counts();
    EXPECT_EQ(after.Made - before.Made, 1u);
    EXPECT_EQ(after.Reused - before.Reused, 2u);
    EXPECT_NE(SpareName(Dbs.Db.Session), spare);
    // The other session's table is as it made it.
    {
        TDataDirectory& memory = other.OpenDirectory(MemoryDatabaseName, std::string());
        TDataCursor cursor(memory);
        cursor.SetTableName(spare);
        cursor.SetInMemory(true);
        cursor.OpenCursor();
        EXPECT_EQ(cursor.FieldCount, 1);
        EXPECT_EQ(cursor.GetRecordCount(), 0);
        cursor.CloseCursor();
        other.CloseDirectory(&memory);
    }
    DropMemoryTable(other, spare);
    EXPECT_EQ(MemoryFiles(), files);
    EXPECT_EQ(MemoryTables(other), std::vector<std::string>{});
}

// Two results of one definition open at once, one held by its caller while
// other statements run and close: none takes a result still in use, each
// keeps its rows, and after all of them the registry holds what it held.
TEST_F(TarnSqlSpeedSpareResult, ResultsInUseAreNeverTaken)
{
    const std::vector<std::string> files = MemoryFiles();
    const TRows expected = Dbs.Sqlite(SqliteTop());
    EXPECT_EQ(Fresh(kTop), expected);
    auto first = std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory);
    first->SetMaxRowCount(-1);
    first->Prepare(kTop);
    TDataCursor* a = first->Execute();
    ASSERT_NE(a, nullptr);
    auto second = std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory);
    second->SetMaxRowCount(-1);
    second->Prepare(kTop);
    TDataCursor* b = second->Execute();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->TableName, b->TableName);
    const auto sorted = [](TDataCursor& cursor) {
        TRows rows = IntegerRows(cursor);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Statements of the same and of another definition between them.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(Fresh(kTop), expected);
        EXPECT_EQ(Fresh(kCount), Dbs.Sqlite(kCount));
        EXPECT_EQ(sorted(*a), expected);
        EXPECT_EQ(sorted(*b), expected);
    }
    second.reset();
    EXPECT_EQ(sorted(*a), expected);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Fresh(kTop), expected);
    EXPECT_EQ(sorted(*a), expected);
    const std::string held = a->TableName;
    EXPECT_NE(SpareName(Dbs.Db.Session), held);
    first.reset();
    EXPECT_EQ(Fresh(kTop), expected);
    EXPECT_EQ(MemoryFiles(), files);
}

// Transactions of the in-memory database itself between and around the
// statements: a result made in one is never kept as the spare, and the
// spare is no table of it.
TEST_F(TarnSqlSpeedSpareResult, TransactionsOfTheMemoryDatabase)
{
    const std::vector<std::string> files = MemoryFiles();
    const TRows expected = Dbs.Sqlite(SqliteTop());
    EXPECT_EQ(Fresh(kTop), expected);
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit);
        TDataDirectory& memory = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, std::string());
        memory.BeginTransaction();
        EXPECT_EQ(Fresh(kTop), expected);
        EXPECT_FALSE(memory.HasSpareResult());
        EXPECT_EQ(Fresh(kTop), expected);
        EXPECT_EQ(Fresh(kCount), Dbs.Sqlite(kCount));
        EXPECT_FALSE(memory.HasSpareResult());
        if (commit)
            memory.CommitTransaction(true, false);
        else
            memory.RollbackTransaction();
        EXPECT_EQ(memory.TableCount(), 0u);
        EXPECT_EQ(Fresh(kTop), expected);
        EXPECT_TRUE(memory.HasSpareResult());
        // Begun while the spare is there: it stays out of the transaction.
        memory.BeginTransaction();
        EXPECT_EQ(memory.TableCount(), 0u);
        memory.RollbackTransaction();
        Dbs.Db.Session.CloseDirectory(&memory);
        EXPECT_EQ(Fresh(kTop), expected);
        EXPECT_EQ(MemoryFiles(), files);
    }
    // The tables' own transaction, committed and rolled back.
    for (bool commit : {true, false}) {
        Dbs.Db.Directory.BeginTransaction();
        EXPECT_EQ(Fresh(kTop), expected);
        Dbs.Both("UPDATE T SET V = V + 1 WHERE ID = 3");
        EXPECT_EQ(Fresh(kTop), expected);
        if (commit)
            Dbs.Db.Directory.CommitTransaction(true, false);
        else {
            Dbs.Db.Directory.RollbackTransaction();
            Dbs.OracleOnly("UPDATE T SET V = V - 1 WHERE ID = 3");
        }
        EXPECT_EQ(Fresh("SELECT ID, V FROM T WHERE ID = 3"), Dbs.Sqlite("SELECT ID, V FROM T WHERE ID = 3"));
        EXPECT_EQ(Fresh(kTop), expected);
    }
    EXPECT_EQ(MemoryFiles(), files);
}

// A result the caller restructured or retitled is no result of its
// definition any more: its last close does not keep it.
TEST_F(TarnSqlSpeedSpareResult, AChangedResultIsNotKept)
{
    auto statement = std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory);
    statement->SetMaxRowCount(-1);
    statement->Prepare(kTop);
    TDataCursor* result = statement->Execute();
    ASSERT_NE(result, nullptr);
    result->SetTableInfo(std::string(), "changed", 0, 0, 0);
    statement.reset();
    EXPECT_TRUE(SpareName(Dbs.Db.Session).empty());
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
    EXPECT_FALSE(SpareName(Dbs.Db.Session).empty());
}

// The session's in-memory database stays while it holds the spare, and
// goes with the spare when the session ends or turns remote.
TEST_F(TarnSqlSpeedSpareResult, TheIdleMemoryDatabaseGoesWithTheSession)
{
    const std::vector<std::string> files = MemoryFiles();
    for (int round = 0; round < 2; ++round) {
        TDataSession session;
        session.SetPrivateDirectory(Dbs.Results.Path());
        TDataDirectory& tables = session.OpenDirectory(std::string(), Dbs.Tables.Path());
        for (int run = 0; run < 3; ++run)
            EXPECT_EQ(Fresh(kTop, &tables), Dbs.Sqlite(SqliteTop()));
        EXPECT_FALSE(session.HasDirectoryNamed(MemoryDatabaseName));
        EXPECT_FALSE(SpareName(session).empty());
        session.CloseDirectory(&tables);
        if (round == 1) {
            session.FreeDirectories();
            EXPECT_TRUE(SpareName(session).empty());
            EXPECT_EQ(MemoryFiles(), files);
        }
    }
    EXPECT_EQ(MemoryFiles(), files);
}

// The engine's own session holding the spare when the engine stops: the
// session goes first and the spare with it, before the registry does.
TEST_F(TarnSqlSpeedSpareResult, TheSpareGoesWhenTheEngineStops)
{
    // This test's own session holds no spare through the stop.
    EXPECT_TRUE(SpareName(Dbs.Db.Session).empty());
    TDataSession& global = *GetGlobalSession();
    TDataDirectory& tables = global.OpenDirectory(std::string(), Dbs.Tables.Path());
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Fresh(kTop, &tables), Dbs.Sqlite(SqliteTop()));
    EXPECT_FALSE(SpareName(global).empty());
    global.CloseDirectory(&tables);
    StopEngine();
    StartEngine();
    EXPECT_TRUE(MemoryFiles().empty());
    EXPECT_TRUE(SpareName(*GetGlobalSession()).empty());
    EXPECT_EQ(Fresh(kTop), Dbs.Sqlite(SqliteTop()));
}

} // namespace
} // namespace tarn::test::sqljoins
