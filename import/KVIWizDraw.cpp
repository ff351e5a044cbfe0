// How the wizard's three grids draw their cells (the file preview, the
// mappings and the data preview), and the small pictures they show: the
// header pop-up's arrow, the key mark's heading and the auto-map button.

#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace tavix::importer {

namespace {

// Light grey behind the records of a mapped source column.
const QColor kMappedColumnColor(0xEF, 0xEF, 0xEF);

// A new QPixmap has undefined content, so it is cleared before anything is drawn; the smoothed
// edges then blend into whatever lies behind the picture.
QPixmap Transparent(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap WizardArrowBitmap()
{
    QPixmap pixmap = Transparent(9, 6);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Half-pixel coordinates centre the downward triangle in the 9 by 6 picture.
    const QPointF arrow[] = {{0.5, 0.5}, {8.5, 0.5}, {4.5, 5.5}};
    painter.drawPolygon(arrow, 3);
    return pixmap;
}

QPixmap WizardKeyBitmap()
{
    QPixmap pixmap = Transparent(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x60, 0x00), 1.2));
    painter.setBrush(QColor(0xF0, 0xC0, 0x30));
    painter.drawEllipse(QRectF(1.5, 1.5, 7, 7));
    painter.setBrush(Qt::NoBrush);
    // Three separate strokes: the shaft from the edge of the round head, then two teeth branching
    // off it.
    QPainterPath shaft;
    shaft.moveTo(7.5, 7.5);
    shaft.lineTo(14, 14);
    shaft.moveTo(11, 11);
    shaft.lineTo(13, 9);
    shaft.moveTo(12.5, 12.5);
    shaft.lineTo(14.5, 10.5);
    painter.setPen(QPen(QColor(0x80, 0x60, 0x00), 1.8));
    painter.drawPath(shaft);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The hole is drawn last so that it lies on top of the filled head.
    painter.drawEllipse(QRectF(3.5, 3.5, 2.5, 2.5));
    return pixmap;
}

QPixmap WizardAutoArrangeBitmap()
{
    // Three short bars joined by arrows to three others: columns paired off.
    QPixmap pixmap = Transparent(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        // The rows are centred at 2.5, 7.5 and 12.5, which spreads them evenly over the 16 pixels.
        const qreal y = 2.5 + i * 5;
        painter.fillRect(QRectF(0.5, y - 1.5, 4, 3), QColor(0x20, 0x50, 0xA0));
        painter.fillRect(QRectF(11.5, y - 1.5, 4, 3), QColor(0x20, 0x80, 0x30));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(5, y), QPointF(10.5, y));
        painter.drawLine(QPointF(8.5, y - 2), QPointF(10.5, y));
        painter.drawLine(QPointF(8.5, y + 2), QPointF(10.5, y));
    }
    return pixmap;
}

// Serves all three grids and tells them apart by address; a grid that is neither sgMappings nor
// sgPreviewFile gets the plain treatment. The header row is finished and left first, then the
// record rows follow.
void TfrmKVIWizard::sgMappingsDrawCell(ui::TStringGrid& grid, ui::TCanvas& canvas, int col, int row,
                                       const QRect& rect, ui::TGridDrawState state)
{
    using ui::TGridDrawStateItem;
    const bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
    const bool selected = state.Contains(TGridDrawStateItem::gdSelected) ||
                          state.Contains(TGridDrawStateItem::gdFocused);
    const bool mappings = &grid == sgMappings;
    const bool filePreview = &grid == sgPreviewFile;
    QString text = mappings && col == 0 ? QString() : grid.Cells(col, row);
    QPainter& painter = canvas.Painter();

    if (row == 0) {
        canvas.FillRect(rect);
        canvas.SetBrushClear(true);
        // The key column has a picture as its heading instead of text.
        if (mappings && col == 3) {
            painter.drawPixmap(rect.left() + (rect.width() - KeyBitmap.width()) / 2, rect.top() + 3, KeyBitmap);
            canvas.SetBrushClear(false);
            return;
        }
        QRect area = rect;
        int needed = 0;
        if (filePreview && col > 0) {
            // The lookup needs the source header, so it runs before text is replaced by the
            // field's caption. The cell itself keeps the source header, which ColumnMapped and the
            // record rows below look up again.
            const int mapped = FindMapping(text.toStdString(), false);
            if (mapped >= 0) {
                const std::string& line = MappingList[std::size_t(mapped)];
                text = QString::fromStdString(FieldCaption(line.substr(0, line.find('='))));
            }
            // Keeps the caption clear of the arrow. With a right edge of 99 and an arrow 9 wide,
            // the text ends at 88 and the arrow starts at 89.
            area.setRight(rect.right() - 2 - ArrowBitmap.width());
            painter.drawPixmap(rect.right() + 1 - 2 - ArrowBitmap.width(), rect.top() + 2, ArrowBitmap);
            // The header must hold the arrow and also reach below the auto-map button.
            needed = std::max(ArrowBitmap.height() + 2, imgAutoArrange->geometry().bottom());
        }
        QFont bold = canvas.Font();
        bold.setBold(true);
        canvas.SetFont(bold);
        // boundingRect below measures with the painter's font, so the painter needs the bold one
        // too, or wrapped names could be measured too small.
        painter.setFont(bold);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        canvas.DrawText(area, flags, text);
        // The measured height drives the row's growth, which goes only upwards and settles at
        // once: 32 needed in a row of 20 sets 37, and the next paint finds 32 no longer above 37 -
        // 5.
        needed = std::max(needed, painter.boundingRect(area, flags, text).height());
        canvas.SetBrushClear(false);
        if (fixed)
            canvas.DrawEdge(rect, false);
        // A long name wraps: the header row grows to show it whole.
        if (needed > grid.RowHeights(0) - 5)
            grid.SetRowHeights(0, needed + 5);
        return;
    }

    // Selection wins over the grey of a mapped column, and fixed cells keep the colour they came
    // with.
    if (filePreview && !fixed && !selected && col > 0 &&
        FindMapping(grid.Cells(col, 0).toStdString(), false) >= 0)
        canvas.SetBrushColor(kMappedColumnColor);
    else if (selected && !fixed)
        canvas.SetBrushColor(grid.palette().color(QPalette::Highlight));
    if (selected && !fixed)
        canvas.SetFontColor(grid.palette().color(QPalette::HighlightedText));
    // Filling comes after the colour choice and before the brush is cleared; the clear brush then
    // lets text be drawn without a box of its own behind it.
    canvas.FillRect(rect);
    canvas.SetBrushClear(true);
    const int blank = canvas.TextWidth(" ");
    // The first column of both previews and column 1 of the mappings are right-aligned, one blank
    // from the edge. In the file preview, row 1 gets no text beyond its first column.
    if ((col == 0 && !mappings) || (mappings && col == 1)) {
        canvas.DrawText(rect.adjusted(0, 0, -blank, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else if (mappings && col == 3) {
        QStyleOptionButton box;
        box.state = QStyle::State_Enabled | (text == "1" ? QStyle::State_On : QStyle::State_Off);
        // The style decides how large a check box is, so the size is asked for and then centred in
        // the cell. This is only a picture of a box, ticked when the cell holds "1"; cbKey just
        // lends its style.
        const QSize size = cbKey->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, cbKey).size();
        box.rect = QRect(rect.left() + (rect.width() - size.width()) / 2,
                         rect.top() + (rect.height() - size.height()) / 2, size.width(), size.height());
        cbKey->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, cbKey);
    } else if (!(filePreview && row == 1)) {
        canvas.DrawText(rect.adjusted(blank, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // Each way out of this method turns the clear brush off again, so that it does not carry over
    // into later fills on the canvas.
    canvas.SetBrushClear(false);
    if (fixed)
        canvas.DrawEdge(rect, false);
}

} // namespace tavix::importer
