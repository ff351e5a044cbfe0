// A duplicate key names the index it breaks: the primary index, which has no
// name of its own, as "Primary"; a unique secondary index by its name;
// through the table component and through SQL alike.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/TarnQuery.h"

#include <gmock/gmock.h>

namespace tarn::test {
namespace {

using ::testing::HasSubstr;

// Four writes are run against one keyed table holding a single settled row, two posted through the
// table component and two executed by a query on the same database. Each clashes with that row in
// exactly one index, so the message can only come from the index the case expects.
class TarnBrowsingDuplicateKey : public TDatasetsTest {};

TEST_F(TarnBrowsingDuplicateKey, TheMessageNamesTheIndex)
{
    TTarnTable& table = MakeTable("KEYED");
    table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add("CODE", TFieldType::ftString, 10);
    table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
    table.IndexDefs().Add("BYCODE", "CODE", {TIndexOption::ixUnique});
    table.CreateTable();
    table.Open();
    table.AppendRecord({Variant(1), Variant("A")});

    TTarnQuery query(&Owner);
    query.SetName("qrySQL");
    query.SetDatabaseName("dbTest");
    // Index carries its own single quotes, so the match covers the whole quoted name and not just
    // a part of a longer one.
    struct TCase {
        const char* What;
        std::function<void()> Body;
        const char* Index;
    };
    const TCase cases[] = {
        {"post, primary", [&] { table.AppendRecord({Variant(1), Variant("B")}); }, "'Primary'"},
        {"post, secondary", [&] { table.AppendRecord({Variant(2), Variant("A")}); }, "'BYCODE'"},
        {"insert, primary",
         [&] {
             query.SetSQLText("INSERT INTO KEYED (ID, CODE) VALUES (1, 'C')");
             query.ExecuteStatement();
         },
         "'Primary'"},
        {"update, secondary",
         [&] {
             // This insert must succeed, as 3 and 'D' are both unused; the update then clashes
             // with row 1 on CODE alone.
             query.SetSQLText("INSERT INTO KEYED (ID, CODE) VALUES (3, 'D')");
             query.ExecuteStatement();
             query.SetSQLText("UPDATE KEYED SET CODE = 'A' WHERE ID = 3");
             query.ExecuteStatement();
         },
         "'BYCODE'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A refused post can leave the table in insert state, and Cancel drops that record before
        // the next case runs.
        if (table.State() != tavix::db::TDataSetState::dsBrowse)
            table.Cancel();
        const std::string message = MessageOf(c.Body);
        EXPECT_THAT(message, HasSubstr(std::string("Duplicate key found in the index ") + c.Index));
        EXPECT_THAT(message, HasSubstr("KEYED"));
    }
}

} // namespace
} // namespace tarn::test
