// The data fill-out window: its field grid, the method box over the method
// column, "Generate it!" usable once filled from an open table, and the run
// through the dialog service.
#include "app/dialogs/DataFillOut.h"
#include "app/program/ProgramRandom.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace tavix::app::testing {

using db::TCachedDataSet;
using db::TFieldType;

namespace {

// Creating the data set is what opens the table; with field definitions alone it stays closed and
// the dialog does not allow generating.
void MakeOrders(TCachedDataSet& table)
{
    table.FieldDefs().Add("OrderNo", TFieldType::ftInteger);
    table.FieldDefs().Add("CustNo", TFieldType::ftInteger);
    table.FieldDefs().Add("Note", TFieldType::ftString, 20);
    table.CreateDataSet();
}

// QTableWidget returns null for a cell without an item, which is read here as empty text.
QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

TEST(AppDialogsFillOutDialog, GridHoldsOneRowPerFieldAndGenerateWaitsForAnOpenTable)
{
    TfrmDataFillOut dialog;
    EXPECT_EQ(dialog.windowTitle(), "Data fill out");
    EXPECT_EQ(dialog.lblRecordCount->text(), "generate records:");
    EXPECT_EQ(dialog.udRecordCount->minimum(), 0);
    EXPECT_EQ(dialog.udRecordCount->maximum(), 32767);
    EXPECT_EQ(dialog.udRecordCount->value(), 100);
    EXPECT_EQ(dialog.edRecordCount->text(), "100");
    EXPECT_EQ(dialog.cbEmptyBefore->text(), "Empty before data generation");
    EXPECT_EQ(dialog.btnGenerate->text(), "Generate it!");
    EXPECT_FALSE(dialog.btnGenerate->isEnabled());
    EXPECT_EQ(dialog.cbMethods->count(), 3);
    EXPECT_EQ(dialog.cbMethods->itemText(1), "Foreign Key (value from parent dataset)");
    EXPECT_TRUE(dialog.cbMethods->isHidden());

    TCachedDataSet closed;
    closed.FieldDefs().Add("ID", TFieldType::ftInteger);
    // This table has a field definition but was not created, so filling the grid from it must
    // leave the button disabled.
    dialog.FillFields(closed);
    EXPECT_FALSE(dialog.btnGenerate->isEnabled());

    TCachedDataSet table;
    MakeOrders(table);
    dialog.FillFields(table);
    EXPECT_TRUE(dialog.btnGenerate->isEnabled());
    QTableWidget* grid = dialog.sgData;
    // One header row and three fields. The header is an ordinary grid row, so field n of the
    // table, counted from zero, sits in row n + 1.
    ASSERT_EQ(grid->rowCount(), 4);
    ASSERT_EQ(grid->columnCount(), 4);
    // Column 0 is a narrow strip without a caption; names, methods and values follow in columns 1
    // to 3.
    const int widths[] = {5, 120, 194, 137};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(grid->columnWidth(column), widths[column]);
    EXPECT_EQ(grid->rowHeight(1), 20);
    EXPECT_EQ(Cell(grid, 0, 1), "Field name");
    EXPECT_EQ(Cell(grid, 0, 2), "Method");
    EXPECT_EQ(Cell(grid, 0, 3), "Value");
    EXPECT_EQ(Cell(grid, 1, 1), "OrderNo");
    EXPECT_EQ(Cell(grid, 3, 1), "Note");
    // Only the value column is edited in place.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(bool(grid->item(row, column)->flags() & Qt::ItemIsEditable), row > 0 && column == 3)
                << row << "," << column;
}

TEST(AppDialogsFillOutDialog, MethodBoxEditsTheMethodCellUnderIt)
{
    TCachedDataSet table;
    MakeOrders(table);
    TfrmDataFillOut dialog;
    dialog.FillFields(table);
    dialog.resize(600, 300);
    dialog.show();
    QTableWidget* grid = dialog.sgData;

    // Row 2 is CustNo and column 2 the method. Making this cell current is what brings up the box,
    // placed exactly over the cell.
    grid->setCurrentCell(2, 2);
    EXPECT_TRUE(dialog.cbMethods->isVisible());
    EXPECT_EQ(dialog.cbMethods->geometry(), grid->visualRect(grid->model()->index(2, 2)));
    EXPECT_EQ(dialog.cbMethods->currentIndex(), 0);
    // The handler is called directly with the chosen index. It writes that index into the cell as
    // text and hides the box.
    dialog.cbMethodsChange(2);
    EXPECT_EQ(Cell(grid, 2, 2), "2");
    EXPECT_TRUE(dialog.cbMethods->isHidden());

    grid->setCurrentCell(2, 3);
    // Moving to the value column must not bring the box back, or it would cover a cell that is
    // edited in place.
    EXPECT_TRUE(dialog.cbMethods->isHidden());
    grid->setCurrentCell(2, 2);
    EXPECT_EQ(dialog.cbMethods->currentIndex(), 2);  // the cell's method is preselected
    // An index of -1 means nothing is chosen and clears the cell instead of storing "-1".
    dialog.cbMethodsChange(-1);
    EXPECT_EQ(Cell(grid, 2, 2), "");
    // The header row has no method to choose.
    grid->setCurrentCell(0, 2);
    EXPECT_TRUE(dialog.cbMethods->isHidden());

    // The cells are filled directly to try three kinds of method text: a valid number, the cell
    // emptied above, and text that is no number.
    grid->item(1, 2)->setText("1");
    grid->item(1, 3)->setText("CustNo");
    grid->item(3, 2)->setText("junk");
    dialog.udRecordCount->setValue(7);
    dialog.cbEmptyBefore->setChecked(true);
    const TFillOutPlan plan = dialog.Plan();
    EXPECT_EQ(plan.RecordCount, 7);
    EXPECT_TRUE(plan.EmptyBefore);
    // The header row yields no rule, so Rules[0] comes from grid row 1.
    ASSERT_EQ(plan.Rules.size(), 3u);
    EXPECT_EQ(plan.Rules[0].Method, fmForeignKey);
    EXPECT_EQ(plan.Rules[0].Value, "CustNo");
    EXPECT_EQ(plan.Rules[1].Method, fmEmpty);
    // Text that is not a number counts as no method and does not make the plan fail.
    EXPECT_EQ(plan.Rules[2].Method, fmEmpty);
}

TEST(AppDialogsFillOutDialog, GenerateRunsThePlanAndTheCloseBoxCancels)
{
    TCachedDataSet table;
    MakeOrders(table);
    // The existing record shows whether the table was emptied: it must survive the cancelled run
    // and be gone after the real one.
    table.AppendRecord({1, 1, "old"});
    int emptied = 0;
    // Counts its calls, so the test can tell that emptying happened once and not at all on cancel.
    auto emptyTable = [&] { ++emptied; table.EmptyDataSet(); };

    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmDataFillOut", [](QDialog& dialog) {
        auto& fillOut = static_cast<TfrmDataFillOut&>(dialog);
        // Ticked even though the window is then closed, to prove that cancelling leaves the table
        // alone whatever the options say.
        fillOut.cbEmptyBefore->setChecked(true);
        fillOut.close();
    });
    // A cancelled dialog returns no value, which differs from a run that generated zero records.
    EXPECT_FALSE(ShowDataFillOut(table, "ORDERS", emptyTable).has_value());
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(table.RecordCount(), 1);

    // A fixed seed makes the random values the same on every run.
    SeedProgramRandom(5);
    dialogs.ExpectWindow("frmDataFillOut", [](QDialog& dialog) {
        auto& fillOut = static_cast<TfrmDataFillOut&>(dialog);
        EXPECT_EQ(fillOut.windowTitle(), "Data fill out: ORDERS");
        fillOut.udRecordCount->setValue(12);
        fillOut.cbEmptyBefore->setChecked(true);
        fillOut.sgData->item(1, 2)->setText("2");
        // Ten possible values starting at 5 give the range 5 to 14 that is checked below.
        fillOut.sgData->item(1, 3)->setText("10,5");
        fillOut.sgData->item(2, 2)->setText("1");
        // With the foreign key method the value names the field to copy from, so CustNo must equal
        // OrderNo in every new record.
        fillOut.sgData->item(2, 3)->setText("OrderNo");
        fillOut.btnGenerate->click();
    });
    EXPECT_EQ(ShowDataFillOut(table, "ORDERS", emptyTable), 12);
    EXPECT_EQ(emptied, 1);
    // Twelve and not thirteen, because the old record was removed before the new ones were added.
    EXPECT_EQ(table.RecordCount(), 12);
    for (table.First(); !table.Eof(); table.Next()) {
        const int orderNo = table.FieldByName("OrderNo")->AsInteger();
        EXPECT_GE(orderNo, 5);
        EXPECT_LE(orderNo, 14);
        EXPECT_EQ(table.FieldByName("CustNo")->AsInteger(), orderNo);
        // Note was given no method, so it stays null in the generated records.
        EXPECT_TRUE(table.FieldByName("Note")->IsNull());
    }
}

} // namespace tavix::app::testing
