// The wizard's break editor (step 5) and the file preview's header pop-up:
// column breaks of a fixed-width text placed, dragged and removed with the
// mouse, and source columns mapped to destination fields from their header.

#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace tavix::importer {

// Pixel width of one character cell, taken from the widest usual letter. The floor of 1 matters
// because the mouse handlers and VisibleBreakColumns divide by this value.
int TfrmKVIWizard::BreakCharWidth() const
{
    return std::max(1, QFontMetrics(pbBreaks->font()).horizontalAdvance('W'));
}

// Leaves room above the sample text for the ruler. With a font height of 16 the text starts at 31,
// the numbers end above 17, the ruler line lies at 23 and the break triangles span 24 to 28.
int TfrmKVIWizard::BreakTextTop() const
{
    return QFontMetrics(pbBreaks->font()).height() + 15;
}

// At least 1 even for a very narrow box, since pbBreaksPaint takes a remainder by this count.
int TfrmKVIWizard::VisibleBreakColumns() const
{
    return std::max(1, (pbBreaks->width() - 2) / BreakCharWidth());
}

// A plain press on an existing break starts a drag, and elsewhere it adds a break; a double click
// removes one. Qt sends an ordinary press before the double click, so double-clicking an empty
// spot adds a break and then takes it away again.
void TfrmKVIWizard::pbBreaksMouseDown(int x, bool doubleClick)
{
    const int column = x / BreakCharWidth();
    // Breaks hold absolute character positions, not screen columns. With cells 8 pixels wide and
    // HorizontalOffset 20, a press at x = 50 gives column 6 and position 26.
    const auto found = std::find(Breaks.begin(), Breaks.end(), HorizontalOffset + column);
    if (doubleClick) {
        if (found != Breaks.end())
            Breaks.erase(found);
    } else if (found != Breaks.end()) {
        // The drag remembers an index into Breaks. The list is not sorted here or while dragging,
        // so the index keeps naming the same break until the button is released.
        DraggedBreak = int(found - Breaks.begin());
        Dragging = true;
    } else if (column > 0) {
        // The first character column never takes a break: a column needs a character.
        Breaks.push_back(HorizontalOffset + column);
    }
    pbBreaks->update();
}

void TfrmKVIWizard::pbBreaksMouseMove(int x)
{
    const int column = x / BreakCharWidth();
    // Qt keeps sending moves while the button is held, even outside the box, so x may be negative.
    // Such moves, and those over the first visible column, leave the break where it was.
    if (!Dragging || DraggedBreak < 0 || DraggedBreak >= int(Breaks.size()) || column <= 0)
        return;
    // Repaints only when the mouse enters another character cell, not for each pixel moved.
    if (Breaks[std::size_t(DraggedBreak)] != HorizontalOffset + column) {
        Breaks[std::size_t(DraggedBreak)] = HorizontalOffset + column;
        pbBreaks->update();
    }
}

// Also runs after a plain click or a double click, where there may be no drag to end; the repaint
// turns a dotted line solid again.
void TfrmKVIWizard::pbBreaksMouseUp()
{
    Dragging = false;
    DraggedBreak = -1;
    pbBreaks->update();
}

void TfrmKVIWizard::pbBreaksPaint()
{
    // Qt allows painting on a widget only during its paint event, so this must be reached through
    // eventFilter; other code calls update() instead.
    QPainter painter(pbBreaks);
    const int charWidth = BreakCharWidth();
    const int lineHeight = QFontMetrics(pbBreaks->font()).height();
    const int top = BreakTextTop();
    // One pixel short on the right and bottom, because drawRect puts its outline one pixel beyond
    // the given size.
    const QRect text(0, top, pbBreaks->width() - 1, pbBreaks->height() - top - 1);
    painter.fillRect(pbBreaks->rect(), palette().window());
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(text);
    const int columns = VisibleBreakColumns();
    for (int k = 0; k < 5; ++k) {
        // Up to five sample lines show, starting at VerticalOffset; fewer when the sample ends
        // sooner.
        const std::size_t line = std::size_t(VerticalOffset + k);
        if (line >= SampleLines.size())
            break;
        const QString shown = QString::fromStdString(SampleLines[line]).mid(HorizontalOffset, columns);
        // drawText takes the baseline, not the top of the line, hence the added ascent.
        painter.drawText(2, top + 2 + k * lineHeight + QFontMetrics(pbBreaks->font()).ascent(), shown);
    }
    painter.drawLine(0, top - 8, text.right(), top - 8);
    for (int c = 0; c < columns; ++c) {
        // Ticks follow the absolute position, so the scale scrolls with the text: every fifth tick
        // is longer and every tenth is numbered, except 0.
        const int position = HorizontalOffset + c;
        const int x = c * charWidth;
        painter.drawLine(x, top - 8, x, top - 8 - (position % 5 == 0 ? 5 : 2));
        if (position != 0 && position % 10 == 0)
            painter.drawText(QRect(x - 15, 0, 30, top - 14), Qt::AlignHCenter | Qt::AlignBottom,
                             QString::number(position));
    }
    for (std::size_t i = 0; i < Breaks.size(); ++i) {
        const int position = Breaks[i];
        if (position < HorizontalOffset || position > HorizontalOffset + columns)
            continue;
        const int x = ((position - HorizontalOffset) % columns) * charWidth;
        painter.setBrush(Qt::black);
        const QPoint triangle[] = {{x, top - 7}, {x - 3, top - 3}, {x + 3, top - 3}};
        painter.drawPolygon(triangle, 3);
        painter.setPen(QPen(Qt::black, 1, Dragging && int(i) == DraggedBreak ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(x, top - 3, x, text.bottom());
        // Puts the solid pen back, or the outline of the next triangle would be dotted after the
        // dragged break.
        painter.setPen(Qt::black);
    }
}

void TfrmKVIWizard::sbBreakHorzScroll(int position)
{
    // Only the view moves; the breaks keep their absolute positions and need no adjustment.
    HorizontalOffset = std::clamp(position, 0, sbBreakHorz->maximum());
    pbBreaks->update();
}

void TfrmKVIWizard::sbBreakVertScroll(int position)
{
    VerticalOffset = std::clamp(position, 0, sbBreakVert->maximum());
    pbBreaks->update();
}

// Returning true ends the handling of an event, so pbBreaks never runs its own painting or mouse
// code for the cases below. The resize of pnlFields falls through, as the panel must still process
// it.
bool TfrmKVIWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgAutoArrange && event->type() == QEvent::MouseButtonPress) {
        imgAutoArrangeClick();
        return true;
    }
    if (watched == pnlFields && event->type() == QEvent::Resize)
        pnlFieldsResize();
    if (watched == pbBreaks) {
        switch (event->type()) {
        case QEvent::Paint: pbBreaksPaint(); return true;
        case QEvent::MouseButtonPress:
            pbBreaksMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint().x(), false);
            return true;
        case QEvent::MouseButtonDblClick:
            pbBreaksMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint().x(), true);
            return true;
        case QEvent::MouseMove:
            pbBreaksMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().x());
            return true;
        case QEvent::MouseButtonRelease: pbBreaksMouseUp(); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmKVIWizard::sgPreviewFileMouseDown(int col, int row, QPoint globalPos)
{
    if (row != 0)
        return;
    // The menu is filled only while empty, then reused for each column. Action data and
    // ColumnMapped share one numbering: 0 is the title, and i + 2 is the field at index i of
    // MappingList.
    if (pmFieldList->actions().isEmpty()) {
        const auto add = [this](const QString& text, int item) {
            QAction* action = pmFieldList->addAction(text);
            action->setData(item);
            connect(action, &QAction::triggered, this, [this, item] { ColumnMapped(item); });
        };
        add(QString(), 0);
        pmFieldList->addSeparator();
        for (std::size_t i = 0; i < MappingList.size(); ++i)
            add(QString::fromStdString(FieldCaption(MappingList[i].substr(0, MappingList[i].find('=')))),
                int(i) + 2);
    }
    QAction* title = pmFieldList->actions().front();
    if (col == 0) {
        // By position: the c-th source column to the c-th destination field.
        for (int c = 1; c < sgPreviewFile->ColCount() && std::size_t(c) <= MappingList.size(); ++c) {
            title->setText(sgPreviewFile->Cells(c, 0));
            // ColumnMapped reads the source column from PopupColumn, so this must be set first.
            // Column 1 passes item 2, which is MappingList index 0.
            PopupColumn = c;
            ColumnMapped(c + 1);
        }
        return;
    }
    PopupColumn = col;
    const std::string header = sgPreviewFile->Cells(col, 0).toStdString();
    // The title shows the source part of the mapping line when the column is mapped, otherwise the
    // header text itself.
    const int mapped = FindMapping(header, false);
    const std::string& line = mapped >= 0 ? MappingList[std::size_t(mapped)] : header;
    title->setText(QString::fromStdString(mapped >= 0 ? line.substr(line.find('=') + 1) : header));
    ui::RunPopupMenu(*pmFieldList, globalPos);
}

void TfrmKVIWizard::imgAutoArrangeClick()
{
    // Acts as a click on the cell under the button at the grid's top left; when that is column 0
    // of the header row, all columns are mapped by position.
    const ui::TGridCoord cell = sgPreviewFile->MouseCoord(5, 5);
    sgPreviewFileMouseDown(cell.X, cell.Y, sgPreviewFile->mapToGlobal(QPoint(5, 5)));
}

// Clearing before setting moves a column instead of copying it. With "A=C1" and "B=C2", giving C1
// to B leaves "A=" and "B=C1", and C2 ends up unmapped.
void TfrmKVIWizard::ColumnMapped(int item)
{
    const std::string header = sgPreviewFile->Cells(PopupColumn, 0).toStdString();
    // The column leaves the field it was mapped to.
    const int previous = FindMapping(header, false);
    if (previous >= 0) {
        std::string& line = MappingList[std::size_t(previous)];
        // Keeps the field name and empties its source; a line without "=" is kept whole and gains
        // one.
        line = line.substr(0, line.find('=')) + "=";
    }
    // Item 0, the menu's title, stops here, so choosing it only unmaps the column.
    if (item >= 2 && std::size_t(item - 2) < MappingList.size()) {
        std::string& line = MappingList[std::size_t(item - 2)];
        line = line.substr(0, line.find('=')) + "=" + NormalizeColumnRef(header, true);
    }
    sgPreviewFile->update();
}

} // namespace tavix::importer
