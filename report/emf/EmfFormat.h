// The enhanced-metafile byte layout the recorder writes and the reader checks:
// record types, fixed record sizes and field offsets, and little-endian
// access to the bytes (sheets are read on any host the same way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavix::report::emf {

// Gives record types, sizes and field positions as constants, together with helpers that move
// numbers in and out of byte buffers low byte first. Field offsets count from the first byte of
// their record, so a writer adds them to the position where the record starts. Each record layout
// has its own namespace because names such as XSrc or BmiOffset recur at different positions. The
// Write helpers overwrite bytes that must already exist; they do not grow the vector.
enum : std::uint32_t {
    EMR_HEADER = 1, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87,
    EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12,
    EMR_SETMAPMODE = 17,
    EMR_EOF = 14, EMR_SETBKMODE = 18, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_LINETO = 54, EMR_BITBLT = 76, EMR_STRETCHBLT = 77,
    EMR_STRETCHDIBITS = 81, EMR_SELECTCLIPRGN = 67, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84,
};

// Stored low byte first this becomes 20 45 4D 46, so the blank comes first in the file.
inline constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
inline constexpr std::uint32_t kEmfVersion = 0x10000;
// A handle with this top bit set names a built-in system object, not a slot of the metafile's own
// handle table.
inline constexpr std::uint32_t kStockObjectFlag = 0x80000000;
inline constexpr std::uint32_t kPatCopy = 0x00F00021;

// Header: the base layout is 88 bytes; ours carries both extensions (108).
inline constexpr std::size_t kHeaderBaseSize = 88;
// The last field, DeviceMicrometers, is a pair of 32-bit values at 100, which ends the header at
// 108.
inline constexpr std::size_t kHeaderSize = 108;
namespace header {
// Rectangles and pairs are named by their first byte only: Bounds covers 8 to 23 and Frame 24 to
// 39.
inline constexpr std::size_t Bounds = 8, Frame = 24, Signature = 40, Version = 44, Bytes = 48, Records = 52,
                             Handles = 56, DescriptionChars = 60, DescriptionOffset = 64, PalEntries = 68,
                             DevicePixels = 72, DeviceMillimeters = 80, PixelFormatSize = 88,
                             PixelFormatOffset = 92, OpenGL = 96, DeviceMicrometers = 100;
}

// EMR_EXTTEXTOUTA/W: the fixed part, then the characters, then dx.
inline constexpr std::size_t kExtTextOutSize = 76;
namespace text {
inline constexpr std::size_t Bounds = 8, GraphicsMode = 24, XScale = 28, YScale = 32, Reference = 36, Chars = 44,
                             StringOffset = 48, Options = 52, Rect = 56, DxOffset = 72;
}
inline constexpr std::uint32_t TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6;
inline constexpr std::uint32_t DT_LEFT = 0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
inline constexpr std::uint32_t ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_PDY = 0x2000;

// EMR_BITBLT: the fixed part; a source-less one has no bitmap after it.
inline constexpr std::size_t kBitBltSize = 100;
namespace bitblt {
// XformSrc is a matrix of six floats, 24 bytes, so the next field stands at 76.
inline constexpr std::size_t Bounds = 8, XDest = 24, YDest = 28, CxDest = 32, CyDest = 36, Rop = 40, XSrc = 44,
                             YSrc = 48, XformSrc = 52, BkColorSrc = 76, UsageSrc = 80, BmiOffset = 84,
                             BmiSize = 88, BitsOffset = 92, BitsSize = 96;
}

// EMR_STRETCHDIBITS' bitmap fields.
inline constexpr std::size_t kStretchDIBitsSize = 80;
namespace stretchdib {
inline constexpr std::size_t XDest = 24, YDest = 28, XSrc = 32, YSrc = 36, CxSrc = 40, CySrc = 44, BmiOffset = 48,
                             BmiSize = 52, BitsOffset = 56, BitsSize = 60, UsageSrc = 64, Rop = 68, CxDest = 72,
                             CyDest = 76;
}
inline constexpr std::uint32_t kSrcCopy = 0x00CC0020;
inline constexpr std::uint32_t RGN_COPY = 5;
inline constexpr std::size_t kStretchBltSize = 108;
namespace stretchblt {
// The same places as in bitblt up to BitsSize; the source size follows at 100 and 104.
inline constexpr std::size_t XDest = 24, YDest = 28, CxDest = 32, CyDest = 36, XSrc = 44, YSrc = 48,
                             BmiOffset = 84, BmiSize = 88, BitsOffset = 92, BitsSize = 96, CxSrc = 100, CySrc = 104;
}
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;

// LOGFONTW inside EMR_EXTCREATEFONTINDIRECTW, after the handle index.
inline constexpr std::size_t kLogFontSize = 92;
// The 12 bytes are type, size and handle, four each.
inline constexpr std::size_t kCreateFontSize = 12 + kLogFontSize;
namespace font {
inline constexpr std::size_t Handle = 8, Height = 12, Width = 16, Escapement = 20, Orientation = 24, Weight = 28,
                             Italic = 32, Underline = 33, StrikeOut = 34, CharSet = 35, OutPrecision = 36,
                             ClipPrecision = 37, Quality = 38, PitchAndFamily = 39, FaceName = 40;
// Counts the terminating zero, so a name has at most 31 UTF-16 units.
inline constexpr std::size_t FaceNameChars = 32;
}

// Widens each byte before shifting, so a top byte of 0x80 or more does not shift into the sign of
// an int. Four readable bytes are the caller's duty.
inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::int32_t ReadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadU32(p)); }
inline std::uint16_t ReadU16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// There is no range check: at + 3 must lie inside the vector.
inline void WriteU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
    out[at + 2] = std::uint8_t(v >> 16);
    out[at + 3] = std::uint8_t(v >> 24);
}
inline void WriteI32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v) {
    WriteU32(out, at, static_cast<std::uint32_t>(v));
}
inline void WriteU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}
// Copies the bit pattern, not the numeric value: 1.0f is stored as 0x3F800000.
inline void WriteF32(std::vector<std::uint8_t>& out, std::size_t at, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32(out, at, bits);
}

} // namespace tavix::report::emf
