// Little-endian fields and cell-text encoding for the spreadsheet writers.

#include "export/KVESheetRecords.h"

#include "platform/sys/Exception.h"

#include <cstring>

namespace tavix::exporter {

// Appends numbers to a byte string in little-endian order and prepares cell texts that must fit a
// byte limit. The integer writers keep just the low bits of their width, so callers check ranges
// first. EncodeCellText relies on CutToChars for a first cut, then shortens further by whole
// characters.
void AppendUInt8(std::string& out, unsigned value)
{
    out += char(value & 0xFF);
}

// 0x1234 becomes 34 12. A value of 65536 would come out as 0, hence kSheetRowLimit.
void AppendUInt16(std::string& out, unsigned value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void AppendUInt32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((value >> shift) & 0xFF);
}

void AppendDouble(std::string& out, double value)
{
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    // Copying the bits is the defined way to read a double as an integer. 1.0 gives six zero
    // bytes, then F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8)
        out += char((bits >> shift) & 0xFF);
}

std::string UInt16Bytes(unsigned value)
{
    std::string bytes;
    AppendUInt16(bytes, value);
    return bytes;
}

std::string CutToChars(const std::string& text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == maxChars)
            return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::string EncodeCellText(const TKVETextEncoder& encoder, const std::string& text, std::size_t maxBytes, int line,
                           int col)
{
    std::string cut = CutToChars(text, maxBytes);
    try {
        std::string bytes = encoder.Encode(cut);
        // A multi-byte code page may need more bytes than characters.
        while (bytes.size() > maxBytes) {
            // Steps back to the lead byte, so a whole character is dropped each round.
            std::size_t end = cut.size() - 1;
            while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
                --end;
            cut.resize(end);
            bytes = encoder.Encode(cut);
        }
        return bytes;
    } catch (const tavix::sys::Exception& error) {
        // Adds the cell's place to the encoder's message.
        throw tavix::sys::Exception(error.Message() + " (line " + std::to_string(line) + ", column " +
                                    std::to_string(col) + ")");
    }
}

} // namespace tavix::exporter
