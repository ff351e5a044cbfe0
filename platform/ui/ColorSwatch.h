// The 44 fixed colours that every colour box of the program offers (16 plain
// colours, the system colours 0 to 24, three light ones) and the swatch an
// entry of such a box is drawn as.
#pragma once

#include "platform/ui/Colors.h"

class QColor;
class QPainter;
class QRect;

namespace tavix::ui {

inline constexpr int kFixedColorCount = 44;
TColor FixedColor(int entry);
// The first entry holding the colour, -1 when none does.
int FixedColorIndex(TColor color);

// The background, a frame two pixels in, the colour one pixel further in.
void PaintSwatch(QPainter& painter, const QRect& rect, const QColor& background, const QColor& frame,
                 const QColor& colour);

} // namespace tavix::ui
