// The ADO login's user name and password both reach the connection.
#include "ServerWindows.h"

#include "platform/db/Field.h"

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

TEST(ServerDatasourcesAdoLogin, UserNameAndPasswordReachTheConnection)
{
    if (!Configured(TServer::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    TfrmDBADO window;
    TDBPickItem item;
    item.DBType = dkADO;
    item.DBName = QString::fromStdString("Provider=PostgreSQL;Data Source=" + EnvText("TAVIX_PG_HOST") + ","
                                         + EnvText("TAVIX_PG_PORT") + ";Initial Catalog="
                                         + EnvText("TAVIX_PG_DATABASE"));
    // The role that must give its password: a wrong pairing is refused.
    item.UserName = QString::fromStdString(EnvText("TAVIX_PG_PW_USER"));
    item.Password = QString::fromStdString(EnvText("TAVIX_PG_PW_PASSWORD"));
    window.OpenDatasource(item);
    window.qrySQL.SetSQL("SELECT current_user AS who");
    window.qrySQL.Open();
    EXPECT_EQ(window.qrySQL.FieldByName("who")->AsString(), EnvText("TAVIX_PG_PW_USER"));
    window.qrySQL.Close();

    // A string that names its own user keeps it.
    TDBPickItem named;
    named.DBName = "Provider=PostgreSQL;Data Source=h;User ID=ann";
    named.UserName = "bob";
    named.Password = "pw";
    const QString own = ADOConnectionStringOf(named);
    EXPECT_TRUE(own.contains("User ID=ann")) << own.toStdString();
    EXPECT_FALSE(own.contains("bob")) << own.toStdString();
}

} // namespace
