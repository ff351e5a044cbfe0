// The MS SQL and Sybase binding through FreeTDS's db-library, against the
// loopback TDS server: login and its refusals, a closed or silent port
// within the connect timeout, columns described as field types without
// running the statement, rows in blocks, values bound by position and by
// name, rows affected, and the server's errors with message and number.
// What the server stored is read back with Python's own sqlite3 module.
#include "access/TdsLoopbackServer.h"

#include "platform/access/Drivers.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/SqlTable.h"
#include "platform/access/driverpack/ZConnection.h"
#include "platform/access/tds/TdsClient.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"
#include "support/RunProgram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavix::test {
namespace {

using namespace tavix::access;
using tavix::db::TFieldType;
using tavix::sys::Variant;

// Each call opens a new connection, but the server and its database file are shared through
// Instance(). Tables outlive a test, which is why the tests drop theirs before creating them.
std::shared_ptr<TSqlConnection> Connect()
{
    return OpenSqlConnection("freetds", TdsLoopbackServer::Instance().Params());
}

// Rows of a query on the server's file, read by Python's sqlite3: one line
// a row, values separated by tabs as repr() writes them.
std::string Stored(const std::string& sql)
{
    // File name and SQL travel as separate arguments (sys.argv[1] and [2]), so neither needs
    // quoting inside the script. The script never commits, so pass only queries. The ten-second
    // timeout lets sqlite3 wait for a lock the server may hold. In the output NULL reads None,
    // text carries quotes and numbers stand bare.
    ProgramRun run = RunPython(
        {"-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1], timeout=10)\n"
         "for row in db.execute(sys.argv[2]):\n"
         "    print('\\t'.join(repr(v) for v in row))\n",
         TdsLoopbackServer::Instance().DatabaseFile(), sql});
    // A failed run is recorded but does not stop the test; the caller then compares whatever
    // output there was.
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    return run.Output;
}

// A loopback port nothing listens on.
int ClosedPort()
{
    // The zeroed address asks for port 0, so bind lets the kernel pick a free port and getsockname
    // reads it back, which must happen before close. As listen is never called, a connection
    // attempt there is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Returns the elapsed seconds of an attempt that is expected to fail, and puts the error text in
// message. If the connection succeeds, a test failure is recorded and message stays as it was;
// exceptions other than ESqlError pass on to the test.
double SecondsToFail(const std::string& kind, const TConnectionParams& params, std::string& message)
{
    // The steady clock cannot jump when the system time is adjusted, so the limits checked by the
    // callers stay meaningful.
    auto start = std::chrono::steady_clock::now();
    try {
        OpenSqlConnection(kind, params);
        ADD_FAILURE() << "connected to " << params.Port;
    } catch (const ESqlError& error) {
        message = error.what();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(AccessSqlTds, LogsInAndRefusesAWrongPasswordWithoutShowingIt)
{
    TConnectionParams params = TdsLoopbackServer::Instance().Params();
    auto connection = Connect();
    EXPECT_EQ(connection->Description().find(params.Password), std::string::npos);
    EXPECT_EQ(connection->Query("SELECT 41 + 1 AS answer").at(0).at(0).AsInteger(), 42);

    // The list is built before the first pass, so overwriting params.Password in the loop does not
    // change the first entry.
    for (const std::string& wrong : {params.Password + "x", std::string("x'; DROP TABLE t; --"), std::string()}) {
        params.Password = wrong;
        try {
            OpenSqlConnection("freetds", params);
            FAIL() << "a wrong password logged in";
        } catch (const ESqlError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find("Login failed for user 'tavix'"), std::string::npos) << message;
            // 18456 is SQL Server's number for a failed login; it must arrive both as an integer
            // and as text.
            EXPECT_EQ(error.NativeCode(), 18456);
            EXPECT_EQ(error.ErrorCode(), "18456");
            // Searching for an empty string succeeds at position 0, so the empty password has to
            // be left out of this check. Very short ones are skipped as well, since they could
            // turn up in the message by chance.
            if (wrong.size() > 5) {
                EXPECT_EQ(message.find(wrong), std::string::npos) << message;
            }
        }
    }
}

TEST(AccessSqlTds, AClosedOrSilentLoopbackPortFailsCleanlyWithinItsTimeout)
{
    TConnectionParams params = TdsLoopbackServer::Instance().Params();
    params.Password = "never-shown-S3cret";
    // Both kinds of server the binding reaches: MS SQL (TDS 7) and Sybase (TDS 5).
    for (const char* kind : {"freetds", "sybase"}) {
        SCOPED_TRACE(kind);
        params.ConnectTimeout = 3;
        params.Port = ClosedPort();
        std::string message;
        // A refused connection must be reported before the three-second timeout is used up. The
        // call also fills message for the checks that follow.
        EXPECT_LT(SecondsToFail(kind, params, message), 3.0);
        EXPECT_NE(message.find("Cannot connect to tavix@127.0.0.1:" + std::to_string(params.Port)),
                  std::string::npos) << message;
        EXPECT_EQ(message.find("never-shown"), std::string::npos) << message;
    }

    // A port that takes the connection but never answers: the login gives
    // up after its timeout, not before and not much later. (Only for TDS 7:
    // the client library's TDS 5 login waits for an answer without a timer.)
    for (const char* kind : {"freetds"}) {
        SCOPED_TRACE(kind);
        std::string message;
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Once listen has been called, the kernel completes incoming connections by itself.
        // Without an accept the client gets its connection but no reply to its login, which is the
        // silent server wanted here.
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        params.Port = ntohs(address.sin_port);
        params.ConnectTimeout = 2;
        double seconds = SecondsToFail(kind, params, message);
        close(listener);
        // The timeout is 2 seconds. The lower bound shows that the login really waited, with half
        // a second of slack, and the upper one that it did not hang.
        EXPECT_GE(seconds, 1.5);
        EXPECT_LT(seconds, 6.0);
        EXPECT_NE(message.find("Cannot connect to"), std::string::npos) << message;
        EXPECT_EQ(message.find("never-shown"), std::string::npos) << message;
    }

    // The binding still connects afterwards.
    EXPECT_NO_THROW(Connect());
}

TEST(AccessSqlTds, DescribesColumnsAsFieldTypesWithoutRunningTheStatement)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS described");
    connection->ExecSQL("CREATE TABLE described (id int PRIMARY KEY, big bigint, small smallint, flag bit, "
                        "ratio float, amount decimal(38,10), price numeric(9,2), name nvarchar(20), "
                        "code varchar(12), born datetime, data varbinary(max), notes nvarchar(max))");
    auto select = connection->Prepare("SELECT * FROM described");
    struct Expected {
        const char* Name;
        TFieldType Type;
        int Size;
        int Precision;
    };
    // For decimals Size holds the scale and Precision the total digits, so decimal(38,10) gives 10
    // and 38. For text Size is the declared length in characters, 20 for nvarchar(20). The max
    // types become memo or blob fields with Size 0.
    const Expected expected[] = {
        {"id", TFieldType::ftInteger, 0, 0},      {"big", TFieldType::ftLargeint, 0, 0},
        {"small", TFieldType::ftSmallint, 0, 0},  {"flag", TFieldType::ftBoolean, 0, 0},
        {"ratio", TFieldType::ftFloat, 0, 0},     {"amount", TFieldType::ftBCD, 10, 38},
        {"price", TFieldType::ftBCD, 2, 9},       {"name", TFieldType::ftString, 20, 0},
        {"code", TFieldType::ftString, 12, 0},    {"born", TFieldType::ftDateTime, 0, 0},
        {"data", TFieldType::ftBlob, 0, 0},       {"notes", TFieldType::ftMemo, 0, 0},
    };
    const auto& columns = select->Columns();
    // This must stop the test on a mismatch, because the loop runs to columns.size() and indexes
    // expected with the same counter.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(columns[i].Name, expected[i].Name);
        EXPECT_EQ(columns[i].DataType, expected[i].Type);
        EXPECT_EQ(columns[i].Size, expected[i].Size);
        EXPECT_EQ(columns[i].Precision, expected[i].Precision);
    }

    // A statement without result columns is described, not run.
    auto insert = connection->Prepare("INSERT INTO described (id) VALUES (:id)");
    EXPECT_FALSE(insert->ReturnsRows());
    EXPECT_EQ(insert->ParamNames(), std::vector<std::string>{"id"});
    // Prepare, ReturnsRows and ParamNames have all been called by now, and the table must still be
    // empty; only Execute below adds the row.
    EXPECT_EQ(Stored("SELECT count(*) FROM described"), "0\n");
    insert->SetParam("id", Variant(1));
    insert->Execute();
    EXPECT_EQ(insert->RowsAffected(), 1);
    EXPECT_EQ(Stored("SELECT count(*) FROM described"), "1\n");

    // The query dataset refuses to open it, and runs it once on ExecSQL.
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetSQL("INSERT INTO described (id) VALUES (2)");
    // Open has to refuse before anything reaches the table: the count stays at 1 here and rises to
    // 2 only after ExecSQL.
    EXPECT_THROW(query.Open(), tavix::db::EDatabaseError);
    EXPECT_EQ(Stored("SELECT count(*) FROM described"), "1\n");
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 1);
    EXPECT_EQ(Stored("SELECT count(*) FROM described"), "2\n");

    // Names are quoted in brackets, a closing bracket doubled: any text
    // stays one name.
    const std::string hostile = "we]ird \"name\" '; DROP TABLE described; --";
    const std::string quoted = connection->Dialect().QuoteIdentifier(hostile);
    // Only the closing bracket is doubled, so we]ird becomes [we]]ird; quotes, semicolon and
    // dashes stay as they are inside the brackets.
    EXPECT_EQ(quoted, "[we]]ird \"name\" '; DROP TABLE described; --]");
    connection->ExecSQL("CREATE TABLE " + quoted + " (id int PRIMARY KEY)");
    connection->ExecSQL("INSERT INTO " + quoted + " VALUES (?)", {Variant(7)});
    auto tables = connection->TableNames();
    // TableNames returns the plain name, without brackets or doubling, so it is compared with
    // hostile and not with quoted.
    EXPECT_NE(std::find(tables.begin(), tables.end(), hostile), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "described"), tables.end());
    EXPECT_EQ(connection->Query("SELECT id FROM " + quoted).at(0).at(0).AsInteger(), 7);
    // The CREATE above is not preceded by a DROP IF EXISTS, so the table must go here or a second
    // run on the same file would fail. The count after it shows that the DROP inside the name
    // never ran.
    connection->ExecSQL("DROP TABLE " + quoted);
    EXPECT_EQ(Stored("SELECT count(*) FROM described"), "2\n");

    // A statement the server cannot prepare fails at Prepare.
    EXPECT_THROW(connection->Prepare("SELECT nothing FROM nowhere"), ESqlError);
}

TEST(AccessSqlTds, ValuesRoundTripThroughTypedParameters)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS typed");
    connection->ExecSQL("CREATE TABLE typed (id int PRIMARY KEY, big bigint, flag bit, ratio float, "
                        "amount decimal(38,10), name nvarchar(200), born datetime, data varbinary(max), "
                        "notes nvarchar(max))");
    std::string blob;
    // The pattern starts 00 83 06 89: for i = 3, 393 & 0xff is 0x89. That is the hex prefix
    // expected from the server below. At 100000 bytes the value is well past the 8000 a sized
    // varbinary can hold.
    for (int i = 0; i < 100000; ++i)
        blob += char((i * 131 + i / 7) & 0xff);
    // With the five characters of "Grüße" the text has 6005 characters, more than the 4000 a sized
    // nvarchar allows. It takes more bytes than that in UTF-8, but SQLite's length() counts
    // characters.
    std::string longText(6000, 'x');
    longText += "Grüße";
    const std::string name = "Grüße, Ωμέγα, 日本 'quoted' \\ \"and\" '; DROP TABLE typed; --";
    // Before 1900 the time counts away from zero, as in every date-time.
    tavix::sys::TDateTime born = tavix::sys::EncodeDate(1850, 3, 1) - tavix::sys::EncodeTime(10, 30, 15, 500);
    connection->ExecSQL("INSERT INTO typed VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {Variant(1), Variant::FromInt64(INT64_MIN), Variant(true), Variant(0.1),
                         Variant(tavix::sys::StrToBcd("-1234567890123456789012345678.0123456789")), Variant(name),
                         Variant::FromDate(born), Variant::FromBytes(tavix::sys::Bytes(blob.begin(), blob.end())),
                         Variant(longText)});
    connection->ExecSQL("INSERT INTO typed VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {Variant(2), Variant::FromInt64(INT64_MAX), Variant(false), Variant::Null(),
                         Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});

    // What the server stored, read by an independent reader.
    std::string stored = Stored("SELECT id, big, flag, ratio, amount, born, length(data), hex(substr(data, 1, 4)), "
                                "length(notes) FROM typed ORDER BY id");
    // The decimal comes back as quoted text, so all 38 digits survive where a double would round
    // them. In the second row hex() yields an empty string for NULL, hence '' between the None
    // values.
    EXPECT_EQ(stored, "1\t-9223372036854775808\t1\t0.1\t'-1234567890123456789012345678.0123456789'\t"
                      "'1850-03-01 10:30:15.500'\t100000\t'00830689'\t6005\n"
                      "2\t9223372036854775807\t0\tNone\tNone\tNone\tNone\t''\tNone\n");

    // And read back through the binding.
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetSQL("SELECT * FROM typed ORDER BY id");
    query.Open();
    EXPECT_EQ(query.FieldByName("big")->AsLargeInt(), INT64_MIN);
    EXPECT_TRUE(query.FieldByName("flag")->AsBoolean());
    EXPECT_DOUBLE_EQ(query.FieldByName("ratio")->AsFloat(), 0.1);
    EXPECT_EQ(query.FieldByName("amount")->AsString(), "-1234567890123456789012345678.0123456789");
    EXPECT_EQ(query.FieldByName("name")->AsString(), name);
    int y, mo, d, h, mi, s, ms;
    // The date lies before the zero day 1899-12-30, so born is about -18201.4377: the whole part
    // is the day and the fraction, taken without its sign, is the time 10:30:15.500.
    tavix::sys::DecodeDateTime(query.FieldByName("born")->AsDateTime(), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1850, 3, 1, 10, 30, 15, 500}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 100000-byte values.
    EXPECT_TRUE(query.FieldByName("data")->AsString() == blob);
    EXPECT_EQ(query.FieldByName("notes")->AsString(), longText);
    query.Next();
    EXPECT_EQ(query.FieldByName("big")->AsLargeInt(), INT64_MAX);
    EXPECT_FALSE(query.FieldByName("flag")->AsBoolean());
    for (const char* field : {"ratio", "amount", "name", "born", "data", "notes"})
        EXPECT_TRUE(query.FieldByName(field)->IsNull()) << field;
    query.Close();

    // Empty text and bytes stay empty, not NULL.
    connection->ExecSQL("INSERT INTO typed (id, name, data) VALUES (?, ?, ?)",
                        {Variant(3), Variant(std::string()), Variant::FromBytes({})});
    // quote() tells the cases apart: empty text gives '' and empty bytes X'', while a NULL would
    // give the word NULL. The outer double quotes come from repr().
    EXPECT_EQ(Stored("SELECT quote(name), quote(data) FROM typed WHERE id = 3"), "\"''\"\t\"X''\"\n");
    auto rows = connection->Query("SELECT name, data FROM typed WHERE id = ? AND name = ?", {Variant(3), Variant("")});
    // In SQL, name = ? is never true for a NULL name, so finding the row also shows that the empty
    // parameter was sent as empty text.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0][0].IsNull());
    EXPECT_EQ(rows[0][0].AsString(), "");
    EXPECT_FALSE(rows[0][1].IsNull());
}

TEST(AccessSqlTds, ParametersByPositionAndByNameStayValues)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS people");
    connection->ExecSQL("CREATE TABLE people (id int PRIMARY KEY, name nvarchar(100), age int)");
    auto insert = connection->Prepare("INSERT INTO people VALUES (:id, :name, :age)");
    const char* names[] = {"Ann", "O'Brien", "x'; DROP TABLE people; --", "[bracket]]"};
    for (int i = 0; i < 4; ++i) {
        // The three ways of setting a value must reach the same statement: by exact name, by name
        // in another case ("NAME" for :name), and by position, counted from 0, so 2 is :age. The
        // statement is prepared once and executed four times with new values.
        insert->SetParam("id", Variant(i + 1));
        insert->SetParam("NAME", Variant(std::string(names[i])));
        insert->SetParam(2, Variant(20 + i));
        insert->Execute();
        EXPECT_EQ(insert->RowsAffected(), 1);
    }
    // repr() switches to double quotes when the text contains an apostrophe, which is why the
    // expected lines differ in their quoting.
    EXPECT_EQ(Stored("SELECT name FROM people ORDER BY id"),
              "'Ann'\n\"O'Brien\"\n\"x'; DROP TABLE people; --\"\n'[bracket]]'\n");

    // One name used twice gets its value in both places.
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetSQL("SELECT id FROM people WHERE age >= :age AND id <> :age - 20 AND name <> :other ORDER BY id");
    query.ParamByName("age").SetAsInteger(21);
    query.ParamByName("other").SetAsString("O'Brien");
    query.Open();
    std::vector<int> ids;
    for (; !query.Eof(); query.Next())
        ids.push_back(query.FieldByName("id")->AsInteger());
    // Ages run from 20 to 23 for ids 1 to 4. With :age = 21, ids 2, 3 and 4 pass the age test, the
    // second use excludes id 21 - 20 = 1, and :other removes id 2. Had the second place been left
    // NULL, the comparison would hold for no row.
    EXPECT_EQ(ids, std::vector<int>({3, 4}));
    query.Close();

    // Markers inside quoted text and bracketed names are no markers.
    auto rows = connection->Query("SELECT ':name' AS [a:b], '?' AS [c?] FROM people WHERE id = ?", {Variant(1)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsString(), ":name");
    EXPECT_EQ(rows[0][1].AsString(), "?");

    // Ages 20 and 21 are below 22, so two rows change. The DELETE after it matches nothing, which
    // must report 0 and not an error.
    EXPECT_EQ(connection->ExecSQL("UPDATE people SET age = age + 1 WHERE age < ?", {Variant(22)}), 2);
    EXPECT_EQ(connection->ExecSQL("DELETE FROM people WHERE name = ?", {Variant("nobody")}), 0);
    EXPECT_EQ(Stored("SELECT count(*) FROM people"), "4\n");
}

TEST(AccessSqlTds, RowsArriveInBlocksAndAnOpenResultGivesWay)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS many");
    connection->ExecSQL("CREATE TABLE many (id int PRIMARY KEY, label nvarchar(20))");
    connection->ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                        "INSERT INTO many SELECT i, 'row ' || i FROM n");
    auto select = connection->Prepare("SELECT id, label FROM many ORDER BY id");
    select->Execute();
    std::vector<TSqlRow> rows;
    // Fetch appends to rows and returns how many it added: 1000 + 1000 + 500 make the 2500 checked
    // below. A return of 0 marks the end of the result.
    EXPECT_EQ(select->Fetch(1000, rows), 1000);
    EXPECT_EQ(select->Fetch(1000, rows), 1000);
    EXPECT_EQ(select->Fetch(1000, rows), 500);
    EXPECT_EQ(select->Fetch(1000, rows), 0);
    ASSERT_EQ(rows.size(), 2500u);
    EXPECT_EQ(rows[2499][0].AsInteger(), 2500);
    EXPECT_EQ(rows[2499][1].AsString(), "row 2500");

    // A result left half read: another statement still runs, and the first
    // still has all its rows.
    select->Execute();
    // Since Fetch appends, rows must be emptied before the statement is read again, or the final
    // size would include the earlier run.
    rows.clear();
    EXPECT_EQ(select->Fetch(10, rows), 10);
    // The UPDATE runs on the same connection while 2490 rows of the SELECT are still unread.
    EXPECT_EQ(connection->ExecSQL("UPDATE many SET label = 'changed' WHERE id = 1"), 1);
    // The empty body is intended: Fetch in the condition does the work until it returns 0.
    while (select->Fetch(1000, rows) > 0) {
    }
    EXPECT_EQ(rows.size(), 2500u);

    // A result dropped half read leaves the connection usable.
    select->Execute();
    rows.clear();
    EXPECT_EQ(select->Fetch(5, rows), 5);
    select->CloseResult();
    // Seeing "changed" confirms that the UPDATE issued during the open SELECT took effect, and
    // that the connection accepts a new query after CloseResult.
    EXPECT_EQ(connection->Query("SELECT label FROM many WHERE id = 1").at(0).at(0).AsString(), "changed");

    // The query dataset fetches a packet at a time as it moves.
    TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(100);
    query.SetSQL("SELECT id FROM many ORDER BY id");
    query.Open();
    // Right after Open at most one packet may be loaded; the other rows must arrive through Next,
    // which the count of 2500 checks.
    EXPECT_LE(query.RowCount(), 100);
    int count = 0;
    for (; !query.Eof(); query.Next())
        ++count;
    EXPECT_EQ(count, 2500);
}

TEST(AccessSqlTds, ServerErrorsCarryTheirMessageAndNumber)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS keyed");
    connection->ExecSQL("CREATE TABLE keyed (id int PRIMARY KEY)");
    connection->ExecSQL("INSERT INTO keyed VALUES (?)", {Variant(1)});
    struct Case {
        const char* Sql;
        int Number;
        const char* Text;
    };
    // The numbers are SQL Server's own: 2627 for a duplicate key, 208 for an unknown object, 102
    // for a syntax error. Each text is only a part of the message, since the rest names the
    // objects involved.
    const Case cases[] = {
        {"INSERT INTO keyed VALUES (1)", 2627, "Violation of UNIQUE KEY constraint"},
        {"SELECT * FROM missing_table", 208, "Invalid object name"},
        {"SELEKT 1", 102, "Incorrect syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            connection->ExecSQL(c.Sql);
            ADD_FAILURE() << "accepted";
        } catch (const tavix::db::EDatabaseError& error) {
            // The handler catches the general database error, so the cast checks that the thrown
            // object really is an ESqlError. The assertion after it guards the pointer before it
            // is used.
            auto* sql = dynamic_cast<const ESqlError*>(&error);
            ASSERT_NE(sql, nullptr);
            EXPECT_EQ(sql->NativeCode(), c.Number);
            EXPECT_EQ(sql->ErrorCode(), std::to_string(c.Number));
            EXPECT_NE(std::string(error.what()).find(c.Text), std::string::npos) << error.what();
        }
        // The connection goes on after each refusal.
        EXPECT_EQ(connection->Query("SELECT count(*) FROM keyed").at(0).at(0).AsInteger(), 1);
    }
}

TEST(AccessSqlTds, TableEditsPostByPrimaryKeyAndAKeylessTableIsReadOnly)
{
    auto connection = Connect();
    connection->ExecSQL("DROP TABLE IF EXISTS edited");
    connection->ExecSQL("DROP TABLE IF EXISTS unkeyed");
    connection->ExecSQL("CREATE TABLE edited (id int PRIMARY KEY, name nvarchar(40), amount decimal(12,2))");
    connection->ExecSQL("CREATE TABLE unkeyed (name nvarchar(40))");
    connection->ExecSQL("INSERT INTO edited VALUES (1, 'Ann', 1.50), (2, 'Bob', 2.25)");
    // The key columns found here are what the posts below depend on, as an edit has to address its
    // row by id.
    EXPECT_EQ(connection->PrimaryKey("edited"), std::vector<std::string>{"id"});

    TSqlTable table;
    table.SetConnection(connection);
    table.SetTableName("edited");
    // The order by name fixes the cursor moves below: Ann, Bob, O'Brien. Renaming Ann to Anne
    // keeps her ahead of Bob, so Next still lands on him.
    table.SetIndexFieldNames("name");
    table.Open();
    table.Append();
    table.FieldByName("id")->SetAsInteger(3);
    table.FieldByName("name")->SetAsString("O'Brien [x]]");
    table.FieldByName("amount")->SetAsString("10.05");
    table.Post();
    table.First();
    // A wrong position must end the test here, and again before Delete, because the edits act on
    // the current row.
    ASSERT_EQ(table.FieldByName("name")->AsString(), "Ann");
    table.Edit();
    table.FieldByName("name")->SetAsString("Anne");
    table.Post();
    table.Next();
    ASSERT_EQ(table.FieldByName("name")->AsString(), "Bob");
    table.Delete();
    table.Close();
    // Row 1 is renamed, row 2 deleted and row 3 added. The cast compares amounts as numbers, so
    // 1.50 prints as 1.5.
    EXPECT_EQ(Stored("SELECT id, name, CAST(amount AS REAL) FROM edited ORDER BY id"),
              "1\t'Anne'\t1.5\n3\t\"O'Brien [x]]\"\t10.05\n");

    TSqlTable keyless;
    keyless.SetConnection(connection);
    keyless.SetTableName("unkeyed");
    keyless.Open();
    // Without a primary key no single row can be addressed, so the table opens for reading only
    // and Append must throw.
    EXPECT_FALSE(keyless.CanModify());
    try {
        keyless.Append();
        ADD_FAILURE() << "a keyless table took a new row";
    } catch (const tavix::db::EDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("no primary key"), std::string::npos) << error.what();
    }
}

TEST(AccessSqlTds, DriverPackProtocolsReachTheBinding)
{
    TConnectionParams params = TdsLoopbackServer::Instance().Params();
    driverpack::TZConnection zc;
    zc.Protocol = "mssql";
    zc.HostName = params.Host;
    zc.Port = params.Port;
    zc.Database = params.Database;
    zc.User = params.User;
    zc.SetPassword(params.Password);
    driverpack::TZQuery query;
    query.SetConnection(&zc);
    query.SetSQL("SELECT :n * 6 AS answer");
    query.ParamByName("n").SetAsInteger(7);
    query.Open();
    // Connect was never called on zc, so opening the query must have made the connection.
    EXPECT_TRUE(zc.Connected());
    EXPECT_EQ(query.FieldByName("answer")->AsInteger(), 42);
    query.Close();
    // The first session ends before Protocol changes, so the Connect below has to log in anew
    // under the new protocol.
    zc.Disconnect();

    // "sybase" logs in with TDS 5, which the loopback server (a TDS 7
    // server) does not speak: the client library reports a clean failure.
    zc.Protocol = "sybase";
    try {
        zc.Connect();
        ADD_FAILURE() << "a TDS 5 login was taken";
    } catch (const ESqlError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot connect to tavix@127.0.0.1"), std::string::npos)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find(params.Password), std::string::npos);
    }
    // A failed login must leave the object disconnected, not half open.
    EXPECT_FALSE(zc.Connected());
}

TEST(AccessSqlTds, AMissingLibraryFailsOnlyThisKind)
{
    const std::string missing = "libtavix-missing-tds.so.9";
    // The library name is a setting outside any connection, so the old value is kept to be put
    // back below.
    std::string saved = tds::ClientLibrary();
    tds::SetClientLibrary(missing);
    TConnectionParams params = TdsLoopbackServer::Instance().Params();
    try {
        OpenSqlConnection("freetds", params);
        // EClientLibraryError is caught by its own type: a missing library has to be
        // distinguishable from a server that refuses or does not answer. Its message names the
        // library but not the password.
        ADD_FAILURE() << "a missing library connected";
    } catch (const EClientLibraryError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find(missing), std::string::npos) << message;
        EXPECT_EQ(message.find(params.Password), std::string::npos) << message;
    }
    // Restoring the name must come before Connect, which would otherwise look for the missing
    // library as well. The successful login then shows that the failed load left nothing behind
    // that blocks a later one.
    tds::SetClientLibrary(saved);
    EXPECT_NO_THROW(Connect());
}

} // namespace
} // namespace tavix::test
