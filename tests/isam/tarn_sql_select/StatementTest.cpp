// The statement object in-process: the driving table chosen by filtered
// counts, abort through the progress handler, the row limit before ORDER BY,
// a condition run as a table filter and as a row condition, parameters, the
// running row count of a text of statements, LASTAUTOINC's table, and bad
// input that fails cleanly without leaving a result table behind.
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tarn::test::sqlselect {
namespace {

// Drives statement objects directly, so that tests can look at the plan, the progress reports and
// the error objects as well as the rows. SetUp gives each test its own shop tables, a database on
// them and a separate folder for results. A test then usually goes from Prepared through Execute
// to Column, which reads one field of the result cursor into integers. Execute returns a plain
// pointer, so the statement is kept alive while its rows are read.
class TarnSqlSelectStatement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test runs with Db still
        // null.
        ASSERT_EQ(MakeShop(Shop), "");
        Db = std::make_unique<TDatabase>(Shop.Path());
        // Results get a folder apart from the tables, which lets the bad-input test check each of
        // the two for leftover files.
        Db->Session.SetPrivateDirectory(Results.Path());
    }

    // The first field of every result row, as integers.
    static std::vector<int32_t> Column(TDataCursor& cursor, uint16_t fieldNo = 1)
    {
        std::vector<int32_t> values;
        // A live result's buffers hold its computed values after the record.
        std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
        // Rewinding first lets a test call this several times on one cursor, once for each field
        // it wants.
        cursor.SetToBegin();
        // Any nonzero return ends the loop, so a read error shows up as missing rows in the
        // caller's comparison.
        while (cursor.GetNextRecord(record.data()) == 0) {
            // Eight bytes leave room for a wider value, of which the first four are taken as the
            // integer. Use this on integer fields only.
            uint8_t value[8] = {};
            bool isNull = false;
            cursor.GetFieldValue(fieldNo, record.data(), isNull, value);
            int32_t number = 0;
            std::memcpy(&number, value, 4);
            // NULL becomes -1, so a field that can really hold -1 needs another way of reading.
            values.push_back(isNull ? -1 : number);
        }
        return values;
    }

    // Lifts the row limit, so a test about the limit has to build its statement itself.
    std::unique_ptr<TLocalQueryStatement> Prepared(const std::string& sql)
    {
        auto statement = std::make_unique<TLocalQueryStatement>(Db->Directory);
        statement->SetMaxRowCount(-1);
        statement->Prepare(sql);
        return statement;
    }

    static TStatementParameter Integer(int32_t value)
    {
        TStatementParameter parameter;
        parameter.DataType = TEngineDataType::edtInteger;
        parameter.Size = 4;
        parameter.IsNull = false;
        parameter.Value.resize(4);
        // The value travels as its raw four bytes, which must agree with the type and Size set
        // above.
        std::memcpy(parameter.Value.data(), &value, 4);
        return parameter;
    }

    TTablesFolder Shop;
    TTablesFolder Results;
    // Declared after the folders and therefore destroyed before them, while the files it works on
    // are still there.
    std::unique_ptr<TDatabase> Db;
};

TEST_F(TarnSqlSelectStatement, TheFilteredSmallerTableDrivesAfterARun)
{
    const std::string join = "SELECT O.ID FROM ORDERS O, CUSTOMERS C WHERE O.CUST = C.ID AND C.ID = 3";
    auto statement = Prepared(join);
    // Preparing leaves the order of the FROM list. The choice falls in Execute, where C.ID = 3
    // leaves one customer against ten orders.
    EXPECT_EQ(statement->MasterQuery()->DrivingTable->TableName, "ORDERS");
    TDataCursor* result = statement->Execute();
    EXPECT_EQ(statement->MasterQuery()->DrivingTable->TableName, "CUSTOMERS");
    auto ids = Column(*result);
    // Sorted because the order of the joined rows depends on which table drives, and this test is
    // about the set of rows.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 5, 10}));
    // A second run keeps the new order and the same rows.
    result = statement->Execute();
    ids = Column(*result);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 5, 10}));

    auto kept = Prepared(join + " NOJOINOPTIMIZE");
    result = kept->Execute();
    EXPECT_EQ(kept->MasterQuery()->DrivingTable->TableName, "ORDERS");
    // Compared without sorting: with ORDERS still driving, the rows come in the order of that
    // table.
    EXPECT_EQ(Column(*result), (std::vector<int32_t>{4, 5, 10}));
}

TEST_F(TarnSqlSelectStatement, AnAbortAtHalfWayReturnsTheRowsReadGroupedAndOrdered)
{
    // Ten steps over ten orders make one report per order read, so 50 percent means exactly five
    // orders.
    Db->Session.SetProgressSteps(10);
    auto statement = Prepared("SELECT CUST, COUNT(*) AS N FROM ORDERS GROUP BY CUST ORDER BY CUST DESC");
    std::vector<int32_t> reports;
    statement->ProgressHandler = [&](int32_t percent, bool& abort) {
        reports.push_back(percent);
        if (percent >= 50)
            abort = true;
    };
    TDataCursor* result = statement->Execute();
    // Orders 1 to 5 were read: customers 1, 1, 2, 3, 3.
    EXPECT_EQ(Column(*result, 1), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(Column(*result, 2), (std::vector<int32_t>{2, 1, 2}));
    // The abort stops the reading after the report of 50, yet a closing 100 still comes once the
    // rows read so far are grouped and sorted.
    EXPECT_EQ(reports, (std::vector<int32_t>{10, 20, 30, 40, 50, 100}));
    // Counts the three groups returned, not the five orders read.
    EXPECT_EQ(statement->RowsAffected, 3);
}

TEST_F(TarnSqlSelectStatement, TheRowLimitCutsBeforeOrderByAndTopAfterIt)
{
    auto limited = std::make_unique<TLocalQueryStatement>(Db->Directory);
    // The limit ends the reading after orders 1, 2 and 3, and only these are sorted, giving 3, 2,
    // 1. TOP 3 below sorts all ten orders first and then cuts, giving 10, 9, 8.
    limited->SetMaxRowCount(3);
    limited->Prepare("SELECT ID FROM ORDERS ORDER BY ID DESC");
    EXPECT_EQ(Column(*limited->Execute()), (std::vector<int32_t>{3, 2, 1}));
    auto top = Prepared("SELECT ID FROM ORDERS ORDER BY ID DESC TOP 3");
    EXPECT_EQ(Column(*top->Execute()), (std::vector<int32_t>{10, 9, 8}));
    auto unsorted = Prepared("SELECT ID FROM ORDERS TOP 2");
    EXPECT_EQ(Column(*unsorted->Execute()), (std::vector<int32_t>{1, 2}));
}

TEST_F(TarnSqlSelectStatement, LikeGivesTheSameRowsAsTableFilterAndAsRowCondition)
{
    // One table: an unserved condition is checked per row.
    auto single = Prepared("SELECT ID FROM CUSTOMERS WHERE NAME LIKE 'a_c%'");
    TDataCursor* rows = single->Execute();
    // A set RowCondition shows that the condition is tested on each row; in the join below it must
    // be unset, which proves that the two statements take different paths.
    EXPECT_TRUE(single->MasterQuery()->RowCondition);
    const std::vector<int32_t> byRow = Column(*rows);
    // The driving table of two: the same condition filters its cursor.
    auto joined = Prepared("SELECT C.ID FROM CUSTOMERS C, ITEMS I WHERE I.ID = 1 AND C.NAME LIKE 'a_c%'");
    rows = joined->Execute();
    EXPECT_FALSE(joined->MasterQuery()->RowCondition);
    EXPECT_EQ(Column(*rows), byRow);
    // Pins the actual row, since two empty results would also have passed the comparison above.
    EXPECT_EQ(byRow, (std::vector<int32_t>{6}));
}

TEST_F(TarnSqlSelectStatement, ALiveResultIsTheDrivingCursorOrderedByAServingIndex)
{
    const auto run = [&](const std::string& sql, bool live, bool& wasLive) {
        auto statement = std::make_unique<TLocalQueryStatement>(Db->Directory);
        statement->RequestLive = live;
        statement->SetMaxRowCount(-1);
        statement->Prepare(sql);
        TDataCursor* result = statement->Execute();
        wasLive = statement->LiveResult;
        std::vector<std::vector<int32_t>> columns;
        // Fields are numbered from 1. The values are copied out here because the statement, and
        // the cursor with it, is gone when the lambda returns.
        for (uint16_t n = 1; n <= result->FieldCount; ++n)
            columns.push_back(Column(*result, n));
        return columns;
    };
    struct TLiveCase {
        std::string Sql;
        bool Live;
    };
    // The flag says whether a live request is granted. A computed column, an OR and an ORDER BY
    // that an index serves allow it; the descending order, DISTINCT and the join get a canned
    // result instead, without an error.
    const TLiveCase cases[] = {
        {"SELECT CUST, ID, AMOUNT + 1 AS NEXT FROM ORDERS WHERE AMOUNT > 50 OR QTY = 1", true},
        {"SELECT ID, CUST FROM ORDERS WHERE CUST IN (1, 3) ORDER BY CUST", true},
        {"SELECT ID FROM ORDERS ORDER BY ID DESC", false},
        {"SELECT DISTINCT CUST FROM ORDERS", false},
        {"SELECT O.ID FROM ORDERS O, CUSTOMERS C WHERE O.CUST = C.ID", false},
    };
    for (const TLiveCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        // canned starts as true so that the check below passes only if the run really wrote false.
        bool live = false, canned = true;
        const auto liveRows = run(c.Sql, true, live);
        const auto cannedRows = run(c.Sql, false, canned);
        EXPECT_EQ(live, c.Live);
        EXPECT_FALSE(canned);
        // The fixture's rows were appended in key order, so record order
        // (a live result without ORDER BY) and key order agree.
        EXPECT_EQ(liveRows, cannedRows);
        EXPECT_FALSE(cannedRows.empty());
    }
}

TEST_F(TarnSqlSelectStatement, ParametersBindToTheFirstStatementOnly)
{
    auto statement = Prepared("SELECT ID FROM CUSTOMERS WHERE ID = ?");
    EXPECT_EQ(Column(*statement->Execute({Integer(5)})), (std::vector<int32_t>{5}));
    // Surplus values are ignored: 2 is bound and 7 is not used.
    EXPECT_EQ(Column(*statement->Execute({Integer(2), Integer(7)})), (std::vector<int32_t>{2}));
    // Values from the earlier runs aren't kept, so running without them fails instead of repeating
    // customer 2.
    EXPECT_EQ(EngineErrorOf([&] { statement->Execute(); }), TARN_SQLPARSE);

    auto twoStatements = Prepared("SELECT ID FROM CUSTOMERS WHERE ID = ?; SELECT ID FROM ORDERS WHERE ID = ?");
    try {
        twoStatements->Execute({Integer(1)});
        ADD_FAILURE() << "the second statement's parameter has no value";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, TARN_SQLPARSE);
        // Numbering starts at 1 within each statement, so the second statement's only parameter is
        // number 1 again.
        EXPECT_EQ(error.ErrorExtra, "No value for parameter 1 of statement 2");
    }
}

TEST_F(TarnSqlSelectStatement, RowsAffectedRunsOverTheStatementsOfAText)
{
    auto both = Prepared("SELECT ID FROM CUSTOMERS WHERE ID < 3; SELECT ID FROM ORDERS WHERE ID < 4");
    TDataCursor* last = both->Execute();
    // Two customers and three orders add up to 5, while Execute returns only the last statement's
    // rows.
    EXPECT_EQ(both->RowsAffected, 5);
    EXPECT_EQ(Column(*last), (std::vector<int32_t>{1, 2, 3}));
    auto rolledBack = Prepared("SELECT ID FROM CUSTOMERS WHERE ID < 3; START TRANSACTION; "
                               "SELECT ID FROM ORDERS; ROLLBACK");
    rolledBack->Execute();
    // The ROLLBACK takes the orders selected since START TRANSACTION out of the count again,
    // leaving the two customers from before it.
    EXPECT_EQ(rolledBack->RowsAffected, 2);
    // A UNION counts the rows of its merged result once.
    auto merged = Prepared("SELECT ID FROM CUSTOMERS WHERE ID < 3 UNION SELECT ID FROM ORDERS WHERE ID < 4");
    EXPECT_EQ(Column(*merged->Execute()), (std::vector<int32_t>{1, 2, 3}));
    // The sides give 2 and 3 rows, but customers 1 and 2 coincide with orders 1 and 2, so the
    // merged result has 3 and not 5.
    EXPECT_EQ(merged->RowsAffected, 3);
}

TEST_F(TarnSqlSelectStatement, LastAutoIncReadsTheTableTheQueryKeeps)
{
    Db->Create("COUNTER", MakeDefinition({{"ID", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                                          {"NAME", TEngineDataType::edtString, 10}}));
    {
        // The block ends the cursor's life before the statement is prepared. Only the name is set,
        // so the engine numbers the records 1 to 3 itself.
        auto cursor = Db->Open("COUNTER");
        std::vector<uint8_t> record(cursor->GetRecordSize());
        for (const char* name : {"one", "two", "three"}) {
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(2, record.data(), false, false, name);
            cursor->AppendRecord(record.data());
        }
    }
    auto statement = Prepared("SELECT LASTAUTOINC('COUNTER') AS L FROM CUSTOMERS WHERE ID = 1");
    const auto& tables = statement->MasterQuery()->FunctionTables;
    ASSERT_EQ(tables.size(), 1u);
    // Preparing alone must already have opened the table named inside the function's text,
    // although it isn't in the FROM list.
    EXPECT_NE(tables.front()->DataCursor, nullptr);
    EXPECT_EQ(Column(*statement->Execute()), (std::vector<int32_t>{3}));
}

TEST_F(TarnSqlSelectStatement, ARemoteSessionsStatementRaisesTheConnectionError)
{
    TDataSession remote;
    TDataDirectory& directory = remote.OpenDirectory("Remote_Query", "", true);
    remote.SetRemote(true);
    // The statement is created on the server, which nothing here serves.
    EXPECT_EQ(EngineErrorOf([&] {
                  TLocalQueryStatement statement(directory);
                  statement.Prepare("SELECT ID FROM CUSTOMERS");
              }),
              TARN_REMOTECONNECT);
}

TEST_F(TarnSqlSelectStatement, BadInputFailsClearlyAndLeavesNoResultTable)
{
    // Taken before the first bad statement, so that any file added to or missing from the tables'
    // folder shows.
    const auto shopFiles = Shop.Files();
    // One star here and 255 from the loop make 256, which at four columns each reach 1024. The
    // case that appends ID asks for 1025 and must fail.
    std::string wide = "SELECT *";
    for (int i = 1; i < 256; ++i)
        wide += ", *";
    struct TBadCase {
        std::string Sql;
        // When empty, only the error code and the presence of some text are checked.
        std::string Message;
    };
    const TBadCase cases[] = {
        {"SELECT NOPE FROM CUSTOMERS", "Invalid column name 'NOPE' or table correlation name '' specified in source columns"},
        {"SELECT X.ID FROM CUSTOMERS C", "Invalid column name 'ID' or table correlation name 'X' specified in source columns"},
        {"SELECT ID FROM CUSTOMERS WHERE NOPE = 1", ""},
        {"SELECT ID FROM CUSTOMERS ORDER BY NOPE",
         "Invalid column name 'NOPE' or table correlation name '' specified in ORDER BY clause"},
        {wide + ", ID FROM CUSTOMERS", "Maximum number of columns (1024) in result set exceeded"},
        {"SELECT ID FROM CUSTOMERS WHERE NAME = '\xCE\xA9'", ""},
    };
    for (const TBadCase& bad : cases) {
        // Cut short because the statement of stars runs to several hundred characters.
        SCOPED_TRACE(bad.Sql.substr(0, 60));
        try {
            TLocalQueryStatement statement(Db->Directory);
            // The conversion stands inside the try as well, so text it can't convert counts as a
            // refusal like one from Prepare or Execute.
            statement.Prepare(TLocalQueryStatement::SqlTextFromUtf8(bad.Sql, 0));
            statement.Execute();
            ADD_FAILURE() << "accepted";
        } catch (const ETarnEngineError& error) {
            EXPECT_EQ(error.ErrorCode, TARN_SQLPARSE);
            if (!bad.Message.empty()) {
                EXPECT_EQ(error.ErrorExtra, bad.Message);
            }
            EXPECT_FALSE(error.ErrorExtra.empty());
        }
        // Checked outside the try, when the statement has been destroyed, so whatever it would
        // have cleaned up is gone and only real leftovers are listed.
        EXPECT_EQ(Results.Files(), std::vector<std::string>{});
        EXPECT_EQ(Shop.Files(), shopFiles);
    }
    // 256 stars of four columns are 1024 columns: the limit itself passes.
    auto widest = Prepared(wide + " FROM CUSTOMERS WHERE ID = 1");
    TDataCursor* result = widest->Execute();
    EXPECT_EQ(result->GetTableFieldCount(), 1024);
    EXPECT_EQ(result->GetRecordCount(), 1);
}

} // namespace
} // namespace tarn::test::sqlselect
