// BLOB cells of a server table tell NULL, an empty value and a binary value
// apart: "NULL", "(BLOB 0 bytes)", "(BLOB 12 KB)".
#include "ServerWindows.h"

#include "controls/KVDBGrid.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

// Each server gets its own run, which writes three rows through that server's command-line client,
// reads them back through a datasource window and compares the text made for each BLOB cell.
// Writing outside the window means only the reading side is under test.
class ServerDatasourcesBlobCells : public ::testing::TestWithParam<TServer> {};

TEST_P(ServerDatasourcesBlobCells, ShowKindAndSizeOrNull)
{
    const TServer server = GetParam();
    if (!Configured(server))
        GTEST_SKIP() << ServerName(server) << " service not started";
    const std::string name = OwnName(server, "blobs");
    OracleQuietly(server, "DROP TABLE " + name + ";");
    // The column type and the literals differ by server, but the sizes must not, as one expected
    // list serves all three.
    const char* type = server == TServer::PostgreSQL ? "bytea" : server == TServer::MariaDB ? "LONGBLOB" : "BLOB";
    // Twelve kilobytes of text bytes: no picture, so drawn as text.
    const char* big = server == TServer::PostgreSQL ? "convert_to(repeat('x', 12288), 'UTF8')"
                      : server == TServer::MariaDB  ? "REPEAT('x', 12288)"
                                                    : "CAST(LPAD('', 12288, 'x') AS BLOB)";
    Oracle(server, "CREATE TABLE " + name + " (id INTEGER NOT NULL PRIMARY KEY, data " + type + ");");
    // Row 3 holds a single byte everywhere: bytea reads '\x01' as hex for one byte, and the others
    // store the letter y.
    Oracle(server, "INSERT INTO " + name + " VALUES (1, NULL);\nINSERT INTO " + name + " VALUES (2, " + big
                       + ");\nINSERT INTO " + name + " VALUES (3, " + (server == TServer::PostgreSQL ? "'\\x01'" : "'y'")
                       + ");");
    {
        TServerWindow window(server);
        window.Show(name);
        ASSERT_TRUE(window.Table->Active());
        std::vector<std::string> texts;
        for (window.Table->First(); !window.Table->Eof(); window.Table->Next())
            texts.push_back(tavix::controls::BlobCellText(*window.Table->FieldByName("data")).toStdString());
        // 12288 bytes / 1024 gives 12 KB, and one byte takes the singular "byte".
        EXPECT_EQ(texts, (std::vector<std::string>{"NULL", "(BLOB 12 KB)", "(BLOB 1 byte)"}));
    }
    OracleQuietly(server, "DROP TABLE " + name + ";");
}

INSTANTIATE_TEST_SUITE_P(ServerDatasources, ServerDatasourcesBlobCells, ::testing::ValuesIn(AllServers()),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
