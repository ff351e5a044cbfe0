// Text goes to the recorder with its recorded spacing; the recorder takes a
// text's background from its brush, so the brush stands in for the text
// background only while the text is written.
#include "report/emf/RecorderCanvas.h"

namespace tavix::report::emf {

void TRecorderCanvas::SetTextBackground(ui::TColor color, bool opaque) {
    textBackground_ = {color, opaque ? TBrushStyle::Solid : TBrushStyle::Clear};
}

void TRecorderCanvas::Line(QPoint from, QPoint to) {
    canvas_.MoveTo(from.x(), from.y());
    canvas_.LineTo(to.x(), to.y());
}

void TRecorderCanvas::Text(const TPlayText& t) {
    const TMetafileBrush brush = canvas_.Brush;
    canvas_.Brush = textBackground_;
    canvas_.ExtTextOut(t.Reference.x(), t.Reference.y(), t.Align, QString::fromStdU16String(t.Chars), t.Dx,
                       t.Clipped ? &t.Clip : nullptr);
    canvas_.Brush = brush;
}

} // namespace tavix::report::emf
