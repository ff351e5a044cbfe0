// Browsing and editing engine tables through the datasource window as a user
// does: the status label, the metadata tabs, record selection and deletion,
// the record details, title clicks, maintenance refused or changed by the
// Queries page, and a folder the user may not write to.
#include "app/app_tarn/TarnWindowSupport.h"

#include "app/datasources/frameData.h"
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "controls/FramePanel.h"
#include "controls/KVDBGrid.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

class TarnBrowsingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSampleTable(Tables.Path(), "CUSTOMER");
        MakeSampleTable(Tables.Path(), "ORDERS");
    }

    static void Select(TfrmDBTarn& window, const QString& name)
    {
        const QList<QListWidgetItem*> found = window.lbDBIServer->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        window.lbDBIServer->setCurrentItem(found.front());
        window.cbDBIServerChange(window.lbDBIServer);
    }

    tarn::test::TTablesFolder Tables;
    DialogScript Dialogs;
};

} // namespace

// The label above the data names the shown table's state and position from
// the first open on, and another table's numbers once that one is shown.
TEST_F(TarnBrowsingWindow, StatusLabelFollowsTheShownTable)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_EQ(window->tblData.TableName(), "CUSTOMER");
    EXPECT_EQ(window->lblStatusDS->text(), "Browse : 1 of 8 ");
    window->tblData.Next();
    EXPECT_EQ(window->lblStatusDS->text(), "Browse : 2 of 8 ");

    Select(*window, "ORDERS");
    EXPECT_EQ(window->lblStatusDS->text(), "Browse : 1 of 10 ");
    Select(*window, "CUSTOMER");
    EXPECT_EQ(window->lblStatusDS->text(), "Browse : 1 of 8 ");

    // No table shown, no table's status.
    window->tblData.Close();
    EXPECT_EQ(window->lblStatusDS->text(), "");
}

namespace {

// The grid of the table page, shown with every sample record visible.
tavix::controls::TKVDBGrid& ShownGrid(TfrmDBTarn& window)
{
    window.resize(1000, 700);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window, 2000);
    tavix::controls::TKVDBGrid& grid = *window.frameTableData->dbgData;
    grid.setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    return grid;
}

// Clicks the record shown in the given data row (0 is the first record).
void ClickRow(tavix::controls::TKVDBGrid& grid, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QPoint at = grid.CellRect(grid.IndicatorOffset() + 1, grid.TitleOffset() + row).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, at);
}

// The IDs whose check boxes are ticked: the records of the selection.
std::vector<int> TickedIds(tavix::controls::TKVDBGrid& grid, tavix::db::TDataSet& table)
{
    std::vector<int> ids;
    const tavix::db::TBookmark current = table.GetBookmark();
    table.DisableControls();
    for (table.First(); !table.Eof(); table.Next())
        if (grid.SelectedRows().CurrentRowSelected())
            ids.push_back(table.FieldByName("ID")->AsInteger());
    table.GotoBookmark(current);
    table.EnableControls();
    return ids;
}

std::vector<std::string> DumpedIds(const std::string& folder, const std::string& table)
{
    std::vector<std::string> ids;
    for (const std::vector<std::string>& row : DumpRows(folder, table))
        ids.push_back(row.at(0));
    return ids;
}

} // namespace

// A plain click selects the clicked record alone; Ctrl+click adds and
// Shift+click extends; the ticked boxes are exactly the records Delete
// removes, and its question says how many.
TEST_F(TarnBrowsingWindow, SelectionByClicksIsWhatDeleteRemoves)
{
    auto window = OpenWindow(Tables.Path());
    tavix::controls::TKVDBGrid& grid = ShownGrid(*window);
    ClickRow(grid, 1);
    ClickRow(grid, 3);
    EXPECT_EQ(TickedIds(grid, window->tblData), std::vector<int>{4}) << "a plain click adds nothing";
    EXPECT_EQ(window->tblData.FieldByName("ID")->AsInteger(), 4);

    ClickRow(grid, 5, Qt::ControlModifier);
    EXPECT_EQ(TickedIds(grid, window->tblData), (std::vector<int>{4, 6}));
    // Shift+click selects the range from the record clicked last, alone.
    ClickRow(grid, 7, Qt::ShiftModifier);
    EXPECT_EQ(TickedIds(grid, window->tblData), (std::vector<int>{6, 7, 8}));
    ClickRow(grid, 1, Qt::ControlModifier);
    EXPECT_EQ(TickedIds(grid, window->tblData), (std::vector<int>{2, 6, 7, 8}));

    Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Do you really want to delete 4 selected records?",
        TModalResult::mrYes);
    window->frameTableData->KVDBNavigatorDeleteRecord(window->frameTableData);
    EXPECT_EQ(DumpedIds(Tables.Path(), "CUSTOMER"), (std::vector<std::string>{"1", "3", "4", "5"}));
}

// With one record clicked, Delete removes that record and asks about one.
TEST_F(TarnBrowsingWindow, DeleteAfterPlainClicksRemovesTheLastClicked)
{
    auto window = OpenWindow(Tables.Path());
    tavix::controls::TKVDBGrid& grid = ShownGrid(*window);
    for (int row : {0, 2, 4})
        ClickRow(grid, row);
    Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete a record?", TModalResult::mrYes);
    window->frameTableData->KVDBNavigatorDeleteRecord(window->frameTableData);
    EXPECT_EQ(DumpedIds(Tables.Path(), "CUSTOMER"), (std::vector<std::string>{"1", "2", "3", "4", "6", "7", "8"}));
}

// The record details show the current record, whichever it is, and the
// shown table's fields after a switch.
TEST_F(TarnBrowsingWindow, RecordDetailsFollowTheCurrentRecordAndTable)
{
    auto window = OpenWindow(Tables.Path());
    ShownGrid(*window);
    TframeGrid& frame = *window->frameTableData;
    frame.miRecordDetails->trigger();
    ASSERT_TRUE(frame.pnlOI->isVisible());
    tavix::ui::TStringGrid& details = *frame.sgOI;
    EXPECT_EQ(details.Cells(0, 2), "NAME");
    EXPECT_EQ(details.Cells(1, 2), "Anna Berg");
    window->tblData.Next();
    EXPECT_EQ(details.Cells(1, 2), "Bruno Costa");
    window->tblData.Last();
    EXPECT_EQ(details.Cells(1, 2), "Hugo Silva");

    Select(*window, "ORDERS");
    ASSERT_EQ(details.RowCount(), 7);
    EXPECT_EQ(details.Cells(0, 4), "PRODUCT");
    EXPECT_EQ(details.Cells(1, 4), "Desk lamp");
    window->tblData.Next();
    EXPECT_EQ(details.Cells(1, 4), "Office chair");
}

namespace {

// Clicks the title of the grid column that shows the field.
void ClickTitle(tavix::controls::TKVDBGrid& grid, const QString& fieldName)
{
    for (int i = 0; i < grid.Columns().Count(); ++i)
        if (grid.Columns()[i]->FieldName() == fieldName) {
            const QPoint at = grid.CellRect(grid.IndicatorOffset() + i, 0).center();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
            return;
        }
    ADD_FAILURE() << "no column shows " << fieldName.toStdString();
}

tavix::controls::TKVSortType SortMark(tavix::controls::TKVDBGrid& grid, const QString& fieldName)
{
    for (int i = 0; i < grid.Columns().Count(); ++i)
        if (grid.Columns()[i]->FieldName() == fieldName)
            return grid.Columns()[i]->SortType();
    return tavix::controls::TKVSortType::stNone;
}

std::vector<std::string> Column(tavix::db::TDataSet& table, const std::string& fieldName)
{
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next())
        values.push_back(table.FieldByName(fieldName)->AsString());
    return values;
}

} // namespace

// A title click orders the table by an index that begins with the column's
// field and marks the title; a column no index begins with changes nothing
// and the hint says why.
TEST_F(TarnBrowsingWindow, TitleClickOrdersByTheIndexThatBeginsWithTheColumn)
{
    auto window = OpenWindow(Tables.Path());
    tavix::controls::TKVDBGrid& grid = ShownGrid(*window);
    using tavix::controls::TKVSortType;
    const std::vector<std::string> byName{"Anna Berg", "Bruno Costa", "Chloé Martin", "Dario Rossi", "Eva Novak",
        "Frank Müller", "Greta Lind", "Hugo Silva"};
    // A customer whose name sorts first and whose number comes last.
    window->tblData.Append();
    window->tblData.FieldByName("ID")->SetAsInteger(9);
    window->tblData.FieldByName("NAME")->SetAsString("Aaron Zeller");
    window->tblData.Post();

    ClickTitle(grid, "NAME");
    EXPECT_EQ(window->tblData.IndexName(), "BYNAME");
    EXPECT_EQ(SortMark(grid, "NAME"), TKVSortType::stAscending);
    std::vector<std::string> expected{"Aaron Zeller"};
    expected.insert(expected.end(), byName.begin(), byName.end());
    EXPECT_EQ(Column(window->tblData, "NAME"), expected);

    ClickTitle(grid, "CITY");
    EXPECT_EQ(window->tblData.IndexName(), "BYNAME") << "no index begins with CITY: the order stays";
    EXPECT_EQ(SortMark(grid, "NAME"), TKVSortType::stAscending);
    EXPECT_EQ(SortMark(grid, "CITY"), TKVSortType::stNone);
    EXPECT_TRUE(QToolTip::text().contains("No index of the table begins with CITY")) << QToolTip::text().toStdString();
    EXPECT_EQ(Column(window->tblData, "NAME"), expected);

    ClickTitle(grid, "ID");
    EXPECT_EQ(window->tblData.IndexName(), "");
    EXPECT_EQ(SortMark(grid, "ID"), TKVSortType::stAscending);
    EXPECT_EQ(SortMark(grid, "NAME"), TKVSortType::stNone);
    EXPECT_EQ(Column(window->tblData, "ID"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

// ALTER TABLE on the Queries page of the table the Data page shows: the grid
// lets go of the table first, the table is altered, and the grid shows it
// with its new column.
TEST_F(TarnBrowsingWindow, AlterOfTheShownTableRunsAndShowsItAgain)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_TRUE(window->tblData.Active());
    ASSERT_EQ(window->tblData.TableName(), "CUSTOMER");
    window->memoSQL->SetLines({"ALTER TABLE CUSTOMER ADD PHONE CHAR(20)"});
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_NE(window->tblData.FindField("PHONE"), nullptr);
    EXPECT_EQ(window->tblData.RecordCount(), 8);
    const TRows rows = DumpRows(Tables.Path(), "CUSTOMER");
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(InspectFolder(Tables).ExitCode, 0);

    // Another table's ALTER leaves the shown one open throughout.
    window->tblData.Next();
    window->memoSQL->SetLines({"ALTER TABLE ORDERS ADD NOTE CHAR(10)"});
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->btnRunSQL->click();
    EXPECT_EQ(window->tblData.RecNo(), 2);
}

// Pack and Empty refused because another program has the table open: one
// message saying so, and the grid shows the table as it was.
TEST_F(TarnBrowsingWindow, RefusedPackOrEmptySaysSoOnceAndKeepsTheGrid)
{
    auto window = OpenWindow(Tables.Path());
    ShownGrid(*window);
    window->tblData.MoveBy(2);
    tarn::test::TTarnCtlProcess other(Tables.Path(), "CUSTOMER");
    ASSERT_EQ(other.Ask("open"), "ok");
    const struct {
        QAction* command;
        const char* question;
        const char* message;
    } cases[] = {
        {window->miPackTable, nullptr, "Another user has the table CUSTOMER open: it cannot be packed now."},
        {window->miEmptyTable, "Do you really want to empty a table CUSTOMER?",
            "Another user has the table CUSTOMER open: it cannot be emptied now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.question)
            Dialogs.ExpectMessage(TMsgDlgType::mtWarning, c.question, TModalResult::mrYes);
        Dialogs.ExpectMessage(TMsgDlgType::mtWarning, c.message, TModalResult::mrOk);
        c.command->trigger();
        Dialogs.VerifyAllConsumed();
        ASSERT_TRUE(window->tblData.Active());
        EXPECT_EQ(window->tblData.RecNo(), 3);
        EXPECT_EQ(window->lblStatusDS->text(), "Browse : 3 of 8 ");
        EXPECT_EQ(window->frameTableData->dbgData->DataLink().RecordCount(), 8);
    }
    EXPECT_EQ(other.Ask("close"), "ok");
    EXPECT_EQ(DumpRows(Tables.Path(), "CUSTOMER").size(), 8u);
}

// A record another program holds: Edit says so in one message and ends in
// the silent abort, which the program's error handling does not report.
TEST_F(TarnBrowsingWindow, EditOfARecordHeldElsewhereSaysSoOnce)
{
    auto window = OpenWindow(Tables.Path());
    tarn::test::TTarnCtlProcess other(Tables.Path(), "CUSTOMER");
    ASSERT_EQ(other.Ask("open"), "ok");
    ASSERT_EQ(other.Ask("lock 1").substr(0, 2), "ok");
    window->tblData.First();
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning,
        "Another user holds this record of the table CUSTOMER: it cannot be edited now.", TModalResult::mrOk);
    EXPECT_THROW(window->tblData.Edit(), tavix::sys::EAbort);
    Dialogs.VerifyAllConsumed();
    EXPECT_EQ(window->tblData.State(), tavix::db::TDataSetState::dsBrowse);
}

// The Metadata page shows its tab strip, with a tab for fields and indexes.
TEST_F(TarnBrowsingWindow, MetadataTabsHaveRoom)
{
    auto window = OpenWindow(Tables.Path());
    window->resize(900, 600);
    window->show();
    window->tsInfo->setCurrentIndex(itMetadata);
    window->tsInfoClick();
    QApplication::processEvents();
    ASSERT_EQ(window->tcSysInfo->count(), 2);
    EXPECT_GT(window->tcSysInfo->height(), 0);
    EXPECT_GE(window->tcSysInfo->height(), window->tcSysInfo->tabRect(0).height());
    EXPECT_TRUE(window->tcSysInfo->isVisible());
    EXPECT_GT(window->sgMetaData->height(), 0);
}
