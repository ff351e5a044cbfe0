// Local SQL over desktop tables: every statement of a table gives the same
// rows as sqlite3 over a native copy of the same data, and changes land in
// the table files (read back by the codec).

#include "platform/access/bde/LocalSql.h"
#include "support/BuildPaths.h"
#include "platform/access/bde/StatementRunner.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace tavix::access::bde;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

namespace {

// Runs the same SQL through TLocalSql over desktop tables and through sqlite3 over a native copy,
// and compares the printed rows. This script and MakeDesktopCopy must therefore hold the same
// data, and Text and Native must print it alike. Changes build on one another, so both sides have
// to run every statement in the same order. Further tests look at the files themselves: what a
// refused statement, a rollback or a commit leaves in them, and what the codec or px_oracle reads
// back.
const char* kNative = R"SQL(
CREATE TABLE "CUST.DBF"(ID INTEGER, NAME TEXT, BORN TEXT, OK INTEGER);
CREATE TABLE "ORDERS.DBF"(NO INTEGER, CUST INTEGER, AMOUNT REAL);
INSERT INTO "CUST.DBF" VALUES (1, 'Ada', '1815-12-10', 1), (2, 'Bo', NULL, 0), (3, 'Cy''s', '2000-02-29', 1);
INSERT INTO "ORDERS.DBF" VALUES (1, 1, 12.5), (2, 1, 100.25), (3, 2, 7.75), (4, 3, 250.5);
)SQL";

// Holds the rows of kNative in the forms a DBF field takes: the date 1815-12-10 as 18151210, OK as
// T or F for 1 or 0, and amounts with two decimals. Change one copy and the other has to follow,
// or the comparison fails for no fault of the SQL.
void MakeDesktopCopy(const ScratchFolder& folder) {
    TDbfFile::Create(folder.File("CUST.DBF"), TDbfKind::dBase3,
                     {{"ID", 'N', 6, 0, false}, {"NAME", 'C', 20, 0, false}, {"BORN", 'D', 8, 0, false},
                      {"OK", 'L', 1, 0, false}},
                     1252);
    TDbfFile::Create(folder.File("ORDERS.DBF"), TDbfKind::FoxPro,
                     {{"NO", 'N', 6, 0, false}, {"CUST", 'N', 6, 0, false}, {"AMOUNT", 'N', 10, 2, false}}, 1252);
    auto c = TDbfFile::Open(folder.File("CUST.DBF"), false);
    c->Append({std::string("1"), std::string("Ada"), std::string("18151210"), std::string("T")});
    c->Append({std::string("2"), std::string("Bo"), std::nullopt, std::string("F")});
    c->Append({std::string("3"), std::string("Cy's"), std::string("20000229"), std::string("T")});
    auto o = TDbfFile::Open(folder.File("ORDERS.DBF"), false);
    o->Append({std::string("1"), std::string("1"), std::string("12.50")});
    o->Append({std::string("2"), std::string("1"), std::string("100.25")});
    o->Append({std::string("3"), std::string("2"), std::string("7.75")});
    o->Append({std::string("4"), std::string("3"), std::string("250.50")});
    // A deleted record stays out of every statement.
    o->Append({std::string("5"), std::string("9"), std::string("1.00")});
    // Index 4 is the fifth order, NO 5. The native copy has no such row, so a statement that read
    // it would differ at once.
    o->SetDeleted(4, true);
}

// Prints rows the way the sqlite3 shell does in its default mode: a bar between columns, a newline
// after each row, and NULL spelled out to match the option Native passes.
std::string Text(const TLocalSqlResult& r) {
    std::string out;
    for (const auto& row : r.Rows) {
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "|" : "") + (row[i] ? *row[i] : std::string("NULL"));
        out += "\n";
    }
    return out;
}

// Each call is a process of its own on the same database file, so a change made by one call is
// there for the next.
std::string Native(const std::string& db, const std::string& sql) {
    auto run = RunProgram("sqlite3", {"-batch", "-nullvalue", "NULL", db, sql});
    EXPECT_TRUE(run.Succeeded()) << sql << ": " << run.ErrorOutput;
    return run.Output;
}

} // namespace

TEST(AccessBdeLocalSql, StatementsGiveTheRowsOfANativeCopy) {
    ScratchFolder folder;
    MakeDesktopCopy(folder);
    std::string db = folder.File("native.db");
    tavix::test::ProgramOptions script;
    // The script goes in on standard input; the later statements are passed as an argument.
    script.Input = kNative;
    ASSERT_TRUE(RunProgram("sqlite3", {db}, script).Succeeded());

    // The order matters, as each change feeds the next. Doubling customer 1's orders gives 25 and
    // 200.5, so the delete above 200 takes NO 2 as well as NO 4. The update also flips OK, so the
    // insert from a select takes IDs 2 and 3 and adds orders 12 and 13 with 2.5 and 3.75. Ada
    // keeps order 1, and Dee, with no order, tests the left join's NULLs.
    const char* statements[] = {
        R"(SELECT * FROM "CUST.DBF" ORDER BY ID)",
        R"(SELECT c.NAME, SUM(o.AMOUNT), COUNT(*) FROM "CUST.DBF" c JOIN "ORDERS.DBF" o ON o.CUST = c.ID
           GROUP BY c.NAME ORDER BY c.NAME)",
        R"(SELECT NAME FROM "CUST.DBF" WHERE BORN < '1900-01-01' OR BORN IS NULL ORDER BY NAME)",
        R"(INSERT INTO "CUST.DBF" VALUES (4, 'Dee', '1999-09-09', 0))",
        R"(UPDATE "CUST.DBF" SET NAME = NAME || '!', OK = 1 - OK WHERE ID <= 2)",
        R"(UPDATE "ORDERS.DBF" SET AMOUNT = AMOUNT * 2 WHERE CUST = 1)",
        R"(DELETE FROM "ORDERS.DBF" WHERE AMOUNT > 200)",
        R"(INSERT INTO "ORDERS.DBF" SELECT ID + 10, ID, ID * 1.25 FROM "CUST.DBF" WHERE OK = 1)",
        R"(SELECT c.NAME, o.NO, o.AMOUNT FROM "CUST.DBF" c LEFT JOIN "ORDERS.DBF" o ON o.CUST = c.ID
           ORDER BY c.ID, o.NO)",
    };
    TLocalSql sql(folder.Path());
    // native.db lies in the same folder and must not be listed as a table.
    EXPECT_EQ(sql.TableNames(), (std::vector<std::string>{"CUST.DBF", "ORDERS.DBF"}));
    for (const char* s : statements) {
        TLocalSqlResult r = sql.Run(s);
        std::string native = Native(db, s);
        // A query is compared by its own rows. A change returns none, so both tables are read in
        // full after it, which also shows a change that reached the wrong table.
        if (r.ReturnsRows) {
            EXPECT_EQ(Text(r), native) << s;
        } else {
            for (const char* table : {"CUST.DBF", "ORDERS.DBF"}) {
                std::string all = std::string("SELECT * FROM \"") + table + "\" ORDER BY 1, 2";
                EXPECT_EQ(Text(sql.Run(all)), Native(db, all)) << s << " then " << table;
            }
        }
    }
    // The changes are in the files.
    auto c = TDbfFile::Open(folder.File("CUST.DBF"), true);
    // Three records and the inserted Dee, who is at index 3. The date was given as 1999-09-09 and
    // is stored as 19990909.
    ASSERT_EQ(c->RecordCount(), 4u);
    EXPECT_EQ(c->Get(0, 1), std::optional<std::string>("Ada!"));
    EXPECT_EQ(c->Get(3, 2), std::optional<std::string>("19990909"));
}

TEST(AccessBdeLocalSql, AnInsertRunsOnceAndRefusalsAreErrors) {
    ScratchFolder folder;
    MakeDesktopCopy(folder);
    TLocalSql sql(folder.Path());
    // Naming two of the four columns leaves BORN and OK unset.
    TLocalSqlResult r = sql.Run(R"(INSERT INTO "CUST.DBF" (ID, NAME) VALUES (7, 'Once'))");
    EXPECT_FALSE(r.ReturnsRows);
    EXPECT_EQ(r.RowsAffected, 1);
    EXPECT_EQ(Text(sql.Run(R"(SELECT COUNT(*) FROM "CUST.DBF" WHERE NAME = 'Once')")), "1\n");
    // Three records and one insert make four; a statement run twice would make five. The codec
    // counts what is in the file, apart from what SQL reports.
    EXPECT_EQ(TDbfFile::Open(folder.File("CUST.DBF"), true)->RecordCount(), 4u);
    // Text the table's code page cannot hold, and a value too long for its field.
    EXPECT_THROW(sql.Run(R"(INSERT INTO "CUST.DBF" (ID, NAME) VALUES (8, 'Жук'))"), EDbfError);
    // The text has 30 characters and NAME holds 20. It is refused and not cut to fit.
    EXPECT_THROW(sql.Run(R"(UPDATE "CUST.DBF" SET NAME = 'a name much longer than twenty')"), EDbfError);
    EXPECT_THROW(sql.Run("SELECT * FROM \"NONE.DBF\""), EDbfError);
    // The refused insert and update have left no trace: the three first names and the one good
    // insert are all there is.
    EXPECT_EQ(Text(sql.Run(R"(SELECT NAME FROM "CUST.DBF" ORDER BY ID)")), "Ada\nBo\nCy's\nOnce\n");
}

// Goes through TStatementRunner, where Open and ExecSQL both run the statement in SQL. An insert
// given to Open must take effect, and once only, so the count after it has to be 1.
TEST(AccessBdeLocalSql, AQueryOnADesktopDatabaseRunsItsStatementOnce) {
    ScratchFolder folder;
    MakeDesktopCopy(folder);
    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    db.AliasFileName = folder.File("none.ini");
    TStatementRunner q(db);
    // Opened although it returns no rows: classified first, run once.
    q.SQL = R"(INSERT INTO "CUST.DBF" (ID, NAME) VALUES (9, 'Nine'))";
    EXPECT_FALSE(q.Open().ReturnsRows);
    q.SQL = R"(SELECT COUNT(*) FROM "CUST.DBF" WHERE ID = 9)";
    EXPECT_EQ(Text(q.Open()), "1\n");
    q.SQL = R"(DELETE FROM "CUST.DBF" WHERE ID >= 3)";
    // IDs 3 and 9 match, so the result is the number of records deleted.
    EXPECT_EQ(q.ExecSQL(), 2);
}

// Compares whole files byte by byte, so a header, a count or a memo left changed would show even
// where the rows read the same.
TEST(AccessBdeLocalSql, AStatementRefusedPartWayOrARollbackLeavesTheFilesAsTheyWere) {
    ScratchFolder folder;
    MakeDesktopCopy(folder);
    // TXT is a memo field: its text is kept in NOTES.DBT, a second file that has to be put back
    // together with the table.
    TDbfFile::Create(folder.File("NOTES.DBF"), TDbfKind::dBase3, {{"ID", 'N', 4, 0, false}, {"TXT", 'M', 10, 0, false}},
                     1252);
    {
        auto n = TDbfFile::Open(folder.File("NOTES.DBF"), false);
        for (int i = 1; i <= 3; ++i)
            n->Append({std::to_string(i), "note " + std::to_string(i)});
    }
    const std::vector<std::string> files = {"CUST.DBF", "ORDERS.DBF", "NOTES.DBF", "NOTES.DBT"};
    // Reads the files from disk each time, in the order of the list, so two snapshots can be
    // compared directly.
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(folder.Read(f));
        return out;
    };
    const auto before = snapshot();
    TLocalSql sql(folder.Path());
    // Each refused on its last row, after earlier rows were written.
    const char* refused[] = {
        R"(UPDATE "CUST.DBF" SET NAME = CASE WHEN ID = 3 THEN 'Жук' ELSE NAME || '!' END)",
        R"(INSERT INTO "CUST.DBF" (ID, NAME) SELECT NO + 10, CASE WHEN NO = 4 THEN 'Жук' ELSE 'x' END FROM "ORDERS.DBF")",
        R"(UPDATE "NOTES.DBF" SET TXT = CASE WHEN ID = 3 THEN 'Жук' ELSE TXT || ' and a longer tail' END)",
    };
    // The row that fails is the last one each time: ID 3, or order NO 4, as NO 5 is deleted. The
    // third statement also lengthens the earlier memos, so the memo file has new text to undo.
    for (const char* statement : refused) {
        SCOPED_TRACE(statement);
        EXPECT_THROW(sql.Run(statement), EDbfError);
        EXPECT_TRUE(snapshot() == before);
    }
    // The transaction covers two tables, one with memos. The count of 2 shows that statements
    // inside it see its own changes before they are settled.
    sql.Run("BEGIN");
    sql.Run(R"(UPDATE "NOTES.DBF" SET TXT = 'gone')");
    sql.Run(R"(DELETE FROM "CUST.DBF" WHERE ID = 1)");
    EXPECT_EQ(Text(sql.Run(R"(SELECT COUNT(*) FROM "CUST.DBF")")), "2\n");
    sql.Run("ROLLBACK");
    EXPECT_TRUE(snapshot() == before);
    // Read through the same TLocalSql that made the changes, so rows it still remembered from
    // before the rollback would show here.
    EXPECT_EQ(Text(sql.Run(R"(SELECT ID, TXT FROM "NOTES.DBF")")), "1|note 1\n2|note 2\n3|note 3\n");
    sql.Run("BEGIN");
    sql.Run(R"(UPDATE "NOTES.DBF" SET TXT = 'kept' WHERE ID = 2)");
    sql.Run("COMMIT");
    // A fresh open reads the committed memo from the files. Record 1 is the note with ID 2.
    EXPECT_EQ(TDbfFile::Open(folder.File("NOTES.DBF"), true)->Get(1, 1), std::optional<std::string>("kept"));
    EXPECT_EQ(Text(sql.Run(R"(SELECT NAME FROM "CUST.DBF" ORDER BY ID)")), "Ada\nBo\nCy's\n");
}

#ifdef TAVIX_HAVE_PX_ORACLE
TEST(AccessBdeLocalSql, ParadoxTablesAreQueriedAndChangedAndTheLibraryReadsTheChanges) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    // The name is given without an extension because the program makes several files from it,
    // among them ORDERS.DB and ORDERS.PX.
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"keyed", folder.File("ORDERS")}).Succeeded());
    folder.Write("BROKEN.DB", std::string(4096, '\0'));
    const std::string db = folder.File("native.sqlite");
    tavix::test::ProgramOptions script;
    script.Input = R"SQL(
CREATE TABLE "PEOPLE.DB"(Id INTEGER, Name TEXT, Amount REAL, Born TEXT);
INSERT INTO "PEOPLE.DB" VALUES (1, 'Ada', 10.25, '2000-02-29'), (2, 'Bob', 20.5, '2001-02-28'), (3, 'Cyd', 30.75, '2002-02-27');
)SQL";
    ASSERT_TRUE(RunProgram("sqlite3", {db}, script).Succeeded());
    const char* statements[] = {
        R"(SELECT * FROM "PEOPLE.DB" ORDER BY Id)",
        R"(SELECT Name, Amount * 2 FROM "PEOPLE.DB" WHERE Born >= '2001-01-01' ORDER BY Name)",
        R"(UPDATE "PEOPLE.DB" SET Name = Name || '!', Amount = Amount + 1 WHERE Id = 2)",
        R"(INSERT INTO "PEOPLE.DB" VALUES (4, 'Dan', 1.5, '1899-12-31'))",
        R"(SELECT Id, Name, Amount, Born FROM "PEOPLE.DB" WHERE Amount > 5 ORDER BY Born DESC)",
    };
    TLocalSql sql(folder.Path());
    // The file that is no table stays out of the listing and says why when named.
    EXPECT_EQ(sql.TableNames(), (std::vector<std::string>{"ORDERS.DB", "PEOPLE.DB"}));
    try {
        sql.Run(R"(SELECT * FROM "BROKEN.DB")");
        ADD_FAILURE() << "a broken table was read";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open Paradox table"), std::string::npos) << e.what();
    }
    // Changes run on both sides without a comparison of their own; the last SELECT and the dump
    // below show whether they came out the same.
    for (const char* s : statements) {
        TLocalSqlResult r = sql.Run(s);
        if (r.ReturnsRows)
            EXPECT_EQ(Text(r), Native(db, s)) << s;
        else
            Native(db, s);
    }
    // Memo blobs, in the record and in the blob file, and a join of two tables.
    EXPECT_EQ(Text(sql.Run(R"(SELECT o.Code, p.Name, length(o.Notes), substr(o.Notes, 1, 2) FROM "ORDERS.DB" o
                                 LEFT JOIN "PEOPLE.DB" p ON p.Id * 10 = o.Code ORDER BY o.Code)")),
              "10|Ada|1|a\n20|Bob!|300|bb\n30|Cyd|5000|cc\n40|Dan|NULL|NULL\n");
    // Bob has the added mark and 20.5 + 1 = 21.5; Dan is the inserted record. Dates appear in the
    // stored form, without dashes.
    const std::string changed = "1|Ada|10.25|20000229\n2|Bob!|21.5|20010228\n3|Cyd|30.75|20020227\n4|Dan|1.5|18991231\n";
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("PEOPLE.DB")}).Output, changed);

    // Refused: a delete (records would move under the statement), a keyed
    // table; a rolled-back change leaves the table as it was.
    const std::pair<const char*, const char*> refused[] = {
        {R"(DELETE FROM "PEOPLE.DB" WHERE Id = 1)", "not deleted"},
        {R"(UPDATE "ORDERS.DB" SET Name = 'x')", "ORDERS.PX"},
    };
    // The message must name the cause, so the test looks for a telling part of it and not for just
    // any EDbfError.
    for (const auto& [statement, message] : refused) {
        try {
            sql.Run(statement);
            ADD_FAILURE() << statement;
        } catch (const EDbfError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // The update reaches every record, so DISTINCT gives a single row while the transaction is
    // open. After the rollback the library's own dump must match the earlier one.
    sql.Run("BEGIN");
    sql.Run(R"(UPDATE "PEOPLE.DB" SET Name = 'gone')");
    EXPECT_EQ(Text(sql.Run(R"(SELECT DISTINCT Name FROM "PEOPLE.DB")")), "gone\n");
    sql.Run("ROLLBACK");
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", folder.File("PEOPLE.DB")}).Output, changed);
    EXPECT_EQ(Text(sql.Run(R"(SELECT Name FROM "PEOPLE.DB" WHERE Id = 3)")), "Cyd\n");
}
#endif
