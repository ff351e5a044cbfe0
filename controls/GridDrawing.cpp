// How the enhanced grid paints itself over the base grid's painting: the
// background, "<No data to display>", fixed and title cells (bands, sort
// markers), data cells in the style's row colours, the column's PaintCell
// hook, Boolean check boxes, the indicator's row numbers and check boxes,
// and the filter bar's strip in the title row.
#include "controls/GridPaint.h"
#include "controls/GridThemes.h"
#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

#include <algorithm>

namespace tavix::controls {

using tavix::db::TAlignment;
using tavix::db::TField;
using tavix::db::TFieldType;
using tavix::ui::TCanvas;
using tavix::ui::TColumn;
using tavix::ui::TDBGridOption;
using tavix::ui::TDBGridOptions;
using tavix::ui::TFont;
using tavix::ui::TGridDrawState;
using tavix::ui::TGridDrawStateItem;
using tavix::ui::ToQColor;

namespace {


constexpr const char* kNoData = "<No data to display>";

// Makes a buffered row the active record for the moment.
class RowScope {
public:
    // Fields read the link's active record, so code that wants the value of another visible row
    // must hold one of these while it reads or calls a handler.
    RowScope(tavix::ui::TGridDataLink& link, int row) : link_(link), old_(link.ActiveRecord())
    {
        link_.SetActiveRecord(row);
    }
    // The old row comes back on each way out of the block, exceptions included. Without that, the
    // grid would take the row painted last for the current one.
    ~RowScope() { link_.SetActiveRecord(old_); }
    RowScope(const RowScope&) = delete;
    RowScope& operator=(const RowScope&) = delete;

private:
    tavix::ui::TGridDataLink& link_;
    int old_;
};

// Gives the horizontal part only; callers add the vertical flag and the single-line or wrapping
// flag themselves.
int AlignmentFlags(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    case TAlignment::taLeftJustify: break;
    }
    return Qt::AlignLeft;
}

TAlignment Swapped(TAlignment alignment)
{
    if (alignment == TAlignment::taLeftJustify)
        return TAlignment::taRightJustify;
    if (alignment == TAlignment::taRightJustify)
        return TAlignment::taLeftJustify;
    return alignment;
}

QString Elided(const QFontMetrics& metrics, const QString& text, TKVTextEllipsis ellipsis, int width)
{
    switch (ellipsis) {
    case TKVTextEllipsis::teEnd: return metrics.elidedText(text, Qt::ElideRight, width);
    case TKVTextEllipsis::teMiddle: return metrics.elidedText(text, Qt::ElideMiddle, width);
    case TKVTextEllipsis::teNone: break;
    }
    return text;
}

// The wider of the two arrows, so the room taken from a caption stays the same when the sort
// direction flips.
int SortMarkerWidth()
{
    return std::max(GetCellBitmap(cbArrowDesc).width(), GetCellBitmap(cbArrowAsc).width());
}

} // namespace

// Writes text in one of two ways. Without an ellipsis it draws straight on the canvas and leaves
// the background alone; with one it builds a filled picture of the whole rectangle and copies
// that, so the canvas brush must already hold the cell's colour. The ellipsis way is single-line
// and does not use wordWrap or rightToLeft.
void TKVDBGrid::WriteCellText(TCanvas& canvas, const QRect& rect, int dx, int dy, const QString& text,
                              TAlignment alignment, TKVTextEllipsis ellipsis, bool wordWrap, bool rightToLeft)
{
    QPainter& painter = canvas.Painter();
    bool canvasRightToLeft = layoutDirection() == Qt::RightToLeft;
    if (ellipsis == TKVTextEllipsis::teNone) {
        // The caller painted the background: the text is written transparent.
        if (canvasRightToLeft && !rightToLeft)
            alignment = Swapped(alignment);
        // The padding is taken from both sides here: with dx 2, a rectangle 100 wide leaves 96 for
        // the text.
        QRect inner = rect.adjusted(dx, dy, -dx, -dy);
        int flags = AlignmentFlags(alignment) | Qt::AlignVCenter | Qt::TextExpandTabs;
        if (wordWrap)
            flags |= Qt::TextWordWrap;
        else
            flags |= Qt::TextSingleLine;
        painter.save();
        painter.setFont(canvas.Font());
        painter.setPen(canvas.FontColor());
        // With rightToLeft set, Qt itself mirrors left and right alignment for this layout
        // direction, which is why the swap above is made only when it is not set.
        painter.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(inner, flags, text);
        painter.restore();
        return;
    }
    // An ellipsis text is composed off-screen over the brush and copied in one step.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // The size test above matters because an image with no width or height is null and a painter
    // cannot draw on it.
    QImage picture(rect.size(), QImage::Format_RGB32);
    picture.fill(canvas.BrushColor());
    {
        // The inner block ends this painter before the picture is mirrored or copied.
        QPainter off(&picture);
        off.setFont(canvas.Font());
        off.setPen(canvas.FontColor());
        if (canvasRightToLeft)
            alignment = Swapped(alignment);
        // Here the padding counts on the left and top, while one pixel stays free on the right and
        // bottom. For a width of 100 and dx 2 the text area is 97 wide, from x 2 to 98, and the
        // text is shortened to that width.
        QRect inner(dx, dy, rect.width() - 1 - dx, rect.height() - 1 - dy);
        QString shown = Elided(QFontMetrics(canvas.Font()), text, ellipsis, inner.width());
        off.drawText(inner, AlignmentFlags(alignment) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                     shown);
    }
    if (canvasRightToLeft)
        picture = picture.mirrored(true, false);
    painter.drawImage(rect.topLeft(), picture);
}

// Centres the box vertically in rect and places it left, centred or right by alignment. The width
// comes from checkBoxWidth_, which DrawCell also uses to place the row number, while the height is
// asked from the style on each call.
void TKVDBGrid::DrawCheckBox(TCanvas& canvas, const QRect& rect, TCheckBoxState state, Qt::Alignment alignment)
{
    int w = checkBoxWidth_;
    int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    int left = rect.left();
    if (alignment & Qt::AlignRight)
        left = rect.right() + 1 - w;
    else if (alignment & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - w) / 2;
    // QRect::right() is the last pixel inside, hence the 1 added for right alignment: with right()
    // 99 and a box 13 wide, left becomes 87 and the box ends on 99.
    QRect box(left, rect.top() + (rect.height() - h) / 2, w, h);
    QPainter& painter = canvas.Painter();
    if (UseThemes()) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = box;
        option.state = QStyle::State_Enabled;
        // hotDrawn_ records whether this box was painted in its hot look, that is, whether it
        // touches hotRect_.
        hotDrawn_ = box.intersects(hotRect_);
        if (hotDrawn_)
            option.state |= QStyle::State_MouseOver;
        option.state |= state == TCheckBoxState::cbUnchecked ? QStyle::State_Off
                        : state == TCheckBoxState::cbChecked ? QStyle::State_On
                                                             : QStyle::State_NoChange;
        if (flat_)
            option.features |= QStyleOptionButton::Flat;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        return;
    }
    // The classic box: a sunken two-pixel frame (one with Flat) round a window-coloured field.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, ToQColor(tavix::ui::clWindow));
    QColor dark = ToQColor(tavix::ui::clBtnShadow);
    QColor light = ToQColor(tavix::ui::clBtnHighlight);
    // The dark top and left lines go first and the light ones after, so the light colour wins the
    // two corners they share.
    painter.setPen(dark);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(light);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    if (!flat_) {
        QRect inner = box.adjusted(1, 1, -1, -1);
        painter.setPen(ToQColor(tavix::ui::clBlack));
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
    }
    // A grayed box gets the same tick as a checked one, only in the shadow colour.
    if (state != TCheckBoxState::cbUnchecked) {
        QColor mark = state == TCheckBoxState::cbGrayed ? dark : QColor(Qt::black);
        painter.setPen(QPen(mark, 2));
        QRect m = box.adjusted(3, 3, -3, -3);
        // The tick is two strokes that meet at the bottom, a third of the way across. In a box of
        // 13 by 13 at the origin, m runs from 3 to 9, so the strokes go from (3,6) to (5,9) and on
        // to (9,3).
        painter.drawLine(QPoint(m.left(), m.center().y()), QPoint(m.left() + m.width() / 3, m.bottom()));
        painter.drawLine(QPoint(m.left() + m.width() / 3, m.bottom()), m.topRight());
    }
    painter.restore();
}

// The part of a title cell left for its text. A sorted column gives up the marker and 4 pixels if
// the cell is wider than that, and then 2 line widths and 3 pixels go in any case. With a marker 8
// wide, lines of 1 and right() 99, the result ends at 99 - 12 - 5 = 82. An index outside the
// columns loses only the second part.
QRect TKVDBGrid::GetTitleTextRect(const QRect& rect, int columnIndex)
{
    QRect result = rect;
    int w = SortMarkerWidth();
    TKVDBGridColumns& columns = Columns();
    if (w + 4 < result.width() && columnIndex >= 0 && columnIndex < columns.Count() &&
        columns.Items(columnIndex)->SortType() != TKVSortType::stNone)
        result.setRight(result.right() - (w + 4));
    result.setRight(result.right() - (2 * GridLineWidth() + 3));
    return result;
}

// The title area of the whole band a column belongs to, or of the column alone when its band index
// is negative. The method finds the first column of the band, counts its members and joins that
// many neighbouring cells, so the columns of one band must stand side by side. For band indexes 0,
// 0, 1, column 1 gives the area of columns 0 and 1.
QRect TKVDBGrid::GetBandRect(int columnIndex)
{
    TKVDBGridColumns& columns = Columns();
    int count = columns.Count();
    int band = columnIndex >= 0 && columnIndex < count ? columns.Items(columnIndex)->BandIndex() : -1;
    int first = columnIndex;
    int n = 1;
    if (band >= 0) {
        first = -1;
        n = 0;
        for (int i = 0; i < count; ++i) {
            if (columns.Items(i)->BandIndex() != band)
                continue;
            if (first < 0)
                first = i;
            ++n;
        }
        if (first < 0) {
            first = columnIndex;
            n = 1;
        }
    }
    if (first + n > count) {
        first = columnIndex;
        n = 1;
    }
    int indicator = IndicatorOffset();
    // An index outside the columns ends here with a null rectangle.
    if (first < 0 || first >= count)
        return QRect();
    QRect result = CellRect(first + indicator, 0);
    bool colLines = Options().Contains(TDBGridOption::dgColLines);
    // Each further column adds its width and, with column lines on, one pixel for the line before
    // it: three columns of 50 give 50 + 51 + 51 = 152.
    for (int i = first + 1; i < first + n && i < count; ++i)
        result.setRight(result.right() + CellRect(i + indicator, 0).width() + (colLines ? 1 : 0));
    return result;
}

// Picks the picture shown in place of a value, by field type alone, so a null value gets it too.
// -1 means no glyph, and DrawColumnCell then goes on to the graphic or the text.
int TKVDBGrid::GetFieldGlyphIndex(TField* field) const
{
    if (!field || !exOptions_.Contains(TExOption::eoShowGlyphs))
        return -1;
    switch (field->DataType()) {
    case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob: case TFieldType::ftTypedBinary:
        return cbBlob;
    case TFieldType::ftMemo: case TFieldType::ftFmtMemo: return cbMemo;
    case TFieldType::ftGraphic: return cbPict;
    case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle: return cbOle;
    default: return -1;
    }
}

// Settles a cell's background and font in two steps: the style's alternating row colour, then the
// OnGetCellParams handler, which sees the result and has the last word even on a highlighted cell.
// The row being painted must be the link's active record, since both the colour and the handler's
// field depend on it.
void TKVDBGrid::GetCellParams(int columnIndex, TField* field, bool highlight, QColor& background, TFont& font)
{
    if (!highlight && (columnIndex >= FixedCols() || exOptions_.Contains(TExOption::eoFixedLikeColumn)) &&
        gridStyle_->Style() != TKVGridStyle::gsNormal) {
        // The colours belong to the rows on the screen, not to the records.
        bool even = DataLink().ActiveRecord() % 2 == 0;
        // The odd colour goes to the first visible row: its index 0 is even, but counted from one
        // it is row 1.
        background = ToQColor(even ? gridStyle_->OddColor() : gridStyle_->EvenColor());
    }
    if (OnGetCellParams) {
        tavix::ui::TColor colour = tavix::ui::FromQColor(background);
        OnGetCellParams(*this, field, font, colour, highlight);
        background = ToQColor(colour);
    }
}

QColor TKVDBGrid::CellColor(int dataCol, bool highlight, const TColumn& column) const
{
    // Tested before the highlight, so a frozen column keeps the fixed colour even in a selected
    // row.
    if (dataCol < FixedCols())
        return FixedColor();
    if (highlight)
        return palette().color(QPalette::Highlight);
    return column.Color();
}

void TKVDBGrid::PaintBackground(TCanvas& canvas)
{
    TCustomDBGrid::PaintBackground(canvas);
    // While loading_ is set the style's background and the OnDrawBackground handler are left out,
    // and only the base painting is done.
    if (!loading_)
        DrawBackground(canvas);
}

void TKVDBGrid::Paint(TCanvas& canvas, const QRect& area)
{
    TCustomDBGrid::Paint(canvas, area);
    // Tests the link, not the record count: an active dataset with no records does not get this
    // text. It is written after the base painting so that the cells do not cover it.
    if (!DataLink().Active()) {
        QPainter& painter = canvas.Painter();
        painter.save();
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextSingleLine, kNoData);
        painter.restore();
    }
}

void TKVDBGrid::DrawBackground(TCanvas& canvas)
{
    QPainter& painter = canvas.Painter();
    QRect client = viewport()->rect();
    // A background picture, repeated as a brush, wins over the wallpaper gradient. With neither,
    // what the base class painted stays. The handler runs last and may draw over any of them.
    if (!gridStyle_->Background().isNull())
        painter.fillRect(client, QBrush(gridStyle_->Background()));
    else if (gridStyle_->Wallpaper().InUse())
        FillGradient(painter, client, gridStyle_->Wallpaper().StartColor(), 255, gridStyle_->Wallpaper().Direction(),
                     gridStyle_->Wallpaper().EndColor());
    if (OnDrawBackground)
        OnDrawBackground(*this);
}

void TKVDBGrid::DrawFixedEdges(TCanvas& canvas, const QRect& rect, bool pressed)
{
    if (flat_) {
        QPainter& painter = canvas.Painter();
        painter.save();
        painter.setPen(ToQColor(pressed ? tavix::ui::clBtnShadow : tavix::ui::clBtnHighlight));
        // A one-pixel outline drawn by drawRect reaches one pixel beyond the rectangle's width and
        // height, so both are reduced to stay inside the cell.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.restore();
        return;
    }
    canvas.DrawEdge(rect, pressed);
}

// Paints one cell in layers, and the order matters: the fixed face, the title or corner mark, the
// data cell, the indicator's marks, the title button and at last the filter strip. For data, the
// column's PaintCell is asked first, then the Boolean check box, then the default drawing; handled
// tells the later steps that the cell is done.
void TKVDBGrid::DrawCell(TCanvas& canvas, int col, int row, const QRect& cellRect, TGridDrawState state)
{
    QRect rect = cellRect;
    TDBGridOptions options = Options();
    bool indicator = options.Contains(TDBGridOption::dgIndicator);
    bool titles = options.Contains(TDBGridOption::dgTitles);
    // Turns grid coordinates into data ones, where a negative result means the indicator column or
    // the title row. With the indicator and one title row, grid cell (3, 2) is data column 2 and
    // data row 1.
    int dataCol = indicator ? col - 1 : col;
    int dataRow = row - TitleOffset();
    TKVDBGridColumns& columns = Columns();
    TColumn* column = dataCol >= 0 && dataCol < columns.Count() ? columns.Items(dataCol) : nullptr;
    auto* kvColumn = dynamic_cast<TKVDBColumn*>(column);
    if (column)
        canvas.SetFont(column->Font());
    bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
    // A cell of a frozen data column, as opposed to a title or the indicator, which are fixed as
    // well.
    bool fixedData = dataCol >= 0 && dataCol < FixedCols() && dataRow >= 0;
    bool active = DataLink().Active();
    // Rows past the buffered records have no record to make active, so field reads and data
    // handlers are held back by this test.
    bool dataRowShown = dataRow >= 0 && active && dataRow < DataLink().RecordCount();

    if (fixed) {
        bool isIndicator = indicator && col == 0;
        bool pressed = false;
        canvas.SetBrushColor(FixedColor());
        if (!isIndicator) {
            // With eoSelectedTitle the fixed cells of the selected column look pressed, which
            // marks the column at its title.
            pressed = exOptions_.Contains(TExOption::eoSelectedTitle) && SelectedIndex() == dataCol;
            if (column && dataRow < 0)
                canvas.SetBrushColor(column->Title().Color());
        }
        DrawFixedEdges(canvas, rect, pressed);
        // The themed header is drawn only for titles without a gradient of their own; a gradient
        // from the grid style takes precedence over the theme.
        if (!isIndicator && dataRow < 0 && UseThemes() && !gridStyle_->Title().InUse()) {
            QStyleOptionHeader header;
            header.initFrom(this);
            header.rect = rect;
            header.state = QStyle::State_Enabled | QStyle::State_Raised;
            if (pressed)
                header.state |= QStyle::State_Sunken;
            if (rect.intersects(hotRect_)) {
                header.state |= QStyle::State_MouseOver;
                hotDrawn_ = true;
            }
            style()->drawControl(QStyle::CE_HeaderSection, &header, &canvas.Painter(), this);
        } else {
            // The fill stays one pixel inside so that the edge just drawn survives. The smaller
            // rect is also what the title text, the title button and the filter strip get later,
            // while cellRect keeps the full size.
            if (options.Contains(TDBGridOption::dgColLines) && !flat_)
                rect.adjust(1, 1, -1, -1);
            if (gridStyle_->Title().InUse())
                FillGradient(canvas.Painter(), rect, gridStyle_->Title().StartColor(), 255,
                             gridStyle_->Title().Direction(), gridStyle_->Title().EndColor());
            else
                canvas.FillRect(rect);
        }
    }

    if (DefaultDrawing()) {
        if (row == 0 && titles && col == 0 && indicator) {
            if (exOptions_.Contains(TExOption::eoStandardPopup)) {
                // A triangle 7 pixels wide, centred in the corner cell. In a cell 11 by 17 at the
                // origin, w is 2 and h is 5, which gives the points (2,5), (9,5) and (5,12).
                int h = (rect.height() - 7) / 2;
                int w = (rect.width() - 7) / 2;
                QPolygon triangle;
                triangle << QPoint(rect.left() + w, rect.top() + h) << QPoint(rect.left() + w + 7, rect.top() + h)
                         << QPoint(rect.left() + w + 3, rect.bottom() + 1 - h);
                QPainter& painter = canvas.Painter();
                painter.save();
                painter.setPen(Qt::black);
                painter.setBrush(Qt::black);
                painter.drawPolygon(triangle);
                painter.restore();
            }
        } else if (column && row == 0 && titles) {
            PaintTitleCell(canvas, rect, kvColumn, dataCol);
        }
        // Also raised for the corner cell, where the column passed is null. The col passed is the
        // grid's, so it counts the indicator column.
        if (OnDrawColumnTitle && (row == 0 && titles))
            OnDrawColumnTitle(*this, canvas, rect, col, kvColumn, state);
    }

    bool handled = false;
    if (DefaultDrawing() && dataRowShown && kvColumn && kvColumn->Field()) {
        // The row stays active through the column's PaintCell and the Boolean read, both of which
        // take the value from the field.
        RowScope scope(DataLink(), dataRow);
        TField* field = kvColumn->Field();
        QString text;
        try {
            text = QString::fromStdString(field->DisplayText());
        } catch (const tavix::sys::Exception&) {
            // A field that cannot give its text counts as empty, so one bad value does not stop
            // the painting.
            text.clear();
        }
        bool highlight = HighlightCell(col, row, text, state);
        QColor colour = CellColor(dataCol, highlight, *column);
        TFont font(canvas.Font(), canvas.FontColor());
        // DrawColumnCell asks for these parameters again when the cell falls through to the
        // default drawing, so OnGetCellParams can run twice for one cell and must give the same
        // answer both times.
        if (!fixedData)
            GetCellParams(dataCol, field, highlight, colour, font);
        try {
            // The colour has already been through the row style and the handler. Reading the value
            // is part of the try too, so a failing read also leads to the usual drawing.
            kvColumn->PaintCell(canvas, cellRect, handled, state, colour, field->Value());
        } catch (...) {
            // A column's own painting must not stop the grid's; the cell is drawn as usual.
            handled = false;
        }
        if (!handled && exOptions_.Contains(TExOption::eoBooleanAsCheckBox) &&
            field->DataType() == TFieldType::ftBoolean) {
            // A frozen cell that does not imitate normal columns keeps the fixed face painted
            // above; the other cells are filled first with the colour found for them.
            bool plainFixed = fixedData && !exOptions_.Contains(TExOption::eoFixedLikeColumn);
            bool checked = false;
            try {
                // A null shows as an unchecked box, not as a grayed one.
                checked = !field->IsNull() && field->AsBoolean();
            } catch (const tavix::sys::Exception&) {
                checked = false;
            }
            canvas.SetBrushColor(plainFixed ? FixedColor() : colour);
            if (!plainFixed)
                canvas.FillRect(cellRect);
            DrawCheckBox(canvas, cellRect.adjusted(2, 2, -2, -2),
                         checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked, Qt::AlignHCenter);
            handled = true;
        }
    }

    if (!handled && dataRow >= 0) {
        if (fixed && column && dataRowShown) {
            RowScope scope(DataLink(), dataRow);
            if (OnDrawColumnCell)
                OnDrawColumnCell(*this, canvas, cellRect, dataCol, *column, state);
        } else if (!fixed || (fixedData && exOptions_.Contains(TExOption::eoFixedLikeColumn))) {
            TGridDrawState cellState = state;
            // Without gdFixed, DrawDefaultCell takes the column's own font and colour instead of
            // the title's.
            cellState.Exclude(TGridDrawStateItem::gdFixed);
            DrawDefaultCell(canvas, col, row, cellState, cellRect);
        } else if (fixedData) {
            DrawDefaultCell(canvas, col, row, state, cellRect);
        }
    }
    // Raised after the cell is painted, whether or not PaintCell or the check box handled it, so
    // the handler draws over the finished cell.
    if (column && column->Field() && OnDrawDataCell && dataRowShown) {
        RowScope scope(DataLink(), dataRow);
        OnDrawDataCell(*this, canvas, cellRect, column->Field(), state);
    }

    // The indicator is laid out from the right: the state image, then the check box, then the row
    // number, with gaps of f pixels. With f 1, an image 10 wide and a box 13 wide, the box ends 12
    // pixels before the right edge of work and the number 26 pixels before it. A glyph from the
    // handler starts at the left.
    if (indicator && col == 0 && dataRowShown) {
        int f = options.Contains(TDBGridOption::dgColLines) && options.Contains(TDBGridOption::dgRowLines) ? 1 : 2;
        QRect work = f == 1 ? cellRect.adjusted(1, 1, -1, -1) : cellRect;
        bool selected = false;
        QImage glyph;
        {
            // This scope closes before the row is compared with ActiveRecord further down. Were it
            // still open, each row would look like the current one.
            RowScope scope(DataLink(), dataRow);
            selected = Selecting() && SelectedRows().CurrentRowSelected();
            if (OnGetGlyph)
                OnGetGlyph(*this, glyph);
        }
        int imageWidth = GetIndicatorBitmap(ibArrow).width();
        bool checkBoxes = exOptions_.Contains(TExOption::eoCheckBoxSelect);
        if (checkBoxes)
            DrawCheckBox(canvas, work.adjusted(0, 0, -(2 * f + imageWidth), 0),
                         selected ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked, Qt::AlignRight);
        if (exOptions_.Contains(TExOption::eoRowNumber)) {
            // The number is the row's place on the screen, starting at 1, not the record's place
            // in the dataset.
            QRect numberRect = work.adjusted(0, 0, -(3 * f + imageWidth + (checkBoxes ? checkBoxWidth_ : 0)), 0);
            QPainter& painter = canvas.Painter();
            painter.save();
            painter.setFont(canvas.Font());
            painter.setPen(canvas.FontColor());
            painter.drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextExpandTabs,
                             QString::number(dataRow + 1));
            painter.restore();
        }
        bool current = dataRow == DataLink().ActiveRecord();
        int image = IndicatorImage(current, selected);
        if (image >= 0) {
            QSize size = indicators_.Size();
            int x = cellRect.right() + 1 - size.width() - f + (layoutDirection() == Qt::RightToLeft ? 1 : 0);
            QRect place(QPoint(x, cellRect.top() + (cellRect.height() - size.height()) / 2), size);
            indicators_.Icon(image).paint(&canvas.Painter(), place);
        }
        if (!glyph.isNull()) {
            // A glyph narrower than the work area keeps its own width; a wider one is squeezed
            // into the room left of the check box or the state image. The height is stretched to
            // the cell in both cases.
            int right = glyph.width() < work.width()
                            ? work.left() + f + glyph.width()
                            : work.right() + 1 - (checkBoxes ? checkBoxWidth_ : imageWidth) - f;
            canvas.Painter().drawImage(QRect(QPoint(work.left() + f, work.top() + f),
                                             QPoint(right - 1, work.bottom() - f)),
                                       glyph);
        }
    }

    if (exOptions_.Contains(TExOption::eoTitleButtons) && !loading_ && fixed && titles && row == 0)
        DrawTitleButton(canvas, col, rect);

    // Comes after the title button because DrawTitleButton may fill the whole title cell, this
    // strip included.
    if (exOptions_.Contains(TExOption::eoShowFilterBar) && row == 0 && titles && column) {
        // Takes the lowest kFilterBarHeight pixels of the title. If that were 18 and rect.bottom()
        // 39, the strip would run from 22 to 39. PaintTitleCell and DrawTitleButton keep their
        // captions above it.
        QRect strip(rect.left(), rect.bottom() + 1 - kFilterBarHeight, rect.width(), kFilterBarHeight);
        QPainter& painter = canvas.Painter();
        painter.fillRect(strip, ToQColor(gridStyle_->FilterColor()));
        if (kvColumn) {
            painter.save();
            // A filter text longer than the column is cut at the strip's edge instead of running
            // into the next title.
            painter.setClipRect(strip);
            painter.setFont(TitleFont());
            painter.setPen(TitleFont().Color());
            painter.drawText(strip.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             kvColumn->FilterValue());
            painter.restore();
        }
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(strip.topLeft(), strip.topRight());
    }
}

// Sets the canvas up for a cell and hands it to DrawColumnCell. It selects the font and brush,
// makes the row active, and puts the highlight colours in place; DrawColumnCell starts from that
// brush. While loading, cells are only filled and no field is read.
void TKVDBGrid::DrawDefaultCell(TCanvas& canvas, int col, int row, TGridDrawState state, const QRect& cellRect)
{
    if (loading_) {
        canvas.SetBrushColor(Color());
        canvas.FillRect(cellRect);
        return;
    }
    int dataRow = row - TitleOffset();
    int dataCol = col - IndicatorOffset();
    TKVDBGridColumns& columns = Columns();
    if (dataCol < 0 || dataCol >= columns.Count())
        return;
    TColumn& column = *columns.Items(dataCol);
    bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
    canvas.SetFont(fixed ? column.Title().Font() : column.Font());
    canvas.SetBrushColor(fixed ? column.Title().Color() : column.Color());
    if (dataRow < 0) {
        WriteCellText(canvas, cellRect, 0, 0, column.Title().Caption(), column.Title().Alignment(),
                      TKVTextEllipsis::teNone, exOptions_.Contains(TExOption::eoTitleWordWrap), false);
        return;
    }
    // Below the last record, or with no open dataset, the cell is filled with the brush chosen
    // above and nothing is written.
    if (!DataLink().Active() || dataRow >= DataLink().RecordCount()) {
        canvas.FillRect(cellRect);
        return;
    }
    RowScope scope(DataLink(), dataRow);
    TField* field = column.Field();
    QString text;
    if (field) {
        try {
            text = QString::fromStdString(field->DisplayText());
        } catch (const tavix::sys::Exception&) {
            text.clear();
        }
    }
    if (HighlightCell(col, row, text, state)) {
        canvas.SetBrushColor(palette().color(QPalette::Highlight));
        canvas.SetFontColor(palette().color(QPalette::HighlightedText));
    }
    // DrawDataCell is called only while the columns are the default ones; DrawColumnCell follows
    // in both cases and fills the cell again.
    if (Columns().State() == tavix::ui::TDBGridColumnsState::csDefault)
        DrawDataCell(canvas, cellRect, field, state);
    DrawColumnCell(canvas, cellRect, dataCol, column, state);
}

// Draws the cell's content. The background is settled first (fixed colour, highlight, then
// GetCellParams) and filled, then exactly one of glyph, picture or text goes in. The base method
// follows, and a lookup or ellipsis button is put on top. The caller must have made the row
// active.
void TKVDBGrid::DrawColumnCell(TCanvas& canvas, const QRect& rect, int dataCol, TColumn& column,
                               TGridDrawState state)
{
    bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
    // A selected cell loses its highlight when the grid has no focus, unless dgAlwaysShowSelection
    // is on.
    bool highlighted = state.Contains(TGridDrawStateItem::gdSelected) &&
                       (Options().Contains(TDBGridOption::dgAlwaysShowSelection) || hasFocus());
    QColor colour = canvas.BrushColor();
    if (fixed) {
        colour = FixedColor();
    } else if (highlighted) {
        colour = palette().color(QPalette::Highlight);
        canvas.SetFontColor(palette().color(QPalette::HighlightedText));
    }
    TField* field = column.Field();
    TFont font(canvas.Font(), canvas.FontColor());
    // A row picked in a multiple selection is passed as highlighted too, so the style's
    // alternating colours do not replace its selection colour.
    GetCellParams(dataCol, field, highlighted || (Selecting() && SelectedRows().CurrentRowSelected()), colour, font);
    canvas.SetFont(font);
    canvas.SetBrushColor(colour);
    canvas.FillRect(rect);
    if (DefaultDrawing()) {
        int glyph = GetFieldGlyphIndex(field);
        if (glyph >= 0) {
            const QImage& bitmap = GetCellBitmap(glyph);
            PaintBitmapTransparent(canvas.Painter(), rect.left() + (rect.width() - bitmap.width()) / 2,
                                   rect.top() + (rect.height() - bitmap.height()) / 2, bitmap,
                                   CellBitmapTransparentColor(glyph));
        } else if (DrawGraphicField(canvas, rect, field)) {
            // The picture (or, when it cannot be read, the filled cell) stands for the text.
        } else {
            QString text;
            if (field) {
                try {
                    // Raw bytes would be unreadable as text, so a binary blob is described by kind
                    // and size. The read may throw in either case, and the text is then empty.
                    text = IsBinaryBlob(*field) ? BlobCellText(*field) : QString::fromStdString(field->DisplayText());
                } catch (const tavix::sys::Exception&) {
                    text.clear();
                }
            }
            // A grouping row's cells take the grouping's brush and font for their own text.
            if (PaintGroupingCell(canvas, rect, state, &column, text))
                canvas.FillRect(rect);
            // A column that is not the enhanced kind has no ellipsis rule, and its text is simply
            // written without one.
            auto* kvColumn = dynamic_cast<TKVDBColumn*>(&column);
            WriteCellText(canvas, rect, 2, 2, text, column.Alignment(),
                          kvColumn ? kvColumn->TextEllipsis() : TKVTextEllipsis::teNone, false, false);
        }
    }
    TCustomDBGrid::DrawColumnCell(canvas, rect, dataCol, column, state);
    if (exOptions_.Contains(TExOption::eoShowLookup)) {
        // The rightmost square of the cell.
        QRect square(QPoint(rect.right() + 2 - rect.height(), rect.top() + 1), QPoint(rect.right() - 1, rect.bottom() - 1));
        // A lookup field or a pick list wins over the ellipsis style, so a cell gets at most one
        // button. In a cell 20 high with right() 99, the square runs from x 81 to 98, 18 by 18,
        // and covers the end of the text.
        if ((field && field->Lookup()) || !column.PickList().isEmpty())
            DrawComboButton(canvas, square);
        else if (column.ButtonStyle() == tavix::ui::TColumnButtonStyle::cbsEllipsis)
            DrawEllipsisButton(canvas, square);
    }
}

void TKVDBGrid::DrawComboButton(TCanvas& canvas, const QRect& rect)
{
    QPainter& painter = canvas.Painter();
    bool hot = rect.intersects(hotRect_);
    QStyleOption option;
    option.initFrom(this);
    option.rect = rect;
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (UseThemes()) {
        hotDrawn_ = hot;
        if (hot)
            option.state |= QStyle::State_MouseOver;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
        // The arrow gets the middle of the button: a square of 18 loses 4 on each side, which
        // leaves 10.
        option.rect = rect.adjusted(rect.width() / 4, rect.height() / 4, -rect.width() / 4, -rect.height() / 4);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
        return;
    }
    // The classic scroll-bar button: a raised face with a black triangle pointing down.
    canvas.SetBrushColor(ToQColor(tavix::ui::clBtnFace));
    canvas.FillRect(rect);
    canvas.DrawEdge(rect, false);
    // Setting the lowest bit makes the width odd, so the triangle's tip falls on a middle pixel. A
    // button 18 wide gives w 7 and h 4; one 20 wide gives 8, made 9, and h 5. The lower limit of 1
    // covers very small cells.
    int w = std::max(1, (rect.width() - 4) / 2) | 1;
    int h = (w + 1) / 2;
    QPoint top(rect.left() + (rect.width() - w) / 2, rect.top() + (rect.height() - h) / 2);
    QPolygon triangle;
    triangle << top << QPoint(top.x() + w - 1, top.y()) << QPoint(top.x() + (w - 1) / 2, top.y() + h - 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawPolygon(triangle);
    painter.restore();
}

void TKVDBGrid::DrawEllipsisButton(TCanvas& canvas, const QRect& rect)
{
    canvas.SetBrushColor(ToQColor(tavix::ui::clBtnFace));
    canvas.FillRect(rect);
    canvas.DrawEdge(rect, false);
    // Three square dots with gaps as wide as a dot: at a height of 18 each is 2 pixels, with
    // offsets -4, 0 and 4. Low cells still get dots of one pixel.
    int dot = std::max(1, rect.height() / 8);
    QPoint centre = rect.center();
    QPainter& painter = canvas.Painter();
    for (int dx : {-2 * dot, 0, 2 * dot})
        painter.fillRect(QRect(centre.x() + dx - dot / 2, centre.y() - dot / 2, dot, dot), Qt::black);
}

// Chooses the state image for a row, or -1 for a row that is neither current nor selected. Editing
// and inserting come before the selection, so a selected row under edit shows the edit image.
int TKVDBGrid::IndicatorImage(bool current, bool selected) const
{
    if (!current && !selected)
        return -1;
    tavix::db::TDataSet* dataSet = LinkedDataSet();
    // Without a linked dataset the row is treated as browsed, so only the arrow and the selection
    // images can appear.
    tavix::db::TDataSetState state = dataSet ? dataSet->State() : tavix::db::TDataSetState::dsBrowse;
    // Only the current row is the one being edited or inserted.
    if (current && state == tavix::db::TDataSetState::dsEdit)
        return ibEdit;
    if (current && state == tavix::db::TDataSetState::dsInsert)
        return ibInsert;
    if (selected)
        return current ? ibMultiArrow : ibMultiDot;
    return ibArrow;
}

// Draws the raised or pressed face over a title already painted by DrawCell, and rewrites the
// caption only when needed. rect is taken by value because it shrinks on the way: past the lines,
// past the edge, and above the filter strip.
void TKVDBGrid::DrawTitleButton(TCanvas& canvas, int col, QRect rect)
{
    TDBGridOptions options = Options();
    // Both are needed: pressedCol_ names the column and pressedLook_ says whether it is to be
    // shown pressed at the moment.
    bool pressed = col == pressedCol_ && pressedLook_;
    QPainter& painter = canvas.Painter();
    painter.save();
    painter.setPen(ToQColor(tavix::ui::clWindowFrame));
    // When the grid draws no lines of its own, the button draws its right and bottom borders and
    // then gives up that pixel, so the edge does not paint over them.
    if (!options.Contains(TDBGridOption::dgColLines)) {
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.setRight(rect.right() - 1);
    }
    if (!options.Contains(TDBGridOption::dgRowLines)) {
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        rect.setBottom(rect.bottom() - 1);
    }
    painter.restore();
    int dataCol = col - IndicatorOffset();
    TColumn* column = nullptr;
    TField* field = nullptr;
    // With an inactive link the column is left null, so the grid's title font and fixed colour
    // apply, and the cell ends as a plain filled face further down.
    if (DataLink().Active() && dataCol >= 0 && dataCol < Columns().Count()) {
        column = Columns().Items(dataCol);
        field = column->Field();
    }
    DrawFixedEdges(canvas, rect, pressed);
    rect.adjust(1, 1, -1, -1);
    if (pressed)
        rect.translate(1, 1);
    TFont font = column ? column->Title().Font() : TitleFont();
    QColor colour = column ? column->Title().Color() : FixedColor();
    // Copies from before the handler runs; comparing with them shows later whether
    // OnGetTitleParams changed anything.
    TFont asked = font;
    QColor askedColour = colour;
    if (field && OnGetTitleParams) {
        tavix::ui::TColor value = tavix::ui::FromQColor(colour);
        OnGetTitleParams(*this, field, font, value, pressed);
        colour = ToQColor(value);
    }
    canvas.SetFont(font);
    canvas.SetBrushColor(colour);
    if (!DataLink().Active()) {
        canvas.FillRect(rect);
        return;
    }
    // The title cell's own painting already wrote the caption; the button face
    // is painted again only where it looks different, so the text is not doubled.
    if (!pressed && colour == askedColour && font == asked)
        return;
    // Fills the full face, the filter strip's area included, and only then shortens rect for the
    // caption. DrawCell paints the strip again afterwards.
    canvas.FillRect(rect);
    if (exOptions_.Contains(TExOption::eoShowFilterBar))
        rect.setBottom(rect.bottom() - kFilterBarHeight);
    QString caption = column ? column->Title().Caption() : QString();
    TAlignment alignment = column ? column->Title().Alignment() : TAlignment::taLeftJustify;
    WriteCellText(canvas, rect, 2, 2, caption, alignment, TKVTextEllipsis::teNone,
                  exOptions_.Contains(TExOption::eoTitleWordWrap), false);
}

// Looks for the first grouping whose expression holds for the active row and paints its band. True
// tells DrawColumnCell to fill its cell with the brush and font left on the canvas here; false
// means they were not touched. Without an OnExpression handler no grouping applies.
bool TKVDBGrid::PaintGroupingCell(TCanvas& canvas, const QRect& rect, TGridDrawState state, TColumn* column,
                                  const QString& displayText)
{
    if (!column)
        return false;
    for (int i = 0; i < groupings_->Count(); ++i) {
        TKVGrouping& grouping = *groupings_->Items(i);
        if (grouping.Expression().isEmpty())
            continue;
        bool value = false;
        // A fresh copy for each grouping, so a text changed by the handler for one expression does
        // not reach the next.
        QString text = displayText;
        if (OnExpression)
            OnExpression(*this, grouping.Expression(), text, value);
        if (!value)
            continue;
        // The band runs across the whole row, up to the end of the last column, although the
        // method is called for one cell. When that column gives no usable right edge, the
        // viewport's edge is taken. With an indicator 12 wide the band starts at 13.
        int lastCol = ColCount() - 1;
        int right = lastCol >= 0 ? CellRect(lastCol, 0).right() : 0;
        if (right <= 0)
            right = viewport()->width() - 1;
        int left = Options().Contains(TDBGridOption::dgIndicator) ? WidthOfIndicator() + 1 : 1;
        QRect band(QPoint(left, rect.top()), QPoint(right, rect.bottom()));
        bool defaultDrawing = true;
        if (OnDrawGroupingCell)
            OnDrawGroupingCell(*this, canvas, band, grouping, text, defaultDrawing);
        // Set after the handler and even if it turned the default drawing off, because the caller
        // uses this brush and font for its own cell.
        canvas.SetBrushColor(ToQColor(grouping.Color()));
        canvas.SetFont(grouping.Font());
        if (defaultDrawing) {
            if (gridStyle_->Grouping().InUse())
                FillGradient(canvas.Painter(), band, gridStyle_->Grouping().StartColor(), 255,
                             gridStyle_->Grouping().Direction(), gridStyle_->Grouping().EndColor());
            else
                canvas.FillRect(band);
            WriteCellText(canvas, band, state.Contains(TGridDrawStateItem::gdFixed) ? -1 : -2, 2, text,
                          column->Alignment(), TKVTextEllipsis::teNone,
                          exOptions_.Contains(TExOption::eoTitleWordWrap), false);
        }
        return true;
    }
    return false;
}

// Memo types are left out, so they keep their display text. A listed type must also report itself
// as a blob.
bool IsBinaryBlob(const TField& field)
{
    switch (field.DataType()) {
    case TFieldType::ftBlob: case TFieldType::ftGraphic: case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary: return field.IsBlob();
    default: return false;
    }
}

// The sizes are rounded to the nearest unit by adding half of it first: 1535 bytes give 1 KB and
// 1536 give 2 KB. The unit is chosen before rounding, so a value one byte short of a megabyte
// reads 1024 KB.
QString BlobCellText(const TField& field)
{
    if (field.IsNull())
        return "NULL";
    const qint64 size = qint64(field.AsString().size());
    QString amount;
    if (size < 1024)
        amount = QString("%1 %2").arg(size).arg(size == 1 ? "byte" : "bytes");
    else if (size < 1024 * 1024)
        amount = QString("%1 KB").arg((size + 512) / 1024);
    else
        amount = QString("%1 MB").arg((size + 512 * 1024) / (1024 * 1024));
    return QString("(%1 %2)").arg(QString::fromStdString(field.ClassDesc()).toUpper(), amount);
}

// Draws a blob as a picture, fitted to the cell and centred. False sends DrawColumnCell on to the
// text; by then the cell may have been filled, which does no harm since the brush is the same.
bool TKVDBGrid::DrawGraphicField(TCanvas& canvas, const QRect& rect, TField* field)
{
    if (!exOptions_.Contains(TExOption::eoDrawGraphicField) || !field || !field->IsBlob())
        return false;
    switch (field->DataType()) {
    case TFieldType::ftBlob: case TFieldType::ftGraphic: case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary: break;
    default: return false;
    }
    canvas.FillRect(rect);
    QImage picture;
    try {
        std::string bytes = field->AsString();
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    } catch (const tavix::sys::Exception&) {
        picture = QImage();  // an unreadable value leaves the cell filled and empty
    }
    // A value that is no picture (or none at all) shows as text: its kind
    // and size, or NULL, so neither looks like an empty value.
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return false;
    // Fits the height first, then the width if that is too much. In a cell 100 by 22, a picture of
    // 400 by 100 becomes 80 by 20, while one of 400 by 50 would need 160, so it becomes 100 by 12.
    // One more pixel is then left free on each side.
    double ratio = double(picture.width()) / picture.height();
    int height = rect.height() - 2;
    int width = int(height * ratio);
    if (width > rect.width()) {
        width = rect.width();
        height = int(width / ratio);
    }
    QRect target(rect.left() + (rect.width() - width) / 2, rect.top() + (rect.height() - height) / 2, width, height);
    canvas.Painter().drawImage(target.adjusted(1, 1, -1, -1), picture);
    return true;
}

// Stacks a title cell from the top: the band, then the caption with the sort marker at its right.
// The cell's background must be painted already, since the caption is written with a clear brush.
void TKVDBGrid::PaintTitleCell(TCanvas& canvas, const QRect& cellRect, TKVDBColumn* column, int columnIndex)
{
    QRect rect = cellRect;
    // The filter bar's strip takes the bottom of the title: the caption and
    // the sort marker stand above it.
    if (exOptions_.Contains(TExOption::eoShowFilterBar))
        rect.setBottom(rect.bottom() - kFilterBarHeight);
    bool wordWrap = exOptions_.Contains(TExOption::eoTitleWordWrap);
    if (exOptions_.Contains(TExOption::eoDrawBands) && column) {
        int band = column->BandIndex();
        if (band >= 0 && band < bands_.size()) {
            // Each column of a band paints the whole band, so the band's text stays centred over
            // all its columns whichever of them is repainted.
            QRect bandRect = GetBandRect(columnIndex);
            bandRect.setBottom(bandRect.top() + DefaultRowHeight() - 1);
            if (gridStyle_->Bands().InUse())
                FillGradient(canvas.Painter(), bandRect, gridStyle_->Bands().StartColor(), 255,
                             gridStyle_->Bands().Direction(), gridStyle_->Bands().EndColor());
            else
                canvas.FillRect(bandRect);
            canvas.SetFont(bandsFont_);
            WriteCellText(canvas, bandRect.adjusted(1, 1, -1, -1), 2, 2, bands_.at(band), TAlignment::taCenter,
                          TKVTextEllipsis::teNone, wordWrap, false);
            DrawFixedEdges(canvas, bandRect.adjusted(0, 0, 0, 1), false);
        }
        // Done for a column without a valid band too, so the captions of all enhanced columns
        // start at the same height: with a row height of 18, 21 pixels down.
        rect.setTop(rect.top() + DefaultRowHeight() + 3);
    }
    const tavix::ui::TColumnTitle& title = Columns().Items(columnIndex)->Title();
    QString caption = title.Caption();
    int w = SortMarkerWidth();
    bool sorted = column && column->SortType() != TKVSortType::stNone;
    if (sorted && rect.width() > w)
        rect.setRight(rect.right() - w);
    // The marker is painted after this point, so a sorted column with an empty caption shows none.
    if (!DefaultDrawing() || caption.isEmpty())
        return;
    canvas.SetBrushClear(true);
    canvas.SetFont(title.Font());
    WriteCellText(canvas, rect, 2, 2, caption, title.Alignment(), TKVTextEllipsis::teNone, wordWrap, false);
    if (!sorted)
        return;
    int right = cellRect.right() + 1;
    int o = (rect.height() - w) / 2;
    int index = column->SortType() == TKVSortType::stAscending ? cbArrowAsc : cbArrowDesc;
    const QImage& marker = GetCellBitmap(index);
    // The marker's square is measured from the full cell, not from the narrowed rect, and stays 4
    // pixels clear of the right edge: with w 8 and cellRect.right() 99 it covers 88 to 95. The
    // smaller of the two arrows is centred in it.
    QRect box(right - w - 4, rect.top() + o, w, w);
    PaintBitmapTransparent(canvas.Painter(), box.left() + (w - marker.width()) / 2,
                           box.top() + (w - marker.height()) / 2, marker, CellBitmapTransparentColor(index));
    if (!column->SortCaption().isEmpty()) {
        QPainter& painter = canvas.Painter();
        painter.save();
        QFont small("Small Fonts");
        small.setPointSize(5);
        painter.setFont(small);
        painter.setPen(canvas.FontColor());
        // The sort caption is written over the marker, in the same columns, and may wrap down to
        // the bottom of the caption area.
        painter.drawText(QRect(QPoint(right - w - 4, rect.top() + o), QPoint(right - 5, rect.bottom())),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextWordWrap,
                         column->SortCaption());
        painter.restore();
    }
}

} // namespace tavix::controls
