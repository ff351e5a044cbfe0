// Drawing the page frame into a sheet.
#include "report/KVRFrame.h"

#include <cmath>

namespace tavix::report {

namespace {

// Halves go to the even neighbour, as the frame's tile counts are rounded.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

} // namespace

// Paints the frame in layers: background, then picture, then edge lines, so that the lines stay
// visible on top. The pen keeps the frame's settings afterwards, while the brush gets its colour
// back and is left clear.
void TKVRFrame::Draw(emf::TMetafileCanvas& canvas, const emf::TRect32& rect) const
{
    canvas.Brush.Style = emf::TBrushStyle::Solid;
    canvas.Pen.Width = Width;
    canvas.Pen.Style = Style;
    canvas.Pen.Color = Color;
    const ui::TColor brushColor = canvas.Brush.Color;
    // White means no fill, so whatever is already on the sheet stays visible.
    if (BackColor != ui::clWhite) {
        canvas.Brush.Color = BackColor;
        canvas.FillRect(rect);
    }

    const int W = rect.Right - rect.Left, H = rect.Bottom - rect.Top;
    if (PicType != TKVPicType::btNone && !Picture.isNull()) {
        const int w = Picture.width(), h = Picture.height();
        // A tile is the picture's top-left part that fits inside the rectangle.
        const auto tile = [&](int x, int y) {
            // Clips the tile to the rectangle. With W = 100, w = 40 and x = 80, left is 80 and
            // right is 100, so a strip 20 wide is drawn. A tile wholly outside draws nothing.
            const int left = std::max(x, 0), top = std::max(y, 0);
            const int right = std::min(x + w, W), bottom = std::min(y + h, H);
            if (right <= left || bottom <= top)
                return;
            canvas.Draw(rect.Left + left, rect.Top + top, Picture.copy(0, 0, right - left, bottom - top));
        };
        switch (PicType) {
        case TKVPicType::btCenter:
            // Drawn whole, not clipped: a picture larger than the rectangle extends past its
            // edges.
            canvas.Draw(rect.Left + (W - w) / 2, rect.Top + (H - h) / 2, Picture);
            break;
        case TKVPicType::btStretch:
            canvas.StretchDraw(rect, Picture);
            break;
        case TKVPicType::btTile:
            // The inclusive bound makes up for rounding down: 100 / 40 = 2.5 rounds to 2, and
            // columns 0, 1 and 2 start at 0, 40 and 80, which covers the width. When rounding goes
            // up, the surplus tile falls outside and is skipped.
            for (int i = 0; i <= RoundEven(double(W) / w); ++i)
                for (int j = 0; j <= RoundEven(double(H) / h); ++j)
                    tile(i * w, j * h);
            break;
        case TKVPicType::btTileAsFrame:
            for (int i = 0; i <= RoundEven(double(W) / w); ++i) {
                tile(i * w, 0);
                tile(i * w, H - h);
            }
            // Starts at 1 because the row loop has already drawn both top corners.
            for (int k = 1; k <= RoundEven(double(H) / h); ++k) {
                tile(0, k * h);
                tile(W - w, k * h);
            }
            break;
        case TKVPicType::btCorners:
            tile(0, 0);
            tile(W - w, 0);
            tile(0, H - h);
            tile(W - w, H - h);
            break;
        case TKVPicType::btNone:
            break;
        }
    }

    if (Top) {
        canvas.MoveTo(rect.Left, rect.Top);
        canvas.LineTo(rect.Right, rect.Top);
    }
    if (Bottom) {
        canvas.MoveTo(rect.Left, rect.Bottom);
        canvas.LineTo(rect.Right, rect.Bottom);
    }
    if (Left) {
        canvas.MoveTo(rect.Left, rect.Top);
        canvas.LineTo(rect.Left, rect.Bottom);
    }
    if (Right) {
        canvas.MoveTo(rect.Right, rect.Top);
        canvas.LineTo(rect.Right, rect.Bottom);
    }
    canvas.Brush.Color = brushColor;
    canvas.Brush.Style = emf::TBrushStyle::Clear;
}

} // namespace tavix::report
