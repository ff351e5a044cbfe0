// Checks of the metafile reader. Every length a record states is compared
// with the bytes it really has before anything is read through it, in 64-bit
// arithmetic so that no sum of stated lengths can wrap.
#include "report/emf/MetafileReader.h"

#include "report/emf/EmfFormat.h"

namespace tavix::report::emf {

namespace {

// Validates a whole metafile in the constructor and then offers its records as views for playing.
// The header is checked first because the walk over the records relies on its total size, record
// count and handle count. Each later record is checked for its place, its size and the contents of
// its type, and the first violation throws EInvalidMetafile with the record's number, counted from
// 1. The records point into the caller's bytes instead of copying them, so those bytes must
// outlive the reader. Accessors and the player read fields without further checks and depend on
// what was established here.
[[noreturn]] void Fail(std::uint32_t index, const std::string& what) {
    throw EInvalidMetafile("Invalid metafile: record " + std::to_string(index) + ": " + what);
}

// A block [offset, offset + length) must lie inside the record, after its
// fixed part.
void CheckBlock(const TMetafileRecord& r, std::uint64_t offset, std::uint64_t length, std::size_t fixed,
                const char* what) {
    // An empty block is never read, so its offset may hold any value, including 0.
    if (length == 0)
        return;
    // In a record of 100 bytes with a fixed part of 76, a block at 76 of length 24 just fits; at
    // 80 it would end at 104 and fail.
    if (offset < fixed || offset + length > r.Size)
        Fail(r.Index, std::string(what) + " outside its record");
}

// The least size at which the fixed fields of a type can be read. A type that gains a reader of
// its fields needs an entry here, since the default of 8 covers only the type and size fields.
std::size_t MinimumSize(std::uint32_t type) {
    switch (type) {
    case EMR_EOF: return 20;
    case EMR_SETBKMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR:
    case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_RESTOREDC: return 12;
    case EMR_SAVEDC: return 8;
    case EMR_SETMAPMODE: return 12;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX: return 16;
    case EMR_MOVETOEX: case EMR_LINETO: return 16;
    case EMR_ELLIPSE: case EMR_RECTANGLE: case EMR_INTERSECTCLIPRECT: return 24;
    case EMR_CREATEPEN: return 28;
    case EMR_CREATEBRUSHINDIRECT: return 24;
    case EMR_EXTCREATEFONTINDIRECTW: return kCreateFontSize;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: return kExtTextOutSize;
    case EMR_BITBLT: return kBitBltSize;
    case EMR_STRETCHBLT: return kStretchBltSize;
    case EMR_STRETCHDIBITS: return kStretchDIBitsSize;
    // Covers the fields up to and including the point count at offset 24; CheckRecord compares the
    // points themselves with the size.
    case EMR_POLYLINE16: case EMR_POLYGON16: case EMR_POLYLINE: case EMR_POLYGON: return 28;
    case EMR_SELECTCLIPRGN: return 16;
    default: return 8;
    }
}

void CheckBitmap(const TMetafileRecord& r, std::size_t fixed, std::size_t bmiOffset, std::size_t bmiSize,
                 std::size_t bitsOffset, std::size_t bitsSize) {
    // A size of zero says the record carries no bitmap, which is valid: the player treats such a
    // BITBLT as a fill.
    const std::uint32_t cbBmi = r.U32(bmiSize);
    if (cbBmi == 0)
        return;
    if (cbBmi < kBitmapInfoHeaderSize)
        Fail(r.Index, "bitmap header too short");
    CheckBlock(r, r.U32(bmiOffset), cbBmi, fixed, "bitmap header");
    CheckBlock(r, r.U32(bitsOffset), r.U32(bitsSize), fixed, "bitmap bits");
    // The bits must hold every row the header describes (uncompressed bitmaps).
    const std::uint8_t* bmi = r.Data + r.U32(bmiOffset);
    // The header states its own length, and the colour table is located by it, so it must cover
    // the basic header and stay inside the block. CheckBlock has to come first, because this
    // already reads through the offset.
    if (ReadU32(bmi) < kBitmapInfoHeaderSize || ReadU32(bmi) > cbBmi)
        Fail(r.Index, "bitmap header size invalid");
    // Height may be negative, which marks rows stored from the top down. In 64 bits even the
    // lowest 32-bit value can be negated below.
    const std::int64_t width = ReadI32(bmi + 4), height = ReadI32(bmi + 8);
    const std::uint32_t bits = ReadU16(bmi + 14), compression = ReadU32(bmi + 16);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Fail(r.Index, "bitmap of " + std::to_string(bits) + " bits per pixel");
    if (width <= 0 || height == 0)
        Fail(r.Index, "bitmap size invalid");
    if (bits <= 8) {
        const std::uint64_t used = ReadU32(bmi + 32);
        if (used > (1u << bits))
            Fail(r.Index, "colour table of " + std::to_string(used) + " entries for " + std::to_string(bits) +
                              " bits per pixel");
        // Zero used colours stands for a full table: 4 bits per pixel mean 16 entries of 4 bytes,
        // so a 40-byte header needs a block of at least 104 bytes.
        const std::uint64_t entries = used ? used : (1u << bits);
        if (ReadU32(bmi) + entries * 4 > cbBmi)
            Fail(r.Index, "colour table past its bitmap header");
    } else if (compression == 3 && kBitmapInfoHeaderSize + 12 > cbBmi) {
        Fail(r.Index, "colour masks past its bitmap header");
    }
    if (compression == 0 || compression == 3) {
        // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
        // words, or 32 bytes. At the largest width and height the product with the row count still
        // fits in 64 bits.
        const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
        if (stride * std::uint64_t(height < 0 ? -height : height) > r.U32(bitsSize))
            Fail(r.Index, "bitmap bits shorter than its rows");
    }
}

} // namespace

// These accessors do no range check; the offset must lie within the part of the record that
// MinimumSize or CheckRecord has vouched for.
std::uint32_t TMetafileRecord::U32(std::size_t offset) const { return ReadU32(Data + offset); }
std::int32_t TMetafileRecord::I32(std::size_t offset) const { return ReadI32(Data + offset); }
TRect32 TMetafileRecord::Rect(std::size_t offset) const {
    return {I32(offset), I32(offset + 4), I32(offset + 8), I32(offset + 12)};
}

TMetafileReader::TMetafileReader(std::span<const std::uint8_t> bytes) {
    CheckHeader(bytes);
    // The walk is bounded by the size the header states, not by the span, so bytes after that size
    // are ignored.
    const std::uint32_t total = ReadU32(bytes.data() + header::Bytes);
    const std::uint32_t stated = ReadU32(bytes.data() + header::Records);
    std::vector<TMetafileRecord> found;
    std::uint64_t at = 0;
    std::uint32_t index = 0;
    while (at < total) {
        ++index;
        // Type and size take 8 bytes, so this has to come before they are read.
        if (total - at < 8)
            Fail(index, "cut short");
        TMetafileRecord r{index, ReadU32(bytes.data() + at), bytes.data() + at, ReadU32(bytes.data() + at + 4)};
        // Besides being malformed, a size of 0 would keep the loop on the same record forever.
        if (r.Size < 8)
            Fail(index, "size " + std::to_string(r.Size) + " below 8");
        if (r.Size % 4 != 0)
            Fail(index, "size " + std::to_string(r.Size) + " not a multiple of 4");
        if (r.Size > total - at)
            Fail(index, "size " + std::to_string(r.Size) + " past the end of the metafile");
        // The header type is required for the first record and forbidden for the others.
        if (index == 1 ? r.Type != EMR_HEADER : r.Type == EMR_HEADER)
            Fail(index, "header record misplaced");
        // Stops at the first surplus record instead of walking and storing the rest; the opposite
        // case, too few records, is caught after the loop.
        if (index > stated)
            Fail(index, "more records than the header's count " + std::to_string(stated));
        // The first record has been through CheckHeader, so only those after it are checked by
        // type.
        if (index > 1)
            CheckRecord(r, ReadU16(bytes.data() + header::Handles));
        found.push_back(r);
        at += r.Size;
        // Together with the test after the loop, this makes the end record the last one and the
        // only one.
        if (r.Type == EMR_EOF && at != total)
            Fail(index, "end-of-file record before the end of the metafile");
    }
    if (found.empty() || found.back().Type != EMR_EOF)
        Fail(index, "no end-of-file record");
    if (index != stated)
        Fail(index, "header counts " + std::to_string(stated) + " records, the metafile holds " +
                        std::to_string(index));
    records_ = std::move(found);
}

void TMetafileReader::CheckHeader(std::span<const std::uint8_t> bytes) {
    // Has to come before the fixed header fields are read, as they all lie within this size.
    if (bytes.size() < kHeaderBaseSize)
        Fail(1, "header cut short");
    const std::uint8_t* p = bytes.data();
    if (ReadU32(p) != EMR_HEADER)
        Fail(1, "not a header record");
    const std::uint32_t size = ReadU32(p + 4);
    if (size < kHeaderBaseSize || size % 4 != 0 || size > bytes.size())
        Fail(1, "header size " + std::to_string(size) + " invalid");
    if (ReadU32(p + header::Signature) != kEmfSignature)
        Fail(1, "bad signature");
    const std::uint32_t total = ReadU32(p + header::Bytes);
    // The stated total must be covered by the data, since the walk trusts it as its limit.
    if (total > bytes.size())
        Fail(1, "nBytes " + std::to_string(total) + " past the end of the data (" + std::to_string(bytes.size()) +
                    ")");
    if (total < size || total % 4 != 0)
        Fail(1, "nBytes " + std::to_string(total) + " invalid");
    // The count includes slot 0, the metafile itself, so even a sheet without objects states at
    // least 1.
    if (ReadU16(p + header::Handles) == 0)
        Fail(1, "no handle table");
    const std::uint32_t chars = ReadU32(p + header::DescriptionChars);
    if (chars != 0) {
        const std::uint64_t offset = ReadU32(p + header::DescriptionOffset);
        // The length counts UTF-16 units, hence two bytes each, and the text must lie between the
        // fixed fields and the end of the header.
        if (offset < kHeaderBaseSize || offset + 2ull * chars > size)
            Fail(1, "description outside the header");
        std::u16string description;
        for (std::uint32_t i = 0; i < chars; ++i)
            description.push_back(ReadU16(p + offset + 2 * i));
        // The description is the creator, a zero, the title and a zero: "App", 0, "Sheet", 0 gives
        // "App" and "Sheet". Without any zero the whole text is the creator and the title stays
        // empty.
        const auto zero = description.find(u'\0');
        creator_ = description.substr(0, zero);
        if (zero != std::u16string::npos) {
            const auto rest = description.substr(zero + 1);
            title_ = rest.substr(0, rest.find(u'\0'));
        }
    }
}

void TMetafileReader::CheckRecord(const TMetafileRecord& r, std::uint32_t handles) {
    // Must pass before the switch below, which reads fixed fields of the record.
    const std::size_t minimum = MinimumSize(r.Type);
    if (r.Size < minimum)
        Fail(r.Index, "size " + std::to_string(r.Size) + " below the " + std::to_string(minimum) +
                          " bytes of its type " + std::to_string(r.Type));
    // With a table of 4, handles 1 to 3 are valid. Stock objects have no slot in the table, so
    // their flag is accepted only for selecting. The player indexes its table by these values
    // without a test of its own.
    auto checkHandle = [&](std::uint32_t handle, bool stockAllowed) {
        if (stockAllowed && (handle & kStockObjectFlag))
            return;
        if (handle == 0 || handle >= handles)
            Fail(r.Index, "object handle " + std::to_string(handle) + " outside the handle table (" +
                              std::to_string(handles) + ")");
    };
    switch (r.Type) {
    case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_EXTCREATEFONTINDIRECTW:
        checkHandle(r.U32(8), false);
        break;
    case EMR_SELECTOBJECT:
        checkHandle(r.U32(8), true);
        break;
    case EMR_DELETEOBJECT:
        checkHandle(r.U32(8), false);
        break;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
        const std::uint64_t chars = r.U32(text::Chars);
        const std::uint64_t width = r.Type == EMR_EXTTEXTOUTW ? 2 : 1;
        // A character takes at least one byte, so a larger count cannot be right.
        if (chars > r.Size)
            Fail(r.Index, "character count " + std::to_string(chars) + " larger than its record");
        CheckBlock(r, r.U32(text::StringOffset), chars * width, kExtTextOutSize, "string");
        // Zero means no spacing is given. The step of 8 or 4 bytes must match the one the player
        // uses when it reads the advances.
        if (r.U32(text::DxOffset) != 0) {
            const std::uint64_t step = (r.U32(text::Options) & ETO_PDY) ? 8 : 4;
            CheckBlock(r, r.U32(text::DxOffset), chars * step, kExtTextOutSize, "character spacing");
        }
        break;
    }
    case EMR_BITBLT:
        CheckBitmap(r, kBitBltSize, bitblt::BmiOffset, bitblt::BmiSize, bitblt::BitsOffset, bitblt::BitsSize);
        break;
    case EMR_STRETCHBLT:
        CheckBitmap(r, kStretchBltSize, stretchblt::BmiOffset, stretchblt::BmiSize, stretchblt::BitsOffset,
                    stretchblt::BitsSize);
        break;
    case EMR_STRETCHDIBITS:
        CheckBitmap(r, kStretchDIBitsSize, stretchdib::BmiOffset, stretchdib::BmiSize, stretchdib::BitsOffset,
                    stretchdib::BitsSize);
        break;
    case EMR_SELECTCLIPRGN:
        // The region data follows 16 bytes of fixed fields.
        if (16ull + r.U32(8) > r.Size)
            Fail(r.Index, "region data past its record");
        break;
    case EMR_POLYLINE16: case EMR_POLYGON16: case EMR_POLYLINE: case EMR_POLYGON: {
        const std::uint64_t points = r.U32(24);
        const std::uint64_t step = (r.Type == EMR_POLYLINE || r.Type == EMR_POLYGON) ? 8 : 4;
        // Five 16-bit points need 28 + 5 * 4 = 48 bytes, five 32-bit points 68. The same two types
        // count as wide in the player's Points.
        if (28 + points * step > r.Size)
            Fail(r.Index, "point count " + std::to_string(points) + " past its record");
        break;
    }
    default:
        break;
    }
}

// This and the next three accessors need no test for an empty list, because construction succeeds
// only with a header as the first record.
TRect32 TMetafileReader::Bounds() const { return records_.front().Rect(header::Bounds); }
TRect32 TMetafileReader::Frame() const { return records_.front().Rect(header::Frame); }
std::uint32_t TMetafileReader::Bytes() const { return records_.front().U32(header::Bytes); }
std::uint16_t TMetafileReader::Handles() const { return ReadU16(records_.front().Data + header::Handles); }

// Only for the two text record types, after CheckRecord has accepted them. Single bytes are
// widened unchanged, and giving them a meaning as characters is left to the caller.
std::u16string TMetafileReader::Text(const TMetafileRecord& r) {
    const std::uint32_t chars = r.U32(text::Chars);
    const std::uint32_t offset = r.U32(text::StringOffset);
    std::u16string result;
    result.reserve(chars);
    for (std::uint32_t i = 0; i < chars; ++i)
        result.push_back(r.Type == EMR_EXTTEXTOUTW ? ReadU16(r.Data + offset + 2 * i) : r.Data[offset + i]);
    return result;
}

} // namespace tavix::report::emf
