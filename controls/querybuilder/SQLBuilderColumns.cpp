// The builder's column grid: one column per ticked field, kept in step with
// the ticks on the design area, and the in-place editors that fill its rows
// (table, aggregate, sort order, conditions, grouping).
#include "controls/querybuilder/SQLBuilder.h"

#include "controls/querybuilder/SchemaPictures.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/GridCanvas.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTabWidget>

#include <initializer_list>
#include <iterator>

namespace tavix::controls {

namespace {

// Indexed by the row constants of the header, so the order must match them: RowTitles[4] is
// "Where" because rowWhere is 4. Entry 0 is blank, as the field row has no title.
const char* const RowTitles[] = {"", "Table", "Calculate", "Sort", "Where", "Grouping", "Having"};

// The entry text is also what CommitEditor stores in the cell and what ShowCellEditor looks up
// again, so changing an entry changes the cell values too.
QComboBox* ListEditor(QWidget* parent, const char* name, const QStringList& entries)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(entries);
    combo->hide();
    return combo;
}

} // namespace

// Starts with the title column and one empty field column, which SubItemCheck fills before it adds
// more. Six rows end at rowGrouping (5); rowHaving (6) is only reachable once CommitEditor raises
// the count to 7.
void TfrmKVSQLBuilder::CreateColumnGrid()
{
    sgColumnGrid = new ui::TStringGrid(tsColumns);
    sgColumnGrid->setObjectName(QStringLiteral("sgColumnGrid"));
    sgColumnGrid->SetColCount(2);
    sgColumnGrid->SetRowCount(6);
    sgColumnGrid->SetFixedCols(1);
    sgColumnGrid->SetFixedRows(1);
    sgColumnGrid->SetDefaultColWidth(100);
    sgColumnGrid->SetDefaultRowHeight(19);
    ui::TGridOptions options = sgColumnGrid->Options();
    options.Include(ui::TGridOption::goColSizing);
    // Columns can be dragged, so a column number does not identify a field for long; ColumnField
    // reads the field from the column itself.
    options.Include(ui::TGridOption::goColMoving);
    sgColumnGrid->SetOptions(options);
    // DrawGridCell paints every cell, because the title texts are not stored in the grid and the
    // grouping row holds "1" or "0" but shows a check box.
    sgColumnGrid->SetDefaultDrawing(false);
    sgColumnGrid->OnDrawCell = [this](ui::TCustomGrid&, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                                      ui::TGridDrawState) { DrawGridCell(col, row, canvas.Painter(), rect); };
    sgColumnGrid->OnSelectCell = [this](ui::TCustomGrid&, int col, int row, bool&) { ShowCellEditor(col, row); };
    // Opens the editor again on a click in the cell that is already current, for instance after a
    // commit has hidden it.
    sgColumnGrid->OnMouseUp = [this](ui::TCustomGrid&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        const ui::TGridCoord cell = sgColumnGrid->MouseCoord(x, y);
        if (cell.X == sgColumnGrid->Col() && cell.Y == sgColumnGrid->Row())
            ShowCellEditor(cell.X, cell.Y);
    };
    // An editor is placed once, at the cell's pixel position. After a scroll it would lie over
    // another cell, and after a column move FEditCol would name another field's column.
    sgColumnGrid->OnTopLeftChanged = [this](ui::TCustomGrid&) { HideEditors(); };
    sgColumnGrid->OnColumnMoved = [this](ui::TCustomGrid&, int, int) { HideEditors(); };
}

// Needs the grid from CreateColumnGrid: the editors are children of its viewport, so
// ShowCellEditor can use a cell's rectangle as their geometry unchanged.
void TfrmKVSQLBuilder::CreateEditors()
{
    QWidget* host = sgColumnGrid->viewport();
    cbTables = ListEditor(host, "cbTables", {});
    cbValues = ListEditor(host, "cbValues", {"", "Count", "Summa", "Maximum", "Minimum", "Average"});
    cbSorting = ListEditor(host, "cbSorting", {"", "Ascending", "Descending"});
    cbGroupBy = new QCheckBox(host);
    cbGroupBy->setObjectName(QStringLiteral("cbGroupBy"));
    cbGroupBy->hide();
    edWhere = new QLineEdit(host);
    edWhere->setObjectName(QStringLiteral("edWhere"));
    edWhere->hide();
    for (QComboBox* combo : {cbTables, cbValues, cbSorting})
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
            // The signal also fires when code changes the index, so FFillingEditor keeps filling
            // an editor from being taken for a user's choice.
            if (!FFillingEditor)
                CommitEditor(combo);
        });
    connect(cbGroupBy, &QCheckBox::toggled, this, [this] {
        if (!FFillingEditor)
            CommitEditor(cbGroupBy);
    });
    // No flag is needed here: setText does not emit editingFinished.
    connect(edWhere, &QLineEdit::editingFinished, this, [this] { CommitEditor(edWhere); });
}

// Where and Having share edWhere, so the widget alone does not tell the row; FEditRow does. The
// field row yields nullptr and therefore cannot be edited.
QWidget* TfrmKVSQLBuilder::EditorOfRow(int Row) const
{
    switch (Row) {
    case rowTable: return cbTables;
    case rowCalculate: return cbValues;
    case rowSort: return cbSorting;
    case rowWhere:
    case rowHaving: return edWhere;
    case rowGrouping: return cbGroupBy;
    default: return nullptr;
    }
}

// The title column and columns out of range also give nullptr, so callers can pass a grid position
// unchecked. The cast relies on SubItemCheck storing nothing but fields in this row.
TSchemaSubItem* TfrmKVSQLBuilder::ColumnField(int Col) const
{
    if (Col < 1 || Col >= sgColumnGrid->ColCount())
        return nullptr;
    return static_cast<TSchemaSubItem*>(sgColumnGrid->Objects(Col, rowField));
}

// Pass a real field: nullptr would match the empty column of a grid without fields and return 1.
int TfrmKVSQLBuilder::FindFieldColumn(const TSchemaSubItem* SubItem) const
{
    for (int col = 1; col < sgColumnGrid->ColCount(); ++col)
        if (ColumnField(col) == SubItem)
            return col;
    return -1;
}

void TfrmKVSQLBuilder::HideEditors()
{
    // Cleared before hiding, because hiding a focused edWhere can emit editingFinished;
    // CommitEditor then finds no cell and returns instead of running again.
    FEditCol = FEditRow = -1;
    for (QWidget* editor : std::initializer_list<QWidget*>{cbTables, cbValues, cbSorting, cbGroupBy, edWhere})
        editor->hide();
}

// Closes the gap by copying each later column one place left and dropping the last. With titles
// and three fields (count 4), removing column 2 copies column 3 into it and leaves a count of 3.
// Widths move along with their fields.
void TfrmKVSQLBuilder::RemoveFieldColumn(int Col)
{
    HideEditors();
    const int rows = sgColumnGrid->RowCount();
    for (int row = 0; row < rows; ++row) {
        sgColumnGrid->SetCells(Col, row, QString());
        sgColumnGrid->SetObjects(Col, row, nullptr);
    }
    // The only field column stays, empty.
    if (sgColumnGrid->ColCount() <= 2)
        return;
    for (int col = Col; col + 1 < sgColumnGrid->ColCount(); ++col) {
        for (int row = 0; row < rows; ++row) {
            sgColumnGrid->SetCells(col, row, sgColumnGrid->Cells(col + 1, row));
            sgColumnGrid->SetObjects(col, row, sgColumnGrid->Objects(col + 1, row));
        }
        sgColumnGrid->SetColWidths(col, sgColumnGrid->ColWidths(col + 1));
    }
    sgColumnGrid->SetColCount(sgColumnGrid->ColCount() - 1);
}

// Keeps "*" and single fields of an item mutually exclusive, then brings the grid in line with the
// tick. "*" is expected at index 0: ticking it unticks the entries from 1 up, while ticking
// another field unticks entry 0.
void TfrmKVSQLBuilder::SubItemCheck(TSchemaSubItem* SubItem)
{
    pcSQL->setCurrentWidget(tsColumns);
    TSchemaItem* item = SubItem->Item();
    if (SubItem->Checked()) {
        if (SubItem->Caption() == QLatin1String("*")) {
            for (int i = 1; i < item->SubItemCount(); ++i)
                item->GetSubItem(i)->SetChecked(false);
        } else if (TSchemaSubItem* first = item->GetSubItem(0); first && first != SubItem) {
            first->SetChecked(false);
        }
    }
    // Looked up after the unticking above, since removing a column renumbers those behind it. A
    // field whose column already agrees with its tick matches neither branch, so a repeated call
    // adds no duplicate.
    const int col = FindFieldColumn(SubItem);
    if (col >= 0 && !SubItem->Checked()) {
        RemoveFieldColumn(col);
    } else if (col < 0 && SubItem->Checked()) {
        // An empty last column is reused. The first field goes into column 1 with the count still
        // 2; the second finds column 1 taken, raises the count to 3 and goes into column 2.
        int last = sgColumnGrid->ColCount() - 1;
        if (ColumnField(last)) {
            sgColumnGrid->SetColCount(last + 2);
            ++last;
        }
        sgColumnGrid->SetObjects(last, rowField, SubItem);
        sgColumnGrid->SetCells(last, rowField, SubItem->Caption());
        sgColumnGrid->SetCells(last, rowTable, item->Caption());
    }
    sgColumnGrid->InvalidateGrid();
}

// The handler is told even during destruction, but the grid and editors are then left alone.
void TfrmKVSQLBuilder::AreaDeleteItem(TSchemaItem* Item)
{
    if (OnDeleteItem)
        OnDeleteItem(SchemaDesignArea, Item);
    if (FDestroying)
        return;
    // Runs from right to left, because RemoveFieldColumn shifts later columns left and a forward
    // loop would skip the one that moved into the gap.
    for (int col = sgColumnGrid->ColCount() - 1; col >= 1; --col)
        if (TSchemaSubItem* field = ColumnField(col); field && field->Item() == Item)
            RemoveFieldColumn(col);
    const int entry = cbTables->findText(Item->Caption());
    if (entry >= 0) {
        // Removing the current entry changes the combo's index, which would otherwise commit a
        // different table into the cell being edited.
        FFillingEditor = true;
        cbTables->removeItem(entry);
        FFillingEditor = false;
    }
    sgColumnGrid->InvalidateGrid();
}

// Leaves all editors hidden when the row has no editor, the column has no field or the cell is not
// visible. FEditCol and FEditRow are set only after the editor holds the cell's text.
void TfrmKVSQLBuilder::ShowCellEditor(int Col, int Row)
{
    HideEditors();
    QWidget* editor = EditorOfRow(Row);
    if (!editor || !ColumnField(Col) || Row >= sgColumnGrid->RowCount())
        return;
    const QRect cell = sgColumnGrid->CellRect(Col, Row);
    if (cell.isEmpty())
        return;
    const QString text = sgColumnGrid->Cells(Col, Row);
    FFillingEditor = true;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A text missing from the list gives -1, which leaves the combo without a selection.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
        combo->setGeometry(cell.adjusted(0, 0, 1, 1));
    } else if (editor == cbGroupBy) {
        cbGroupBy->setChecked(text == QLatin1String("1"));
        const QSize box = CheckBoxCell();
        // Centred with the same arithmetic as in DrawGridCell, so the live check box covers the
        // painted one.
        cbGroupBy->setGeometry(QRect(cell.center() - QPoint(box.width() / 2, box.height() / 2), box));
    } else {
        edWhere->setText(text);
        edWhere->setGeometry(cell.adjusted(0, 0, 1, 1));
    }
    FFillingEditor = false;
    FEditCol = Col;
    FEditRow = Row;
    editor->show();
    editor->raise();
    editor->setFocus();
}

void TfrmKVSQLBuilder::SetEditorCell(int Col, int Row, const QString& Text)
{
    sgColumnGrid->SetCells(Col, Row, Text);
    sgColumnGrid->InvalidateCell(Col, Row);
}

// Writes the editor's value to the cell it was opened for. A signal from an editor that does not
// belong to the current edit cell is ignored.
void TfrmKVSQLBuilder::CommitEditor(QWidget* Editor)
{
    if (FEditCol < 0 || EditorOfRow(FEditRow) != Editor)
        return;
    // Copied because HideEditors resets the members, and events handled while the message box is
    // open could lead there before the cell is written.
    const int col = FEditCol;
    const int row = FEditRow;
    if (auto* combo = qobject_cast<QComboBox*>(Editor)) {
        QString text = combo->currentText();
        TSchemaSubItem* field = ColumnField(col);
        // Any aggregate on "*" is refused: the combo returns to its blank entry, under the flag so
        // that this does not commit a second time, and the cell is stored empty.
        if (combo == cbValues && !text.isEmpty() && field && field->Caption() == QLatin1String("*")) {
            FFillingEditor = true;
            combo->setCurrentIndex(0);
            FFillingEditor = false;
            text.clear();
            ui::MessageDlg(QStringLiteral("You can not apply this aggregative function to *."),
                           ui::TMsgDlgType::mtWarning, {ui::TMsgDlgBtn::mbOK});
        }
        SetEditorCell(col, row, text);
    } else if (Editor == cbGroupBy) {
        SetEditorCell(col, row, cbGroupBy->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        sgColumnGrid->SetRowCount(cbGroupBy->isChecked() ? 7 : 6);
    } else {
        SetEditorCell(col, row, edWhere->text());
    }
    HideEditors();
    // A commit can also come from edWhere losing focus to another page; the grid must not claim
    // the focus then.
    if (pcSQL->currentWidget() == tsColumns)
        sgColumnGrid->setFocus();
}

// Pen and font are changed here, so the painter's state is saved and restored around each cell.
void TfrmKVSQLBuilder::DrawGridCell(int Col, int Row, QPainter& Painter, const QRect& Rect)
{
    const QPalette& pal = sgColumnGrid->palette();
    QFont bold = sgColumnGrid->font();
    bold.setBold(true);
    Painter.save();
    Painter.setPen(pal.color(QPalette::Text));
    const QRect text = Rect.adjusted(2, 2, -1, 0);
    if (Row == 0 && Col == 0) {
        // The corner stays empty.
    } else if (Row == 0) {
        Painter.setFont(bold);
        Painter.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter, sgColumnGrid->Cells(Col, Row));
    } else if (Col == 0) {
        Painter.setFont(bold);
        if (Row < int(std::size(RowTitles)))
            Painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromLatin1(RowTitles[Row]) + QLatin1Char(' '));
    } else if (Row == rowGrouping) {
        // An empty column gets no box, in line with ShowCellEditor, which opens no editor there.
        // Only "1" is drawn ticked; a cell never edited is empty and shows as unticked.
        if (ColumnField(Col)) {
            QStyleOptionButton option;
            const QSize box = CheckBoxCell();
            option.rect = QRect(Rect.center() - QPoint(box.width() / 2, box.height() / 2), box);
            option.state = QStyle::State_Enabled |
                           (sgColumnGrid->Cells(Col, Row) == QLatin1String("1") ? QStyle::State_On : QStyle::State_Off);
            sgColumnGrid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &Painter, sgColumnGrid);
        }
    } else {
        Painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, sgColumnGrid->Cells(Col, Row));
    }
    Painter.restore();
}

} // namespace tavix::controls
