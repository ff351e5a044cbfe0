// Record framing shared by the Lotus and Quattro Pro readers.
#include "import/SheetRecords.h"

#include "platform/sys/CodePages.h"

#include <QString>

#include <cstdio>
#include <iterator>

namespace tavix::importer {

// Cuts a spreadsheet file held in memory into records and turns 8-bit text into UTF-8 or UTF-16.
// FromStream reads the input to its end; each Next call then checks one record, steps over it and
// returns a view of its body. That view points into the stream's own buffer, so the stream must
// outlive it and stay in place.
std::string RecordName(uint16_t code)
{
    char text[32];
    std::snprintf(text, sizeof text, "Record 0x%04X", code);
    return text;
}

std::string DecodeText(std::string_view bytes, int codePage)
{
    return tavix::sys::CodePageToUtf8(bytes, codePage, tavix::sys::TUnmappable::umSubstitute);
}

std::u16string DecodeWide(std::string_view bytes, int codePage)
{
    const std::string utf8 = DecodeText(bytes, codePage);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU16String();
}

TRecordStream TRecordStream::FromStream(std::istream& stream)
{
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return TRecordStream(std::move(bytes));
}

TRecordBody TRecordStream::Next()
{
    if (bytes_.size() - pos_ < 4)
        throw tavix::sys::Exception("Record header truncated at offset " + std::to_string(pos_));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_;
    // Code and length are stored low byte first: the length bytes 2C 01 give 0x012C, that is 300.
    uint16_t code = uint16_t(p[0] | (p[1] << 8));
    size_t length = size_t(p[2] | (p[3] << 8));
    if (length > RecordBufferSize)
        throw tavix::sys::Exception(RecordName(code) + " body of " + std::to_string(length) +
                                    " bytes is longer than the 32768-byte record buffer");
    if (bytes_.size() - pos_ - 4 < length)
        throw tavix::sys::Exception(RecordName(code) + " is truncated: body of " + std::to_string(length) +
                                    " bytes runs past the end of the file");
    // The position moves only after all checks, so a failed call leaves it on the offending
    // header.
    pos_ += 4 + length;
    return TRecordBody(code, p + 4, length);
}

} // namespace tavix::importer
