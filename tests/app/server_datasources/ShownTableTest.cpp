// A PostgreSQL table shown in the window holds no transaction and no lock
// on the server: another client may change the table meanwhile.
#include "ServerWindows.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

TEST(ServerDatasourcesShownTable, HoldsNoTransactionOrLockOnThePostgreSqlServer)
{
    if (!Configured(TServer::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    const std::string name = OwnName(TServer::PostgreSQL, "shown");
    OracleQuietly(TServer::PostgreSQL, "DROP TABLE " + name + ";");
    // More rows than one block, so the rest are still to be read.
    Oracle(TServer::PostgreSQL, "CREATE TABLE " + name + " (id integer PRIMARY KEY, name text);\n"
                                "INSERT INTO " + name + " SELECT g, 'row ' || g FROM generate_series(1, 1000) g;");
    {
        TServerWindow window(TServer::PostgreSQL);
        window.Show(name);
        ASSERT_TRUE(window.Table->Active());
        EXPECT_EQ(window.Table->FieldByName("name")->AsString(), "row 1");
        // No session keeps a lock on the table, least of all one idle in a transaction.
        EXPECT_EQ(Oracle(TServer::PostgreSQL, "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = "
                                              "l.relation WHERE c.relname = '" + name + "';"),
                  "0");
        EXPECT_EQ(Oracle(TServer::PostgreSQL,
                         "SELECT count(*) FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid JOIN pg_class c "
                         "ON c.oid = l.relation WHERE a.state LIKE 'idle in transaction%' AND c.relname = '" + name
                             + "';"),
                  "0");
        // Another client's change goes through at once.
        Oracle(TServer::PostgreSQL, "SET lock_timeout = '3s';\nALTER TABLE " + name + " ADD COLUMN extra integer;");
        // The rows still to come arrive as the cursor moves on.
        int rows = 0;
        for (window.Table->First(); !window.Table->Eof(); window.Table->Next())
            ++rows;
        EXPECT_EQ(rows, 1000);
    }
    OracleQuietly(TServer::PostgreSQL, "DROP TABLE " + name + ";");
}

} // namespace
