// Small helpers of the metafile tests: a recorded sample sheet and access to
// its records by position, for tests that change single fields.
#pragma once

#include "report/emf/EmfFormat.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileCanvas.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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

// A metafile put together record by record, for records the recorder never
// writes (mapping modes, saved states, 16-bit polylines, other bitmaps).
class TRawSheet {
public:
    // `payload` follows the type and size of the record; padded to 4 bytes.
    void Add(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
        const std::size_t size = 8 + (payload.size() + 3) / 4 * 4;
        const std::size_t at = body_.size();
        body_.resize(at + size, 0);
        WriteU32(body_, at, type);
        WriteU32(body_, at + 4, static_cast<std::uint32_t>(size));
        std::copy(payload.begin(), payload.end(), body_.begin() + std::ptrdiff_t(at + 8));
        ++records_;
    }
    void Add(std::uint32_t type, std::initializer_list<std::int32_t> words) {
        std::vector<std::uint8_t> payload(words.size() * 4);
        std::size_t at = 0;
        for (const std::int32_t w : words) {
            WriteI32(payload, at, w);
            at += 4;
        }
        Add(type, payload);
    }
    // Header (a 400 x 300 pixel device of 100 x 75 mm) in front, EOF behind.
    std::vector<std::uint8_t> Bytes(std::uint16_t handles) const {
        std::vector<std::uint8_t> out(kHeaderSize + body_.size() + 20, 0);
        std::copy(body_.begin(), body_.end(), out.begin() + std::ptrdiff_t(kHeaderSize));
        WriteU32(out, 0, EMR_HEADER);
        WriteU32(out, 4, kHeaderSize);
        WriteI32(out, header::Bounds + 8, 399);
        WriteI32(out, header::Bounds + 12, 299);
        WriteU32(out, header::Signature, kEmfSignature);
        WriteU32(out, header::Version, kEmfVersion);
        WriteU32(out, header::Bytes, static_cast<std::uint32_t>(kHeaderSize + body_.size() + 20));
        WriteU32(out, header::Records, records_ + 2);
        WriteU16(out, header::Handles, handles);
        WriteI32(out, header::DevicePixels, 400);
        WriteI32(out, header::DevicePixels + 4, 300);
        WriteI32(out, header::DeviceMillimeters, 100);
        WriteI32(out, header::DeviceMillimeters + 4, 75);
        const std::size_t eof = kHeaderSize + body_.size();
        WriteU32(out, eof, EMR_EOF);
        WriteU32(out, eof + 4, 20);
        WriteU32(out, eof + 12, 16);
        WriteU32(out, eof + 16, 20);
        return out;
    }

private:
    std::vector<std::uint8_t> body_;
    std::uint32_t records_ = 0;
};

} // namespace tavix::report::emf::testing
