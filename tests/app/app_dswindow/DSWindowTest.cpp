// The datasource window base through a small test layer over an in-memory
// dataset: status label, field-type names, metadata layouts, item commands
// by override set and connection, and the import hand-off.
#include "app/datasources/ChildDS.h"
#include "app/dialogs/DataFillOut.h"
#include "app/handoffs/Handoffs.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <gtest/gtest.h>

namespace tavix::app::testing {

namespace {

// The ID field stands for the open index's field.
class IndexedTable : public db::TCachedDataSet {
public:
    // The sort tests depend on this fixed answer: it stays true for ID after another order is set,
    // so a marker that moves to NAME cannot have come from here.
    bool IsIndexField(const db::TField* field) override { return field->FieldName() == "ID"; }
};

// A layer whose abilities are chosen by each test. The window learns them from Overrides(), not
// from the C++ overrides, which exist here in any case. Deleting and emptying only count, and
// orders are recorded, so a test can tell what the window asked for.
class TestLayer : public TfrmDBChild {
public:
    // The datasets are members of this class and do not exist while the base constructor runs, so
    // they are filled and linked here. Table feeds the data page, Query the SQL page.
    explicit TestLayer(TDBChildOps ops = {}) : FOps(ops)
    {
        Table.FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
        Table.FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
        Table.CreateDataSet();
        for (int i = 1; i <= 10; ++i)
            Table.AppendRecord({i, std::string("n") + std::to_string(i)});
        // Appending leaves the cursor on the last row, so it is put back to record 1.
        Table.First();
        dSrcSysInfo.SetDataSet(&Table);
        Query.FieldDefs().Add("X", db::TFieldType::ftInteger);
        Query.CreateDataSet();
        dSrcSQL.SetDataSet(&Query);
    }
    TDBChildOps Overrides() const override { return FOps; }
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override
    {
        // Without this ability the list goes on to the base class as it came, whatever Items
        // holds.
        if (FOps.Contains(TDBChildOp::opFillItemList)) {
            List << Items;
            FlaggedItems = Flagged;
        }
        (void)ItemType;
        // Called last, so that the base class works on the names and flags already set above.
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
    }
    void DeleteTable() override { ++Deletes; }
    void EmptyTable() override { ++Empties; }
    void SetOrder(const QString& Value) override
    {
        // Recorded before the possible throw, so a refused order still appears in Orders.
        Orders << Value;
        // An empty FailOrder means that nothing fails. The extra check is needed because the empty
        // string is also a real order value, the default order.
        if (!FailOrder.isEmpty() && Value == FailOrder)
            throw std::runtime_error("no index on " + Value.toStdString());
        TfrmDBChild::SetOrder(Value);
    }

    IndexedTable Table;
    db::TCachedDataSet Query;
    QStringList Items{"alpha", "beta"};
    QStringList Flagged;
    int Deletes = 0;
    int Empties = 0;
    QStringList Orders;
    QString FailOrder;

private:
    TDBChildOps FOps;
};

// Abilities of the item commands only. There is none here for miNew and miRange, which is why the
// enabling test leaves both out for this set.
const TDBChildOps AllItemOps{TDBChildOp::opFillItemList, TDBChildOp::opDeleteTable, TDBChildOp::opEmptyTable,
    TDBChildOp::opRenameTable, TDBChildOp::opPackTable, TDBChildOp::opSetTableMask, TDBChildOp::opGetIndexList,
    TDBChildOp::opSetOrder};

} // namespace

TEST(AppDswindowText, StatusLabelFollowsStateAndChange)
{
    const char* names[] = {"Inactive", "Browse", "Edit", "Insert", "SetKey", "CalcFields", "Filter", "NewValue",
        "OldValue", "CurValueUnmodified", "BlockRead", "InternalCalc", "Opening"};
    EXPECT_EQ(std::size(names), 13u);
    TestLayer window;
    window.Table.First();
    window.Table.MoveBy(2);
    // First plus MoveBy(2) stands on the third row. The position appears only in browse state and
    // without a field; a given field's name takes its place.
    EXPECT_EQ(DataStatusText(window.Table, nullptr), "Browse : 3 of 10 ");
    EXPECT_EQ(DataStatusText(window.Table, window.Table.FieldByName("NAME")), "Browse NAME");
    window.Table.Edit();
    EXPECT_EQ(DataStatusText(window.Table, nullptr), "Edit ");
    window.Table.Cancel();
    window.Table.EmptyDataSet();
    // An empty dataset drops the state name as well, although it is back in browse state after
    // Cancel.
    EXPECT_EQ(DataStatusText(window.Table, nullptr), "(empty) ");
}

TEST(AppDswindowText, FieldTypeNamesAreUpperCaseWithOverflowToEntryZero)
{
    // Entry 35 is the last one with a name of its own. Larger ordinals fall back to entry 0
    // instead of reading past the table, and several ordinals may share a name, as 18 and 21 do.
    const struct {
        int ordinal;
        const char* name;
    } cases[] = {{0, "?UNKNOWN?"}, {1, "CHAR"}, {3, "INTEGER"}, {18, "BLOB"}, {21, "BLOB"}, {24, "WIDESTRING"},
        {35, "GUID"}, {36, "?UNKNOWN?"}, {99, "?UNKNOWN?"}};
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeName(c.ordinal), c.name) << c.ordinal;
    EXPECT_EQ(FieldTypeName(db::TFieldType::ftLargeint), "LARGEINT");
}

TEST(AppDswindowText, CheckBoxRuleIgnoresCase)
{
    EXPECT_EQ(MetaCellMark("true"), TMetaCellMark::mcChecked);
    EXPECT_EQ(MetaCellMark("TRUE"), TMetaCellMark::mcChecked);
    EXPECT_EQ(MetaCellMark("False"), TMetaCellMark::mcUnchecked);
    // Only the words true and false turn into a check box; other text, including an empty cell, is
    // shown as it is.
    EXPECT_EQ(MetaCellMark("yes"), TMetaCellMark::mcText);
    EXPECT_EQ(MetaCellMark(""), TMetaCellMark::mcText);
}

TEST(AppDswindowMetadata, FieldAndIndexDefinitionCells)
{
    TestLayer window;
    window.ShowFieldDefs(window.Table);
    ui::TStringGrid& grid = *window.sgMetaData;
    ASSERT_EQ(grid.ColCount(), 7);
    // One header row plus one row for each of the two fields. Column 0 is not a data column, so
    // the field cells start at column 1.
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cells(1, 0), "FieldNo");
    EXPECT_EQ(grid.Cells(6, 0), "Required");
    EXPECT_EQ(grid.Cells(2, 1), "ID");
    EXPECT_EQ(grid.Cells(3, 1), "INTEGER");
    // An integer field has size 0, which is shown as a blank cell and not as "0".
    EXPECT_EQ(grid.Cells(4, 1), "");
    EXPECT_EQ(grid.Cells(6, 1), "True");
    EXPECT_EQ(grid.Cells(3, 2), "CHAR");
    EXPECT_EQ(grid.Cells(4, 2), "20");
    EXPECT_EQ(grid.Cells(6, 2), "False");

    db::TIndexDefs& indexes = window.Table.IndexDefs();
    indexes.Clear();
    // The primary index has no name here and is listed as "<Primary>". Its options do not include
    // ixCaseInsensitive, so its CaseSensitive cell reads "True".
    indexes.Add("", "ID", {db::TIndexOption::ixPrimary, db::TIndexOption::ixUnique});
    indexes.Add("ByName", "NAME", {db::TIndexOption::ixCaseInsensitive, db::TIndexOption::ixDescending});
    // Marks the hand-made definitions as current before they are shown.
    indexes.SetUpdated(true);
    window.ShowIndexDefs(indexes);
    ASSERT_EQ(grid.ColCount(), 9);
    EXPECT_EQ(grid.Cells(5, 0), "CaseSensitive");
    const int rows = grid.RowCount();
    ASSERT_GE(rows, 2);
    bool sawPrimary = false;
    // Rows are looked up by name because the order of the indexes is not part of what is checked;
    // sawPrimary makes sure that the primary row was found at all.
    for (int r = 1; r < rows; ++r) {
        if (grid.Cells(1, r) == "<Primary>") {
            sawPrimary = true;
            EXPECT_EQ(grid.Cells(2, r), "True");
            EXPECT_EQ(grid.Cells(5, r), "True");
        }
        if (grid.Cells(1, r) == "ByName") {
            EXPECT_EQ(grid.Cells(4, r), "True");
            // The column states the opposite of the option: ixCaseInsensitive gives "False" under
            // "CaseSensitive".
            EXPECT_EQ(grid.Cells(5, r), "False");
            EXPECT_EQ(grid.Cells(6, r), "NAME");
        }
    }
    EXPECT_TRUE(sawPrimary);
}

TEST(AppDswindowEdges, OverridingNothingListsNoItems)
{
    TestLayer window;
    // Connected on purpose, so the empty list can only come from the missing opFillItemList; Items
    // still holds two names.
    window.SetConnected(true);
    window.rgDBIServerClick();
    EXPECT_EQ(window.lbDBIServer->count(), 0);
    EXPECT_EQ(window.pnlTableName->text(), "");
}

TEST(AppDswindowEdges, FlaggedEntriesAreMarkedAndListedSorted)
{
    TestLayer window(AllItemOps);
    // Given in reverse so that sorting matters: beta is first here but lands in row 1, and its
    // flag must follow the name and not the position.
    window.Items = {"beta", "alpha"};
    window.Flagged = {"beta"};
    window.SetConnected(true);
    window.rgDBIServerClick();
    ASSERT_EQ(window.lbDBIServer->count(), 2);
    EXPECT_EQ(window.lbDBIServer->item(0)->text(), "alpha");
    EXPECT_FALSE(window.ItemFlagged(0));
    EXPECT_TRUE(window.ItemFlagged(1));
    EXPECT_EQ(window.lbDBIServer->item(1)->toolTip(), "beta");
    // The first sorted entry is selected at once, and the caption puts a blank in front of its
    // name.
    EXPECT_EQ(window.pnlTableName->text(), " alpha");
}

TEST(AppDswindowEdges, KindsChoosePageAndStatementButtons)
{
    struct Case {
        int kind;
        bool dataSheet;
        bool buttons;
    } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
    // The two properties vary independently: kinds 0 and 2 open the data sheet, kinds 0 and 1
    // enable the four statement buttons. One window runs through all kinds, so each pass must also
    // undo the state left by the one before.
    TestLayer window(AllItemOps);
    window.SetConnected(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        window.cbTypeDBI->setCurrentIndex(c.kind);
        window.tsInfo->setCurrentIndex(itData);
        window.rgDBIServerClick();
        EXPECT_EQ(window.pcNotebook->currentWidget(), c.dataSheet ? window.tsData : window.tsCode);
        for (QToolButton* b : {window.btnSelect, window.btnUpdate, window.btnDelete, window.btnInsert})
            EXPECT_EQ(b->isEnabled(), c.buttons);
        EXPECT_TRUE(window.btnCreate->isEnabled());
    }
}

TEST(AppDswindowEdges, OneRowGridHasNoHeader)
{
    TestLayer window;
    // With a single row a fixed header would leave no row for data, so FixedRows has to drop to 0.
    // ShowFieldDefs then brings the grid to three rows, and the header returns.
    window.sgMetaData->SetRowCount(1);
    window.FillMetadata("x", 0, nullptr);
    EXPECT_EQ(window.sgMetaData->FixedRows(), 0);
    window.ShowFieldDefs(window.Table);
    window.FillMetadata("x", 0, nullptr);
    EXPECT_EQ(window.sgMetaData->FixedRows(), 1);
}

TEST(AppDswindowCommands, DeletingTheLastEntryEmptiesListAndCaption)
{
    TestLayer window(AllItemOps);
    window.Items = {"only"};
    window.SetConnected(true);
    window.rgDBIServerClick();
    ASSERT_EQ(window.pnlTableName->text(), " only");
    {
        ui::DialogScript dialogs;
        // Answering No must leave both the layer and the list untouched; the second script repeats
        // the command with Yes.
        dialogs.ExpectMessage(ui::TMsgDlgType::mtWarning, "delete a table only", ui::TModalResult::mrNo);
        window.miDeleteClick();
    }
    EXPECT_EQ(window.Deletes, 0);
    EXPECT_EQ(window.lbDBIServer->count(), 1);
    {
        ui::DialogScript dialogs;
        dialogs.ExpectMessage(ui::TMsgDlgType::mtWarning, "delete a table only", ui::TModalResult::mrYes);
        window.miDeleteClick();
    }
    EXPECT_EQ(window.Deletes, 1);
    // Items still contains "only", so filling the list again would bring the entry back. The count
    // of 0 shows that the window takes the deleted entry out itself.
    EXPECT_EQ(window.lbDBIServer->count(), 0);
    EXPECT_EQ(window.pnlTableName->text(), "");
}

TEST(AppDswindowCommands, OverrideSetsEnableTheirItems)
{
    TestLayer none;
    // Connected in all three windows, so the difference in enabled items comes from the override
    // sets alone.
    none.SetConnected(true);
    for (QAction* a : {none.miDelete, none.miRename, none.miEmptyTable, none.miPackTable, none.miTableMask,
             none.miOrder, none.miNew, none.miRange})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    TestLayer some({TDBChildOp::opEmptyTable, TDBChildOp::opPackTable});
    some.SetConnected(true);
    EXPECT_TRUE(some.miEmptyTable->isEnabled());
    EXPECT_TRUE(some.miPackTable->isEnabled());
    EXPECT_FALSE(some.miDelete->isEnabled());
    EXPECT_FALSE(some.miOrder->isEnabled());
    TestLayer all(AllItemOps);
    all.SetConnected(true);
    for (QAction* a : {all.miDelete, all.miRename, all.miEmptyTable, all.miPackTable, all.miTableMask, all.miOrder})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST(AppDswindowCommands, DisconnectedWindowSaysNotConnected)
{
    TestLayer window(AllItemOps);
    // Put into the list by hand to give the commands a selected target, which leaves the missing
    // connection as the reason for refusing. Each of the two commands shows its own message.
    window.lbDBIServer->addItem("alpha");
    window.lbDBIServer->setCurrentRow(0);
    ui::DialogScript dialogs;
    dialogs.ExpectMessage(ui::TMsgDlgType::mtCustom, "Not connected", ui::TModalResult::mrOk);
    dialogs.ExpectMessage(ui::TMsgDlgType::mtCustom, "Not connected", ui::TModalResult::mrOk);
    window.miDeleteClick();
    window.miEmptyTableClick();
    EXPECT_EQ(window.Deletes + window.Empties, 0);
}

TEST(AppDswindowImport, QueriesPageTargetsTheSqlDataset)
{
    // A full copy, because the wizard set below refers to a local vector and must not stay
    // registered after the test.
    THandoffs saved = Handoffs();
    std::vector<TImportRequest> calls;
    Handoffs().ImportWizard = [&](TImportRequest& request) {
        calls.push_back(request);
        return 2;
    };
    TestLayer window;
    window.SetConnected(true);
    // The current tab decides the target: the queries page sends Query, the data page sends Table,
    // with the same call for both.
    window.tsInfo->setCurrentIndex(itQueries);
    window.KVDBGridInfoImportData(nullptr);
    window.tsInfo->setCurrentIndex(itData);
    window.KVDBGridInfoImportData(nullptr);
    // Restored before the first ASSERT, which would leave the test early on failure.
    Handoffs() = saved;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].DataSet, &window.Query);
    EXPECT_EQ(calls[1].DataSet, &window.Table);
    const TImportWizardSettings& s = calls[0].Settings;
    EXPECT_TRUE(s.AbortOnProblem);
    EXPECT_TRUE(s.AnimatedStatus);
    EXPECT_EQ(s.TitleStatus, "Importing...");
    EXPECT_FALSE(s.UseDisplayNames);
    EXPECT_FALSE(s.Fixed);
    EXPECT_EQ(s.WizardStyle, "wsWindows2000");
    EXPECT_EQ(s.SourceFileName, "KVImport.KVI");
    EXPECT_FALSE(s.Formats.contains("teSPSS"));
    EXPECT_EQ(s.UserAccess.size(), 4);
    EXPECT_EQ(s.DataFormats.DateOrder, "doDMY");
    // The separator is the no-break space, U+00A0, which does not compare equal to an ordinary
    // blank.
    EXPECT_EQ(s.DataFormats.ThousandSeparator, QString(QChar(0xA0)));
    EXPECT_TRUE(s.DataFormats.LeadingZerosInDate);
    EXPECT_FALSE(s.DataFormats.FourDigitYear);
    EXPECT_EQ(s.DataFormats.BooleanTrue, "True");
    EXPECT_EQ(s.DataFormats.CurrencyString, "$");
}

namespace {

// Looks in the table grid only and returns null if no column carries the name. An order change can
// rebuild the columns, so fetch the column again afterwards instead of keeping the pointer.
controls::TKVDBColumn* ColumnOf(TestLayer& window, const QString& fieldName)
{
    controls::TKVDBGridColumns& columns = window.frameTableData->dbgData->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i]->FieldName() == fieldName)
            return columns[i];
    return nullptr;
}

// A sorted column carries two signs, the bold title and the ascending arrow type, and counts as
// marked only with both.
bool Marked(const controls::TKVDBColumn& column)
{
    return column.Title().Font().bold() && column.SortType() == controls::TKVSortType::stAscending;
}

} // namespace

TEST(AppDswindowSort, IndexTitlesAreBoldAfterOpen)
{
    TestLayer window;
    // The table is already open from the constructor, so the handler is called directly. It marks
    // ID because IsIndexField accepts that field only.
    window.tblDataAfterOpen();
    controls::TKVDBColumn* id = ColumnOf(window, "ID");
    controls::TKVDBColumn* name = ColumnOf(window, "NAME");
    ASSERT_TRUE(id && name);
    EXPECT_TRUE(Marked(*id));
    EXPECT_FALSE(name->Title().Font().bold());
    EXPECT_EQ(name->SortType(), controls::TKVSortType::stNone);
}

TEST(AppDswindowSort, TitleClickOrdersByTheFieldAndMovesTheMarker)
{
    TestLayer window;
    window.tblDataAfterOpen();
    ui::DialogScript dialogs;  // no message may come
    // Goes through the grid's event and not the window's method, so the connection between the two
    // is covered as well.
    window.frameTableData->dbgData->OnTitleClick(*window.frameTableData->dbgData, *ColumnOf(window, "NAME"));
    EXPECT_EQ(window.Orders, QStringList({"NAME"}));
    EXPECT_TRUE(Marked(*ColumnOf(window, "NAME")));
    EXPECT_FALSE(ColumnOf(window, "ID")->Title().Font().bold());
    EXPECT_EQ(ColumnOf(window, "ID")->SortType(), controls::TKVSortType::stNone);
}

TEST(AppDswindowSort, FailedOrderSaysWhyAndColumnWithoutFieldResetsSilently)
{
    TestLayer window;
    window.tblDataAfterOpen();
    ui::DialogScript dialogs;  // only the refused order's message may come
    dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "The rows cannot be ordered by NAME:", ui::TModalResult::mrOk);
    window.FailOrder = "NAME";
    window.KVDBGridInfoTitleClick(*ColumnOf(window, "NAME"));
    // After the refused "NAME" the window asks for the empty order, falling back to the default,
    // so no title may claim a sorting that did not happen.
    EXPECT_EQ(window.Orders, QStringList({"NAME", ""}));
    EXPECT_FALSE(ColumnOf(window, "NAME")->Title().Font().bold());

    window.Orders.clear();
    controls::TKVDBGridColumns& columns = window.frameTableData->dbgData->Columns();
    controls::TKVDBColumn* loose = columns.Add();
    // A column bound to a name that the table lacks has no field, so there is nothing to order by
    // and the click goes straight to the default order without a message.
    loose->SetFieldName("NO_SUCH_FIELD");
    ASSERT_EQ(loose->Field(), nullptr);
    window.KVDBGridInfoTitleClick(*loose);
    EXPECT_EQ(window.Orders, QStringList({""}));
    // The default order brings back one column per field.
    EXPECT_EQ(columns.State(), ui::TDBGridColumnsState::csDefault);
    // The added column is gone after the reset, so the loose pointer must not be used from here
    // on.
    EXPECT_EQ(ColumnOf(window, "NO_SUCH_FIELD"), nullptr);
}

TEST(AppDswindowSort, ClosingTheTableResetsOrderAndTheQueryGridLosesItsColumns)
{
    TestLayer window;
    window.tblDataAfterClose();
    EXPECT_EQ(window.Orders, QStringList({""}));
    controls::TKVDBGridColumns& sqlColumns = window.frameSQLData->dbgData->Columns();
    // Added by hand so that the close handler has a column to remove; columns of one statement
    // must not stay for the next.
    sqlColumns.Add()->SetFieldName("X");
    window.qrySQLAfterClose();
    EXPECT_EQ(sqlColumns.Count(), 0);
}

TEST(AppDswindowSort, GridFramesLeavePrintingAndSetupToTheToolBar)
{
    TestLayer window;
    // An event without a handler tests as false, so these checks show which events the window has
    // connected.
    EXPECT_FALSE(window.frameTableData->dbgData->OnPrintData);
    EXPECT_FALSE(window.frameTableData->dbgData->OnSetupGrid);
    EXPECT_TRUE(window.frameTableData->dbgData->OnTitleClick);
    EXPECT_FALSE(window.frameSQLData->dbgData->OnPrintData);
}

TEST(AppDswindowCommands, FillOutOffersEmptyingOnlyWhereTheLayerEmpties)
{
    for (const bool empties : {false, true}) {
        SCOPED_TRACE(empties);
        TestLayer window(empties ? TDBChildOps{TDBChildOp::opEmptyTable} : TDBChildOps{});
        window.SetConnected(true);
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmDataFillOut", [](QDialog& dialog) {
            auto& fillOut = static_cast<TfrmDataFillOut&>(dialog);
            // No records are asked for, so the counter below reflects nothing but the emptying
            // step.
            fillOut.udRecordCount->setValue(0);
            // Ticked for both layers, so what keeps the first one from being emptied is the
            // missing opEmptyTable and not the box.
            fillOut.cbEmptyBefore->setChecked(true);
            fillOut.btnGenerate->click();
        });
        window.miFillOutClick(window.miFillOut);
        EXPECT_EQ(window.Empties, empties ? 1 : 0);
    }
}

} // namespace tavix::app::testing
