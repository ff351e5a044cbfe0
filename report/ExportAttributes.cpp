// The metafile interpreter: drawing state and cells from a sheet's records,
// and the arrangement into rows and columns. The arrangement sorts once and
// builds the filled grid in a new list, so it stays O(n log n) plus the
// grid's own size however many sheets one output holds.
#include "report/ExportAttributes.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "report/emf/DibImage.h"
#include "report/emf/EmfFormat.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace tavix::report {

using namespace emf;

namespace {

// The stock pens a sheet may select (stock objects have the high bit set).
constexpr std::uint32_t kStockWhitePen = 0x80000006, kStockBlackPen = 0x80000007;

// Control characters count as blank along with the space, and so does an empty text, since all_of
// holds for an empty range.
bool IsBlankText(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= u' '; });
}

ui::TColor ColorAt(const TMetafileRecord& record, std::size_t offset) {
    return static_cast<ui::TColor>(record.U32(offset) & 0xFFFFFF);
}

// The picture of a blit: a new bitmap of the destination size, black where
// the source does not reach.
QImage BlitPicture(const QImage& source, int width, int height, bool stretch) {
    // The product is taken in 64 bits, so a large width and height cannot overflow before the
    // limit is tested. The null image returned here makes AddPicture add no cell.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > TKVRExportAttributes::kMaxPicturePixels)
        return {};
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(Qt::black);
    if (!source.isNull()) {
        QPainter painter(&picture);
        // Without stretching, the source is drawn at its own size from the top left corner: what
        // passes the destination is cut off.
        if (stretch)
            painter.drawImage(QRect(0, 0, width, height), source);
        else
            painter.drawImage(0, 0, source);
    }
    return picture;
}

} // namespace

void TKVRExportAttributes::StartExport() {
    TKVRExport::StartExport();
    cells_.clear();
    columns_.clear();
    font_ = std::make_shared<const TKVRFont>();
    background_ = ui::clWhite;
}

void TKVRExportAttributes::EndExport() {
    font_.reset();
    ClearCells();
    TKVRExport::EndExport();
}

void TKVRExportAttributes::ClearCells() {
    // Swapping with a temporary destroys the old container at once, where clear() may keep its
    // storage.
    TKVRCells().swap(cells_);
    columns_.clear();
}

bool TKVRExportAttributes::ProcessRecord(const TMetafileRecord& record) {
    // When the base class turns a record down, neither the drawing state nor the cells change
    // here.
    if (!TKVRExport::ProcessRecord(record))
        return false;
    // SelectFont and the text colour case dereference font_, which EndExport resets, so a default
    // font stands in when none is set.
    if (!font_)
        font_ = std::make_shared<const TKVRFont>();
    // State records such as pens, colours and the start point are followed whatever Collect holds;
    // its bits decide which drawing records become cells.
    switch (record.Type) {
        case EMR_SETBKMODE:
            backgroundMode_ = static_cast<std::uint8_t>(record.U32(8) & 0xFF);
            break;
        case EMR_SETTEXTALIGN:
            textAlign_ = static_cast<std::uint8_t>(record.U32(8) & 0xFF);
            break;
        case EMR_SETTEXTCOLOR: {
            // Collected cells share font_ by pointer. A changed copy replaces it, so that cells
            // already collected keep the colour they were drawn with.
            auto font = std::make_shared<TKVRFont>(*font_);
            font->Color = ColorAt(record, 8);
            font_ = std::move(font);
            break;
        }
        case EMR_SETBKCOLOR:
            background_ = ColorAt(record, 8);
            break;
        case EMR_CREATEPEN:
            // Pens are kept under their object index for the later select. A recorded width of 0
            // or less becomes 1.
            pens_[record.U32(8)] = {ColorAt(record, 24), std::max(1, record.I32(16))};
            break;
        case EMR_SELECTOBJECT: {
            const std::uint32_t index = record.U32(8);
            // Other objects, such as brushes, are selected by the same record; an index that names
            // no known pen leaves pen_ alone.
            if (const auto pen = pens_.find(index); pen != pens_.end())
                pen_ = pen->second;
            else if (index == kStockBlackPen || index == kStockWhitePen)
                pen_ = {index == kStockWhitePen ? ui::clWhite : ui::clBlack, 1};
            break;
        }
        case EMR_DELETEOBJECT:
            // pen_ holds a copy of the values, so deleting the selected pen does not disturb lines
            // drawn afterwards.
            pens_.erase(record.U32(8));
            break;
        case EMR_MOVETOEX:
            currentX_ = record.I32(8);
            currentY_ = record.I32(12);
            break;
        case EMR_ELLIPSE:
            if (Collect & kCollectEllipses)
                AddBox(TCellKind::Ellipse, record.Rect(8));
            break;
        case EMR_RECTANGLE:
            if (Collect & kCollectRectangles)
                AddBox(TCellKind::Rectangle, record.Rect(8));
            break;
        case EMR_LINETO:
            if (Collect & kCollectLines) {
                const int x = record.I32(8), y = record.I32(12);
                TKVRMFERecord cell;
                cell.Kind = TCellKind::Line;
                cell.Color = background_;
                cell.PenColor = pen_.Color;
                cell.PenWidth = pen_.Width;
                cell.Font = font_;
                cell.Left = int(std::int64_t(OffsetX) + currentX_);
                cell.Top = int(std::int64_t(OffsetY) + currentY_);
                cell.Width = int(std::llabs(std::int64_t(x) - currentX_));
                cell.Height = int(std::llabs(std::int64_t(y) - currentY_));
                cells_.push_back(std::move(cell));
                // The end point is the start of the next segment, so a run of EMR_LINETO records
                // needs only one EMR_MOVETOEX.
                currentX_ = x;
                currentY_ = y;
            }
            break;
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_STRETCHDIBITS:
            if (Collect & kCollectPictures)
                AddPicture(record);
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            SelectFont(record);
            break;
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW:
            if (Collect & kCollectTexts)
                AddText(record);
            break;
        default:
            break;
    }
    return true;
}

// The cell is one unit larger than the box on each side: edges 10 and 20 give Left 9 and Width 12,
// which ends at 21. The sums are made in 64 bits and narrowed last.
void TKVRExportAttributes::AddBox(TCellKind kind, const TRect32& box) {
    TKVRMFERecord cell;
    cell.Kind = kind;
    cell.Color = background_;
    cell.Font = font_;
    cell.Left = int(std::int64_t(OffsetX) + box.Left - 1);
    cell.Top = int(std::int64_t(OffsetY) + box.Top - 1);
    cell.Width = int(std::int64_t(box.Right) - box.Left + 2);
    cell.Height = int(std::int64_t(box.Bottom) - box.Top + 2);
    cells_.push_back(std::move(cell));
}

// Builds the picture before any cell is added, so a blit without source bits, or with a
// destination BlitPicture refuses, leaves the list as it was.
void TKVRExportAttributes::AddPicture(const TMetafileRecord& record) {
    QImage picture;
    ui::TColor color = ui::clBlack;
    if (record.Type == EMR_STRETCHDIBITS) {
        using namespace stretchdib;
        const QImage source = DibSource(DibImage(record, BmiOffset, BmiSize, BitsOffset), record.I32(XSrc),
                                        record.I32(YSrc), record.I32(CxSrc), record.I32(CySrc),
                                        DibBottomUp(record, BmiOffset));
        picture = BlitPicture(source, record.I32(CxDest), record.I32(CyDest), true);
    } else {
        // A fill recorded as a blit has no source bits: it is no picture.
        if (record.U32(bitblt::BmiSize) == 0)
            return;
        // A plain EMR_BITBLT has no source size of its own; the destination size serves for both,
        // and the picture is drawn unscaled.
        const bool stretch = record.Type == EMR_STRETCHBLT;
        const int cx = record.I32(bitblt::CxDest), cy = record.I32(bitblt::CyDest);
        const QImage source = DibSource(DibImage(record, bitblt::BmiOffset, bitblt::BmiSize, bitblt::BitsOffset),
                                        record.I32(bitblt::XSrc), record.I32(bitblt::YSrc),
                                        stretch ? record.I32(stretchblt::CxSrc) : cx,
                                        stretch ? record.I32(stretchblt::CySrc) : cy,
                                        DibBottomUp(record, bitblt::BmiOffset));
        picture = BlitPicture(source, cx, cy, stretch);
        color = ColorAt(record, bitblt::BkColorSrc);
    }
    if (picture.isNull())
        return;
    // AddBox appends the new cell at the end, which is why back() can then be given the colour and
    // picture.
    AddBox(TCellKind::Picture, record.Rect(8));
    cells_.back().Color = color;
    cells_.back().Picture = std::move(picture);
}

// A font takes effect with its creation record, as the select case looks at pens alone. Starting
// from a copy of the current font carries over the text colour, which this record does not set.
void TKVRExportAttributes::SelectFont(const TMetafileRecord& record) {
    auto font = std::make_shared<TKVRFont>(*font_);
    font->Height = record.I32(font::Height);
    // Weight becomes a yes or no at 700: 600 is not bold, 700 is.
    font->Bold = record.I32(font::Weight) >= 700;
    font->Italic = record.Data[font::Italic] == 1;
    font->Underline = record.Data[font::Underline] == 1;
    font->StrikeOut = record.Data[font::StrikeOut] == 1;
    font->CharSet = record.Data[font::CharSet];
    const int pitch = record.Data[font::PitchAndFamily] & 0x0F;
    font->Pitch = pitch == 1 ? TFontPitch::Fixed : pitch == 2 ? TFontPitch::Variable : TFontPitch::Default;
    std::u16string name;
    // The loop is bounded by the field's length because a name that fills it has no terminating
    // zero.
    for (std::size_t i = 0; i < font::FaceNameChars; ++i) {
        const char16_t c = ReadU16(record.Data + font::FaceName + 2 * i);
        if (c == 0)
            break;
        name.push_back(c);
    }
    font->Name = QString::fromStdU16String(name);
    font_ = std::move(font);
}

// Adds the text to the last cell when it continues that cell, else opens a new one. Only the last
// cell is looked at, so a line or picture recorded between two texts keeps them apart.
void TKVRExportAttributes::AddText(const TMetafileRecord& record) {
    std::u16string chars = TMetafileReader::Text(record);
    if (record.Type == EMR_EXTTEXTOUTA)
        chars = QString::fromStdString(sys::CodePageToUtf8(RecordText(record, CodePage), CodePage,
                                                           sys::TUnmappable::umSubstitute))
                    .toStdU16String();
    const QString text = QString::fromStdU16String(chars);
    if (IsBlankText(text))
        return;
    const TRect32 bounds = record.Rect(text::Bounds);
    const std::int64_t left = std::int64_t(OffsetX) + bounds.Left - 1;
    const std::int64_t top = std::int64_t(OffsetY) + bounds.Top - 1;
    // The top, background and alignment must match exactly, and the gap or overlap must be under 5
    // units. A cell with Left 9 and Width 50 ends at 59: a text at 62 joins it, one at 64 does
    // not. The font is not compared.
    const bool join = !cells_.empty() && cells_.back().Kind == TCellKind::Text && cells_.back().Top == top &&
                      cells_.back().Color == background_ && cells_.back().TextAlign == textAlign_ &&
                      std::llabs(std::int64_t(cells_.back().Left) + cells_.back().Width - left) < 5;
    if (!join) {
        TKVRMFERecord cell;
        cell.Left = int(left);
        cell.Top = int(top);
        cells_.push_back(std::move(cell));
    }
    TKVRMFERecord& cell = cells_.back();
    cell.Color = background_;
    cell.TextAlign = textAlign_;
    // After a join the whole cell carries the font of the piece added last.
    cell.Font = font_;
    cell.Text += text;
    cell.Width = int(cell.Width + (std::int64_t(bounds.Right) - bounds.Left + 2));
    cell.Height = int(cell.Height + (std::int64_t(bounds.Bottom) - bounds.Top + 2));
}

// Cells are arranged only here, once the sheets of a file are in; derived exporters call this
// first and then read Cells().
void TKVRExportAttributes::Save(const std::string& fileName) {
    TKVRExport::Save(fileName);
    Arrange();
}

// Works in three passes: order by top, number the rows, order by row and left. Only the last step
// moves the cells themselves.
void TKVRExportAttributes::SortCells() {
    // Rows first: a row holds the cells whose tops lie within the tolerance
    // of its highest cell; within a row, left to right. (Comparing cells
    // pairwise with tolerances is no ordering a sort may rely on.)
    // The cells are ordered through index lists and then moved once into
    // place, so a large output is never held twice.
    const std::size_t n = cells_.size();
    std::vector<std::size_t> byTop(n);
    for (std::size_t i = 0; i < n; ++i)
        byTop[i] = i;
    // This order lets the next loop find rows in one pass, as the first cell of each row is its
    // highest.
    std::stable_sort(byTop.begin(), byTop.end(), [this](std::size_t a, std::size_t b) {
        const TKVRMFERecord &x = cells_[a], &y = cells_[b];
        return x.Top != y.Top ? x.Top < y.Top : x.Left < y.Left;
    });
    std::vector<std::size_t> rowOf(n);
    std::size_t row = 0;
    // Distance is measured from the row's first cell, not the previous one. Were the tolerance 5,
    // tops 10, 14 and 18 would give rows 0, 0 and 1, since 18 is 8 away from 10.
    for (std::size_t k = 0, rowStart = 0; k < n; ++k) {
        if (std::int64_t(cells_[byTop[k]].Top) - cells_[byTop[rowStart]].Top > kRowTolerance) {
            ++row;
            rowStart = k;
        }
        rowOf[k] = row;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = k;
    // Being stable, the sort keeps cells of one row with equal Left in their order from top to
    // bottom.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rowOf[a] != rowOf[b] ? rowOf[a] < rowOf[b] : cells_[byTop[a]].Left < cells_[byTop[b]].Left;
    });
    // Position j takes the cell now at source[j]; each cycle of the
    // permutation is walked once.
    std::vector<std::size_t> source(n);
    for (std::size_t j = 0; j < n; ++j)
        source[j] = byTop[order[j]];
    // The index lists are released before the cells move, as source alone is needed from here on.
    std::vector<std::size_t>().swap(byTop);
    std::vector<std::size_t>().swap(rowOf);
    std::vector<std::size_t>().swap(order);
    std::vector<bool> placed(n, false);
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start])
            continue;
        // With source = {2, 0, 1}, cell 0 is held, cell 2 moves to place 0, cell 1 to place 2, and
        // the held cell ends in place 1. A cell already in place is just moved out and back.
        TKVRMFERecord held = std::move(cells_[start]);
        std::size_t j = start;
        while (source[j] != start) {
            cells_[j] = std::move(cells_[source[j]]);
            placed[j] = true;
            j = source[j];
        }
        cells_[j] = std::move(held);
        placed[j] = true;
    }
}

// Sorts the cells, counts the rows, gathers the column positions from the texts and then fills a
// grid, with blank cells where a row has nothing in a column. Lines, boxes and pictures make no
// columns, though they go through the grid walk like the texts.
void TKVRExportAttributes::Arrange() {
    SortCells();
    columns_.clear();
    // The count starts at 1 for the first cell's row, so it is 1 even for an empty list.
    rowCount_ = 1;
    for (std::size_t i = 1; i < cells_.size(); ++i)
        if (std::llabs(std::int64_t(cells_[i].Top) - cells_[i - 1].Top) > kRowTolerance)
            ++rowCount_;
    std::set<int> columns;
    for (const TKVRMFERecord& cell : cells_) {
        if (cell.Kind != TCellKind::Text || IsBlankText(cell.Text))
            continue;
        // The first column within the tolerance takes the cell.
        const auto near = columns.lower_bound(int(std::max<std::int64_t>(std::int64_t(cell.Left) - kColumnTolerance,
                                                                         INT32_MIN)));
        // A column is added only if none lies within the tolerance on either side, so columns stay
        // further apart than that. Were it 10, lefts 100 and 108 would share column 100, while 111
        // would open its own.
        if (near == columns.end() || std::int64_t(*near) - cell.Left > kColumnTolerance)
            columns.insert(cell.Left);
    }
    columns_.assign(columns.begin(), columns.end());
    columnCount_ = int(columns_.size());
    // Without text columns the cells stay as a sorted list with no blanks. Returning here also
    // keeps size() - 1 and front() below valid.
    if (columns_.empty() || cells_.empty())
        return;
    // The product is 64-bit and is checked before any blank is made, so a sparse report cannot
    // fill the memory first.
    const std::uint64_t steps = std::uint64_t(rowCount_) * std::uint64_t(columnCount_);
    if (steps > kMaxGridCells)
        throw sys::Exception("The report's cells make a grid of " + std::to_string(rowCount_) + " rows and " +
                             std::to_string(columnCount_) +
                             " columns, too large for one output; export the pages to separate files");

    // The gap walk: a blank cell goes in front of the cell looked at when that
    // cell lies right of the column or in another row. The last cell of the
    // list stays the one looked at once reached, so it is written last.
    // The walk takes cells from the front, so what is moved into the grid
    // leaves the list at once.
    TKVRCells grid;
    const std::size_t last = cells_.size() - 1;
    std::size_t i = 0, c = 0;
    std::int64_t t = 0;
    for (std::uint64_t step = 0; step < steps; ++step) {
        const TKVRMFERecord& cell = cells_.front();
        // The row's top is fixed at its first column. Blanks take it as their own, and a cell
        // further than the tolerance from it belongs to another row.
        if (c == 0)
            t = cell.Top;
        // With columns 10, 110 and 210 and a row holding cells at 10 and 210, the first cell is
        // moved, column 110 gets a blank if 100 exceeds the tolerance, and the second cell
        // follows.
        const bool gap = std::int64_t(cell.Left) - columns_[c] > kColumnTolerance ||
                         std::llabs(std::int64_t(cell.Top) - t) > kRowTolerance;
        if (gap) {
            // The blank borrows its colour, font and alignment from the cell that waits behind it,
            // and has no text.
            TKVRMFERecord blank;
            blank.Kind = TCellKind::Text;
            blank.Color = cell.Color;
            blank.Font = cell.Font;
            blank.TextAlign = cell.TextAlign;
            blank.Left = columns_[c];
            blank.Top = int(t);
            grid.push_back(std::move(blank));
        } else if (i < last) {
            grid.push_back(std::move(cells_.front()));
            cells_.pop_front();
            ++i;
        }
        c = c + 1 == columns_.size() ? 0 : c + 1;
    }
    // At least the last cell is still in the list here. More remain when several cells share a
    // column and use up the steps; they follow in sorted order, so no cell is lost.
    for (; i <= last; ++i) {
        grid.push_back(std::move(cells_.front()));
        cells_.pop_front();
    }
    cells_ = std::move(grid);
}

} // namespace tavix::report
