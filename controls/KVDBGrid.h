// The enhanced data grid: the data grid base with 30 extra options, its own
// record multi-selection kept in the base's selected-rows list, fixed data
// columns, computed title and row heights, automatic column widths, a footer,
// bands, grouping rows, row colour styles and layouts saved in the registry.
#pragma once

#include "platform/ui/CustomDBGrid.h"
// moc cannot parse the standard library's concepts that the value headers reach.
#ifndef Q_MOC_RUN
#include "controls/GridColumns.h"
#include "controls/GridStyle.h"
#include "platform/ui/Colors.h"
#include "platform/ui/ImageList.h"
#endif

#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QPainter;
class QMenu;

namespace tavix::controls {

enum class TExOption {
    eoAutoWidth, eoBooleanAsCheckBox, eoCheckBoxSelect, eoCellHint, eoDisableDelete, eoDisableInsert,
    eoDrawGraphicField, eoENTERlikeTAB, eoFixedLikeColumn, eoKeepSelection, eoLayout, eoRowNumber, eoRowSizing,
    eoSelectedTitle, eoShowFooter, eoShowGlyphs, eoShowLookup, eoShowRecNo, eoStandardPopup, eoTitleButtons,
    eoAutoSave, eoAutoLoad, eoDrawBands, eoHotTrack, eoBLOBEditor, eoBandsOverTitles, eoRowHeightAutofit,
    eoTitleWordWrap, eoShowFilterBar, eoAnyKeyFilter
};
using TExOptions = tavix::ui::EnumSet<TExOption>;

inline constexpr TExOptions kDefaultExOptions{TExOption::eoENTERlikeTAB, TExOption::eoKeepSelection,
                                              TExOption::eoStandardPopup, TExOption::eoBLOBEditor,
                                              TExOption::eoTitleWordWrap};

// The narrowest indicator column.
inline constexpr int kMinIndicatorWidth = 11;
// What the filter bar adds to the title row.
inline constexpr int kFilterBarHeight = 19;

// What a cell hint shows and where.
struct TKVHintInfo {
    QPoint HintPos;
    QRect CursorRect;
    int HideTimeout = -1;
};

class TFooterStrip;
class TFilterComboBox;

// A binary large object field (not a memo): its cells show BlobCellText
// where no picture can be drawn from them.
bool IsBinaryBlob(const tavix::db::TField& field);
// "(BLOB 12 KB)": the field's kind and the value's size; "NULL" for none.
QString BlobCellText(const tavix::db::TField& field);

class TKVDBGrid : public tavix::ui::TCustomDBGrid {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TKVDBGrid& sender)>;
    using TGetCellParamsEvent = std::function<void(TKVDBGrid& sender, tavix::db::TField* field,
                                                   tavix::ui::TFont& font, tavix::ui::TColor& background,
                                                   bool highlight)>;
    using TCheckTitleBtnEvent =
        std::function<void(TKVDBGrid& sender, int col, tavix::db::TField* field, bool& enabled)>;
    using TGetCellHint =
        std::function<void(TKVDBGrid& sender, TKVDBColumn& column, QString& hint, TKVHintInfo& hintInfo)>;
    using TGetParsedExpression =
        std::function<void(TKVDBGrid& sender, const QString& expression, QString& text, bool& value)>;
    using TDrawGroupingCellEvent =
        std::function<void(TKVDBGrid& sender, tavix::ui::TCanvas& canvas, const QRect& cellRect,
                           TKVGrouping& group, const QString& text, bool& defaultDrawing)>;
    using TGetRecordCountEvent = std::function<void(TKVDBGrid& sender, int& recordCount)>;
    // The column is nullptr for the indicator and the corner cell.
    using TDrawColumnTitleEvent =
        std::function<void(TKVDBGrid& sender, tavix::ui::TCanvas& canvas, const QRect& rect, int col,
                           TKVDBColumn* column, tavix::ui::TGridDrawState state)>;
    // The grid drops the picture after drawing it.
    using TGetGlyphEvent = std::function<void(TKVDBGrid& sender, QImage& bitmap)>;
    using TDrawFooterCellEvent =
        std::function<void(TKVDBGrid& sender, tavix::ui::TCanvas& canvas, const QRect& footerCellRect,
                           tavix::db::TField* field, QString& footerText, bool& defaultDrawing)>;

    explicit TKVDBGrid(QWidget* parent = nullptr);
    ~TKVDBGrid() override;

    // Ends the loading state once the owner has set the properties: restores
    // the layout with eoAutoLoad, fits the widths with eoAutoWidth and applies
    // a deferred dgAlwaysShowEditor. The first showing calls it when nobody did.
    void Loaded();
    bool Loading() const { return loading_; }
    // Held while a layout is read, so automatic widths wait for all columns.
    void SetLoading(bool value) { loading_ = value; }

    TKVDBGridColumns& Columns();

    // --- Properties ---
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    QStringList& Bands() { return bands_; }
    void SetBands(const QStringList& value);
    const tavix::ui::TFont& BandsFont() const { return bandsFont_; }
    void SetBandsFont(const tavix::ui::TFont& value);
    TKVGroupings& Groupings() { return *groupings_; }
    TKVDBGridStyle& GridStyle() { return *gridStyle_; }
    TKVDBGTitleHeight& TitleHeight() { return *titleHeight_; }
    tavix::ui::TColor FooterColor() const { return footerColor_; }
    void SetFooterColor(tavix::ui::TColor value);
    int FooterHeight() const { return footerHeight_; }
    void SetFooterHeight(int value);
    TExOptions ExOptions() const { return exOptions_; }
    void SetExOptions(TExOptions value);
    const QString& HintField() const { return hintField_; }
    void SetHintField(const QString& value) { hintField_ = value; }
    tavix::ui::TImageList* Images() const { return images_; }
    void SetImages(tavix::ui::TImageList* value) { images_ = value; }
    // dgMultiSelect stays out of the base grid: the grid selects records
    // itself, into the base's SelectedRows.
    tavix::ui::TDBGridOptions Options() const override;
    void SetOptions(tavix::ui::TDBGridOptions value) override;
    // Fixed data columns, the indicator not counted.
    int FixedCols() const;
    void SetFixedCols(int value);
    int WidthOfIndicator() const { return widthOfIndicator_; }
    void SetWidthOfIndicator(int value);
    int DefaultRowHeight() const { return TCustomGrid::DefaultRowHeight(); }
    // Keeps the title row's height; 0 leaves the height as it is.
    void SetDefaultRowHeight(int value);
    tavix::ui::TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(tavix::ui::TScrollStyle value);
    const QString& RegistryKey() const { return registryKey_; }
    void SetRegistryKey(const QString& value) { registryKey_ = value; }
    const QString& RegistrySection() const { return registrySection_; }
    void SetRegistrySection(const QString& value) { registrySection_ = value; }
    QMenu* StandardPopupMenu() const { return popupMenu_; }
    TFilterComboBox* FilterCombo() const { return filterCombo_; }

    // --- Operations ---
    void FitColumnWidths();
    void ScaleColumnsToWidth();
    void UpdateFooter();
    QRect GetFooterRect() const;
    void RepaintFooter();
    // The title row's height from TitleHeight, the captions and the options.
    void UpdateTitleHeight();
    // With eoRowHeightAutofit, every shown row as tall as its tallest text.
    void UpdateRowHeights();
    // The check box's room in the indicator: box, frame allowance and image.
    int CheckBoxIndicatorWidth() const;
    // Lays the grid out now, then the enhanced grid's own sizes.
    void LayoutChanged() override;

    // --- Filter bar ---
    // Opens the filter combo box over a column's strip in the title row.
    void OpenFilterCombo(int dataCol);
    TKVDBColumn* FilterColumn() const { return filterColumn_; }
    // Takes the combo box's text as its column's filter value and filters
    // again when it differs; true when it did.
    bool ApplyFilterCombo();
    // Filters the dataset again by the columns' filter values.
    void FilterAgain();
    // Whether a record's fields hold every column's filter value.
    bool AcceptRecord() const;

    // --- Record commands and selection ---
    // Asks (with dgConfirmDelete) and deletes the selected records, or the current one.
    void DeleteRecords();
    // Posts a pending change, reopens the dataset and returns to the record.
    void RefreshDataSet();
    // The pop-up's record commands, each replaced by its event when assigned.
    void AddRecordCommand();
    void InsertRecordCommand();
    void EditRecordCommand();
    void DeleteRecordCommand();
    void PostCommand();
    void CancelCommand();
    void RefreshCommand();
    void SelectRecord();
    void SelectAllRecords();
    void UnselectRecord();
    void UnselectAllRecords();
    // Whether a title may be pressed as a button (OnCheckButton may say no).
    bool CheckTitleButton(int dataCol);
    // Applies the pop-up's enabling and visibility rules and shows it.
    void ShowStandardPopup(QPoint globalPos);
    // The rules that ShowStandardPopup applies, for the items the grid made.
    void UpdateStandardPopup();
    // The item of the built-in pop-up at a position of its table of 25.
    QAction* StandardPopupItem(int index) const;
    // A menu of the owner's that takes over the right click from the built-in one.
    QMenu* PopupMenu() const { return userPopup_; }
    void SetPopupMenu(QMenu* value) { userPopup_ = value; }
    // Opens the BLOB editor for the selected cell when its field is a BLOB or long.
    void ShowBlobEditor();
    // The cell hint at a viewport position: its text and the area it belongs
    // to; false when no hint shows there (also on any error).
    bool CellHint(QPoint pos, QString& text, QRect& area);
    // The record-number hint shown while the scroll box is dragged.
    QWidget* RecNoHint() const { return recNoHint_; }

    // --- Drawing ---
    enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
    // Writes a cell text over a background the caller painted; an ellipsis
    // text goes through an off-screen picture filled with the brush.
    void WriteCellText(tavix::ui::TCanvas& canvas, const QRect& rect, int dx, int dy, const QString& text,
                       tavix::db::TAlignment alignment, TKVTextEllipsis ellipsis, bool wordWrap,
                       bool rightToLeft);
    void DrawCheckBox(tavix::ui::TCanvas& canvas, const QRect& rect, TCheckBoxState state, Qt::Alignment alignment);
    // The part of a title cell that holds the caption.
    QRect GetTitleTextRect(const QRect& rect, int columnIndex);
    // The title rectangle that a column's band spans.
    QRect GetBandRect(int columnIndex);
    // The cell-glyph index of a field, or -1.
    int GetFieldGlyphIndex(tavix::db::TField* field) const;
    // The row colours of the style, then OnGetCellParams.
    void GetCellParams(int columnIndex, tavix::db::TField* field, bool highlight, QColor& background,
                       tavix::ui::TFont& font);

    // --- Events ---
    TNotifyEvent OnAppendRecord;
    TNotifyEvent OnInsertRecord;
    TNotifyEvent OnEditRecord;
    TNotifyEvent OnDeleteRecord;
    TNotifyEvent OnPostData;
    TNotifyEvent OnCancelData;
    TNotifyEvent OnRefreshData;
    TNotifyEvent OnPrintData;
    TNotifyEvent OnExportData;
    TNotifyEvent OnFilterData;
    TNotifyEvent OnSearchData;
    TNotifyEvent OnSetupGrid;
    TNotifyEvent OnChangeSelection;
    TNotifyEvent OnEditChange;
    TNotifyEvent OnTopLeftChanged;
    TNotifyEvent OnColWidthsChanged;
    TNotifyEvent OnDrawBackground;
    TNotifyEvent OnUpdateFooter;
    TGetCellParamsEvent OnGetCellParams;
    TCheckTitleBtnEvent OnCheckButton;
    TGetCellHint OnCellHint;
    TGetParsedExpression OnExpression;
    TDrawGroupingCellEvent OnDrawGroupingCell;
    TGetRecordCountEvent OnGetRecordCount;
    TDrawColumnTitleEvent OnDrawColumnTitle;
    TGetGlyphEvent OnGetGlyph;
    TDrawFooterCellEvent OnDrawFooterCell;
    // Asked for every title-button cell; Highlight is the pressed look.
    TGetCellParamsEvent OnGetTitleParams;

    // The cell under the mouse with eoHotTrack ({-1, -1} for none), and
    // whether themed drawing last drew something there in its hot state.
    tavix::ui::TGridCoord HotCell() const { return hotCell_; }
    bool HotDrawn() const { return hotDrawn_; }
    // The title column pressed as a title button, and whether it looks pressed.
    int PressedTitleCol() const { return pressedCol_; }
    bool PressedLook() const { return pressedLook_; }

protected:
    std::unique_ptr<tavix::ui::TDBGridColumns> CreateColumns() override;
    void SetColumnAttributes() override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    void SizeChanged() override;
    void TopLeftChanged() override;
    void Scroll(int distance) override;
    void HorzScroll(tavix::ui::TScrollCode code, int pos) override;
    void TitleClick(tavix::ui::TColumn& column) override;
    bool CanEditShow() override;
    void Paint(tavix::ui::TCanvas& canvas, const QRect& area) override;
    void DrawCell(tavix::ui::TCanvas& canvas, int col, int row, const QRect& rect,
                  tavix::ui::TGridDrawState state) override;
    void DrawColumnCell(tavix::ui::TCanvas& canvas, const QRect& rect, int dataCol, tavix::ui::TColumn& column,
                        tavix::ui::TGridDrawState state) override;
    void PaintBackground(tavix::ui::TCanvas& canvas) override;
    void DrawBackground(tavix::ui::TCanvas& canvas);
    // A drop-down button: the style's, hot under the mouse, or the classic bevel.
    void DrawComboButton(tavix::ui::TCanvas& canvas, const QRect& rect);
    // The ellipsis button: a raised square with three dots across its middle.
    void DrawEllipsisButton(tavix::ui::TCanvas& canvas, const QRect& rect);
    // A title cell drawn as a button with eoTitleButtons.
    void DrawTitleButton(tavix::ui::TCanvas& canvas, int col, QRect rect);
    // The indicator's picture for a current or selected row (-1: none).
    int IndicatorImage(bool current, bool selected) const;
    // The band of the first grouping whose expression holds for the row; true when one did.
    bool PaintGroupingCell(tavix::ui::TCanvas& canvas, const QRect& rect, tavix::ui::TGridDrawState state,
                           tavix::ui::TColumn* column, const QString& displayText);
    // A picture in a BLOB or graphic field, drawn keeping its aspect; false
    // when the field is not drawn as a picture.
    bool DrawGraphicField(tavix::ui::TCanvas& canvas, const QRect& rect, tavix::db::TField* field);
    void DrawDefaultCell(tavix::ui::TCanvas& canvas, int col, int row, tavix::ui::TGridDrawState state,
                         const QRect& rect);
    void PaintTitleCell(tavix::ui::TCanvas& canvas, const QRect& cellRect, TKVDBColumn* column, int columnIndex);

    // --- Input ---
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    bool DoMouseWheel(int delta, Qt::KeyboardModifiers shift) override;
    void CellClick(tavix::ui::TColumn& column) override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void DblClick() override;
    void VertScroll(tavix::ui::TScrollCode code, int pos) override;
    bool HighlightCell(int dataCol, int dataRow, const QString& value, tavix::ui::TGridDrawState state) override;
    bool viewportEvent(QEvent* event) override;
    // The refusal of a title button; a test may listen for it.
    virtual void Beep();
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Keeps the focus out of fixed data columns.
    void LeaveFixedColumns();
    // Shows the footer strip below the viewport (or hides it) at its height.
    void ApplyFooter();
    friend class TFooterStrip;
    // Selection by mouse, keyboard and check box.
    bool Selecting() const;
    void ChangeSelection();
    void ResetSelection();
    void RowMove(int distance, Qt::KeyboardModifiers shift);
    void NextRowMove(int& key, Qt::KeyboardModifiers shift);
    // The tab walk with selection; true when it moved the record itself.
    bool TabWalk(bool forward);
    void CheckBoxSelect();
    void SelectRangeTo(tavix::db::TDataSet& dataSet);
    void UpdatePressedLook(int x, int y);
    void ReleaseTitleButton();
    void CreateStandardPopup();
    // Gives the dataset back its own record filter and Filtered state.
    void ReleaseFilter();
    void FilterComboExit();
    // Composes the footer strip off-screen and copies it in one step.
    void PaintFooter(QPainter& painter);
    void PaintFooterCell(tavix::ui::TCanvas& canvas, int col, const QRect& footer);
    // The fixed-cell bevel: one flat edge with Flat, else the raised (or sunken) bevel.
    void DrawFixedEdges(tavix::ui::TCanvas& canvas, const QRect& rect, bool pressed);
    // The data cell's colour before the style's row colours: fixed, highlight or the column's.
    QColor CellColor(int dataCol, bool highlight, const tavix::ui::TColumn& column) const;
    // The scroll bars the base shows: no horizontal one with eoAutoWidth.
    void ApplyScrollBars();
    void ApplyRowSizing();
    bool HasGlyph(const tavix::db::TField& field) const;
    int FrameAllowance() const;

    bool loading_ = true;
    bool destroying_ = false;
    bool multiSelect_ = false;
    bool deferredEditor_ = false;
    bool inRowSizing_ = false;
    bool flat_ = false;
    QStringList bands_;
    tavix::ui::TFont bandsFont_;
    std::unique_ptr<TKVGroupings> groupings_;
    std::unique_ptr<TKVDBGridStyle> gridStyle_;
    std::unique_ptr<TKVDBGTitleHeight> titleHeight_;
    tavix::ui::TColor footerColor_ = tavix::ui::clBtnFace;
    int footerHeight_ = 0;
    TExOptions exOptions_;
    QString hintField_;
    tavix::ui::TImageList* images_ = nullptr;
    int fixedCols_ = 0;
    int widthOfIndicator_ = 0;
    // The row height the owner or the user set; 0 while the base's own applies.
    int rowHeight_ = 0;
    tavix::ui::TScrollStyle scrollBars_ = tavix::ui::TScrollStyle::ssBoth;
    QString registryKey_ = "Software\\Vorlane";
    QString registrySection_ = "KVDBGrid";
    tavix::ui::TImageList indicators_;
    int checkBoxWidth_ = 0;
    QMenu* popupMenu_ = nullptr;  // a child of the grid
    TFilterComboBox* filterCombo_ = nullptr;  // a child of the viewport
    TFooterStrip* footerStrip_ = nullptr;  // a child of the grid, below the viewport
    tavix::db::TBookmark pressBookmark_;
    tavix::db::TBookmark anchor_;
    bool ranging_ = false;
    bool rightDrag_ = false;
    QMenu* userPopup_ = nullptr;
    QWidget* recNoHint_ = nullptr;  // a tool-tip window of the grid
    std::vector<QAction*> popupItems_;
    tavix::ui::TGridCoord hotCell_;
    QRect hotRect_;
    bool hotDrawn_ = false;
    int pressedCol_ = -1;
    bool pressedLook_ = false;
    TKVDBColumn* filterColumn_ = nullptr;
    // The dataset the grid filters, with the handler and state it had before.
    tavix::db::TDataSet* filteredDataSet_ = nullptr;
    std::function<void(tavix::db::TDataSet&, bool&)> previousFilter_;
    bool previousFiltered_ = false;
};

} // namespace tavix::controls
