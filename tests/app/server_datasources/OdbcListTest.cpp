// The ODBC window over MariaDB lists the database's own tables, not the
// server's system schemas, and opens the first of them.
#include "ServerWindows.h"

#include "app/datasources/ChildODBC.h"

#include <QLabel>
#include <QStackedWidget>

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

namespace {

// A first entry the server cannot open (a view whose table is gone) is
// reported, and the window is set up all the same: the caption bar names
// the entry, the Data page shows, and the next entry opens.
TEST(ServerDatasourcesOdbcList, AFirstEntryThatFailsLeavesTheWindowUsable)
{
    if (!Configured(TServer::MariaDB) || EnvText("ODBCINI").empty())
        GTEST_SKIP() << "MariaDB or ODBC service not started";
    // Digits sort before every other table of the database.
    const std::string broken = "0" + OwnName(TServer::MariaDB, "broken");
    const std::string gone = OwnName(TServer::MariaDB, "gone");
    const std::string good = "0" + OwnName(TServer::MariaDB, "good");
    OracleQuietly(TServer::MariaDB, "DROP VIEW " + broken + ";\nDROP TABLE " + gone + ";\nDROP TABLE " + good + ";");
    Oracle(TServer::MariaDB, "CREATE TABLE " + gone + " (id INTEGER PRIMARY KEY);\nCREATE VIEW " + broken
                                 + " AS SELECT id FROM " + gone + ";\nDROP TABLE " + gone + ";\nCREATE TABLE " + good
                                 + " (id INTEGER PRIMARY KEY);\nINSERT INTO " + good + " VALUES (3);");
    {
        TfrmDBODBC window;
        TDBPickItem item;
        item.DBType = dkODBC;
        item.DBName = "tavix_maria";
        item.UserName = QString::fromStdString(EnvText("TAVIX_MARIADB_USER"));
        item.Password = QString::fromStdString(EnvText("TAVIX_MARIADB_PASSWORD"));
        window.OpenDatasource(item);
        std::string said;
        try {
            window.rgDBIServerClick();
        } catch (const std::exception& failure) {
            said = failure.what();
        }
        EXPECT_NE(said.find(broken), std::string::npos) << said;
        ASSERT_GT(window.lbDBIServer->count(), 1);
        EXPECT_EQ(window.lbDBIServer->item(0)->text().toStdString(), broken);
        EXPECT_EQ(window.pnlTableName->text().toStdString(), " " + broken);
        EXPECT_EQ(window.pcNotebook->currentWidget(), window.tsData);
        EXPECT_FALSE(window.tblData.Active());
        window.lbDBIServer->setCurrentRow(1);
        window.cbDBIServerChange(window.lbDBIServer);
        EXPECT_EQ(window.pnlTableName->text().toStdString(), " " + good);
        ASSERT_TRUE(window.tblData.Active());
        EXPECT_EQ(window.tblData.FieldByName("id")->AsInteger(), 3);
    }
    OracleQuietly(TServer::MariaDB, "DROP VIEW " + broken + ";\nDROP TABLE " + good + ";");
}

} // namespace
