// A statement on the Queries page holds its window's connection until it
// ends: meanwhile every command that would reach that connection (the
// Tables menu, the data tool bar) is off and comes back at the end, the
// event loop goes on, and the statement's result is right. Exit during the
// statement stops it on the server and ends at once, leaving no session
// working on it.
#include "app/server_datasources/ServerWindows.h"

#include "app/shell/Main.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServersWhileRunningStatement : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        ASSERT_TRUE(Folder.isValid());
        tavix::sys::SetProgramFolder(Folder.path().toStdString() + "/");
        Name = OwnName(GetParam(), "running");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20));\n"
                           "INSERT INTO " + Name + " VALUES (1, 'first');");
        TMainWindowSetup setup;
        setup.SettingsFileName = Folder.filePath("tavix.INI");
        Main = std::make_unique<TfrmMain>(std::move(setup));
        Server = std::make_unique<TServerWindow>(GetParam());
        Server->Show(Name);
        Child = Server->Window.get();
        Main->AddChild(Child);
    }
    void TearDown() override
    {
        // The main window owns the datasource window once it holds it.
        if (Server && Main)
            (void)Server->Window.release();
        Main.reset();
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        tavix::sys::SetProgramFolder("");
    }

    // A statement the server works on for the given seconds, then answers 42.
    std::string Sleeping(int seconds) const
    {
        return GetParam() == TServer::PostgreSQL ? "SELECT pg_sleep(" + std::to_string(seconds) + "), 42 AS n"
                                                 : "SELECT SLEEP(" + std::to_string(seconds) + ") AS s, 42 AS n";
    }

    QTemporaryDir Folder;
    std::string Name;
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TServerWindow> Server;
    TfrmDBChild* Child = nullptr;
};

TEST_P(ServersWhileRunningStatement, CommandsOnItsConnectionWaitForTheEndAndTheResultIsRight)
{
    Child->memoSQL->SetText(QString::fromStdString(Sleeping(2)));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    // Refresh, export, import, filter and order, from the window's Tables
    // menu and from the main window's tool bar, while the statement runs.
    const std::vector<QAction*> commands = {Child->miRefresh, Child->miExport, Child->miImport, Child->miFilter,
                                            Child->miOrder,   Main->miTables,  Main->btnExport,  Main->btnFilter,
                                            Main->btnOrder,   Main->btnImport, Main->btnPrint};
    std::vector<QAction*> enabledBefore;
    for (QAction* command : commands)
        if (command->isEnabled())
            enabledBefore.push_back(command);
    ASSERT_FALSE(enabledBefore.empty());
    std::vector<QString> enabledWhileRunning;
    QTimer::singleShot(500, [&] {
        for (QAction* command : commands)
            if (command->isEnabled())
                enabledWhileRunning.push_back(command->objectName());
        // Off, they do nothing (a command that ran would reach the busy connection).
        if (enabledWhileRunning.empty()) {
            Child->miRefresh->trigger();
            Main->btnExport->trigger();
        }
    });
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                              tavix::ui::TModalResult::mrOk);
        Child->ExecuteSQL();
    }
    ticker.stop();

    for (const QString& name : enabledWhileRunning)
        ADD_FAILURE() << name.toStdString() << " stayed enabled while the statement ran";
    EXPECT_GT(ticks, 40);
    ASSERT_TRUE(Server->Query->Active());
    EXPECT_EQ(Server->Query->FieldByName("n")->AsInteger(), 42);
    for (QAction* command : enabledBefore)
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    // The connection serves the commands again: the refreshed list still
    // holds the table, which reads as before.
    Child->miRefresh->trigger();
    EXPECT_FALSE(Child->lbDBIServer->findItems(QString::fromStdString(Name), Qt::MatchFixedString).isEmpty());
    Server->Show(Name);
    EXPECT_EQ(FieldValues(*Server->Table, "name"), (std::vector<std::string>{"first"}));
}

TEST_P(ServersWhileRunningStatement, ExitStopsTheStatementOnTheServerAndEndsAtOnce)
{
    Child->memoSQL->SetText(QString::fromStdString(Sleeping(30)));
    QElapsedTimer sinceExit;
    QTimer::singleShot(700, [&] {
        sinceExit.start();
        Main->miExit->trigger();
    });
    {
        // Ending, the program says nothing about the stopped statement.
        tavix::ui::DialogScript dialogs;
        Child->ExecuteSQL();
    }
    ASSERT_TRUE(sinceExit.isValid());
    EXPECT_LT(sinceExit.elapsed(), 2000);
    const std::string stillRunning =
        GetParam() == TServer::PostgreSQL
            ? Oracle(GetParam(), "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '"
                                     + Sleeping(30) + "';")
            : Oracle(GetParam(), "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + Sleeping(30)
                                     + "';");
    EXPECT_EQ(stillRunning, "0");
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningStatement,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
