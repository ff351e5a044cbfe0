// A statement the Queries page has run holds no table afterwards: the
// table's maintenance (pack, rename, empty, delete) works right after an
// INSERT or an UPDATE run the way the window runs it.
#include "isam/tarn_query/QueryTestSupport.h"

#include "platform/db/DBError.h"

namespace tarn::test::query {
namespace {

class TarnBrowsingStatementRelease : public TQueryTest {
protected:
    // Opening first, then ExecuteStatement when opening refuses a statement
    // that is no SELECT: what the Queries page does.
    void RunAsTheWindowDoes(TTarnQuery& query, const std::string& sql)
    {
        query.SetSQLText(sql);
        try {
            query.Open();
        } catch (const tavix::db::EDatabaseError&) {
            query.ExecuteStatement();
        }
    }
};

TEST_F(TarnBrowsingStatementRelease, TableMaintenanceWorksAfterAnInsertOrAnUpdate)
{
    const char* const statements[] = {"INSERT INTO CUST (ID, NAME, CITY) VALUES (500, 'New', 'Oslo')",
                                      "UPDATE CUST SET CITY = 'Lima' WHERE ID = 2"};
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        TTarnQuery& query = MakeQuery("");
        RunAsTheWindowDoes(query, sql);
        EXPECT_EQ(query.RowsAffected(), 1);
        EXPECT_FALSE(query.Prepared());

        TTarnTable& table = MakeTable("CUST");
        EXPECT_EQ(MessageOf([&] { table.CompactTable("", false); }), "");
        EXPECT_EQ(MessageOf([&] { table.ChangeTableName("CUST2"); }), "");
        EXPECT_EQ(MessageOf([&] { table.ChangeTableName("CUST"); }), "");
        EXPECT_EQ(MessageOf([&] { table.ClearTable(); }), "");
        table.Open();
        EXPECT_EQ(table.RecordCount(), 0);
        table.Close();
        EXPECT_EQ(MessageOf([&] { table.RemoveTable(); }), "");
        EXPECT_FALSE(Folder.Has("CUST.DAT"));

        // The next statement finds the table re-made.
        Queries.clear();
        Tables.clear();
        TTarnTable& again = MakeTable("CUST");
        again.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        again.FieldDefs().Add("NAME", TFieldType::ftString, 30);
        again.FieldDefs().Add("CITY", TFieldType::ftString, 20);
        again.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        again.CreateTable();
        again.Open();
        again.AppendRecord({Variant(2), Variant("Two"), Variant("Oslo")});
        again.Close();
        Tables.clear();
    }
}

} // namespace
} // namespace tarn::test::query
