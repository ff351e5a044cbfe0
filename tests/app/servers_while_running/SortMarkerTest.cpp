// The sort marker of a server table's grid: after a filter has opened the
// table again, only the column the rows are ordered by carries it.
#include "app/server_datasources/ServerWindows.h"

#include <QApplication>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

// Runs one scenario per server: a small table is shown in a server window, sorted by a title
// click, then opened again by a filter, and after each step the marked columns are compared with
// the expected one. SetUp and TearDown send their SQL through the Oracle helpers, not through the
// window under test. Name stays empty when the server is not configured, which tells TearDown that
// there is nothing to drop.
class ServersWhileRunningSortMarker : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "marker");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        // By id the notes read c, a, b and by note a, b, c, so the two orders cannot be mistaken
        // for each other.
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20));\n"
                           "INSERT INTO " + Name + " VALUES (1, 'c');\nINSERT INTO " + Name + " VALUES (2, 'a');\n"
                           "INSERT INTO " + Name + " VALUES (3, 'b');");
    }
    void TearDown() override
    {
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    std::string Name;
};

// Collects every marked column instead of stopping at the first, so a mark left behind on a second
// column fails the comparison.
std::vector<std::string> Marked(TServerWindow& window)
{
    std::vector<std::string> marked;
    auto& columns = window.Window->frameTableData->dbgData->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i]->SortType() != tavix::controls::TKVSortType::stNone)
            marked.push_back(columns[i]->FieldName().toLower().toStdString());
    return marked;
}

TEST_P(ServersWhileRunningSortMarker, OneColumnIsMarked)
{
    TServerWindow window(GetParam());
    window.Show(Name);
    tavix::db::TDataSet& table = *window.Table;
    ASSERT_TRUE(table.Active());
    using Names = std::vector<std::string>;
    EXPECT_EQ(Marked(window), Names{"id"});
    window.Window->KVDBGridInfoTitleClick(*window.Column("note"));
    EXPECT_EQ(Marked(window), Names{"note"});
    EXPECT_EQ(FieldValues(table, "note"), (Names{"a", "b", "c"}));
    // The filter opens the table again in its own order, the key's.
    table.SetFilter("id > 0");
    // All three ids are above 0, so the filter hides no row and only the order can change.
    table.SetFiltered(true);
    QApplication::processEvents();
    EXPECT_EQ(FieldValues(table, "note"), (Names{"c", "a", "b"}));
    EXPECT_EQ(Marked(window), Names{"id"});
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningSortMarker,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
