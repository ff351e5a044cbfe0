// The ADO datasource window over the ODBC test data sources: tables and
// procedures against isql and psql, the Fields tab's ADO type names, the
// Indices tab against sqlite3's index list and psql's \di, the References
// tab's refusal, Run changing rows once, ordering on a provider that
// refuses to reorder an open table, the table mask, and the properties.
#include "app/datasources/ChildADO.h"
#include "app/datasources/frameData.h"
#include "platform/access/ado/AdoMessages.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include "app/app_odbc/OdbcSupport.h"
#include "support/RunProgram.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <unistd.h>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Reads the list as it stands, in display order, so a comparison with a vector checks the order
// too. It refreshes nothing: whatever changes the listing (rgDBIServerClick, SetTableMask) has to
// run first.
std::vector<std::string> ListedItems(const TfrmDBADO& window)
{
    std::vector<std::string> items;
    for (int i = 0; i < window.lbDBIServer->count(); ++i)
        items.push_back(window.lbDBIServer->item(i)->text().toStdString());
    return items;
}

// The whole connection string travels in DBName, and kind is an index into cbTypeDBI: 0 lists
// tables, 1 procedures, 2 and 3 the files and functions. The datasource is opened before the kind
// is chosen, and the click at the end fills the list for that kind.
std::unique_ptr<TfrmDBADO> OpenWindow(const std::string& connectionString, int kind = 0)
{
    auto window = std::make_unique<TfrmDBADO>();
    TDBPickItem item;
    item.DBType = dkADO;
    item.DBName = QString::fromStdString(connectionString);
    window->OpenDatasource(item);
    window->cbTypeDBI->setCurrentIndex(kind);
    window->rgDBIServerClick();
    return window;
}

// Reaches the PostgreSQL test database through the ODBC provider without a DSN, mixing ADO's own
// keyword (Initial Catalog) with the driver's (Servername, Port). It has to name the same database
// as the tavix_pg DSN, because the listing test compares this route with what isql sees through
// that DSN.
std::string PgDriverString()
{
    return "Provider=MSDASQL;DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + odbc_test::Env("TAVIX_PG_PORT")
            + ";Initial Catalog=" + odbc_test::Env("TAVIX_ODBC_PG_DATABASE") + ";UID=" + odbc_test::Env("TAVIX_PG_USER");
}

// One column of the metadata grid by its heading, rows 1 onwards.
std::vector<std::string> GridColumn(const TfrmDBADO& window, const QString& heading)
{
    // Stays empty both when no column has the heading and when the grid has nothing below its
    // heading row. The search starts at column 1 because column 0 is the grid's fixed column.
    std::vector<std::string> values;
    for (int col = 1; col < window.sgMetaData->ColCount(); ++col) {
        if (window.sgMetaData->Cells(col, 0) != heading)
            continue;
        for (int row = 1; row < window.sgMetaData->RowCount(); ++row)
            values.push_back(window.sgMetaData->Cells(col, row).toStdString());
    }
    return values;
}

// Makes two name lists comparable as sets. An index over two columns can show its name on two
// rows, so {"b", "a", "b"} becomes {"a", "b"}.
std::vector<std::string> Sorted(std::vector<std::string> values)
{
    // std::unique drops only neighbouring equals, so the sort has to come first.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// A private copy of the SQLite fixture, so edits race no other test.
std::string CopyOfSqliteFixture(const QTemporaryDir& folder)
{
    // The copy lives in the caller's temporary folder, which is deleted with the QTemporaryDir
    // object. The caller declares the folder before its window, so the window goes first.
    const QString copy = folder.filePath("ado.db");
    EXPECT_TRUE(QFile::copy(QString::fromStdString(odbc_test::Env("TAVIX_ODBC_SQLITE_FILE")), copy));
    return copy.toStdString();
}

} // namespace

// Needs no data service: it checks a freshly built window. Both sides of the set of overrides are
// pinned, nine operations present and seven absent, so that adding or losing one fails here.
TEST(AppAdoWindow, OverridesNineOperationsAndCarriesFiveTabs)
{
    TfrmDBADO window;
    const TDBChildOps ops = window.Overrides();
    for (TDBChildOp op : {TDBChildOp::opDBIServerChange, TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder,
                          TDBChildOp::opFillItemList, TDBChildOp::opFillMetadata, TDBChildOp::opExecuteSQL,
                          TDBChildOp::opGetTableMask, TDBChildOp::opSetTableMask, TDBChildOp::opGetProperties})
        EXPECT_TRUE(ops.Contains(op));
    for (TDBChildOp op : {TDBChildOp::opDeleteTable, TDBChildOp::opEmptyTable, TDBChildOp::opGetTableFolder,
                          TDBChildOp::opRenameTable, TDBChildOp::opPackTable, TDBChildOp::opGetPlugInsCaption,
                          TDBChildOp::opShowScheme})
        EXPECT_FALSE(ops.Contains(op));
    // Puts the window in its connected state without opening a datasource, so that a disabled
    // command below comes from the missing operation and not from a missing connection.
    window.SetConnected(true);
    // The table commands the window does not supply are disabled.
    for (QAction* action : {window.miDelete, window.miRename, window.miEmptyTable, window.miPackTable})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_TRUE(window.miTableMask->isEnabled());
    EXPECT_TRUE(window.miOrder->isEnabled());
    QStringList tabs;
    for (int i = 0; i < window.tcSysInfo->count(); ++i)
        tabs << window.tcSysInfo->tabText(i);
    // The position of a tab is the number FillMetadata takes: the tests below pass 0 for Fields, 1
    // for Indices, 2 for Checks and 3 for References.
    EXPECT_EQ(tabs, (QStringList{"Fields", "Indices", "Checks", "References", "Security"}));
    EXPECT_FALSE(window.ADOConnection.LoginPrompt());
    // The metadata side shows the open table and the SQL side the query, which is why the other
    // tests can read tblData and qrySQL directly instead of going through the grids.
    EXPECT_EQ(window.dSrcSysInfo.DataSet(), &window.tblData);
    EXPECT_EQ(window.dSrcSQL.DataSet(), &window.qrySQL);
}

// Samples named codes together with numbers that lie between or beside them, such as 15 after 14
// and 206 after 205. The negative case matters because an ODBC type without an ADO counterpart
// keeps its ODBC code, which can be negative, and must still show as "<Unknown>".
TEST(AppAdoWindow, NamesTheAdoDataTypes)
{
    const std::pair<int, const char*> cases[] = {
        {0, "adEmpty"},        {3, "adInteger"},        {14, "adDecimal"},       {21, "adUnsignedBigInt"},
        {64, "adFileTime"},    {72, "adGUID"},          {135, "adDBTimeStamp"},  {139, "adVarNumeric"},
        {202, "adVarWChar"},   {205, "adLongVarBinary"}, {1, "<Unknown>"},       {15, "<Unknown>"},
        {110, "<Unknown>"},    {206, "<Unknown>"},      {-9, "<Unknown>"},
    };
    for (const auto& [value, name] : cases)
        EXPECT_EQ(ADODataTypeName(value).toStdString(), name) << value;
}

// Compares the window's list item by item, order included, with what isql and psql report for the
// same databases. The SQLite case opens by DSN, the PostgreSQL case by driver string, and there
// the dsn member serves the comparison only.
TEST(AppAdoWindow, ListsTablesAndProceduresOfBothRoutes)
{
    ODBC_SERVICES_OR_SKIP();
    struct Case {
        std::string connection;
        std::string dsn;
    };
    for (const Case& c : {Case{"Provider=MSDASQL;DSN=tavix_sqlite", "tavix_sqlite"}, Case{PgDriverString(), "tavix_pg"}}) {
        SCOPED_TRACE(c.connection);
        auto window = OpenWindow(c.connection);
        EXPECT_EQ(ListedItems(*window), odbc_test::IsqlTables(c.dsn));
        EXPECT_TRUE(window->tblData.Active());
        // Filling the list also opens its first entry, so the table is active here although no
        // test code selected an item.
        EXPECT_EQ(window->tblData.TableName(), ListedItems(*window).front());

        window->cbTypeDBI->setCurrentIndex(1);
        window->rgDBIServerClick();
        std::vector<std::string> expected;
        // Stays empty for SQLite, which has no stored procedures. For PostgreSQL the query sorts
        // by name, because the comparison below depends on the order.
        if (c.dsn == "tavix_pg")
            expected = odbc_test::PsqlRows("SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                                           " WHERE n.nspname = 'public' ORDER BY 1");
        EXPECT_EQ(ListedItems(*window), expected);
        // Files and functions list nothing.
        for (int kind : {2, 3}) {
            // The box may offer fewer than four kinds. An index beyond its end would leave no kind
            // chosen, and the check would say nothing about files or functions.
            if (kind >= window->cbTypeDBI->count())
                continue;
            window->cbTypeDBI->setCurrentIndex(kind);
            window->rgDBIServerClick();
            EXPECT_EQ(window->lbDBIServer->count(), 0) << kind;
        }
    }
}

// Opens the same customer table through two drivers and expects the same column names but
// different types and nullability, since each driver describes its columns in its own way.
TEST(AppAdoWindow, FieldsTabShowsAdoTypeNames)
{
    ODBC_SERVICES_OR_SKIP();
    struct Case {
        std::string connection;
        std::vector<std::string> types;
        std::vector<std::string> nullable;
    };
    // The SQLite driver describes VARCHAR as narrow text even to a Unicode
    // client, and its row-id key as nullable; the PostgreSQL Unicode driver
    // describes text as wide.
    const Case cases[] = {
        {"Provider=MSDASQL;DSN=tavix_sqlite", {"adInteger", "adVarChar", "adVarChar", "adDouble"},
         {"True", "False", "True", "True"}},
        {PgDriverString(), {"adInteger", "adVarWChar", "adVarWChar", "adDouble"}, {"False", "False", "True", "True"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        auto window = OpenWindow(c.connection);
        // With a null name list the result is read from the grid; the second call below passes a
        // list and reads the column names from that instead.
        window->FillMetadata("customer", 0, nullptr);
        EXPECT_EQ(GridColumn(*window, "COLUMN_NAME"), (std::vector<std::string>{"id", "name", "city", "balance"}));
        EXPECT_EQ(GridColumn(*window, "DATA_TYPE"), c.types);
        EXPECT_EQ(GridColumn(*window, "IS_NULLABLE"), c.nullable);
        // GridColumn leaves out the heading row, so element 1 is the second column of the table,
        // name, with its length of 40.
        EXPECT_EQ(GridColumn(*window, "CHARACTER_MAXIMUM_LENGTH")[1], "40");
        // Column 0 and row 0 are fixed.
        EXPECT_EQ(window->sgMetaData->FixedCols(), 1);
        EXPECT_EQ(window->sgMetaData->FixedRows(), 1);
        // The name list of the schema engine: the column names.
        QStringList names;
        window->FillMetadata("customer", 0, &names);
        EXPECT_EQ(names, (QStringList{"id", "name", "city", "balance"}));
    }
}

// Follows types without an ADO code to the screen: the catalog names "interval" and "point" map to
// -1, and the window turns that into "<Unknown>". It creates its own database, named after the
// process id, so that parallel runs do not meet.
TEST(AppAdoWindow, FieldsTabShowsUnknownForTypesAdoLacks)
{
    ODBC_SERVICES_OR_SKIP();
    // A database of this process's own on the PostgreSQL service.
    const std::string database = "tavix_ado_" + std::to_string(::getpid());
    // Sends the SQL through standard input, where psql runs each statement by itself. Several
    // statements in one -c argument would share a transaction, in which PostgreSQL refuses CREATE
    // DATABASE. ON_ERROR_STOP makes a failed statement show in the exit status, which would
    // otherwise be 0, and -X keeps a personal psqlrc out.
    auto psql = [](const std::string& db, const std::string& sql) {
        tavix::test::ProgramOptions options;
        options.Input = sql;
        auto run = tavix::test::RunProgram("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                                                    odbc_test::Env("TAVIX_PG_HOST"), "-p", odbc_test::Env("TAVIX_PG_PORT"),
                                                    "-U", odbc_test::Env("TAVIX_PG_USER"), "-d", db},
                                           options);
        EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    };
    const std::string admin = odbc_test::Env("TAVIX_PG_DATABASE");
    // Runs from another database, as a session cannot drop the one it is connected to. The DROP
    // first clears a leftover of an earlier process that had the same id.
    psql(admin, "DROP DATABASE IF EXISTS " + database + ";\nCREATE DATABASE " + database + ";\n");
    psql(database, "CREATE TABLE spans (id integer PRIMARY KEY, label varchar(10), span interval, spot point);\n");
    {
        // The native route reads the server's own type names; ADO has no
        // type for an interval or a point.
        auto window = OpenWindow("Provider=PostgreSQL;Data Source=127.0.0.1;Port=" + odbc_test::Env("TAVIX_PG_PORT")
                                 + ";Initial Catalog=" + database + ";User ID=" + odbc_test::Env("TAVIX_PG_USER"));
        window->FillMetadata("spans", 0, nullptr);
        EXPECT_EQ(GridColumn(*window, "COLUMN_NAME"), (std::vector<std::string>{"id", "label", "span", "spot"}));
        EXPECT_EQ(GridColumn(*window, "DATA_TYPE"),
                  (std::vector<std::string>{"adInteger", "adVarWChar", "<Unknown>", "<Unknown>"}));
    }
    // The block above has destroyed the window by now. PostgreSQL refuses to drop a database while
    // another session is connected to it.
    psql(admin, "DROP DATABASE " + database + ";\n");
}

// Takes the expected index names from the databases' own tools and compares them as sets, because
// the drivers need not list indexes in the same order as sqlite3 or psql. Both windows stay open
// while the loop goes through the two tables.
TEST(AppAdoWindow, IndicesTabShowsTheTablesIndexes)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string file = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    auto sqlite = OpenWindow("Provider=MSDASQL;DSN=tavix_sqlite");
    auto pg = OpenWindow(PgDriverString());
    for (const std::string table : {"customer", "orders"}) {
        SCOPED_TRACE(table);
        std::vector<std::string> expected;
        for (const std::string& row : odbc_test::SqliteRows(file, "SELECT name FROM pragma_index_list('" + table + "')"))
            expected.push_back(row);
        // SQLite's driver adds the row-id key as an index of its own, which
        // the index list does not show: it is the row marked PRIMARY_KEY, on
        // the key column.
        sqlite->FillMetadata(QString::fromStdString(table), 1, nullptr);
        const auto names = GridColumn(*sqlite, "INDEX_NAME");
        const auto primary = GridColumn(*sqlite, "PRIMARY_KEY");
        const auto columns = GridColumn(*sqlite, "COLUMN_NAME");
        // The three lists are read side by side, entry i of each coming from the same grid row, so
        // a difference in length has to stop the test before the loop.
        ASSERT_EQ(names.size(), primary.size());
        std::vector<std::string> secondary, keyColumns;
        // Sorts the rows into two groups: a row marked "True" gives its column name to keyColumns,
        // any other row its index name to secondary. The first group is checked against the
        // table's key columns and the second against the index list.
        for (size_t i = 0; i < names.size(); ++i)
            (primary[i] == "True" ? keyColumns : secondary).push_back(primary[i] == "True" ? columns[i] : names[i]);
        EXPECT_EQ(Sorted(secondary), Sorted(expected));
        EXPECT_EQ(keyColumns, odbc_test::SqliteRows(file, "SELECT name FROM pragma_table_info('" + table + "') WHERE pk"));
        // Guards the comparison above: with nothing expected, an empty grid would pass.
        EXPECT_FALSE(expected.empty());

        expected.clear();
        for (const std::string& row : odbc_test::PsqlRows("\\di")) {
            // schema, name, type, owner, table
            std::vector<std::string> fields;
            // Cuts the line at its tabs. Each turn moves start behind the tab just found, and the
            // last piece, which no tab follows, is added after the loop. A row of schema,
            // customer_pkey, type, owner and customer gives five fields, with the index name at 1
            // and its table at 4.
            size_t start = 0;
            for (size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(row.substr(start, tab - start));
            fields.push_back(row.substr(start));
            // The field count is tested first, so a row of another shape is passed over before
            // fields[4] is read.
            if (fields.size() == 5 && fields[4] == table)
                expected.push_back(fields[1]);
        }
        pg->FillMetadata(QString::fromStdString(table), 1, nullptr);
        EXPECT_EQ(Sorted(GridColumn(*pg, "INDEX_NAME")), Sorted(expected));
        EXPECT_FALSE(expected.empty());
    }
    // The primary key's index is marked on the server that has one.
    pg->FillMetadata("customer", 1, nullptr);
    const auto names = GridColumn(*pg, "INDEX_NAME");
    const auto primary = GridColumn(*pg, "PRIMARY_KEY");
    ASSERT_EQ(names.size(), primary.size());
    // Compares two truths, so it fails both when customer_pkey is not marked and when another
    // index is. That customer_pkey is in the list at all was settled by the comparison with psql
    // above.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(primary[i] == "True", names[i] == "customer_pkey") << names[i] << " " << primary[i];
}

// Checks and References are rowsets this route does not serve. The window must show ADO's own
// message for them and leave no rows of an earlier tab behind.
TEST(AppAdoWindow, RowsetsTheRouteCannotServeShowAdosMessage)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("Provider=MSDASQL;DSN=tavix_sqlite");
    window->FillMetadata("customer", 0, nullptr);
    // Fills the grid first and insists on rows, since otherwise the empty grid below could simply
    // be one that was never filled.
    ASSERT_GT(window->sgMetaData->RowCount(), 1);
    for (int tab : {2, 3}) {
        SCOPED_TRACE(tab);
        DialogScript dialogs;
        // Has to be queued before FillMetadata, which raises the message while it runs and needs
        // it answered to go on.
        dialogs.ExpectMessage(TMsgDlgType::mtError, tavix::access::ado::msgNotCapable, TModalResult::mrOk);
        window->FillMetadata("customer", tab, nullptr);
        // An emptied grid still has one blank cell, so its size is 1 by 1 and not 0 by 0.
        EXPECT_EQ(window->sgMetaData->ColCount(), 1);
        EXPECT_EQ(window->sgMetaData->RowCount(), 1);
        EXPECT_EQ(window->sgMetaData->Cells(0, 0), QString());
    }
}

// Checks the effect of Run in the database file through sqlite3 and not through the window. The
// update appends a sign, so running twice shows: a label "a" must become "a+", while a second
// execution would leave "a++".
TEST(AppAdoWindow, RunChangesRowsOnceAndReportsFailures)
{
    ODBC_SERVICES_OR_SKIP();
    QTemporaryDir folder;
    const std::string file = CopyOfSqliteFixture(folder);
    // Names the driver and the copied file instead of the DSN, which the other tests use for the
    // shared fixture.
    auto window = OpenWindow("Provider=MSDASQL;DRIVER={SQLite3};Database=\"" + file + "\"");
    // Other tests edit the fixture's labels: each gets one "+" more.
    std::vector<std::string> changed = odbc_test::SqliteRows(file, "SELECT label FROM edits ORDER BY id");
    // The expected labels are built from what the copy holds now, and changed.front() below needs
    // at least one of them.
    ASSERT_EQ(changed.size(), 2u);
    for (std::string& label : changed)
        label += "+";
    {
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
        // The statement is spread over two memo lines on purpose: Run has to join them into one
        // statement and not execute them line by line.
        window->memoSQL->SetLines({"UPDATE edits", "SET label = label || '+'"});
        window->btnRunSQLClick();
    }
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT label FROM edits ORDER BY id"), changed);
    {
        // A query shows its rows.
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
        window->memoSQL->SetLines({"SELECT label FROM edits ORDER BY id"});
        window->btnRunSQLClick();
        ASSERT_TRUE(window->qrySQL.Active());
        EXPECT_EQ(window->qrySQL.Fields()[0]->AsString(), changed.front());
    }
    {
        // A statement the server refuses runs once and says why.
        DialogScript dialogs;
        // Gives only the fixed beginning of the message. The reason that follows comes from the
        // driver, so the test looks for the table's name in the dialog log instead of fixing the
        // wording.
        dialogs.ExpectMessage(TMsgDlgType::mtError, "The query is interrupted with error:\r\r", TModalResult::mrOk);
        window->memoSQL->SetLines({"UPDATE missing_table SET x = 1"});
        window->btnRunSQLClick();
        EXPECT_TRUE(dialogs.Log().join('\n').contains("missing_table"));
    }
    // The query and the refused statement must both have left the labels as the single update made
    // them.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT label FROM edits ORDER BY id"), changed);
    // The schema engine's SQL runs in the query.
    EXPECT_EQ(window->SchemaDEExecSQL("SELECT count(*) FROM customer"), &window->qrySQL);
    // SchemaDEExecSQL returned the window's own query object, so its result has taken the place of
    // the rows Run showed before.
    EXPECT_EQ(window->qrySQL.Fields()[0]->AsString(), "3");
}

// SetOrder has to work the same on a provider that refuses a new index while the table is open and
// on the native one. The test first shows the refusal on the ODBC route, then that SetOrder gets
// past it and leaves the table open in the new order.
TEST(AppAdoWindow, OrdersByIndexOnProvidersThatRefuseAndAcceptAnOpenTable)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string native = "Provider=PostgreSQL;Data Source=127.0.0.1;Port=" + odbc_test::Env("TAVIX_PG_PORT")
            + ";Initial Catalog=" + odbc_test::Env("TAVIX_ODBC_PG_DATABASE") + ";User ID=" + odbc_test::Env("TAVIX_PG_USER");
    for (const std::string& connection : {PgDriverString(), native}) {
        SCOPED_TRACE(connection);
        // Only the driver string goes through MSDASQL; the native string names the PostgreSQL
        // provider, and no refusal is asserted for it.
        const bool refuses = connection.find("MSDASQL") != std::string::npos;
        auto window = OpenWindow(connection);
        // The window has opened the first listed table by itself. Everything below relies on that
        // being customer, with its id and city columns.
        ASSERT_EQ(window->tblData.TableName(), "customer");
        ASSERT_TRUE(window->tblData.Active());
        QStringList indexes;
        window->GetIndexList(indexes);
        EXPECT_TRUE(indexes.contains("<Primary>")) << indexes.join(',').toStdString();
        EXPECT_TRUE(indexes.contains("customer_by_city")) << indexes.join(',').toStdString();
        // Sets the index directly on the open table, without SetOrder, to show that the provider
        // itself refuses and with which message. ADD_FAILURE is reached only if no exception came.
        if (refuses) {
            try {
                window->tblData.SetIndexName("customer_by_city");
                ADD_FAILURE() << "the open table took a new index";
            } catch (const tavix::db::EDatabaseError& e) {
                EXPECT_STREQ(e.what(), tavix::access::ado::msgObjectOpen);
            }
        }
        int closes = 0;
        // Counts closings to show that SetOrder takes the table through a close. The later check
        // asks for at least one, not for an exact number.
        window->tblData.BeforeClose = [&](tavix::db::TDataSet&) { ++closes; };
        window->SetOrder("customer_by_city");
        EXPECT_TRUE(window->tblData.Active());
        EXPECT_EQ(window->tblData.IndexName(), "customer_by_city");
        EXPECT_GE(closes, 1);
        std::vector<std::string> cities;
        for (window->tblData.First(); !window->tblData.Eof(); window->tblData.Next())
            cities.push_back(window->tblData.FieldByName("city")->AsString());
        // The empty text comes last because PostgreSQL puts NULL after all values in ascending
        // order; an empty string would have sorted before "Brno".
        EXPECT_EQ(cities, (std::vector<std::string>{"Brno", "Zürich", ""}));
        // "<Primary>" chooses the primary order.
        window->SetOrder("<Primary>");
        // The entry "<Primary>" is not stored as an index name. Choosing it clears the name, and
        // the rows then follow the key.
        EXPECT_EQ(window->tblData.IndexName(), "");
        std::vector<std::string> ids;
        for (window->tblData.First(); !window->tblData.Eof(); window->tblData.Next())
            ids.push_back(window->tblData.FieldByName("id")->AsString());
        EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
        // The handler refers to the local counter, which is destroyed before the window at the end
        // of the loop body. Left in place, it could write to a dead variable when the window
        // closes its table.
        window->tblData.BeforeClose = nullptr;
    }
}

// Covers both wildcards, * for a run of characters and ? for a single one, and shows that case is
// ignored: "CUST*" finds customer.
TEST(AppAdoWindow, MaskFiltersTablesAndTheSameMaskRefillsOnce)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("Provider=MSDASQL;DSN=tavix_sqlite");
    window->SetTableMask("CUST*");
    EXPECT_EQ(window->GetTableMask(), "CUST*");
    EXPECT_EQ(ListedItems(*window), (std::vector<std::string>{"customer", "customer_city"}));
    // Kept for its address alone and never read through, so comparing it would be valid even if
    // the list had been refilled.
    const QListWidgetItem* first = window->lbDBIServer->item(0);
    window->SetTableMask("CUST*");
    // Refilling would have made new items.
    EXPECT_EQ(window->lbDBIServer->item(0), first);
    window->SetTableMask("e?its");
    EXPECT_EQ(ListedItems(*window), (std::vector<std::string>{"edits"}));
    // An empty mask lifts the filter, and the full list comes back.
    window->SetTableMask("");
    EXPECT_EQ(ListedItems(*window), odbc_test::IsqlTables("tavix_sqlite"));
}

// The password is put into the connection string itself, so it could appear both in the whole
// string and in the separate lines made from its parts. Both places must show *** instead.
TEST(AppAdoWindow, PropertiesShowTheConnectionWithoutItsPassword)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("Provider=MSDASQL;DSN=tavix_pg;UID=" + odbc_test::Env("TAVIX_PG_USER") + ";Password=secret");
    QStringList properties;
    window->GetProperties(properties);
    // The next checks read entries 0 and 1 directly, so a short list has to end the test here.
    ASSERT_GE(properties.size(), 3);
    EXPECT_EQ(properties[0].toStdString(),
              "ConnectionString=Provider=MSDASQL;DSN=tavix_pg;UID=" + odbc_test::Env("TAVIX_PG_USER") + ";Password=***");
    EXPECT_EQ(properties[1], "Provider=MSDASQL");
    // Searches all lines joined together, so the password is found wherever it might turn up, not
    // just in the entries compared one by one.
    EXPECT_FALSE(properties.join('\n').contains("secret"));
    EXPECT_TRUE(properties.contains("DBMS Name=PostgreSQL")) << properties.join('\n').toStdString();
    EXPECT_TRUE(properties.contains("Data Source Name=tavix_pg")) << properties.join('\n').toStdString();
    EXPECT_TRUE(properties.contains("Password=***"));
    const auto version = std::find_if(properties.begin(), properties.end(),
                                      [](const QString& line) { return line.startsWith("DBMS Version="); });
    ASSERT_NE(version, properties.end());
    // The version depends on the server installed, so the check asks only that something follows
    // the 13 characters of the label.
    EXPECT_GT(version->size(), QString("DBMS Version=").size());
}
