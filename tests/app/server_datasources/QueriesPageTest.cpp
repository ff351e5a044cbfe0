// Statements run from the Queries page: the rows a change touched are
// counted in the success message, and transaction statements work where
// the server's SQL has them, a ROLLBACK never claiming to undo committed work.
#include "ServerWindows.h"

#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

using namespace tavix::app;
using namespace tavix::app::server_test;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Statements go in through the window's SQL editor, and their effect is read back through the
// server's own client. That client is a separate session, so it sees a change only once it is
// committed, which is what tells a real COMMIT or ROLLBACK from a mere success message. Each test
// starts with a fresh table of five rows, ids 1 to 5, all named 'row', and a newly connected
// window.
class ServerDatasourcesQueriesPage : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "page");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20));");
        std::string rows;
        for (int i = 1; i <= 5; ++i)
            rows += "INSERT INTO " + Name + " VALUES (" + std::to_string(i) + ", 'row');\n";
        Oracle(GetParam(), rows);
        Window = std::make_unique<TServerWindow>(GetParam());
    }
    void TearDown() override
    {
        // The window goes first, so that its session no longer uses the table when the client
        // drops it. Name is still empty when SetUp skipped, as TearDown runs even then, and there
        // is nothing to drop.
        Window.reset();
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    // Runs the page's text; answers the message it ended with.
    QString Run(const std::string& sql, TMsgDlgType expected)
    {
        QString said;
        DialogScript dialogs;
        // The script both expects the kind of message and answers it, so a success where an error
        // is due does not pass unnoticed. The handler fills said while ExecuteSQL is still
        // running, before it is returned.
        dialogs.ExpectMessage(expected, "", [&](const tavix::ui::MessageRequest& request) {
            said = request.text;
            return TModalResult::mrOk;
        });
        Window->Window->memoSQL->SetText(QString::fromStdString(sql));
        Window->Window->ExecuteSQL();
        return said;
    }

    // Reads one row's name as other sessions see it, stripped of the client's layout.
    std::string NameOf(int id)
    {
        std::string out = Oracle(GetParam(), "SELECT name FROM " + Name + " WHERE id = " + std::to_string(id) + ";");
        if (GetParam() == TServer::Firebird) {
            // isql's table: a heading, a rule, then the value.
            const size_t rule = out.find("====");
            // The value starts on the line after the rule: from "NAME", "======" and "upd   " on
            // three lines, the text after the rule's line break is kept, and the trimming below
            // leaves "upd".
            const size_t start = out.find('\n', rule);
            out = out.substr(start + 1);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        while (!out.empty() && (out.front() == '\n' || out.front() == ' '))
            out.erase(0, 1);
        return out;
    }

    std::string Name;
    std::unique_ptr<TServerWindow> Window;
};

TEST_P(ServerDatasourcesQueriesPage, AChangeSaysHowManyRowsItTouched)
{
    // Ids 1, 2 and 3 of the five match, hence the count of 3 below.
    const QString said = Run("UPDATE " + Name + " SET name = 'upd' WHERE id <= 3", TMsgDlgType::mtInformation);
    EXPECT_TRUE(said.startsWith("The query is executed successfully.")) << said.toStdString();
    EXPECT_TRUE(said.contains("Rows affected: 3")) << said.toStdString();
    EXPECT_EQ(NameOf(3), "upd");
    // A statement that returns rows shows them and counts no change.
    const QString shown = Run("SELECT * FROM " + Name, TMsgDlgType::mtInformation);
    EXPECT_FALSE(shown.contains("Rows affected")) << shown.toStdString();
    EXPECT_TRUE(Window->Query->Active());
}

TEST_P(ServerDatasourcesQueriesPage, ARolledBackTransactionLeavesTheRowsAsTheyWere)
{
    // Firebird opens a transaction with SET TRANSACTION; the other two take START TRANSACTION.
    const std::string begin = GetParam() == TServer::Firebird ? "SET TRANSACTION" : "START TRANSACTION";
    EXPECT_TRUE(Run(begin, TMsgDlgType::mtInformation).startsWith("The query is executed successfully."));
    Run("UPDATE " + Name + " SET name = 'gone' WHERE id = 1", TMsgDlgType::mtInformation);
    EXPECT_TRUE(Run("ROLLBACK", TMsgDlgType::mtInformation).startsWith("The query is executed successfully."));
    // The name from SetUp is back, so the update was undone on the server and not just reported
    // so.
    EXPECT_EQ(NameOf(1), "row");

    // The same steps ended by COMMIT show that the window can start a new transaction after a
    // rollback and that its work then lasts.
    EXPECT_TRUE(Run(begin, TMsgDlgType::mtInformation).startsWith("The query is executed successfully."));
    Run("UPDATE " + Name + " SET name = 'kept' WHERE id = 2", TMsgDlgType::mtInformation);
    EXPECT_TRUE(Run("COMMIT", TMsgDlgType::mtInformation).startsWith("The query is executed successfully."));
    EXPECT_EQ(NameOf(2), "kept");
}

TEST_P(ServerDatasourcesQueriesPage, ARollbackAfterCommittedWorkIsNoSuccess)
{
    // No transaction was started, so this update is committed on its own and the ROLLBACK after it
    // has nothing to undo. It must end in an error message, and the row must keep 'done'.
    Run("UPDATE " + Name + " SET name = 'done' WHERE id = 4", TMsgDlgType::mtInformation);
    const QString said = Run("ROLLBACK", TMsgDlgType::mtError);
    EXPECT_TRUE(said.contains("No transaction is active to roll back")) << said.toStdString();
    EXPECT_EQ(NameOf(4), "done");
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesQueriesPage, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
