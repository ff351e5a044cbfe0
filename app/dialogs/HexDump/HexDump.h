// THexDump: a scrolling view of a block of memory as lines of hexadecimal
// bytes, with the line's address before and the bytes as characters after,
// a line marker moved by keys and mouse, and painting of visible lines only.
// The memory belongs to the caller and must outlive its use here.
#pragma once

#include "platform/ui/Colors.h"

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <functional>

class QPainter;

namespace tavix::app {

enum class TBorderStyle { bsNone, bsSingle };

// The vertical scroll bar's request codes, in the window system's order.
enum class TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom,
                         scEndScroll };

class THexDump : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Indexes of Colors().
    enum { ciAddress = 0, ciHexData = 1, ciAnsiChar = 2 };

    explicit THexDump(QWidget* parent = nullptr);

    TBorderStyle Border() const { return FBorder; }
    void SetBorder(TBorderStyle value);
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);
    bool ShowAddress() const { return FShowAddress; }
    void SetShowAddress(bool value);
    bool ShowCharacters() const { return FShowCharacters; }
    void SetShowCharacters(bool value);
    bool ShowLineMarker() const { return FShowLineMarker; }
    void SetShowLineMarker(bool value);
    bool RelativeAddress() const { return FRelativeAddress; }
    void SetRelativeAddress(bool value);
    ui::TColor AddressColor() const { return FColors[ciAddress]; }
    void SetAddressColor(ui::TColor value) { SetColorOf(ciAddress, value); }
    ui::TColor HexDataColor() const { return FColors[ciHexData]; }
    void SetHexDataColor(ui::TColor value) { SetColorOf(ciHexData, value); }
    ui::TColor AnsiCharColor() const { return FColors[ciAnsiChar]; }
    void SetAnsiCharColor(ui::TColor value) { SetColorOf(ciAnsiChar, value); }
    ui::TColor Color() const { return FColor; }
    void SetColor(ui::TColor value);

    const std::uint8_t* DataPointer() const { return FData; }
    // With memory: repaints, puts the marker on line 0 and scrolls it into
    // view. Without: the size becomes 0.
    void SetDataPointer(const std::uint8_t* data);
    bool HasData() const { return FData != nullptr; }
    std::int32_t DataSize() const { return FDataSize; }
    void SetDataSize(std::int32_t size);

    int TopRow() const { return FTopRow; }
    void SetTopRow(int row);
    int MarkedRow() const { return FMarkedRow; }
    void SetMarkedRow(int row);

    int LineHeight() const { return FLineHeight; }
    int CharWidth() const { return FCharWidth; }
    int VisibleLines() const { return FVisibleLines; }
    int BytesPerLine() const { return FBytesPerLine; }
    int LineCount() const { return FLineCount; }

    // What a line shows: the address (10 characters, empty when addresses are
    // off), the hex digits with a TAB between bytes, and the characters
    // (empty when characters are off).
    struct TLineTexts {
        QString address;
        QString hex;
        QString characters;
    };
    TLineTexts LineTexts(int line) const;

    // The scroll bar's requests; pos is the thumb position for scPosition
    // and scTrack.
    void Scroll(TScrollCode code, int pos = 0);

    std::function<void(THexDump&)> OnClick;
    std::function<void(THexDump&)> OnDblClick;
    std::function<void(THexDump&)> OnEnter;
    std::function<void(THexDump&)> OnExit;
    std::function<void(THexDump&, QMouseEvent&)> OnMouseDown;
    std::function<void(THexDump&, QMouseEvent&)> OnMouseMove;
    std::function<void(THexDump&, QMouseEvent&)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetColorOf(int index, ui::TColor value);
    void MeasureFont();
    void AdjustLayout();
    void SetScrollRange();
    void ScrollIntoView();
    void UpdateFrame();
    void RepaintLine(int line);
    int ClampRow(int row) const;
    void PaintLine(QPainter& painter, int index, int line);

    TBorderStyle FBorder = TBorderStyle::bsSingle;
    bool FCtl3D = true;
    bool FShowAddress = true;
    bool FShowCharacters = true;
    bool FShowLineMarker = true;
    bool FRelativeAddress = false;
    ui::TColor FColors[3] = {ui::clWindowText, ui::clWindowText, ui::clHighlight};
    ui::TColor FColor = ui::clWindow;

    const std::uint8_t* FData = nullptr;
    std::int32_t FDataSize = 0;
    int FTopRow = 0;
    int FMarkedRow = 0;
    int FLineHeight = 0;
    int FCharWidth = 0;
    int FVisibleLines = 0;
    int FBytesPerLine = 1;
    int FLineCount = 0;
    bool FSettingBar = false;
    bool FPressed = false;
};

} // namespace tavix::app
