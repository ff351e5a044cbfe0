// Small helpers of the metafile tests: a recorded sample sheet and access to
// its records by position, for tests that change single fields.
#pragma once

#include "report/emf/EmfFormat.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileCanvas.h"

#include <cstdint>
#include <vector>

namespace tavix::report::emf::testing {

// A sheet with a line, a rectangle, an ellipse, a fill, a clipped picture,
// two fonts and texts.
inline TMetafile SampleSheet() {
    TMetafile sheet;
    sheet.SetWidth(793);
    sheet.SetHeight(1122);
    TMetafileCanvas canvas(sheet, u"Vorlane Software", u"Sheet");
    canvas.Pen.Color = ui::clRed;
    canvas.MoveTo(10, 10);
    canvas.LineTo(200, 10);
    canvas.Brush.Color = ui::clYellow;
    canvas.FillRect({20, 30, 120, 60});
    canvas.Rectangle(20, 70, 120, 100);
    canvas.Ellipse(130, 70, 180, 100);
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const TRect32 clip{0, 0, 400, 400};
    canvas.SetClipRect(&clip);
    canvas.StretchDraw({200, 70, 230, 90}, picture);
    canvas.SetClipRect(nullptr);
    canvas.TextOut(40, 120, QStringLiteral("Hello"));
    canvas.Font.Height = -20;
    canvas.Font.Weight = 700;
    canvas.Font.Color = ui::clBlue;
    canvas.Brush.Style = TBrushStyle::Clear;
    canvas.TextOut(40, 160, QStringLiteral("Grüße"));
    canvas.Close();
    return sheet;
}

// Byte offset of the first record of a type, or SIZE_MAX.
inline std::size_t FindRecord(const std::vector<std::uint8_t>& bytes, std::uint32_t type) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        if (ReadU32(bytes.data() + at) == type)
            return at;
        const std::uint32_t size = ReadU32(bytes.data() + at + 4);
        if (size == 0)
            break;
        at += size;
    }
    return SIZE_MAX;
}

// 1-based position of the record at a byte offset.
inline std::uint32_t RecordNumber(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t n = 1;
    for (std::size_t at = 0; at < offset; at += ReadU32(bytes.data() + at + 4))
        ++n;
    return n;
}

} // namespace tavix::report::emf::testing
