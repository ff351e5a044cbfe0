// The table layout: the columns of a data grid (or of a dataset's fields)
// placed over bars, records over pages with a title row, row colours, record
// numbers, and column totals with group breaks.
#include "report/KVRAuto.h"

#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/CustomDBGrid.h"
#include "platform/ui/DBGridColumns.h"
#include "report/KVProces.h"
#include "report/KVRCnst.h"
#include "report/KVRUtils.h"

#include <QImage>

#include <cmath>

namespace tavix::report {

using db::TFieldType;
using sys::Variant;

namespace {

// Lays a dataset out as a table, either from its fields or from the columns of a grid or field
// list control, and prints it over pages and side-by-side bars. BuildReport drives everything: it
// checks the source, opens a page, builds and resolves the columns, then walks the records once
// per bar. For a record it updates the totals, measures the row, breaks the page if needed, draws
// the row, and prints totals when a group ends. The methods share the column list, the first and
// last column of the bar and CurrentY, so their order matters: measuring a row also reads the
// texts that are drawn afterwards. A column with an empty FieldName is the record number.
bool Printable(TFieldType type)
{
    switch (type) {
    case TFieldType::ftUnknown: case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary:
        return false;
    default:
        return true;
    }
}

// Only numbers blank: day 0 of a date field is the real date 1899-12-30 (and
// 0 of a time field is midnight), which the grid shows and the sheet must too.
bool ZeroBlank(const db::TField& field)
{
    switch (field.DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
    case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
        // A null field is not a zero; it keeps whatever its DisplayText gives.
        return !field.IsNull() && field.AsFloat() == 0;
    default:
        return false;
    }
}

// Unassigned on either side counts as a change; Null equals only Null.
bool Differ(const Variant& a, const Variant& b)
{
    // This test must come before the null test. Null against Null is no change, while Null against
    // 5 is one.
    if (a.IsEmpty() || b.IsEmpty())
        return true;
    if (a.IsNull() || b.IsNull())
        return a.IsNull() != b.IsNull();
    return !sys::VarSameValue(a, b);
}

} // namespace

// Copies what is calculated and when it restarts. Caption, column numbers, font, alignment and the
// running values of the target stay as they are.
void TKVRACalculation::Assign(const TKVRACalculation& source)
{
    FieldName = source.FieldName;
    Calculation.ResetGroup = source.Calculation.ResetGroup;
    Calculation.ResetType = source.Calculation.ResetType;
    Calculation.CalcType = source.Calculation.CalcType;
}

TKVPrintData::TKVPrintData() = default;

TKVPrintData::~TKVPrintData()
{
    source_.SetDataSet(nullptr);
}

// Decides once how the columns will be found, and BuildColumnList later branches on that choice. A
// widget that offers no usable columns is ignored and the earlier grid stays in force; only a null
// pointer clears it.
void TKVPrintData::SetDBGrid(QWidget* grid)
{
    if (!grid) {
        grid_ = nullptr;
        probe_ = TProbe::None;
        return;
    }
    TProbe probe = TProbe::None;
    if (qobject_cast<ui::TCustomDBGrid*>(grid)) {
        probe = TProbe::Columns;
    } else if (auto* list = dynamic_cast<TKVRFieldListControl*>(grid)) {
        // A list of selected lines takes precedence over a field list when the control offers
        // both.
        if (list->Selected())
            probe = TProbe::Selected;
        else if (list->Fields())
            probe = TProbe::Fields;
    }
    if (probe == TProbe::None)
        return;
    grid_ = grid;
    probe_ = probe;
}

// The dataset whose records are printed. It is null without a grid, or when the grid has no data
// source; BuildReport checks this once, and the other methods use the result without a test.
db::TDataSet* TKVPrintData::Walked() const
{
    if (ColumnSource == TKVRColumnSource::csDataSet)
        return DataSet();
    if (!grid_)
        return nullptr;
    db::TDataSource* source = nullptr;
    if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
        source = grid->DataSource();
    else if (auto* list = dynamic_cast<TKVRFieldListControl*>(grid_.data()))
        source = list->DataSource();
    return source ? source->DataSet() : nullptr;
}

// Only a real data grid decides its lines and titles through its options. A field list control or
// a plain dataset gets the defaults of TLines.
TKVPrintData::TLines TKVPrintData::Lines() const
{
    TLines lines;
    if (ColumnSource == TKVRColumnSource::csDBGrid)
        if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data())) {
            const ui::TDBGridOptions options = grid->Options();
            lines.Vertical = options.Contains(ui::TDBGridOption::dgColLines);
            lines.Horizontal = options.Contains(ui::TDBGridOption::dgRowLines);
            lines.Titles = options.Contains(ui::TDBGridOption::dgTitles);
        }
    return lines;
}

// ---- columns ----

void TKVPrintData::AddFieldColumns(bool visibleOnly)
{
    db::TDataSet* dataSet = Walked();
    emf::TMetafileCanvas& canvas = *PageCanvas();
    // TextWidth measures with the font set on the canvas, so the font has to be set first.
    canvas.Font = MetafileFont(Font);
    const int w = canvas.TextWidth(QStringLiteral("W"));
    for (const auto& owned : dataSet->Fields()) {
        db::TField* field = owned.get();
        if (!Printable(field->DataType()) || (visibleOnly && !field->Visible()))
            continue;
        TColumnInfo column;
        column.FieldName = QString::fromStdString(field->FieldName());
        column.Caption = QString::fromStdString(field->DisplayName());
        column.Alignment = column.TitleAlignment = field->Alignment();
        // Display widths count characters, so they are scaled by the width of a W: with a W of 8
        // units, a display width of 10 gives 80.
        column.Width = w * field->DisplayWidth();
        column.WordWrap = WordWrap;
        columns_.push_back(column);
    }
}

// Rebuilds the columns from the chosen source. It measures on the page canvas and ends in
// PlaceColumns, which needs the width available on the page, so a page must be open before it
// runs.
void TKVPrintData::BuildColumnList()
{
    columns_.clear();
    db::TDataSet* dataSet = Walked();
    emf::TMetafileCanvas& canvas = *PageCanvas();
    canvas.Font = MetafileFont(Font);
    const int w = canvas.TextWidth(QStringLiteral("W"));
    // The number column comes first and leaves FieldName empty, which is how the other methods
    // recognise it. It repeats on later bars only when both the number setting and the style ask
    // for fixed columns.
    if (PrintRecNo != TPrintRecNo::rnNone) {
        TColumnInfo number;
        number.Width = canvas.TextWidth(QStringLiteral("WWWW"));
        number.Alignment = db::TAlignment::taRightJustify;
        number.TitleAlignment = db::TAlignment::taCenter;
        number.Fixed = PrintRecNo == TPrintRecNo::rnFirstColOnEachBar && Style.FixedCols;
        columns_.push_back(number);
    }
    if (ColumnSource == TKVRColumnSource::csDataSet) {
        AddFieldColumns(true);
    } else if (probe_ == TProbe::Columns) {
        auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data());
        ui::TDBGridColumns& gridColumns = grid->Columns();
        // The fixed count includes the indicator column when the grid shows one.
        const int frozen = grid->FixedCols() - grid->IndicatorOffset();
        // The index counts the grid's own columns, including those skipped below. With FixedCols 3
        // and an indicator column, frozen is 2, so grid columns 0 and 1 are fixed even if one of
        // them is not printed.
        for (int i = 0; i < gridColumns.Count(); ++i) {
            const ui::TColumn& gridColumn = *gridColumns[i];
            db::TField* field = dataSet->FindField(gridColumn.FieldName().toStdString());
            if (!field || !Printable(field->DataType()) || !field->Visible() || gridColumn.Width() < 0)
                continue;
            TColumnInfo column;
            column.FieldName = gridColumn.FieldName();
            column.Caption = gridColumn.Title().Caption();
            column.Alignment = field->Alignment();
            column.TitleAlignment = gridColumn.Title().Alignment();
            column.Width = gridColumn.Width();
            column.WordWrap = WordWrap;
            column.Fixed = i < frozen && Style.FixedCols;
            // Keeps the link back to the grid column, from which DataFont and TitleFontOf take the
            // fonts.
            column.GridIndex = i;
            columns_.push_back(column);
        }
        // Only a grid without columns falls back to the dataset's fields, hidden ones included. A
        // grid whose columns were all skipped above does not.
        if (gridColumns.Count() == 0)
            AddFieldColumns(false);
    } else if (probe_ == TProbe::Fields) {
        auto* list = dynamic_cast<TKVRFieldListControl*>(grid_.data());
        const std::vector<TKVRListColumn> fields = list->Fields().value_or(std::vector<TKVRListColumn>{});
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TKVRListColumn& item = fields[i];
            db::TField* field = dataSet->FindField(item.FieldName.toStdString());
            if (!field || !Printable(field->DataType()) || !field->Visible())
                continue;
            TColumnInfo column;
            column.FieldName = item.FieldName;
            // What the list item leaves open comes from the field: its label, alignment and
            // display width.
            column.Caption = item.Caption.value_or(QString::fromStdString(field->DisplayLabel()));
            column.Alignment = field->Alignment();
            column.TitleAlignment = item.TitleAlignment.value_or(field->Alignment());
            column.Width = item.Width.value_or(w * field->DisplayWidth());
            column.WordWrap = WordWrap;
            column.GridIndex = int(i);
            columns_.push_back(column);
        }
        if (fields.empty())
            AddFieldColumns(false);
    } else if (probe_ == TProbe::Selected) {
        // A reference, not a copy: an empty list is filled through it with the visible fields, one
        // line per field holding name, display width and label separated by tabs.
        QStringList& selected = *dynamic_cast<TKVRFieldListControl*>(grid_.data())->Selected();
        if (selected.isEmpty())
            for (const auto& owned : dataSet->Fields())
                if (db::TField* field = owned.get(); field->Visible())
                    selected << QStringLiteral("%1\t%2\t%3")
                                    .arg(QString::fromStdString(field->FieldName()))
                                    .arg(field->DisplayWidth())
                                    .arg(QString::fromStdString(field->DisplayLabel()));
        for (const QString& line : selected) {
            // A line "QTY, tab, 10, tab, Quantity" gives field QTY, ten W widths and the caption
            // Quantity. If the width is absent or not a number, the field's display width is used;
            // if the caption is absent, its label. Visibility is not tested here, so a listed
            // hidden field is printed.
            const QStringList parts = line.split(u'\t');
            db::TField* field = dataSet->FindField(parts.value(0).toStdString());
            if (!field || !Printable(field->DataType()))
                continue;
            bool numeric = false;
            const int displayWidth = parts.value(1).toInt(&numeric);
            TColumnInfo column;
            column.FieldName = parts.value(0);
            column.Caption = parts.size() > 2 ? parts.value(2) : QString::fromStdString(field->DisplayLabel());
            column.Alignment = column.TitleAlignment = field->Alignment();
            column.Width = w * (numeric ? displayWidth : field->DisplayWidth());
            column.WordWrap = WordWrap;
            columns_.push_back(column);
        }
    }
    PlaceColumns();
}

int TKVPrintData::Available()
{
    return pageAvailable_;
}

// Adds up the columns from first to last with their gaps, and adds the fixed columns again for
// every further bar the sum spills into. With 100 available and three columns of 50 each including
// gaps, the first one fixed, the sum reaches 150 at the third column, a second bar is counted, and
// the result is 200.
int TKVPrintData::WidthMeasure(int first, int last) const
{
    // The sums are kept in 64 bits and capped on return, so very wide columns cannot overflow the
    // int.
    const long long available = pageAvailable_;
    long long fixedSum = 0;
    for (int c = 0; c <= last && c < int(columns_.size()); ++c)
        if (columns_[c].Fixed)
            fixedSum += columns_[c].Width + 2 * GapHorizontal;
    long long total = 0, k = 1;
    for (int c = first; c <= last; ++c) {
        total += columns_[c].Width + 2 * GapHorizontal;
        if (available * k < total) {
            ++k;
            total += fixedSum;
        }
    }
    return int(std::min<long long>(total, INT32_MAX));
}

// Gives the columns their left edges as if they all stood on one endless bar; CellX later shifts
// them to the bar being printed. With AutoFit, the widths are first scaled to fill one page width.
void TKVPrintData::PlaceColumns()
{
    const int count = int(columns_.size());
    if (count == 0)
        return;
    double scale = 1;
    if (AutoFit && count > 1) {
        const int measure = WidthMeasure(0, count - 1);
        if (measure > 0)
            scale = double(Available()) / measure;
    }
    int p = 0;
    for (int c = 0; c + 1 < count || (count == 1 && c == 0); ++c) {
        if (count == 1) {
            columns_[0].Left = GapHorizontal;
            break;
        }
        TColumnInfo& column = columns_[c];
        // The fraction is dropped here, and the last column makes up the difference below. Gaps
        // are not scaled.
        column.Width = int(column.Width * scale);
        column.Left = p + GapHorizontal;
        p += column.Width + 2 * GapHorizontal;
    }
    if (count >= 2) {
        TColumnInfo& last = columns_.back();
        last.Left = p + GapHorizontal;
        // The last column takes what is left rather than a scaled width. With 600 available, gaps
        // of 5 and two columns of 140, the measure is 300 and the scale 2: the first becomes 280
        // wide, the last starts at 295 and gets 300, ending one gap before the edge.
        if (AutoFit)
            last.Width = Available() - last.Left - GapHorizontal;
    }
}

// Chooses the columns of the next bar from firstColumn_ onward. On entry totalWidth_ must hold the
// width still to be printed, which BuildReport lowers after each bar.
void TKVPrintData::StartBar()
{
    const int available = Available();
    moreBars_ = available < totalWidth_;
    // The last bar is only as wide as what remains, so its row lines and fills stop at its last
    // column.
    barWidth_ = moreBars_ ? available : totalWidth_;
    const int count = int(columns_.size());
    if (count == 0) {
        lastColumn_ = -1;
        moreBars_ = false;
        return;
    }
    // The fixed columns repeat at the left of later bars and take their room.
    long long sum = 0;
    if (firstColumn_ > 0)
        for (int c = 0; c < firstColumn_; ++c)
            if (columns_[c].Fixed)
                sum += columns_[c].Width + 2 * GapHorizontal;
    // Starts from the first column, so a column wider than the page still gets a bar of its own
    // and the loop over the bars always moves on.
    lastColumn_ = firstColumn_;
    for (int c = firstColumn_; c < count; ++c) {
        sum += columns_[c].Width + 2 * GapHorizontal;
        if (sum > barWidth_)
            break;
        lastColumn_ = c;
    }
    // Decided again from the columns actually placed; the earlier value served only to choose the
    // bar width.
    moreBars_ = lastColumn_ < count - 1;
}

// Fixed columns are printed on every bar, in column order. With column 0 fixed and a bar of
// columns 3 to 5, the result is 0, 3, 4, 5.
std::vector<int> TKVPrintData::PrintedColumns() const
{
    std::vector<int> printed;
    for (int c = 0; c < int(columns_.size()); ++c)
        if (columns_[c].Fixed || (c >= firstColumn_ && c <= lastColumn_))
            printed.push_back(c);
    return printed;
}

// Gives the left edge of a cell's content, one gap inside the cell. Fixed columns keep their place
// from PlaceColumns; the others are shifted so that the bar's first column follows the fixed ones.
int TKVPrintData::CellX(int column) const
{
    const int left = pageLeft_;
    const TColumnInfo& info = columns_[column];
    if (info.Fixed)
        return left + info.Left;
    int d = 0;
    for (int c = 0; c < int(columns_.size()); ++c)
        if (columns_[c].Fixed)
            d = columns_[c].Left + columns_[c].Width + GapHorizontal;
    // With gaps of 5 and one fixed column 40 wide, d is 50. If the bar's first column has Left
    // 205, it lands at 205 + 5 - 205 + 50 = 55 from the page's left margin.
    return left + info.Left + GapHorizontal - columns_[firstColumn_].Left + (firstColumn_ > 0 ? d : 0);
}

// ---- fonts and texts ----

QFont TKVPrintData::DataFont(const TColumnInfo& column) const
{
    // A column without a grid index has no grid column to ask and takes the report's font. For a
    // field list the order is the item's font, the list's font, then the report's.
    if (column.GridIndex < 0 || ColumnSource == TKVRColumnSource::csDataSet)
        return Font;
    if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
        if (column.GridIndex < grid->Columns().Count())
            return grid->Columns()[column.GridIndex]->Font();
    if (auto* list = dynamic_cast<TKVRFieldListControl*>(grid_.data())) {
        const auto fields = list->Fields();
        if (fields && column.GridIndex < int(fields->size()) && (*fields)[column.GridIndex].Font)
            return *(*fields)[column.GridIndex].Font;
        return list->Font().value_or(Font);
    }
    return Font;
}

QFont TKVPrintData::TitleFontOf(const TColumnInfo& column) const
{
    if (column.GridIndex < 0 || ColumnSource == TKVRColumnSource::csDataSet)
        return Font;
    if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
        if (column.GridIndex < grid->Columns().Count())
            return grid->Columns()[column.GridIndex]->Title().Font();
    if (auto* list = dynamic_cast<TKVRFieldListControl*>(grid_.data())) {
        const auto fields = list->Fields();
        if (fields && column.GridIndex < int(fields->size()) && (*fields)[column.GridIndex].TitleFont)
            return *(*fields)[column.GridIndex].TitleFont;
        return list->TitleFont().value_or(Font);
    }
    return Font;
}

// Returns the text of a cell for the current record. For a graphic field the text is empty and
// graphic is set instead; it is null in every other case, so the caller can use it to tell
// pictures from texts.
QString TKVPrintData::CellText(int column, db::TField*& graphic) const
{
    graphic = nullptr;
    if (columns_[column].FieldName.isEmpty())
        return QString::number(recordNo_);
    // A null entry means the dataset had no field of that name when the columns were resolved; the
    // cell then stays empty.
    db::TField* field = fields_[column];
    if (!field)
        return QString();
    switch (field->DataType()) {
    // Memo fields go through AsString, not DisplayText like the other fields, so BlankIfZero does
    // not concern them.
    case TFieldType::ftMemo: case TFieldType::ftFmtMemo:
        return QString::fromStdString(field->AsString());
    case TFieldType::ftGraphic:
        graphic = field;
        return QString();
    default:
        if (BlankIfZero && ZeroBlank(*field))
            return QString();
        return QString::fromStdString(field->DisplayText());
    }
}

// Looks up fields and fonts once per build instead of once per cell. The three lists run parallel
// to columns_, so this must follow every rebuild of the column list.
void TKVPrintData::ResolveColumns()
{
    db::TDataSet* dataSet = Walked();
    fields_.clear();
    dataFonts_.clear();
    titleFonts_.clear();
    for (const TColumnInfo& column : columns_) {
        fields_.push_back(column.FieldName.isEmpty() ? nullptr : dataSet->FindField(column.FieldName.toStdString()));
        dataFonts_.push_back(MetafileFont(DataFont(column)));
        titleFonts_.push_back(MetafileFont(TitleFontOf(column)));
    }
    reportFont_ = MetafileFont(Font);
    gridFont_ = reportFont_;
    if (ColumnSource == TKVRColumnSource::csDBGrid) {
        if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
            gridFont_ = MetafileFont(grid->Font());
        else if (auto* list = dynamic_cast<TKVRFieldListControl*>(grid_.data()))
            gridFont_ = MetafileFont(list->Font().value_or(Font));
    }
    // Heights measured in an earlier build are dropped, since they are kept only by font.
    lineHeights_.clear();
}

// Takes the texts and graphics of the current record. DataRowHeight calls this and PrintDataRow
// draws from the result, so the dataset must not move before the measuring, and a row cannot be
// drawn without it.
void TKVPrintData::ReadRow()
{
    rowTexts_.resize(columns_.size());
    rowGraphics_.resize(columns_.size());
    for (int c = 0; c < int(columns_.size()); ++c)
        rowTexts_[c] = CellText(c, rowGraphics_[c]);
}

// Remembers the height per font, so the canvas is asked only once for each font of a build. On a
// first measurement the canvas is left with this font.
int TKVPrintData::LineHeight(const emf::TMetafileFont& font)
{
    for (const auto& [known, height] : lineHeights_)
        if (known == font)
            return height;
    emf::TMetafileCanvas& canvas = *PageCanvas();
    canvas.Font = font;
    lineHeights_.emplace_back(font, canvas.TextHeight());
    return lineHeights_.back().second;
}

// Returns the height a text needs at the given width, one line or more. It may change the canvas
// font, so the drawing code sets its font after measuring.
int TKVPrintData::MeasureCell(const QString& text, const emf::TMetafileFont& font, int width, std::uint16_t flags)
{
    // A text that cannot break into lines is one line high, unless a
    // highlight or the owner-draw event may change that.
    const bool oneLine = !text.contains(u'\r') && !text.contains(u'\n') &&
                         (!(flags & kDrawWordBreak) || !text.contains(u' '));
    if (oneLine && HighLights.empty() && !OnDrawText)
        return LineHeight(font);
    emf::TMetafileCanvas& canvas = *PageCanvas();
    canvas.Font = font;
    emf::TRect32 rect{0, CurrentY, width, CurrentY};
    // With the calculate flag DrawCell is used for its returned height. The rectangle starts with
    // no height and gives only the width to wrap at.
    return DrawCell(canvas, text, std::uint16_t(flags | kDrawCalcRect), rect);
}

// Measures all columns, not just those of the current bar, so a record has the same height on
// every bar and its rows line up side by side.
int TKVPrintData::DataRowHeight()
{
    ReadRow();
    // One line of the report's font is the least height, so a record of empty cells still gets a
    // row. A picture has no text and adds no height of its own; with 16 per line and a cell
    // wrapped to three lines, gaps of 2 give 52.
    int height = LineHeight(reportFont_);
    for (int c = 0; c < int(columns_.size()); ++c) {
        const TColumnInfo& column = columns_[c];
        const std::uint16_t flags = AlignmentFlags(column.Alignment) | (column.WordWrap ? kDrawWordBreak : 0);
        height = std::max(height, MeasureCell(rowTexts_[c], dataFonts_[c], column.Width, flags));
    }
    return height + 2 * GapVertical;
}

int TKVPrintData::TitleRowHeight()
{
    int height = 0;
    for (int c = 0; c < int(columns_.size()); ++c) {
        const TColumnInfo& column = columns_[c];
        const QString text = column.FieldName.isEmpty() ? QString::number(recordNo_) : column.Caption;
        const std::uint16_t flags = AlignmentFlags(column.TitleAlignment) | (WordWrapHeader ? kDrawWordBreak : 0);
        height = std::max(height, MeasureCell(text, titleFonts_[c], column.Width, flags));
    }
    return height + 2 * GapVertical;
}

// Decides whether a total belongs in the coming totals row. At the end of the data all of them do;
// before that, only those tied to a named group that has just changed and whose value differs from
// the one last printed.
bool TKVPrintData::CalculationPrints(const TKVRACalculation& calculation, bool atEnd) const
{
    if (atEnd)
        return true;
    if (calculation.Calculation.ResetType != TResetType::rtEndGroup || calculation.Calculation.ResetGroup.isEmpty())
        return false;
    if (!Differ(calculation.RunningValue, calculation.PrintedValue))
        return false;
    // The names compare directly because BuildReport puts the group names and the calculations'
    // ResetGroup in upper case. The flags are those of the last TestGroups call.
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].Name == calculation.Calculation.ResetGroup && changedGroups_[g])
            return true;
    return false;
}

// Must run before the totals are reset, since it measures their running values. FieldColNum is a
// position in columns_, so the number column counts too when it is printed.
int TKVPrintData::TotalsRowHeight()
{
    int height = LineHeight(reportFont_);
    for (const TKVRACalculation& calculation : Calculations) {
        if (!CalculationPrints(calculation, false) || calculation.FieldColNum < 0 ||
            calculation.FieldColNum >= int(columns_.size()))
            continue;
        const TColumnInfo& column = columns_[calculation.FieldColNum];
        const QString text = QString::fromStdString(VariantToText(calculation.RunningValue, std::string()));
        const std::uint16_t flags =
            AlignmentFlags(calculation.Alignment) | (calculation.WordWrap ? kDrawWordBreak : 0);
        height = std::max(height, MeasureCell(text, MetafileFont(calculation.Font), column.Width, flags));
    }
    return height + 2 * GapVertical;
}

// ---- rows ----

void TKVPrintData::DrawCellRule(emf::TMetafileCanvas& canvas, int x, int h)
{
    canvas.Pen = GridLine;
    canvas.MoveTo(x - GapHorizontal, CurrentY);
    canvas.LineTo(x - GapHorizontal, CurrentY + h);
}

// Moves CurrentY before drawing, so the line lies at the bottom of the finished row, where the
// next one starts.
void TKVPrintData::EndRow(emf::TMetafileCanvas& canvas, int left, int h, const TLines& lines)
{
    CurrentY += h;
    if (lines.Horizontal) {
        canvas.Pen = GridLine;
        canvas.MoveTo(left, CurrentY);
        canvas.LineTo(left + barWidth_, CurrentY);
    }
}

void TKVPrintData::PrintTitleRow()
{
    const int h = TitleRowHeight();
    emf::TMetafileCanvas& canvas = *PageCanvas();
    const int left = pageLeft_;
    const TLines lines = Lines();
    canvas.Pen = GridLine;
    if (lines.Horizontal) {
        canvas.MoveTo(left, CurrentY);
        canvas.LineTo(left + barWidth_, CurrentY);
        canvas.MoveTo(left, CurrentY + h);
        canvas.LineTo(left + barWidth_, CurrentY + h);
    }
    // Closes the bar on the right, because DrawCellRule only draws left edges.
    if (lines.Vertical) {
        canvas.MoveTo(left + barWidth_, CurrentY);
        canvas.LineTo(left + barWidth_, CurrentY + h);
    }
    if (lines.Titles)
        for (const int c : PrintedColumns()) {
            const TColumnInfo& column = columns_[c];
            const int x = CellX(c);
            emf::TRect32 rect{x, CurrentY + GapVertical, x + column.Width, CurrentY + h - GapVertical};
            const QString& text = column.Caption;  // the number column has none
            canvas.Font = titleFonts_[c];
            canvas.Brush.Style = emf::TBrushStyle::Clear;
            DrawCell(canvas, text,
                     std::uint16_t(AlignmentFlags(column.TitleAlignment) | (WordWrapHeader ? kDrawWordBreak : 0)),
                     rect);
            if (lines.Vertical)
                DrawCellRule(canvas, x, h);
        }
    // With coloured rows, one more unit is left free; otherwise the fill of the first data row
    // would start on the line just drawn under the title.
    CurrentY += h + (Style.RowStyle() != TKVRRowStyle::rsNormal ? 1 : 0);
    NeedTitle = false;
}

// Draws the record last read by ReadRow at the height measured with it. The fill goes first, then
// lines and cells, so that nothing drawn is covered by the colour.
void TKVPrintData::PrintDataRow(int h)
{
    emf::TMetafileCanvas& canvas = *PageCanvas();
    const int left = pageLeft_;
    const TLines lines = Lines();
    const emf::TMetafileBrush brush = canvas.Brush;
    if (Style.RowStyle() != TKVRRowStyle::rsNormal) {
        // recordNo_ is 1 for the first record of a bar, so that one takes EvenColor and the second
        // OddColor. The count restarts with each bar, which gives a record the same colour on all
        // of them.
        canvas.Brush.Color = (recordNo_ % 2 == 1) ? Style.EvenColor : Style.OddColor;
        canvas.Brush.Style = emf::TBrushStyle::Solid;
        canvas.FillRect({left, CurrentY, left + barWidth_, CurrentY + h});
    }
    canvas.Pen = GridLine;
    if (lines.Vertical) {
        canvas.MoveTo(left + barWidth_, CurrentY);
        canvas.LineTo(left + barWidth_, CurrentY + h);
    }
    for (const int c : PrintedColumns()) {
        const TColumnInfo& column = columns_[c];
        const int x = CellX(c);
        emf::TRect32 rect{x, CurrentY + GapVertical, x + column.Width, CurrentY + h - GapVertical};
        db::TField* graphic = rowGraphics_[c];
        const QString& text = rowTexts_[c];
        if (graphic) {
            const std::string bytes = graphic->AsString();
            const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
            // QImage returns a null image for data it cannot decode; such a cell stays empty and
            // the rest of the row is still printed.
            if (!picture.isNull())
                canvas.StretchDraw(rect, picture);
        } else {
            canvas.Font = column.FieldName.isEmpty() ? reportFont_ : gridFont_;
            // The row fill above left a solid brush; the text needs a clear one to let the row
            // colour show through.
            canvas.Brush.Style = emf::TBrushStyle::Clear;
            DrawCell(canvas, text,
                     std::uint16_t(AlignmentFlags(column.Alignment) | (column.WordWrap ? kDrawWordBreak : 0)), rect);
        }
        if (lines.Vertical)
            DrawCellRule(canvas, x, h);
    }
    EndRow(canvas, left, h, lines);
    // Gives the next drawing the brush it had before the row's colours.
    canvas.Brush = brush;
}

// Prints the totals due at a group change or at the end of the data, then restarts those of the
// changed groups. It relies on the flags from TestGroups.
void TKVPrintData::PrintTotalsRow(bool atEnd)
{
    // Measured before anything is reset, since resetting clears the values being measured.
    const int h = TotalsRowHeight();
    emf::TMetafileCanvas& canvas = *PageCanvas();
    const int left = pageLeft_;
    const TLines lines = Lines();
    canvas.Pen = GridLine;
    if (lines.Vertical) {
        canvas.MoveTo(left + barWidth_, CurrentY);
        canvas.LineTo(left + barWidth_, CurrentY + h);
    }
    const std::vector<int> printed = PrintedColumns();
    const auto onBar = [&](int c) { return std::find(printed.begin(), printed.end(), c) != printed.end(); };
    const auto cell = [&](int c, const QString& text, const TKVRACalculation& calculation) {
        const int x = CellX(c);
        emf::TRect32 rect{x, CurrentY + GapVertical, x + columns_[c].Width, CurrentY + h - GapVertical};
        canvas.Font = MetafileFont(calculation.Font);
        canvas.Brush.Style = emf::TBrushStyle::Clear;
        DrawCell(canvas, text,
                 std::uint16_t(AlignmentFlags(calculation.Alignment) | (calculation.WordWrap ? kDrawWordBreak : 0)),
                 rect);
    };
    for (TKVRACalculation& calculation : Calculations) {
        if (!CalculationPrints(calculation, atEnd))
            continue;
        const int field = calculation.FieldColNum, caption = calculation.CaptionColNum;
        if (field >= 0 && field < int(columns_.size())) {
            QString text = QString::fromStdString(VariantToText(calculation.RunningValue, std::string()));
            // A caption placed in the value's own column is joined to it: "Sum: " and 120 become
            // one text, "Sum: 120". Otherwise it gets a cell of its own below.
            if (caption == field)
                text = calculation.Caption + text;
            if (onBar(field))
                cell(field, text, calculation);
            // Noted even when the column is not on this bar, so the test for an unchanged value
            // comes out the same on every bar.
            calculation.PrintedValue = calculation.RunningValue;
        }
        if (caption != field && caption >= 0 && caption < int(columns_.size()) && onBar(caption))
            cell(caption, calculation.Caption, calculation);
    }
    if (lines.Vertical)
        for (const int c : printed)
            DrawCellRule(canvas, CellX(c), h);
    EndRow(canvas, left, h, lines);
    Reset(2, QString());
    // Only after all totals are drawn, because several of them may belong to the same group.
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (changedGroups_[g])
            Reset(2, groups_[g].Name);
}

// ---- totals and groups ----

void TKVPrintData::Reset(int kind, const QString& name)
{
    const auto clear = [](TKVRACalculation& calculation) {
        // Null rather than unassigned: Differ treats Null against Null as unchanged, so a total
        // that has received nothing since is not printed at a group change.
        calculation.RunningValue = Variant::Null();
        calculation.PrintedValue = Variant::Null();
        calculation.RowCount = 0;
    };
    for (TKVRACalculation& calculation : Calculations) {
        const TKVRCalculation& c = calculation.Calculation;
        if (kind == 0 || (kind == 1 && c.ResetType == TResetType::rtEndPage && c.ResetGroup.isEmpty()) ||
            (kind == 2 && c.ResetType == TResetType::rtEndGroup && c.ResetGroup == name))
            clear(calculation);
    }
    for (TKVRAGroup& group : groups_)
        if (kind == 0 || (kind == 2 && group.Name == name)) {
            group.OldValue = Variant::Null();
            group.NewValue = Variant::Null();
        }
}

// Adds the current record to the totals and remembers its group values. It must run while the
// dataset still stands on the record; TestGroups later compares against these values.
void TKVPrintData::StoreTotals()
{
    db::TDataSet* dataSet = Walked();
    for (TKVRAGroup& group : groups_) {
        db::TField* field = dataSet->FindField(group.Name.toStdString());
        group.OldValue = field ? field->Value() : Variant::Null();
    }
    for (TKVRACalculation& calculation : Calculations)
        calculation.RunningValue =
            CalculateExpression(&DataManager(), calculation.FieldName, QString(), calculation.RunningValue,
                                calculation.PrintedValue, TReportVariableProc(), calculation.Calculation.CalcType,
                                &calculation.RowCount);
}

// Compares the record the dataset now stands on with the values kept by StoreTotals. If the
// department was A and the next record has B, the group has ended. A group without a matching
// field is Null on both sides and never changes.
bool TKVPrintData::TestGroups()
{
    db::TDataSet* dataSet = Walked();
    bool any = false;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        db::TField* field = dataSet->FindField(groups_[g].Name.toStdString());
        groups_[g].NewValue = field ? field->Value() : Variant::Null();
        // Each group gets its own flag and the loop does not stop at the first change, since the
        // totals row needs to know every group that ended.
        changedGroups_[g] = Differ(groups_[g].OldValue, groups_[g].NewValue);
        any = any || changedGroups_[g];
    }
    return any;
}

// Continues the table on a new page, repeating the titles when the style keeps them fixed. The
// footer uses NewPage directly, since no rows follow it there.
void TKVPrintData::PageBreak()
{
    NewPage();
    if (Style.FixedRows)
        PrintTitleRow();
    else
        CurrentY += 1;
}

void TKVPrintData::NewPage(bool newBar)
{
    // Must come first: the margins below are read from the last page of the list, which is the one
    // just added.
    TKVAutoPrint::NewPage(newBar);
    const TPageInfo& page = Pages().back();
    // Kept for the many cell positions computed on this page; StartBar and CellX read these
    // copies.
    pageLeft_ = page.LeftMargin;
    pageAvailable_ = page.Width - page.LeftMargin - page.RightMargin;
    Reset(1, QString());
}

// ---- selection ----

std::optional<db::TBookmark> TKVPrintData::GetSelectedBookmark(int index)
{
    if (OnGetNextSelected) {
        db::TBookmark selected;
        OnGetNextSelected(*this, index, selected);
        return selected.empty() ? std::nullopt : std::optional<db::TBookmark>(selected);
    }
    if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
        if (index >= 0 && index < grid->SelectedRows().Count())
            return grid->SelectedRows()[index];
    return std::nullopt;
}

// Has the same precedence as GetSelectedBookmark; the indexes asked for there run from 0 to this
// count less one.
int TKVPrintData::GetSelectedCount()
{
    if (OnGetSelectedCount) {
        int count = 0;
        OnGetSelectedCount(*this, count);
        return count;
    }
    if (auto* grid = qobject_cast<ui::TCustomDBGrid*>(grid_.data()))
        return grid->SelectedRows().Count();
    return 0;
}

// ---- the build ----

void TKVPrintData::BuildReport()
{
    TKVAutoPrint::BuildReport();
    // The checks below count on DatabaseError to raise, as the code after them uses the pointers
    // without a further test.
    const auto missing = [this](const char* property) {
        db::DatabaseError(
            LoadReportString(GetLanguageIndex(), 2076).replace(QLatin1String("%s"), QLatin1String(property)).toStdString());
    };
    const bool gridMode = ColumnSource == TKVRColumnSource::csDBGrid;
    if (!gridMode && !DataSet())
        missing("DataSet");
    if (gridMode && (!grid_ || probe_ == TProbe::None))
        missing("DBGrid");
    // A grid may be set and still have no data source or dataset, which is reported as a missing
    // DataSet.
    db::TDataSet* dataSet = Walked();
    if (!dataSet)
        missing("DataSet");
    if (!dataSet->Active())
        db::DatabaseError(LoadReportString(GetLanguageIndex(), 2077).toStdString());

    // StoreTotals evaluates its expressions through the data manager, so the datasets are
    // collected before the first record.
    DataManager().CollectDatasets(ExpressionDataSets, dataSet);
    // Attached controls would otherwise follow the walk through the records. From here on, both
    // the normal and the failing path must enable them again.
    const bool disable = std::find(Options.begin(), Options.end(), TKVROption::roDisableControls) != Options.end();
    if (disable)
        dataSet->DisableControls();
    // Declared outside the try block so that the handler can see it. It is empty until the
    // position has been taken.
    db::TBookmark bookmark;
    try {
        BeginDoc();
        // A page must exist first: the columns are measured on its canvas and fitted to its width.
        NewPage();
        BuildColumnList();
        ResolveColumns();
        recordNo_ = 0;
        firstColumn_ = 0;
        lastColumn_ = int(columns_.size()) - 1;
        // The width of all bars together, counting the fixed columns again for each further bar.
        totalWidth_ = columns_.empty() ? 0 : WidthMeasure(0, lastColumn_);
        bookmark = dataSet->GetBookmark();
        groups_.clear();
        for (TKVRACalculation& calculation : Calculations) {
            QString& group = calculation.Calculation.ResetGroup;
            if (group.isEmpty())
                continue;
            // Changes the calculation itself, so later comparisons can be direct. Two totals on
            // "Dept" and "DEPT" share one group entry.
            group = group.toUpper();
            if (std::none_of(groups_.begin(), groups_.end(), [&](const TKVRAGroup& g) { return g.Name == group; }))
                groups_.push_back(TKVRAGroup{group});
        }
        changedGroups_.assign(groups_.size(), false);
        // With a plain dataset as the source there is no grid selection to ask, so printing only
        // selected records takes effect only when the count event is assigned.
        const bool selectedOnly = SelectedRecord && (gridMode || OnGetSelectedCount);
        // One pass prints one bar. Record numbers, totals and group values start afresh, because
        // each bar shows the same records with other columns.
        for (;;) {
            recordNo_ = 0;
            StartBar();
            Reset(0, QString());
            dataSet->First();
            DrawLines(Header, HeaderFont, false, false);
            int selection = 0;
            const int selectedCount = selectedOnly ? GetSelectedCount() : 0;
            while (!IsCancelled() && (selectedOnly ? selection < selectedCount : !dataSet->Eof())) {
                ++recordNo_;
                if (selectedOnly) {
                    if (const std::optional<db::TBookmark> selected = GetSelectedBookmark(selection))
                        dataSet->GotoBookmark(*selected);
                }
                ++selection;
                if (NeedTitle && (Style.FixedRows || PageIndex() == 0))
                    PrintTitleRow();
                else
                    CurrentY += 1;
                // The totals include this record before it is drawn, and its group values are kept
                // before the dataset moves on.
                StoreTotals();
                const int h = DataRowHeight();
                // The row goes to a new page as soon as its lower edge reaches BodyBottom: at 980
                // with a height of 20 and a limit of 1000 it already breaks. There is one break at
                // most, so a row taller than a page is still printed.
                if (CurrentY + h >= BodyBottom)
                    PageBreak();
                PrintDataRow(h);
                // Moves ahead before the groups are tested, as a group's end shows only in the
                // record that follows. In a selection, the next pass moves the dataset by
                // bookmark.
                if (!selectedOnly)
                    dataSet->Next();
                const bool changed = TestGroups();
                const bool atEnd = selectedOnly ? selection >= selectedCount : dataSet->Eof();
                // Most records end here; a totals row follows only a group change or the last
                // record, and only if there are calculations.
                if ((!changed && !atEnd) || Calculations.empty())
                    continue;
                if (CurrentY + TotalsRowHeight() >= BodyBottom)
                    PageBreak();
                PrintTotalsRow(atEnd);
            }
            // The first call is for the footer's height alone, so the footer can move to a new
            // page as a whole if it does not fit; the later call draws it.
            FooterHeight = DrawLines(Footer, FooterFont, false, true);
            if (CurrentY + FooterHeight >= BodyBottom)
                NewPage();
            DrawLines(Footer, FooterFont, false, false);
            if (!moreBars_)
                break;
            // Must use the old first column, so it precedes the next line. In a page width of 100
            // with four columns of 50, the first fixed, the total is 200; the first bar takes 100,
            // and the 100 left hold the repeated fixed column and one more.
            totalWidth_ -= WidthMeasure(firstColumn_, lastColumn_);
            firstColumn_ = lastColumn_ + 1;
            NewPage(true);
        }
    } catch (...) {
        // The failure may have come before the bookmark was taken or may have closed the dataset;
        // in either case there is no position to return to.
        if (!bookmark.empty() && dataSet->Active())
            dataSet->GotoBookmark(bookmark);
        if (disable)
            dataSet->EnableControls();
        throw;
    }
    if (!bookmark.empty())
        dataSet->GotoBookmark(bookmark);
    EndDoc();
    if (disable)
        dataSet->EnableControls();
    // Leaves the finished report at its first page and first bar.
    SetPageIndex(0);
    SetBarIndex(0);
}

} // namespace tavix::report
