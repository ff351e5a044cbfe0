// A connection serves one statement at a time: while one thread's statement
// runs on the server, another thread's use of the connection is refused at
// once instead of reaching the server under it; the running statement ends
// with its own result, and the connection serves the next call as before.
#include "access/ServerSupport.h"

#include "platform/access/core/SqlError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace tavix::test;
using tavix::access::EConnectionBusy;
using tavix::access::TSqlConnection;

namespace {

class ServersWhileRunningOneStatement : public ::testing::TestWithParam<ServerKind> {};

// Waits until another thread's statement holds the connection.
bool WaitUntilBusy(const TSqlConnection& connection)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connection.BusyElsewhere()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_P(ServersWhileRunningOneStatement, AnotherThreadsCallIsRefusedAtOnceAndTheStatementEndsRight)
{
    if (!ServerParams(GetParam()))
        GTEST_SKIP() << KindName(GetParam()) << " service not started";
    auto connection = ConnectTo(GetParam());
    const std::string sleeping = GetParam() == ServerKind::PostgreSQL ? "SELECT pg_sleep(1.5), 42 AS n"
                                                                       : "SELECT SLEEP(1.5), 42 AS n";
    auto running = std::async(std::launch::async, [&] { return connection->Query(sleeping); });
    ASSERT_TRUE(WaitUntilBusy(*connection));

    // Each way in: a catalog call (a refresh of the item list), a statement
    // (an export's read of a table), a prepared one, a one-off command.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"TableNames", [&] { connection->TableNames(); }},
        {"Query", [&] { connection->Query("SELECT 1"); }},
        {"Prepare", [&] { connection->Prepare("SELECT 2"); }},
        {"ExecSQL", [&] { connection->ExecSQL("SELECT 3"); }},
    };
    for (const auto& [name, call] : calls) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(call(), EConnectionBusy) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << name;
    }

    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto rows = running.get();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(1).AsInteger(), 42);

    // Free again: this thread's calls go through on the same session.
    EXPECT_FALSE(connection->BusyElsewhere());
    EXPECT_FALSE(connection->Lost());
    const auto after = connection->Query("SELECT 7 AS n");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].at(0).AsInteger(), 7);
    EXPECT_NO_THROW(connection->TableNames());
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningOneStatement,
                         ::testing::Values(ServerKind::PostgreSQL, ServerKind::MariaDB),
                         [](const auto& info) { return std::string(KindName(info.param)); });

} // namespace
