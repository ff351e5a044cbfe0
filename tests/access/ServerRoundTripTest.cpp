// The access layers against the real servers: a table of types written and
// read both ways (through the datasets and the servers' own clients),
// statements run once, hostile names, edits by key, and the refusals.
#include "access/ServerSupport.h"

#include "platform/access/Drivers.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/SqlTable.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

namespace tavix::test {
namespace {

using namespace tavix::access;
using tavix::db::EDatabaseError;
using tavix::sys::Variant;

// Runs each test once per server kind, through two separate routes: the access layer's connection
// and datasets, and the server's own client behind Oracle. What one route writes the other reads,
// so an error made alike in writing and reading by the datasets cannot hide itself. SetUp must
// have connected before Quote or Drop is used, as both go through the connection. The tests share
// one database, so they drop their tables before creating them and again at the end.
class AccessSqlServerTest : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so no body meets a null
        // connection or empty parameters.
        if (!ServerParams(GetParam()))
            GTEST_SKIP() << "the test services' settings are not in the environment";
        connection = ConnectTo(GetParam());
        tavix::sys::TFormatSettings settings = tavix::sys::FormatSettings();
        // Numbers are compared as text with a point, such as
        // 1234567890123456789012345678.0123456789, so the separator is fixed here and not taken
        // from the current settings.
        settings.DecimalSeparator = ".";
        guard = std::make_unique<tavix::sys::FormatSettingsGuard>(settings);
    }
    bool Pg() const { return GetParam() == ServerKind::PostgreSQL; }
    std::string Oracle(const std::string& sql, const std::map<std::string, std::string>& variables = {})
    {
        return OracleQuery(GetParam(), sql, variables);
    }
    // Quotes the way the connected server does, so one test text serves both kinds.
    std::string Quote(const std::string& name) { return connection->Dialect().QuoteIdentifier(name); }
    // IF EXISTS lets this run before the first create as well as after a run that stopped halfway.
    void Drop(const std::string& table) { connection->ExecSQL("DROP TABLE IF EXISTS " + Quote(table)); }

    std::shared_ptr<TSqlConnection> connection;
    // A member, so that the settings hold through the test body; a local in SetUp would end before
    // the body starts.
    std::unique_ptr<tavix::sys::FormatSettingsGuard> guard;
};

// One MiB of repeatable bytes, zeros included. Byte 7 is 7 * 131 + 7 / 7 = 918, and 918 & 0xff =
// 150. The i / 7 term breaks the 256-byte period that i * 131 alone would have, so misplaced
// blocks show. The Python line in the type test repeats this formula; change both together.
std::string Blob()
{
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

TEST_P(AccessSqlServerTest, TypeTableRoundTripsBothWays)
{
    Drop("types");
    // The column types differ where the servers do. MariaDB's plain blob ends at 65535 bytes, too
    // few for the 1048576 written below, hence longblob; datetime(3) keeps milliseconds, which its
    // client then prints.
    std::string create =
        Pg() ? "CREATE TABLE types (id integer PRIMARY KEY, t_null varchar(20), t_text varchar(40), b bytea, "
               "i_min bigint, i_max bigint, n numeric(38,10), d date, ts timestamp, flag boolean)"
             : "CREATE TABLE types (id integer PRIMARY KEY, t_null varchar(20), t_text varchar(40), b longblob, "
               "i_min bigint, i_max bigint, n decimal(38,10), d date, ts datetime(3), flag boolean)";
    Oracle(create + ";");
    // Written by the server's client, read through the query dataset.
    std::string insert = Pg() ? "INSERT INTO types VALUES (1, NULL, 'Grüße, Ωμέγα, 日本', decode(repeat('00ff7f', 5), 'hex'), "
                                "-9223372036854775808, 9223372036854775807, 1234567890123456789012345678.0123456789, "
                                "'1850-03-01', '1812-06-24 10:30:00', true);"
                              : "INSERT INTO types VALUES (1, NULL, 'Grüße, Ωμέγα, 日本', UNHEX(REPEAT('00FF7F', 5)), "
                                "-9223372036854775808, 9223372036854775807, 1234567890123456789012345678.0123456789, "
                                "'1850-03-01', '1812-06-24 10:30:00', true);";
    Oracle(insert);
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetSQL("SELECT * FROM types WHERE id = :id");
    query.ParamByName("id").SetAsInteger(1);
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_TRUE(query.FieldByName("t_null")->IsNull());
    EXPECT_EQ(query.FieldByName("t_text")->AsString(), "Grüße, Ωμέγα, 日本");
    std::string small;
    // The length 3 is needed because the literal starts with a zero byte, which would end it as a
    // C string. Five rounds give the 15 bytes the insert made with repeat.
    for (int i = 0; i < 5; ++i)
        small += std::string("\x00\xff\x7f", 3);
    EXPECT_EQ(query.FieldByName("b")->AsString(), small);
    EXPECT_EQ(query.FieldByName("i_min")->AsLargeInt(), INT64_MIN);
    EXPECT_EQ(query.FieldByName("i_max")->AsLargeInt(), INT64_MAX);
    // The value has 28 digits before the point and 10 after it; a double keeps about 16, so the
    // field must be a decimal type for the text below to match.
    EXPECT_EQ(query.FieldByName("n")->DataType(), tavix::db::TFieldType::ftBCD);
    EXPECT_EQ(query.FieldByName("n")->AsString(),
              "1234567890123456789012345678.0123456789");
    EXPECT_EQ(query.FieldByName("d")->AsDateTime(), tavix::sys::EncodeDate(1850, 3, 1));
    tavix::sys::TDateTime ts = query.FieldByName("ts")->AsDateTime();
    int y, mo, d, h, mi, s, ms;
    tavix::sys::DecodeDateTime(ts, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1812, 6, 24, 10, 30, 0, 0}));
    EXPECT_TRUE(query.FieldByName("flag")->AsBoolean());
    query.Close();

    // Written through the table dataset, read by the server's client.
    TSqlTable table;
    table.SetConnection(connection);
    table.SetTableName("types");
    table.Open();
    // t_null is not set on this row, and the check expects it to be stored as NULL.
    table.Append();
    table.FieldByName("id")->SetAsInteger(2);
    table.FieldByName("t_text")->SetAsString("Grüße, Ωμέγα, 日本");
    std::string blob = Blob();
    table.FieldByName("b")->SetAsVariant(Variant::FromBytes(tavix::sys::Bytes(blob.begin(), blob.end())));
    table.FieldByName("i_min")->SetAsLargeInt(INT64_MIN);
    table.FieldByName("i_max")->SetAsLargeInt(INT64_MAX);
    table.FieldByName("n")->SetAsBCD(tavix::sys::StrToBcd("-9876543210987654321098765432.1234567891"));
    table.FieldByName("d")->SetAsDateTime(tavix::sys::EncodeDate(1812, 6, 24));
    // The time is subtracted because dates before day zero are negative and their time fraction
    // counts away from zero: 06:00 on day -10 is -10.25, while -9.75 would fall on day -9. The
    // server must show 1850-03-01 23:59:58.
    table.FieldByName("ts")->SetAsDateTime(tavix::sys::EncodeDate(1850, 3, 1) -
                                           tavix::sys::EncodeTime(23, 59, 58, 0));
    table.FieldByName("flag")->SetAsBoolean(false);
    table.Post();
    table.Close();
    std::string check = Pg() ? "SELECT t_null IS NULL, t_text, length(b), md5(b), i_min, i_max, n, d, ts, flag FROM types WHERE id = 2;"
                             : "SELECT t_null IS NULL, t_text, length(b), md5(b), i_min, i_max, n, d, ts, flag FROM types WHERE id = 2;";
    // The digest is computed from the formula outside this program, so the comparison does not
    // rest on the bytes the dataset sent.
    std::string expectedMd5 = RunPython({"-c", "import sys,hashlib; b=bytes(((i*131+i//7)&255) for i in range(1<<20)); print(hashlib.md5(b).hexdigest())"}).Output;
    // Drops the newline that print adds.
    expectedMd5.pop_back();
    // Columns are joined by tabs as the clients print them. The kinds differ in booleans, t and f
    // against 1 and 0, and in the .000 that datetime(3) adds.
    std::string expected = std::string(Pg() ? "t" : "1") + "\tGrüße, Ωμέγα, 日本\t1048576\t" + expectedMd5 +
                           "\t-9223372036854775808\t9223372036854775807\t-9876543210987654321098765432.1234567891\t"
                           "1812-06-24\t1850-03-01 23:59:58" + (Pg() ? "" : ".000") + "\t" + (Pg() ? "f" : "0");
    EXPECT_EQ(Oracle(check), expected);

    // And read back once more through the dataset: the blob whole.
    query.SetSQL("SELECT b FROM types WHERE id = 2");
    query.Open();
    EXPECT_EQ(query.FieldByName("b")->AsString(), blob);
    query.Close();
    Drop("types");
}

TEST_P(AccessSqlServerTest, StatementsAreClassifiedAndRunOnce)
{
    Drop("once");
    Oracle("CREATE TABLE once (id integer PRIMARY KEY, hits integer);");
    // The window's Run: Open, and on a database error ExecSQL.
    auto run = [&](const std::string& sql) {
        TSqlQuery query;
        query.SetConnection(connection);
        query.SetSQL(sql);
        try {
            query.Open();
        } catch (const EDatabaseError&) {
            query.ExecSQL();
        }
        return query.RowsAffected();
    };
    EXPECT_EQ(run("INSERT INTO once VALUES (1, 0)"), 1);
    EXPECT_EQ(Oracle("SELECT count(*) FROM once;"), "1");
    EXPECT_EQ(run("UPDATE once SET hits = hits + 1"), 1);
    // hits starts at 0, so an update carried out by both Open and ExecSQL would leave 2 here.
    EXPECT_EQ(Oracle("SELECT hits FROM once;"), "1");

    // The server's refusal carries its message and code.
    try {
        // Key 1 is already there from the first run, so the server itself has to refuse this row.
        connection->ExecSQL("INSERT INTO once VALUES (?, 0)", {Variant(1)});
        FAIL() << "a duplicate key was accepted";
    } catch (const ESqlError& error) {
        // Both SQLSTATE codes are in class 23, integrity violations: PostgreSQL reports 23505,
        // MariaDB the general 23000. MariaDB's own number, 1062, is what tells a duplicate key
        // apart there.
        EXPECT_EQ(error.ErrorCode(), "23" + std::string(Pg() ? "505" : "000")) << error.what();
        EXPECT_NE(std::string(error.what()).find(Pg() ? "duplicate key" : "Duplicate entry"), std::string::npos)
            << error.what();
        if (!Pg()) {
            EXPECT_EQ(error.NativeCode(), 1062);
        }
    }
    EXPECT_EQ(Oracle("SELECT count(*) FROM once;"), "1");

    // A SELECT with a side effect runs once.
    if (Pg()) {
        Oracle("DROP SEQUENCE IF EXISTS once_seq; CREATE SEQUENCE once_seq;");
        TSqlQuery query;
        query.SetConnection(connection);
        query.SetSQL("SELECT nextval('once_seq') AS n");
        query.Open();
        EXPECT_EQ(query.FieldByName("n")->AsLargeInt(), 1);
        query.Close();
        // Reading last_value does not advance the sequence, so it is still 1 after one run and
        // would be 2 after a second.
        EXPECT_EQ(Oracle("SELECT last_value FROM once_seq;"), "1");
        Oracle("DROP SEQUENCE once_seq;");
    } else {
        Oracle("DROP SEQUENCE IF EXISTS once_seq; CREATE SEQUENCE once_seq;");
        TSqlQuery query;
        query.SetConnection(connection);
        query.SetSQL("SELECT NEXTVAL(once_seq) AS n");
        query.Open();
        EXPECT_EQ(query.FieldByName("n")->AsLargeInt(), 1);
        query.Close();
        // This check advances the sequence itself: the dataset took 1, so it must get 2. A 3 would
        // mean that the SELECT ran twice.
        EXPECT_EQ(Oracle("SELECT NEXTVAL(once_seq);"), "2");
        Oracle("DROP SEQUENCE once_seq;");
    }
    Drop("once");
}

TEST_P(AccessSqlServerTest, HostileNamesAndValuesStayNamesAndValues)
{
    // The bait: the last name in the list holds a DROP for this table, which takes effect only if
    // a name is ever run as SQL.
    Drop("victim");
    Oracle("CREATE TABLE victim (id integer PRIMARY KEY);");
    const std::vector<std::string> names = {"with space", "double\"quote", "back`quote", "x'; DROP TABLE victim; --"};
    // The value mixes both quote kinds, a comment mark and backslashes. The \\n is a backslash and
    // the letter n, not a line break.
    const std::string value = "O'Re\"il\\ly; -- \\n ' OR '1'='1";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Drop(name);
        connection->ExecSQL("CREATE TABLE " + Quote(name) + " (" + Quote("id col") + " integer PRIMARY KEY, " +
                            Quote("v'al") + " varchar(60))");
        auto tables = connection->TableNames();
        EXPECT_NE(std::find(tables.begin(), tables.end(), name), tables.end());
        EXPECT_EQ(connection->PrimaryKey(name), std::vector<std::string>{"id col"});

        TSqlTable table;
        table.SetConnection(connection);
        table.SetTableName(name);
        table.Open();
        table.AppendRecord({Variant(1), Variant(value)});
        table.AppendRecord({Variant(2), Variant("second")});
        table.First();
        // Row 1 is changed and row 2, the last, is deleted, so one row is left for the reads
        // below. Both edits have to go through column names that need quoting.
        table.Edit();
        table.FieldByName("v'al")->SetAsString(value + "!");
        table.Post();
        table.Last();
        table.Delete();
        table.Close();

        // psql quotes a variable written as :"tbl" as an identifier. The MariaDB branch builds the
        // statement as text, doubling backticks in the name, and prepares it; the doubled quote in
        // v''al stands for one.
        std::string seen = Pg() ? Oracle("SELECT \"v'al\" FROM :\"tbl\";", {{"tbl", name}})
                                : Oracle("SET @q = CONCAT('SELECT `v''al` FROM `', REPLACE(@tbl, '`', '``'), '`');\n"
                                         "PREPARE s FROM @q; EXECUTE s;",
                                         {{"tbl", name}});
        // MariaDB's client prints a backslash as two in batch output, so its expected text doubles
        // them although the stored value is the same.
        EXPECT_EQ(seen, Pg() ? value + "!" : std::string("O'Re\"il\\\\ly; -- \\\\n ' OR '1'='1!"));

        // Reading back through the dataset gives the value as stored.
        table.Open();
        EXPECT_EQ(table.RecordCount(), 1);
        EXPECT_EQ(table.FieldByName("v'al")->AsString(), value + "!");
        table.Close();
        Drop(name);
        tables = connection->TableNames();
        EXPECT_EQ(std::find(tables.begin(), tables.end(), name), tables.end());
    }
    auto tables = connection->TableNames();
    // Checked after all the names have been created, edited and dropped, so a DROP that slipped
    // through at any of those steps shows here.
    EXPECT_NE(std::find(tables.begin(), tables.end(), "victim"), tables.end());
    Drop("victim");
}

TEST_P(AccessSqlServerTest, TableOrdersFiltersAndRefusesEditsWithoutKey)
{
    Drop("people");
    Drop("nokey");
    Oracle("CREATE TABLE people (id integer PRIMARY KEY, name varchar(20));"
           "CREATE INDEX people_name ON people (name);"
           "INSERT INTO people VALUES (1, 'carol'), (2, 'alice'), (3, 'bob'), (4, 'O''Brien');"
           "CREATE TABLE nokey (a integer, b varchar(5));"
           "INSERT INTO nokey VALUES (1, 'x');");
    TSqlTable table;
    table.SetConnection(connection);
    table.SetTableName("people");
    table.UpdateIndexDefs();
    ASSERT_GE(table.IndexDefs().Count(), 2);
    bool sawPrimary = false, sawName = false;
    for (int i = 0; i < table.IndexDefs().Count(); ++i) {
        const auto& def = table.IndexDefs()[i];
        // The primary key is found by its option, as the servers name its index differently:
        // people_pkey on PostgreSQL, PRIMARY on MariaDB.
        if (def.Options.Contains(tavix::db::TIndexOption::ixPrimary))
            sawPrimary = def.Fields == "id";
        if (def.Name == "people_name")
            sawName = def.Fields == "name";
    }
    EXPECT_TRUE(sawPrimary);
    EXPECT_TRUE(sawName);

    // Holds the table by reference and starts again from First, so each call shows the order and
    // filter in force at that moment.
    auto names = [&table] {
        std::string text;
        for (table.First(); !table.Eof(); table.Next())
            text += table.FieldByName("name")->AsString() + ",";
        return text;
    };
    table.Open();
    EXPECT_EQ(names(), "carol,alice,bob,O'Brien,");
    table.SetIndexFieldNames("name");
    EXPECT_EQ(names(), Pg() ? "O'Brien,alice,bob,carol," : "O'Brien,alice,bob,carol,");
    table.SetIndexName("people_name");
    // Expected by byte value: O is 79 and a is 97, so O'Brien comes first, where a dictionary
    // order would put it last.
    EXPECT_EQ(names(), "O'Brien,alice,bob,carol,");
    // Clears the ordering; the filtered lists below are expected by id again, with bob, 3, before
    // O'Brien, 4.
    table.SetIndexFieldNames("");
    // The builder writes values as typed, quotes and all.
    table.SetFilter("(name = 'O'Brien') OR  (id >= '3')");
    // Rows 3 and 4 pass: id >= 3 takes both, and row 4 also meets the name condition, whose inner
    // quote must stay in the value.
    table.SetFiltered(true);
    EXPECT_EQ(names(), "bob,O'Brien,");
    table.SetFilter("(name IN ('alice', 'carol'))");
    EXPECT_EQ(names(), "carol,alice,");
    // The refusal comes from SetFilter itself, before any further read of the rows.
    EXPECT_THROW(table.SetFilter("(name = 'x') OR 1=1"), EDatabaseError);
    table.Close();

    TSqlTable keyless;
    keyless.SetConnection(connection);
    keyless.SetTableName("nokey");
    keyless.Open();
    // Without a key the rows can be read but no single row can be named for a change, so the table
    // opens read-only.
    EXPECT_FALSE(keyless.CanModify());
    try {
        keyless.Edit();
        FAIL() << "a keyless table took an edit";
    } catch (const EDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("no primary key"), std::string::npos) << error.what();
    }
    // Adding is refused as well, though an insert would not need a key to find its row.
    EXPECT_THROW(keyless.Append(), EDatabaseError);
    keyless.Close();
    Drop("people");
    Drop("nokey");
}

TEST_P(AccessSqlServerTest, RowsArriveAsTheCursorMovesAndOtherStatementsStillRun)
{
    Drop("many");
    // Both forms store the ids 1 to 5000; seq_1_to_5000 is a table that MariaDB's sequence engine
    // generates.
    Oracle(Pg() ? "CREATE TABLE many AS SELECT g AS id FROM generate_series(1, 5000) g;"
                : "CREATE TABLE many (id integer); INSERT INTO many SELECT seq FROM seq_1_to_5000;");
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(100);
    query.SetSQL("SELECT id FROM many ORDER BY id");
    query.Open();
    // At most one packet of 100 may be held after Open; 5000 here would mean that the whole result
    // was fetched at once.
    EXPECT_LE(query.RowCount(), 100);
    EXPECT_EQ(query.FieldByName("id")->AsInteger(), 1);
    // Another statement on the connection while rows are pending: it runs
    // and commits at once, and the query still reads every row.
    connection->ExecSQL("INSERT INTO many VALUES (?)", {Variant(9999)});
    // The server's client reads in a session of its own, so it sees the row only once the insert
    // is committed.
    EXPECT_EQ(Oracle("SELECT count(*) FROM many WHERE id = 9999;"), "1");
    int count = 0;
    int64_t sum = 0;
    // Open already stands on the first row, so the loop reads before it moves.
    for (; !query.Eof(); query.Next()) {
        ++count;
        sum += query.FieldByName("id")->AsInteger();
    }
    // 5000 and not 5001: row 9999 was added after the query opened and must not join its result.
    EXPECT_EQ(count, 5000);
    // The sum, 12502500, catches a row read twice in place of another, which the count alone would
    // miss.
    EXPECT_EQ(sum, 5000LL * 5001 / 2);
    query.Close();
    Drop("many");
}

TEST_P(AccessSqlServerTest, WrongPasswordGivesTheServersMessageWithoutThePassword)
{
    TConnectionParams params = *ServerParams(GetParam());
    if (Pg()) {
        const char* user = std::getenv("TAVIX_PG_PW_USER");
        const char* password = std::getenv("TAVIX_PG_PW_PASSWORD");
        ASSERT_TRUE(user && password) << "the PostgreSQL password role is missing from the services";
        params.User = user;
        params.Password = password;
        // The right password has to work first, so that the refusal below can be put down to the
        // password alone.
        EXPECT_NO_THROW(OpenSqlConnection(KindName(GetParam()), params));
    }
    params.Password = "Wr0ng-S3cret-Xyzzy";
    try {
        OpenSqlConnection(KindName(GetParam()), params);
        FAIL() << "a wrong password was accepted";
    } catch (const ESqlError& error) {
        std::string message = error.what();
        // The message is searched for the password actually sent, since a server or client text
        // could repeat it.
        EXPECT_EQ(message.find("Wr0ng-S3cret-Xyzzy"), std::string::npos) << message;
        EXPECT_NE(message.find(Pg() ? "password authentication failed" : "Access denied"), std::string::npos)
            << message;
    }
    EXPECT_EQ(params.Description().find("Wr0ng"), std::string::npos);
    EXPECT_NE(connection->Description().find(params.Host), std::string::npos);
}

// The kind's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Servers, AccessSqlServerTest, ::testing::Values(ServerKind::PostgreSQL, ServerKind::MariaDB),
                         [](const auto& info) { return std::string(KindName(info.param)); });

} // namespace
} // namespace tavix::test
