// The data grid base: layout from the columns, the link's window of
// records as the grid's rows, painting with the active record switched per
// row, the cursor-shaped vertical scroll bar, keys, clicks and editing.
#include "platform/ui/CustomDBGrid.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QListWidget>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace tavix::ui {

using tavix::db::TBookmark;
using tavix::db::TDataSet;
using tavix::db::TDataSetState;
using tavix::db::TField;
using tavix::db::TFieldType;

namespace {

// Pixels. The widest mark in DrawIndicator, an arrow with a dot, reaches from centre - 4 to centre
// + 4, nine pixels, so a column narrower than that would cut it.
constexpr int kIndicatorWidth = 11;

// Paints another row's record: the link's active record is switched for the
// guard's lifetime and set back however the painting ends.
class ActiveRecordScope {
public:
    // The row counts from 0 within the link's buffered records, not in grid rows. old_ is read in
    // the initialiser list, before the body switches the record, and the link must outlive the
    // scope.
    ActiveRecordScope(TGridDataLink& link, int row) : link_(link), old_(link.ActiveRecord())
    {
        link_.SetActiveRecord(row);
    }
    ~ActiveRecordScope() { link_.SetActiveRecord(old_); }
    ActiveRecordScope(const ActiveRecordScope&) = delete;
    ActiveRecordScope& operator=(const ActiveRecordScope&) = delete;

private:
    TGridDataLink& link_;
    int old_;
};

// Types the in-place editor cannot show as one line of text.
bool IsNonTextType(TFieldType type)
{
    // CanEditModify refuses these types unless the field has an OnSetText handler to turn the
    // typed text into a value. A type not listed counts as text, so a new binary type has to be
    // added here.
    switch (type) {
    case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob: case TFieldType::ftMemo:
    case TFieldType::ftGraphic: case TFieldType::ftFmtMemo: case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary: case TFieldType::ftCursor:
    case TFieldType::ftADT: case TFieldType::ftArray: case TFieldType::ftReference: case TFieldType::ftDataSet:
    case TFieldType::ftOraBlob: case TFieldType::ftOraClob: case TFieldType::ftInterface:
    case TFieldType::ftIDispatch:
        return true;
    default:
        return false;
    }
}

// dx shifts left-aligned text only; dy is the top margin for all three alignments. QRect::right()
// is the last pixel inside, hence the + 1. In a cell from 0 to 99 with text 40 wide, right
// alignment gives x = 99 + 1 - 40 - 3 = 57, which leaves three pixels free, and centring gives
// (100 - 40) / 2 = 30.
void WriteText(TCanvas& canvas, const QRect& rect, int dx, int dy, const QString& text,
               tavix::db::TAlignment alignment)
{
    int x = rect.left() + dx;
    switch (alignment) {
    case tavix::db::TAlignment::taLeftJustify: break;
    case tavix::db::TAlignment::taRightJustify: x = rect.right() + 1 - canvas.TextWidth(text) - 3; break;
    case tavix::db::TAlignment::taCenter: x = rect.left() + (rect.width() - canvas.TextWidth(text)) / 2; break;
    }
    canvas.TextRect(rect, x, rect.top() + dy, text);
}

} // namespace

TCustomDBGrid::TCustomDBGrid(QWidget* parent)
    : TCustomGrid(parent), dataLink_(*this), bookmarks_(*this), titleFont_(font())
{
    fontColor_ = palette().color(QPalette::WindowText);
    titleFont_.SetColor(fontColor_);
    SetColor(palette().color(QPalette::Base));
    SetFixedColor(palette().color(QPalette::Button));
    // No layout yet: it would create the columns before a descendant's
    // CreateColumns can answer. The first layout comes with the data source,
    // the first option change or the first showing.
    ApplyOptions(dbOptions_);
    // The signal comes for every focus change in the application, and FocusChanged sorts out those
    // that leave this grid. The handle is kept so that the destructor can cut this one connection
    // itself.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TCustomDBGrid::~TCustomDBGrid()
{
    // The flag comes first: letting go of the data source can call back into LinkActive or
    // DataChanged, which then return at once instead of laying out a grid that is going away. The
    // focus connection is cut by hand because QObject would drop it only after the grid's own
    // members are destroyed.
    destroying_ = true;
    disconnect(focusConnection_);
    dataLink_.SetDataSource(nullptr);
}

void TCustomDBGrid::SetDataSource(tavix::db::TDataSource* value)
{
    if (value == dataLink_.DataSource())
        return;
    // Bookmarks belong to the dataset that made them, so they go before the link turns to another
    // source. LinkActive is called here in any case, so the grid lays itself out anew whether or
    // not the link reports a change, as between two closed sources.
    bookmarks_.Clear();
    dataLink_.SetDataSource(value);
    LinkActive(dataLink_.Active());
}

TDataSet* TCustomDBGrid::LinkedDataSet() const
{
    return dataLink_.Active() ? dataLink_.DataSet() : nullptr;
}

std::unique_ptr<TDBGridColumns> TCustomDBGrid::CreateColumns()
{
    return std::make_unique<TDBGridColumns>(*this);
}

TDBGridColumns& TCustomDBGrid::Columns()
{
    // Created on first use, when the object is complete and a descendant's CreateColumns is the
    // one that runs. Code that must not create the list, such as SelectedField, MouseUp and
    // ColWidthsChanged, tests columns_ directly instead of calling this.
    if (!columns_)
        columns_ = CreateColumns();
    return *columns_;
}

void TCustomDBGrid::SetOptions(TDBGridOptions value)
{
    if (value == dbOptions_)
        return;
    // Worked out before ApplyOptions overwrites dbOptions_. The bookmarks are then cleared
    // directly, because ClearSelection would skip them once dgMultiSelect is gone from the
    // options.
    bool multiOff = dbOptions_.Contains(TDBGridOption::dgMultiSelect) && !value.Contains(TDBGridOption::dgMultiSelect);
    ApplyOptions(value);
    if (multiOff) {
        bookmarks_.Clear();
        selecting_ = false;
    }
    LayoutChanged();
}

void TCustomDBGrid::ApplyOptions(TDBGridOptions value)
{
    dbOptions_ = value;
    TGridOptions grid;
    if (value.Contains(TDBGridOption::dgColLines))
        grid.Include(TGridOption::goFixedVertLine).Include(TGridOption::goVertLine);
    if (value.Contains(TDBGridOption::dgRowLines))
        grid.Include(TGridOption::goFixedHorzLine).Include(TGridOption::goHorzLine);
    if (value.Contains(TDBGridOption::dgColumnResize))
        grid.Include(TGridOption::goColSizing).Include(TGridOption::goColMoving);
    if (value.Contains(TDBGridOption::dgTabs))
        grid.Include(TGridOption::goTabs);
    // Row selection wins over editing: with dgRowSelect, dgEditing and dgAlwaysShowEditor all set,
    // the base gets goRowSelect and neither editor option. dbOptions_ still holds dgEditing, so
    // the keys that insert or append a record go on working.
    if (value.Contains(TDBGridOption::dgRowSelect)) {
        grid.Include(TGridOption::goRowSelect);
    } else {
        if (value.Contains(TDBGridOption::dgEditing))
            grid.Include(TGridOption::goEditing);
        if (value.Contains(TDBGridOption::dgAlwaysShowEditor))
            grid.Include(TGridOption::goAlwaysShowEditor);
    }
    TCustomGrid::SetOptions(grid);
}

void TCustomDBGrid::showEvent(QShowEvent* event)
{
    TCustomGrid::showEvent(event);
    if (!laidOut_)
        LayoutChanged();
}

void TCustomDBGrid::SetTitleFont(const TFont& value)
{
    titleFont_ = value;
    LayoutChanged();
}

void TCustomDBGrid::SetFont(const TFont& value)
{
    // The colour is kept apart because a widget's QFont has none. A change of colour alone need
    // not raise a FontChange event, so the layout is asked for here as well as in changeEvent.
    fontColor_ = value.Color();
    setFont(value);
    LayoutChanged();
}

void TCustomDBGrid::changeEvent(QEvent* event)
{
    TCustomGrid::changeEvent(event);
    if (event->type() == QEvent::FontChange && !destroying_)
        LayoutChanged();
}

int TCustomDBGrid::SelectedIndex() const
{
    return RawToDataColumn(Col());
}

void TCustomDBGrid::SetSelectedIndex(int value)
{
    // MoveCol clamps the index and steps over hidden columns, so the column reached can differ
    // from the one asked for. It also hands pending editor text to the old column's field first.
    MoveCol(DataToRawColumn(value), 0);
}

TField* TCustomDBGrid::SelectedField() const
{
    // The cursor can stand on a raw column that has no TColumn: with an empty column list the grid
    // still keeps one data column, so the index is 0 while the count is 0, and the result is null.
    int index = SelectedIndex();
    if (!columns_ || index < 0 || index >= columns_->Count())
        return nullptr;
    return columns_->Items(index)->Field();
}

void TCustomDBGrid::SetSelectedField(TField* value)
{
    if (!value || !columns_)
        return;
    // When several columns show the same field, the first one is selected. A field that no column
    // shows leaves the cursor where it is.
    for (int i = 0; i < columns_->Count(); ++i)
        if (columns_->Items(i)->Field() == value) {
            SetSelectedIndex(i);
            return;
        }
}

// --- Layout ---

void TCustomDBGrid::BeginLayout()
{
    ++layoutLock_;
}

void TCustomDBGrid::EndLayout()
{
    // Begin and End calls nest, and the outermost EndLayout does the work. The counter stays at 1
    // while InternalLayout runs, so a LayoutChanged raised from inside goes to 2 and back without
    // a second layout. It is also lowered when the layout throws; otherwise no later call would
    // find it at 1 and the grid would stop laying itself out.
    if (layoutLock_ != 1) {
        --layoutLock_;
        return;
    }
    try {
        InternalLayout();
    } catch (...) {
        --layoutLock_;
        throw;
    }
    --layoutLock_;
}

void TCustomDBGrid::LayoutChanged()
{
    if (destroying_)
        return;
    BeginLayout();
    EndLayout();
}

int TCustomDBGrid::VisibleDataRowCount() const
{
    // Counts whole rows, at least one even in a viewport too small for it, so the link gets a
    // buffer of at least one record. With a height of 200, a title of 20, rows of 18 and lines of
    // 1, it gives 200 - 21 = 179 and 179 / 19 = 9 rows.
    int lines = dbOptions_.Contains(TDBGridOption::dgRowLines) ? GridLineWidth() : 0;
    int available = viewport()->height();
    if (dbOptions_.Contains(TDBGridOption::dgTitles) && RowCount() > 0)
        available -= RowHeights(0) + lines;
    int extent = std::max(DefaultRowHeight() + lines, 1);
    return std::max(available / extent, 1);
}

void TCustomDBGrid::InternalLayout()
{
    if (destroying_ || inLayout_)
        return;
    // The base calls back while counts and widths are being set. With this flag up,
    // ColWidthsChanged does not write widths into the columns, SizeChanged leaves the rows alone
    // and CurrentChanged does not report a column as entered.
    inLayout_ = true;
    laidOut_ = true;
    try {
        bool editing = EditorMode();
        HideEditor();
        TDBGridColumns& columns = Columns();
        // Default columns follow the dataset: they are built from it while the link is active and
        // parked while it is not. Columns in another state are left as they were set up.
        if (columns.State() == TDBGridColumnsState::csDefault) {
            if (dataLink_.Active())
                columns.BuildDefaultColumns();
            else
                columns.ParkDefaultColumns();
        }
        // Fields are looked up again: the dataset may have made new ones.
        columns.ForgetFields();
        // An empty column list still gets one data column, which gives the cursor a place outside
        // the fixed ones. With the indicator in raw column 0, that makes two columns in all.
        SetColCount(IndicatorOffset() + std::max(columns.Count(), 1));
        SetFixedCols(IndicatorOffset());
        SetDefaultRowHeight(QFontMetrics(font()).height() + 4);
        if (dbOptions_.Contains(TDBGridOption::dgTitles)) {
            // The title row is as high as the tallest font among the grid's title font and those
            // of the columns' titles, plus 4 pixels: heights of 13 and 16 give 20.
            int title = QFontMetrics(titleFont_).height();
            for (int i = 0; i < columns.Count(); ++i)
                title = std::max(title, QFontMetrics(columns.Items(i)->Title().Font()).height());
            SetRowHeights(0, title + 4);
        }
        SetColumnAttributes();
        // The heights must be settled before this call, because UpdateRowCount gets its number
        // from VisibleDataRowCount, which reads both the title row's height and the default row
        // height.
        UpdateRowCount();
        SetFixedRows(TitleOffset());
        SetTopRow(TitleOffset());
        if (Col() < IndicatorOffset())
            MoveCurrent(IndicatorOffset(), Row(), false);
        // A negative width marks a hidden column, here as in MoveCol and Tab. The search goes
        // right first, then left, and with no shown column at all the cursor stays put.
        if (ColWidths(Col()) < 0) {
            // The current column was hidden: the cursor goes to the next shown one.
            int next = NextVisibleCol(Col(), 1);
            if (next < 0)
                next = NextVisibleCol(Col(), -1);
            if (next >= 0)
                MoveCurrent(next, Row(), false);
        }
        UpdateActive();
        UpdateScrollBars();
        inLayout_ = false;
        if (editing || TCustomGrid::Options().Contains(TGridOption::goAlwaysShowEditor))
            ShowEditor();
    } catch (...) {
        inLayout_ = false;
        throw;
    }
    viewport()->update();
}

void TCustomDBGrid::SetColumnAttributes()
{
    TDBGridColumns& columns = Columns();
    if (dbOptions_.Contains(TDBGridOption::dgIndicator))
        SetColWidths(0, kIndicatorWidth);
    for (int i = 0; i < columns.Count(); ++i)
        SetColWidths(DataToRawColumn(i), columns.Items(i)->Width());
    // The data column kept for an empty list has no TColumn to take a width from, so it gets the
    // grid's default.
    if (columns.Count() == 0)
        SetColWidths(IndicatorOffset(), DefaultColWidth());
}

void TCustomDBGrid::ColWidthsChanged()
{
    TCustomGrid::ColWidthsChanged();
    if (inLayout_ || !columns_)
        return;
    // The user sized a column: the column keeps the width.
    inLayout_ = true;
    // SetWidth may ask for a new layout, and with inLayout_ set InternalLayout returns at once, so
    // the loop works on a stable grid. The second bound covers a column list that is longer than
    // the grid at the moment. Negative widths, which mean hidden, are not written back.
    for (int i = 0; i < columns_->Count() && DataToRawColumn(i) < ColCount(); ++i) {
        int width = ColWidths(DataToRawColumn(i));
        if (width >= 0 && width != columns_->Items(i)->Width())
            columns_->Items(i)->SetWidth(width);
    }
    inLayout_ = false;
}

void TCustomDBGrid::UpdateRowCount()
{
    if (inUpdateRowCount_)
        return;
    // Resizing the buffer or the rows can lead back here through SizeChanged, Scroll or
    // DataChanged; the flag turns such a nested call into nothing.
    inUpdateRowCount_ = true;
    int rows = VisibleDataRowCount();
    if (dataLink_.Active()) {
        // The buffer is sized first, since the number of records it holds is read right after.
        // With room for 9 rows, 4 records and a title row, the grid gets 1 + 4 = 5 rows. An empty
        // dataset still gets one data row.
        dataLink_.SetBufferCount(rows);
        SetRowCount(TitleOffset() + std::max(dataLink_.RecordCount(), 1));
    } else {
        SetRowCount(TitleOffset() + 1);
    }
    SetFixedRows(TitleOffset());
    inUpdateRowCount_ = false;
}

void TCustomDBGrid::UpdateActive()
{
    if (!dataLink_.Active())
        return;
    // Record 3 of the window stands in grid row 4 when titles are shown. The clamp covers moments
    // when the link and the rows are out of step. It needs at least one row below the fixed ones,
    // which UpdateRowCount provides, since std::clamp requires its lower bound not to exceed the
    // upper.
    int row = std::clamp(TitleOffset() + dataLink_.ActiveRecord(), FixedRows(), RowCount() - 1);
    if (row != Row()) {
        if (!TCustomGrid::Options().Contains(TGridOption::goAlwaysShowEditor))
            HideEditor();
        MoveCurrent(Col(), row, false);
    }
}

void TCustomDBGrid::SizeChanged()
{
    TCustomGrid::SizeChanged();
    if (destroying_ || inLayout_)
        return;
    // A new height changes how many records fit, so the buffer and the row count come first; the
    // cursor row and the scroll bar's page are worked out from them.
    UpdateRowCount();
    UpdateActive();
    UpdateVertScrollBar();
    viewport()->update();
}

// --- Link events ---

void TCustomDBGrid::LinkActive(bool value)
{
    if (destroying_)
        return;
    if (!value)
        HideEditor();
    bookmarks_.LinkActive(value);
    // The anchors are bookmarks from the dataset as it was open before. Kept over a close or a
    // change of source, they would make the next Shift selection start from a record that may no
    // longer exist.
    selecting_ = false;
    selectionAnchor_.clear();
    clickAnchor_.clear();
    LayoutChanged();
    UpdateVertScrollBar();
}

void TCustomDBGrid::DataChanged()
{
    if (destroying_)
        return;
    UpdateRowCount();
    UpdateVertScrollBar();
    UpdateActive();
    // The editor is reloaded only when the user has typed nothing yet and the field's text really
    // differs, so a refresh of the data does not wipe out text that has not reached the field.
    if (EditorMode()) {
        TField* field = SelectedField();
        if (!dataLink_.Modified() && field && QString::fromStdString(field->Text()) != editText_)
            InvalidateEditor();
    }
    viewport()->update();
}

void TCustomDBGrid::Scroll(int)
{
    if (destroying_)
        return;
    // The rows are counted again when the active record lies below the last row or the buffer
    // holds another number of records than the grid shows, for example 6 records against 5 data
    // rows. The distance passed in is not used, because the whole viewport is repainted.
    if (dataLink_.ActiveRecord() >= RowCount() - TitleOffset() || RowCount() - TitleOffset() != dataLink_.RecordCount())
        UpdateRowCount();
    UpdateVertScrollBar();
    UpdateActive();
    if (EditorMode())
        InvalidateEditor();
    viewport()->update();
}

void TCustomDBGrid::RecordChanged(TField* field)
{
    if (destroying_)
        return;
    viewport()->update();
    // A null field means that any field may have changed. The comparison with editText_ matters
    // when UpdateData itself has just written the text: the field then reports a change, the texts
    // are equal, and the editor keeps its caret and selection.
    TField* selected = SelectedField();
    if (EditorMode() && selected && (!field || field == selected) &&
        QString::fromStdString(selected->Text()) != editText_) {
        InvalidateEditor();
        if (InplaceEditor())
            InplaceEditor()->deselect();
    }
}

void TCustomDBGrid::UpdateData()
{
    // The end of an edit's path: CanEditModify puts the dataset into editing, SetEditText collects
    // the typed text in editText_, and here it goes to the field of the current column. An
    // exception from SetText passes on to the caller, so a column or record change that began with
    // UpdateRecord does not go ahead.
    if (TField* field = SelectedField())
        field->SetText(editText_.toStdString());
}

void TCustomDBGrid::EditingChanged()
{
    if (destroying_)
        return;
    viewport()->update();
}

void TCustomDBGrid::FocusFieldControl(TField* field)
{
    SetSelectedField(field);
    setFocus(Qt::OtherFocusReason);
}

// --- Painting ---

bool TCustomDBGrid::HighlightCell(int, int, const QString&, TGridDrawState state)
{
    // CurrentRowSelected asks about the link's active record, so the answer fits the painted row
    // only while DrawCell holds its ActiveRecordScope. A marked row is highlighted in every data
    // cell and without focus. Otherwise a selected cell needs the focus, in the grid or its
    // editor, or dgAlwaysShowSelection.
    if (dbOptions_.Contains(TDBGridOption::dgMultiSelect) && dataLink_.Active() && bookmarks_.CurrentRowSelected())
        return true;
    bool focused = hasFocus() || (InplaceEditor() && InplaceEditor()->hasFocus());
    return state.Contains(TGridDrawStateItem::gdSelected) &&
           (dbOptions_.Contains(TDBGridOption::dgAlwaysShowSelection) || focused);
}

void TCustomDBGrid::DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state)
{
    // Both numbers are negative for fixed cells: a negative dataRow is the title row, a negative
    // dataCol the indicator. Titles are tested first, so the corner cell, negative in both, is
    // just filled.
    int dataCol = RawToDataColumn(col);
    int dataRow = row - TitleOffset();
    TDBGridColumns& columns = Columns();
    TColumn* column = dataCol >= 0 && dataCol < columns.Count() ? columns.Items(dataCol) : nullptr;
    if (dataRow < 0) {
        // Title row.
        if (!column) {
            canvas.FillRect(rect);
            return;
        }
        canvas.SetBrushColor(column->Title().Color());
        canvas.SetFont(column->Title().Font());
        WriteText(canvas, rect, 2, 2, column->Title().Caption(), column->Title().Alignment());
        return;
    }
    if (dataCol < 0) {
        canvas.FillRect(rect);
        DrawIndicator(canvas, rect, dataRow);
        return;
    }
    // This also paints the row that is kept for an empty dataset and the column that is kept for
    // an empty column list.
    if (!column || !dataLink_.Active() || dataRow >= dataLink_.RecordCount()) {
        canvas.SetBrushColor(Color());
        canvas.FillRect(rect);
        return;
    }
    // From here to the end of the method, field reads give the values of the painted row. The
    // scope has to cover the drawing handlers at the bottom too, as they read the same fields.
    ActiveRecordScope scope(dataLink_, dataRow);
    TField* field = column->Field();
    QString value;
    if (field) {
        try {
            value = QString::fromStdString(field->DisplayText());
        } catch (const tavix::sys::Exception&) {
            // A value that cannot be shown leaves the cell empty rather than stopping the painting.
            value.clear();
        }
    }
    bool highlight = HighlightCell(col, row, value, state);
    // The font goes in before the highlight colours because it carries a colour of its own, which
    // would replace the highlighted text colour if it were set afterwards.
    canvas.SetFont(column->Font());
    if (highlight) {
        canvas.SetBrushColor(palette().color(QPalette::Highlight));
        canvas.SetFontColor(palette().color(QPalette::HighlightedText));
    } else {
        canvas.SetBrushColor(column->Color());
    }
    // The default text comes first, so handlers paint over it. With DefaultDrawing off they still
    // find the font and brush set up above. DrawDataCell is called for default columns only,
    // DrawColumnCell for both kinds.
    if (DefaultDrawing())
        WriteText(canvas, rect, 2, 2, value, column->Alignment());
    if (columns.State() == TDBGridColumnsState::csDefault)
        DrawDataCell(canvas, rect, field, state);
    DrawColumnCell(canvas, rect, dataCol, *column, state);
}

void TCustomDBGrid::DrawIndicator(TCanvas& canvas, const QRect& rect, int dataRow)
{
    if (!dataLink_.Active() || dataRow >= dataLink_.RecordCount())
        return;
    // Taken before the scope below switches the active record; read inside it, the comparison
    // would be true for every row.
    bool current = dataRow == dataLink_.ActiveRecord();
    bool selected = false;
    if (dbOptions_.Contains(TDBGridOption::dgMultiSelect)) {
        ActiveRecordScope scope(dataLink_, dataRow);
        selected = bookmarks_.CurrentRowSelected();
    }
    if (!current && !selected)
        return;
    QPainter& painter = canvas.Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    QPoint centre = rect.center();
    TDataSetState state = dataLink_.DataSet()->State();
    if (current && state == TDataSetState::dsEdit) {
        // An I-beam: the record is being edited.
        painter.drawLine(centre.x(), centre.y() - 4, centre.x(), centre.y() + 4);
        painter.drawLine(centre.x() - 2, centre.y() - 4, centre.x() + 2, centre.y() - 4);
        painter.drawLine(centre.x() - 2, centre.y() + 4, centre.x() + 2, centre.y() + 4);
    } else if (current && state == TDataSetState::dsInsert) {
        // A star: a new record.
        for (int d = -3; d <= 3; ++d) {
            painter.drawPoint(centre.x() + d, centre.y());
            painter.drawPoint(centre.x(), centre.y() + d);
        }
        painter.drawLine(centre.x() - 2, centre.y() - 2, centre.x() + 2, centre.y() + 2);
        painter.drawLine(centre.x() - 2, centre.y() + 2, centre.x() + 2, centre.y() - 2);
    } else if (current) {
        // An arrow pointing at the current record; a selected current record adds a dot.
        QPolygon arrow;
        // The arrow moves two pixels left to make room for the dot. In a cell from 0 to 10 the
        // centre is 5, so the arrow covers 1 to 5 and the dot 7 to 9.
        int left = selected ? centre.x() - 4 : centre.x() - 2;
        arrow << QPoint(left, centre.y() - 4) << QPoint(left + 4, centre.y()) << QPoint(left, centre.y() + 4);
        painter.drawPolygon(arrow);
        if (selected)
            painter.drawEllipse(QPoint(centre.x() + 3, centre.y()), 1, 1);
    } else {
        painter.drawEllipse(centre, 2, 2);
    }
    painter.restore();
}

void TCustomDBGrid::DefaultDrawColumnCell(TCanvas& canvas, const QRect& rect, int, TColumn& column,
                                          TGridDrawState)
{
    // Reads the active record and draws with whatever font and brush the canvas has, so it shows
    // the right row only inside a drawing handler, while DrawCell's scope is open.
    TField* field = column.Field();
    QString value = field ? QString::fromStdString(field->DisplayText()) : QString();
    WriteText(canvas, rect, 2, 2, value, column.Alignment());
}

void TCustomDBGrid::DefaultDrawDataCell(TCanvas& canvas, const QRect& rect, TField* field, TGridDrawState)
{
    QString value = field ? QString::fromStdString(field->DisplayText()) : QString();
    // Takes the alignment from the field, where DefaultDrawColumnCell takes it from the column;
    // the two can differ when the column sets its own.
    WriteText(canvas, rect, 2, 2, value, field ? field->Alignment() : tavix::db::TAlignment::taLeftJustify);
}

void TCustomDBGrid::DrawColumnCell(TCanvas& canvas, const QRect& rect, int dataCol, TColumn& column,
                                   TGridDrawState state)
{
    if (OnDrawColumnCell)
        OnDrawColumnCell(*this, canvas, rect, dataCol, column, state);
}

void TCustomDBGrid::DrawDataCell(TCanvas& canvas, const QRect& rect, TField* field, TGridDrawState state)
{
    if (OnDrawDataCell)
        OnDrawDataCell(*this, canvas, rect, field, state);
}

// --- Vertical scroll bar: the cursor ---

void TCustomDBGrid::UpdateVertScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    updatingBars_ = true;
    TDataSet* dataSet = LinkedDataSet();
    if (dataSet && dataSet->IsSequenced()) {
        int count = std::max(dataSet->RecordCount(), 1);
        bar->setRange(1, count);
        bar->setPageStep(std::max(VisibleDataRowCount(), 1));
        bar->setSingleStep(1);
        TDataSetState state = dataSet->State();
        // In other states, such as inserting, the thumb stays where it was. With 500 records and
        // the cursor on record 120, the range is 1 to 500 and the thumb stands at 120. An empty
        // dataset counts as one record, so that the range and the clamp stay valid.
        if (state == TDataSetState::dsBrowse || state == TDataSetState::dsEdit) {
            int recNo = std::clamp(dataSet->RecNo(), 1, count);
            bar->setSliderPosition(recNo);
            bar->setValue(recNo);
        }
    } else if (dataSet) {
        // Position unknown: top, somewhere above the middle, middle, below it, bottom.
        bar->setRange(0, 4);
        bar->setPageStep(1);
        bar->setSingleStep(1);
        // Bof is asked first, so an empty dataset, where both ends are reached, shows the thumb at
        // the top. Positions 1 and 3 are not set here; they arise when the user drops the thumb
        // there, and VertScroll takes them as a page up or down.
        int pos = dataSet->Bof() ? 0 : (dataSet->Eof() ? 4 : 2);
        bar->setSliderPosition(pos);
        bar->setValue(pos);
    } else {
        bar->setRange(0, 0);
    }
    bar->setEnabled(dataSet != nullptr);
    bool wanted = ScrollBars() == TScrollStyle::ssVertical || ScrollBars() == TScrollStyle::ssBoth;
    setVerticalScrollBarPolicy(wanted ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    updatingBars_ = false;
}

void TCustomDBGrid::VertScroll(TScrollCode code, int pos)
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet) {
        UpdateVertScrollBar();
        return;
    }
    if (!hasFocus() && !(InplaceEditor() && InplaceEditor()->hasFocus()))
        setFocus(Qt::OtherFocusReason);
    int page = VisibleDataRowCount();
    switch (code) {
    // The window scrolls only when the cursor leaves it, so a line step first covers the way to
    // the edge. With 9 records and the cursor on record 3, line up moves by -4, three to the first
    // row and one beyond; line down moves by 9 - 3 = 6, five to the last row and one beyond.
    case TScrollCode::scLineUp: dataSet->MoveBy(-dataLink_.ActiveRecord() - 1); break;
    case TScrollCode::scLineDown: dataSet->MoveBy(dataLink_.RecordCount() - dataLink_.ActiveRecord()); break;
    case TScrollCode::scPageUp: dataSet->MoveBy(-page); break;
    case TScrollCode::scPageDown: dataSet->MoveBy(page); break;
    case TScrollCode::scTop: dataSet->First(); break;
    case TScrollCode::scBottom: dataSet->Last(); break;
    // The early return also skips UpdateVertScrollBar, which would pull the thumb back to the
    // current record while the user is dragging it.
    case TScrollCode::scTrack:
        // The thumb moves with the mouse; the cursor follows at the drop.
        if (!TCustomGrid::Options().Contains(TGridOption::goThumbTracking))
            return;
        [[fallthrough]];
    case TScrollCode::scPosition:
        if (dataSet->IsSequenced()) {
            // For a sequenced dataset the position is a record number, as UpdateVertScrollBar set
            // the range. The two ends go through First and Last, which also covers a dataset with
            // no records or one.
            if (pos <= 1)
                dataSet->First();
            else if (pos >= dataSet->RecordCount())
                dataSet->Last();
            else
                dataSet->SetRecNo(pos);
        } else {
            switch (pos) {
            case 0: dataSet->First(); break;
            case 1: dataSet->MoveBy(-page); break;
            case 3: dataSet->MoveBy(page); break;
            case 4: dataSet->Last(); break;
            default: break;
            }
        }
        break;
    case TScrollCode::scEndScroll: break;
    }
    // The bar is set from the dataset again, so the thumb shows where the cursor really is, even
    // when the move fell short.
    UpdateVertScrollBar();
}

bool TCustomDBGrid::DoMouseWheel(int delta, Qt::KeyboardModifiers)
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet)
        return false;
    // Turning the wheel towards the user moves one record down. False is returned when the cursor
    // could not move, as at either end of the data.
    return dataSet->MoveBy(delta < 0 ? 1 : -1) != 0;
}

// --- Selection and keys ---

void TCustomDBGrid::ClearSelection()
{
    if (dbOptions_.Contains(TDBGridOption::dgMultiSelect))
        bookmarks_.Clear();
    selecting_ = false;
}

void TCustomDBGrid::MoveRow(int distance, bool select, Qt::KeyboardModifiers shift)
{
    TDataSet* dataSet = LinkedDataSet();
    bool addAfter = false;
    // One repaint for the move and the selection change together.
    BeginUpdate();
    struct UpdateEnd {
        TCustomGrid& grid;
        ~UpdateEnd() { grid.EndUpdate(); }
    } updateEnd{*this};
    if (dbOptions_.Contains(TDBGridOption::dgMultiSelect)) {
        if (select && (shift & Qt::ShiftModifier)) {
            // Anchor on 5: the first Shift+Down marks 5, moves, and marks 6. The next compares 6
            // with 5, gets 1, which is not -1, and marks 7. Shift+Up from 7 gets 1, equal to
            // -(-1), so 7 loses its mark and nothing is marked after the move. The test relies on
            // Compare giving -1, 0 or 1 and on steps of one record.
            if (!selecting_) {
                selectionAnchor_ = bookmarks_.CurrentRow();
                bookmarks_.SetCurrentRowSelected(true);
                selecting_ = true;
                addAfter = true;
            } else {
                // Moving back towards the anchor shrinks the range.
                addAfter = bookmarks_.Compare(bookmarks_.CurrentRow(), selectionAnchor_) != -distance;
                if (!addAfter)
                    bookmarks_.SetCurrentRowSelected(false);
            }
        } else {
            ClearSelection();
        }
    }
    // The dataset must be there, which the callers ensure: KeyDown turns keys away without an
    // active link. If MoveBy throws, the guard above still ends the update, so the grid does not
    // stay frozen.
    dataSet->MoveBy(distance);
    if (addAfter)
        bookmarks_.SetCurrentRowSelected(true);
}

void TCustomDBGrid::NextRow(bool select, Qt::KeyboardModifiers shift)
{
    TDataSet* dataSet = LinkedDataSet();
    if (dataSet->State() == TDataSetState::dsInsert && !dataSet->Modified() && !dataLink_.Modified()) {
        // An untouched new record: at the end it stays, elsewhere it goes.
        if (dataSet->Eof())
            return;
        dataSet->Cancel();
    } else {
        MoveRow(1, select, shift);
    }
    // Eof is asked after the move: stepping down from the last record sets it, and a new record is
    // then appended if the dataset, the grid and its options allow changes.
    if (dataSet->Eof() && dataSet->CanModify() && !readOnly_ && dbOptions_.Contains(TDBGridOption::dgEditing))
        dataSet->Append();
}

void TCustomDBGrid::PriorRow(bool select, Qt::KeyboardModifiers shift)
{
    TDataSet* dataSet = LinkedDataSet();
    // An untouched record appended at the end is dropped in place of a step up. Anywhere else, or
    // once something was typed, the cursor moves in the normal way.
    if (dataSet->State() == TDataSetState::dsInsert && !dataSet->Modified() && dataSet->Eof() &&
        !dataLink_.Modified())
        dataSet->Cancel();
    else
        MoveRow(-1, select, shift);
}

void TCustomDBGrid::MoveCol(int rawCol, int direction)
{
    // Comes before the column changes because UpdateData writes to the selected field; done later,
    // the text would land in the new column's field.
    dataLink_.UpdateRecord();
    rawCol = std::clamp(rawCol, IndicatorOffset(), ColCount() - 1);
    auto shown = [this](int c) { return ColWidths(c) >= 0; };
    if (!shown(rawCol)) {
        // The search goes on in the direction of travel, then the other way; direction 0 means
        // right first. Going left from 3 with column 2 hidden finds 1. Going left from 2 with
        // column 1 hidden finds nothing on the left, then 2 itself, and the cursor stays.
        int step = direction == 0 ? 1 : direction;
        int found = NextVisibleCol(rawCol, step);
        if (found < 0)
            found = NextVisibleCol(rawCol, -step);
        if (found < 0)
            return;
        rawCol = found;
    }
    if (rawCol != Col())
        FocusCell(rawCol, Row(), true);
}

void TCustomDBGrid::Tab(bool goForward)
{
    int col = Col();
    int original = col;
    // Running over either edge changes the record and goes on at the other edge. Coming round to
    // the starting column ends the loop, so when no other column is a tab stop, Tab moves one
    // record and keeps the column, and the loop cannot run forever.
    for (;;) {
        col += goForward ? 1 : -1;
        if (col >= ColCount()) {
            NextRow(false, Qt::NoModifier);
            col = IndicatorOffset();
        } else if (col < IndicatorOffset()) {
            PriorRow(false, Qt::NoModifier);
            col = ColCount() - 1;
        }
        if (col == original)
            return;
        if (ColWidths(col) >= 0 && TabStops(col)) {
            MoveCol(col, 0);
            return;
        }
    }
}

void TCustomDBGrid::DeleteWithConfirmation()
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || readOnly_ || dataSet->IsEmpty() || !dataSet->CanModify())
        return;
    // With one mark or none, the current record is the one deleted, not the marked one; two or
    // more marks delete the marked records.
    bool several = dbOptions_.Contains(TDBGridOption::dgMultiSelect) && bookmarks_.Count() > 1;
    if (dbOptions_.Contains(TDBGridOption::dgConfirmDelete)) {
        QString question = several ? SDeleteMultipleRecordsQuestion : SDeleteRecordQuestion;
        if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOKCancel) != TModalResult::mrOk)
            return;
    }
    if (several)
        bookmarks_.Delete();
    else
        dataSet->Delete();
}

void TCustomDBGrid::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(*this, key, shift);
    // The key is passed by reference and 0 means used up. A handler can take a key away by setting
    // it to 0, and this method does the same with the keys it handles; one left as it is can be
    // handled further.
    if (key == 0)
        return;
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || !CanGridAcceptKey(key, shift)) {
        key = 0;
        return;
    }
    bool ctrl = shift & Qt::ControlModifier;
    bool rowSelect = dbOptions_.Contains(TDBGridOption::dgRowSelect);
    bool singleColumn = ColCount() == IndicatorOffset() + 1;
    int page = VisibleDataRowCount();
    if (ctrl) {
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_PageUp: ClearSelection(); dataSet->MoveBy(-dataLink_.ActiveRecord()); break;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            ClearSelection();
            // To the last row of the window, without scrolling: with 9 records and the cursor on
            // record 3, the step is 9 - 3 - 1 = 5, which leads to record 8, counted from 0.
            dataSet->MoveBy(dataLink_.RecordCount() - dataLink_.ActiveRecord() - 1);
            break;
        // The direction points inwards from the edge, so when the outermost column is hidden the
        // nearest shown one is taken.
        case Qt::Key_Left: MoveCol(IndicatorOffset(), 1); break;
        case Qt::Key_Right: MoveCol(ColCount() - 1, -1); break;
        case Qt::Key_Home: ClearSelection(); dataSet->First(); break;
        case Qt::Key_End: ClearSelection(); dataSet->Last(); break;
        case Qt::Key_Delete: DeleteWithConfirmation(); break;
        default: TCustomGrid::GridKeyDown(key, shift); return;
        }
        key = 0;
        return;
    }
    switch (key) {
    case Qt::Key_Up: PriorRow(true, shift); break;
    case Qt::Key_Down: NextRow(true, shift); break;
    case Qt::Key_Left:
        if (rowSelect)
            PriorRow(false, shift);
        else
            MoveCol(Col() - 1, -1);
        break;
    case Qt::Key_Right:
        if (rowSelect)
            NextRow(false, shift);
        else
            MoveCol(Col() + 1, 1);
        break;
    case Qt::Key_Home:
        if (singleColumn || rowSelect) {
            ClearSelection();
            dataSet->First();
        } else {
            MoveCol(IndicatorOffset(), 1);
        }
        break;
    case Qt::Key_End:
        if (singleColumn || rowSelect) {
            ClearSelection();
            dataSet->Last();
        } else {
            MoveCol(ColCount() - 1, -1);
        }
        break;
    case Qt::Key_PageDown: ClearSelection(); dataSet->MoveBy(page); break;
    case Qt::Key_PageUp: ClearSelection(); dataSet->MoveBy(-page); break;
    case Qt::Key_Insert:
        if (dataSet->CanModify() && !readOnly_ && dbOptions_.Contains(TDBGridOption::dgEditing)) {
            ClearSelection();
            dataSet->Insert();
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Returns with the key untouched, so Alt+Tab is not used up by the grid.
        if (shift & Qt::AltModifier)
            return;
        // Qt reports Shift+Tab as Key_Backtab; either that key or a Tab with Shift goes backwards.
        Tab(key == Qt::Key_Tab && !(shift & Qt::ShiftModifier));
        break;
    case Qt::Key_Escape:
        dataLink_.Reset();
        ClearSelection();
        if (!dbOptions_.Contains(TDBGridOption::dgAlwaysShowEditor))
            HideEditor();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The editor's text goes to the field; the record is posted when the cursor leaves it.
        dataLink_.UpdateRecord();
        TCustomGrid::GridKeyDown(key, shift);
        return;
    default:
        TCustomGrid::GridKeyDown(key, shift);
        return;
    }
    key = 0;
}

bool TCustomDBGrid::CanGridAcceptKey(int, Qt::KeyboardModifiers)
{
    return dataLink_.Active();
}

// --- Mouse ---

void TCustomDBGrid::SelectRange(const TBookmark& from)
{
    // Marks the records from the given one to the current one, both included, and ends on the
    // current one. An empty bookmark, or one whose record is gone, leaves the marks alone.
    TDataSet* dataSet = LinkedDataSet();
    TBookmark target = dataSet->GetBookmark();
    if (from.empty() || target.empty() || !dataSet->BookmarkValid(from))
        return;
    // From 10 to 7 the direction is -1 and 10, 9, 8 and 7 are marked. Equal ends give 1, and the
    // loop marks that single record and stops.
    int direction = bookmarks_.Compare(from, target) <= 0 ? 1 : -1;
    // Keeps the grid and other controls from following every step of the walk. Each call needs its
    // EnableControls, which is why the catch block repeats it before passing the exception on.
    dataSet->DisableControls();
    try {
        dataSet->GotoBookmark(from);
        for (;;) {
            bookmarks_.SetCurrentRowSelected(true);
            if (bookmarks_.Compare(dataSet->GetBookmark(), target) == 0)
                break;
            // No movement means the end of the data was reached without meeting the target;
            // without this exit the loop would not end.
            if (dataSet->MoveBy(direction) == 0)
                break;
        }
        dataSet->GotoBookmark(target);
    } catch (...) {
        dataSet->EnableControls();
        throw;
    }
    dataSet->EnableControls();
}

void TCustomDBGrid::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TGridCoord cell = MouseCoord(x, y);
    bool titleRow = cell.Y >= 0 && cell.Y < TitleOffset();
    // Covers the strip to the right of the last column too, where the cell lookup need not give a
    // title cell but a column edge can still be dragged.
    bool onTitleArea = TitleOffset() > 0 && y < RowHeights(0) + GridLineWidth();
    if ((titleRow || onTitleArea) && dbOptions_.Contains(TDBGridOption::dgColumnResize)) {
        // Sizing and moving columns belong to the grid base.
        dataLink_.UpdateRecord();
        TCustomGrid::MouseDown(button, shift, x, y);
        return;
    }
    if (!hasFocus() && !(InplaceEditor() && InplaceEditor()->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || cell.X < 0 || titleRow) {
        if (OnMouseDown)
            OnMouseDown(*this, button, shift, x, y);
        return;
    }
    // The typed text has to reach its field while the cursor is still on the record and column it
    // was typed in. The old position is remembered next, before the moves below change it.
    dataLink_.UpdateRecord();
    int oldCol = Col();
    int oldRow = Row();
    TBookmark before = bookmarks_.CurrentRow();
    HideEditor();
    // The dataset moves, not the grid: a click on row 7 with the cursor in row 4 is MoveBy(3), and
    // the grid's row follows through the link's events.
    if (cell.Y >= TitleOffset() && cell.Y != Row())
        dataSet->MoveBy(cell.Y - Row());
    if (cell.X >= IndicatorOffset())
        MoveCol(cell.X, 0);
    if (dbOptions_.Contains(TDBGridOption::dgMultiSelect) && button == Qt::LeftButton) {
        selecting_ = false;
        if (shift & Qt::ShiftModifier) {
            // The anchor stays put over several Shift clicks: after a click on 5, Shift and 8
            // marks 5 to 8, then Shift and 3 marks 3 to 5. Without an anchor the record that was
            // current before the click serves. Ctrl held as well keeps the earlier marks.
            TBookmark from = clickAnchor_.empty() ? before : clickAnchor_;
            if (!(shift & Qt::ControlModifier))
                bookmarks_.Clear();
            SelectRange(from);
            clickAnchor_ = from;
        } else if (shift & Qt::ControlModifier) {
            bookmarks_.SetCurrentRowSelected(!bookmarks_.CurrentRowSelected());
            clickAnchor_ = bookmarks_.CurrentRow();
        } else {
            bookmarks_.Clear();
            bookmarks_.SetCurrentRowSelected(true);
            clickAnchor_ = bookmarks_.CurrentRow();
        }
    }
    // The first click on a cell only moves the cursor there; a click on the cell that was already
    // current before this press opens the editor.
    if (button == Qt::LeftButton &&
        ((cell.X == oldCol && cell.Y == oldRow) || dbOptions_.Contains(TDBGridOption::dgAlwaysShowEditor)))
        ShowEditor();
    else
        InvalidateEditor();
    if (OnMouseDown)
        OnMouseDown(*this, button, shift, x, y);
}

void TCustomDBGrid::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    // Read before the base handles the release, since that ends any sizing or moving of a column
    // and with it the state. Only a plain left click goes on to the click events.
    TGridState state = GridState();
    TCustomGrid::MouseUp(button, shift, x, y);
    if (state != TGridState::gsNormal || button != Qt::LeftButton || !columns_)
        return;
    TGridCoord cell = MouseCoord(x, y);
    int dataCol = RawToDataColumn(cell.X);
    if (cell.X < 0 || dataCol < 0 || dataCol >= columns_->Count())
        return;
    // A title click reports the column under the mouse. A cell click reports the selected column,
    // which can be another one if the mouse moved between press and release.
    if (cell.Y < TitleOffset())
        TitleClick(*columns_->Items(dataCol));
    else if (SelectedIndex() >= 0 && SelectedIndex() < columns_->Count())
        CellClick(*columns_->Items(SelectedIndex()));
}

void TCustomDBGrid::TitleClick(TColumn& column)
{
    if (OnTitleClick)
        OnTitleClick(*this, column);
}

void TCustomDBGrid::CellClick(TColumn& column)
{
    if (OnCellClick)
        OnCellClick(*this, column);
}

void TCustomDBGrid::ColEnter()
{
    if (OnColEnter)
        OnColEnter(*this);
}

void TCustomDBGrid::ColExit()
{
    if (OnColExit)
        OnColExit(*this);
}

bool TCustomDBGrid::SelectCell(int col, int row)
{
    if (col < IndicatorOffset())
        return false;
    if (!TCustomGrid::SelectCell(col, row))
        return false;
    // Raised while the cursor is still in the old column, so a handler sees the column being left.
    // The matching ColEnter comes from CurrentChanged once the move is done.
    if (col != Col())
        ColExit();
    return true;
}

void TCustomDBGrid::CurrentChanged(int oldCol, int)
{
    if (Col() != oldCol && !inLayout_)
        ColEnter();
}

bool TCustomDBGrid::BeginColumnDrag(int& origin, int& destination, QPoint point)
{
    return origin >= IndicatorOffset() && TCustomGrid::BeginColumnDrag(origin, destination, point);
}

void TCustomDBGrid::ColumnMoved(int fromIndex, int toIndex)
{
    int from = RawToDataColumn(fromIndex);
    int to = RawToDataColumn(toIndex);
    TCustomGrid::ColumnMoved(fromIndex, toIndex);
    // The column list follows the grid in data indexes: with the indicator shown, a move from raw
    // column 3 to 1 is Move(2, 0).
    Columns().Move(from, to);
    if (OnColumnMoved)
        OnColumnMoved(*this, from, to);
}

// --- Editor ---

bool TCustomDBGrid::CanEditShow()
{
    // An empty dataset still has a data row on screen, but no record behind it to edit.
    if (layoutLock_ > 0 || inLayout_ || !dataLink_.Active() || dataLink_.RecordCount() == 0)
        return false;
    if (!TCustomGrid::CanEditShow())
        return false;
    return SelectedField() != nullptr;
}

bool TCustomDBGrid::CanEditModify()
{
    if (readOnly_ || !dataLink_.Active())
        return false;
    int index = SelectedIndex();
    if (index < 0 || index >= Columns().Count())
        return false;
    TColumn* column = Columns().Items(index);
    TField* field = column->Field();
    if (column->ReadOnly() || !field || !field->CanModify())
        return false;
    // Such a field can be changed only through its own handler for typed text.
    if (IsNonTextType(field->DataType()) && !field->OnSetText)
        return false;
    // Answering yes has an effect: the dataset is put into editing. It can refuse, so the state is
    // checked afterwards. SetModified then marks the link as holding typed text, which makes
    // DataChanged leave the editor alone.
    dataLink_.Edit();
    if (!dataLink_.Editing())
        return false;
    dataLink_.SetModified();
    return true;
}

QString TCustomDBGrid::GetEditText(int col, int)
{
    QString text;
    int dataCol = RawToDataColumn(col);
    if (dataLink_.Active() && dataCol >= 0 && dataCol < Columns().Count())
        if (TField* field = Columns().Items(dataCol)->Field())
            text = QString::fromStdString(field->Text());
    // Kept as the text the editor started with; DataChanged and RecordChanged compare the field
    // with it to see whether the editor is out of date. It is the field's Text, the form for
    // editing, where painting uses DisplayText.
    editText_ = text;
    return text;
}

void TCustomDBGrid::SetEditText(int, int, const QString& value)
{
    editText_ = value;
}

TEditStyle TCustomDBGrid::GetEditStyle(int col, int)
{
    int dataCol = RawToDataColumn(col);
    if (dataCol < 0 || dataCol >= Columns().Count())
        return TEditStyle::esSimple;
    TColumn* column = Columns().Items(dataCol);
    switch (column->ButtonStyle()) {
    case TColumnButtonStyle::cbsEllipsis: return TEditStyle::esEllipsis;
    case TColumnButtonStyle::cbsNone: return TEditStyle::esSimple;
    case TColumnButtonStyle::cbsAuto: break;
    }
    // Reached for cbsAuto alone: a filled pick list gives a drop-down. The explicit styles win
    // over the list, so cbsNone shows no button even when the list has entries.
    return column->PickList().isEmpty() ? TEditStyle::esSimple : TEditStyle::esPickList;
}

QStringList TCustomDBGrid::GetPickList(int col, int)
{
    int dataCol = RawToDataColumn(col);
    if (dataCol < 0 || dataCol >= Columns().Count())
        return {};
    return Columns().Items(dataCol)->PickList();
}

int TCustomDBGrid::GetEditLimit()
{
    TField* field = SelectedField();
    // The declared size applies to the string types; a number or date field, or no field at all,
    // gives 0.
    if (field && (field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftFixedChar ||
                  field->DataType() == TFieldType::ftWideString))
        return field->Size();
    return 0;
}

void TCustomDBGrid::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick(*this);
}

// --- Focus ---

bool TCustomDBGrid::OwnsWidget(QWidget* widget) const
{
    if (!widget)
        return false;
    if (widget == this || isAncestorOf(widget))
        return true;
    // isAncestorOf looks only within one window, so a pick list that pops up as a window of its
    // own needs this separate test. Without it, opening the list would count as leaving the grid.
    return InplaceEditor() && InplaceEditor()->ListBox() && InplaceEditor()->ListBox() == widget;
}

void TCustomDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    // Only a move to another control of the same window leaves the grid: a
    // message box or another application taking the focus does not.
    if (destroying_ || !OwnsWidget(old) || !now || OwnsWidget(now) || now->window() != window())
        return;
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet)
        return;
    // Leaving the grid: an untouched new record goes, an edit reaches its field.
    try {
        if (dbOptions_.Contains(TDBGridOption::dgCancelOnExit) && dataSet->State() == TDataSetState::dsInsert &&
            !dataSet->Modified() && !dataLink_.Modified())
            dataSet->Cancel();
        else
            dataLink_.UpdateRecord();
    } catch (const tavix::sys::Exception& error) {
        // Focus goes back first, so the user can correct the value that was refused. Neither this
        // nor the message box starts the check again: the first comes from a control outside the
        // grid, and the second leads to another window.
        setFocus(Qt::OtherFocusReason);
        MessageDlg(QString::fromStdString(error.what()), TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    }
}

} // namespace tavix::ui
