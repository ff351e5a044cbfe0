// Live results of local SQL: which statements give rows that are records of
// one table (and which records), and a live query's edits, inserts and
// deletes landing in the table file, read back by the independent reader.

#include "platform/access/bde/LocalSql.h"
#include "support/BuildPaths.h"
#include "platform/access/bde/Query.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace tavix::access::bde;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

namespace {

// Checks live local SQL by building two small dBase and FoxPro tables in a scratch folder,
// querying them, and comparing record numbers and file contents. MakeTables lays down the rows the
// dBase and FoxPro tests start from. TLocalSql is asked directly which records a result stands on;
// TQuery is then used to edit through such a result. ReadBack has a separate Python process read
// the table, so a write is not judged by the code that made it. Record numbers are zero-based
// places in the file and count deleted records too.
void MakeTables(const ScratchFolder& folder) {
    TDbfFile::Create(folder.File("CUST.DBF"), TDbfKind::dBase3,
                     {{"ID", 'N', 6, 0, false}, {"NAME", 'C', 20, 0, false}, {"BORN", 'D', 8, 0, false},
                      {"OK", 'L', 1, 0, false}},
                     1252);
    TDbfFile::Create(folder.File("ORDERS.DBF"), TDbfKind::FoxPro,
                     {{"NO", 'N', 6, 0, false}, {"CUST", 'N', 6, 0, false}, {"AMOUNT", 'N', 10, 2, false}}, 1252);
    // Both handles are local, so the tables are let go when the function returns and the tests can
    // open them themselves.
    auto c = TDbfFile::Open(folder.File("CUST.DBF"), false);
    c->Append({std::string("1"), std::string("Ada"), std::string("18151210"), std::string("T")});
    c->Append({std::string("2"), std::string("Bo"), std::nullopt, std::string("F")});
    c->Append({std::string("3"), std::string("Cy"), std::string("20000229"), std::string("T")});
    auto o = TDbfFile::Open(folder.File("ORDERS.DBF"), false);
    // i % 3 + 1 gives the CUST values 2, 3, 1, 2, 3 for NO 1 to 5, so each order has a customer to
    // join.
    for (int i = 1; i <= 5; ++i)
        o->Append({std::to_string(i), std::to_string(i % 3 + 1), std::to_string(i * 10) + ".00"});
    // Index 1 is the order with NO 2. The record keeps its place, which leaves 0, 2, 3 and 4 as
    // the records a scan may give.
    o->SetDeleted(1, true);
}

// The table's records and deleted records as the independent reader sees them.
std::string ReadBack(const std::string& file) {
    // Records in use are printed first, deleted ones after them with a prefix, whatever their
    // order in the file. A null prints as nothing, so a blank ID shows as a line starting with a
    // bar.
    const char* script = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', load=True)
for r in t.records: print('|'.join('' if v is None else str(v) for v in r.values()))
for r in t.deleted: print('deleted ' + '|'.join('' if v is None else str(v) for v in r.values()))
)PY";
    // The file name goes in as an argument, not into the script text, so it needs no quoting.
    // EXPECT is used because a function that returns a value cannot hold an ASSERT.
    auto run = RunProgram("/usr/bin/python3", {"-c", script, file});
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    return run.Output;
}

} // namespace

TEST(AccessBdeLiveQuery, OnlyRowsThatAreRecordsOfOneTableAreLive) {
    struct Case {
        const char* sql;
        const char* table;                   // empty: not live
        // The table field behind each result column, by position. A computed column gives an empty
        // name: NAME, ID * 10 gives {"NAME", ""}.
        std::vector<std::string> fields;     // per column
        // The file record under each result row, in row order.
        std::vector<uint32_t> records;
    };
    // With NO 2 deleted, NO <> 4 leaves NO 1, 3 and 5, which are records 0, 2 and 4; LIMIT 2 stops
    // after records 0 and 2. The statements with an empty table sort, group, join, combine or
    // compute their rows, or read a second table in a subquery.
    const Case cases[] = {
        {R"(SELECT * FROM "CUST.DBF")", "CUST.DBF", {"ID", "NAME", "BORN", "OK"}, {0, 1, 2}},
        {R"(SELECT NAME, ID * 10 AS TEN FROM "CUST.DBF" WHERE OK = 1)", "CUST.DBF", {"NAME", ""}, {0, 2}},
        // A deleted record is skipped, and numbering goes on past it.
        {R"(SELECT NO FROM "ORDERS.DBF" WHERE NO <> 4)", "ORDERS.DBF", {"NO"}, {0, 2, 4}},
        {R"(SELECT o.NO FROM "ORDERS.DBF" o LIMIT 2)", "ORDERS.DBF", {"NO"}, {0, 2}},
        {R"(SELECT NAME FROM "CUST.DBF" ORDER BY NAME)", "", {}, {}},
        {R"(SELECT COUNT(*) FROM "CUST.DBF")", "", {}, {}},
        {R"(SELECT MAX(NAME) FROM "CUST.DBF")", "", {}, {}},
        {R"(SELECT DISTINCT OK FROM "CUST.DBF")", "", {}, {}},
        {R"(SELECT NAME FROM "CUST.DBF" GROUP BY NAME)", "", {}, {}},
        {R"(SELECT c.NAME, o.NO FROM "CUST.DBF" c JOIN "ORDERS.DBF" o ON o.CUST = c.ID)", "", {}, {}},
        {R"(SELECT NAME FROM "CUST.DBF" WHERE ID IN (SELECT CUST FROM "ORDERS.DBF"))", "", {}, {}},
        {R"(SELECT NAME FROM "CUST.DBF" UNION ALL SELECT NAME FROM "CUST.DBF")", "", {}, {}},
        {R"(SELECT * FROM (SELECT NAME FROM "CUST.DBF" ORDER BY NAME))", "", {}, {}},
        {R"(SELECT 1, 'x')", "", {}, {}},
    };
    ScratchFolder folder;
    MakeTables(folder);
    TLocalSql sql(folder.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const TLocalSqlResult r = sql.Run(c.sql, true);
        EXPECT_EQ(r.LiveTable, c.table);
        EXPECT_EQ(r.ColumnFields, c.fields);
        EXPECT_EQ(r.Records, c.records);
        // Table and reason exclude each other: a live result has no reason, and one that is not
        // live must give one.
        EXPECT_EQ(r.NotLiveReason.empty(), !std::string(c.table).empty()) << r.NotLiveReason;
        // Without the request the same rows come back, nothing said about liveness.
        const TLocalSqlResult plain = sql.Run(c.sql);
        // Asking for a live result must not change what is selected, so both runs have to agree
        // row for row.
        EXPECT_EQ(plain.Rows, r.Rows);
        EXPECT_TRUE(plain.LiveTable.empty() && plain.Records.empty());
    }
}

TEST(AccessBdeLiveQuery, ALiveQueryEditsInsertsAndDeletesRecordsOfItsTable) {
    ScratchFolder folder;
    MakeTables(folder);
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    TQuery query(database);
    query.SetSQL(R"(SELECT NAME, BORN, ID * 10 AS TEN FROM "CUST.DBF" WHERE OK = 1)");
    // The statement qualifies, but nobody has asked for a live result yet, so it opens read-only.
    query.Open();
    EXPECT_FALSE(query.Live());
    EXPECT_FALSE(query.CanModify());
    query.SetRequestLive(true);
    query.Open();
    ASSERT_TRUE(query.Live());
    ASSERT_TRUE(query.CanModify());
    // OK = 1 picks Ada and Cy, records 0 and 2.
    ASSERT_EQ(query.RecordCount(), 2);
    // The table's own field types: a date field is a date.
    EXPECT_EQ(query.FieldByName("BORN")->DataType(), tavix::db::TFieldType::ftDate);
    // The second row is Cy, whose row number is 1 but whose record is 2. An edit that mixed up the
    // two would land on Bo.
    query.First();
    query.Next();
    EXPECT_EQ(query.FieldByName("NAME")->AsString(), "Cy");
    query.Edit();
    query.FieldByName("NAME")->SetAsString("Cyd");
    query.Post();
    // A computed column has nowhere to go in the table.
    query.Edit();
    EXPECT_THROW(query.FieldByName("TEN")->SetAsInteger(5), tavix::db::EDatabaseError);
    // The refused assignment leaves the query in its edit, which has to be dropped before Append
    // starts a new row.
    query.Cancel();
    // Only NAME is given, so ID, BORN and OK stay blank in the file. The new record is written
    // although it does not meet OK = 1.
    query.Append();
    query.FieldByName("NAME")->SetAsString("Eve");
    query.Post();
    query.First();
    // Deleting in a dBase table marks record 0 and keeps its values, which is why Ada still
    // appears on the reader's deleted line.
    query.Delete();
    query.Close();
    EXPECT_EQ(ReadBack(folder.File("CUST.DBF")),
              "2|Bo||False\n3|Cyd|2000-02-29|True\n|Eve||\ndeleted 1|Ada|1815-12-10|True\n");

    // Ordered rows are no records as the scan meets them: read-only, and it says why.
    query.SetSQL(R"(SELECT NAME FROM "CUST.DBF" ORDER BY NAME)");
    query.SetRequestLive(true);
    query.Open();
    EXPECT_FALSE(query.Live());
    EXPECT_FALSE(query.CanModify());
    try {
        // The reason found at Open comes back as the error's text when an edit is tried.
        query.Edit();
        ADD_FAILURE() << "a result that is not live was edited";
    } catch (const tavix::db::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("sorts"), std::string::npos) << e.what();
    }
}

TEST(AccessBdeLiveQuery, ATableWithAnIndexFileGivesNoLiveResultAndLocalSqlDoesNotChangeIt) {
    ScratchFolder folder;
    MakeTables(folder);
    // The file holds no readable key; lying beside CUST.DBF under the same base name is enough.
    folder.Write("CUST.NDX", std::string(512, '\0'));
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    TQuery query(database);
    query.SetSQL(R"(SELECT NAME FROM "CUST.DBF")");
    query.SetRequestLive(true);
    query.Open();
    EXPECT_FALSE(query.Live());
    try {
        query.Edit();
        ADD_FAILURE() << "a table with an index file was edited";
    } catch (const tavix::db::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("CUST.NDX"), std::string::npos) << e.what();
    }
    query.Close();
    const std::string before = folder.Read("CUST.DBF");
    TLocalSql sql(folder.Path());
    for (const char* statement : {R"(UPDATE "CUST.DBF" SET NAME = 'x')", R"(DELETE FROM "CUST.DBF")",
                                  R"(INSERT INTO "CUST.DBF" (ID) VALUES (9))"}) {
        SCOPED_TRACE(statement);
        try {
            sql.Run(statement);
            ADD_FAILURE() << "changed";
        } catch (const EDbfError& e) {
            EXPECT_NE(std::string(e.what()).find("CUST.NDX"), std::string::npos) << e.what();
        }
        // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message.
        EXPECT_TRUE(folder.Read("CUST.DBF") == before);
    }
    // Reading is still allowed: the index file stops changes, not queries.
    EXPECT_EQ(sql.Run(R"(SELECT COUNT(*) FROM "CUST.DBF")").Rows.size(), 1u);
    // The other table is not held back by it.
    EXPECT_EQ(sql.Run(R"(UPDATE "ORDERS.DBF" SET AMOUNT = 1 WHERE NO = 1)").RowsAffected, 1);
}

#ifdef TAVIX_HAVE_PX_ORACLE
TEST(AccessBdeLiveQuery, ALiveQueryOnAParadoxTableFollowsTheRecordsADeleteMoves) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    TQuery query(database);
    query.SetSQL(R"(SELECT Name, Amount FROM "PEOPLE.DB" WHERE Id >= 2)");
    query.SetRequestLive(true);
    query.Open();
    ASSERT_TRUE(query.Live());
    query.First();
    // Id >= 2 gives Bob at record 1 and Cyd at record 2. Paradox closes the gap, so Cyd's row must
    // now point to record 1; with the old number the edit below would miss it.
    query.Delete();   // Bob: Cyd moves up to Bob's place in the file
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "Cyd");
    query.Edit();
    query.FieldByName("Amount")->SetAsFloat(-2.5);
    query.Post();
    query.Close();
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("PEOPLE.DB")}).Output,
              "1|Ada|10.25|20000229\n3|Cyd|-2.5|20020227\n");
}
#endif
