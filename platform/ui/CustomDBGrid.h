// The data grid base: a grid over a dataset's cursor. Its data link keeps
// as many records buffered as rows are visible; painting a row makes that
// row's record the dataset's active record for the moment; the vertical
// scroll bar stands in for the cursor; and the library's keys, mouse
// clicks, in-place editing and record selection act on the dataset. Nothing
// here grows with the number of records.
#pragma once

#include "platform/ui/CustomGrid.h"
// moc cannot parse the standard library's concepts that the dataset headers reach.
#ifndef Q_MOC_RUN
#include "platform/db/DBTypes.h"
#include "platform/ui/BookmarkList.h"
#include "platform/ui/DBGridColumns.h"
#include "platform/ui/GridDataLink.h"
#endif

#include <QMetaObject>

#include <functional>
#include <memory>

namespace tavix::db {
class TDataSet;
class TDataSource;
class TField;
}

namespace tavix::ui {

enum class TDBGridOption {
    dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
    dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect
};
using TDBGridOptions = EnumSet<TDBGridOption>;

inline constexpr TDBGridOptions kDefaultDBGridOptions{
    TDBGridOption::dgEditing, TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
    TDBGridOption::dgColumnResize, TDBGridOption::dgColLines, TDBGridOption::dgRowLines,
    TDBGridOption::dgTabs, TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit};

// The questions Ctrl+Delete asks.
inline constexpr const char* SDeleteRecordQuestion = "Delete record?";
inline constexpr const char* SDeleteMultipleRecordsQuestion = "Delete all selected records?";

class TCustomDBGrid : public TCustomGrid {
    Q_OBJECT
public:
    using TDBGridClickEvent = std::function<void(TCustomDBGrid& sender, TColumn& column)>;
    using TDBNotifyEvent = std::function<void(TCustomDBGrid& sender)>;
    using TDrawColumnCellEvent = std::function<void(TCustomDBGrid& sender, TCanvas& canvas, const QRect& rect,
                                                    int dataCol, TColumn& column, TGridDrawState state)>;
    using TDrawDataCellEvent = std::function<void(TCustomDBGrid& sender, TCanvas& canvas, const QRect& rect,
                                                  tavix::db::TField* field, TGridDrawState state)>;
    using TColumnMovedEvent = std::function<void(TCustomDBGrid& sender, int fromIndex, int toIndex)>;

    explicit TCustomDBGrid(QWidget* parent = nullptr);
    ~TCustomDBGrid() override;

    tavix::db::TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(tavix::db::TDataSource* value);
    TGridDataLink& DataLink() { return dataLink_; }
    const TGridDataLink& DataLink() const { return dataLink_; }
    // The dataset while the link is active, else nullptr.
    tavix::db::TDataSet* LinkedDataSet() const;

    TDBGridColumns& Columns();
    TBookmarkList& SelectedRows() { return bookmarks_; }
    // Virtual, so that a reader holding the base sees the options a
    // descendant keeps outside the base (its own multi-selection).
    virtual TDBGridOptions Options() const { return dbOptions_; }
    virtual void SetOptions(TDBGridOptions value);
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& value);
    // The grid's font with its colour (QWidget::font() without it).
    TFont Font() const { return TFont(font(), fontColor_); }
    void SetFont(const TFont& value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }

    // The selected data column (-1 on the indicator).
    int SelectedIndex() const;
    void SetSelectedIndex(int value);
    tavix::db::TField* SelectedField() const;
    void SetSelectedField(tavix::db::TField* value);
    int IndicatorOffset() const { return dbOptions_.Contains(TDBGridOption::dgIndicator) ? 1 : 0; }
    int TitleOffset() const { return dbOptions_.Contains(TDBGridOption::dgTitles) ? 1 : 0; }
    int RawToDataColumn(int col) const { return col - IndicatorOffset(); }
    int DataToRawColumn(int dataCol) const { return dataCol + IndicatorOffset(); }
    // Data rows that fit the client area: the link's buffer count.
    int VisibleDataRowCount() const;

    // The library's painting of a data cell's text, for OnDrawColumnCell handlers.
    void DefaultDrawColumnCell(TCanvas& canvas, const QRect& rect, int dataCol, TColumn& column,
                               TGridDrawState state);
    void DefaultDrawDataCell(TCanvas& canvas, const QRect& rect, tavix::db::TField* field, TGridDrawState state);

    // Re-lays out columns and rows once the outermost lock ends.
    void BeginLayout();
    void EndLayout();
    int LayoutLock() const { return layoutLock_; }

    TDBGridClickEvent OnTitleClick;
    TDBGridClickEvent OnCellClick;
    TDBNotifyEvent OnColEnter;
    TDBNotifyEvent OnColExit;
    TColumnMovedEvent OnColumnMoved;
    TDrawColumnCellEvent OnDrawColumnCell;
    TDrawDataCellEvent OnDrawDataCell;
    TDBNotifyEvent OnEditButtonClick;

protected:
    friend class TGridDataLink;
    friend class TDBGridColumns;
    friend class TColumn;
    friend class TColumnTitle;
    friend class TBookmarkList;

    // The column collection this grid uses; a grid with its own column class overrides it.
    virtual std::unique_ptr<TDBGridColumns> CreateColumns();
    // Whether Columns has made the collection yet; asking before would make it
    // during a descendant's construction, before its CreateColumns can answer.
    bool ColumnsCreated() const { return columns_ != nullptr; }

    // Data link hooks.
    virtual void LinkActive(bool value);
    virtual void DataChanged();
    // The records moved by distance rows; every row is painted again, since
    // what a row shows depends on its position.
    virtual void Scroll(int distance);
    virtual void LayoutChanged();
    virtual void RecordChanged(tavix::db::TField* field);
    virtual void UpdateData();
    virtual void EditingChanged();
    virtual void FocusFieldControl(tavix::db::TField* field);

    // Column widths and fixed columns from the columns.
    virtual void SetColumnAttributes();
    virtual void TitleClick(TColumn& column);
    virtual void CellClick(TColumn& column);
    virtual void ColEnter();
    virtual void ColExit();
    virtual void DrawColumnCell(TCanvas& canvas, const QRect& rect, int dataCol, TColumn& column,
                                TGridDrawState state);
    virtual void DrawDataCell(TCanvas& canvas, const QRect& rect, tavix::db::TField* field, TGridDrawState state);
    // Whether a data cell is drawn selected (the current cell, or a selected record).
    virtual bool HighlightCell(int dataCol, int dataRow, const QString& value, TGridDrawState state);
    // Deletes the current record or the selected ones after the confirmation.
    void DeleteWithConfirmation();
    // Whether the grid handles a key at all (the base: only with an active link).
    virtual bool CanGridAcceptKey(int key, Qt::KeyboardModifiers shift);
    void ClearSelection();

    // TCustomGrid.
    void DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state) override;
    bool SelectCell(int col, int row) override;
    void CurrentChanged(int oldCol, int oldRow) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    bool BeginColumnDrag(int& origin, int& destination, QPoint point) override;
    void ColWidthsChanged() override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    bool DoMouseWheel(int delta, Qt::KeyboardModifiers shift) override;
    void VertScroll(TScrollCode code, int pos) override;
    void UpdateVertScrollBar() override;
    void SizeChanged() override;
    bool CanEditShow() override;
    bool CanEditModify() override;
    QString GetEditText(int col, int row) override;
    void SetEditText(int col, int row, const QString& value) override;
    TEditStyle GetEditStyle(int col, int row) override;
    QStringList GetPickList(int col, int row) override;
    int GetEditLimit() override;
    void EditButtonClick() override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Row moves of the keyboard, with Shift extending the record selection.
    void MoveRow(int distance, bool select, Qt::KeyboardModifiers shift);
    void NextRow(bool select, Qt::KeyboardModifiers shift);
    void PriorRow(bool select, Qt::KeyboardModifiers shift);
    void Tab(bool goForward);
    // Selects the data column at a grid column, stepping over hidden ones in direction.
    void MoveCol(int rawCol, int direction);
    void UpdateRowCount();
    // The grid's current row follows the link's active record.
    void UpdateActive();
    void InternalLayout();
    void DrawIndicator(TCanvas& canvas, const QRect& rect, int dataRow);

private:
    // Maps the data grid's options onto the grid base's.
    void ApplyOptions(TDBGridOptions value);
    void FocusChanged(QWidget* old, QWidget* now);
    bool OwnsWidget(QWidget* widget) const;
    void SelectRange(const tavix::db::TBookmark& from);

    TGridDataLink dataLink_;
    std::unique_ptr<TDBGridColumns> columns_;
    TBookmarkList bookmarks_;
    TDBGridOptions dbOptions_ = kDefaultDBGridOptions;
    TFont titleFont_;
    QColor fontColor_{Qt::black};
    bool readOnly_ = false;
    QString editText_;
    int layoutLock_ = 0;
    bool layoutPending_ = false;
    bool inLayout_ = false;
    bool laidOut_ = false;
    bool inUpdateRowCount_ = false;
    // Keyboard range selection: the record a Shift+Up/Down range started at.
    tavix::db::TBookmark selectionAnchor_;
    bool selecting_ = false;
    // Mouse range selection: the record a Shift+click range starts at.
    tavix::db::TBookmark clickAnchor_;
    bool destroying_ = false;
    QMetaObject::Connection focusConnection_;
};

} // namespace tavix::ui
