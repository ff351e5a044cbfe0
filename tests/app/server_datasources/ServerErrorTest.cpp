// A row the server refuses on insert from the grid: the server's own text
// and code reach the user, on every server.
#include "ServerWindows.h"

#include "platform/access/core/SqlError.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

// One row is stored through the server's client, then a second with the same code is appended
// through the window's data set, so that the server itself has to refuse it. The exception raised
// by Post is checked for the server's wording and for a code, once per server.
class ServerDatasourcesServerError : public ::testing::TestWithParam<TServer> {};

TEST_P(ServerDatasourcesServerError, ADuplicateKeyOnInsertCarriesTheServersTextAndCode)
{
    const TServer server = GetParam();
    if (!Configured(server))
        GTEST_SKIP() << ServerName(server) << " service not started";
    const std::string name = OwnName(server, "dup");
    OracleQuietly(server, "DROP TABLE " + name + ";");
    Oracle(server, "CREATE TABLE " + name + " (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(10) UNIQUE);\n"
                   "INSERT INTO " + name + " VALUES (1, 'A1');");
    {
        TServerWindow window(server);
        window.Show(name);
        ASSERT_TRUE(window.Table->Active());
        window.Table->Append();
        window.Table->FieldByName("id")->SetAsInteger(2);
        // Id 2 is free and only 'A1' is taken, so the UNIQUE column is what fails, not the primary
        // key.
        window.Table->FieldByName("code")->SetAsString("A1");
        std::string message, code;
        try {
            // Should Post succeed, message and code stay empty and both checks below fail.
            window.Table->Post();
        } catch (const tavix::access::ESqlError& error) {
            message = error.what();
            code = error.ErrorCode();
        }
        // Gives up the refused record, so no pending insert is left when the window closes.
        window.Table->Cancel();
        // Each server's own words for it.
        const char* expected = server == TServer::PostgreSQL ? "duplicate key value violates unique constraint"
                               : server == TServer::MariaDB  ? "Duplicate entry 'A1' for key"
                                                             : "violation of PRIMARY or UNIQUE KEY constraint";
        EXPECT_NE(message.find(expected), std::string::npos) << message;
        // The codes differ from server to server, so only their presence is checked.
        EXPECT_FALSE(code.empty());
    }
    OracleQuietly(server, "DROP TABLE " + name + ";");
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesServerError, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
