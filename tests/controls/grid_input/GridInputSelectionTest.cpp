// The enhanced grid's record selection and keys: Shift ranges by keyboard
// and mouse, Ctrl+click, eoKeepSelection, the tab walk, appending at the
// end, ENTER like TAB, refused deletes, Space on a Boolean, and title
// buttons (the right-button column drag and a refusing OnCheckButton).
#include "GridInputFixture.h"

#include "platform/ui/DialogScript.h"

namespace tavix::controls::test {
namespace {

using Ids = std::set<int>;

// Drives the grid with keys and clicks and compares the selected IDs, the current record and the
// column afterwards. Selected() walks the dataset through the bookmarks and returns to the record
// it started from, so it can be called between two steps of one test. Where a test needs several
// setups it calls TearDown itself before building the next grid.
class GridInputSelection : public GridInputFixture {};

TEST_F(GridInputSelection, ShiftDownAndUpGrowAndShrinkTheRange)
{
    BuildWith(12, {TDBGridOption::dgMultiSelect});
    MoveTo(5);
    // Record 5 is the fixed end of the range. Three steps lead to 8 and select 5 to 8, the
    // starting record included.
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Current(), 8);
    EXPECT_EQ(Selected(), (Ids{5, 6, 7, 8}));
    // Going back towards the fixed end takes the record just left, 8, out of the range.
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Current(), 7);
    EXPECT_EQ(Selected(), (Ids{5, 6, 7}));
    // The test never switched eoKeepSelection on, so the grid has it from the start; it has to be
    // excluded below to see the other behaviour.
    Key(Qt::Key_Down);
    EXPECT_EQ(Selected(), (Ids{5, 6, 7})) << "eoKeepSelection keeps the range";
    grid_->SetExOptions(grid_->ExOptions().Exclude(TExOption::eoKeepSelection));
    // Extends the selection once more with the option off, so the plain move after it has
    // something to clear.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down);
    EXPECT_EQ(Selected(), Ids{}) << "without it a plain move resets the selection";
}

TEST_F(GridInputSelection, ClicksSelect)
{
    // Each case is a series of clicks with the IDs selected at its end. The act functions read
    // grid_ when they run, after the loop has built the grid.
    struct Case {
        const char* name;
        bool keepSelection;
        std::function<void()> act;
        Ids expected;
    };
    const Case cases[] = {
        {"Shift+click on 9 from 4", false,
         [this] {
             // Moving here selects nothing; it only sets the record from which the Shift+click
             // measures its range.
             MoveTo(4);
             Click(9, Qt::ShiftModifier);
         },
         Ids{4, 5, 6, 7, 8, 9}},
        {"Shift+click on 2 from 6", false,
         [this] {
             // The range also works upwards: clicking above the current record selects 2 to 6,
             // both ends included.
             MoveTo(6);
             Click(2, Qt::ShiftModifier);
         },
         Ids{2, 3, 4, 5, 6}},
        {"Ctrl+click adds one", false,
         [this] {
             Click(2);
             Click(4, Qt::ControlModifier);
         },
         Ids{2, 4}},
        {"Ctrl+click again removes it", false,
         [this] {
             Click(2);
             Click(4, Qt::ControlModifier);
             Click(4, Qt::ControlModifier);
         },
         Ids{2}},
        {"a plain click leaves only itself", false,
         [this] {
             Click(2);
             // The same two clicks as in the case below, where eoKeepSelection is on and gives {2,
             // 5} instead of {5}.
             Click(5);
         },
         Ids{5}},
        {"with eoKeepSelection a plain click adds", true,
         [this] {
             Click(2);
             Click(5);
         },
         Ids{2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildWith(12, {TDBGridOption::dgMultiSelect});
        // The option is set or removed explicitly in both branches, because a new grid already has
        // it on.
        TExOptions ex = grid_->ExOptions();
        if (c.keepSelection)
            ex.Include(TExOption::eoKeepSelection);
        else
            ex.Exclude(TExOption::eoKeepSelection);
        grid_->SetExOptions(ex);
        int changes = 0;
        grid_->OnChangeSelection = [&](TKVDBGrid&) { ++changes; };
        c.act();
        EXPECT_EQ(Selected(), c.expected);
        // The cases differ in their number of clicks, so only the fact of a report is checked, not
        // how many there were.
        EXPECT_GT(changes, 0);
        TearDown();
    }
}

TEST_F(GridInputSelection, KeysAtTheEdges)
{
    // TAB on the last column of record 3 lands on the first column of record 4.
    BuildWith(6, {TDBGridOption::dgMultiSelect, TDBGridOption::dgTabs});
    // The grid has three columns, so index 2 is the last one and TAB must wrap to the next record.
    MoveTo(3);
    grid_->SetSelectedIndex(2);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Current(), 4);
    EXPECT_EQ(grid_->SelectedIndex(), 0);
    TearDown();

    // Down at the end appends a record; with eoDisableInsert it does nothing.
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "eoDisableInsert" : "inserting allowed");
        if (disable)
            BuildWith(4, {}, {TExOption::eoDisableInsert});
        else
            BuildWith(4);
        // IDs run from 1, so 4 is the last of the four records and Down has nowhere to go without
        // appending.
        MoveTo(4);
        Key(Qt::Key_Down);
        if (disable) {
            EXPECT_EQ(dataSet_->State(), tavix::db::TDataSetState::dsBrowse);
            EXPECT_EQ(dataSet_->RecordCount(), 4);
        } else {
            EXPECT_EQ(dataSet_->State(), tavix::db::TDataSetState::dsInsert);
            // Drops the started record, so the dataset isn't torn down in the middle of an insert.
            dataSet_->Cancel();
        }
        TearDown();
    }

    // ENTER on the last column with eoDisableInsert: the first column of the same record.
    BuildWith(4, {}, {TExOption::eoDisableInsert, TExOption::eoENTERlikeTAB});
    MoveTo(2);
    grid_->SetSelectedIndex(2);
    Key(Qt::Key_Return);
    // Records 3 and 4 follow, and still the cursor stays on 2: with inserting disabled ENTER wraps
    // within the record.
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(grid_->SelectedIndex(), 0);
    EXPECT_EQ(dataSet_->State(), tavix::db::TDataSetState::dsBrowse);
    Key(Qt::Key_Return);
    EXPECT_EQ(grid_->SelectedIndex(), 1) << "ENTER steps like TAB";
    TearDown();

    // Ctrl+Delete with eoDisableDelete deletes nothing and asks nothing.
    {
        // No message is expected, and dgConfirmDelete is on. If the key got as far as deleting,
        // the question would appear and fail the test.
        tavix::ui::DialogScript dialogs;
        BuildWith(4, {TDBGridOption::dgConfirmDelete}, {TExOption::eoDisableDelete});
        MoveTo(2);
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(dataSet_->RecordCount(), 4);
        TearDown();
    }
}

TEST_F(GridInputSelection, SpaceTurnsANullBooleanTrue)
{
    // The usual numbered rows have no Boolean field, so the dataset is built here and BuildWith
    // gets -1 to leave it alone.
    dataSet_->FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet_->FieldDefs().Add("Flag", TFieldType::ftBoolean);
    dataSet_->Open();
    dataSet_->AppendRecord({Variant(1), Variant()});
    dataSet_->AppendRecord({Variant(2), Variant(true)});
    dataSet_->First();
    BuildWith(-1, {TDBGridOption::dgEditing}, {TExOption::eoBooleanAsCheckBox});
    source_.SetDataSet(dataSet_.get());
    grid_->SetDataSource(&source_);
    QApplication::processEvents();
    grid_->SetSelectedIndex(1);
    // The first Space must meet a null value; from true it would lead to false. The course checked
    // is null, true, false.
    ASSERT_TRUE(dataSet_->FieldByName("Flag")->IsNull());
    Key(Qt::Key_Space);
    EXPECT_TRUE(dataSet_->FieldByName("Flag")->AsBoolean());
    Key(Qt::Key_Space);
    EXPECT_FALSE(dataSet_->FieldByName("Flag")->AsBoolean());
}

TEST_F(GridInputSelection, TitleButtonsPressDragAndBeep)
{
    BuildWith(4, {TDBGridOption::dgColumnResize}, {TExOption::eoTitleButtons});
    std::vector<std::string> clicked;
    grid_->OnTitleClick = [&](tavix::ui::TCustomDBGrid&, tavix::ui::TColumn& column) {
        clicked.push_back(column.Field()->FieldName());
    };
    bool allow = true;
    // Captures allow by reference, so the test can refuse the button later without setting a new
    // handler.
    grid_->OnCheckButton = [&](TKVDBGrid&, int, tavix::db::TField*, bool& enabled) { enabled = allow; };
    QPoint name = grid_->CellRect(2, 0).center();

    // Press and release are sent apart, as the pressed state can only be seen between them. Column
    // 2 counts the indicator as 0, and -1 means that no title is pressed.
    QTest::mousePress(grid_->viewport(), Qt::LeftButton, {}, name);
    EXPECT_EQ(grid_->PressedTitleCol(), 2);
    EXPECT_TRUE(grid_->PressedLook());
    QTest::mouseRelease(grid_->viewport(), Qt::LeftButton, {}, name);
    EXPECT_EQ(grid_->PressedTitleCol(), -1);
    EXPECT_EQ(clicked, std::vector<std::string>{"Name"});
    EXPECT_EQ(beeping_->beeps, 0);

    allow = false;
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, name);
    // The fixture's grid overrides Beep to count, so the refusal can be checked without a sound.
    EXPECT_EQ(beeping_->beeps, 1) << "a refused title beeps";
    EXPECT_EQ(grid_->PressedTitleCol(), -1);

    // The right button drags the first column behind the third (the built-in
    // menu, which a right press would open first, switched off).
    grid_->SetExOptions(grid_->ExOptions().Exclude(TExOption::eoStandardPopup));
    QPoint from = grid_->CellRect(1, 0).center();
    // Ten pixels past the middle of the third column, so the drop falls behind it and not in
    // front.
    QPoint to = grid_->CellRect(3, 0).center() + QPoint(10, 0);
    QTest::mousePress(grid_->viewport(), Qt::RightButton, {}, from);
    // The drag goes in two steps, a short move away from the pressed point and then the move to
    // the target.
    QTest::mouseMove(grid_->viewport(), from + QPoint(10, 0));
    QTest::mouseMove(grid_->viewport(), to);
    QTest::mouseRelease(grid_->viewport(), Qt::RightButton, {}, to);
    QApplication::processEvents();
    // Moving the first of three columns behind the third shifts the others down by one: ID goes
    // from 0 to 2 and Name from 1 to 0.
    EXPECT_EQ(grid_->Columns().Items(2)->FieldName(), "ID");
    EXPECT_EQ(grid_->Columns().Items(0)->FieldName(), "Name");
}

} // namespace
} // namespace tavix::controls::test
