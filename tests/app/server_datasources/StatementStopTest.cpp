// A long statement on the Queries page runs while the event loop goes on,
// the page says that it runs, and Stop cancels it on the server at once.
#include "ServerWindows.h"

#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServerDatasourcesStatementStop : public ::testing::TestWithParam<TServer> {};

// A statement the server works on for far longer than the test waits.
const char* LongStatement(TServer server)
{
    switch (server) {
    case TServer::PostgreSQL: return "SELECT pg_sleep(30)";
    case TServer::MariaDB: return "SELECT SLEEP(30)";
    default: return "SELECT COUNT(*) FROM RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d";
    }
}

TEST_P(ServerDatasourcesStatementStop, StopCancelsOnTheServerWhileTheEventLoopRuns)
{
    if (!Configured(GetParam()))
        GTEST_SKIP() << ServerName(GetParam()) << " service not started";
    TServerWindow window(GetParam());
    TfrmDBChild& page = *window.Window;
    page.memoSQL->SetText(LongStatement(GetParam()));

    // Ticks of the event loop while the statement runs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QString shownWhileRunning;
    bool stopOffered = false;
    QElapsedTimer sinceStop;
    QTimer::singleShot(1000, [&] {
        shownWhileRunning = page.lblSQLRunning->text();
        stopOffered = page.btnStopSQL->isEnabled() && !page.btnRunSQL->isEnabled();
        // Run's key still reaches the window: it starts nothing meanwhile.
        page.ExecuteSQL();
        sinceStop.start();
        page.btnStopSQL->click();
    });

    QString said;
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "", [&](const tavix::ui::MessageRequest& request) {
            said = request.text;
            return tavix::ui::TModalResult::mrOk;
        });
        page.ExecuteSQL();
    }
    const qint64 stopTook = sinceStop.isValid() ? sinceStop.elapsed() : -1;
    ticker.stop();

    EXPECT_GT(ticks, 20);
    EXPECT_EQ(shownWhileRunning.toStdString(), "Running...");
    EXPECT_TRUE(stopOffered);
    EXPECT_GE(stopTook, 0);
    EXPECT_LT(stopTook, 1000);
    EXPECT_TRUE(said.startsWith("The query is interrupted with error:")) << said.toStdString();
    // The page is ready for the next statement, and the connection serves it.
    EXPECT_TRUE(page.btnRunSQL->isEnabled());
    EXPECT_FALSE(page.btnStopSQL->isEnabled());
    EXPECT_TRUE(page.lblSQLRunning->text().isEmpty());
    page.memoSQL->SetText(GetParam() == TServer::Firebird ? "SELECT 7 AS n FROM RDB$DATABASE" : "SELECT 7 AS n");
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", tavix::ui::TModalResult::mrOk);
        page.ExecuteSQL();
    }
    ASSERT_TRUE(window.Query->Active());
    EXPECT_EQ(window.Query->Fields()[0]->AsInteger(), 7);
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesStatementStop, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
