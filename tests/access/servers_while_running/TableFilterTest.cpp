// A server table's filter reads a condition typed without its parentheses
// as with them, and a filter it refuses leaves the rows shown as they were
// and says what is wrong.
#include "access/ServerSupport.h"

#include "platform/access/core/SqlTable.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavix::test;

namespace {

// Runs each test once against PostgreSQL and once against MariaDB, on a table that SetUp creates
// with five rows and TearDown drops. The tests set filters on the open Table and read back through
// Ids() which rows it then shows. One pairs every condition in parentheses with the same one
// without; the other checks that a refused text throws and leaves the earlier filter in force.
// Table and the raw statements share one connection, so Table is opened after the rows are in and
// closed before the drop.
class ServersWhileRunningFilter : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        if (!ServerParams(GetParam()))
            GTEST_SKIP() << KindName(GetParam()) << " service not started";
        // The process id keeps test processes that run at the same time on one machine from
        // working on the same table.
        Name = "swr_filter_" + std::to_string(::getpid());
        Connection = ConnectTo(GetParam());
        Connection->ExecSQL("DROP TABLE IF EXISTS " + Name);
        Connection->ExecSQL("CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, amount INTEGER, note VARCHAR(20))");
        // Gives amounts 100 to 500, with the note "odd and" on ids 1, 3 and 5 and "even" on 2 and
        // 4.
        for (int id = 1; id <= 5; ++id)
            Connection->ExecSQL("INSERT INTO " + Name + " VALUES (?, ?, ?)",
                                {tavix::sys::Variant(id), tavix::sys::Variant(id * 100), tavix::sys::Variant(std::string(id % 2 ? "odd and" : "even"))});
        Table.SetConnection(Connection);
        Table.SetTableName(Name);
        Table.Open();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped the test, and then there is no
        // connection to clean up.
        if (!Connection)
            return;
        Table.Close();
        Connection->ExecSQL("DROP TABLE IF EXISTS " + Name);
    }
    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (Table.First(); !Table.Eof(); Table.Next())
            ids.push_back(Table.FieldByName("id")->AsInteger());
        return ids;
    }

    std::string Name;
    std::shared_ptr<tavix::access::TSqlConnection> Connection;
    tavix::access::TSqlTable Table;
};

TEST_P(ServersWhileRunningFilter, WithAndWithoutParenthesesTheSameRows)
{
    struct Case {
        const char* withParentheses;
        const char* without;
        std::vector<int> ids;
    };
    // The word "and" inside the quoted note must be read as text, not as an operator. The
    // parentheses of IN belong to the condition itself. No note is null, so the last pair must
    // give no rows rather than an error.
    const std::vector<Case> cases = {
        {"(amount > 299)", "amount > 299", {3, 4, 5}},
        {"(amount >= 200) AND (amount < 400)", "amount >= 200 AND amount < 400", {2, 3}},
        {"(id = 1) OR (id = 5)", "id = 1 or id = 5", {1, 5}},
        {"(note = 'odd and')", "note = 'odd and'", {1, 3, 5}},
        {"(id IN (2, 4))", "id IN (2, 4)", {2, 4}},
        {"(note IS NULL )", "note IS NULL", {}},
    };
    for (const Case& c : cases) {
        for (const char* text : {c.withParentheses, c.without}) {
            SCOPED_TRACE(text);
            Table.SetFiltered(false);
            Table.SetFilter(text);
            Table.SetFiltered(true);
            EXPECT_EQ(Ids(), c.ids);
        }
    }
}

TEST_P(ServersWhileRunningFilter, ARefusedFilterLeavesTheRowsAndSaysWhy)
{
    Table.SetFilter("amount > 299");
    Table.SetFiltered(true);
    ASSERT_EQ(Ids(), (std::vector<int>{3, 4, 5}));
    // Outside the language, a column the table does not have, and (where
    // the server is strict about it) a value the server refuses.
    struct Case {
        const char* text;
        const char* said;
    };
    std::vector<Case> cases = {{"amount ! 3", "Filter condition not understood"},
                               {"missing > 3", "Filter condition not understood"}};
    // MariaDB turns the text into a number instead of refusing it, so this case would not throw
    // there.
    if (GetParam() == ServerKind::PostgreSQL)
        cases.push_back({"amount > 'many'", "invalid input syntax"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string said;
        try {
            // The filter is on here, so SetFilter itself has to throw; the next line is reached
            // only when it does not.
            Table.SetFilter(c.text);
            ADD_FAILURE() << "the filter was taken";
        } catch (const tavix::db::EDatabaseError& error) {
            said = error.what();
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        ASSERT_TRUE(Table.Active());
        EXPECT_TRUE(Table.Filtered());
        EXPECT_EQ(Table.Filter(), "amount > 299");
        EXPECT_EQ(Ids(), (std::vector<int>{3, 4, 5}));
    }
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningFilter,
                         ::testing::Values(ServerKind::PostgreSQL, ServerKind::MariaDB),
                         [](const auto& info) { return std::string(KindName(info.param)); });

} // namespace
