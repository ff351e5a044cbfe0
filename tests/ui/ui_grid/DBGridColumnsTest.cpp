// The data grid's columns and the contract readers rely on: default
// columns follow the dataset's fields, customised columns stay as made and
// bind to fields by name, column values fall back to their field's and
// grid's, hidden columns report width -1, and SelectedRows holds bookmarks.
#include "ui/ui_grid/GridFixture.h"

namespace tavix::ui::test {
namespace {

// A grid with a column class of its own, as the enhanced grid has.
class TaggedColumn : public TColumn {
public:
    using TColumn::TColumn;
    int tag = 7;
};

// NewItem is the single hook for the item class: the default columns made from the fields and
// those a caller makes with Add must both come out as TaggedColumn.
class TaggedColumns : public TDBGridColumns {
public:
    using TDBGridColumns::TDBGridColumns;

protected:
    std::unique_ptr<TColumn> NewItem() override { return std::make_unique<TaggedColumn>(*this); }
};

class TaggedGrid : public TDBGrid {
protected:
    // A virtual call made while the base constructor runs would not reach this override, so the
    // base grid has to create its collection after construction for TaggedColumns to be used.
    std::unique_ptr<TDBGridColumns> CreateColumns() override { return std::make_unique<TaggedColumns>(*this); }
};

class UiGridColumns : public GridFixture {
protected:
    void SetUp() override { Build(12); }
    // Reads the captions in collection order, so one comparison checks the number of columns,
    // their order and the caption each resolves to.
    QStringList Captions()
    {
        QStringList captions;
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            captions << grid_->Columns()[i]->Title().Caption();
        return captions;
    }
};

TEST_F(UiGridColumns, DefaultColumnsFollowTheFields)
{
    TDBGridColumns& columns = grid_->Columns();
    EXPECT_EQ(columns.State(), TDBGridColumnsState::csDefault);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns[1]->Field(), dataSet_->FieldByName("Name"));
    // Three fields plus the indicator column. While the indicator is shown, the column with index
    // i therefore sits at grid column i + 1.
    EXPECT_EQ(grid_->ColCount(), 4);
    // The label changes after the columns were made. No caption has been assigned, so the new
    // label must show through without a rebuild.
    dataSet_->FieldByName("Name")->SetDisplayLabel("Full name");
    EXPECT_EQ(Captions(), (QStringList{"ID", "Full name", "Amount"}));
    EXPECT_EQ(columns[2]->Alignment(), tavix::db::TAlignment::taRightJustify);
    // A default column holds no values of its own; whatever it reports comes from its field or the
    // grid.
    EXPECT_TRUE(columns[0]->AssignedValues().Empty());

    // Reopened with other fields, the columns are made again.
    dataSet_->Close();
    dataSet_->FieldDefs().Clear();
    dataSet_->FieldDefs().Add("Code", TFieldType::ftString, 4);
    dataSet_->FieldDefs().Add("Price", TFieldType::ftCurrency);
    dataSet_->Open();
    EXPECT_EQ(Captions(), (QStringList{"Code", "Price"}));
    EXPECT_EQ(grid_->ColCount(), 3);
}

TEST_F(UiGridColumns, HiddenFieldsGetNoDefaultColumn)
{
    dataSet_->FieldByName("ID")->SetVisible(false);
    grid_->Columns().RebuildColumns();
    // Columns left by RebuildColumns count as customised and would stay as they are. Switching to
    // csDefault has them derived from the fields again, and that pass skips the invisible ID.
    grid_->Columns().SetState(TDBGridColumnsState::csDefault);
    EXPECT_EQ(Captions(), (QStringList{"Name", "Amount"}));
}

TEST_F(UiGridColumns, CustomisedColumnsBindByFieldName)
{
    TDBGridColumns& columns = grid_->Columns();
    // The first Add drops the three default columns instead of extending them, which is why three
    // calls give a count of 3 and not 6.
    TColumn* amount = columns.Add();
    // Lower case on purpose: the name must still find the field Amount, so binding ignores case.
    amount->SetFieldName("amount");
    TColumn* missing = columns.Add();
    // An unknown name is not an error. The column stays, its Field is null, and its caption falls
    // back to the name it was given.
    missing->SetFieldName("Nope");
    TColumn* id = columns.Add();
    id->SetFieldName("ID");
    EXPECT_EQ(columns.State(), TDBGridColumnsState::csCustomized);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(amount->Field(), dataSet_->FieldByName("Amount"));
    EXPECT_EQ(missing->Field(), nullptr);
    EXPECT_EQ(missing->Title().Caption(), "Nope");

    // Closing unbinds, reopening binds again to the new field objects.
    dataSet_->Close();
    // The columns survive the close but must let go of their fields, since a pointer kept from
    // before could refer to an object that no longer exists.
    EXPECT_EQ(amount->Field(), nullptr);
    EXPECT_EQ(columns.Count(), 3);
    dataSet_->Open();
    EXPECT_EQ(amount->Field(), dataSet_->FieldByName("Amount"));
    EXPECT_EQ(id->Field(), dataSet_->FieldByName("ID"));

    // A cell without a field paints and edits nothing.
    grid_->grab();
    // Moves from index 0 to index 1, the column bound to no field. Typing there has nowhere to
    // write, so the dataset must not even enter the edit state.
    Key(Qt::Key_Right);
    EXPECT_EQ(grid_->SelectedIndex(), 1);
    Type("5");
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);

    columns.SetState(TDBGridColumnsState::csDefault);
    EXPECT_EQ(Captions(), (QStringList{"ID", "Name", "Amount"}));
}

TEST_F(UiGridColumns, ValuesFallBackToFieldAndGrid)
{
    grid_->Columns().RebuildColumns();
    TColumn* column = grid_->Columns()[1];
    // Asked before anything is assigned, so all four answers come from the grid: cells use Color
    // and Font, titles use FixedColor and TitleFont.
    EXPECT_EQ(column->Color(), grid_->Color());
    EXPECT_EQ(column->Title().Color(), grid_->FixedColor());
    EXPECT_EQ(column->Font(), grid_->Font());
    EXPECT_EQ(column->Title().Font(), grid_->TitleFont());

    column->SetColor(Qt::yellow);
    column->Title().SetCaption("Who");
    column->Title().SetAlignment(tavix::db::TAlignment::taCenter);
    column->SetWidth(90);
    // Each of the four setters must mark its value as the column's own; the mark is what stops the
    // fallback.
    TColumnValues assigned = column->AssignedValues();
    EXPECT_TRUE(assigned.Contains(TColumnValue::cvColor));
    EXPECT_TRUE(assigned.Contains(TColumnValue::cvTitleCaption));
    EXPECT_TRUE(assigned.Contains(TColumnValue::cvTitleAlignment));
    EXPECT_TRUE(assigned.Contains(TColumnValue::cvWidth));
    // Column index 1 is grid column 2 because of the indicator. The grid's own width must follow
    // the column's.
    EXPECT_EQ(grid_->ColWidths(2), 90);

    // Clearing the marks is enough to bring back the field's caption and the grid's colour, but
    // the width must also be passed on to the grid again.
    column->RestoreDefaults();
    EXPECT_TRUE(column->AssignedValues().Empty());
    EXPECT_EQ(column->Title().Caption(), "Name");
    EXPECT_EQ(column->Color(), grid_->Color());
    EXPECT_EQ(grid_->ColWidths(2), column->DefaultWidth());
}

TEST_F(UiGridColumns, HiddenColumnReportsMinusOneAndKeepsItsWidth)
{
    grid_->Columns().RebuildColumns();
    TColumn* column = grid_->Columns()[0];
    column->SetWidth(70);
    column->SetVisible(false);
    EXPECT_EQ(column->Width(), -1);
    EXPECT_EQ(grid_->ColWidths(1), -1);
    EXPECT_EQ(grid_->Col(), 2); // the cursor left the hidden column
    // Home goes to the first visible column, which is grid column 2 while ID at 1 is hidden.
    Key(Qt::Key_Home);
    EXPECT_EQ(grid_->Col(), 2);
    // The -1 is only reported and must not overwrite the stored 70, or showing the column again
    // would have no width to return to.
    column->SetVisible(true);
    EXPECT_EQ(column->Width(), 70);
}

TEST_F(UiGridColumns, MovedDefaultColumnsKeepTheirOrderAcrossRefresh)
{
    // Taking index 0 to index 2 shifts the other two left. The order must then outlast both a
    // refresh and a full close and reopen.
    grid_->Columns()[0]->SetIndex(2);
    EXPECT_EQ(Captions(), (QStringList{"Name", "Amount", "ID"}));
    dataSet_->Refresh();
    dataSet_->Close();
    dataSet_->Open();
    EXPECT_EQ(Captions(), (QStringList{"Name", "Amount", "ID"}));
}

TEST_F(UiGridColumns, OptionsShapeTheGrid)
{
    TDBGridOptions options = grid_->Options();
    // Without indicator and titles both offsets are 0, so grid coordinates equal column and record
    // indexes.
    grid_->SetOptions(options.Exclude(TDBGridOption::dgIndicator).Exclude(TDBGridOption::dgTitles));
    EXPECT_EQ(grid_->IndicatorOffset(), 0);
    EXPECT_EQ(grid_->TitleOffset(), 0);
    EXPECT_EQ(grid_->ColCount(), 3);
    EXPECT_EQ(grid_->FixedRows(), 0);
    EXPECT_EQ(grid_->FixedCols(), 0);
    ExpectCursorVisible();
    Key(Qt::Key_Down);
    EXPECT_EQ(grid_->Row(), 1);
    // With no title row, row 4 is the fifth record, and grid column 1 is column index 1.
    Click(1, 4);
    EXPECT_EQ(RecNo(), 5);
    EXPECT_EQ(grid_->SelectedIndex(), 1);
}

TEST_F(UiGridColumns, SelectedRowsDropDeletedRecordsOnRefresh)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    for (int recNo : {3, 6, 9}) {
        // SetCurrentRowSelected acts on the dataset's current record, so the cursor has to be
        // moved first.
        dataSet_->SetRecNo(recNo);
        grid_->SelectedRows().SetCurrentRowSelected(true);
    }
    dataSet_->SetRecNo(6);
    dataSet_->Delete();
    // Deleting through the dataset leaves the list alone, so it still holds three bookmarks, one
    // of them stale. Refresh drops that one and returns true because the list changed; a second
    // call finds nothing to drop and returns false.
    EXPECT_EQ(grid_->SelectedRows().Count(), 3);
    EXPECT_TRUE(grid_->SelectedRows().Refresh());
    EXPECT_EQ(grid_->SelectedRows().Count(), 2);
    EXPECT_FALSE(grid_->SelectedRows().Refresh());

    grid_->SetOptions(grid_->Options().Exclude(TDBGridOption::dgMultiSelect));
    EXPECT_EQ(grid_->SelectedRows().Count(), 0);
}

TEST_F(UiGridColumns, ReadersFindTheGridAndWalkItsContract)
{
    QWidget form;
    grid_->setParent(&form);
    grid_->setObjectName("dbgData");
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    // Selected as 9 then 2, yet read back below as 2 then 9: SelectedRows keeps its bookmarks in
    // record order, not in the order of selection.
    for (int recNo : {9, 2}) {
        dataSet_->SetRecNo(recNo);
        grid_->SelectedRows().SetCurrentRowSelected(true);
    }

    // What an export of the selected records reads, through the base class only.
    auto* found = form.findChild<TCustomDBGrid*>("dbgData");
    ASSERT_EQ(found, grid_.get());
    ASSERT_NE(found->DataSource(), nullptr);
    tavix::db::TDataSet* data = found->DataSource()->DataSet();
    QStringList lines;
    for (int i = 0; i < found->SelectedRows().Count(); ++i) {
        // Reading a record means moving the dataset to it, because Field() gives the value of the
        // current record.
        data->GotoBookmark(found->SelectedRows()[i]);
        QStringList cells;
        for (int c = 0; c < found->Columns().Count(); ++c) {
            TColumn* column = found->Columns()[c];
            // Field() is null for an unbound column, so it is tested before DisplayText is called.
            if (column->Visible() && column->Field())
                cells << column->Title().Caption() + "=" + QString::fromStdString(column->Field()->DisplayText());
        }
        lines << cells.join(";");
    }
    EXPECT_EQ(lines, (QStringList{"ID=2;Name=Name 2;Amount=3", "ID=9;Name=Name 9;Amount=13.5"}));
    EXPECT_TRUE(found->Options().Contains(TDBGridOption::dgMultiSelect));
    EXPECT_EQ(found->Font(), found->Columns()[0]->Font());
    // A QWidget deletes its children when it is destroyed, and grid_ owns this grid as well. It
    // must be detached before form goes out of scope.
    grid_->setParent(nullptr);
}

TEST_F(UiGridColumns, RowSelectMovesByRecordAndNeverEdits)
{
    TDBGridOptions options = grid_->Options();
    // With whole rows selected there is no current cell to move sideways, so Right and Left step
    // through the records and End, even without Ctrl, goes to the last of the 12.
    grid_->SetOptions(options.Include(TDBGridOption::dgRowSelect));
    Key(Qt::Key_Right);
    EXPECT_EQ(RecNo(), 2);
    Key(Qt::Key_Left);
    EXPECT_EQ(RecNo(), 1);
    Key(Qt::Key_End);
    EXPECT_EQ(RecNo(), 12);
    Key(Qt::Key_F2);
    Type("x");
    EXPECT_FALSE(grid_->EditorMode());
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
}

TEST_F(UiGridColumns, DescendantsChooseTheColumnClass)
{
    TaggedGrid grid;
    // The dataset is already open, so attaching the source makes the default columns at once,
    // through the overridden factories.
    grid.SetDataSource(&source_);
    ASSERT_EQ(grid.Columns().Count(), 3);
    EXPECT_NE(dynamic_cast<TaggedColumns*>(&grid.Columns()), nullptr);
    for (int i = 0; i < grid.Columns().Count(); ++i)
        EXPECT_NE(dynamic_cast<TaggedColumn*>(grid.Columns()[i]), nullptr);
    EXPECT_NE(dynamic_cast<TaggedColumn*>(grid.Columns().Add()), nullptr);

    // A grid shown without data is laid out all the same.
    TDBGrid empty;
    empty.resize(200, 100);
    empty.show();
    // Without data the grid keeps a minimum: the indicator and one blank column, the title and one
    // empty row.
    EXPECT_EQ(empty.ColCount(), 2);
    EXPECT_EQ(empty.FixedCols(), 1);
    EXPECT_EQ(empty.RowCount(), 2);
}

TEST_F(UiGridColumns, DatasetGoingAwayEmptiesTheGrid)
{
    grid_->Columns().RebuildColumns();
    source_.SetDataSet(nullptr);
    // Customised columns outlast their dataset, only losing their fields; default columns would
    // disappear with it.
    EXPECT_EQ(grid_->Columns().Count(), 3);
    EXPECT_EQ(grid_->Columns()[0]->Field(), nullptr);
    EXPECT_EQ(grid_->LinkedDataSet(), nullptr);
    // Painting and key handling must both cope with a null dataset. Getting through these two
    // calls is the check.
    grid_->grab();
    Key(Qt::Key_Down);
}

} // namespace
} // namespace tavix::ui::test
