// The ADO table writer for real, over the ADO substitute and the ODBC
// drivers of the test services: tables created with quoted names and read
// back by sqlite3 and psql, tables of another case or column order appended
// by name, hostile names kept as names, table lists, type texts and the
// connection-string window.
#include "AutomationFixture.h"

#include "export/KVE2ADO.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/Automation.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/DialogScript.h"

#include "app/app_odbc/OdbcSupport.h"
#include "support/RunProgram.h"

#include <QComboBox>
#include <QLineEdit>

#include <unistd.h>

namespace tavix::exporter::test {

namespace {

// Fills a small product dataset, exports it through the ADO table writer into SQLite or
// PostgreSQL, and reads the tables back with the databases' own command-line tools, so the writer
// is not checked by its own code. A test that writes prepares the dataset and the target first,
// then calls Execute, and looks at the rows only once Statistic.Result says erCompleted. Other
// tests check type texts, table lists, opening and closing a connection, what a failure message
// reveals and the window that edits a connection string. For this writer, FileName carries the
// connection string and the column captions name the table's columns.
class ExportAutomationDbAdo : public AutomationFixture {
protected:
    // Field definitions have to be in place before Open, and records can be appended only after
    // it. First puts the cursor back on the first record, since appending leaves it further on. A
    // test that exports the same data twice must rewind again itself.
    void ProductsData()
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Price", TFieldType::ftFloat);
        data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        data_.Open();
        data_.AppendRecord({Variant("Tea"), Variant(3.5), Variant(10)});
        // The apostrophe and the double quotes would end a literal or a quoted name if the value
        // were pasted into SQL text. The null Qty here and the null Price in the next record check
        // that nulls arrive as nulls and not as 0 or empty text.
        data_.AppendRecord({Variant("O'Brien \"Blend\""), Variant(12.25), Variant::Null()});
        data_.AppendRecord({Variant("Kaffee \xC3\xA4"), Variant::Null(), Variant(2)});
        data_.First();
    }
    std::unique_ptr<TKVExportToADO> ProductsWriter(const std::string& connection, const std::string& table)
    {
        auto writer = MakeWriter<TKVExportToADO>("unused");
        // Replaces the temporary path MakeWriter stored, which is why the name passed there does
        // not matter.
        writer->FileName = connection;
        writer->TableName = table;
        AddColumn(*writer, "Name", 20, "Product Name");
        TKVEColumn& price = AddColumn(*writer, "Price", 10, "Unit Price");
        // Together with the width of 10 this gives the column type DECIMAL(10,2) that the creation
        // tests look for.
        price.Precision = 2;
        price.DataType = TCellType::ctDouble;
        AddColumn(*writer, "Qty", 8, "Qty").DataType = TCellType::ctInteger;
        return writer;
    }
    std::string SqliteFile(const char* name)
    {
        const std::string file = Path(name);
        auto run = tavix::test::RunProgram("sqlite3", {file, "PRAGMA user_version = 1;"});
        EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
        return file;
    }
    static std::string SqliteConnection(const std::string& file)
    {
        // The driver's own settings contain a semicolon, so they sit in double quotes; without
        // them Database= would be read as a separate setting of the outer string.
        return "Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"";
    }
    // The process id keeps test runs that share one server from working on the same table:
    // "Exported" becomes, say, "Exported_4711".
    static std::string PgTable(const char* stem) { return std::string(stem) + "_" + std::to_string(::getpid()); }
};

} // namespace

TEST_F(ExportAutomationDbAdo, TypeTextsOfTheFieldTypes)
{
    struct Case {
        TFieldType type;
        int width;
        int precision;
        bool required;
        const char* text;
    };
    // Width and precision show up only where the type has room for them: a string of width 20
    // gives CHAR(20) and a float of 10 and 2 gives DECIMAL(10,2), while integer, BCD and currency
    // ignore theirs. Booleans are stored as INTEGER. A GUID field has no type text of its own and
    // yields the #UNKNOWN# marker, still followed by the null clause.
    const Case cases[] = {{TFieldType::ftString, 20, 0, false, "CHAR(20) NULL"},
                          {TFieldType::ftInteger, 8, 0, true, "INTEGER NOT NULL"},
                          {TFieldType::ftBoolean, 1, 0, false, "INTEGER NULL"},
                          {TFieldType::ftFloat, 10, 2, false, "DECIMAL(10,2) NULL"},
                          {TFieldType::ftBCD, 12, 0, false, "NUMBER NULL"},
                          {TFieldType::ftCurrency, 10, 2, false, "MONEY NULL"},
                          {TFieldType::ftDateTime, 0, 0, false, "DATETIME NULL"},
                          {TFieldType::ftAutoInc, 0, 0, true, "IDENTITY NOT NULL"},
                          {TFieldType::ftMemo, 0, 0, false, "TEXT NULL"},
                          {TFieldType::ftGraphic, 0, 0, false, "IMAGE NULL"},
                          {TFieldType::ftGuid, 0, 0, false, "#UNKNOWN# NULL"}};
    for (const Case& item : cases)
        EXPECT_EQ(ADOTypeText(item.type, item.width, item.precision, item.required), item.text) << item.text;
}

TEST_F(ExportAutomationDbAdo, SqliteTableIsCreatedAndFilled)
{
    ODBC_SERVICES_OR_SKIP();
    ProductsData();
    const std::string file = SqliteFile("new.db");
    auto writer = ProductsWriter(SqliteConnection(file), "Products");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto schema = odbc_test::SqliteRows(file, "SELECT sql FROM sqlite_master WHERE name = 'Products'");
    ASSERT_EQ(schema.size(), 1u);
    // SQLite keeps the text of the CREATE statement, so this compares the writer's SQL literally,
    // down to the two spaces after each comma. A harmless change of spacing in the writer will
    // fail here too.
    EXPECT_EQ(schema[0], "CREATE TABLE \"Products\"( \"Product Name\" CHAR(20) NULL,  \"Unit Price\" DECIMAL(10,2) "
                         "NULL,  \"Qty\" INTEGER NULL)");
    // Sorting by rowid gives the order of insertion, which must be the order of the dataset. The
    // rows come back with tabs between values and <null> for nulls.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT \"Product Name\", \"Unit Price\", Qty FROM Products ORDER BY rowid"),
              (std::vector<std::string>{"Tea\t3.5\t10", "O'Brien \"Blend\"\t12.25\t<null>",
                                        "Kaffee \xC3\xA4\t<null>\t2"}));
}

// The captions "Product Name" and "Unit Price" must find "PRODUCT NAME" and "unit price" although
// case and order differ. Matching by position would put the product name into Qty. The extra
// column note has no counterpart in the export and stays null in the new rows, while the old row
// keeps its values.
TEST_F(ExportAutomationDbAdo, ExistingTablesOfAnotherCaseOrOrderAreAppendedByName)
{
    ODBC_SERVICES_OR_SKIP();
    ProductsData();
    const std::string file = SqliteFile("existing.db");
    auto run = tavix::test::RunProgram(
            "sqlite3", {file, "CREATE TABLE goods (Qty INTEGER, note TEXT, \"unit price\" REAL, \"PRODUCT NAME\" TEXT);"
                              "INSERT INTO goods VALUES (1, 'kept', 0.5, 'Old');"});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    auto writer = ProductsWriter(SqliteConnection(file), "GOODS");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // A count of one means that goods is still the only object in the database and that nothing
    // was created beside it.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT count(*) FROM sqlite_master"), std::vector<std::string>{"1"});
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT \"PRODUCT NAME\", \"unit price\", Qty, note FROM goods ORDER BY rowid"),
              (std::vector<std::string>{"Old\t0.5\t1\tkept", "Tea\t3.5\t10\t<null>",
                                        "O'Brien \"Blend\"\t12.25\t<null>\t<null>", "Kaffee \xC3\xA4\t<null>\t2\t<null>"}));
}

// None of the three captions equals a, b or c, so each column goes to the field at its own place:
// Product Name to a, Unit Price to b and Qty to c.
TEST_F(ExportAutomationDbAdo, AColumnNamedNowhereInTheTableFallsBackToItsPosition)
{
    ODBC_SERVICES_OR_SKIP();
    ProductsData();
    const std::string file = SqliteFile("position.db");
    auto run = tavix::test::RunProgram("sqlite3", {file, "CREATE TABLE t (a TEXT, b REAL, c INTEGER);"});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    auto writer = ProductsWriter(SqliteConnection(file), "t");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT a, b, c FROM t ORDER BY rowid").front(), "Tea\t3.5\t10");
}

// The value, the table name and the column name each contain quotes followed by SQL text. The
// export has to store all three as plain data, which for names means doubling every embedded
// double quote. The table victim exists only to show whether any of that text was executed.
TEST_F(ExportAutomationDbAdo, HostileNamesStayNames)
{
    ODBC_SERVICES_OR_SKIP();
    data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
    data_.Open();
    data_.AppendRecord({Variant("x'); DROP TABLE victim; --")});
    data_.First();
    const std::string file = SqliteFile("hostile.db");
    auto run = tavix::test::RunProgram("sqlite3", {file, "CREATE TABLE victim (id INTEGER);"});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    auto writer = MakeWriter<TKVExportToADO>("unused");
    writer->FileName = SqliteConnection(file);
    writer->TableName = "t\"(x INTEGER); DROP TABLE victim; --";
    AddColumn(*writer, "Name", 40, "n\" INTEGER); DROP TABLE victim; --");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // Exactly two tables may exist: the new one under its full odd name, and victim, untouched.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"t\"(x INTEGER); DROP TABLE victim; --", "victim"}));
    // The query has to write the quote inside the table name twice, as SQL requires within a
    // quoted identifier.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT * FROM \"t\"\"(x INTEGER); DROP TABLE victim; --\""),
              std::vector<std::string>{"x'); DROP TABLE victim; --"});
}

TEST_F(ExportAutomationDbAdo, PostgreSqlTableIsCreatedAndAppendedToInAnotherCase)
{
    ODBC_SERVICES_OR_SKIP();
    ProductsData();
    const std::string table = PgTable("Exported");
    // Clears a table that an earlier run with the same process id may have left. The name is
    // quoted because PostgreSQL folds unquoted names to lower case and would then look for
    // exported_ instead of Exported_.
    odbc_test::PsqlRows("DROP TABLE IF EXISTS \"" + table + "\";");
    auto writer = ProductsWriter("Provider=MSDASQL;DSN=tavix_pg", table);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(odbc_test::PsqlRows("SELECT column_name, data_type, numeric_precision, numeric_scale, is_nullable "
                                  "FROM information_schema.columns WHERE table_name = '" +
                                  table + "' AND column_name = 'Unit Price';"),
              std::vector<std::string>{"Unit Price\tnumeric\t10\t2\tYES"});
    // A second run names the table in upper case: the existing one is appended to.
    auto again = ProductsWriter("Provider=MSDASQL;DSN=tavix_pg", tavix::sys::AnsiUpperCase(table));
    // The first export has moved the cursor, so the dataset is rewound for the second one.
    data_.First();
    again->Execute();
    ASSERT_EQ(again->Statistic.Result, TKVEResult::erCompleted);
    // PostgreSQL pads CHAR(20) with blanks, hence the rtrim, and a numeric with scale 2 prints 3.5
    // as 3.50, unlike SQLite. Each record appears twice because both runs wrote to the same table.
    EXPECT_EQ(odbc_test::PsqlRows("SELECT rtrim(\"Product Name\"), \"Unit Price\", \"Qty\" FROM \"" + table +
                                  "\" ORDER BY 1, 3;"),
              (std::vector<std::string>{"Kaffee \xC3\xA4\t<null>\t2", "Kaffee \xC3\xA4\t<null>\t2",
                                        "O'Brien \"Blend\"\t12.25\t<null>", "O'Brien \"Blend\"\t12.25\t<null>",
                                        "Tea\t3.50\t10", "Tea\t3.50\t10"}));
    // The server outlives the test, unlike the temporary folder, so the table has to be dropped by
    // hand.
    odbc_test::PsqlRows("DROP TABLE \"" + table + "\";");
}

TEST_F(ExportAutomationDbAdo, TableListsAndConnections)
{
    ODBC_SERVICES_OR_SKIP();
    // The old entry shows that the list is replaced and not added to. An empty connection string
    // throws, whereas a source that cannot be opened just leaves the list empty.
    std::vector<std::string> list{"stale"};
    EXPECT_THROW(GetADOTableNames(list, "", false), tavix::sys::Exception);
    GetADOTableNames(list, "Provider=MSDASQL;DSN=tavix_sqlite", false);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, odbc_test::IsqlTables("tavix_sqlite"));
    GetADOTableNames(list, "Provider=MSDASQL;DSN=no_such_source", false);
    EXPECT_TRUE(list.empty());

    Variant connection;
    Variant recordset;
    OpenADOConnection(connection, recordset, "Provider=MSDASQL;DSN=tavix_sqlite", "select name from customer");
    ASSERT_FALSE(recordset.IsClear());
    // Reads Fields(0).Value of the current record, which is the first one right after opening.
    EXPECT_EQ(tavix::sys::OleGet(tavix::sys::OleGet(recordset, "Fields", {Variant(0)}), "Value").AsString(), "Ann");
    CloseADOConnection(connection, recordset);
    // Closing leaves both variants empty, while the failed open below leaves them null; the two
    // states are different and are checked separately.
    EXPECT_TRUE(connection.IsEmpty());
    EXPECT_TRUE(recordset.IsEmpty());
    OpenADOConnection(connection, recordset, "Provider=NoSuchProvider", "customer");
    EXPECT_TRUE(connection.IsNull());
    EXPECT_TRUE(recordset.IsNull());
}

TEST_F(ExportAutomationDbAdo, AWrongPasswordIsNeverShown)
{
    ODBC_SERVICES_OR_SKIP();
    if (odbc_test::Env("TAVIX_PG_PW_USER").empty())
        GTEST_SKIP() << "no password role in the test services";
    ProductsData();
    auto writer = ProductsWriter("Provider=MSDASQL;DSN=tavix_pg", PgTable("never"));
    writer->UserName = odbc_test::Env("TAVIX_PG_PW_USER");
    // The semicolon forces the password to be quoted within the connection string. The search at
    // the end uses only the part before it, so it would also find a password that was cut off
    // there.
    writer->Password = "wrong-Pa55;x";
    // MakeWriter switches messages off; this test needs the error message in order to inspect its
    // text.
    writer->Options.Include(TKVOption::soShowMessage);
    std::string shown;
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "", [&shown](const tavix::ui::MessageRequest& request) {
        shown = request.text.toStdString();
        return tavix::ui::TModalResult::mrOk;
    });
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // Without this check an empty message would pass the search below without proving anything.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find("wrong-Pa55"), std::string::npos) << shown;
}

TEST_F(ExportAutomationDbAdo, TheConnectionStringWindowEditsOrKeepsTheString)
{
    const std::string given = "Provider=MSDASQL;DSN=tavix_pg;Extended Properties=\"Port=5;Mode=x\"";
    {
        // The inner block ends this script before the second one, which answers the same window
        // differently, is set up.
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmKVEConnectionString", [](QDialog& window) {
            EXPECT_EQ(window.findChild<QLineEdit*>("edDataSource")->text(), "tavix_pg");
            EXPECT_EQ(window.findChild<QLineEdit*>("edPassword")->echoMode(), QLineEdit::Password);
            window.findChild<QLineEdit*>("edUserName")->setText("ann");
            window.findChild<QLineEdit*>("edPassword")->setText("se;cret");
            window.accept();
        });
        const std::string result = PromptConnectionString(nullptr, given);
        const auto parsed = tavix::access::ado::TConnectionString::Parse(result);
        EXPECT_EQ(parsed.Value("Provider"), "MSDASQL");
        EXPECT_EQ(parsed.Value("Data Source"), "tavix_pg");
        EXPECT_EQ(parsed.Value("User ID"), "ann");
        EXPECT_EQ(parsed.Value("Password"), "se;cret");
        EXPECT_EQ(parsed.Value("Extended Properties"), "Port=5;Mode=x");
        // The source given as DSN comes back as Data Source, so the result must not name it a
        // second time under the old key.
        EXPECT_FALSE(parsed.Has("DSN"));
    }
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEConnectionString", [](QDialog& window) { window.reject(); });
    // Cancelling returns the given text character for character, still with DSN, and not a parsed
    // and rebuilt version of it.
    EXPECT_EQ(PromptConnectionString(nullptr, given), given);
}

} // namespace tavix::exporter::test
