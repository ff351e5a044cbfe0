// Ordinary refusals of the data raised under the grid (a NOT NULL column
// left empty, a value not of its field's kind, a required field, a key
// another row holds) reach the user as a plain message, with the exception
// logger active as at start-up: no fault-report window, no event-log entry.
// A fault of the program still goes to the logger.
#include "app/server_datasources/ServerWindows.h"

#include "app/log/Application.h"
#include "app/log/ExceptionLog.h"
#include "platform/ui/DialogScript.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServersWhileRunningGridError : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        ASSERT_TRUE(Folder.isValid());
        Name = OwnName(GetParam(), "griderr");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20) NOT NULL);\n"
                           "INSERT INTO " + Name + " VALUES (1, 'first');");
        Before = ApplicationExceptionHandler();
        SetApplicationExceptionHandler(nullptr);
        Log = std::make_unique<TKVExceptionLog>();
        Log->SetActive(true);
        Log->SetLogFile(Folder.filePath("kvevents.log").toStdString());
    }
    void TearDown() override
    {
        Log.reset();
        SetApplicationExceptionHandler(Before);
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }
    std::string Logged() const
    {
        QFile file(Folder.filePath("kvevents.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    QTemporaryDir Folder;
    std::string Name;
    TExceptionEvent Before;
    std::unique_ptr<TKVExceptionLog> Log;
};

TEST_P(ServersWhileRunningGridError, RefusalsOfTheDataArePlainMessages)
{
    TServerWindow window(GetParam());
    window.Show(Name);
    tavix::db::TDataSet& table = *window.Table;
    ASSERT_TRUE(table.Active());

    struct Case {
        const char* what;
        std::function<void()> action; // what the grid does for the user's keys
        const char* said;             // part of the message shown
    };
    const std::vector<Case> cases = {
        {"not an integer", [&] { table.Append(); table.FieldByName("id")->SetAsString("a2"); },
         "is not a valid integer value for field"},
        // The field says it must have a value, or the server refuses the NULL.
        {"NOT NULL column left empty", [&] { table.Append(); table.Post(); }, ""},
        {"key of another row", [&] {
             table.Append();
             table.FieldByName("id")->SetAsInteger(1);
             table.FieldByName("note")->SetAsString("again");
             table.Post();
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::exception_ptr failure;
        try {
            c.action();
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        QString shown;
        {
            tavix::ui::DialogScript dialogs;
            dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, c.said,
                                  [&](const tavix::ui::MessageRequest& request) {
                                      shown = request.text;
                                      return tavix::ui::TModalResult::mrOk;
                                  });
            HandleException(window.Window->frameTableData->dbgData, failure);
        }
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(Logged(), "");
        table.Cancel();
    }

    // A fault of the program is still the logger's.
    {
        tavix::ui::DialogScript dialogs;
        Log->SetErrorDialog(TKVLErrorDialog::edNone);
        HandleException(nullptr, std::make_exception_ptr(std::logic_error("broken invariant")));
    }
    EXPECT_NE(Logged().find("broken invariant"), std::string::npos) << Logged();
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningGridError,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
