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
        const TServer server = GetParam();
        window.Window->memoSQL->SetText(server == TServer::PostgreSQL ? "SELECT pg_backend_pid() AS id"
                                        : server == TServer::MariaDB  ? "SELECT CONNECTION_ID() AS id"
                                                                      : "SELECT CURRENT_CONNECTION AS id FROM RDB$DATABASE");
        {
            tavix::ui::DialogScript dialogs;
            dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", tavix::ui::TModalResult::mrOk);
            window.Window->ExecuteSQL();
        }
        const std::string id = window.Query->FieldByName("id")->AsString();
        ASSERT_FALSE(id.empty());
        if (server == TServer::PostgreSQL)
            Oracle(server, "SELECT pg_terminate_backend(" + id + ");");
        else if (server == TServer::MariaDB)
            Oracle(server, "KILL " + id + ";");
        else // only the administrator may end another attachment
            ib_test::Isql(QString::fromStdString("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id
                                                 + ";\nCOMMIT;\n"),
                          true);
    }

    // The stored name of a row, as the server's own client reads it.
    std::string StoredName(int id)
    {
        const std::string sql = "SELECT name FROM " + Name + " WHERE id = " + std::to_string(id);
        if (GetParam() != TServer::Firebird)
            return Oracle(GetParam(), sql + ";");
        const auto rows = ib_test::IsqlRows(QString::fromStdString(sql));
        return rows.size() == 1 ? rows[0].begin()->second.trimmed().toStdString() : std::string();
    }

    std::string Name;
};

TEST_P(ServersWhileRunningPendingRow, TheNextPostReconnectsAndLandsTheRow)
{
    TServerWindow window(GetParam());
    window.Show(Name);
    tavix::db::TDataSet& table = *window.Table;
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
    // One sentence: no line breaks or indents of the client library inside.
    EXPECT_EQ(said.find_first_of("\t\r\n"), std::string::npos) << said;
    // The typed values are still there, waiting.
    ASSERT_EQ(table.State(), tavix::db::TDataSetState::dsInsert);
    EXPECT_EQ(table.FieldByName("name")->AsString(), "third");

    EXPECT_NO_THROW(table.Post());
    EXPECT_EQ(table.State(), tavix::db::TDataSetState::dsBrowse);
    EXPECT_EQ(StoredName(3), "third");

    // The same for a change of a row read before the loss.
    EndSession(window);
    table.First();
    table.Edit();
    table.FieldByName("name")->SetAsString("changed");
    EXPECT_THROW(table.Post(), tavix::access::EConnectionLost);
    ASSERT_EQ(table.State(), tavix::db::TDataSetState::dsEdit);
    EXPECT_NO_THROW(table.Post());
    EXPECT_EQ(StoredName(1), "changed");
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningPendingRow, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
