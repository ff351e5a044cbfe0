// Reading the summary and document-summary property sets of a compound
// document into the workbook's document properties.
#include "import/KVI_Sum.h"

#include "import/SheetRecords.h"
#include "import/WideText.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <QString>

#include <climits>
#include <ctime>

namespace tavix::importer {

using tavix::sys::Exception;

namespace {

// Each property value opens with a 32-bit type tag. Values with a tag other than these four are
// skipped.
constexpr uint32_t VT_I2 = 2, VT_I4 = 3, VT_LPSTR = 30, VT_FILETIME = 64;
constexpr uint32_t PID_CODEPAGE = 1;
// Ticks are 100 ns long, so 60 s * 10,000,000 ticks makes one minute.
constexpr uint64_t TicksPerMinute = 600000000ULL;

// Bounds-checked little-endian reader. It keeps a reference to the caller's string, not a copy, so
// that string must outlive the reader and every view Bytes() returns. The name serves only the
// error message.
class PropertyStream {
public:
    PropertyStream(const std::string& bytes, const char* name) : bytes_(bytes), name_(name) {}

    void Need(uint64_t at, uint64_t count) const
    {
        // The first test must come first: it keeps the subtraction from wrapping below zero.
        // Comparing against the remainder also avoids an overflow in at + count. With 10 bytes, at
        // 8 and count 4, 4 > 2 throws.
        if (at > bytes_.size() || count > bytes_.size() - at)
            throw Exception(std::string("The ") + name_ + " property set is too short: " +
                            std::to_string(at + count) + " bytes needed, " + std::to_string(bytes_.size()) +
                            " present");
    }
    uint32_t U32(uint64_t at) const
    {
        Need(at, 4);
        // Assembling the value byte by byte makes it independent of host byte order and of
        // alignment; at may be odd.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + at;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint16_t U16(uint64_t at) const
    {
        Need(at, 2);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + at;
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint64_t U64(uint64_t at) const { return uint64_t(U32(at)) | (uint64_t(U32(at + 4)) << 32); }
    std::string_view Bytes(uint64_t at, uint64_t count) const
    {
        Need(at, count);
        return std::string_view(bytes_).substr(size_t(at), size_t(count));
    }
    size_t Size() const { return bytes_.size(); }

private:
    const std::string& bytes_;
    const char* name_;
};

// The property set's own code page wins over the import's: writers that
// store UTF-8 or UTF-16 text in 8-bit properties say so there.
std::string DecodePropertyText(std::string_view bytes, int codePage)
{
    // UTF-16 must be handled before the search for a zero byte below: "A" is stored as 41 00, so a
    // bytewise cut would end the text after half a character.
    if (codePage == 1200) {
        std::u16string wide = LittleEndianUtf16(bytes);
        if (const size_t zero = wide.find(u'\0'); zero != std::u16string::npos)
            wide.resize(zero);
        return WideToUtf8(wide);
    }
    // The stored length may include the terminator and padding, so the text ends at the first zero
    // byte, if there is one.
    const size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    if (codePage == 65001)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
    return DecodeText(bytes, codePage);
}

// The same id means different things in the two sets: 2 is the title in the summary set but the
// category in the other. Hence the kind is tested before the id. Unknown ids are dropped.
void StoreText(TPropertySetKind kind, uint32_t id, std::string text, TKVISummaryInformation& info)
{
    if (kind == TPropertySetKind::psSummary) {
        switch (id) {
        case 2: info.Title = std::move(text); break;
        case 3: info.Subject = std::move(text); break;
        case 4: info.Author = std::move(text); break;
        case 5: info.Keywords = std::move(text); break;
        case 6: info.Comments = std::move(text); break;
        case 7: info.Template = std::move(text); break;
        case 8: info.LastAuthor = std::move(text); break;
        case 9: info.RevNumber = std::move(text); break;
        case 18: info.AppName = std::move(text); break;
        default: break;
        }
        return;
    }
    switch (id) {
    case 2: info.Category = std::move(text); break;
    case 3: info.PresentationTarget = std::move(text); break;
    case 14: info.Manager = std::move(text); break;
    case 15: info.Company = std::move(text); break;
    default: break;
    }
}

void StoreInteger(TPropertySetKind kind, uint32_t id, int value, TKVISummaryInformation& info)
{
    if (kind == TPropertySetKind::psSummary) {
        switch (id) {
        case 14: info.PageCount = value; break;
        case 15: info.WordCount = value; break;
        case 16: info.CharCount = value; break;
        default: break;
        }
        return;
    }
    switch (id) {
    case 4: info.ByteCount = value; break;
    case 5: info.LineCount = value; break;
    case 6: info.ParagraphCount = value; break;
    case 7: info.SlideCount = value; break;
    case 8: info.NoteCount = value; break;
    case 9: info.HiddenSlideCount = value; break;
    case 10: info.MMClipCount = value; break;
    case 17: info.CharCount2 = value; break;
    default: break;
    }
}

void StoreFileTime(TPropertySetKind kind, uint32_t id, uint64_t ticks, TKVISummaryInformation& info)
{
    if (kind != TPropertySetKind::psSummary)
        return;
    switch (id) {
    // Edit time is a duration, not a date, so it is divided down to minutes: 36,000,000,000 ticks
    // give 60. The cap is applied in 64 bits, before the narrowing to int.
    case 10: info.EditTime = int(std::min<uint64_t>(ticks / TicksPerMinute, INT_MAX)); break;
    case 11: info.LastPrinted = FileTimeToDateTime(ticks); break;
    case 12: info.Created = FileTimeToDateTime(ticks); break;
    case 13: info.LastSaved = FileTimeToDateTime(ticks); break;
    default: break;
    }
}

} // namespace

// Gives local time, not UTC, so the result depends on the machine's time zone. A return of 0 means
// no usable date.
tavix::sys::TDateTime FileTimeToDateTime(uint64_t fileTime)
{
    constexpr int64_t SecondsFrom1601To1970 = 11644473600LL;
    // Dividing before the cast keeps any 64-bit input within int64_t. An input of 0 lands in 1601
    // and is turned into 0 by the year check below.
    const int64_t seconds = int64_t(fileTime / 10000000ULL) - SecondsFrom1601To1970;
    const std::time_t moment = std::time_t(seconds);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return 0;
    const int year = local.tm_year + 1900;
    // A DOS date stores the year as 7 bits counted from 1980, which ends at 2107.
    if (year < 1980 || year > 2107)
        return 0;
    tavix::sys::TDateTime date = 0, time = 0;
    // The two-second steps of the DOS form the value passes through.
    if (!tavix::sys::TryEncodeDate(year, local.tm_mon + 1, local.tm_mday, date) ||
        !tavix::sys::TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec & ~1, 0, time))
        return 0;
    return date + time;
}

// Walks the property list twice: first for the code page, then to store the values. The codePage
// argument is only the fallback. A read past the end throws, and fields stored before that stay
// changed in info.
void ReadPropertySet(const std::string& bytes, TPropertySetKind kind, int codePage, TKVISummaryInformation& info)
{
    const PropertyStream stream(bytes, kind == TPropertySetKind::psSummary ? "SummaryInformation"
                                                                           : "DocumentSummaryInformation");
    // The 28-byte header is followed by a 16-byte format id, so the first section's offset sits at
    // 44. Only that section is read.
    const uint64_t section = stream.U32(44);
    const uint64_t count = stream.U32(section + 4);
    const uint64_t list = section + 8;
    // Each list entry takes 8 bytes: an id and an offset. In a 100-byte stream with the list at
    // 56, 44 / 8 allows 5 entries and a sixth throws. The min() keeps the subtraction from
    // wrapping when the list would start past the end.
    if (count > (stream.Size() - std::min<uint64_t>(list, stream.Size())) / 8)
        throw Exception("The property set claims " + std::to_string(count) +
                        " properties, more than its stream holds");
    // A separate pass is needed because text properties may be listed before the code page that
    // decodes them. If the entry is repeated, the last one wins.
    for (uint64_t i = 0; i < count; ++i) {
        if (stream.U32(list + 8 * i) != PID_CODEPAGE)
            continue;
        // Value offsets count from the start of the section, not of the stream.
        const uint64_t at = section + stream.U32(list + 8 * i + 4);
        // VT_I2 is a signed type, but reading it unsigned keeps 65001 from turning negative.
        if (stream.U32(at) == VT_I2)
            codePage = stream.U16(at + 4);
    }
    // 1200 and 65001 are exempt because DecodePropertyText converts them itself, without
    // DecodeText.
    if (codePage != 1200 && codePage != 65001 && !tavix::sys::IsSupportedCodePage(codePage))
        codePage = 1252;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t id = stream.U32(list + 8 * i);
        const uint64_t at = section + stream.U32(list + 8 * i + 4);
        switch (stream.U32(at)) {
        case VT_I4: StoreInteger(kind, id, int(stream.U32(at + 4)), info); break;
        case VT_LPSTR: {
            // The length counts bytes, not characters, and Bytes() checks it against the stream
            // before any text is decoded.
            const uint32_t length = stream.U32(at + 4);
            StoreText(kind, id, DecodePropertyText(stream.Bytes(at + 8, length), codePage), info);
            break;
        }
        case VT_FILETIME: StoreFileTime(kind, id, stream.U64(at + 4), info); break;
        default: break;
        }
    }
}

} // namespace tavix::importer
