// The enhanced data grid's life cycle, options and size rules.
#include "controls/KVDBGrid.h"

#include "controls/FilterBar.h"
#include "controls/GridLayout.h"
#include "controls/GridPaint.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QFontMetrics>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tavix::controls {

using namespace tavix::ui;
using tavix::db::TField;
using tavix::db::TFieldType;

namespace {

// The height the system's text drawing gives a caption in a rectangle of the
// given width; line breaks of any kind start new lines.
int TextHeight(const QFont& font, const QString& text, int width, bool wordWrap)
{
    QString lines = text;
    // The pair is replaced first so that it counts as one break; replacing '\r' first would turn
    // each "\r\n" into two line starts and double the height.
    lines.replace("\r\n", "\n").replace('\r', '\n');
    int flags = Qt::TextExpandTabs | (wordWrap ? Qt::TextWordWrap : 0);
    // A width below 1 is raised to 1, since callers subtract margins from column widths and may
    // pass zero or less. The very tall rectangle only gives wrapped text room to grow; the result
    // is the height the text takes up.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), flags, lines).height();
}

} // namespace

TKVDBGrid::TKVDBGrid(QWidget* parent) : TCustomDBGrid(parent), bandsFont_(TitleFont())
{
    groupings_ = std::make_unique<TKVGroupings>(*this);
    gridStyle_ = std::make_unique<TKVDBGridStyle>(*this);
    // Setting the colours is what makes a fresh grid's style custom.
    gridStyle_->SetOddColor(FromQColor(Color()));
    gridStyle_->SetEvenColor(FromQColor(Color()));
    titleHeight_ = std::make_unique<TKVDBGTitleHeight>(*this);
    titleHeight_->SetPixelCount(DefaultRowHeight());

    std::vector<QIcon> icons;
    for (int i = 0; i < kIndicatorBitmapCount; ++i) {
        // White pixels of the indicator bitmaps become transparent, so the images can sit on any
        // indicator background.
        QImage image = GetIndicatorBitmap(i).convertToFormat(QImage::Format_ARGB32);
        image.setAlphaChannel(image.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor)
                                  .convertToFormat(QImage::Format_Grayscale8));
        icons.push_back(QIcon(QPixmap::fromImage(image)));
    }
    indicators_ = TImageList(std::move(icons), GetIndicatorBitmap(0).size());

    CreateStandardPopup();
    checkBoxWidth_ = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    // The width and the options are assigned directly, not through their setters, so no layout,
    // footer or filter work runs in the middle of construction.
    widthOfIndicator_ = kMinIndicatorWidth;
    exOptions_ = kDefaultExOptions;

    filterCombo_ = new TFilterComboBox(viewport());
    QPalette palette = filterCombo_->palette();
    palette.setColor(QPalette::Base, ToQColor(gridStyle_->FilterColor()));
    filterCombo_->setPalette(palette);
    filterCombo_->OnEnter = [this] { ApplyFilterCombo(); };
    filterCombo_->OnExit = [this] { FilterComboExit(); };
    // Typing filters at once only with eoAnyKeyFilter; otherwise the text takes effect when an
    // entry is chosen from the list.
    connect(filterCombo_, &QComboBox::editTextChanged, this, [this] {
        if (exOptions_.Contains(TExOption::eoAnyKeyFilter))
            ApplyFilterCombo();
    });
    connect(filterCombo_, &QComboBox::activated, this, [this] { ApplyFilterCombo(); });
}

TKVDBGrid::~TKVDBGrid()
{
    if (exOptions_.Contains(TExOption::eoAutoSave)) {
        // A destructor cannot report a failed save; the layout stays as last saved.
        try {
            SaveGridLayout(*this, registryKey_, registrySection_);
        } catch (...) {
        }
    }
    // Set after the save, which still needs a working grid, and before the filter is released:
    // layout and footer calls that come back from the release then return early.
    destroying_ = true;
    ReleaseFilter();
}

void TKVDBGrid::Loaded()
{
    if (!loading_)
        return;
    // The layout is read while loading_ still holds, so FitColumnWidths returns at once if a
    // restored column width triggers it. The fit below runs after the flag is cleared, for the
    // same reason.
    if (exOptions_.Contains(TExOption::eoAutoLoad))
        LoadGridLayout(*this, registryKey_, registrySection_);
    loading_ = false;
    if (exOptions_.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
    if (deferredEditor_) {
        deferredEditor_ = false;
        // This must come after loading_ is cleared, because SetOptions would otherwise take the
        // flag out and defer it again.
        SetOptions(Options().Include(TDBGridOption::dgAlwaysShowEditor));
    }
}

void TKVDBGrid::showEvent(QShowEvent* event)
{
    Loaded();
    TCustomDBGrid::showEvent(event);
}

TKVDBGridColumns& TKVDBGrid::Columns()
{
    // The cast holds because CreateColumns makes the collection a TKVDBGridColumns; an override
    // that creates another type would break it.
    return static_cast<TKVDBGridColumns&>(TCustomDBGrid::Columns());
}

std::unique_ptr<TDBGridColumns> TKVDBGrid::CreateColumns()
{
    return std::make_unique<TKVDBGridColumns>(*this);
}

// --- Properties ---

void TKVDBGrid::SetFlat(bool value)
{
    if (value == flat_)
        return;
    flat_ = value;
    InvalidateGrid();
}

void TKVDBGrid::SetBands(const QStringList& value)
{
    bands_ = value;
    LayoutChanged();
}

void TKVDBGrid::SetBandsFont(const TFont& value)
{
    bandsFont_ = value;
    InvalidateGrid();
}

void TKVDBGrid::SetFooterColor(TColor value)
{
    footerColor_ = value;
    RepaintFooter();
}

void TKVDBGrid::SetFooterHeight(int value)
{
    footerHeight_ = std::max(value, 0);
    RepaintFooter();
}

TDBGridOptions TKVDBGrid::Options() const
{
    // The base never receives dgMultiSelect, so its own options always lack it. Code here that
    // needs the selection mode reads multiSelect_ instead of asking the base.
    TDBGridOptions options = TCustomDBGrid::Options();
    if (multiSelect_)
        options.Include(TDBGridOption::dgMultiSelect);
    else
        options.Exclude(TDBGridOption::dgMultiSelect);
    return options;
}

void TKVDBGrid::SetOptions(TDBGridOptions value)
{
    bool multi = value.Contains(TDBGridOption::dgMultiSelect);
    value.Exclude(TDBGridOption::dgMultiSelect);
    // No editor while the owner is still setting properties: Loaded applies it.
    if (loading_ && value.Contains(TDBGridOption::dgAlwaysShowEditor)) {
        // Until Loaded puts it back, Options() does not report the deferred flag either.
        deferredEditor_ = true;
        value.Exclude(TDBGridOption::dgAlwaysShowEditor);
    }
    // Compared before multiSelect_ is overwritten. Only a change from on to off empties the
    // selection; setting other options leaves the selected records alone.
    bool switchedOff = multiSelect_ && !multi;
    multiSelect_ = multi;
    TCustomDBGrid::SetOptions(value);
    if (switchedOff)
        SelectedRows().Clear();
    ApplyRowSizing();
}

void TKVDBGrid::ApplyRowSizing()
{
    // The flag is changed at the plain grid's level, below the data grid's options, and follows
    // eoRowSizing alone. SetOptions therefore calls this after each change of the base's options.
    TGridOptions options = TCustomGrid::Options();
    if (exOptions_.Contains(TExOption::eoRowSizing))
        options.Include(TGridOption::goRowSizing);
    else
        options.Exclude(TGridOption::goRowSizing);
    TCustomGrid::SetOptions(options);
}

int TKVDBGrid::FrameAllowance() const
{
    TDBGridOptions options = TCustomDBGrid::Options();
    return options.Contains(TDBGridOption::dgColLines) && options.Contains(TDBGridOption::dgRowLines) ? 4 : 8;
}

int TKVDBGrid::CheckBoxIndicatorWidth() const
{
    // For example, a 13 pixel box with both line options on and 10 pixel indicator images needs 13
    // + 4 + 10 = 27; without one of the lines it needs 31.
    return checkBoxWidth_ + FrameAllowance() + indicators_.Width();
}

void TKVDBGrid::SetExOptions(TExOptions value)
{
    if (value == exOptions_)
        return;
    TExOptions old = exOptions_;
    exOptions_ = value;
    ApplyRowSizing();
    ApplyFooter();
    if (!value.Contains(TExOption::eoShowFilterBar))
        ReleaseFilter();
    bool checkBoxesNow = value.Contains(TExOption::eoCheckBoxSelect);
    if (checkBoxesNow != old.Contains(TExOption::eoCheckBoxSelect)) {
        // The width moves only between its two automatic values. With a boxed width of 27,
        // switching the check boxes on turns 11 into 27 and switching them off turns 27 back into
        // 11, while a width of 40 set by the owner stays 40 both ways.
        int boxed = CheckBoxIndicatorWidth();
        if (checkBoxesNow && widthOfIndicator_ == kMinIndicatorWidth)
            widthOfIndicator_ = boxed;
        else if (!checkBoxesNow && widthOfIndicator_ == boxed)
            widthOfIndicator_ = kMinIndicatorWidth;
        SetColumnAttributes();
    }
    ApplyScrollBars();
    if (value.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
    // Heights come after the widths, because captions and cell texts wrap within their column's
    // width.
    UpdateTitleHeight();
    UpdateRowHeights();
    RepaintFooter();
    InvalidateGrid();
}

int TKVDBGrid::FixedCols() const
{
    // The base counts the indicator as a fixed column, callers do not. Without an active data link
    // the remembered number is returned, as the base has not been given it.
    if (DataLink().Active())
        return TCustomGrid::FixedCols() - IndicatorOffset();
    return fixedCols_;
}

void TKVDBGrid::SetFixedCols(int value)
{
    int n = std::max(value, 0) + IndicatorOffset();
    // In any other state the count is only remembered; SetColumnAttributes passes it in again at
    // the next layout.
    if (DataLink().Active() && !loading_ && ColCount() - IndicatorOffset() >= 2) {
        // At least one column stays scrollable. With 5 grid columns including the indicator, a
        // request for 9 gives min(10, 4) = 4, so 3 data columns are fixed and 3 is what is stored.
        n = std::min(n, ColCount() - 1);
        int row = Row();
        TCustomGrid::SetFixedCols(n);
        // Fixed data columns are left out of the tab order, in step with LeaveFixedColumns, which
        // keeps the focus out of them.
        for (int col = IndicatorOffset(); col < ColCount(); ++col)
            SetTabStops(col, col >= n);
        // Changing the fixed columns may move the current cell to another row, so the former row
        // is restored.
        if (Row() != row)
            MoveCurrent(Col(), row, false);
    }
    fixedCols_ = n - IndicatorOffset();
}

void TKVDBGrid::SetWidthOfIndicator(int value)
{
    if (value == widthOfIndicator_)
        return;
    // With check boxes the indicator cannot become narrower than the box needs; in either case
    // kMinIndicatorWidth is the floor.
    if (exOptions_.Contains(TExOption::eoCheckBoxSelect))
        value = std::max(value, CheckBoxIndicatorWidth());
    widthOfIndicator_ = std::max(value, kMinIndicatorWidth);
    SetColumnAttributes();
}

void TKVDBGrid::SetDefaultRowHeight(int value)
{
    if (value == DefaultRowHeight() || value == 0)
        return;
    // Remembered before the base is called, so that a layout started by the change finds the new
    // height in SetColumnAttributes and not the old one.
    rowHeight_ = value;
    bool keepTitle = RowCount() > 0 && TCustomDBGrid::Options().Contains(TDBGridOption::dgTitles);
    // The title row has its own height, which a new default for all rows must not replace; it is
    // read first and written back afterwards.
    int title = keepTitle ? RowHeights(0) : 0;
    TCustomGrid::SetDefaultRowHeight(value);
    if (keepTitle)
        SetRowHeights(0, title);
    // Another height changes how many records fit in the view, so the row count and the active row
    // are worked out again.
    UpdateRowCount();
    UpdateActive();
}

void TKVDBGrid::SetScrollBars(TScrollStyle value)
{
    scrollBars_ = value;
    ApplyScrollBars();
}

void TKVDBGrid::ApplyScrollBars()
{
    // Only the shown value is reduced: ssBoth becomes ssVertical and ssHorizontal becomes ssNone.
    // scrollBars_ keeps the owner's choice, which returns once eoAutoWidth is switched off.
    TScrollStyle shown = scrollBars_;
    if (exOptions_.Contains(TExOption::eoAutoWidth)) {
        if (shown == TScrollStyle::ssBoth)
            shown = TScrollStyle::ssVertical;
        else if (shown == TScrollStyle::ssHorizontal)
            shown = TScrollStyle::ssNone;
    }
    TCustomGrid::SetScrollBars(shown);
}

// --- Layout ---

void TKVDBGrid::SetColumnAttributes()
{
    TCustomDBGrid::SetColumnAttributes();
    if (destroying_)
        return;
    // Column 0 is the indicator only with dgIndicator; without it the width would land on a data
    // column.
    if (TCustomDBGrid::Options().Contains(TDBGridOption::dgIndicator) && ColCount() > 0 && Columns().Count() > 0)
        SetColWidths(0, widthOfIndicator_);
    // The base sets its own row height on every layout; the one set here stays.
    if (rowHeight_ > 0 && rowHeight_ != DefaultRowHeight()) {
        int title = RowCount() > 0 ? RowHeights(0) : 0;
        TCustomGrid::SetDefaultRowHeight(rowHeight_);
        if (RowCount() > 0)
            SetRowHeights(0, title);
    }
    // The base layout has set its own fixed columns, so the remembered count is applied again.
    SetFixedCols(fixedCols_);
    UpdateTitleHeight();
}

void TKVDBGrid::LayoutChanged()
{
    if (destroying_)
        return;
    TCustomDBGrid::LayoutChanged();
    // Under a layout lock only the base's part runs; the sizes below would be computed from widths
    // that are still being set.
    if (LayoutLock() > 0)
        return;
    ApplyFooter();
    LeaveFixedColumns();
    if (exOptions_.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
    // Both heights depend on the final column widths, so they follow the fit.
    UpdateTitleHeight();
    UpdateRowHeights();
    if (exOptions_.Contains(TExOption::eoShowFooter))
        RepaintFooter();
}

void TKVDBGrid::LeaveFixedColumns()
{
    if (!DataLink().Active() || TCustomGrid::FixedCols() <= IndicatorOffset() || ColCount() == 0)
        return;
    // The target is the first column past the fixed ones, or the current one if it is already
    // there, but never past the last. With 3 fixed of 6 columns, a focus on column 1 moves to 3
    // and one on column 4 stays.
    int col = std::min(std::max(TCustomGrid::FixedCols(), Col()), ColCount() - 1);
    if (col != Col())
        MoveCurrent(col, Row(), false);
}

void TKVDBGrid::ColWidthsChanged()
{
    TCustomDBGrid::ColWidthsChanged();
    if (destroying_)
        return;
    LeaveFixedColumns();
    // The fit changes widths itself and can lead back here; it holds loading_ meanwhile, so the
    // nested call returns at once.
    if (exOptions_.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
    if (OnColWidthsChanged)
        OnColWidthsChanged(*this);
}

void TKVDBGrid::SizeChanged()
{
    TCustomDBGrid::SizeChanged();
    if (!destroying_ && exOptions_.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
}

void TKVDBGrid::resizeEvent(QResizeEvent* event)
{
    TCustomDBGrid::resizeEvent(event);
    if (!loading_) {
        InvalidateGrid();
        RepaintFooter();
    }
}

void TKVDBGrid::TopLeftChanged()
{
    // A scroll lets go of a pressed title button.
    ReleaseTitleButton();
    if (TCustomDBGrid::Options().Contains(TDBGridOption::dgRowSelect) && DefaultDrawing())
        InvalidateRow(Row());
    TCustomDBGrid::TopLeftChanged();
    if (exOptions_.Contains(TExOption::eoAutoWidth))
        FitColumnWidths();
    if (exOptions_.Contains(TExOption::eoShowFooter))
        RepaintFooter();
    if (OnTopLeftChanged)
        OnTopLeftChanged(*this);
}

void TKVDBGrid::Scroll(int distance)
{
    // Row colours, the background and the gradients depend on the row's position.
    InvalidateGrid();
    TCustomDBGrid::Scroll(distance);
    if (TCustomDBGrid::Options().Contains(TDBGridOption::dgIndicator) && multiSelect_ && ColCount() > 0)
        InvalidateCol(0);
}

void TKVDBGrid::HorzScroll(TScrollCode code, int pos)
{
    TCustomDBGrid::HorzScroll(code, pos);
    InvalidateGrid();
}

void TKVDBGrid::UpdateTitleHeight()
{
    if (destroying_ || !parentWidget() || !TCustomDBGrid::Options().Contains(TDBGridOption::dgTitles))
        return;
    // Zero means that nothing was measured, and the title row then keeps the height it has.
    int h = 0;
    switch (titleHeight_->Kind()) {
    case TKVDBGTitleHeightKind::hkLineCount:
        h = QFontMetrics(TitleFont()).boundingRect("W").height() * titleHeight_->LineCount();
        break;
    case TKVDBGTitleHeightKind::hkPixelCount:
        h = titleHeight_->PixelCount();
        break;
    case TKVDBGTitleHeightKind::hkAuto: {
        if (!ColumnsCreated())
            break;  // no columns yet: nothing to measure
        TKVDBGridColumns& columns = Columns();
        bool wordWrap = exOptions_.Contains(TExOption::eoTitleWordWrap);
        for (int i = 0; i < columns.Count(); ++i) {
            TKVDBColumn* column = columns.Items(i);
            // The caption has one pixel less than the column, and a sorted column also gives up
            // the arrow's width plus 2.
            int width = column->Width() - 1;
            if (column->SortType() != TKVSortType::stNone)
                width -= GetCellBitmap(cbArrowAsc).width() + 2;
            QString caption = column->Title().Caption();
            if (caption.contains('|')) {
                // A bar in a caption marks a line break. The converted caption is written back to
                // the column, so the conversion happens once: a layout started by SetCaption finds
                // no bar and does not write again.
                caption.replace('|', '\r');
                column->Title().SetCaption(caption);
            }
            h = std::max(h, TextHeight(column->Title().Font(), caption, width, wordWrap));
        }
        break;
    }
    }
    if (h == 0)
        return;
    h += TCustomDBGrid::Options().Contains(TDBGridOption::dgRowLines) ? 3 : 2;
    if (exOptions_.Contains(TExOption::eoTitleButtons))
        h += 2;
    if (exOptions_.Contains(TExOption::eoDrawBands) && !bands_.isEmpty() &&
        !exOptions_.Contains(TExOption::eoBandsOverTitles))
        h += DefaultRowHeight();
    // For example, a 16 pixel caption with row lines makes 19, title buttons make it 21, the
    // margin here 23, and the filter bar 42. Row 0 is the title row, as dgTitles was checked
    // above.
    if (RowCount() > 0)
        SetRowHeights(0, h + 2 + (exOptions_.Contains(TExOption::eoShowFilterBar) ? kFilterBarHeight : 0));
}

void TKVDBGrid::UpdateRowHeights()
{
    if (!exOptions_.Contains(TExOption::eoRowHeightAutofit) || destroying_ || !parentWidget() ||
        !DataLink().Active())
        return;
    TGridDataLink& link = DataLink();
    // The title's word wrap option governs the cell texts as well.
    bool wordWrap = exOptions_.Contains(TExOption::eoTitleWordWrap);
    int lines = TCustomDBGrid::Options().Contains(TDBGridOption::dgRowLines) ? 3 : 2;
    // Field values follow the link's active record, so the loop moves it through the shown rows.
    // It must be put back, or the grid would go on reading the last measured record as the current
    // one.
    int saved = link.ActiveRecord();
    TKVDBGridColumns& columns = Columns();
    for (int i = 0; i < link.RecordCount() && TitleOffset() + i < RowCount(); ++i) {
        link.SetActiveRecord(i);
        int tallest = 0;
        for (int c = 0; c < columns.Count(); ++c) {
            TKVDBColumn* column = columns.Items(c);
            TField* field = column->Field();
            if (!column->Visible() || !field)
                continue;
            QString text = QString::fromStdString(field->AsString());
            tallest = std::max(tallest, TextHeight(column->Font(), text, column->Width() - 1, wordWrap));
        }
        // A row without a visible field column keeps its height. A 32 pixel text with row lines
        // gives 32 + 3 + 2 = 37.
        if (tallest != 0)
            SetRowHeights(TitleOffset() + i, tallest + lines + 2);
    }
    link.SetActiveRecord(saved);
}

void TKVDBGrid::RowHeightsChanged()
{
    TCustomDBGrid::RowHeightsChanged();
    if (destroying_ || !parentWidget() || inRowSizing_ || LayoutLock() > 0)
        return;
    // The height changes below call this method again; the flag makes those nested calls return.
    inRowSizing_ = true;
    int floor = QFontMetrics(font()).boundingRect("Wg").height() + 2;
    // The range goes one row beyond the fully visible ones, to take in a partly shown row at the
    // bottom.
    int last = std::min(TopRow() + VisibleRowCount() + 1, RowCount() - 1);
    for (int row = TopRow(); row <= last; ++row) {
        // The first row that differs from the default is taken as the one just resized, and its
        // height becomes the default for all rows. With a default of 17, dragging one row to 30
        // makes every data row 30. With eoRowHeightAutofit rows differ on purpose, so the default
        // is left alone.
        int height = RowHeights(row);
        if (height == DefaultRowHeight())
            continue;
        if (height < floor) {
            height = floor;
            SetRowHeights(row, height);
        }
        if (!exOptions_.Contains(TExOption::eoRowHeightAutofit))
            SetDefaultRowHeight(height);
        break;
    }
    inRowSizing_ = false;
}

void TKVDBGrid::FitColumnWidths()
{
    TKVDBGridColumns& columns = Columns();
    if (columns.Count() == 0 || destroying_ || loading_ || UpdateLock() > 0 || LayoutLock() > 0)
        return;
    // The loading flag doubles as a guard against re-entry. It is known to be false here, so
    // clearing it on both ways out restores the former state.
    loading_ = true;
    try {
        bool wordWrap = exOptions_.Contains(TExOption::eoTitleWordWrap);
        std::vector<double> entries;
        for (int i = 0; i < columns.Count(); ++i) {
            TKVDBColumn* column = columns.Items(i);
            QFontMetrics metrics(column->Title().Font());
            QString caption = column->Title().Caption();
            if (wordWrap) {
                // A wrapping caption needs room only for its longest word. Length is counted in
                // characters, and the first of equally long words is kept.
                QString longest;
                for (const QString& word : caption.split(' '))
                    if (word.size() > longest.size())
                        longest = word;
                caption = longest;
            }
            entries.push_back(metrics.horizontalAdvance(caption));
        }
        // Only the current record's texts are measured, not the whole dataset, so the proportions
        // can change as the current record does.
        if (tavix::db::TDataSet* dataSet = LinkedDataSet(); dataSet && dataSet->Active()) {
            QFontMetrics metrics(font());
            for (int i = 0; i < columns.Count(); ++i) {
                TField* field = columns.Items(i)->Field();
                if (!field)
                    continue;
                // A check box has no text to measure; the 2 leaves the decision to the caption
                // unless that is narrower still.
                double width = field->DataType() == TFieldType::ftBoolean &&
                                       exOptions_.Contains(TExOption::eoBooleanAsCheckBox)
                                   ? 2
                                   : metrics.horizontalAdvance(QString::fromStdString(field->AsString()));
                entries[std::size_t(i)] = std::max(entries[std::size_t(i)], width);
            }
        }
        // What is left for data columns is the widget's width without its frame, the grid lines, a
        // permanent vertical scroll bar and the indicator.
        int available = width() - 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) -
                        GridLineWidth() * (ColCount() + 1);
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            available -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (TCustomDBGrid::Options().Contains(TDBGridOption::dgIndicator))
            available -= widthOfIndicator_;
        double sum = 0;
        for (double entry : entries)
            sum += entry;
        // Each column gets a share in proportion to its text. With 600 pixels available and
        // entries of 50, 150 and 100, the factor is 2 and the widths become 100, 300 and 200.
        // Truncating keeps rounding from pushing the total past the available width.
        double factor = sum == 0 ? 1.0 : available / sum;
        BeginLayout();
        try {
            for (int i = 0; i < columns.Count(); ++i)
                columns.Items(i)->SetWidth(int(std::trunc(entries[std::size_t(i)] * factor)));
        } catch (...) {
            EndLayout();
            throw;
        }
        // The layout lock ends while loading_ is still set, so a layout started here does not fit
        // the widths a second time. The failure path above keeps the same order and leaves the
        // lock balanced.
        EndLayout();
    } catch (...) {
        loading_ = false;
        throw;
    }
    loading_ = false;
}

void TKVDBGrid::ScaleColumnsToWidth()
{
    if (Columns().Count() == 0 || destroying_ || loading_ || UpdateLock() > 0 || LayoutLock() > 0)
        return;
    int sum = 0;
    // Unlike FitColumnWidths, this scales the present widths and takes in the indicator column;
    // negative widths count as zero.
    for (int col = 0; col < ColCount(); ++col)
        sum += std::max(ColWidths(col), 0);
    int client = viewport()->width();
    // A gap of up to 2 pixels counts as a fit, as truncation leaves such remainders; a total even
    // one pixel too wide is scaled down.
    if (sum == 0 || (client - sum >= 0 && client - sum <= 2))
        return;
    loading_ = true;
    // The factor is fixed before any width changes. Widths of 11, 100 and 200 in a 622 pixel
    // viewport give 622 / 311 = 2, hence 22, 200 and 400.
    double factor = double(client) / sum;
    for (int col = 0; col < ColCount(); ++col)
        if (ColWidths(col) > 0)
            SetColWidths(col, int(std::trunc(ColWidths(col) * factor)));
    loading_ = false;
}

// --- Footer ---

void TKVDBGrid::UpdateFooter()
{
    if (OnUpdateFooter)
        OnUpdateFooter(*this);
}

void TKVDBGrid::RepaintFooter()
{
    if (destroying_)
        return;
    // Applying the strip also shows, hides or resizes it, so the colour and height setters need no
    // separate layout step.
    ApplyFooter();
}

// --- Clicks and the editor ---

void TKVDBGrid::TitleClick(TColumn& column)
{
    // While the filter combo box is open, a click on a title does not count as a title click.
    if (exOptions_.Contains(TExOption::eoShowFilterBar) && filterCombo_ && filterCombo_->isVisible())
        return;
    TCustomDBGrid::TitleClick(column);
}

bool TKVDBGrid::HasGlyph(const TField& field) const
{
    if (!exOptions_.Contains(TExOption::eoShowGlyphs))
        return false;
    switch (field.DataType()) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
        return true;
    default:
        return false;
    }
}

bool TKVDBGrid::CanEditShow()
{
    if (!TCustomDBGrid::CanEditShow())
        return false;
    int index = SelectedIndex();
    // Without a valid column, or without a field below, the base's consent stands; the column's
    // read-only state is looked at only once a field is known.
    if (index < 0 || index >= Columns().Count())
        return true;
    TKVDBColumn* column = Columns().Items(index);
    TField* field = column->Field();
    if (!field)
        return true;
    if (column->ReadOnly())
        return false;
    // Cells shown as a glyph or as a check box hold no text to edit in place, so the editor stays
    // closed for them.
    if (DataLink().Active() && HasGlyph(*field))
        return false;
    if (exOptions_.Contains(TExOption::eoBooleanAsCheckBox) && field->DataType() == TFieldType::ftBoolean)
        return false;
    return true;
}

} // namespace tavix::controls
