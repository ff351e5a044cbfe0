// The page preview and the preview with text search.
#include "report/KVRView.h"

#include "platform/ui/Dialogs.h"
#include "report/KVRExport.h"
#include "report/KVRFind.h"
#include "report/PrintKV.h"
#include "report/PrinterDevice.h"
#include "report/emf/EmfFormat.h"
#include "report/emf/MetafilePlayer.h"
#include "report/emf/MetafileReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>


namespace tavix::report {

// Shows one sheet of a report at a zoom and lets the user page, search and highlight on it. A
// scrolled container holds a black panel, and the panel holds a paint box whose paint and mouse
// events reach the preview through an event filter. The page, bar and zoom setters store the new
// value, refresh the view and then call their listener, so the listener sees the finished change.
// Page and bar numbers count from 1 here but from 0 in the report. The derived preview adds a find
// dialog and side panels, whose widths move the page through a virtual offset.
QRect PagePanelRect(int clientWidth, int clientHeight, int sheetWidth, int sheetHeight, int zoom, int edgeMargin,
                    int leftOffset)
{
    const int height = zoom * sheetHeight / 100;
    const int width = zoom * sheetWidth / 100;
    // With a client height of 600, edge margin 20 and a sheet 1000 high, zoom 50 gives height 500
    // and top (600 - 525) / 2 = 37. At zoom 60 the needed 625 no longer fits, and top is 10.
    const int top = edgeMargin + height + 5 < clientHeight ? (clientHeight - (height + edgeMargin + 5)) / 2
                                                           : edgeMargin / 2;
    const int left = leftOffset + width + edgeMargin + 5 < clientWidth
                         ? leftOffset + (clientWidth - (width + edgeMargin + 5)) / 2
                         : leftOffset + edgeMargin / 2;
    return {left, top, width, height};
}

QCursor ZoomCursor(bool zoomIn)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(2, 2, 18, 18));
    painter.drawLine(17, 17, 28, 28);
    painter.drawLine(7, 11, 15, 11);
    if (zoomIn)
        painter.drawLine(11, 7, 11, 15);
    // Painting has to end before the pixmap is handed to the cursor. The hot spot 11, 11 is the
    // centre of the drawn lens.
    painter.end();
    return QCursor(picture, 11, 11);
}

TKVRPagePreview::TKVRPagePreview(QWidget* parent) : QScrollArea(parent)
{
    resize(250, 250);
    setBackgroundRole(QPalette::Dark);
    container_ = new QWidget;
    panel_ = new QWidget(container_);
    panel_->setAutoFillBackground(true);
    panel_->setStyleSheet(QStringLiteral("background: black"));
    paintBox_ = new QWidget(panel_);
    // Qt lets a widget be painted only during its own paint event, so the filter catches that
    // event and calls PaintSheet from it.
    paintBox_->installEventFilter(this);
    paintBox_->setMouseTracking(true);
    panel_->setGeometry(30, 5, 50, 100);
    setWidget(container_);
    setWidgetResizable(false);
}

TKVRPagePreview::~TKVRPagePreview() = default;

void TKVRPagePreview::SetReport(TKVPrintBaseComponent* report)
{
    report_ = report;
    // Set directly rather than through the setters, so no change event fires and the report's own
    // current page and bar are left alone.
    pageNumber_ = 1;
    barNumber_ = 1;
    highlights_.clear();
    Relayout();
}

void TKVRPagePreview::SetPageNumber(int value)
{
    // A number out of range or already shown is ignored: no scrolling, no repaint, no event.
    if (!report_ || value == pageNumber_ || value <= 0 || value > report_->PageCount())
        return;
    pageNumber_ = value;
    // The report moves before the listener is called, so the listener finds both on the same page.
    // Thumbnails leave MainPreview false and so do not move the report.
    if (MainPreview)
        report_->SetPageIndex(value - 1);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    paintBox_->update();
    PageShown();
    if (PageNumberChangeEvent)
        PageNumberChangeEvent();
}

void TKVRPagePreview::SetBarNumber(int value)
{
    if (!report_ || value == barNumber_ || value <= 0 || value > report_->BarCount())
        return;
    barNumber_ = value;
    if (MainPreview)
        report_->SetBarIndex(value - 1);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    paintBox_->update();
    if (BarNumberChangeEvent)
        BarNumberChangeEvent();
}

void TKVRPagePreview::SetZoom(int value)
{
    // Zero or less becomes 100; ZoomToWidth can give such a value when the viewport is no wider
    // than the edge margin. The event fires even when the zoom stays the same.
    zoom_ = value <= 0 ? 100 : value;
    Relayout();
    if (ZoomChangeEvent)
        ZoomChangeEvent();
}

void TKVRPagePreview::SetShowMargins(bool value)
{
    showMargins_ = value;
    paintBox_->update();
}

void TKVRPagePreview::SetShowGrid(bool value)
{
    showGrid_ = value;
    paintBox_->update();
}

void TKVRPagePreview::SetZoomByClick(TZoomByClick value)
{
    zoomByClick_ = value;
    paintBox_->setCursor(value == TZoomByClick::zcNone ? QCursor(Qt::ArrowCursor)
                                                       : ZoomCursor(value == TZoomByClick::zcInc));
}

QSize TKVRPagePreview::SheetSize() const
{
    // If the report has no sheet for this page and bar, the first sheet gives the size, and
    // without one it is 1 x 1. Both sides are at least 1, so the zoom calculations can divide by
    // them.
    const TPageInfo* sheet = report_ ? report_->FindPage(pageNumber_ - 1, barNumber_ - 1) : nullptr;
    if (!sheet && report_ && !report_->Pages().empty())
        sheet = &report_->Pages().front();
    return sheet ? QSize(std::max(sheet->Width, 1), std::max(sheet->Height, 1)) : QSize(1, 1);
}

int TKVRPagePreview::ZoomToWidth() const
{
    // A viewport 820 wide, an edge margin of 20 and a sheet 1600 wide give 800 * 100 / 1600 = 50.
    return (viewport()->width() - edgeMargin_) * 100 / SheetSize().width();
}

int TKVRPagePreview::ZoomToHeight() const
{
    return (viewport()->height() - edgeMargin_) * 100 / SheetSize().height();
}

void TKVRPagePreview::AddHighlightRect(const QRect& rect, const QColor& color)
{
    highlights_.push_back({rect, color});
    paintBox_->update();
}

void TKVRPagePreview::ClearHighlightRects()
{
    highlights_.clear();
    paintBox_->update();
}

void TKVRPagePreview::Relayout()
{
    const QSize sheet = SheetSize();
    const int clientWidth = viewport()->width(), clientHeight = viewport()->height();
    const QRect panel =
        PagePanelRect(clientWidth, clientHeight, sheet.width(), sheet.height(), zoom_, edgeMargin_, LeftOffset());
    // The + 1 is needed because QRect's right() and bottom() name the last pixel inside. The
    // container fills at least the viewport and outgrows it, which brings the scroll bars, once
    // the panel and its margin do not fit.
    container_->resize(std::max(clientWidth, panel.right() + 1 + edgeMargin_),
                       std::max(clientHeight, panel.bottom() + 1 + edgeMargin_));
    panel_->setGeometry(panel);
    // The black strips along the right and bottom edges are the page's shadow.
    paintBox_->setGeometry(0, 0, std::max(panel.width() - 3, 1), std::max(panel.height() - 3, 1));
    paintBox_->update();
}

void TKVRPagePreview::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    Relayout();
}

bool TKVRPagePreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paintBox_) {
        if (event->type() == QEvent::Paint) {
            PaintSheet();
            // True ends the paint event here, while a mouse press is passed on to the base class
            // after zooming.
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool left = mouse->button() == Qt::LeftButton, right = mouse->button() == Qt::RightButton;
            if ((zoomByClick_ == TZoomByClick::zcInc && left) || (zoomByClick_ == TZoomByClick::zcDec && right))
                ZoomAt(mouse->position().toPoint(), true);
            else if ((zoomByClick_ == TZoomByClick::zcInc && right) ||
                     (zoomByClick_ == TZoomByClick::zcDec && left))
                ZoomAt(mouse->position().toPoint(), false);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void TKVRPagePreview::ZoomAt(QPoint point, bool increase)
{
    // SetZoom lays the page out at once, so the panel can be measured before and after it. If its
    // width grows from 400 to 600, a click at x 100 moves to 150, and the scroll bars then bring
    // that point to the middle of the viewport as far as their range allows.
    const QSize before = panel_->size();
    SetZoom(increase ? zoom_ * 150 / 100 : zoom_ * 100 / 150);
    const QSize after = panel_->size();
    const int x = before.width() > 0 ? point.x() * after.width() / before.width() : 0;
    const int y = before.height() > 0 ? point.y() * after.height() / before.height() : 0;
    horizontalScrollBar()->setValue(panel_->x() + x - viewport()->width() / 2);
    verticalScrollBar()->setValue(panel_->y() + y - viewport()->height() / 2);
}

void TKVRPagePreview::PaintSheet()
{
    QPainter painter(paintBox_);
    painter.fillRect(paintBox_->rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(paintBox_->rect().adjusted(0, 0, -1, -1));
    const TPageInfo* sheet = report_ ? report_->FindPage(pageNumber_ - 1, barNumber_ - 1) : nullptr;
    if (!sheet)
        return;
    const int width = std::max(sheet->Width, 1), height = std::max(sheet->Height, 1);
    // From here on coordinates are page units; the frame above was drawn unscaled and stays one
    // pixel wide. Highlights come before the sheet, so that its text is drawn over them.
    painter.scale(double(paintBox_->width()) / width, double(paintBox_->height()) / height);
    for (const TKVRPrevHighlightRect& highlight : highlights_)
        painter.fillRect(highlight.Rect, highlight.Color);
    try {
        emf::TMetafilePlayer().Play(sheet->MetafileBytes(), painter);
    } catch (const std::exception&) {
        // A sheet that does not read shows blank; loading checked it already.
    }
    if (showMargins_) {
        // Pen width 0 is cosmetic in Qt: the line stays one pixel wide at any zoom. The grid pen
        // below does the same.
        painter.setPen(QPen(Qt::green, 0, Qt::DotLine));
        painter.drawLine(sheet->LeftMargin, 0, sheet->LeftMargin, height);
        painter.drawLine(width - sheet->RightMargin, 0, width - sheet->RightMargin, height);
        painter.drawLine(0, sheet->TopMargin, width, sheet->TopMargin);
        painter.drawLine(0, height - sheet->BottomMargin, width, height - sheet->BottomMargin);
    }
    if (showGrid_) {
        const int inch = ScreenPixelsPerInch();
        painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::SolidLine));
        for (int x = inch; x <= width; x += inch)
            painter.drawLine(x, 0, x, height);
        for (int y = inch; y <= height; y += inch)
            painter.drawLine(0, y, width, y);
    }
}

TKVRPreview::TKVRPreview(QWidget* parent) : TKVRPagePreview(parent) { edgeMargin_ = 20; }

// Defined here because the header only forward-declares TfrmKVRFind, and the unique_ptr needs the
// complete type to delete it.
TKVRPreview::~TKVRPreview() = default;

void TKVRPreview::Find()
{
    // The dialog is made on first use and kept for later calls. Its language is set on each call,
    // since the report may have changed meanwhile.
    if (!find_)
        find_ = std::make_unique<TfrmKVRFind>(this);
    // Cleared before the dialog opens, so cancelling also leaves the sheet without highlights.
    ClearHighlightRects();
    find_->SetLanguage(Report() ? Report()->GetLanguageIndex() : 0);
    find_->Localize();
    if (ui::Execute(*find_) == ui::TModalResult::mrOk)
        Search(find_->edTextValue->text(), find_->cbMode->currentIndex(), find_->chkCaseSensitive->isChecked());
    PaintBox()->update();
}

// Reads the text records of the current sheet's metafile and highlights the bounds of each match.
// Records are compared one at a time, so a phrase split over two of them is not found. New
// highlights are added to those present; Find clears the old ones first.
void TKVRPreview::Search(const QString& text, int mode, bool caseSensitive)
{
    const TPageInfo* sheet = Report() ? Report()->FindPage(PageNumber() - 1, BarNumber() - 1) : nullptr;
    if (!sheet)
        return;
    const std::vector<std::uint8_t> bytes = sheet->MetafileBytes();
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    try {
        const emf::TMetafileReader reader(bytes);
        for (const emf::TMetafileRecord& record : reader.Records()) {
            if (record.Type != emf::EMR_EXTTEXTOUTW && record.Type != emf::EMR_EXTTEXTOUTA)
                continue;
            QString recordText;
            try {
                recordText = record.Type == emf::EMR_EXTTEXTOUTW
                                 ? QString::fromStdU16String(emf::TMetafileReader::Text(record))
                                 : QString::fromLatin1(RecordText(record, 1252));
            } catch (const std::exception&) {
                continue;  // an unreadable text is no match
            }
            if (recordText.trimmed().isEmpty())
                continue;
            bool match = false;
            // Searching for Tot finds Total in mode 0 but not Subtotal; mode 2 finds both if case
            // is ignored. Leading blanks in a record count, as trimming serves only the blank test
            // above.
            if (mode == 0)
                match = recordText.left(text.size()).compare(text, cs) == 0;
            else if (mode == 1)
                match = recordText.compare(text, cs) == 0;
            else
                match = recordText.contains(text, cs);
            if (!match)
                continue;
            // The record's bounds, grown by one on each side.
            AddHighlightRect(QRect(QPoint(record.I32(8) - 1, record.I32(12) - 1),
                                   QPoint(record.I32(16) + 1, record.I32(20) + 1)),
                             QColor(Qt::yellow));
        }
    } catch (const std::exception&) {
        // A sheet that does not read has nothing to find.
    }
}

QPixmap TKVRPreview::OutlinePicture()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::darkBlue);
    painter.setBrush(QColor(0xFF, 0xF0, 0x80));
    painter.drawRect(2, 1, 11, 13);
    for (int y = 4; y <= 11; y += 3)
        painter.drawLine(4, y, 11, y);
    return picture;
}

// The base class reads this in Relayout, so a panel that opens, closes or changes width needs a
// new layout afterwards.
int TKVRPreview::LeftOffset() const
{
    return edgeMargin_ + (thumbnails_ ? thumbnails_->width() : 0) + (outlines_ ? outlines_->width() : 0);
}

void TKVRPreview::SetShowThumbnails(bool value)
{
    if (value == ShowThumbnails() || (value && !Report()))
        return;
    // The labels are children of the strip and are deleted with it. Their pointers must go first,
    // because PageShown and eventFilter walk this list.
    labels_.clear();
    if (!value) {
        delete thumbnails_;
        thumbnails_ = nullptr;
    } else {
        thumbnails_ = new QScrollArea(viewport());
        thumbnails_->setObjectName(QStringLiteral("Thumbnails"));
        thumbnails_->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 60);
        auto* strip = new QWidget;
        int top = 0;
        for (int page = 1; page <= Report()->PageCount(); ++page) {
            auto* small = new TKVRPagePreview(strip);
            small->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            small->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            small->setFrameShape(QFrame::NoFrame);
            small->setGeometry(5, page * 5 + top, 50, 100);
            // The order matters: SetPageNumber does nothing without a report, and ZoomToHeight
            // measures the sheet of the page set before it.
            small->SetReport(Report());
            small->SetPageNumber(page);
            small->SetZoom(small->ZoomToHeight());
            auto* label = new QLabel(QString::number(page), small);
            label->setAlignment(Qt::AlignCenter);
            label->setGeometry(0, 100 - 16, 50, 16);
            label->setStyleSheet(QStringLiteral("color: palette(window)"));
            label->setCursor(Qt::PointingHandCursor);
            label->installEventFilter(this);
            labels_.push_back(label);
            top += 100;
        }
        // Thumbnails are 100 high with gaps of 5, so pages 1, 2 and 3 start at 5, 110 and 215.
        // Three pages need 300 + 4 * 5 = 320, which includes the gap below the last.
        strip->resize(60, top + int(labels_.size() + 1) * 5);
        thumbnails_->setWidget(strip);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        thumbnails_->show();
        PageShown();
    }
    PlacePanels();
}

void TKVRPreview::SetEnableOutlines(bool value)
{
    // Disabling also closes an open panel, while enabling only permits SetShowOutlines to open it.
    enableOutlines_ = value;
    if (!value)
        SetShowOutlines(false);
}

void TKVRPreview::SetShowOutlines(bool value)
{
    if (value && !enableOutlines_)
        return;
    if (value == ShowOutlines())
        return;
    if (!value) {
        // The scroll area owns the list through setWidget, so deleting it deletes the list too,
        // and both pointers are reset.
        delete outlines_;
        outlines_ = nullptr;
        outlineList_ = nullptr;
    } else {
        outlines_ = new QScrollArea(viewport());
        outlines_->setObjectName(QStringLiteral("Outlines"));
        outlines_->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 160);
        outlines_->setWidgetResizable(true);
        outlineList_ = new QListWidget;
        outlineList_->setIconSize(QSize(16, 16));
        // The items are filled once, on opening, in the order of the report's outlines;
        // OutlineClicked relies on this when it uses the row as an index.
        if (Report())
            for (const TKVROutline& outline : Report()->Outlines) {
                auto* item = new QListWidgetItem(QIcon(OutlinePicture()), outline.Text, outlineList_);
                item->setSizeHint(QSize(0, 18));
            }
        connect(outlineList_, &QListWidget::itemClicked, this, &TKVRPreview::OutlineClicked);
        outlines_->setWidget(outlineList_);
        outlines_->show();
    }
    PlacePanels();
}

void TKVRPreview::OutlineClicked(QListWidgetItem* item)
{
    const int row = outlineList_->row(item);
    // The row is checked against the report's present outlines, which may have become fewer since
    // the list was filled.
    if (!Report() || row < 0 || row >= int(Report()->Outlines.size()))
        return;
    const TKVROutline& outline = Report()->Outlines[std::size_t(row)];
    // Outlines count pages and bars from 0, so PageNo 2 opens page 3.
    SetPageNumber(outline.PageNo + 1);
    SetBarNumber(outline.BarNo + 1);
    outlineList_->clearSelection();
}

void TKVRPreview::PlacePanels()
{
    const int height = viewport()->height();
    int left = 0;
    // The thumbnails come first and the outlines to their right, or at the left edge when there
    // are no thumbnails. Both are children of the viewport, so they keep their place while the
    // page scrolls, and raising them keeps them above it.
    for (QScrollArea* panel : {thumbnails_, outlines_})
        if (panel) {
            panel->setGeometry(left, 0, panel->width(), height);
            panel->raise();
            left += panel->width();
        }
    // Comes last, since the page's offset is taken from the panel widths.
    Relayout();
}

void TKVRPreview::resizeEvent(QResizeEvent* event)
{
    TKVRPagePreview::resizeEvent(event);
    PlacePanels();
}

void TKVRPreview::PageShown()
{
    // Label n belongs to page n + 1; with the strip closed the list is empty and nothing happens.
    for (std::size_t n = 0; n < labels_.size(); ++n) {
        QFont font = labels_[n]->font();
        font.setBold(int(n) + 1 == PageNumber());
        labels_[n]->setFont(font);
    }
}

bool TKVRPreview::eventFilter(QObject* watched, QEvent* event)
{
    // A press on a page label opens that page and ends there. Other events go to the base class,
    // which paints the sheet and handles zoom by click.
    if (event->type() == QEvent::MouseButtonPress)
        for (std::size_t n = 0; n < labels_.size(); ++n)
            if (watched == labels_[n]) {
                SetPageNumber(int(n) + 1);
                return true;
            }
    return TKVRPagePreview::eventFilter(watched, event);
}

} // namespace tavix::report
