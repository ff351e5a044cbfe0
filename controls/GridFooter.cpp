// The footer row of the enhanced grid: its place below the viewport and its
// painting, composed off-screen and copied onto the strip in one step.
#include "controls/GridFooter.h"

#include "controls/GridPaint.h"
#include "controls/KVDBGrid.h"

#include <QImage>
#include <QPainter>

namespace tavix::controls {

using tavix::ui::TCanvas;
using tavix::ui::ToQColor;

// Keeps a footer strip in the grid's bottom margin and paints it. ApplyFooter reserves the margin,
// creates the strip on first need and places it by GetFooterRect. When Qt repaints the strip, its
// paintEvent hands a painter back to the grid's PaintFooter, which fills an image, has
// PaintFooterCell add the column values and copies the result out. The horizontal cell positions
// come from CellRect on the grid's last row, so the footer follows the grid's columns as they
// scroll.
TFooterStrip::TFooterStrip(TKVDBGrid& grid) : QWidget(&grid), grid_(grid)
{
    // Qt then skips erasing the background, which is why PaintFooter has to cover the strip's full
    // area, including the part right of the last column.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFooterStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    grid_.PaintFooter(painter);
}

QRect TKVDBGrid::GetFooterRect() const
{
    // The empty rectangle also tells PaintFooter that there is nothing to paint.
    if (!exOptions_.Contains(TExOption::eoShowFooter))
        return {};
    int height = footerHeight_ > 0 ? footerHeight_ : TCustomGrid::DefaultRowHeight() + 4;
    QRect client = viewport()->geometry();
    // QRect::bottom() is the last row inside the rectangle: a viewport from y 0 with height 200
    // has bottom 199, so the footer starts at 200.
    return QRect(client.left(), client.bottom() + 1, client.width(), height);
}

void TKVDBGrid::ApplyFooter()
{
    bool show = exOptions_.Contains(TExOption::eoShowFooter);
    int height = show ? (footerHeight_ > 0 ? footerHeight_ : TCustomGrid::DefaultRowHeight() + 4) : 0;
    // The margin has to be set before GetFooterRect is called below, because that rectangle is
    // derived from the viewport's geometry, which the margin changes.
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, 0, 0, height);
    if (!show) {
        if (footerStrip_)
            footerStrip_->hide();
        return;
    }
    if (!footerStrip_)
        footerStrip_ = new TFooterStrip(*this);
    footerStrip_->setGeometry(GetFooterRect());
    footerStrip_->show();
    footerStrip_->update();
}

void TKVDBGrid::PaintFooter(QPainter& painter)
{
    QRect footer = GetFooterRect();
    if (footer.isEmpty())
        return;
    // Strip coordinates: the footer starts at the strip's top-left.
    QRect local(0, 0, footer.width(), footer.height());
    QImage picture(local.size(), QImage::Format_RGB32);
    picture.fill(Color());
    {
        QPainter off(&picture);
        TCanvas canvas(off);
        int lastRow = RowCount() - 1;
        int right = 0;
        // Finds the edge of the last column in view. If that cell spans x 200 to 299, right
        // becomes 300 and the frame 301 wide, so its dark right line falls on x 300, just past the
        // cell.
        for (int c = LeftCol(); c < ColCount(); ++c) {
            QRect cell = CellRect(c, lastRow);
            if (!cell.isEmpty())
                right = cell.right() + 1;
        }
        QRect frame(0, 0, right + 1, local.height());
        off.fillRect(frame, ToQColor(footerColor_));
        off.setPen(Qt::black);
        off.drawLine(frame.topRight(), frame.bottomRight());
        off.drawLine(frame.bottomLeft(), frame.bottomRight());
        off.setPen(Qt::white);
        off.drawLine(frame.topLeft(), frame.topRight() - QPoint(1, 0));
        off.drawLine(frame.topLeft(), frame.bottomLeft() - QPoint(0, 1));
        if (DataLink().Active()) {
            int fixed = TCustomGrid::FixedCols();
            for (int c = 0; c < fixed; ++c)
                PaintFooterCell(canvas, c, local);
            for (int c = LeftCol(); c < ColCount(); ++c)
                PaintFooterCell(canvas, c, local);
        }
    }
    painter.drawImage(0, 0, picture);
}

void TKVDBGrid::PaintFooterCell(TCanvas& canvas, int col, const QRect& footer)
{
    // The indicator column gives a negative index and has no footer cell.
    int dataCol = col - IndicatorOffset();
    if (dataCol < 0 || dataCol >= Columns().Count())
        return;
    QRect cell = CellRect(col, RowCount() - 1);
    if (cell.isEmpty())
        return;
    TKVDBColumn& column = *Columns().Items(dataCol);
    QString text;
    const tavix::sys::Variant& value = column.FooterValue();
    if (!value.IsClear())
        text = QString::fromStdString(value.AsString());
    bool defaultDrawing = true;
    canvas.SetBrushColor(ToQColor(footerColor_));
    canvas.SetFont(Font());
    QRect rect(cell.left(), footer.top() + 2, cell.width(), footer.height() - 4);
    // The handler runs after brush and font are set, and also for a column without text, so it can
    // draw where the default would draw nothing.
    if (OnDrawFooterCell)
        OnDrawFooterCell(*this, canvas, rect, column.Field(), text, defaultDrawing);
    if (!defaultDrawing || text.isEmpty())
        return;
    QPainter& painter = canvas.Painter();
    if (gridStyle_->Footer().InUse())
        FillGradient(painter, rect, gridStyle_->Footer().StartColor(), 255, gridStyle_->Footer().Direction(),
                     gridStyle_->Footer().EndColor());
    else
        canvas.FillRect(rect);
    // With a footer 24 high, the lines below fall on y 2 and y 21, the first and last rows of the
    // filled rectangle.
    QRect frame(rect.left() - 1, footer.top() + 1, rect.width() + 1, footer.height() - 2);
    painter.setPen(ToQColor(tavix::ui::clBtnShadow));
    painter.drawLine(frame.left() + 1, frame.bottom() - 1, frame.left() + 1, frame.top() + 1);
    painter.drawLine(frame.left() + 1, frame.top() + 1, frame.right() - 1, frame.top() + 1);
    painter.setPen(ToQColor(tavix::ui::clBtnHighlight));
    painter.drawLine(frame.left() + 2, frame.bottom() - 1, frame.right() - 1, frame.bottom() - 1);
    painter.drawLine(frame.right() - 1, frame.bottom() - 1, frame.right() - 1, frame.top() + 1);
    QRect textRect(QPoint(cell.left() + 1, footer.top() + 3),
                   QPoint(cell.left() + 1 + cell.width() - 4, footer.bottom() - 4));
    WriteCellText(canvas, textRect, 0, 0, text, column.Alignment(), TKVTextEllipsis::teNone, false,
                  layoutDirection() == Qt::RightToLeft);
}

} // namespace tavix::controls
