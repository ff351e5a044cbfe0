// The built-in pop-up menu: which items show and which are enabled, when a
// click opens it, and DeleteRecords with its two questions.
#include "GridInputFixture.h"

#include "platform/ui/DialogScript.h"

#include <QAction>
#include <QMenu>

namespace tavix::controls::test {
namespace {

using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

// Checks the menu by state and by use. Shown turns the 25 items into a string of 25 letters, so
// one comparison covers them all and a difference points to the item's position. The click and
// delete tests register their expected menus and questions with DialogScript before the action,
// because these are answered while the action runs.
class GridInputMenu : public GridInputFixture {
protected:
    // Visible items of the table of 25 ("v"), hidden ("-"), enabled ("e") or not.
    std::string Shown()
    {
        // Visibility and enabling are worked out by this call, so without it the string could show
        // the state before the last change of options.
        grid_->UpdateStandardPopup();
        std::string shown;
        for (int i = 0; i < 25; ++i) {
            QAction* item = grid_->StandardPopupItem(i);
            // A hidden item gives "-" whether enabled or not; "v" means visible but disabled.
            shown += !item->isVisible() ? '-' : item->isEnabled() ? 'e' : 'v';
        }
        return shown;
    }
};

TEST_F(GridInputMenu, ItemsFollowTheRules)
{
    BuildWith(5, {TDBGridOption::dgMultiSelect});
    ASSERT_EQ(grid_->StandardPopupItem(0)->text(), "Add record");
    ASSERT_EQ(grid_->StandardPopupItem(15)->text(), "Select record");
    // The item's action has a parent other than the main menu, which is how its place in the
    // sub-menu is told.
    EXPECT_NE(grid_->StandardPopupItem(15)->parent(), grid_->StandardPopupMenu()) << "in the sub-menu";
    EXPECT_EQ(grid_->StandardPopupItem(24)->text(), "Setup...");
    EXPECT_EQ(grid_->StandardPopupItem(3)->property("ImageIndex").toInt(), 3);
    // Image numbers are not item positions: item 3 has image 3, but item 5 has 4 and item 24 has
    // 18.
    EXPECT_EQ(grid_->StandardPopupItem(5)->property("ImageIndex").toInt(), 4);
    EXPECT_EQ(grid_->StandardPopupItem(24)->property("ImageIndex").toInt(), 18);

    // The set functions capture the fixture and read grid_ only when called, so they act on the
    // grid built in the loop and not on the one that exists while the table is made.
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* expected;
    };
    // The first row is the base for the others: items 0 to 4 enabled, 5 to 9 hidden, 10 and 11
    // disabled, 12 to 19 enabled, 20 to 24 hidden. Read against it, eoDisableInsert disables 0 and
    // 1, and eoLayout brings up 20 to 22. Editing disables 0 to 3 and 12 but enables 10 and 11.
    const Case cases[] = {
        {"no handlers", [] {}, "eeeee-----vveeeeeeee-----"},
        {"eoDisableInsert",
         [this] { grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoDisableInsert)); },
         "vveee-----vveeeeeeee-----"},
        {"eoLayout", [this] { grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoLayout)); },
         "eeeee-----vveeeeeeeeeee--"},
        {"print and setup handlers",
         [this] {
             // Between them the two handlers bring up items 5, 9, 23 and 24, which stay hidden as
             // long as nobody handles them.
             grid_->OnPrintData = [](TKVDBGrid&) {};
             grid_->OnSetupGrid = [](TKVDBGrid&) {};
         },
         "eeeeee---evveeeeeeee---ee"},
        {"editing",
         [this] { dataSet_->Edit(); },
         "vvvve-----eeveeeeeee-----"},
        {"read-only grid", [this] { grid_->SetReadOnly(true); }, "vvvve-----vveeeeeeee-----"},
    };
    // Positions:          0123456789012345678901234
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new grid, so options and handlers of the case before can't reach
        // it. The first pass removes the grid built at the top of the test.
        TearDown();
        BuildWith(5, {TDBGridOption::dgMultiSelect});
        c.set();
        EXPECT_EQ(Shown(), c.expected);
    }
}

TEST_F(GridInputMenu, ClicksThatOpenTheMenu)
{
    BuildWith(5);
    tavix::ui::DialogScript dialogs;
    // The menu is expected but no item is chosen. Pending falls to 0 only if it really opened
    // during the click.
    dialogs.ExpectPopupMenu("StandardPopupMenu", std::nullopt);
    QTest::mouseClick(grid_->viewport(), Qt::RightButton, {}, RowPoint(2));
    EXPECT_EQ(dialogs.Pending(), 0u) << "a right click on a data cell";

    QMenu own;
    own.setObjectName("OwnMenu");
    grid_->SetPopupMenu(&own);
    dialogs.ExpectPopupMenu("OwnMenu", std::nullopt);
    QTest::mouseClick(grid_->viewport(), Qt::RightButton, {}, RowPoint(2));
    EXPECT_EQ(dialogs.Pending(), 0u) << "the owner's menu takes over the right click";

    dialogs.ExpectPopupMenu("StandardPopupMenu", QString("Refresh"));
    int refreshed = 0;
    grid_->OnRefreshData = [&](TKVDBGrid&) { ++refreshed; };
    // The owner's menu is still set here, yet a left click on the corner cell opens the standard
    // one.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, grid_->CellRect(0, 0).center());
    EXPECT_EQ(refreshed, 1) << "the corner cell always opens it, and the chosen item runs";
}

TEST_F(GridInputMenu, DeleteRecordsAsksAndDeletesTheSelection)
{
    BuildWith(8, {TDBGridOption::dgMultiSelect, TDBGridOption::dgConfirmDelete});
    {
        // The block ends this script before the one named silent starts, so the two don't overlap.
        tavix::ui::DialogScript dialogs;
        for (int id : {2, 4, 6}) {
            MoveTo(id);
            // SelectRecord works on the current record, hence the move before it.
            grid_->SelectRecord();
        }
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Do you really want to delete 3 selected records?",
                              TModalResult::mrNo);
        grid_->DeleteRecords();
        EXPECT_EQ(dataSet_->RecordCount(), 8) << "No keeps them";
        // The same question with the same count shows that answering No kept the selection as well
        // as the records.
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Do you really want to delete 3 selected records?",
                              TModalResult::mrYes);
        grid_->DeleteRecords();
        EXPECT_EQ(dataSet_->RecordCount(), 5);
        dataSet_->First();
        std::set<int> left;
        while (!dataSet_->Eof()) {
            left.insert(Current());
            dataSet_->Next();
        }
        EXPECT_EQ(left, (std::set<int>{1, 3, 5, 7, 8}));

        // With a single record selected the wording changes to the singular. Record 1 is still the
        // first, so MoveTo works although IDs and positions no longer agree further down.
        MoveTo(1);
        grid_->SelectRecord();
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete a record?", TModalResult::mrYes);
        grid_->DeleteRecords();
        EXPECT_EQ(dataSet_->RecordCount(), 4);
    }
    // Without dgConfirmDelete nothing is asked.
    tavix::ui::DialogScript silent;
    grid_->SetOptions(grid_->Options().Exclude(TDBGridOption::dgConfirmDelete));
    // Nothing has been selected since the last delete, so only one record goes: 4 become 3. The
    // script expects no message, so a question would fail the test.
    grid_->DeleteRecords();
    EXPECT_EQ(dataSet_->RecordCount(), 3);
}

TEST_F(GridInputMenu, SelectAllAndRefreshKeepTheRecord)
{
    BuildWith(30, {TDBGridOption::dgMultiSelect});
    MoveTo(7);
    int changes = 0;
    // Set after the move, so that only the selection is counted. Selecting 30 records must report
    // one change, not 30.
    grid_->OnChangeSelection = [&](TKVDBGrid&) { ++changes; };
    grid_->SelectAllRecords();
    EXPECT_EQ(grid_->SelectedRows().Count(), 30);
    EXPECT_EQ(Current(), 7);
    EXPECT_EQ(changes, 1);
    grid_->UnselectAllRecords();
    EXPECT_EQ(grid_->SelectedRows().Count(), 0);
    // A record other than the first is used, because a refresh that lost its place would otherwise
    // go unnoticed.
    MoveTo(12);
    grid_->RefreshDataSet();
    EXPECT_TRUE(dataSet_->Active());
    EXPECT_EQ(Current(), 12);
}

} // namespace
} // namespace tavix::controls::test
