// A row typed into a server table is kept through a lost link: the Post
// that meets the loss says so and keeps the row in the editing state, and
// the next Post connects again with the kept login and lands the row, as
// the server's own client then reads it.
#include "app/server_datasources/ServerWindows.h"

#include "platform/access/core/SqlError.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServersWhileRunningPendingRow : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "pending");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20));\n"
                           "INSERT INTO " + Name + " VALUES (1, 'first');\nINSERT INTO " + Name
                               + " VALUES (2, 'second');");
    }
    void TearDown() override
    {
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    // Ends the window's session from the server's side, as a restart does.
    void EndSession(TServerWindow& window)
    {
        const bool pg = GetParam() == TServer::PostgreSQL;
        window.Window->memoSQL->SetText(pg ? "SELECT pg_backend_pid() AS id" : "SELECT CONNECTION_ID() AS id");
        {
            tavix::ui::DialogScript dialogs;
            dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", tavix::ui::TModalResult::mrOk);
            window.Window->ExecuteSQL();
        }
        const std::string id = window.Query->FieldByName("id")->AsString();
        ASSERT_FALSE(id.empty());
        Oracle(GetParam(), pg ? "SELECT pg_terminate_backend(" + id + ");" : "KILL " + id + ";");
    }

    std::string Name;
};

TEST_P(ServersWhileRunningPendingRow, TheNextPostReconnectsAndLandsTheRow)
{
    TServerWindow window(GetParam());
    window.Show(Name);
    db::TDataSet& table = *window.Table;
    ASSERT_TRUE(table.Active());
    table.Append();
    table.FieldByName("id")->SetAsInteger(3);
    table.FieldByName("name")->SetAsString("third");
    EndSession(window);

    std::string said;
    try {
        table.Post();
        ADD_FAILURE() << "the Post on the ended session succeeded";
    } catch (const tavix::access::EConnectionLost& lost) {
        said = lost.what();
    }
    EXPECT_NE(said.find("The connection to the server was lost"), std::string::npos) << said;
    // The typed values are still there, waiting.
    ASSERT_EQ(table.State(), db::TDataSetState::dsInsert);
    EXPECT_EQ(table.FieldByName("name")->AsString(), "third");

    EXPECT_NO_THROW(table.Post());
    EXPECT_EQ(table.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Oracle(GetParam(), "SELECT name FROM " + Name + " WHERE id = 3;"), "third");

    // The same for a change of a row read before the loss.
    EndSession(window);
    table.First();
    table.Edit();
    table.FieldByName("name")->SetAsString("changed");
    EXPECT_THROW(table.Post(), tavix::access::EConnectionLost);
    ASSERT_EQ(table.State(), db::TDataSetState::dsEdit);
    EXPECT_NO_THROW(table.Post());
    EXPECT_EQ(Oracle(GetParam(), "SELECT name FROM " + Name + " WHERE id = 1;"), "changed");
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningPendingRow,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
