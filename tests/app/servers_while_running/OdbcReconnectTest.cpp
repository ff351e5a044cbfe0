// The ODBC window over the PostgreSQL data source after the server ended
// its session (as a restart does): the first action says the link is lost
// and that the next connects again, the caption says so too, and the next
// action connects again and reads.
#include "app/datasources/ChildODBC.h"
#include "app/app_odbc/OdbcSupport.h"
#include "platform/access/core/SqlError.h"
#include "platform/db/Field.h"

#include <QComboBox>
#include <QListWidget>
#include <gtest/gtest.h>

using namespace tavix::app;

namespace {

// Opens the named table the way a click on its entry does.
void Choose(TfrmDBODBC& window, const QString& table)
{
    const auto found = window.lbDBIServer->findItems(table, Qt::MatchFixedString);
    ASSERT_EQ(found.size(), 1) << table.toStdString();
    window.lbDBIServer->setCurrentItem(found[0]);
    window.cbDBIServerChange(window.lbDBIServer);
}

TEST(ServersWhileRunningOdbc, PostgreSqlSourceConnectsAgainAfterTheSessionEnds)
{
    ODBC_SERVICES_OR_SKIP();
    TfrmDBODBC window;
    TDBPickItem item;
    item.DBType = 2;
    item.DBName = "tavix_pg";
    window.OpenDatasource(item);
    window.setWindowTitle("Connected to tavix_pg");
    window.cbTypeDBI->setCurrentIndex(0);
    window.rgDBIServerClick();
    ASSERT_GT(window.lbDBIServer->count(), 0);
    const QString table = window.lbDBIServer->item(0)->text();

    tavix::db::TDataSet* pid = window.SchemaDEExecSQL("SELECT pg_backend_pid() AS id");
    const std::string id = pid->Fields()[0]->AsString();
    ASSERT_FALSE(id.empty());
    odbc_test::PsqlRows("SELECT pg_terminate_backend(" + id + ")");

    std::string said;
    try {
        Choose(window, table);
        ADD_FAILURE() << "a table opened on the ended session";
    } catch (const tavix::access::EConnectionLost& lost) {
        said = lost.what();
    }
    EXPECT_NE(said.find("The next action connects again."), std::string::npos) << said;
    EXPECT_EQ(window.windowTitle().toStdString(), "Connection lost to tavix_pg");

    Choose(window, table);
    EXPECT_TRUE(window.tblData.Active());
    EXPECT_EQ(window.windowTitle().toStdString(), "Connected to tavix_pg");
    EXPECT_NE(window.SchemaDEExecSQL("SELECT pg_backend_pid() AS id")->Fields()[0]->AsString(), id);
}

} // namespace
