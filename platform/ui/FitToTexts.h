// Windows laid out in fixed pixel positions for a small system font: the
// fonts of this platform are wider, and a user may choose a larger one, so
// such a window grows as a whole (positions, sizes and its own size by one
// factor) until the widest of its texts fits, the way a form scales to the
// screen's font.
#pragma once

class QWidget;

namespace tavix::ui {

// The factor by which the window's fixed-position widgets must grow for every
// text to fit its room (1 when all fit).
double TextFitScale(QWidget& window);

// Grows the window by TextFitScale, never beyond what a 1366 x 768 screen
// holds; never shrinks it. Run after the texts are set.
void FitToTexts(QWidget& window);

} // namespace tavix::ui
