// The hex dump control: layout from the font and the client size, painting
// of the visible lines, the scroll bar, keys and mouse.
#include "app/dialogs/HexDump/HexDump.h"

#include "platform/sys/CodePages.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <array>
#include <mutex>

namespace tavix::app {

namespace {

// Shows a block of memory as lines of hex digits, scrolling by whole lines rather than pixels.
// AdjustLayout turns the font and viewport sizes into bytes per line and a line count; setters
// that change the space or the size call it first and SetScrollRange after it. Keys and clicks
// move the marker through SetMarkedRow, the scroll bar moves the view through SetTopRow, and both
// clamp the row. Nothing is copied: paintEvent has LineTexts read the memory at each paint, so
// pointer and size must agree by then. FSettingBar marks scroll bar changes the control makes
// itself.
constexpr int AddressChars = 10;
const char HexDigits[] = "0123456789ABCDEF";

// The character a byte from 32 on shows as, in the system's ANSI code page.
QChar ByteChar(std::uint8_t byte)
{
    // All controls share one table, so the lock covers the check, the rebuild and the read.
    static std::mutex guard;
    // No code page is -1, so the first call builds the table.
    static int tableCodePage = -1;
    static std::array<QChar, 256> table;
    const int codePage = sys::SystemAnsiCodePage();
    std::lock_guard lock(guard);
    if (codePage != tableCodePage) {
        for (int b = 0; b < 256; ++b) {
            const char single = char(b);
            // A lead byte of a double-byte page has no character of its own.
            const QString text = QString::fromStdString(
                sys::CodePageToUtf8(std::string_view(&single, 1), codePage, sys::TUnmappable::umSubstitute));
            // Anything but exactly one UTF-16 unit becomes "?", so each byte takes one place in
            // the character column.
            table[b] = text.size() == 1 ? text[0] : QChar('?');
        }
        // Set last, so a conversion that throws leaves the table marked as not built.
        tableCodePage = codePage;
    }
    return table[byte];
}

} // namespace

THexDump::THexDump(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("HexDump");
    setFocusPolicy(Qt::StrongFocus);
    // A bar that came and went would change the viewport width, and with it the bytes per line and
    // the line count.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintEvent fills the whole viewport itself, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Lets OnMouseMove fire with no button held down.
    viewport()->setMouseTracking(true);
    UpdateFrame();
    resize(300, 200);
    MeasureFont();
}

void THexDump::SetBorder(TBorderStyle value)
{
    if (FBorder == value)
        return;
    FBorder = value;
    UpdateFrame();
}

void THexDump::SetCtl3D(bool value)
{
    if (FCtl3D == value)
        return;
    FCtl3D = value;
    // Without a border the value is only stored; UpdateFrame picks it up when the border is turned
    // on.
    if (FBorder == TBorderStyle::bsSingle)
        UpdateFrame();
}

void THexDump::UpdateFrame()
{
    if (FBorder == TBorderStyle::bsNone)
        setFrameStyle(QFrame::NoFrame);
    else if (FCtl3D)
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        setFrameStyle(QFrame::Box | QFrame::Plain);
}

void THexDump::SetShowAddress(bool value)
{
    if (FShowAddress == value)
        return;
    FShowAddress = value;
    // The address column takes space from the bytes, so the line count and then the scroll range
    // follow from this.
    AdjustLayout();
    viewport()->update();
    SetScrollRange();
}

void THexDump::SetShowCharacters(bool value)
{
    if (FShowCharacters == value)
        return;
    FShowCharacters = value;
    AdjustLayout();
    viewport()->update();
    SetScrollRange();
}

void THexDump::SetShowLineMarker(bool value)
{
    if (FShowLineMarker == value)
        return;
    // The marker is drawn behind the digits and takes no space, so a repaint is enough.
    FShowLineMarker = value;
    viewport()->update();
}

void THexDump::SetRelativeAddress(bool value)
{
    if (FRelativeAddress == value)
        return;
    FRelativeAddress = value;
    if (FShowAddress)
        viewport()->update();
}

// The index must be one of the ci constants, 0 to 2.
void THexDump::SetColorOf(int index, ui::TColor value)
{
    if (FColors[index] == value)
        return;
    FColors[index] = value;
    viewport()->update();
}

void THexDump::SetColor(ui::TColor value)
{
    if (FColor == value)
        return;
    FColor = value;
    viewport()->update();
}

// The size stays as it was for a non-null pointer, so SetDataSize must follow before the next
// paint when the new block has another length.
void THexDump::SetDataPointer(const std::uint8_t* data)
{
    FData = data;
    if (FData == nullptr) {
        SetDataSize(0);
        return;
    }
    viewport()->update();
    SetMarkedRow(0);
    ScrollIntoView();
}

void THexDump::SetDataSize(std::int32_t size)
{
    FDataSize = std::max<std::int32_t>(size, 0);
    AdjustLayout();
    viewport()->update();
    SetScrollRange();
}

void THexDump::MeasureFont()
{
    const QFontMetrics metrics(font());
    // Two pixels of line spacing and one between characters; every column position is a multiple
    // of this character width.
    FLineHeight = metrics.height() + 2;
    FCharWidth = metrics.horizontalAdvance(QChar('D')) + 1;
    AdjustLayout();
    SetScrollRange();
}

void THexDump::AdjustLayout()
{
    // Until MeasureFont has run, both font sizes are 0 and the divisions below would fail; an
    // early resize event ends here.
    if (FLineHeight <= 0)
        return;
    // The extra line is the one cut off at the bottom: 200 pixels at 18 per line give 11 whole
    // lines and a count of 12.
    FVisibleLines = viewport()->height() / FLineHeight + 1;
    int width = viewport()->width() / FCharWidth;
    if (FShowAddress)
        width -= AddressChars;
    // A byte takes two digits and a gap, plus one place in the character column. With 60
    // characters across, 10 go to the address and 50 / 4 gives 12 bytes.
    width /= FShowCharacters ? 4 : 3;
    // At least 1, because the next line divides by it.
    FBytesPerLine = std::clamp(width, 1, 16);
    // A partly filled last line counts too: 100 bytes at 16 per line make 6 full lines and one of
    // 4 bytes, so 7.
    FLineCount = FDataSize / FBytesPerLine + (FDataSize % FBytesPerLine != 0 ? 1 : 0);
    const int lastLine = std::max(FLineCount - 1, 0);
    // Fewer lines may leave the marker or the top row past the end; both are pulled back to the
    // last line, or to 0 without data.
    FMarkedRow = std::min(FMarkedRow, lastLine);
    FTopRow = std::min(FTopRow, lastLine);
}

void THexDump::SetScrollRange()
{
    // A new range can make the bar clamp its old value and call scrollContentsBy, which must not
    // take that value for a user's scroll.
    FSettingBar = true;
    QScrollBar* bar = verticalScrollBar();
    // The maximum is the last line itself, so that line can be scrolled up to the top.
    bar->setRange(0, std::max(FLineCount - 1, 0));
    bar->setSingleStep(1);
    bar->setPageStep(std::max(FVisibleLines - 1, 1));
    bar->setValue(FTopRow);
    FSettingBar = false;
}

int THexDump::ClampRow(int row) const
{
    return std::clamp(row, 0, std::max(FLineCount - 1, 0));
}

void THexDump::SetTopRow(int row)
{
    row = ClampRow(row);
    if (row == FTopRow)
        return;
    const int moved = row - FTopRow;
    FTopRow = row;
    FSettingBar = true;
    verticalScrollBar()->setValue(FTopRow);
    FSettingBar = false;
    // A one-line move shifts what is on screen and paints only the new line.
    if (moved == 1 || moved == -1)
        viewport()->scroll(0, -moved * FLineHeight);
    else
        viewport()->update();
}

void THexDump::SetMarkedRow(int row)
{
    row = ClampRow(row);
    if (row == FMarkedRow)
        return;
    // The old line must be requested before FMarkedRow changes, or its highlight would stay on
    // screen.
    RepaintLine(FMarkedRow);
    FMarkedRow = row;
    RepaintLine(FMarkedRow);
    ScrollIntoView();
}

// Moves the view just far enough to show the marked line whole. With 12 visible lines and the top
// at 0, row 10 is the last whole line and leaves the top alone; row 11 moves it to 1.
void THexDump::ScrollIntoView()
{
    if (FMarkedRow < FTopRow)
        SetTopRow(FMarkedRow);
    else if (FMarkedRow >= FTopRow + FVisibleLines - 2)
        SetTopRow(FMarkedRow - FVisibleLines + 2);
}

void THexDump::RepaintLine(int line)
{
    const int index = line - FTopRow;
    if (index >= 0 && index < FVisibleLines)
        viewport()->update(0, index * FLineHeight, viewport()->width(), FLineHeight);
}

void THexDump::Scroll(TScrollCode code, int pos)
{
    if (FData == nullptr || FDataSize == 0)
        return;
    switch (code) {
    case TScrollCode::scLineUp: SetTopRow(FTopRow - 1); break;
    case TScrollCode::scLineDown: SetTopRow(FTopRow + 1); break;
    // One less than the visible lines, so the line cut off at the bottom comes up whole on the
    // next page.
    case TScrollCode::scPageUp: SetTopRow(FTopRow - (FVisibleLines - 1)); break;
    case TScrollCode::scPageDown: SetTopRow(FTopRow + (FVisibleLines - 1)); break;
    case TScrollCode::scTop: SetTopRow(0); break;
    case TScrollCode::scBottom: SetTopRow(FLineCount - 1); break;
    case TScrollCode::scTrack:
    case TScrollCode::scPosition: SetTopRow(pos); break;
    case TScrollCode::scEndScroll: break;
    }
}

void THexDump::scrollContentsBy(int, int)
{
    if (FSettingBar)
        return;
    // Without data the view does not move, so the bar is put back, guarded against calling this
    // again.
    if (FData == nullptr || FDataSize == 0) {
        FSettingBar = true;
        verticalScrollBar()->setValue(FTopRow);
        FSettingBar = false;
        return;
    }
    SetTopRow(verticalScrollBar()->value());
}

THexDump::TLineTexts THexDump::LineTexts(int line) const
{
    TLineTexts texts;
    if (FData == nullptr || line < 0 || line >= FLineCount)
        return texts;
    // Widened before multiplying, so the product is formed in 64 bits.
    const std::int64_t offset = std::int64_t(line) * FBytesPerLine;
    const int count = int(std::min<std::int64_t>(FBytesPerLine, FDataSize - offset));
    const std::uint8_t* bytes = FData + offset;
    if (FShowAddress) {
        // Eight digits as the address column is laid out for; an absolute
        // address keeps its low 32 bits.
        const std::uint64_t address = FRelativeAddress
            ? std::uint64_t(offset)
            : std::uint64_t(reinterpret_cast<std::uintptr_t>(bytes));
        // QString writes hex letters in lower case; offset 496 becomes "000001F0: ".
        texts.address = QString("%1: ").arg(quint32(address & 0xFFFFFFFFu), 8, 16, QChar('0')).toUpper();
    }
    texts.hex.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            texts.hex += QChar('\t');
        // High half first: byte 167 gives "A" and then "7".
        texts.hex += QChar(HexDigits[bytes[i] >> 4]);
        texts.hex += QChar(HexDigits[bytes[i] & 0x0F]);
    }
    if (FShowCharacters) {
        texts.characters.reserve(count);
        for (int i = 0; i < count; ++i)
            texts.characters += bytes[i] < 32 ? QChar('.') : ByteChar(bytes[i]);
    }
    return texts;
}

void THexDump::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.fillRect(viewport()->rect(), ui::ToQColor(FColor));
    for (int index = 0; index < FVisibleLines; ++index) {
        const int line = FTopRow + index;
        if (line >= FLineCount)
            break;
        PaintLine(painter, index, line);
    }
}

void THexDump::PaintLine(QPainter& painter, int index, int line)
{
    const TLineTexts texts = LineTexts(line);
    const int y = index * FLineHeight;
    const int addressWidth = FShowAddress ? AddressChars * FCharWidth : 0;
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const QColor background = ui::ToQColor(FColor);
    if (FShowAddress) {
        const QRect rect(1, y, addressWidth, FLineHeight);
        painter.fillRect(rect, background);
        painter.setPen(ui::ToQColor(FColors[ciAddress]));
        painter.drawText(rect, textFlags, texts.address);
    }
    const bool marked = FShowLineMarker && line == FMarkedRow;
    // Covers the digit pairs and the gaps between them but not the gap after the last: 16 bytes at
    // 8 pixels per character give 3 * 16 * 8 - 8 + 1 = 377.
    const QRect markerRect(1 + addressWidth, y, 3 * FBytesPerLine * FCharWidth - FCharWidth + 1, FLineHeight);
    if (marked)
        painter.fillRect(markerRect, ui::ToQColor(ui::clHighlight));
    painter.setPen(marked ? ui::ToQColor(ui::clHighlightText) : ui::ToQColor(FColors[ciHexData]));
    // Tab stops every three character widths put each byte in its column.
    const QStringList pairs = texts.hex.split(QChar('\t'));
    for (int i = 0; i < pairs.size(); ++i)
        painter.drawText(QRect(1 + addressWidth + 3 * i * FCharWidth, y, 3 * FCharWidth, FLineHeight), textFlags,
            pairs[i]);
    if (marked && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // initFrom sets the rectangle to the whole control, so the marker's own must be assigned
        // after it.
        option.rect = markerRect;
        option.backgroundColor = ui::ToQColor(ui::clHighlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    if (FShowCharacters) {
        // The characters start where the last three-character byte column ends, also on a short
        // last line, so they stay aligned.
        const int x = FBytesPerLine * FCharWidth * 3 + addressWidth;
        const QRect rect(x, y, viewport()->width() - x, FLineHeight);
        painter.fillRect(rect, background);
        painter.setPen(ui::ToQColor(FColors[ciAnsiChar]));
        painter.drawText(rect, textFlags, texts.characters);
    }
}

void THexDump::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    AdjustLayout();
    SetScrollRange();
}

void THexDump::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        MeasureFont();
        viewport()->update();
    }
}

void THexDump::keyPressEvent(QKeyEvent* event)
{
    if (FData == nullptr) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    // A move past either end is clamped by SetMarkedRow, so the marker stops at the first or last
    // line.
    case Qt::Key_PageUp: SetMarkedRow(FMarkedRow - FVisibleLines); break;
    case Qt::Key_PageDown: SetMarkedRow(FMarkedRow + FVisibleLines); break;
    case Qt::Key_End: SetMarkedRow(FLineCount - 1); break;
    case Qt::Key_Home: SetMarkedRow(0); break;
    case Qt::Key_Up: SetMarkedRow(FMarkedRow - 1); break;
    case Qt::Key_Down: SetMarkedRow(FMarkedRow + 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void THexDump::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    FPressed = true;
    // A click below the last line marks the last line. The marker moves before OnMouseDown, so a
    // handler already sees the new row.
    if (event->button() == Qt::LeftButton && FData != nullptr && FLineHeight > 0)
        SetMarkedRow(int(event->position().y()) / FLineHeight + FTopRow);
    if (OnMouseDown)
        OnMouseDown(*this, *event);
}

void THexDump::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(*this, *event);
}

void THexDump::mouseReleaseEvent(QMouseEvent* event)
{
    // Worked out before FPressed is cleared; letting go outside the viewport is no click.
    const bool click = FPressed && event->button() == Qt::LeftButton && viewport()->rect().contains(
        event->position().toPoint());
    FPressed = false;
    if (OnMouseUp)
        OnMouseUp(*this, *event);
    if (click && OnClick)
        OnClick(*this);
}

// Qt sends this in place of the second press, so the press handling runs here to set FPressed and
// raise OnMouseDown.
void THexDump::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
    if (OnDblClick)
        OnDblClick(*this);
}

void THexDump::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame is drawn on the marked line only while the control has the focus.
    RepaintLine(FMarkedRow);
    if (OnEnter)
        OnEnter(*this);
}

void THexDump::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    RepaintLine(FMarkedRow);
    if (OnExit)
        OnExit(*this);
}

} // namespace tavix::app
