// The server ends the window's session under an open table (as a restart
// does): the next action fails once, in plain words, with the caption
// saying the connection is lost; the action after it connects again with
// the kept login and reads. The loss reaches the user as a plain message,
// never as the report of a program failure.
#include "ServerWindows.h"

#include "app/log/Application.h"
#include "platform/access/core/SqlError.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServerDatasourcesLostConnection : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "lost");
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

    // The server's number for the window's own session, asked through the window.
    std::string SessionId(TServerWindow& window)
    {
        const char* sql = GetParam() == TServer::PostgreSQL ? "SELECT pg_backend_pid() AS id"
                          : GetParam() == TServer::MariaDB  ? "SELECT CONNECTION_ID() AS id"
                                                            : "SELECT CURRENT_CONNECTION AS id FROM RDB$DATABASE";
        window.Window->memoSQL->SetText(sql);
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", tavix::ui::TModalResult::mrOk);
        window.Window->ExecuteSQL();
        return window.Query->FieldByName("id")->AsString();
    }

    // Ends that session from the server's side, through the server's own client.
    void EndSession(const std::string& id)
    {
        if (GetParam() == TServer::PostgreSQL)
            Oracle(GetParam(), "SELECT pg_terminate_backend(" + id + ");");
        else if (GetParam() == TServer::MariaDB)
            Oracle(GetParam(), "KILL " + id + ";");
        else // only the administrator may end another attachment
            ib_test::Isql(QString::fromStdString("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id
                                                 + ";\nCOMMIT;\n"),
                          true);
    }

    std::string Name;
};

TEST_P(ServerDatasourcesLostConnection, TheNextActionSaysSoAndTheOneAfterItReconnects)
{
    TServerWindow window(GetParam());
    window.Window->setWindowTitle("Connected to the test server");
    window.Show(Name);
    ASSERT_TRUE(window.Table->Active());
    const std::string id = SessionId(window);
    ASSERT_FALSE(id.empty());
    EndSession(id);

    // The first action after the loss fails with words a user understands.
    std::string said;
    try {
        window.Show(Name);
        ADD_FAILURE() << "an action on the ended session succeeded";
    } catch (const tavix::access::EConnectionLost& lost) {
        said = lost.what();
    }
    EXPECT_NE(said.find("The connection to the server was lost"), std::string::npos) << said;
    EXPECT_NE(said.find("The next action connects again."), std::string::npos) << said;
    EXPECT_EQ(window.Window->windowTitle().toStdString(), "Connection lost to the test server");

    // The next one connects with the kept login, on a new session, and reads.
    window.Show(Name);
    ASSERT_TRUE(window.Table->Active());
    EXPECT_EQ(FieldValues(*window.Table, GetParam() == TServer::Firebird ? "NAME" : "name"),
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(window.Window->windowTitle().toStdString(), "Connected to the test server");
    EXPECT_NE(SessionId(window), id);
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesLostConnection, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

TEST(ServerDatasourcesLostConnectionReport, IsAPlainMessageNotAProgramFailureReport)
{
    bool reportedAsFailure = false;
    const TExceptionEvent before = ApplicationExceptionHandler();
    SetApplicationExceptionHandler([&](QObject*, const std::exception_ptr&) { reportedAsFailure = true; });
    QString shown;
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "", [&](const tavix::ui::MessageRequest& request) {
            shown = request.text;
            return tavix::ui::TModalResult::mrOk;
        });
        HandleException(nullptr, std::make_exception_ptr(tavix::access::EConnectionLost(
                                     "The connection to the server was lost (server closed the connection "
                                     "unexpectedly). The next action connects again.",
                                     "08006")));
    }
    EXPECT_FALSE(reportedAsFailure);
    // A failure of the program still goes to the installed handler.
    HandleException(nullptr, std::make_exception_ptr(std::logic_error("broken invariant")));
    SetApplicationExceptionHandler(before);
    EXPECT_TRUE(shown.startsWith("The connection to the server was lost")) << shown.toStdString();
    EXPECT_TRUE(reportedAsFailure);
}

} // namespace
