// How the enhanced grid answers the mouse and the keyboard: the pop-up menu
// and title buttons, fixed data columns, its own record selection (click,
// Ctrl+click, Shift ranges, keyboard ranges, indicator check boxes), hot
// tracking, the wheel, check-box and lookup cells, the keyboard rules, cell
// hints and the record-number hint while the scroll box is dragged.
#include "controls/KVDBGrid.h"

#include "controls/GridThemes.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusTipEvent>
#include <QToolTip>

namespace tavix::controls {

using tavix::db::TDataSet;
using tavix::db::TDataSetState;
using tavix::db::TField;
using tavix::db::TFieldType;
using tavix::ui::TColumn;
using tavix::ui::TDBGridOption;
using tavix::ui::TGridCoord;
using tavix::ui::TGridDrawState;

namespace {

// Turns mouse, wheel, key and tooltip events into record moves, selection changes and cell
// actions. A press records its state in fields (pressBookmark_, pressedCol_, rightDrag_) that the
// following move and release read and reset. Keyboard ranges use anchor_ and ranging_ in the same
// way, from one RowMove to the next. Selection changes go through SelectedRows(), which is asked
// about the current record, so the dataset has to stand on the right record first. What is not
// consumed here goes on to TCustomDBGrid.
const char DeleteKeyHint[] = "Press Ctrl+Del to delete the record.";

// Reduces a comparison of any size to -1, 0 or 1, so it can be compared with a one-record step or
// used as one.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

// --- Selection ---

bool TKVDBGrid::Selecting() const
{
    // Check boxes count as selecting even without multi-selection; CheckBoxSelect then keeps the
    // selection to one record.
    return multiSelect_ || exOptions_.Contains(TExOption::eoCheckBoxSelect);
}

bool TKVDBGrid::HighlightCell(int dataCol, int dataRow, const QString& value, TGridDrawState state)
{
    if (DataLink().Active() && Selecting() && SelectedRows().CurrentRowSelected())
        return true;
    return TCustomDBGrid::HighlightCell(dataCol, dataRow, value, state);
}

void TKVDBGrid::ChangeSelection()
{
    // The whole viewport is repainted because clearing or extending a selection can change rows
    // other than the current one.
    viewport()->update();
    if (OnChangeSelection)
        OnChangeSelection(*this);
}

void TKVDBGrid::ResetSelection()
{
    if (multiSelect_ && !exOptions_.Contains(TExOption::eoKeepSelection)) {
        SelectedRows().Clear();
        ChangeSelection();
    }
    // The range ends even when the selection is kept, so the next Shift move sets a new anchor.
    ranging_ = false;
}

// Moves the record and adjusts a Shift range on the way. The distance must be 1 or -1, since it is
// compared with a Sign result. With the anchor on record 5, Shift+Down selects 5 and 6, and again
// adds 7; Shift+Up from 7 then deselects 7 and stops on 6.
void TKVDBGrid::RowMove(int distance, Qt::KeyboardModifiers shift)
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet)
        return;
    BeginUpdate();
    try {
        bool selectAfter = false;
        if (multiSelect_) {
            if (!(shift & Qt::ShiftModifier)) {
                ResetSelection();
            } else if (!ranging_) {
                // The first Shift step selects the starting record before the move and the record
                // reached after it, so the range includes both ends.
                anchor_ = SelectedRows().CurrentRow();
                SelectedRows().SetCurrentRowSelected(true);
                ChangeSelection();
                ranging_ = true;
                selectAfter = true;
            } else if (Sign(SelectedRows().Compare(SelectedRows().CurrentRow(), anchor_)) == -distance) {
                // Moving back towards the anchor shrinks the range.
                SelectedRows().SetCurrentRowSelected(false);
                ChangeSelection();
            } else {
                selectAfter = true;
            }
        }
        // During an insert the distance is 0, so the row being inserted is not left for a
        // neighbour that the user did not ask for.
        dataSet->MoveBy(dataSet->State() == TDataSetState::dsInsert ? 0 : distance);
        if (selectAfter) {
            SelectedRows().SetCurrentRowSelected(true);
            ChangeSelection();
        }
    } catch (...) {
        // The update lock is released on this path too; otherwise an exception from the move would
        // leave BeginUpdate without its EndUpdate.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Down past the last record appends a new one, if the dataset and the grid's options allow it. The
// key is consumed in either case. The caller must have made sure that a dataset is linked, as
// KeyDown does.
void TKVDBGrid::NextRowMove(int& key, Qt::KeyboardModifiers shift)
{
    TDataSet* dataSet = LinkedDataSet();
    RowMove(1, shift);
    key = 0;
    if (dataSet->Eof() && dataSet->CanModify() && !ReadOnly() && Options().Contains(TDBGridOption::dgEditing) &&
        !exOptions_.Contains(TExOption::eoDisableInsert))
        AddRecordCommand();
}

// Looks for the next tab stop and crosses to the neighbouring record at the row's edge. It returns
// true only if the record changed; within a row it selects nothing and leaves Tab to the base.
// With five raw columns and an indicator offset of 1, Tab on column 4 reaches 5, moves to the next
// record and continues from column 1.
bool TKVDBGrid::TabWalk(bool forward)
{
    TDataSet* dataSet = LinkedDataSet();
    if (!multiSelect_ || !dataSet)
        return false;
    int start = Col();
    int col = start;
    bool moved = false;
    do {
        col += forward ? 1 : -1;
        // A second edge ends the walk, so one key press crosses at most one record boundary.
        if (col >= ColCount()) {
            if (moved)
                break;
            ResetSelection();
            dataSet->Next();
            moved = true;
            col = IndicatorOffset();
        } else if (col < IndicatorOffset()) {
            if (moved)
                break;
            ResetSelection();
            dataSet->Prior();
            moved = true;
            col = ColCount() - 1;
        }
    } while (!TabStops(col) && col != start);
    if (moved)
        SetSelectedIndex(RawToDataColumn(col));
    return moved;
}

void TKVDBGrid::CheckBoxSelect()
{
    if (!DataLink().Active() || !Selecting())
        return;
    if (!multiSelect_) {
        // Without multi-selection the boxes select one record at a time.
        bool was = SelectedRows().CurrentRowSelected();
        // The current record's state is saved across Clear so that the toggle below starts from
        // it. Ticking B while A is ticked leaves B alone; clicking B again leaves nothing ticked.
        // Without the restore, a ticked box could not be unticked.
        SelectedRows().Clear();
        SelectedRows().SetCurrentRowSelected(was);
    }
    SelectedRows().SetCurrentRowSelected(!SelectedRows().CurrentRowSelected());
    ChangeSelection();
}

// Selects the records from the one that was current before the press to the one clicked, both
// included. On entry the dataset must stand on the clicked record and pressBookmark_ must be set.
// Records are added to the selection and none are removed.
void TKVDBGrid::SelectRangeTo(TDataSet& dataSet)
{
    // Controls are disabled so that the grid does not follow the dataset through the range; both
    // ways out enable them again.
    dataSet.DisableControls();
    try {
        tavix::db::TBookmark clicked = dataSet.GetBookmark();
        dataSet.GotoBookmark(pressBookmark_);
        int direction = Sign(SelectedRows().Compare(clicked, pressBookmark_));
        // Zero means that the press did not change the record, so there is no range to walk.
        if (direction != 0) {
            for (;;) {
                SelectedRows().SetCurrentRowSelected(true);
                if (SelectedRows().Compare(dataSet.GetBookmark(), clicked) == 0)
                    break;
                // A move of 0 records means the dataset's end was reached, and stopping here keeps
                // the loop from running on without progress.
                if (dataSet.MoveBy(direction) == 0)
                    break;
            }
        }
        // Normally the walk already ends here; after an early stop this brings the user's record
        // back.
        dataSet.GotoBookmark(clicked);
    } catch (...) {
        // The bookmark serves one release; left in place, it would start a later range from an old
        // record.
        pressBookmark_.clear();
        dataSet.EnableControls();
        throw;
    }
    pressBookmark_.clear();
    dataSet.EnableControls();
    ChangeSelection();
}

// --- Mouse ---

void TKVDBGrid::Beep()
{
    QApplication::beep();
}

// Without a handler, each existing column's title can be pressed.
bool TKVDBGrid::CheckTitleButton(int dataCol)
{
    if (dataCol < 0 || dataCol >= Columns().Count())
        return false;
    bool enabled = true;
    if (OnCheckButton)
        OnCheckButton(*this, dataCol, Columns().Items(dataCol)->Field(), enabled);
    return enabled;
}

void TKVDBGrid::UpdatePressedLook(int x, int y)
{
    if (pressedCol_ < 0)
        return;
    TGridCoord cell = MouseCoord(x, y);
    // The pointer may leave the title while the button is held. The pressed look then goes away
    // and returns with the pointer, while pressedCol_ stays set until the release.
    bool look = viewport()->rect().contains(x, y) && cell.Y == 0 && cell.X == pressedCol_;
    if (look != pressedLook_) {
        pressedLook_ = look;
        InvalidateRow(0);
    }
}

void TKVDBGrid::ReleaseTitleButton()
{
    if (pressedCol_ < 0)
        return;
    pressedLook_ = false;
    pressedCol_ = -1;
    InvalidateRow(0);
}

// Handles a press in a fixed order: focus, column sizing, menus, title buttons, filter bar, then
// the move to the record and last the selection. The selection comes after the move because it
// works on the current record.
void TKVDBGrid::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet || dataSet->ControlsDisabled())
        return;
    // The focus the window gives back when it is active again, not the
    // focus of this moment: right after a message box has closed the window
    // may not be active yet, and the click that activates it still chooses
    // the cell. Only a focus taken elsewhere (a refusing editor) stops it.
    auto holdsFocus = [this] {
        const QWidget* focus = window()->focusWidget();
        return focus == this || (InplaceEditor() && focus == InplaceEditor());
    };
    if (!holdsFocus() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    // If the focus could not be taken, the press ends before it can move the record.
    if (!holdsFocus())
        return;
    bool active = DataLink().Active();
    if (multiSelect_ && active)
        pressBookmark_ = dataSet->GetBookmark();
    // A press on a column border is tested before the title handling, or starting to resize a
    // column would press its title button.
    if (Sizing(x, y)) {
        TCustomDBGrid::MouseDown(button, shift, x, y);
        return;
    }
    TGridCoord cell = MouseCoord(x, y);
    bool titles = Options().Contains(TDBGridOption::dgTitles);
    bool indicator = Options().Contains(TDBGridOption::dgIndicator);
    bool onTitle = titles && cell.Y == 0 && cell.X >= IndicatorOffset();
    bool corner = titles && indicator && cell.X == 0 && cell.Y == 0;
    if (exOptions_.Contains(TExOption::eoStandardPopup) && active &&
        (corner || (button == Qt::RightButton && cell.X >= IndicatorOffset() && !userPopup_))) {
        ShowStandardPopup(viewport()->mapToGlobal(QPoint(x, y)));
    } else if (button == Qt::RightButton && userPopup_ && !corner) {
        tavix::ui::RunPopupMenu(*userPopup_, viewport()->mapToGlobal(QPoint(x, y)));
        return;
    } else if (exOptions_.Contains(TExOption::eoTitleButtons) && active && onTitle) {
        if (button == Qt::RightButton && Options().Contains(TDBGridOption::dgColumnResize)) {
            // The right button drags columns as the left one does.
            rightDrag_ = true;
            button = Qt::LeftButton;
        } else if (button == Qt::LeftButton) {
            if (!CheckTitleButton(RawToDataColumn(cell.X))) {
                Beep();
                return;
            }
            pressedCol_ = cell.X;
            pressedLook_ = false;
            UpdatePressedLook(x, y);
            return;
        }
    }
    // Only the lowest kFilterBarHeight pixels of the title belong to the filter bar; a press above
    // them goes on to the base.
    if (exOptions_.Contains(TExOption::eoShowFilterBar) && onTitle &&
        y > CellRect(cell.X, 0).bottom() - kFilterBarHeight) {
        OpenFilterCombo(RawToDataColumn(cell.X));
        return;
    }
    // A raw column limit. With two fixed columns and an indicator offset of 1 it is 3, so raw
    // columns 1 and 2 are the fixed data columns.
    int fixedLimit = FixedCols() + IndicatorOffset();
    if (cell.X >= fixedLimit || !active || cell.X < IndicatorOffset()) {
        TCustomDBGrid::MouseDown(button, shift, x, y);
    } else if (indicator) {
        // A fixed data column moves the record, not the selected column.
        TCustomDBGrid::MouseDown(button, shift, 1, y);
    } else if (cell.Y >= TitleOffset()) {
        // Without an indicator column to redirect the press to, the record is moved directly: a
        // click on row 5 while row 3 is current moves by 2.
        dataSet->MoveBy(cell.Y - Row());
    }
    if (Options().Contains(TDBGridOption::dgColumnResize) && cell.Y >= 0 && cell.Y < TitleOffset())
        return;
    // A press on an indicator check box leaves the selection to its release,
    // which toggles it; selecting here too would undo every check-box click.
    bool checkBox = exOptions_.Contains(TExOption::eoCheckBoxSelect) && indicator && cell.X == 0;
    // By now the clicked record is the current one. Ctrl toggles it; a plain click selects it and
    // clears the others first, unless eoKeepSelection is set.
    if (button == Qt::LeftButton && multiSelect_ && DataLink().Active() && cell.Y >= TitleOffset() && !checkBox) {
        // A click ends a keyboard range, so the next Shift move anchors at the clicked record.
        ranging_ = false;
        if (shift & Qt::ControlModifier) {
            SelectedRows().SetCurrentRowSelected(!SelectedRows().CurrentRowSelected());
        } else {
            if (!exOptions_.Contains(TExOption::eoKeepSelection))
                SelectedRows().Clear();
            SelectedRows().SetCurrentRowSelected(true);
        }
        ChangeSelection();
    }
}

void TKVDBGrid::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y)
{
    if (rightDrag_)
        buttons |= Qt::LeftButton;
    TCustomDBGrid::MouseMove(buttons, shift, x, y);
    UpdatePressedLook(x, y);
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet || dataSet->ControlsDisabled())
        return;
    TGridCoord cell = MouseCoord(x, y);
    // Hot tracking moves the dataset itself to the row under the pointer. The comparison with
    // Row() avoids a move while the pointer stays in that row.
    if (exOptions_.Contains(TExOption::eoHotTrack) && DataLink().Active() && cell.X > 0 && cell.Y > 0 &&
        cell.Y != Row())
        dataSet->MoveBy(cell.Y - Row());
    // Repaints happen only when the pointer enters another cell. The old cell needs one only if it
    // was drawn hot, which hotDrawn_ records; the flag then starts afresh for the new cell.
    if (!(cell == hotCell_) && UseThemes() && groupings_->Count() == 0) {
        QRect old = hotRect_;
        hotRect_ = cell.X >= 0 && cell.Y >= 0 ? CellRect(cell.X, cell.Y) : QRect();
        if (hotDrawn_)
            viewport()->update(old);
        viewport()->update(hotRect_);
        hotCell_ = cell;
        hotDrawn_ = false;
    }
}

void TKVDBGrid::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TDataSet* dataSet = LinkedDataSet();
    // Comes first because the selection must be extended while the dataset still stands on the
    // record chosen by the press.
    if (multiSelect_ && (shift & Qt::ShiftModifier) && !pressBookmark_.empty() && dataSet)
        SelectRangeTo(*dataSet);
    if (pressedCol_ >= 0) {
        ReleaseTitleButton();
    } else if (rightDrag_) {
        rightDrag_ = false;
        button = Qt::LeftButton;
    }
    TGridCoord cell = MouseCoord(x, y);
    // The state must be normal, so a release that ends a column drag over the indicator does not
    // toggle a check box.
    if (exOptions_.Contains(TExOption::eoCheckBoxSelect) && Options().Contains(TDBGridOption::dgIndicator) &&
        cell.X == 0 && GridState() == tavix::ui::TGridState::gsNormal) {
        CheckBoxSelect();
    }
    int dataCol = RawToDataColumn(cell.X);
    // A click in a fixed data column is reported here and ends here. MouseDown does not select
    // such a column, so the column is taken from the mouse position.
    if (button == Qt::LeftButton && cell.Y >= TitleOffset() && dataCol >= 0 && dataCol < FixedCols() &&
        dataCol < Columns().Count() && GridState() == tavix::ui::TGridState::gsNormal) {
        CellClick(*Columns().Items(dataCol));
        return;
    }
    TCustomDBGrid::MouseUp(button, shift, x, y);
}

// Moves one record per call, however large the delta; a negative delta goes forward. The result is
// false if the dataset could not move.
bool TKVDBGrid::DoMouseWheel(int delta, Qt::KeyboardModifiers)
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || focusPolicy() == Qt::NoFocus)
        return false;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    return dataSet->MoveBy(delta < 0 ? 1 : -1) != 0;
}

void TKVDBGrid::CellClick(TColumn& column)
{
    TCustomDBGrid::CellClick(column);
    TField* field = column.Field();
    if (!DataLink().Active() || !field)
        return;
    if (field->DataType() == TFieldType::ftBoolean && exOptions_.Contains(TExOption::eoBooleanAsCheckBox)) {
        if (!CanEditModify())
            return;
        try {
            // A null counts as false, so the first click on an empty box sets it to true, and the
            // next one to false.
            field->SetAsBoolean(!(!field->IsNull() && field->AsBoolean()));
        } catch (const tavix::sys::Exception&) {
            // A field that throws while being read or set is emptied instead of passing the error
            // on.
            field->Clear();
        }
        // An open editor still holds the old value, so it is invalidated before the cell is
        // repainted.
        InvalidateEditor();
        viewport()->repaint(CellRect(Col(), Row()));
        return;
    }
    if (!exOptions_.Contains(TExOption::eoShowLookup) || ReadOnly() || !Options().Contains(TDBGridOption::dgEditing) ||
        column.ReadOnly() || field->ReadOnly())
        return;
    if (field->Lookup() || !column.PickList().isEmpty()) {
        // Queued, so the editor opens and drops its list down once the click is over.
        // Alt+Down goes where the keyboard is once F2 has opened the editor.
        QApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier));
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* target = QApplication::focusWidget();
                QKeyEvent drop(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
                QApplication::sendEvent(target ? target : this, &drop);
            },
            Qt::QueuedConnection);
    } else if (column.ButtonStyle() == tavix::ui::TColumnButtonStyle::cbsEllipsis) {
        // The editor has to be open before its button can be clicked.
        SetEditorMode(true);
        EditButtonClick();
    }
}

// --- Keyboard ---

void TKVDBGrid::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // The owner sees the key first and can swallow it by setting it to 0, which the next check
    // tests.
    if (OnKeyDown)
        OnKeyDown(*this, key, shift);
    TDataSet* dataSet = LinkedDataSet();
    if (key == 0 || !dataSet || !CanGridAcceptKey(key, shift))
        return;
    bool ctrl = shift & Qt::ControlModifier;
    bool rowSelect = Options().Contains(TDBGridOption::dgRowSelect);
    bool singleColumn = Columns().Count() <= 1;
    switch (key) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_End: case Qt::Key_Home: case Qt::Key_Up:
    case Qt::Key_Down:
        // The row colours belong to the visible positions.
        InvalidateGrid();
        break;
    default: break;
    }
    if (ctrl) {
        switch (key) {
        // These keys drop the selection but are not consumed; the base still makes the move.
        case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_End: case Qt::Key_Home: case Qt::Key_Up:
        case Qt::Key_Down: ResetSelection(); break;
        case Qt::Key_Left:
            if (FixedCols() > 0) {
                // Column indexes start at 0, so the number of fixed columns is also the index of
                // the first column that is not fixed.
                SetSelectedIndex(FixedCols());
                key = 0;
                return;
            }
            break;
        case Qt::Key_Delete:
            // The key is consumed even if deleting is not allowed, so the base does not get to
            // handle Ctrl+Delete on its own terms.
            key = 0;
            if (!exOptions_.Contains(TExOption::eoDisableDelete) && !ReadOnly() && dataSet->CanModify())
                DeleteRecordCommand();
            return;
        default: break;
        }
    } else {
        switch (key) {
        case Qt::Key_Space: {
            int index = SelectedIndex();
            if (exOptions_.Contains(TExOption::eoBooleanAsCheckBox) && index >= 0 && index < Columns().Count() &&
                SelectedField() && SelectedField()->DataType() == TFieldType::ftBoolean) {
                // Goes through CellClick so that the key toggles the box by the same rules as the
                // mouse.
                CellClick(*Columns().Items(index));
                key = 0;
                return;
            }
            break;
        }
        case Qt::Key_Home:
            if (FixedCols() > 0 && Columns().Count() > 1 && !rowSelect) {
                SetSelectedIndex(FixedCols());
                key = 0;
                return;
            }
            break;
        case Qt::Key_Left:
            // Keeps the selected column out of the fixed ones: with two fixed columns, Left on
            // column 2 is swallowed, while on column 3 it goes on.
            if (FixedCols() > 0 && !rowSelect && SelectedIndex() <= FixedCols()) {
                key = 0;
                return;
            }
            break;
        // Down is handled in each dataset state, as NextRowMove may have to append a record; Up is
        // handled below in browse state and otherwise goes to the base.
        case Qt::Key_Down: NextRowMove(key, shift); return;
        case Qt::Key_Insert:
            if (exOptions_.Contains(TExOption::eoDisableInsert)) {
                key = 0;
                return;
            }
            break;
        case Qt::Key_Delete:
            // Delete alone deletes nothing (a record goes with Ctrl+Delete,
            // after its question); it says which key does, where the
            // program shows its hints.
            if (dataSet->State() == TDataSetState::dsBrowse && !exOptions_.Contains(TExOption::eoDisableDelete) &&
                !ReadOnly() && dataSet->CanModify()) {
                QStatusTipEvent tip(DeleteKeyHint);
                QApplication::sendEvent(this, &tip);
                key = 0;
                return;
            }
            break;
        default: break;
        }
        if (dataSet->State() == TDataSetState::dsBrowse) {
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && exOptions_.Contains(TExOption::eoENTERlikeTAB)) {
                int next = SelectedIndex() + 1;
                if (next < Columns().Count()) {
                    SetSelectedIndex(next);
                } else {
                    // After the last column the walk continues at column 0, on a new record if one
                    // may be added and otherwise on the same one.
                    if (!exOptions_.Contains(TExOption::eoDisableInsert) && dataSet->CanModify())
                        AddRecordCommand();
                    SetSelectedIndex(0);
                }
                key = 0;
                return;
            }
            if (key == Qt::Key_Up) {
                RowMove(-1, shift);
                key = 0;
                return;
            }
        }
        bool insertable = dataSet->CanModify() && !ReadOnly() && Options().Contains(TDBGridOption::dgEditing);
        // These keys leave the current record or end the selecting, so the selection is dropped
        // before the base acts on them.
        if (((key == Qt::Key_Left || key == Qt::Key_Right) && rowSelect) ||
            ((key == Qt::Key_End || key == Qt::Key_Home) && (singleColumn || rowSelect)) || key == Qt::Key_Escape ||
            key == Qt::Key_PageUp || key == Qt::Key_PageDown || (key == Qt::Key_Insert && insertable)) {
            ResetSelection();
        } else if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(shift & Qt::AltModifier)) {
            // TabWalk returning false means that no record was crossed, and the base then handles
            // Tab within the row.
            if (TabWalk(key == Qt::Key_Tab && !(shift & Qt::ShiftModifier))) {
                key = 0;
                return;
            }
        }
    }
    // The base's handling, without firing the owner's handler a second time.
    TKeyEvent handler = std::move(OnKeyDown);
    OnKeyDown = nullptr;
    try {
        TCustomDBGrid::KeyDown(key, shift);
    } catch (...) {
        // The handler is put back before the exception leaves; otherwise the owner would receive
        // no further keys.
        OnKeyDown = std::move(handler);
        throw;
    }
    OnKeyDown = std::move(handler);
}

// --- Hints ---

void TKVDBGrid::VertScroll(tavix::ui::TScrollCode code, int pos)
{
    // The dataset follows the scroll box at once.
    if (code == tavix::ui::TScrollCode::scTrack)
        code = tavix::ui::TScrollCode::scPosition;
    // The base scrolls first, so the record number read below is the one scrolled to.
    TCustomDBGrid::VertScroll(code, pos);
    TDataSet* dataSet = LinkedDataSet();
    // A record number of 0 or less gives nothing to show.
    if (!exOptions_.Contains(TExOption::eoShowRecNo) || !dataSet || dataSet->RecNo() <= 0)
        return;
    int count = dataSet->RecordCount();
    if (OnGetRecordCount)
        OnGetRecordCount(*this, count);
    auto* label = static_cast<QLabel*>(recNoHint_);
    // The label is created once and reused; as a child of the grid it is deleted with it.
    if (!label) {
        label = new QLabel(this, Qt::ToolTip);
        label->setObjectName("RecNoHint");
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, tavix::ui::ToQColor(tavix::ui::clInfoBk));
        label->setPalette(palette);
        label->setMargin(2);
        recNoHint_ = label;
    }
    label->setText(QString("rec. %1 of %2").arg(dataSet->RecNo()).arg(count));
    label->adjustSize();
    QPoint at = QCursor::pos() + QPoint(8, 8);
    label->move(at);
    // Visibility is decided anew on each scroll, so the hint appears while the left button is held
    // and is hidden by a scroll that comes without it.
    label->setVisible(QApplication::mouseButtons() & Qt::LeftButton);
}

// Fills in the hint text and the cell's area, and returns whether the hint is needed, that is,
// whether the cell cuts off its text. A true result comes only with both outputs set.
bool TKVDBGrid::CellHint(QPoint pos, QString& text, QRect& area)
{
    text.clear();
    area = QRect();
    if (!exOptions_.Contains(TExOption::eoCellHint) && hintField_.isEmpty())
        return false;
    bool show = false;
    try {
        TGridCoord cell = MouseCoord(pos.x(), pos.y());
        int dataCol = RawToDataColumn(cell.X);
        if (!DataLink().Active() || cell.X < IndicatorOffset() || dataCol >= Columns().Count() || cell.Y < 0)
            return false;
        TKVDBColumn& column = *Columns().Items(dataCol);
        QRect rect = CellRect(cell.X, cell.Y);
        area = rect.adjusted(-1, -1, 1, 1);
        QFontMetrics metrics(font());
        if (cell.Y < TitleOffset()) {
            text = column.Title().Caption();
            return metrics.horizontalAdvance(text) >= column.Width();
        }
        TDataSet* dataSet = LinkedDataSet();
        int old = DataLink().ActiveRecord();
        // Points the data link at the row under the pointer so that the fields return that row's
        // values; with one title row, grid row 3 is buffer record 2. The dataset's own position
        // does not change, and the old record is restored on both paths, or the grid would go on
        // working with the wrong row.
        DataLink().SetActiveRecord(cell.Y - TitleOffset());
        try {
            TField* field = !hintField_.isEmpty() ? dataSet->FindField(hintField_.toStdString()) : column.Field();
            if (field)
                text = QString::fromStdString(field->IsBlob() ? field->AsString() : field->DisplayText());
            TKVHintInfo info;
            if (OnCellHint)
                OnCellHint(*this, column, text, info);
        } catch (...) {
            DataLink().SetActiveRecord(old);
            throw;
        }
        DataLink().SetActiveRecord(old);
        int width = metrics.horizontalAdvance(text);
        // Text of width 100 in a column of 80 needs a hint. If a column of 120 shows only 60
        // pixels, text of 70 needs one as well, while left-aligned text of 40 fits. Centred or
        // right-aligned text of 40 gets a hint, since part of it may lie in the hidden area.
        show = width >= column.Width() ||
               (rect.width() < column.Width() &&
                (width >= rect.width() || column.Alignment() != tavix::db::TAlignment::taLeftJustify));
    } catch (...) {
        show = false;  // any failure only costs the hint
    }
    return show;
}

bool TKVDBGrid::viewportEvent(QEvent* event)
{
    // The tooltip event is consumed even when there is no hint to show, and hideText then removes
    // the one left from the previous cell.
    if (event->type() == QEvent::ToolTip &&
        (exOptions_.Contains(TExOption::eoCellHint) || !hintField_.isEmpty())) {
        QString text;
        QRect area;
        if (CellHint(static_cast<QHelpEvent*>(event)->pos(), text, area))
            QToolTip::showText(viewport()->mapToGlobal(area.topLeft()), text, viewport(), area);
        else
            QToolTip::hideText();
        return true;
    }
    return TCustomDBGrid::viewportEvent(event);
}

} // namespace tavix::controls
