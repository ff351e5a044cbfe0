// The ADO window lists a database's views with its tables, and opens them.
#include "ServerWindows.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServerDatasourcesViewList : public ::testing::TestWithParam<TServer> {};

TEST_P(ServerDatasourcesViewList, AdoListsViewsWithTheTables)
{
    const TServer server = GetParam();
    if (!Configured(server))
        GTEST_SKIP() << ServerName(server) << " service not started";
    const std::string table = OwnName(server, "viewed"), view = OwnName(server, "view");
    // The view goes before its table because it depends on it: PostgreSQL refuses to drop a table
    // that a view still uses.
    OracleQuietly(server, "DROP VIEW " + view + ";\nDROP TABLE " + table + ";");
    Oracle(server, "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO " + table
                       + " VALUES (1, 'ada');\nCREATE VIEW " + view + " AS SELECT name FROM " + table + ";");
    {
        TServerWindow window(server);
        // Opened by the view's name; the view selects only the name column, so the single row ada
        // has come through it from the table below.
        window.Show(view);
        ASSERT_TRUE(window.Table->Active());
        EXPECT_EQ(FieldValues(*window.Table, "name"), std::vector<std::string>{"ada"});
        // The same list must hold the table too. The match is exact, so an entry that merely
        // contains the table's name does not count.
        EXPECT_GE(window.Window->lbDBIServer->findItems(QString::fromStdString(table), Qt::MatchExactly).size(), 1);
    }
    OracleQuietly(server, "DROP VIEW " + view + ";\nDROP TABLE " + table + ";");
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesViewList, ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
