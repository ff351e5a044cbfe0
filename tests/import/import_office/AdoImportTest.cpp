// The ADO importer: the calls it makes (recording double, a failure at each
// step raising from OpenSource), and real imports over the ODBC drivers of
// the test services (SQLite, PostgreSQL) checked against sqlite3 and psql:
// RecordCount -1, a lower-case select, byte arrays, table lists, a hostile
// password, a driver path and a hostile table name refused, and the
// connection-string window; an Access file through the Access provider,
// equal to mdbtools' readings.
#include "import/AdoServer.h"
#include "support/BuildPaths.h"
#include "import/ImportAutomation.h"
#include "import/KVI2ADO.h"
#include "import/OlePreview.h"
#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Automation.h"
#include "platform/ui/DialogScript.h"

#include "app/app_odbc/OdbcSupport.h"
#include "support/RecordingAutomation.h"
#include "support/RunProgram.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavix::importer;
using tavix::sys::Variant;
using tavix::test::RecordingAutomationHost;

namespace {

// The importer's protected steps, for the tests.
class TProbe : public TKVImportFromADO {
public:
    using TKVImportFromADO::CloseSource;
    using TKVImportFromADO::CreateColumns;
    using TKVImportFromADO::First;
    using TKVImportFromADO::GetMissingProperty;
    using TKVImportFromADO::GetSourceValue;
    using TKVImportFromADO::HasRecord;
    using TKVImportFromADO::Next;
    using TKVImportFromADO::OpenSource;
    using TKVImportFromADO::RecordCount;
};

// Runs the action and turns its outcome into text: what() of a std::exception, or the fixed text
// "no failure" when it returns normally. Tests either compare against that fixed text or search
// the message for a cause. An exception that does not derive from std::exception is not caught and
// fails the calling test.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Tests that write to the database, or try to make it change, work on this copy so that the shared
// fixture stays as it is for the other tests. QFile::copy does not overwrite, so call this once
// per folder. The copy lives only as long as the folder object, which deletes its contents when
// destroyed. A failed copy is recorded as a test failure, but the path is still returned.
std::string CopyOfSqliteFixture(const QTemporaryDir& folder)
{
    const QString copy = folder.filePath("import.db");
    EXPECT_TRUE(QFile::copy(QString::fromStdString(odbc_test::Env("TAVIX_ODBC_SQLITE_FILE")), copy));
    return copy.toStdString();
}

// Every row of the source as tab-joined texts, read through the importer's steps.
std::vector<std::string> ReadAll(TProbe& importer, const std::vector<std::string>& names)
{
    std::vector<std::string> rows;
    // The walk uses the importer's own steps, so its row limits apply here as they do in a real
    // run. The source must be open already, and afterwards the recordset stands past the last row
    // read.
    for (importer.First(); importer.HasRecord(); importer.Next()) {
        std::string line;
        for (const std::string& name : names) {
            const Variant value = importer.GetSourceValue(Variant(name));
            // NULL becomes the visible text <null>, so a missing value cannot pass for an empty
            // string when the rows are compared with those of the command-line clients.
            line += (line.empty() ? "" : "\t") + (value.IsNull() ? std::string("<null>") : value.AsString());
        }
        rows.push_back(line);
    }
    return rows;
}

} // namespace

TEST(ImportOfficeAdo, CallsInOrderWithTheirArguments)
{
    // The double serves the classes listed here; the failure test below leaves a class out to make
    // its creation fail. What the override returns is kept in a named local, so it lives until the
    // end of the scope and is not destroyed at once.
    auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"ADODB.Connection", "ADODB.Recordset"});
    auto keep = OverrideImportAutomationHost(host);
    // EOF answers true from the start, which makes the recordset empty: HasRecord has to be false
    // straight after First.
    host->Answer("ADODB.Recordset.EOF", Variant(true));
    host->Answer("ADODB.Recordset.RecordCount", Variant(-1));
    TProbe importer;
    importer.SourceFileName = "Provider=MSDASQL;DSN=x";
    importer.SQL = "select a from t";
    importer.OpenSource();
    // ADO gives -1 when it cannot tell how many records there are. The importer then reports
    // 10000, not a negative count or zero.
    EXPECT_EQ(importer.RecordCount(), 10000);
    importer.First();
    EXPECT_FALSE(importer.HasRecord());
    importer.CloseSource();
    // Property reads are recorded as well as calls, so the RecordCount and EOF entries come from
    // the RecordCount and HasRecord calls above. The connection has to be open before the
    // recordset is created, because it is passed as the second argument of the recordset's Open.
    // In ADO's terms the numbers after it ask for a static cursor, a read-only lock and a source
    // taken as command text.
    EXPECT_EQ(host->Transcript(), (std::vector<std::string>{
                                      "CreateObject ADODB.Connection",
                                      "ADODB.Connection.Open(\"Provider=MSDASQL;DSN=x\")",
                                      "CreateObject ADODB.Recordset",
                                      "ADODB.Recordset.Open(\"select a from t\", ADODB.Connection, 3, 1, 1)",
                                      "ADODB.Recordset.RecordCount",
                                      "ADODB.Recordset.MoveFirst()",
                                      "ADODB.Recordset.EOF",
                                      "ADODB.Recordset.Close()",
                                  }));
    // A plain name opens as a table (options 2).
    host->Clear();
    importer.SQL = "orders";
    importer.OpenSource();
    // Index 3 is the fourth call after Clear: create connection, open it, create recordset, open
    // it. That the position is the same as in the first run shows that a reopened importer creates
    // both objects again.
    EXPECT_EQ(host->Transcript().at(3), "ADODB.Recordset.Open(\"orders\", ADODB.Connection, 3, 1, 2)");
    importer.CloseSource();
}

TEST(ImportOfficeAdo, AFailureAtEachStepRaisesFromOpenSource)
{
    struct Case {
        std::vector<std::string> served;
        const char* failing;
    };
    // The cases follow the order of the steps in OpenSource, each letting the earlier steps
    // succeed and stopping at the next one. A step fails either because its class is not served or
    // because the named call is told to fail.
    const Case cases[] = {
        {{}, nullptr},                                                         // no connection object
        {{"ADODB.Connection", "ADODB.Recordset"}, "ADODB.Connection.Open"},   // the connect
        {{"ADODB.Connection"}, nullptr},                                       // no recordset object
        {{"ADODB.Connection", "ADODB.Recordset"}, "ADODB.Recordset.Open"},    // the recordset's open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "missing object");
        auto host = std::make_shared<RecordingAutomationHost>(c.served);
        auto keep = OverrideImportAutomationHost(host);
        if (c.failing)
            host->Fail(c.failing, "injected failure");
        TProbe importer;
        importer.SourceFileName = "Provider=MSDASQL;DSN=x";
        importer.SQL = "t";
        // Only the fact that something was raised is checked here, since the wording differs from
        // step to step.
        EXPECT_NE(FailureOf([&] { importer.OpenSource(); }), "no failure");
        // Nothing is left open to read from.
        EXPECT_EQ(importer.RecordCount(), 0);
        // After a failed open, First has to be harmless and HasRecord has to be false, so a caller
        // that goes on regardless reads nothing. The count is 0 here, not the 10000 that stands
        // for an unknown number.
        importer.First();
        EXPECT_FALSE(importer.HasRecord());
    }
}

// GetMissingProperty returns true and puts one name in its argument while a setting is absent. The
// source is reported before the SQL, so the test fills them in that order and sees the answer move
// on, then turn false.
TEST(ImportOfficeAdo, MissingSettingsAndFileFilter)
{
    TProbe importer;
    // A new importer does not start with an empty source: it holds "KVImport", as checked further
    // down. Without this clear the first check would not report SourceFileName.
    importer.SourceFileName.clear();
    std::string missing;
    tavix::db::TCachedDataSet destination;
    importer.SetDataSet(&destination);
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "SourceFileName");
    importer.SourceFileName = "Provider=MSDASQL;DSN=x";
    EXPECT_TRUE(importer.GetMissingProperty(missing));
    EXPECT_EQ(missing, "SQL");
    importer.SQL = "t";
    EXPECT_FALSE(importer.GetMissingProperty(missing));
    EXPECT_EQ(importer.GetDefaultExt(), "");
    EXPECT_EQ(importer.GetFileFilter(), "All files (*.*)|*.*");
    EXPECT_EQ(TKVImportFromADO().SourceFileName, "KVImport");
    EXPECT_EQ(importer.TableType, TTableTypeImport::teADO);
    std::vector<std::string> list;
    // An empty connection string raises, while a string that is given but cannot connect only
    // leaves the list empty, as the table list test shows.
    EXPECT_EQ(FailureOf([&] { ListADOTables(list, "", false); }), "Property ConnectionString wasn't specified.");
}

TEST(ImportOfficeAdo, ReadsSqliteAndPostgresLikeTheirOwnClients)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string file = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    {
        TProbe importer;
        importer.SourceFileName = "Provider=MSDASQL;DSN=tavix_sqlite";
        importer.SQL = "customer";
        importer.OpenSource();
        EXPECT_EQ(importer.RecordCount(), 10000);  // RecordCount -1: the count is not known
        // "NAME" is upper case on purpose: the column has to be found whatever the case. A lookup
        // that missed would return the name itself as the value, so every row would hold "NAME"
        // and the comparison would fail.
        EXPECT_EQ(ReadAll(importer, {"id", "NAME", "city"}),
                  odbc_test::SqliteRows(file, "SELECT id, name, city FROM customer"));
        importer.CreateColumns();
        // The columns come from the whole recordset, so there are four of them although only three
        // were read above.
        ASSERT_EQ(importer.Columns().Count(), 4);
        EXPECT_EQ(importer.Columns().Items(0).FieldName, "id");
        EXPECT_EQ(importer.Columns().Items(0).DataType, TKVIDataType::itInteger);
        EXPECT_EQ(importer.Columns().Items(1).DataType, TKVIDataType::itString);
        EXPECT_EQ(importer.Columns().Items(3).DataType, TKVIDataType::itFloat);
        // A name the recordset lacks is its own value.
        importer.First();
        // ReadAll left the recordset past its last row, so First has to bring it back to a record
        // before a value is asked for.
        EXPECT_EQ(importer.GetSourceValue(Variant("nosuch")).AsString(), "nosuch");
        importer.CloseSource();
    }
    {
        // A lower-case select is command text.
        TProbe importer;
        // The ODBC source is named by Data Source here and by DSN in the block above; both
        // spellings have to reach it.
        importer.SourceFileName = "Provider=MSDASQL;Data Source=tavix_pg";
        importer.SQL = "select id, name, balance from customer order by id";
        importer.OpenSource();
        EXPECT_EQ(ReadAll(importer, {"id", "name", "balance"}),
                  odbc_test::PsqlRows("select id, name, balance from customer order by id"));
        importer.CloseSource();
    }
    {
        // RowFirst..RowLast limit the count, from the first record on.
        TProbe importer;
        importer.SourceFileName = "Provider=MSDASQL;DSN=tavix_sqlite";
        importer.SQL = "SELECT id FROM customer ORDER BY id";
        // The limits give a count of 3 - 2 + 1 = 2 rows. Reading still starts at the first record,
        // so the ids are 1 and 2, not 2 and 3.
        importer.RowFirst = 2;
        importer.RowLast = 3;
        importer.OpenSource();
        EXPECT_EQ(ReadAll(importer, {"id"}), (std::vector<std::string>{"1", "2"}));
        importer.CloseSource();
    }
}

TEST(ImportOfficeAdo, PreviewRecordsetShowsTheFirstRowsAsSqlite3Does)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string file = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    std::vector<std::string> rows;
    std::vector<int> numbers;
    std::vector<std::string> columns;
    // The 2 is the row limit, matched by LIMIT 2 in the expected query. The callback runs once for
    // each row; its count is the number of columns, 3 here, and its row number starts at 1. The
    // column names come back through the columns argument.
    PreviewRecordset(nullptr, "", "Provider=MSDASQL;DSN=tavix_sqlite", "SELECT id, name, city FROM customer ORDER BY id",
                     2, true, false, columns,
                     [&](QObject*, int count, int number, bool, const std::vector<Variant>& values) {
                         EXPECT_EQ(count, 3);
                         std::string line;
                         for (const Variant& value : values)
                             line += (line.empty() ? "" : "\t") + (value.IsNull() ? std::string("<null>") : value.AsString());
                         rows.push_back(line);
                         numbers.push_back(number);
                     });
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "name", "city"}));
    EXPECT_EQ(rows, odbc_test::SqliteRows(file, "SELECT id, name, city FROM customer ORDER BY id LIMIT 2"));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
    // A table that does not exist has to raise. An empty preview would look the same as a table
    // without rows.
    EXPECT_NE(FailureOf([&] {
                  PreviewRecordset(nullptr, "", "Provider=MSDASQL;DSN=tavix_sqlite", "nosuch", 2, true, false, columns,
                                   [](QObject*, int, int, bool, const std::vector<Variant>&) {});
              }),
              "no failure");
}

TEST(ImportOfficeAdo, ExecuteImportsTheRowsIntoTheDataset)
{
    ODBC_SERVICES_OR_SKIP();
    tavix::db::TCachedDataSet destination;
    // The destination fields have the same names as the columns of the SELECT, and no mapping
    // between the two is set up in this test.
    destination.FieldDefs().Add("id", tavix::db::TFieldType::ftInteger);
    destination.FieldDefs().Add("name", tavix::db::TFieldType::ftString, 40);
    destination.FieldDefs().Add("city", tavix::db::TFieldType::ftString, 40);
    destination.CreateDataSet();
    TKVImportFromADO importer;
    importer.SetDataSet(&destination);
    importer.Options = {};
    importer.AnimatedStatus = false;
    importer.SourceFileName = "Provider=MSDASQL;DSN=tavix_pg";
    importer.SQL = "SELECT id, name, city FROM customer ORDER BY id";
    // This goes through the public Execute and not the single steps, so opening, reading and
    // posting to the dataset are tested together.
    importer.Execute();
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    std::vector<std::string> rows;
    // A NULL city has to arrive in the dataset as NULL. Writing it as <null> makes the comparison
    // fail if it was stored as an empty string.
    for (destination.First(); !destination.Eof(); destination.Next())
        rows.push_back(destination.FieldByName("id")->AsString() + "\t" + destination.FieldByName("name")->AsString()
                       + "\t" + (destination.FieldByName("city")->IsNull() ? std::string("<null>")
                                                                            : destination.FieldByName("city")->AsString()));
    EXPECT_EQ(rows, odbc_test::PsqlRows("SELECT id, name, city FROM customer ORDER BY id"));

    // A source that cannot be opened fails the run with its cause, not an empty import.
    importer.SourceFileName = "Provider=MSDASQL;DSN=no_such_source";
    // The same importer runs again with only the source changed, so the earlier successful run
    // must not hide the failure.
    const std::string failure = FailureOf([&] { importer.Execute(); });
    EXPECT_NE(failure.find("no_such_source"), std::string::npos) << failure;
}

TEST(ImportOfficeAdo, ByteArraysBecomeStringsOfTheirBytes)
{
    ODBC_SERVICES_OR_SKIP();
    QTemporaryDir folder;
    const std::string file = CopyOfSqliteFixture(folder);
    // The table is made by the sqlite3 program, so the bytes in it do not depend on the code under
    // test. The blob starts with a zero byte and FF, which a conversion through text would cut
    // short or change.
    const auto run = tavix::test::RunProgram(
            "sqlite3", {file, "CREATE TABLE bin (id INTEGER, data BLOB); INSERT INTO bin VALUES (1, X'00FF0102030405060708');"});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    TProbe importer;
    // Extended Properties carries a complete ODBC string, so no data source has to be registered
    // for the copy. The double quotes are needed because the inner string contains a semicolon,
    // which would otherwise end the value after the driver.
    importer.SourceFileName = "Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"";
    importer.SQL = "bin";
    importer.OpenSource();
    importer.First();
    ASSERT_TRUE(importer.HasRecord());
    const Variant value = importer.GetSourceValue(Variant("data"));
    // The length 10 is given explicitly because the first byte is zero: built from the literal
    // alone, the expected string would be empty.
    EXPECT_EQ(value.AsString(), std::string("\x00\xFF\x01\x02\x03\x04\x05\x06\x07\x08", 10));
    importer.CreateColumns();
    EXPECT_EQ(importer.Columns().Items(1).DataType, TKVIDataType::itBLOB);
    importer.CloseSource();
}

TEST(ImportOfficeAdo, ListsTablesAsIsqlDoes)
{
    ODBC_SERVICES_OR_SKIP();
    for (const std::string dsn : {"tavix_sqlite", "tavix_pg"}) {
        SCOPED_TRACE(dsn);
        std::vector<std::string> list;
        ListADOTables(list, "Provider=MSDASQL;DSN=" + dsn, false);
        // Sorting keeps the order in which a source lists its tables out of the comparison, so
        // IsqlTables has to answer in sorted order too.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, odbc_test::IsqlTables(dsn));
    }
    // A connection that cannot be made lists nothing.
    std::vector<std::string> list = {"stale"};
    // The list starts with an old entry to show that it is emptied even when the connection fails,
    // and that no exception reaches the caller.
    ListADOTables(list, "Provider=MSDASQL;DSN=no_such_source", false);
    EXPECT_TRUE(list.empty());
}

TEST(ImportOfficeAdo, RefusesHostileSettings)
{
    ODBC_SERVICES_OR_SKIP();
    QTemporaryDir folder;
    const std::string file = CopyOfSqliteFixture(folder);
    // Takes the full path of the installed driver from the package's file list. It finds the
    // library's name, goes back to the preceding line break and cuts up to the next one. If the
    // match is on the first line, rfind returns npos, and adding 1 wraps it to 0, the start of the
    // text.
    const std::string driverPath = [] {
        auto run = tavix::test::RunProgram("dpkg", {"-L", "libsqliteodbc"});
        std::string path;
        size_t at = run.Output.find("libsqlite3odbc.so");
        if (at != std::string::npos) {
            const size_t start = run.Output.rfind('\n', at) + 1;
            path = run.Output.substr(start, run.Output.find('\n', at) - start);
        }
        return path;
    }();
    struct Case {
        std::string connection;
        std::string sql;
        std::string expected;
    };
    // The expected field is a piece of text that the message must contain, so each case has to
    // fail for its own reason and not merely fail. In the first case the quotes make
    // x;DSN=tavix_pg a single password value; copied unquoted into an ODBC string, it would become
    // a second DSN.
    const Case cases[] = {
        // A password cannot add keywords.
        {"Provider=MSDASQL;DSN=tavix_sqlite;Password=\"x;DSN=tavix_pg\"", "customer", "refused"},
        {"Provider=MSDASQL;DSN=tavix_sqlite;Password='x}'", "customer", "refused"},
        // A driver is taken only by its registered name.
        {"Provider=MSDASQL;DRIVER={" + driverPath + "};Database=" + file, "customer", "path"},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={./evil.so}\"", "customer", "path"},
        // Other providers are not served here; an Access file's provider
        // refuses a file that is no Access database.
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file, "customer", "Access database"},
        {"Provider=SQLOLEDB;Data Source=x", "customer", tavix::access::ado::msgProviderNotFound},
        {"Provider=Some.Other.Provider;Data Source=" + file, "customer", tavix::access::ado::msgProviderNotFound},
        // A table name is one quoted name, whatever it holds.
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"",
         "edits\"; DROP TABLE edits; --", "no such table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection + " / " + c.sql);
        TProbe importer;
        importer.SourceFileName = c.connection;
        importer.SQL = c.sql;
        const std::string failure = FailureOf([&] { importer.OpenSource(); });
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
        // The message must not repeat the password; this text is a piece of the one in the first
        // case.
        EXPECT_EQ(failure.find("x;DSN"), std::string::npos);
        EXPECT_EQ(importer.RecordCount(), 0);
    }
    // The last case ran against this copy. The table still being there with its two rows shows
    // that the DROP inside the table name was never run as a statement.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT count(*) FROM edits"), (std::vector<std::string>{"2"}));
}

TEST(ImportOfficeAdo, ConnectionStringWindowQuotesWhatItBuilds)
{
    TfrmKVIConnectionString window;
    EXPECT_EQ(window.edPassword->echoMode(), QLineEdit::Password);
    window.rbDataSource->setChecked(true);
    window.cbDataSource->setEditable(true);
    window.cbDataSource->setCurrentText("tavix_sqlite");
    window.edUserName->setText("ann");
    // The password holds characters with a meaning of their own: a semicolon ends a pair, a double
    // quote delimits a value in the connection string, and a closing brace ends a braced value in
    // an ODBC string.
    window.edPassword->setText("p;w\"}x");
    const std::string dsn = window.ConnectionString();
    const auto parsed = tavix::access::ado::TConnectionString::Parse(dsn);
    // The count matters as much as the values: a password that broke out of its quotes would add
    // or change pairs.
    ASSERT_EQ(parsed.Pairs().size(), 4u) << dsn;
    EXPECT_EQ(parsed.Value("Data Source"), "tavix_sqlite");
    EXPECT_EQ(parsed.Value("Password"), "p;w\"}x");

    window.rbDriver->setChecked(true);
    window.cbDriver->setEditable(true);
    window.cbDriver->setCurrentText("Odd}Driver");
    window.edDatabase->setText("/tmp/a b.db");
    window.edPassword->clear();
    const std::string driver = window.ConnectionString();
    // The string is read in two layers, as it was built: first the outer connection string, then
    // the ODBC string held in its Extended Properties. The brace in the driver name has to survive
    // both; ODBC writes a closing brace inside a braced value twice.
    const auto nested = tavix::access::ado::ParseOdbcString(
            tavix::access::ado::TConnectionString::Parse(driver).Value("Extended Properties"));
    // The driver and the database are the only nested pairs. The user name, still set from above,
    // is not among them.
    ASSERT_EQ(nested.size(), 2u) << driver;
    EXPECT_EQ(nested[0].Value, "Odd}Driver");
    EXPECT_EQ(nested[1].Value, "/tmp/a b.db");

    // Shown again from the string it built, then confirmed unchanged.
    tavix::ui::DialogScript dialogs;
    // The handler is registered before the window opens, because EditConnectionString returns only
    // once the dialog has been closed. The cast relies on the window of this name being a
    // TfrmKVIConnectionString.
    dialogs.ExpectWindow("frmKVIConnectionString", [](QDialog& dialog) {
        auto& shown = static_cast<TfrmKVIConnectionString&>(dialog);
        EXPECT_TRUE(shown.rbDataSource->isChecked());
        EXPECT_EQ(shown.edPassword->text(), "p;w\"}x");
        dialog.accept();
    });
    std::string result;
    EXPECT_TRUE(EditConnectionString(nullptr, dsn, result));
    // The password is compared after parsing, so the test does not depend on which way of quoting
    // the window picks.
    EXPECT_EQ(tavix::access::ado::TConnectionString::Parse(result).Value("Password"), "p;w\"}x");
}

TEST(ImportOfficeAdo, AccessFileThroughTheAccessProvider)
{
    QTemporaryDir folder;
    const std::string file = folder.filePath("shop.mdb").toStdString();
    const auto made = tavix::test::RunPython({tavix::test::SourcePath("/tests/import/import_office/make_mdb.py"), file});
    ASSERT_TRUE(made.Succeeded()) << made.ErrorOutput;

    // The window's Access choice writes the Access provider and the file.
    TfrmKVIConnectionString window;
    window.rbAccessFile->setChecked(true);
    window.edAccessFile->setText(QString::fromStdString(file));
    window.edPassword->setText("p;w}");
    const std::string connection = window.ConnectionString();
    const auto parsed = tavix::access::ado::TConnectionString::Parse(connection);
    EXPECT_EQ(parsed.Value("Provider"), AccessProvider);
    EXPECT_EQ(parsed.Value("Data Source"), file);
    EXPECT_EQ(parsed.Value(AccessPasswordKey), "p;w}");
    // Provider, file and password are the only pairs, so the choice of an Access file leaves
    // nothing of the ODBC choices in the string.
    ASSERT_EQ(parsed.Pairs().size(), 3u) << connection;
    TfrmKVIConnectionString shown;
    // SetConnectionString has to undo ConnectionString: it selects the Access choice from the
    // string and restores both file and password without their quoting.
    shown.SetConnectionString(connection);
    EXPECT_TRUE(shown.rbAccessFile->isChecked());
    EXPECT_EQ(shown.edAccessFile->text().toStdString(), file);
    EXPECT_EQ(shown.edPassword->text(), "p;w}");

    // A table by name, equal to mdb-export's rows.
    const auto exported = tavix::test::RunProgram("mdb-export", {file, "Order Lines"});
    ASSERT_TRUE(exported.Succeeded()) << exported.ErrorOutput;
    // The export is first checked against fixed text, so the values in the generated file are
    // certain before the importer is compared with them. The table and column names hold a space
    // and a slash, which plain unquoted names could not.
    EXPECT_EQ(exported.Output, "Line,Item/Code,Quantity,Price\n10,\"A-1\",3,2.25\n11,\"B/2\",-7,10000000000\n"
                               "12,\"C 3\",0,-0.5\n");
    TProbe importer;
    tavix::db::TCachedDataSet destination;
    importer.SetDataSet(&destination);
    importer.SourceFileName = connection;
    importer.SQL = "Order Lines";
    importer.OpenSource();
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 4);
    EXPECT_EQ(importer.Columns().Items(0).DataType, TKVIDataType::itInteger);
    EXPECT_EQ(importer.Columns().Items(1).DataType, TKVIDataType::itString);
    // The size comes with the column from the source, so a text column keeps its declared length
    // of 20.
    EXPECT_EQ(importer.Columns().Items(1).Size, 20);
    EXPECT_EQ(importer.Columns().Items(3).DataType, TKVIDataType::itFloat);
    EXPECT_EQ(ReadAll(importer, {"Line", "Item/Code", "Quantity", "Price"}),
              (std::vector<std::string>{"10\tA-1\t3\t2.25", "11\tB/2\t-7\t10000000000", "12\tC 3\t0\t-0.5"}));
    importer.CloseSource();

    // A SELECT through the Access SQL library, and a stored query by name.
    for (const char* source : {"SELECT Name, Age FROM People WHERE Age > 30", "AdultPeople"}) {
        SCOPED_TRACE(source);
        importer.SQL = source;
        importer.OpenSource();
        EXPECT_EQ(ReadAll(importer, {"Name", "Age"}), (std::vector<std::string>{"Ann Smith\t34", "Chlo\xC3\xA9\t41"}));
        importer.CloseSource();
    }
    // A SELECT with ORDER BY is refused by this provider, and the message has to contain the whole
    // statement so that the user can see which one was meant.
    importer.SQL = "SELECT Name FROM People ORDER BY Name";
    const std::string refused = FailureOf([&] { importer.OpenSource(); });
    EXPECT_NE(refused.find("SELECT Name FROM People ORDER BY Name"), std::string::npos) << refused;

    // The tables schema: as mdb-tables lists them, then the queries that
    // return records; system tables only when asked.
    std::vector<std::string> list;
    ListADOTables(list, connection, false);
    // This list is not sorted before the comparison, so the order counts: tables come first, then
    // queries.
    EXPECT_EQ(list, (std::vector<std::string>{"People", "Order Lines", "AdultPeople", "Sorted People"}));
    // The list still holds the four names from the call before; they have to be replaced and not
    // added to.
    ListADOTables(list, connection, true);
    EXPECT_EQ(list, (std::vector<std::string>{"MSysObjects", "MSysQueries", "People", "Order Lines", "AdultPeople",
                                              "Sorted People"}));
    const auto tables = tavix::test::RunProgram("mdb-tables", {"-S", "-1", file});
    // The four names that mdb-tables prints are the first four of the list above, in the same
    // order. The two queries are not in its output, so the fixed list above has to cover them.
    EXPECT_EQ(tables.Output, "MSysObjects\nMSysQueries\nPeople\nOrder Lines\n");

    // A missing file fails the run with its cause.
    importer.SourceFileName = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder.filePath("none.mdb").toStdString();
    importer.SQL = "People";
    EXPECT_NE(FailureOf([&] { importer.OpenSource(); }).find("Cannot open the Access database"), std::string::npos);
}
