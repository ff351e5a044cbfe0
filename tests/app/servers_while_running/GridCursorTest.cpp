// A row being inserted that the server refused stays the row being edited:
// once the error box is dismissed, a click on another of its cells moves the cell
// cursor there (the next keys go into that column), and the click chooses no
// other row, so it does not try to save the row again.
#include "app/server_datasources/ServerWindows.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

class ServersWhileRunningGridCursor : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        Name = OwnName(GetParam(), "cursor");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        Oracle(GetParam(), "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20) NOT NULL);\n"
                           "INSERT INTO " + Name + " VALUES (1, 'first');");
    }
    void TearDown() override
    {
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    std::string Name;
};

// Runs what the user's key or click does; an error it raises is the box the
// user dismisses.
template <typename Action>
bool Refused(Action action)
{
    try {
        action();
        QApplication::processEvents();
    } catch (const std::exception&) {
        // The error box takes the window's activation while it is up.
        QMessageBox box(QMessageBox::Critical, "Error", "refused", QMessageBox::Ok);
        QTimer::singleShot(0, &box, [&] { box.accept(); });
        box.exec();
        QApplication::processEvents();
        return true;
    }
    return false;
}

TEST_P(ServersWhileRunningGridCursor, AClickOnTheRefusedRowMovesTheCellCursor)
{
    TServerWindow window(GetParam());
    window.Show(Name);
    tavix::db::TDataSet& table = *window.Table;
    ASSERT_TRUE(table.Active());
    tavix::controls::TKVDBGrid& grid = *window.Window->frameTableData->dbgData;
    window.Window->resize(900, 600);
    window.Window->show();
    grid.setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();

    const int idCol = grid.DataToRawColumn(window.Column("id")->Index());
    const int noteCol = grid.DataToRawColumn(window.Column("note")->Index());
    auto cellPoint = [&](int col) {
        return grid.CellRect(col, grid.TitleOffset() + grid.DataLink().ActiveRecord()).center();
    };

    // A new row: a note typed, the id left out; moving off it refuses it.
    table.Last();
    EXPECT_FALSE(Refused([&] { QTest::keyClick(&grid, Qt::Key_Down); }));
    ASSERT_EQ(table.State(), tavix::db::TDataSetState::dsInsert);
    EXPECT_FALSE(Refused([&] { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellPoint(noteCol)); }));
    QTest::keyClicks(&grid, "x");
    EXPECT_TRUE(Refused([&] { QTest::keyClick(&grid, Qt::Key_Up); }));
    ASSERT_EQ(table.State(), tavix::db::TDataSetState::dsInsert);

    // The click on the id cell of that row is taken: no second refusal.
    EXPECT_FALSE(Refused([&] { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellPoint(idCol)); }));
    ASSERT_TRUE(grid.SelectedField());
    EXPECT_EQ(grid.SelectedField()->FieldName(), window.Column("id")->FieldName().toStdString());
    QTest::keyClicks(&grid, "21");
    EXPECT_FALSE(Refused([&] { QTest::keyClick(&grid, Qt::Key_Up); }));
    EXPECT_EQ(table.State(), tavix::db::TDataSetState::dsBrowse);
    EXPECT_EQ(Oracle(GetParam(), "SELECT note FROM " + Name + " WHERE id = 21;"), "x");
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningGridCursor,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
