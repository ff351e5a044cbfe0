// Local SQL names a folder's tables without quotes or extension, as users
// write them ("SELECT * FROM CUST"); where a Paradox and a dBase table share
// a name, the database's default driver picks the one meant.

#include "platform/access/bde/AliasFile.h"
#include "support/BuildPaths.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/LocalSql.h"
#include "platform/access/bde/Session.h"
#include "platform/access/bde/StatementRunner.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace tavix::access::bde;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

namespace {

std::string Text(const TLocalSqlResult& r) {
    std::string out;
    for (const auto& row : r.Rows) {
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "|" : "") + row[i].value_or("NULL");
        out += "\n";
    }
    return out;
}

void MakeDbf(const std::string& name, const std::vector<std::string>& names) {
    TDbfFile::Create(name, TDbfKind::dBase3, {{"ID", 'N', 4, 0, false}, {"NAME", 'C', 10, 0, false}}, 1252);
    auto t = TDbfFile::Open(name, false);
    for (size_t i = 0; i < names.size(); ++i)
        t->Append({std::to_string(i + 1), names[i]});
}

} // namespace

TEST(DesktopTablesLocalSql, BareTableNamesResolveToTheFolderTables) {
    ScratchFolder folder;
    MakeDbf(folder.File("CUST.DBF"), {"ann", "bob"});
    TLocalSql sql(folder.Path());
    EXPECT_EQ(Text(sql.Run("SELECT NAME FROM CUST ORDER BY ID")), "ann\nbob\n");
    EXPECT_EQ(Text(sql.Run("select count(*) from cust")), "2\n");
    EXPECT_EQ(sql.Run("UPDATE Cust SET NAME = 'bea' WHERE ID = 2").RowsAffected, 1);
    EXPECT_EQ(Text(sql.Run("SELECT c.NAME FROM CUST c JOIN \"CUST.DBF\" d ON c.ID = d.ID WHERE c.ID = 2")), "bea\n");
    // The listing still names files; a live result names the file it reads.
    EXPECT_EQ(sql.TableNames(), std::vector<std::string>{"CUST.DBF"});
    EXPECT_EQ(sql.Run("SELECT * FROM CUST", true).LiveTable, "CUST.DBF");
    try {
        sql.Run("SELECT * FROM NONE");
        ADD_FAILURE() << "a missing table was found";
    } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), "no such table: NONE");
    }
}

#ifdef TAVIX_HAVE_PX_ORACLE
TEST(DesktopTablesLocalSql, TheDefaultDriverPicksBetweenTablesOfOneName) {
    ScratchFolder folder;
    MakeDbf(folder.File("PEOPLE.DBF"), {"dbase row"});
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    const struct {
        const char* driver;
        const char* rows;
    } cases[] = {{"DBASE", "1\n"}, {"PARADOX", "3\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        // Through an alias, as the window opens a database.
        TAliasFile aliases(folder.File("aliases.ini"));
        TAlias alias;
        alias.Name = "DESK";
        alias.Path = folder.Path();
        alias.DefaultDriver = c.driver;
        aliases.Put(alias);
        TSession session;
        TDatabase db(session);
        db.AliasName = "DESK";
        db.AliasFileName = folder.File("aliases.ini");
        TStatementRunner q(db);
        q.SQL = "SELECT COUNT(*) FROM People";
        EXPECT_EQ(Text(q.Open()), c.rows);
    }
}
#endif
