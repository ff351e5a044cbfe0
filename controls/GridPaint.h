// The painting routines of the enhanced grid: the banded gradient fill, the
// drawing of a bitmap with one colour left out, and the program's small cell
// and indicator pictures, made once and kept.
#pragma once

#include "controls/GridStyle.h"
#include "platform/ui/Colors.h"

#include <QImage>
#include <QRect>

class QPainter;

namespace tavix::controls {

// No colour: the bitmap is copied as it stands.
inline constexpr tavix::ui::TColor clNone = 0x1FFFFFFF;
// The colour of the bitmap's bottom-left pixel.
inline constexpr tavix::ui::TColor clDefault = 0x20000000;

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// Fills the rectangle with at most colorCount solid bands running from the
// start to the end colour in the given direction; what the bands leave at the
// far edge takes the colour at that edge.
void FillGradient(QPainter& painter, const QRect& rect, tavix::ui::TColor startColor, int colorCount,
                  TKVGradientDirection direction, tavix::ui::TColor endColor);

// Draws the source part of the bitmap stretched over the destination, leaving
// out the pixels of the transparent colour (clNone: none; clDefault: the
// bottom-left pixel's, white for a monochrome bitmap). A destination or
// source extent below 1 takes the bitmap's own.
void PaintBitmapRectTransparent(QPainter& painter, QRect destination, QRect source, const QImage& bitmap,
                                tavix::ui::TColor transparentColor);
void PaintBitmapTransparent(QPainter& painter, int x, int y, const QImage& bitmap,
                            tavix::ui::TColor transparentColor);

// The cell pictures: 0 BLOB, 1 memo, 2 picture, 3 OLE, 4 and 5 the
// ascending and descending sort markers. The first four leave out olive, the
// markers silver. A null image for any other index.
enum TCellBitmap { cbBlob, cbMemo, cbPict, cbOle, cbArrowAsc, cbArrowDesc, kCellBitmapCount };
const QImage& GetCellBitmap(int index);
tavix::ui::TColor CellBitmapTransparentColor(int index);

// The indicator pictures, with white left out: current row, editing,
// inserting, selected row, selected current row.
enum TIndicatorBitmap { ibArrow, ibEdit, ibInsert, ibMultiDot, ibMultiArrow, kIndicatorBitmapCount };
const QImage& GetIndicatorBitmap(int index);

} // namespace tavix::controls
