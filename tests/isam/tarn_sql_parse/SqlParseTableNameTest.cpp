// The table-name rule of source tables: paths, ".DAT", MEMORY, the
// statement's own database, server-mode databases, and names that no longer
// change once the cursor is open.
#include "SqlParseSupport.h"

#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlparse {

namespace {

// Checks how SetTableName splits a text into database, table and correlation name. The case table
// tries it on single tables with a local or server session behind them, two further tests show
// when a call must leave the names alone, and the last sends the same rules through a whole
// statement.
struct TableNameCase {
    const char* Text;
    bool InMemory;
    bool ServerMode;
    const char* Database;
    const char* Table;
};

// A path before the name gives the database, with slashes turned into backslashes and the one
// before the name dropped; a colon ends a path too, but stays. ".DAT" is cut in any case, other
// endings remain. MEMORY overrides any path. Without a path, a local session gives the directory's
// path and a server session its database name.
const TableNameCase TableNameCases[] = {
    {"c:/data/Orders.dat", false, false, "c:\\data", "Orders"},
    {"c:\\data\\Orders.DAT", false, false, "c:\\data", "Orders"},
    {"Orders", true, false, "Memory", "Orders"},
    {"c:/data/Orders.dat", true, false, "Memory", "Orders"},
    {"Orders", false, false, "/srv/tarn/", "Orders"},
    {"Orders.Dat", false, false, "/srv/tarn/", "Orders"},
    {"Orders.txt", false, false, "/srv/tarn/", "Orders.txt"},
    {"/home/ann/db/Orders", false, false, "\\home\\ann\\db", "Orders"},
    {"data\\\\Orders", false, false, "data", "Orders"},
    {"c:Orders", false, false, "c:", "Orders"},
    {"\\Sales\\Orders", false, true, "Sales", "Orders"},
    {"Orders", false, true, "Main", "Orders"},
};

class OpenTable : public TSourceTable {
public:
    using TSourceTable::TSourceTable;
    // The pointer is no real cursor. It only has to differ from null, so nothing may be called
    // through it.
    TCursorServices* Cursor() override { return Open ? reinterpret_cast<TCursorServices*>(this) : nullptr; }
    bool Open = false;
};

} // namespace

TEST(TarnSqlParseTableNames, NamesGiveDatabaseTableAndCorrelationName)
{
    for (const TableNameCase& c : TableNameCases) {
        TDataSession session(c.ServerMode);
        TDataDirectory directory(session, "Main", "/srv/tarn/");
        StatementDouble statement;
        statement.Directory = &directory;
        TDataQuery query(&statement);
        TSourceTable table(&query);
        table.InMemory = c.InMemory;
        table.SetTableName(c.Text);
        EXPECT_EQ(table.DatabaseName, c.Database) << c.Text;
        EXPECT_EQ(table.TableName, c.Table) << c.Text;
        EXPECT_EQ(table.CorrelationName, c.Table) << c.Text;
    }
}

TEST(TarnSqlParseTableNames, AnAliasStaysAndAnOpenCursorKeepsTheNames)
{
    OpenTable table;
    // The alias is set before the table name, because SetTableName fills the correlation name only
    // when there is none yet.
    table.SetCorrelationName("o");
    table.SetTableName("c:/data/Orders.dat");
    EXPECT_EQ(table.CorrelationName, "o");
    EXPECT_EQ(table.DatabaseName, "c:\\data"); // no statement: only a path names the database

    table.Open = true;
    table.SetTableName("Customers");
    table.SetCorrelationName("c");
    EXPECT_EQ(table.TableName, "Orders");
    EXPECT_EQ(table.CorrelationName, "o");
}

TEST(TarnSqlParseTableNames, TheSameTextAgainChangesNothing)
{
    TSourceTable table;
    table.SetTableName("Orders");
    // The value is planted by hand: if the second call split the name again and wrote the
    // database, it would be lost.
    table.DatabaseName = "kept";
    table.SetTableName("Orders");
    EXPECT_EQ(table.DatabaseName, "kept");
}

TEST(TarnSqlParseTableNames, StatementTablesTakeTheStatementsDatabase)
{
    TDataSession session;
    TDataDirectory directory(session, "Main", "/srv/tarn/");
    const ParseOutcome outcome =
        ParseSql("SELECT a FROM Orders, 'c:/data/Items.dat' i, MEMORY Notes JOIN x\\Parts ON Notes.k = Parts.k",
                 &directory);
    EXPECT_EQ(outcome.Message, "");
    // The numbers follow the text across commas and JOIN alike, and the alias i replaces the table
    // name as correlation name.
    EXPECT_NE(outcome.Dump.find("table #1 db='/srv/tarn/' name='Orders' as='Orders'"), std::string::npos);
    EXPECT_NE(outcome.Dump.find("table #2 db='c:\\data' name='Items' as='i'"), std::string::npos);
    EXPECT_NE(outcome.Dump.find("table #3 db='Memory' name='Notes' as='Notes' memory"), std::string::npos);
    EXPECT_NE(outcome.Dump.find("table #4 db='x' name='Parts' as='Parts'"), std::string::npos);
}

} // namespace tarn::test::sqlparse
