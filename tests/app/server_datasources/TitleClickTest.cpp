// A click on a column title of a server table: the server orders the rows
// by that column and the title is marked; an order the server refuses
// leaves the rows in view and says why.
#include "ServerWindows.h"

#include "controls/KVDBGrid.h"
#include "platform/ui/DialogScript.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

// Each server gets a table of its own with three rows whose order by id differs from their order
// by name, so a click that changed nothing cannot pass for an ordered result.
class ServerDatasourcesTitleClick : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        // Set only after the skip check, so an empty name tells TearDown that no table was made.
        Name = OwnName(GetParam(), "order");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20));");
        // By id the names read zed, adams, mills; ordered by name they read adams, mills, zed.
        Oracle(GetParam(), "INSERT INTO " + Name + " VALUES (1, 'zed');\nINSERT INTO " + Name
                               + " VALUES (2, 'adams');\nINSERT INTO " + Name + " VALUES (3, 'mills');");
    }
    void TearDown() override
    {
        // The window goes first: a session still open on the table could hold up or refuse the
        // DROP.
        Window.reset();
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    std::string Name;
    // A member and not a local of the test, so that TearDown can close it before the DROP, also
    // when an ASSERT left the test early.
    std::unique_ptr<TServerWindow> Window;
};

TEST_P(ServerDatasourcesTitleClick, OrdersByTheClickedColumnAndMarksIt)
{
    Window = std::make_unique<TServerWindow>(GetParam());
    Window->Show(Name);
    ASSERT_TRUE(Window->Table->Active());
    EXPECT_EQ(FieldValues(*Window->Table, "name"), (std::vector<std::string>{"zed", "adams", "mills"}));

    tavix::ui::DialogScript dialogs; // any message box fails the test
    tavix::controls::TKVDBColumn* column = Window->Column("name");
    ASSERT_NE(column, nullptr);
    // Calls the grid's title click handler directly, with the column a user would have clicked.
    Window->Window->KVDBGridInfoTitleClick(*column);
    ASSERT_TRUE(Window->Table->Active());
    EXPECT_EQ(FieldValues(*Window->Table, "name"), (std::vector<std::string>{"adams", "mills", "zed"}));
    // Looked up again because ordering may rebuild the grid's columns; the pointer taken before
    // the click is not relied on.
    column = Window->Column("name");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->SortType(), tavix::controls::TKVSortType::stAscending);
    EXPECT_TRUE(column->Title().Font().bold());
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesTitleClick, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

TEST(ServerDatasourcesTitleClickRefused, LeavesTheRowsInViewAndSaysWhy)
{
    if (!Configured(TServer::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    const std::string name = OwnName(TServer::PostgreSQL, "unordered");
    // A table left under this name would make the CREATE below fail.
    OracleQuietly(TServer::PostgreSQL, "DROP TABLE " + name + ";");
    // json has no ordering operator: the server refuses ORDER BY on it.
    Oracle(TServer::PostgreSQL, "CREATE TABLE " + name + " (id integer PRIMARY KEY, doc json);\n"
                                "INSERT INTO " + name + " VALUES (2, '{\"b\":1}'), (1, '[]');");
    {
        // The inner block closes the window before the table is dropped at the end.
        TServerWindow window(TServer::PostgreSQL);
        window.Show(name);
        ASSERT_TRUE(window.Table->Active());
        tavix::ui::DialogScript dialogs;
        QString said;
        // The box is answered while the click is still being handled, so its text is copied out
        // here and is ready to check once the call returns.
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "The rows cannot be ordered by doc:",
                              [&](const tavix::ui::MessageRequest& request) {
                                  said = request.text;
                                  return tavix::ui::TModalResult::mrOk;
                              });
        window.Window->KVDBGridInfoTitleClick(*window.Column("doc"));
        // The server's own words say why.
        EXPECT_TRUE(said.contains("ordering operator")) << said.toStdString();
        ASSERT_TRUE(window.Table->Active());
        // The rows went in as 2, 1 and are expected as 1, 2, so the view must still show them in
        // the order of the key, not merely hold both.
        EXPECT_EQ(FieldValues(*window.Table, "id"), (std::vector<std::string>{"1", "2"}));
        // The refused column must not carry the mark of an order that never took effect.
        EXPECT_EQ(window.Column("doc")->SortType(), tavix::controls::TKVSortType::stNone);
    }
    OracleQuietly(TServer::PostgreSQL, "DROP TABLE " + name + ";");
}

} // namespace
