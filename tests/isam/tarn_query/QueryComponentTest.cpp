// The query component on SELECT statements: parameters from ":name" markers,
// opening and ExecuteStatement (one run, progress to 100 once), the row
// limit and an abort, a parse error that unprepares, read-only canned
// results, the component's messages, and the statement text the scanner
// makes.
#include "isam/tarn_query/QueryTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ErrorTable.h"
#include "isam/sql/QueryStatement.h"

#include <gmock/gmock.h>

namespace tarn::test::query {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks the query component by running the same SELECT through it and through sqlite3, so the
// expected rows need not be written by hand. Each test moves a query through its states (text set,
// prepared, open, closed, unprepared) and looks at Prepared, Active, Statement and Database along
// the way. The steps within a test build on each other: a later check often depends on the query
// still being prepared, or still holding a parameter value, from an earlier step. Errors are
// compared by message or by engine code.
class TarnQueryComponent : public TQueryTest {};

TEST_F(TarnQueryComponent, ParametersSelectTheRowsSqliteSelects)
{
    TTarnQuery& query = MakeQuery("SELECT ID, NAME FROM CUST\nWHERE CITY = :city AND ID > :low\nORDER BY ID");
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.StatementText(), "SELECT ID, NAME FROM CUST\nWHERE CITY = ? AND ID > ?\nORDER BY ID");
    for (const char* city : {"Paris", "Zürich", "Nowhere"}) {
        // The previous city's result is still open on the second and third pass. Closing keeps the
        // statement prepared, so Open runs it again with the new values.
        query.Close();
        // The text says ":city" and the lookup "CITY": parameter names are matched without regard
        // to case.
        query.ParamByName("CITY").SetAsString(city);
        query.ParamByName("low").SetAsInteger(5);
        query.Open();
        // Both sides sort by ID, so the two lists can be compared position by position.
        EXPECT_EQ(Column(query, "ID"),
                  SqliteLines("SELECT ID FROM CUST WHERE CITY = " + SqlQuoted(city) + " AND ID > 5 ORDER BY ID;"))
            << city;
        // For a SELECT the affected rows are the rows of the result.
        EXPECT_EQ(query.RowsAffected(), int(Column(query, "ID").size()));
    }
    EXPECT_TRUE(query.Prepared());
}

TEST_F(TarnQueryComponent, ExecuteStatementOnASelectOpensItsResultAfterOneRun)
{
    TTarnQuery& query = MakeQuery("SELECT * FROM ORD WHERE AMOUNT > 20");
    std::vector<uint16_t> reports;
    // The abort flag stays unnamed and untouched here, so the run goes to its end.
    query.OnQueryProgress = [&](TTarnQuery& sender, uint16_t percent, bool&) {
        EXPECT_EQ(&sender, &query);
        reports.push_back(percent);
    };
    query.ExecuteStatement();
    ASSERT_TRUE(query.Active());
    // Only the reports of 100 are counted, as the number of reports before the end is not fixed. A
    // second run behind the scenes would bring a second 100.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), uint16_t(100)), 1);
    // The query itself has no ORDER BY, so this comparison also relies on the engine delivering
    // ORD in ID order.
    EXPECT_EQ(Column(query, "ID"), SqliteLines("SELECT ID FROM ORD WHERE AMOUNT > 20 ORDER BY ID;"));
    EXPECT_EQ(query.RowsAffected(), std::stoi(Sqlite("SELECT COUNT(*) FROM ORD WHERE AMOUNT > 20;")));
    // A fast run may measure as zero, so only the sign can be checked.
    EXPECT_GE(query.ExecutionTime(), 0.0);
    query.Close();
    EXPECT_TRUE(query.Prepared());
    // Reopening runs the prepared statement again.
    reports.clear();
    query.Open();
    // The list was emptied before reopening, so this 100 belongs to the second run alone.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), uint16_t(100)), 1);
}

TEST_F(TarnQueryComponent, OpeningAStatementThatIsNoSelectRunsNothing)
{
    // Starting a transaction leaves a trace that InTransaction can show without a table being
    // changed, which tells a statement that was merely prepared from one that ran.
    TTarnQuery& query = MakeQuery("START TRANSACTION");
    EXPECT_EQ(MessageOf([&] { query.Open(); }), "qrySQL: Error creating table handle.");
    EXPECT_FALSE(query.Active());
    EXPECT_TRUE(query.Prepared());
    EXPECT_FALSE(Database->Handle()->InTransaction()) << "opening ran the statement";
    // The window's next step runs it, once; the query stays closed and lets
    // go of the statement it has run.
    query.ExecuteStatement();
    EXPECT_FALSE(query.Active());
    // A SELECT differs here: it stays prepared after ExecuteStatement and Close.
    EXPECT_FALSE(query.Prepared());
    EXPECT_TRUE(Database->Handle()->InTransaction());
    query.SetSQLText("ROLLBACK");
    query.ExecuteStatement();
    EXPECT_FALSE(Database->Handle()->InTransaction());
    EXPECT_EQ(query.RowsAffected(), 0);
}

TEST_F(TarnQueryComponent, MaxRowCountAndAnAbortCutTheResult)
{
    TTarnQuery& query = MakeQuery("SELECT ID FROM ORD");
    query.SetMaxRowCount(10);
    query.Open();
    // This needs at least 10 rows in ORD; with fewer the limit would not show.
    EXPECT_EQ(query.RecordCount(), 10);
    query.Close();
    // Changed while prepared: the statement takes it.
    query.SetMaxRowCount(-1);
    query.Open();
    // The full count, taken with the limit lifted by -1, is the upper bound for the aborted run
    // below.
    const int all = query.RecordCount();
    EXPECT_EQ(all, std::stoi(Sqlite("SELECT COUNT(*) FROM ORD;")));
    query.Close();

    std::vector<uint16_t> reports;
    // The flag is raised on each report from 50 on, so it does not matter whether a report of
    // exactly 50 comes.
    query.OnQueryProgress = [&](TTarnQuery&, uint16_t percent, bool& abort) {
        reports.push_back(percent);
        if (percent >= 50)
            abort = true;
    };
    query.Open();
    // Where the run stops depends on how often progress is reported, so the result is only held
    // between nothing and everything.
    EXPECT_GT(query.RecordCount(), 0);
    EXPECT_LT(query.RecordCount(), all);
    ASSERT_FALSE(reports.empty());
    // An aborted run also finishes with 100, so a listener can take that value as the end in both
    // cases.
    EXPECT_EQ(reports.back(), 100);
}

TEST_F(TarnQueryComponent, AParseErrorUnpreparesAndTheCorrectedTextPreparesAnew)
{
    TTarnQuery& query = MakeQuery("SELEKT ID FROM CUST");
    // The engine's code is read from the exception object, which a message comparison would not
    // give. FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    try {
        query.Open();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(GetEngineErrorCode(error), TARN_SQLPARSE) << error.what();
    }
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Statement(), nullptr);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.Database(), nullptr) << "an unprepared, closed query holds no database";
    query.SetSQLText("SELECT ID FROM CUST WHERE ID < 4");
    query.Open();
    EXPECT_TRUE(query.Prepared());
    EXPECT_THAT(Column(query, "ID"), ElementsAre("1", "2", "3"));
    // An unknown column is a bind error of the same code: unprepared again.
    query.SetSQLText("SELECT NOPE FROM CUST");
    try {
        // ExecuteStatement refuses an open dataset, so getting as far as the bind error also shows
        // that setting the new text closed the three rows read above.
        query.ExecuteStatement();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(GetEngineErrorCode(error), TARN_SQLPARSE) << error.what();
    }
    EXPECT_FALSE(query.Prepared());
    EXPECT_FALSE(query.Active());
}

TEST_F(TarnQueryComponent, ACannedResultMakesTheQueryReadOnly)
{
    // A grouped row stands for several CUST rows, so there is no single record an edit could go
    // to. The engine answers with a canned result although a live one is requested.
    TTarnQuery& query = MakeQuery("SELECT CITY, COUNT(*) AS N FROM CUST GROUP BY CITY");
    query.SetRequestLive(true);
    // Whether the request for a live result is met only turns out on opening; until then the query
    // does not count as read-only.
    EXPECT_FALSE(query.ReadOnly());
    query.Open();
    EXPECT_TRUE(query.ReadOnly());
    EXPECT_FALSE(query.CanModify());
    EXPECT_THAT(MessageOf([&] { query.Edit(); }), HasSubstr("read"));
    query.Close();
    // It stays read-only until the program changes it.
    query.SetReadOnly(false);
    EXPECT_FALSE(query.ReadOnly());

    TTarnQuery& plain = MakeQuery("SELECT * FROM CUST", "qryPlain");
    plain.Open();
    EXPECT_TRUE(plain.ReadOnly()) << "without RequestLive the result is canned";
}

TEST_F(TarnQueryComponent, TheComponentsMessages)
{
    TTarnQuery& query = MakeQuery("");
    EXPECT_EQ(MessageOf([&] { query.Open(); }), "qrySQL: No SQL statement available");
    EXPECT_EQ(MessageOf([&] { query.ExecuteStatement(); }), "qrySQL: No SQL statement available");
    query.SetSQLText("S");
    // A text of one character is treated like an empty one.
    EXPECT_EQ(MessageOf([&] { query.SetPrepared(true); }), "qrySQL: No SQL statement available");
    query.SetSQLText("SELECT * FROM CUST");
    query.Open();
    // This and the next two operations need a closed query; each is refused while the result is
    // open.
    EXPECT_EQ(MessageOf([&] { query.SetPrepared(false); }),
              "qrySQL: Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { query.SetReadOnly(false); }),
              "qrySQL: Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { query.ExecuteStatement(); }),
              "qrySQL: Cannot perform this operation on an open dataset");
    query.Close();

    // A master that depends on this query.
    tavix::db::TDataSource own;
    // The chain is query, own, detail, detailSource. Giving query detailSource as its master would
    // close the ring: query would follow detail, which already follows query.
    own.SetDataSet(&query);
    TTarnQuery& detail = MakeQuery("SELECT * FROM ORD WHERE CUSTID = :ID", "qryDetail");
    tavix::db::TDataSource detailSource;
    detailSource.SetDataSet(&detail);
    detail.SetDataSource(&own);
    EXPECT_EQ(MessageOf([&] { query.SetDataSource(&detailSource); }),
              "qrySQL: Circular data links are not allowed.");
    // The shortest ring: own shows query itself.
    EXPECT_EQ(MessageOf([&] { query.SetDataSource(&own); }), "qrySQL: Circular data links are not allowed.");
    // The link is taken off before the local data source it points to goes out of scope.
    detail.SetDataSource(nullptr);

    TTarnQuery& typed = MakeQuery("SELECT * FROM CUST WHERE ID = :p", "qryTyped");
    // Assigning a value can change the parameter's type, so ftVariant is set again afterwards.
    // That type has no engine counterpart, and the parameter is reported as having no value
    // although it holds 3.
    typed.ParamByName("p").SetDataType(TFieldType::ftVariant);
    typed.ParamByName("p").SetValue(Variant(3));
    typed.ParamByName("p").SetDataType(TFieldType::ftVariant);
    EXPECT_EQ(MessageOf([&] { typed.Open(); }), "qryTyped: No value for parameter 'p'");
    EXPECT_EQ(query.EngineVersion(), "3.24");
}

TEST_F(TarnQueryComponent, AnEncryptedSourceTableAsksTheSessionForItsPassword)
{
    {
        // The table is created directly through the engine, below the components, and the cursor
        // ends with this block before the query opens the table.
        TDataSession& engine = *Sessions().FindSession({})->EngineSession();
        TDataDirectory& directory = engine.OpenDirectory("", Folder.Path());
        TTableDefinition definition = MakeDefinition(SimpleFields());
        definition.Encrypted = true;
        definition.Password = "s3cret";
        TDataCursor cursor(directory);
        cursor.SetTableName("SECRET");
        cursor.SetExclusive(true);
        cursor.CreateTable(definition);
        engine.CloseDirectory(&directory);
    }
    TTarnSession& standard = *Sessions().FindSession({});
    // With an empty password list and no handler, the first Open has to fail instead of finding a
    // password the session already knew.
    standard.RemoveAllPasswords();
    TTarnQuery& query = MakeQuery("SELECT * FROM SECRET");
    EXPECT_NE(EngineErrorOf([&] { query.Open(); }), 0);
    EXPECT_FALSE(query.Active());
    int asked = 0;
    standard.OnPassword = [&](TTarnSession& session, bool& continueOpen) {
        ++asked;
        session.AddPassword("s3cret");
        // Setting the flag lets the open go on with the password just added. Being asked once
        // shows that this password was accepted.
        continueOpen = true;
    };
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(asked, 1);
    // The handler refers to the local counter, and the session is not owned by this test, so it
    // must not keep the handler.
    standard.OnPassword = nullptr;
    query.Close();
    standard.RemoveAllPasswords();
}

TEST_F(TarnQueryComponent, TheStatementLivesFromPreparingToDisconnecting)
{
    TTarnQuery& query = MakeQuery("SELECT ID FROM CUST WHERE ID = :id");
    query.ParamByName("id").SetAsInteger(4);
    query.Open();
    // The address is kept to recognise the statement later: the same pointer after closing and
    // reopening means nothing was prepared anew.
    TLocalQueryStatement* statement = query.Statement();
    ASSERT_NE(statement, nullptr);
    query.Close();
    // Closing keeps the statement and the database it was prepared on.
    EXPECT_EQ(query.Statement(), statement);
    EXPECT_NE(query.Database(), nullptr);
    // The reasons are a bit set. After closing, the statement's bit is the only one left, and it
    // alone keeps the database.
    EXPECT_EQ(query.UseReasons(), 1u << TTarnDBDataSet::UseStatement);

    // Values copied from another parameter list by name.
    tavix::db::TParams values;
    // "ID" reaches the parameter ":id" despite its case. "other" has no partner in the query and
    // must not be added to it, so the count stays 1.
    values.CreateParam(TFieldType::ftInteger, "ID").SetValue(Variant(6));
    values.CreateParam(TFieldType::ftInteger, "other").SetValue(Variant(9));
    query.SetParams(values);
    ASSERT_EQ(query.Params().Count(), 1);
    query.Open();
    EXPECT_EQ(query.Statement(), statement);
    EXPECT_THAT(Column(query, "ID"), ElementsAre("6"));

    // Disconnecting unprepares and lets the database go.
    query.Disconnect();
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr);
    EXPECT_EQ(query.UseReasons(), 0u);

    // So does another database name, also while prepared.
    query.SetPrepared(true);
    EXPECT_NE(query.Database(), nullptr);
    // The second database points to the same folder, so the same CUST is found and the parameter,
    // still 6, selects the same row.
    TTarnDatabase other(&Owner);
    other.SetDatabaseName("dbOther");
    other.SetDirectory(Folder.Path());
    query.SetDatabaseName("dbOther");
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr);
    query.Open();
    EXPECT_EQ(query.Database(), &other);
    EXPECT_THAT(Column(query, "ID"), ElementsAre("6"));
    query.Disconnect();

    // A changed text unprepares too.
    query.SetPrepared(true);
    query.SetSQLText("SELECT ID FROM CUST WHERE ID = :id");
    EXPECT_TRUE(query.Prepared()) << "the same text changes nothing";
    query.SetSQLText("SELECT ID FROM CUST WHERE ID < :id");
    EXPECT_FALSE(query.Prepared());
}

TEST_F(TarnQueryComponent, TheTextHandedToTheEngine)
{
    struct TCase {
        const char* Sql;
        const char* Statement;
        std::vector<std::string> Params;
    };
    // Markers in quotes or comments are plain text. A name used twice gives two question marks and
    // two parameters of that name. Outside quotes a doubled colon becomes a single one, so "ID::x"
    // turns into "ID:x" without a parameter, while '12::30' keeps both colons.
    const TCase cases[] = {
        {"SELECT * FROM CUST WHERE ID = :id", "SELECT * FROM CUST WHERE ID = ?", {"id"}},
        {"SELECT ':a', \":b\" FROM CUST WHERE ID = :c", "SELECT ':a', \":b\" FROM CUST WHERE ID = ?", {"c"}},
        {"SELECT /* :x */ ID FROM CUST -- :y\nWHERE ID = :z", "SELECT /* :x */ ID FROM CUST -- :y\nWHERE ID = ?", {"z"}},
        {"SELECT '12::30' FROM CUST WHERE ID = :a OR ID = :a",
         "SELECT '12::30' FROM CUST WHERE ID = ? OR ID = ?",
         {"a", "a"}},
        {"SELECT ID::x FROM CUST", "SELECT ID:x FROM CUST", {}},
    };
    for (const TCase& c : cases) {
        TTarnQuery& query = MakeQuery(c.Sql);
        EXPECT_EQ(query.StatementText(), c.Statement) << c.Sql;
        std::vector<std::string> names;
        for (const auto& param : query.Params())
            names.push_back(param->Name());
        EXPECT_EQ(names, c.Params) << c.Sql;
    }

    // Same-named parameters keep their values when the text changes.
    TTarnQuery& query = MakeQuery("SELECT * FROM CUST WHERE ID = :id AND CITY = :city", "qryKeep");
    query.ParamByName("city").SetAsString("Oslo");
    query.SetSQLText("SELECT * FROM CUST WHERE CITY = :city");
    // The parameter "id" went away with its marker; "city" moved from second to first place and
    // kept its value.
    ASSERT_EQ(query.Params().Count(), 1);
    EXPECT_EQ(query.ParamByName("city").AsString(), "Oslo");

    // Without ParamCheck the text goes as it is and the parameters stay.
    query.SetParamCheck(false);
    query.SetSQLText("SELECT ID FROM CUST WHERE CITY = ? ORDER BY ID");
    EXPECT_EQ(query.StatementText(), "SELECT ID FROM CUST WHERE CITY = ? ORDER BY ID");
    ASSERT_EQ(query.Params().Count(), 1);
    // The kept parameter fills the question mark by position, as the text no longer names it.
    query.Open();
    EXPECT_EQ(Column(query, "ID"), SqliteLines("SELECT ID FROM CUST WHERE CITY = 'Oslo' ORDER BY ID;"));
}

} // namespace
} // namespace tarn::test::query
