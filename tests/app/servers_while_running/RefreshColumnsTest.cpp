// Refresh of a shown server table reads its columns again: a column that
// another client (the server's own one) added appears, on every server.
#include "app/server_datasources/ServerWindows.h"

#include "controls/KVDBGrid.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServersWhileRunningRefreshColumns : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "refcols");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20));\n"
                           "INSERT INTO " + Name + " VALUES (1, 'first');");
    }
    void TearDown() override
    {
        // Closes the window's session before the DROP, which an open one could block.
        Server.reset();
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }
    std::string Name;
    std::unique_ptr<TServerWindow> Server;
};

TEST_P(ServersWhileRunningRefreshColumns, ShowsAColumnAnotherClientAdded)
{
    Server = std::make_unique<TServerWindow>(GetParam());
    Server->Show(Name);
    ASSERT_TRUE(Server->Table->Active());
    // Firebird stores unquoted names in upper case, so the field is looked up there as EXTRA.
    const std::string added = GetParam() == TServer::Firebird ? "EXTRA" : "extra";
    // The column must be missing first, or finding it later would not show that the refresh
    // brought it.
    ASSERT_EQ(Server->Table->FindField(added), nullptr);

    // Altered from outside the window while the table is open in it, so the window can learn of
    // the column only by asking the server again.
    Oracle(GetParam(), "ALTER TABLE " + Name + " ADD " + added + " INTEGER;");
    Server->Window->frameTableData->dbgData->RefreshDataSet();

    ASSERT_TRUE(Server->Table->Active());
    // Checked in two places: the dataset must have the new field, and the grid must have a column
    // for it.
    EXPECT_NE(Server->Table->FindField(added), nullptr);
    EXPECT_NE(Server->Column(added), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningRefreshColumns, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
