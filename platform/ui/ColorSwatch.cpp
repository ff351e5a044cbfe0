// The fixed colour list and the swatch drawing shared by the grid-setup and
// export wizard colour boxes.
#include "platform/ui/ColorSwatch.h"

#include <QPainter>

#include <array>

namespace tavix::ui {

namespace {

// Three ranges are joined into one numbering: entries 0 to 15 come from this table, 16 to 40 are
// system colours 0 to 24, and 41 to 43 are the extra ones. FixedColorIndex walks the same
// numbering backwards from colour to entry.
constexpr std::array<TColor, 16> kPlainColors = {clBlack, clMaroon, clGreen, clOlive, clNavy,    clPurple,
                                                 clTeal,  clGray,   clSilver, clRed,  clLime,    clYellow,
                                                 clBlue,  clFuchsia, clAqua,  clWhite};
// 16 + 25 + 3 must equal kFixedColorCount; with a larger count, the search would run past
// kExtraColors and at() would throw.
constexpr int kSystemColorCount = 25;
// (240, 202, 166), (192, 220, 192), (240, 251, 255) as 0x00BBGGRR.
constexpr std::array<TColor, 3> kExtraColors = {0xA6CAF0, 0xC0DCC0, 0xFFFBF0};

} // namespace

TColor FixedColor(int entry)
{
    if (entry < int(kPlainColors.size()))
        return kPlainColors[std::size_t(entry)];
    if (entry < int(kPlainColors.size()) + kSystemColorCount)
        return SystemColor(entry - int(kPlainColors.size()));
    return kExtraColors.at(std::size_t(entry - int(kPlainColors.size()) - kSystemColorCount));
}

int FixedColorIndex(TColor color)
{
    for (int entry = 0; entry < kFixedColorCount; ++entry)
        if (FixedColor(entry) == color)
            return entry;
    return -1;
}

void PaintSwatch(QPainter& painter, const QRect& rect, const QColor& background, const QColor& frame,
                 const QColor& colour)
{
    painter.fillRect(rect, background);
    const QRect outline = rect.adjusted(2, 2, -2, -2);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
    // reduction: a 20 by 20 rect gets a 16 by 16 frame around a 14 by 14 fill.
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
    painter.fillRect(outline.adjusted(1, 1, -1, -1), colour);
}

} // namespace tavix::ui
