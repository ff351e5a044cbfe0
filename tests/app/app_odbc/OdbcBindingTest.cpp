// The ODBC binding against real drivers: the driver manager's lists, table
// lists, rows and edits checked with odbcinst, isql, sqlite3 and psql;
// connecting by a listed driver; names refused before anything loads;
// diagnostics; and a missing driver manager failing only ODBC.
#include "platform/access/odbc/ConnectionString.h"
#include "platform/access/odbc/DataSets.h"
#include "platform/access/odbc/OdbcError.h"
#include "platform/access/odbc/WideText.h"
#include "platform/access/pg/PgClient.h"
#include "platform/db/Field.h"

#include "OdbcSupport.h"
#include "support/RunProgram.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using namespace tavix::access;
using namespace tavix::access::odbc;

namespace {

// Each record as its fields' texts joined by tabs, NULL as "<null>".
std::vector<std::string> DataSetRows(tavix::db::TDataSet& data)
{
    std::vector<std::string> rows;
    // The walk moves the dataset's own cursor and leaves it at the end, so a caller that needs a
    // certain record has to locate it again afterwards.
    data.First();
    while (!data.Eof()) {
        std::string row;
        for (int i = 0; i < data.FieldCount(); ++i) {
            const tavix::db::TField* field = data.Fields()[i];
            // The tab goes before every field but the first, so an empty text still keeps its
            // place. IsNull is asked first to tell NULL from an empty text: the record (2, NULL)
            // gives "2\t<null>" and (2, '') gives "2\t". SqliteRows and PsqlRows print NULL with
            // the same marker, so their lines can be compared with these directly.
            row += (i ? "\t" : "") + (field->IsNull() ? std::string("<null>") : field->AsString());
        }
        rows.push_back(row);
        data.Next();
    }
    return rows;
}

// Runs the body and hands back the text of the std::exception it throws, so a test can search it
// for a fragment. A body that throws nothing yields "(no error)", which holds none of the
// fragments searched for, so a missing refusal fails the check. An exception of another type
// passes through.
template <class Body>
std::string MessageOf(Body body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(AppOdbcBinding, ListsEqualTheDriverManagersOwn)
{
    // GTEST_SKIP returns from the function it stands in, so the macro belongs in the test body
    // itself, before anything connects. Inside a helper it would leave only the helper and the
    // test would go on.
    ODBC_SERVICES_OR_SKIP();
    TmSession session;
    // The vectors are compared element by element and the oracle sorts its names, so the session
    // has to deliver its names sorted too.
    EXPECT_EQ(session.DataSourceNames(), odbc_test::OdbcinstNames("-s"));
    EXPECT_EQ(session.DriverNames(), odbc_test::OdbcinstNames("-d"));
    // Two empty lists would also be equal; this makes sure that something was compared.
    EXPECT_FALSE(session.DataSourceNames().empty());
}

TEST(AppOdbcBinding, TableListsEqualIsqlWithoutSystemTables)
{
    ODBC_SERVICES_OR_SKIP();
    for (const std::string dsn : {"tavix_sqlite", "tavix_pg"}) {
        SCOPED_TRACE(dsn);
        TmDataBase database;
        database.SetDatabaseName(dsn);
        std::vector<std::string> names;
        // Nothing opens the database before this call: asking for the table names has to connect
        // by itself, which the next check confirms.
        database.GetTableNames(names);
        EXPECT_TRUE(database.Connected());
        EXPECT_EQ(names, odbc_test::IsqlTables(dsn));
        // The view is listed with the tables.
        EXPECT_NE(std::find(names.begin(), names.end(), "customer_city"), names.end());
    }
}

TEST(AppOdbcBinding, FirstTableRowsEqualTheServersClients)
{
    ODBC_SERVICES_OR_SKIP();
    struct Case {
        std::string dsn;
        std::vector<std::string> expected;
    };
    const std::string file = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    // The expected rows come from each server's own client, with balance turned into text by the
    // query: '%g' gives 12 where sqlite3 would print the real number as 12.0. ORDER BY matters
    // because the rows are compared in sequence.
    const std::vector<Case> cases = {
        {"tavix_sqlite", odbc_test::SqliteRows(file, "SELECT id, name, city, printf('%g', balance) FROM customer "
                                                     "ORDER BY id")},
        {"tavix_pg", odbc_test::PsqlRows("SELECT id, name, city, balance::text FROM customer ORDER BY id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        TmDataBase database;
        database.SetDatabaseName(c.dsn);
        std::vector<std::string> names;
        database.GetTableNames(names);
        // An assertion and not an expectation, because front() below must not be called on an
        // empty vector.
        ASSERT_FALSE(names.empty());
        TmTable table;
        table.SetDataBase(&database);
        // The table is picked by its place, not its name, while the expected rows are those of
        // customer. That holds as long as customer sorts first, ahead of customer_city; a table
        // added to either database with an earlier name would break the test.
        table.SetTableName(names.front());
        table.Open();
        // The test never tells the table its key; the table has to find it by itself.
        EXPECT_EQ(table.KeyFields(), std::vector<std::string>{"id"});
        EXPECT_EQ(DataSetRows(table), c.expected);
        // Guards the comparison above against passing with no rows on both sides.
        ASSERT_EQ(c.expected.size(), 3u);
        // Closing the database closes its tables.
        database.Close();
        EXPECT_FALSE(table.Active());
    }
}

TEST(AppOdbcBinding, EditsAreSeenBySqlite)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string file = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    // The process number makes the label differ between test processes running at the same time,
    // so a text left in row 1 by another one does not pass for this edit. The letters outside
    // ASCII show that the encoding survives the way to the file.
    const std::string label = "Grüße " + std::to_string(getpid());
    // The result lies between 1000 and 100999, clear of the rows 1 and 2 that the tests expect to
    // find: process 123456 gives 1000 + 23456 = 24456.
    const int added = 1000 + int(getpid() % 100000);
    TmDataBase database;
    database.SetDatabaseName("tavix_sqlite");
    TmTable table;
    table.SetDataBase(&database);
    table.SetTableName("edits");
    table.Open();
    // Edit works on the current record, so the test must stop here if row 1 is not found; going on
    // would change another row.
    ASSERT_TRUE(table.Locate("id", tavix::sys::Variant(1), {}));
    table.Edit();
    table.FieldByName("label")->SetAsString(label);
    table.Post();
    // sqlite3 runs as another process and sees only committed data, so this also shows that Post
    // left no transaction open around the change.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT label FROM edits WHERE id = 1"), std::vector<std::string>{label});

    // An appended row is written by a plain INSERT and read back by its key.
    table.Append();
    table.FieldByName("id")->SetAsInteger(added);
    // The apostrophe would end a quoted SQL literal and the semicolon a statement, so this text
    // arrives whole only if it is passed as a parameter or properly quoted.
    table.FieldByName("label")->SetAsString("it's; new");
    table.Post();
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT label FROM edits WHERE id = " + std::to_string(added)),
              std::vector<std::string>{"it's; new"});
    // No Locate comes first: after Post the appended record is expected to be still the current
    // one, and Delete acts on it.
    table.Delete();
    EXPECT_TRUE(odbc_test::SqliteRows(file, "SELECT label FROM edits WHERE id = " + std::to_string(added)).empty());
    // Row 2 has to survive. A delete whose condition matched more than the one key would have
    // taken it along.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT count(*) FROM edits WHERE id = 2"), std::vector<std::string>{"1"});
}

TEST(AppOdbcBinding, ConnectsByAListedDriverWithADatabaseFile)
{
    ODBC_SERVICES_OR_SKIP();
    QTemporaryDir dir;
    const std::string file = dir.filePath("drv.db").toStdString();
    // The file is made by sqlite3 and not through the driver, so the test reads what another
    // program wrote. The NULL in row 2 is there for the last comparison.
    ASSERT_EQ(tavix::test::RunProgram("sqlite3", {file, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT);"
                                                        "INSERT INTO t VALUES (1, 'one'), (2, NULL);"})
                  .ExitStatus,
              0);
    TmDataBase database;
    // This is a driver's name and not a data source's. A driver stands for no particular database,
    // so the file has to come with the Database parameter, whereas tavix_sqlite is opened
    // elsewhere by its name alone.
    database.SetDatabaseName("SQLite3");
    database.SetParams({{"Database", file}});
    std::vector<std::string> names;
    database.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"t"});
    TmQuery query;
    query.SetDataBase(&database);
    // The text is set before ParamByName because the parameter is looked up by the name it has in
    // the SQL.
    query.SetSQL("SELECT k, v FROM t WHERE k >= :low ORDER BY k");
    query.ParamByName("low").SetAsInteger(1);
    query.Open();
    EXPECT_EQ(DataSetRows(query), (std::vector<std::string>{"1\tone", "2\t<null>"}));
}

TEST(AppOdbcBinding, RefusesPathsAndNamesThatCouldAddKeywords)
{
    // Refused before the driver manager is asked anything.
    struct Case {
        std::string name;
        std::string message;
    };
    // Each case pairs a name with a fragment of its refusal. The first two contain a slash and
    // count as paths. The next three hold characters with a meaning in a connection string: pasted
    // in as it stands, "SQLite3;Database=x.db" would become a driver and a second setting, and a
    // closing brace would end DRIVER={...} early. These cases need no test services, so nothing is
    // skipped here.
    const std::vector<Case> cases = {
        {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "is given by a path"},
        {"./libevil.so", "is given by a path"},
        {"SQLite3;Database=x.db", "contains one of the characters"},
        {"{SQLite3}", "contains one of the characters"},
        {"Driver=SQLite3", "contains one of the characters"},
        {"", "No ODBC data source or driver is given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmDataBase database;
        database.SetDatabaseName(c.name);
        EXPECT_NE(MessageOf([&] { database.Open(); }).find(c.message), std::string::npos);
        EXPECT_FALSE(database.Connected());
    }
}

TEST(AppOdbcBinding, ConnectionStringsTakeNoValueThatCouldAddKeywords)
{
    // With false the name is written as DSN=, with true as DRIVER={...}. The space in the password
    // and the equals sign in the file name are allowed: the first equals sign already ended the
    // keyword, so a later one belongs to the value.
    EXPECT_EQ(BuildConnectionString(false, "tavix_pg", "u", "p w", {{"Database", "/tmp/f=1.db"}}),
              "DSN=tavix_pg;UID=u;PWD=p w;Database=/tmp/f=1.db");
    // An empty user name and password leave no trace, not even "UID=;".
    EXPECT_EQ(BuildConnectionString(true, "SQLite3", "", "", {}), "DRIVER={SQLite3}");
    // The first four keys would compete with parts that the function writes itself, and they are
    // refused whatever their case. The next two contain a separator, and the last has no name at
    // all.
    for (const std::string key : {"DRIVER", "dsn", "FileDSN", "PWD", "a;b", "x=y", ""})
        EXPECT_NE(MessageOf([&] { BuildConnectionString(true, "SQLite3", "", "", {{key, "v"}}); })
                      .find("is not an ODBC connection keyword"),
                  std::string::npos)
                << key;
    // A semicolon would start another keyword and braces serve to quote values, so either is
    // refused wherever it stands in the value.
    for (const std::string value : {"a;DRIVER=x", "{a}", "b}"}) {
        EXPECT_NE(MessageOf([&] { BuildConnectionString(true, "SQLite3", "", "", {{"Database", value}}); })
                      .find("contains one of the characters"),
                  std::string::npos)
                << value;
        // The user name and the password pass the same check as the parameters, but each message
        // names the part at fault.
        EXPECT_NE(MessageOf([&] { BuildConnectionString(false, "d", value, "", {}); }).find("user name"),
                  std::string::npos);
        // The text is kept because it is checked twice: it has to say that the password is the
        // problem, and it must not quote the password, since error messages can end up in dialogs
        // and logs.
        const std::string message = MessageOf([&] { BuildConnectionString(false, "d", "", value, {}); });
        EXPECT_NE(message.find("The password contains"), std::string::npos);
        EXPECT_EQ(message.find(value), std::string::npos);
    }
}

TEST(AppOdbcBinding, UnlistedNamesAndRefusedLoginsSayWhyWithoutThePassword)
{
    ODBC_SERVICES_OR_SKIP();
    TmDataBase unknown;
    unknown.SetDatabaseName("NoSuchDriverOrSource");
    EXPECT_NE(MessageOf([&] { unknown.Open(); }).find("neither an ODBC data source nor a driver"), std::string::npos);

    // The value spells the word with digits, so the search for "password" in the message below
    // cannot be satisfied by the value itself showing up there.
    const std::string password = "Wr0ng-pa55word";
    TmDataBase refused;
    refused.SetDatabaseName("tavix_pg");
    refused.SetUserName("tavix_pw");
    refused.SetPassword(password);
    try {
        refused.Open();
        // Without this line a login that succeeded would pass over the catch block and the test
        // would end without a failure.
        ADD_FAILURE() << "a wrong password connected";
    } catch (const EODBCError& error) {
        // With no records the loop below would check nothing, so the test stops here instead.
        ASSERT_FALSE(error.Records().empty());
        EXPECT_EQ(error.ErrorCode().size(), 5u);
        EXPECT_NE(std::string(error.what()).find("password"), std::string::npos) << error.what();
        // The records can be read on their own, apart from what(), so each of them is searched as
        // well as the joined text.
        for (const auto& record : error.Records())
            EXPECT_EQ(record.Message.find(password), std::string::npos);
        EXPECT_EQ(std::string(error.what()).find(password), std::string::npos);
    }
}

TEST(AppOdbcBinding, DriverErrorsCarryTheirDiagnosticRecords)
{
    ODBC_SERVICES_OR_SKIP();
    for (const std::string dsn : {"tavix_sqlite", "tavix_pg"}) {
        SCOPED_TRACE(dsn);
        TmDataBase database;
        database.SetDatabaseName(dsn);
        TmQuery query;
        query.SetDataBase(&database);
        query.SetSQL("SELECT * FROM missing_table_x");
        try {
            query.Open();
            ADD_FAILURE() << "a missing table opened";
        } catch (const EODBCError& error) {
            ASSERT_FALSE(error.Records().empty());
            // An SQLSTATE is always five characters long, but the two drivers need not report the
            // same one for a missing table, so only the length is compared here.
            EXPECT_EQ(error.Records()[0].SqlState.size(), 5u);
            EXPECT_EQ(error.ErrorCode(), error.Records()[0].SqlState);
            // Finding the table's name shows that the text is the driver's answer to this very
            // statement and not a general message.
            EXPECT_NE(error.Records()[0].Message.find("missing_table_x"), std::string::npos)
                    << error.Records()[0].Message;
        }
    }
}

TEST(AppOdbcBinding, StatementsAreClassifiedAndRunOnce)
{
    ODBC_SERVICES_OR_SKIP();
    QTemporaryDir dir;
    const std::string file = dir.filePath("once.db").toStdString();
    ASSERT_EQ(tavix::test::RunProgram("sqlite3", {file, "CREATE TABLE c (n INTEGER);"}).ExitStatus, 0);
    TmDataBase database;
    database.SetDatabaseName("SQLite3");
    database.SetParams({{"Database", file}});
    TmQuery query;
    query.SetDataBase(&database);
    query.SetSQL("INSERT INTO c VALUES (:n)");
    query.ParamByName("n").SetAsInteger(7);
    // Open refuses a statement without result columns before running it.
    EXPECT_NE(MessageOf([&] { query.Open(); }).find("returns no result set"), std::string::npos);
    // The same query runs after the refused Open with its parameter still set; the value 7 is not
    // given again.
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 1);
    // One row with the sum 7 proves a single run. Had Open executed the INSERT before refusing it,
    // the file would hold two rows with the sum 14.
    EXPECT_EQ(odbc_test::SqliteRows(file, "SELECT count(*), sum(n) FROM c"), std::vector<std::string>{"1\t7"});
}

TEST(AppOdbcBinding, WithoutTheDriverManagerOnlyOdbcFails)
{
    // The library name applies to the whole process, so it is saved here and put back before the
    // results are checked. MessageOf catches the expected exceptions, so the restoring line is
    // reached and later tests load the real library again.
    const std::string soname = ClientLibrary();
    SetClientLibrary("libodbc-missing-for-test.so.2");
    TmDataBase database;
    database.SetDatabaseName("tavix_sqlite");
    const std::string message = MessageOf([&] { database.Open(); });
    // Listing the data sources needs the driver manager as much as connecting does, and has to
    // name the same missing library.
    const std::string listMessage = MessageOf([] { DataSourceNames(); });
    SetClientLibrary(soname);
    EXPECT_NE(message.find("libodbc-missing-for-test.so.2"), std::string::npos) << message;
    EXPECT_NE(listMessage.find("libodbc-missing-for-test.so.2"), std::string::npos) << listMessage;
    // The other layers still connect.
    if (!odbc_test::Env("TAVIX_PG_PORT").empty()) {
        TConnectionParams params;
        params.Host = odbc_test::Env("TAVIX_PG_HOST");
        // std::stoi throws on an empty text, so this relies on the condition above, which leaves
        // the block out when no port is configured.
        params.Port = std::stoi(odbc_test::Env("TAVIX_PG_PORT"));
        params.User = odbc_test::Env("TAVIX_PG_USER");
        params.Database = odbc_test::Env("TAVIX_PG_DATABASE");
        EXPECT_NO_THROW(pg::Connect(params));
    }
}

TEST(AppOdbcBinding, TheProgramLinksNoDriverManager)
{
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The first parent_path drops the file name and the other two climb two directories: from
    // /b/tests/app/t the steps are /b/tests/app, /b/tests and /b, which gives /b/app/tavix. Moving
    // either binary within the build tree needs a change here.
    std::filesystem::path program = self.parent_path().parent_path().parent_path() / "app" / "tavix";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    for (const auto& binary : {program, self}) {
        // ldd shows the libraries that a binary needs at start. One opened at run time does not
        // appear, so the binding may use libodbc while both binaries still start on a machine that
        // lacks it.
        auto run = tavix::test::RunProgram("ldd", {binary.string()});
        ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
        EXPECT_EQ(run.Output.find("libodbc"), std::string::npos) << binary;
    }
}

} // namespace

namespace {

TEST(AppOdbcBinding, WideTextBecomesUtf8)
{
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // The cases cover each UTF-8 length: ASCII takes one byte, U+00FC two, U+20AC three, and
    // U+1F600, stored as the pair D83D DE00, four. A surrogate without its partner becomes U+FFFD,
    // the bytes EF BF BD, and the letter beside it must not be lost.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"plain", "plain"},
        {u"Zürich", "Z\xC3\xBCrich"},
        {u"\u20AC\u4E2D", "\xE2\x82\xAC\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                  // a surrogate pair
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"}, // a lone high surrogate
        {u"x" + std::u16string(1, char16_t(0xDC00)), "x\xEF\xBF\xBD"}, // a lone low surrogate
    };
    for (const Case& c : cases) {
        // The length is given in bytes, not in UTF-16 units: "plain" has 5 units and is passed as
        // 10.
        const std::string got = Utf16ToUtf8(reinterpret_cast<const char*>(c.wide.data()), c.wide.size() * 2);
        EXPECT_EQ(got, c.utf8);
        // Qt's own decoder agrees on well-formed text.
        if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(got, QString::fromUtf16(c.wide.data(), qsizetype(c.wide.size())).toStdString());
        }
    }
}

TEST(AppOdbcBinding, MariaDbThroughItsDriverTakesTheLogin)
{
    ODBC_SERVICES_OR_SKIP();
    // MariaDB is optional even where the other services run, so it has a condition of its own.
    if (odbc_test::Env("TAVIX_MARIADB_PASSWORD").empty())
        GTEST_SKIP() << "MariaDB is not among the test services";
    TmDataBase database;
    database.SetDatabaseName("tavix_maria");
    database.SetUserName(odbc_test::Env("TAVIX_MARIADB_USER"));
    database.SetPassword(odbc_test::Env("TAVIX_MARIADB_PASSWORD"));
    TmQuery query;
    query.SetDataBase(&database);
    // One letter outside ASCII arrives in a parameter and another stands in the SQL text, so both
    // ways into the driver are checked for their encoding. The second column sends 41 and expects
    // the server to return 42.
    query.SetSQL("SELECT CONCAT(:a, 'ř') AS v, CAST(:n AS SIGNED) + 1 AS n");
    query.ParamByName("a").SetAsString("Zürich ");
    query.ParamByName("n").SetAsInteger(41);
    query.Open();
    EXPECT_EQ(query.FieldByName("v")->AsString(), "Zürich ř");
    EXPECT_EQ(query.FieldByName("n")->AsInteger(), 42);
}

} // namespace
