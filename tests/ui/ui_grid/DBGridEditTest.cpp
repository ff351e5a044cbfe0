// Editing through the data grid: the in-place editor's text reaches the
// field before the record is posted, Escape undoes the editor and then the
// record, Insert and Down at the end add records, and Ctrl+Delete asks
// through the dialog service before it deletes.
#include "ui/ui_grid/GridFixture.h"

#include "platform/ui/DialogScript.h"

#include <QListWidget>
#include <QToolButton>

namespace tavix::ui::test {
namespace {

class UiGridEdit : public GridFixture {
protected:
    void SetUp() override { Build(10); }
    TInplaceEdit* Editor() const { return grid_->InplaceEditor(); }
    // The editor pointer may be null, so it is tested first. The widget being visible and the
    // grid's EditorMode must agree; either alone would miss a half-closed editor.
    bool EditorShown() const { return Editor() && Editor()->isVisible() && grid_->EditorMode(); }
    // Looks up a record by ID and puts the cursor back by bookmark, so a test can check one record
    // while standing on another. The tests call it only after posting, and with an ID that exists,
    // since the result of Locate is not looked at.
    std::string NameOf(int id)
    {
        auto bookmark = dataSet_->GetBookmark();
        dataSet_->Locate("ID", Variant(id), {});
        std::string name = FieldText("Name");
        dataSet_->GotoBookmark(bookmark);
        return name;
    }
};

TEST_F(UiGridEdit, TypingOpensTheEditorAndDownPosts)
{
    Key(Qt::Key_Right);
    ASSERT_EQ(grid_->SelectedField(), dataSet_->FieldByName("Name"));
    // The first character opens the editor and replaces the cell's text, hence "Bob" and not "Name
    // 1Bob". It also puts the dataset in the edit state, while the field keeps its old value.
    Type("Bob");
    ASSERT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->text(), "Bob");
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    EXPECT_EQ(FieldText("Name"), "Name 1"); // not written yet
    // The order inside this key matters: the editor's text goes to the field, then the record is
    // posted, and only then does the cursor move.
    Key(Qt::Key_Down);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(RecNo(), 2);
    EXPECT_FALSE(EditorShown());
    EXPECT_EQ(NameOf(1), "Bob");
}

TEST_F(UiGridEdit, EnterWritesTheFieldAndF2Reopens)
{
    Key(Qt::Key_Right);
    Key(Qt::Key_F2);
    ASSERT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->text(), "Name 1");
    // With the editor open, End moves the caret within the text instead of the grid's cursor, so
    // the x is appended.
    Key(Qt::Key_End);
    Type("x");
    Key(Qt::Key_Return);
    EXPECT_FALSE(EditorShown());
    // Enter hands the text to the field but does not post, so the record is still being edited and
    // could still be cancelled.
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    EXPECT_EQ(FieldText("Name"), "Name 1x");
    Key(Qt::Key_F2);
    EXPECT_EQ(Editor()->text(), "Name 1x");
    dataSet_->Post();
    EXPECT_EQ(NameOf(1), "Name 1x");
}

TEST_F(UiGridEdit, ClickOnTheCurrentCellOpensTheEditor)
{
    // The first click only moves the cursor there; the second finds the cell already current and
    // opens the editor. Row 3 is the third record because row 0 holds the titles.
    Click(2, 3);
    EXPECT_FALSE(EditorShown());
    Click(2, 3);
    EXPECT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->text(), "Name 3");
    EXPECT_EQ(Editor()->geometry(), grid_->CellRect(2, 3));
}

TEST_F(UiGridEdit, EscapeUndoesTheEditorThenTheRecord)
{
    Key(Qt::Key_Right);
    Type("Xy");
    ASSERT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    // The first Escape restores and closes the editor but leaves the record in edit; the second
    // cancels the record.
    Key(Qt::Key_Escape);
    EXPECT_EQ(Editor()->text(), "Name 1");
    EXPECT_FALSE(EditorShown());
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    Key(Qt::Key_Escape);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(FieldText("Name"), "Name 1");
}

// The navigator's Cancel reaches the grid only through the dataset: the
// editor must show the field again, and the cancelled text must not come back
// when the record is edited and posted afterwards.
TEST_F(UiGridEdit, CancellingTheRecordOutsideTheGridDropsTheEditorsText)
{
    Key(Qt::Key_Right);
    Type("Cancelled");
    ASSERT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    dataSet_->Cancel();
    EXPECT_EQ(FieldText("Name"), "Name 1");
    ASSERT_TRUE(Editor());
    EXPECT_EQ(Editor()->text(), "Name 1");
    dataSet_->Edit();
    // Gives the post a change that has nothing to do with Name. Text still held by the editor
    // would be written along with it and show up under ID 101.
    dataSet_->FieldByName("ID")->SetAsInteger(101);
    dataSet_->Post();
    EXPECT_EQ(NameOf(101), "Name 1");
}

TEST_F(UiGridEdit, EscapeCancelsAnInsert)
{
    dataSet_->SetRecNo(4);
    Key(Qt::Key_Insert);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    ExpectCursorVisible();
    // Nothing was typed, so a single Escape is enough to cancel the record and return to number 4.
    Key(Qt::Key_Escape);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet_->RecordCount(), 10);
    EXPECT_EQ(RecNo(), 4);
}

TEST_F(UiGridEdit, InsertedRecordTakesTheEditorsValues)
{
    dataSet_->SetRecNo(4);
    Key(Qt::Key_Insert);
    Type("99");
    // Tab writes 99 to ID and moves on to Name. Up then posts, because the new record has values;
    // an untouched one would be dropped instead.
    Key(Qt::Key_Tab);
    Type("Inserted");
    Key(Qt::Key_Up);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet_->RecordCount(), 11);
    EXPECT_EQ(NameOf(99), "Inserted");
}

TEST_F(UiGridEdit, DownAtTheEndAppends)
{
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(dataSet_->Eof());
    ExpectCursorVisible();
    // The new record takes the last row in use, directly below the former last record.
    EXPECT_EQ(grid_->Row(), grid_->TitleOffset() + grid_->DataLink().RecordCount() - 1);

    // Down on the untouched new record keeps it; Up takes it away.
    Key(Qt::Key_Down);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    Key(Qt::Key_Up);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet_->RecordCount(), 10);
    EXPECT_EQ(RecNo(), 10);

    // A filled new record is posted by Down, which appends the next one.
    Key(Qt::Key_Down);
    Type("11");
    Key(Qt::Key_Down);
    // Ten records and the one just posted; the blank record now being inserted is not counted.
    EXPECT_EQ(dataSet_->RecordCount(), 11);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    ExpectCursorVisible();
}

TEST_F(UiGridEdit, NothingIsAppendedWhereEditingIsNotAllowed)
{
    dataSet_->SetReadOnly(true);
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert);
    Type("7");
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(FieldText("ID"), "10");
    // Made writable again so that the second half depends on the grid's option alone.
    dataSet_->SetReadOnly(false);

    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Exclude(TDBGridOption::dgEditing));
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert);
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet_->RecordCount(), 10);
}

TEST_F(UiGridEdit, ReadOnlyColumnRefusesTyping)
{
    grid_->Columns().RebuildColumns();
    // The dataset stays writable, so the refusal has to come from the column, before the dataset
    // enters the edit state.
    grid_->Columns()[1]->SetReadOnly(true);
    Key(Qt::Key_Right);
    Type("Q");
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(FieldText("Name"), "Name 1");
}

TEST_F(UiGridEdit, PickListChoiceReachesTheField)
{
    grid_->Columns().RebuildColumns();
    grid_->Columns()[1]->SetPickList({"Alpha", "Beta", "Gamma"});
    Key(Qt::Key_Right);
    Key(Qt::Key_F2);
    ASSERT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->EditStyle(), TEditStyle::esPickList);
    EXPECT_TRUE(Editor()->Button()->isVisible());
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Editor()->ListVisible());
    Editor()->ListBox()->setCurrentRow(1);
    // The key goes to the list box itself, not through the grid. Row 1 counts from zero, so it
    // picks Beta.
    QTest::keyClick(Editor()->ListBox(), Qt::Key_Return);
    EXPECT_FALSE(Editor()->ListVisible());
    EXPECT_EQ(Editor()->text(), "Beta");
    // The choice has so far reached only the editor's text. Moving down writes it to the field and
    // posts it, as with typed text.
    Key(Qt::Key_Down);
    EXPECT_EQ(NameOf(1), "Beta");
}

TEST_F(UiGridEdit, EllipsisButtonFiresItsEvent)
{
    grid_->Columns().RebuildColumns();
    grid_->Columns()[1]->SetButtonStyle(TColumnButtonStyle::cbsEllipsis);
    int clicks = 0;
    grid_->OnEditButtonClick = [&](TCustomDBGrid&) { ++clicks; };
    Key(Qt::Key_Right);
    Key(Qt::Key_F2);
    ASSERT_TRUE(EditorShown());
    QTest::mouseClick(Editor()->Button(), Qt::LeftButton);
    // Ctrl+Enter is the keyboard's way to press the button, so together with the mouse click the
    // event fires twice.
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiGridEdit, CtrlDeleteAsksBeforeDeleting)
{
    dataSet_->SetRecNo(3);
    {
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, SDeleteRecordQuestion, TModalResult::mrCancel);
        Key(Qt::Key_Delete, Qt::ControlModifier);
    }
    EXPECT_EQ(dataSet_->RecordCount(), 10);
    {
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, SDeleteRecordQuestion, TModalResult::mrOk);
        Key(Qt::Key_Delete, Qt::ControlModifier);
    }
    EXPECT_EQ(dataSet_->RecordCount(), 9);
    EXPECT_FALSE(dataSet_->Locate("ID", Variant(3), {}));
    ExpectCursorVisible();
}

TEST_F(UiGridEdit, CtrlDeleteWithoutConfirmationAsksNothing)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Exclude(TDBGridOption::dgConfirmDelete));
    DialogScript dialogs; // any dialog would fail the test
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dataSet_->RecordCount(), 9);
}

TEST_F(UiGridEdit, CtrlDeleteRemovesEverySelectedRecord)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    ClickRecord(2);
    // A Ctrl+click adds to the selection the plain click began. With 2, 5 and 7 selected the
    // question is the one for several records, and 10 - 3 leaves 7.
    ClickRecord(5, Qt::ControlModifier);
    ClickRecord(7, Qt::ControlModifier);
    {
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, SDeleteMultipleRecordsQuestion, TModalResult::mrOk);
        Key(Qt::Key_Delete, Qt::ControlModifier);
    }
    EXPECT_EQ(dataSet_->RecordCount(), 7);
    for (int id : {2, 5, 7})
        EXPECT_FALSE(dataSet_->Locate("ID", Variant(id), {})) << id;
    // The deleted records' bookmarks must leave the list as well, or it would refer to records
    // that are gone.
    EXPECT_EQ(grid_->SelectedRows().Count(), 0);
}

TEST_F(UiGridEdit, AlwaysShownEditorFollowsTheCursor)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgAlwaysShowEditor));
    Key(Qt::Key_Right);
    ASSERT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->text(), "Name 1");
    // The editor stays open across the move, so it must load the next record's text and shift to
    // its cell. Row 2 is the second record, below the titles.
    Key(Qt::Key_Down);
    EXPECT_TRUE(EditorShown());
    EXPECT_EQ(Editor()->text(), "Name 2");
    EXPECT_EQ(Editor()->geometry(), grid_->CellRect(2, 2));
    // Under this option Escape may undo the text but must not hide the editor.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(EditorShown());
}

TEST_F(UiGridEdit, LeavingTheGridDropsAnUntouchedInsert)
{
    QWidget window;
    // Both widgets need one window so that the focus can pass between them. Changing a widget's
    // parent hides it, which is why the grid is shown again below.
    grid_->setParent(&window);
    QLineEdit other(&window);
    other.move(0, 300);
    window.show();
    // Focus events are only delivered within the active window, so it is activated before
    // setFocus.
    QApplication::setActiveWindow(&window);
    grid_->show();
    grid_->setFocus();
    Key(Qt::Key_Insert);
    ASSERT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    other.setFocus();
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dataSet_->RecordCount(), 10);

    // An edit in progress reaches its field when the focus leaves.
    grid_->setFocus();
    Key(Qt::Key_Right);
    Type("Left");
    other.setFocus();
    // Leaving writes the editor's text to the field but does not post, so unlike the untouched
    // insert this record stays in edit.
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsEdit);
    EXPECT_EQ(FieldText("Name"), "Left");

    // Another window taking the focus is no exit: an untouched insert stays.
    dataSet_->Post();
    grid_->setFocus();
    Key(Qt::Key_Insert);
    QWidget otherWindow;
    otherWindow.show();
    QApplication::setActiveWindow(&otherWindow);
    otherWindow.setFocus();
    EXPECT_EQ(dataSet_->State(), TDataSetState::dsInsert);
    // Detached before window is destroyed, as it would delete the grid that grid_ still owns.
    grid_->setParent(nullptr);
}

} // namespace
} // namespace tavix::ui::test
