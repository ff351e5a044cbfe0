// The ODBC window over MariaDB lists the database's own tables, not the
// server's system schemas, and opens the first of them.
#include "ServerWindows.h"

#include "app/ChildODBC.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

TEST(ServerDatasourcesOdbcList, MariaDbListsItsOwnTablesWithoutSystemSchemas)
{
    if (!Configured(TServer::MariaDB) || EnvText("ODBCINI").empty())
        GTEST_SKIP() << "MariaDB or ODBC service not started";
    const std::string name = OwnName(TServer::MariaDB, "listed");
    OracleQuietly(TServer::MariaDB, "DROP TABLE " + name + ";");
    Oracle(TServer::MariaDB, "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY);\nINSERT INTO " + name
                                 + " VALUES (7);");
    {
        TfrmDBODBC window;
        TDBPickItem item;
        item.DBType = dkODBC;
        item.DBName = "tavix_maria";
        item.UserName = QString::fromStdString(EnvText("TAVIX_MARIADB_USER"));
        item.Password = QString::fromStdString(EnvText("TAVIX_MARIADB_PASSWORD"));
        window.OpenDatasource(item);
        window.rgDBIServerClick();
        QStringList listed;
        for (int i = 0; i < window.lbDBIServer->count(); ++i)
            listed << window.lbDBIServer->item(i)->text();
        EXPECT_TRUE(listed.contains(QString::fromStdString(name))) << listed.join(",").toStdString();
        // No table of the server's system schemas is listed.
        const std::string system = Oracle(
            TServer::MariaDB, "SELECT DISTINCT table_name FROM information_schema.tables WHERE table_schema IN "
                              "('information_schema', 'performance_schema', 'mysql', 'sys') AND table_name NOT IN "
                              "(SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE());");
        int systemCount = 0;
        for (const QString& line : QString::fromStdString(system).split('\n', Qt::SkipEmptyParts)) {
            ++systemCount;
            EXPECT_FALSE(listed.contains(line)) << line.toStdString();
        }
        EXPECT_GT(systemCount, 50);
        // The first entry opened without a failure.
        EXPECT_TRUE(window.tblData.Active());
    }
    OracleQuietly(TServer::MariaDB, "DROP TABLE " + name + ";");
}

} // namespace
