// The engine window's table commands through its menu and dialogs: rename,
// empty, pack (also while another process holds the table), delete; each
// checked with tarnctl and the independent file inspector. Then the metadata
// pages, the order dialog's primary entry and the properties.
#include "TarnWindowSupport.h"

#include "app/dialogs/Order.h"
#include "app/dialogs/RenameDlg.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "platform/db/IndexDefs.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Drives the window's menu actions and handlers against real table files and then checks the
// outcome from outside the window as well. SetUp gives each test a new CUSTOMER and ORDERS table,
// and the test opens its own window on that folder. An answer has to be scripted in Dialogs before
// the action that raises the box. DumpRows and ExpectClean start separate programs, so they judge
// what is on disk rather than what the window holds in memory.
class AppTarnCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSampleTable(Tables.Path(), "CUSTOMER");
        MakeSampleTable(Tables.Path(), "ORDERS");
    }

    // Covers the .DAT, .IDX and .BLB files present at the time of the call, so it is repeated
    // after each command that rewrites them. The inspector's report is printed only on failure.
    void ExpectClean()
    {
        const tarn::test::TCommandResult verdict = InspectFolder(Tables);
        EXPECT_EQ(verdict.ExitCode, 0) << verdict.Output;
    }

    void Select(TfrmDBTarn& window, const QString& name)
    {
        // The size check also protects front(), which must not be called on an empty list.
        const QList<QListWidgetItem*> found = window.lbDBIServer->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        window.lbDBIServer->setCurrentItem(found.front());
        // Moving the current item from code does not open the table, which
        // MetadataDescribesTheTableOpenedLast relies on, so the list's handler is called by hand.
        window.cbDBIServerChange(window.lbDBIServer);
    }

    static QStringList Column(tavix::ui::TStringGrid& grid, int col)
    {
        QStringList cells;
        // Row 0 holds the headers, so a grid without data rows gives an empty list.
        for (int row = 1; row < grid.RowCount(); ++row)
            cells << grid.Cells(col, row);
        return cells;
    }

    tarn::test::TTablesFolder Tables;
    DialogScript Dialogs;
};

} // namespace

// One window runs all the commands in turn, so each step starts from the files the previous one
// left: SALES exists only because the rename worked, and pack must come before empty to have rows
// worth comparing.
TEST_F(AppTarnCommands, RenameEmptyPackAndDeleteLeaveConsistentFiles)
{
    auto window = OpenWindow(Tables.Path());
    // Taken before the first command; the dumps after rename and after pack must both equal it,
    // row order included.
    const TRows orders = DumpRows(Tables.Path(), "ORDERS");

    // Rename through the dialog; the refreshed list has the new name only.
    Select(*window, "ORDERS");
    // The script fills in the dialog while trigger() is still running. The cast is unchecked, so
    // the window name and the class have to belong together.
    Dialogs.ExpectWindow("RenameDialog", [](QDialog& dialog) {
        auto& rename = static_cast<TRenameDialog&>(dialog);
        rename.edNewName->setText("SALES");
        rename.btnOk->click();
    });
    window->miRename->trigger();
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), (QStringList{"CUSTOMER", "SALES"}));
    EXPECT_FALSE(Tables.Has("ORDERS.DAT"));
    EXPECT_EQ(DumpRows(Tables.Path(), "SALES"), orders);
    ExpectClean();

    // Pack: the table opens again with the same rows, the old files kept.
    Select(*window, "SALES");
    window->miPackTable->trigger();
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.TableName(), "SALES");
    // Through the window only the number of rows is compared; the dump on the next line compares
    // their contents.
    EXPECT_EQ(DataSetRows(window->tblData).size(), orders.size());
    EXPECT_EQ(DumpRows(Tables.Path(), "SALES"), orders);
    EXPECT_TRUE(Tables.Has("SALES.DBK"));
    EXPECT_TRUE(Tables.Has("SALES.IBK"));
    // Compares two presence flags, so it holds for a table with or without a blob file: a .BBK is
    // expected exactly when there is a .BLB.
    EXPECT_EQ(Tables.Has("SALES.BBK"), Tables.Has("SALES.BLB"));
    ExpectClean();

    // Empty after the confirmation: no rows left, the table open again.
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Do you really want to empty a table SALES?", TModalResult::mrYes);
    window->miEmptyTable->trigger();
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.RecordCount(), 0);
    EXPECT_TRUE(DumpRows(Tables.Path(), "SALES").empty());
    ExpectClean();

    // Delete: the table's files go, the list keeps the other table.
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Do you really want to delete a table SALES?", TModalResult::mrYes);
    window->miDelete->trigger();
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
        EXPECT_FALSE(Tables.Has(std::string("SALES") + extension)) << extension;
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), QStringList{"CUSTOMER"});
    // With the shown table gone, the window has to move to one that still exists.
    EXPECT_EQ(window->tblData.TableName(), "CUSTOMER");
    ExpectClean();
}

// The keyboard chooses an item as the mouse does: the table shown and the one
// the commands act on are the one the list has selected.
TEST_F(AppTarnCommands, KeyboardSelectionOpensTheTableTheCommandsActOn)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_EQ(window->tblData.TableName(), "CUSTOMER");
    // Kept to prove that the delete below hit ORDERS and left the other table's rows alone.
    const TRows customers = DumpRows(Tables.Path(), "CUSTOMER");
    window->lbDBIServer->setFocus();
    // CUSTOMER is first in the list and already open, so one step down lands on ORDERS. Unlike
    // Select, nothing here calls the change handler, so the key press alone must open the table.
    QTest::keyClick(window->lbDBIServer, Qt::Key_Down);
    ASSERT_EQ(window->lbDBIServer->currentItem()->text(), "ORDERS");
    EXPECT_EQ(window->tblData.TableName(), "ORDERS");
    EXPECT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->pnlTableName->text(), " ORDERS");
    EXPECT_EQ(window->tblData.RecordCount(), int(DumpRows(Tables.Path(), "ORDERS").size()));

    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Do you really want to delete a table ORDERS?", TModalResult::mrYes);
    window->miDelete->trigger();
    Dialogs.VerifyAllConsumed();
    EXPECT_FALSE(Tables.Has("ORDERS.DAT"));
    EXPECT_EQ(DumpRows(Tables.Path(), "CUSTOMER"), customers);
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), QStringList{"CUSTOMER"});
    EXPECT_EQ(window->tblData.TableName(), "CUSTOMER");
    ExpectClean();

    // A key that does not move the selection opens nothing again.
    window->tblData.Next();
    // One item is left, so the key has nowhere to go. Next() moved the cursor from record 1 to 2;
    // opening the table again would put it back on 1.
    QTest::keyClick(window->lbDBIServer, Qt::Key_Up);
    EXPECT_EQ(window->tblData.RecNo(), 2);
}

TEST_F(AppTarnCommands, PackWhileAnotherProcessHoldsTheTableSaysSoAndLeavesItClosed)
{
    auto window = OpenWindow(Tables.Path());
    Select(*window, "ORDERS");
    ASSERT_TRUE(window->tblData.Active());
    // Another process takes the table while this window has let go of it.
    window->tblData.Close();
    {
        // The block ends the holder's life before the dump below needs the table.
        tarn::test::TTarnCtlProcess holder(Tables.Path(), "ORDERS");
        ASSERT_EQ(holder.Ask("open exclusive"), "ok");
        Dialogs.ExpectMessage(TMsgDlgType::mtWarning,
            "Another user has the table ORDERS open: it cannot be packed now.", TModalResult::mrOk);
        // PackTable is called directly rather than through the menu, so an exception would reach
        // this check instead of passing through Qt's signal delivery.
        EXPECT_NO_THROW(window->PackTable());
        EXPECT_FALSE(window->tblData.Active()) << "held exclusively, it cannot be shown either";
        Dialogs.ExpectMessage(TMsgDlgType::mtWarning,
            "Another user has the table ORDERS open: it cannot be emptied now.", TModalResult::mrOk);
        // Only the refusal is scripted: the question asked by miEmptyTable is not expected when
        // EmptyTable is called directly.
        EXPECT_NO_THROW(window->EmptyTable());
        EXPECT_FALSE(window->tblData.Active());
        EXPECT_EQ(holder.Ask("close"), "ok");
    }
    // No backup means the refused pack had not begun to replace files, and all ten sample rows
    // must still be there.
    EXPECT_FALSE(Tables.Has("ORDERS.DBK"));
    EXPECT_EQ(DumpRows(Tables.Path(), "ORDERS").size(), 10u);
    ExpectClean();
}

TEST_F(AppTarnCommands, MetadataDescribesTheTableOpenedLast)
{
    auto window = OpenWindow(Tables.Path());
    Select(*window, "ORDERS");
    // The selection moves without opening the other table.
    window->lbDBIServer->setCurrentRow(0);
    ASSERT_EQ(window->lbDBIServer->currentItem()->text(), "CUSTOMER");
    window->tsInfo->setCurrentIndex(itMetadata);
    // Tab 1 lists the indexes and tab 0, used further down, the fields. Both fill the same grid,
    // so the column numbers mean different things on each.
    window->tcSysInfo->setCurrentIndex(1);
    window->tsInfoClick();
    tavix::ui::TStringGrid& grid = *window->sgMetaData;
    // These are the indexes of ORDERS. CUSTOMER, the selected item, would show BYNAME instead of
    // BYCUSTOMER.
    EXPECT_EQ(Column(grid, 1), (QStringList{"<Primary>", "BYCUSTOMER"}));
    EXPECT_EQ(Column(grid, 6), (QStringList{"ID", "CUSTOMER_ID"}));
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.FixedCols(), 1);

    window->tcSysInfo->setCurrentIndex(0);
    window->tcSysInfoChange();
    EXPECT_EQ(Column(grid, 2), (QStringList{"ID", "CUSTOMER_ID", "ORDER_DATE", "PRODUCT", "QUANTITY", "AMOUNT"}));
    EXPECT_EQ(Column(grid, 3), (QStringList{"INTEGER", "INTEGER", "DATE", "CHAR", "SMALLINT", "FLOAT"}));

    // The schema engine asks for a table's fields by name.
    QStringList fields;
    // CUSTOMER is asked for while ORDERS is the open table, so the answer must follow the name
    // passed in.
    window->SchemaDEGetSubItemList("CUSTOMER", fields);
    EXPECT_EQ(fields, (QStringList{"ID", "NAME", "CITY", "COUNTRY", "CREDIT"}));
    // Cleared so that the count below stands for ORDERS alone.
    fields.clear();
    window->SchemaDEGetSubItemList("ORDERS", fields);
    EXPECT_EQ(fields.size(), 6);
    QStringList items;
    window->SchemaDEGetItemList(items);
    EXPECT_EQ(items, (QStringList{"CUSTOMER", "ORDERS"}));
}

// No header or value of the metadata pages is cut off: each column is as
// wide as its widest text, on both pages one after the other.
TEST_F(AppTarnCommands, MetadataColumnsHoldTheirTexts)
{
    auto window = OpenWindow(Tables.Path());
    Select(*window, "ORDERS");
    window->tsInfo->setCurrentIndex(itMetadata);
    tavix::ui::TStringGrid& grid = *window->sgMetaData;
    const QFontMetrics metrics(grid.font());
    // The index page comes up twice, so widths left over from the field page would show on the
    // second visit.
    for (int tab : {1, 0, 1}) {
        window->tcSysInfo->setCurrentIndex(tab);
        window->tsInfoClick();
        // A page with headers only would pass the width checks without testing any value.
        ASSERT_GT(grid.RowCount(), 1);
        // The fixed column 0 is left out, while row 0 is included because headers must fit too.
        // The comparison is strict: a column exactly as wide as its text fails.
        for (int col = 1; col < grid.ColCount(); ++col)
            for (int row = 0; row < grid.RowCount(); ++row)
                EXPECT_GT(grid.ColWidths(col), metrics.horizontalAdvance(grid.Cells(col, row)))
                    << tab << ": " << grid.Cells(col, row).toStdString();
    }
}

TEST_F(AppTarnCommands, OrderDialogsPrimaryEntryOrdersByThePrimaryIndex)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_EQ(window->tblData.TableName(), "CUSTOMER");
    QStringList indexes;
    window->GetIndexList(indexes);
    EXPECT_EQ(indexes, (QStringList{"<Primary>", "BYNAME"}));

    // Picks the entry in the order dialog and returns the first field of each record in the
    // resulting order. The inner lambda returns nothing, as ASSERT_EQ requires; the outer one
    // returns a value and could not use it.
    const auto order = [&](const QString& entry) {
        Dialogs.ExpectWindow("frmOrder", [entry](QDialog& dialog) {
            auto& frmOrder = static_cast<TfrmOrder&>(dialog);
            const QList<QListWidgetItem*> found = frmOrder.lbIndex->findItems(entry, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            frmOrder.lbIndex->setCurrentItem(found.front());
            frmOrder.btnOk->click();
        });
        window->miOrder->trigger();
        std::vector<std::string> keys;
        for (const std::vector<std::string>& row : DataSetRows(window->tblData))
            keys.push_back(row[0]);
        return keys;
    };
    // A customer whose name sorts first but whose number is the last.
    window->tblData.Append();
    // The eight sample customers have the same order by name and by number. Number 9 with the
    // first name separates them: BYNAME gives 9, 1 to 8, and the primary index 1 to 9.
    window->tblData.FieldByName("ID")->SetAsInteger(9);
    window->tblData.FieldByName("NAME")->SetAsString("Aaron Zeller");
    window->tblData.Post();
    EXPECT_EQ(order("BYNAME"), (std::vector<std::string>{"9", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(window->tblData.IndexName(), "BYNAME");
    EXPECT_EQ(order("<Primary>"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(window->tblData.IndexName(), "");
}

TEST_F(AppTarnCommands, PropertiesListTheConnectionAndTheOpenTablesLanguage)
{
    // Passing false skips listing the tables, so none is open and the LanguageID and SortID lines
    // must be absent.
    auto never = OpenWindow(Tables.Path(), false);
    QStringList lines;
    never->GetProperties(lines);
    const QString directory = QString::fromStdString(Tables.Path());
    EXPECT_EQ(lines, (QStringList{"Directory=" + directory, "Engine version=3.24", "LockRetryCount=15",
                         "LockWaitTime=100"}));

    auto opened = OpenWindow(Tables.Path());
    lines.clear();
    opened->GetProperties(lines);
    // The two lines that come from the open table are sorted in among the connection's lines, not
    // added at the end.
    EXPECT_EQ(lines, (QStringList{"Directory=" + directory, "Engine version=3.24", "LanguageID=ANSI Standard",
                         "LockRetryCount=15", "LockWaitTime=100", "SortID=Default Order"}));
}
