// The VBA project of a workbook: its module list, the chunked LZ-style
// decompression of module sources, and the macro text built from them.
#include "import/VbaProject.h"

#include "import/CompoundFile.h"
#include "import/SheetRecords.h"
#include "import/WideText.h"

#include "platform/sys/Exception.h"

#include <QString>

#include <algorithm>

namespace tavix::importer {

using tavix::sys::Exception;

namespace {

// The cap on what one raw chunk adds to the output.
constexpr size_t ChunkSize = 4096;
// The fewest bytes one module entry of the project stream can take.
constexpr size_t MinimalModuleEntry = 2 + 2 + 2 + 2 + 8 + 1 + 6 + 4 + 2;
// Storages nest only a level or two in real projects.
constexpr int StorageDepthLimit = 16;

class ByteReader {
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    size_t Left() const { return bytes_.size() - pos_; }
    size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // The step is clamped at the start of the stream, so pos_ cannot wrap below zero.
    void Back(size_t count) { pos_ -= std::min(count, pos_); }
    void Skip(size_t count)
    {
        Need(count);
        pos_ += count;
    }
    uint8_t U8()
    {
        Need(1);
        return uint8_t(bytes_[pos_++]);
    }
    uint16_t U16()
    {
        Need(2);
        const uint16_t v = uint16_t(uint8_t(bytes_[pos_]) | (uint8_t(bytes_[pos_ + 1]) << 8));
        pos_ += 2;
        return v;
    }
    // The low half is read in a statement of its own because C++ fixes no order for the operands
    // of |, and two U16 calls there could swap halves. Bytes 78 56 34 12 give 0x12345678.
    uint32_t U32()
    {
        const uint32_t low = U16();
        return low | (uint32_t(U16()) << 16);
    }
    std::u16string Utf16(size_t byteCount)
    {
        Need(byteCount);
        std::u16string text = LittleEndianUtf16(bytes_.substr(pos_, byteCount));
        pos_ += byteCount;
        return text;
    }

private:
    // Every read passes here before it touches bytes_, so pos_ never exceeds the size and Left
    // cannot wrap. Comparing count with Left avoids the overflow that adding a huge count to pos_
    // could cause.
    void Need(size_t count) const
    {
        if (count > Left())
            throw Exception("The VBA project stream is too short: " + std::to_string(pos_ + count) +
                            " bytes needed, " + std::to_string(bytes_.size()) + " present");
    }

    std::string_view bytes_;
    size_t pos_ = 0;
};

bool StartsWith(const std::u16string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || text[i] != char16_t(prefix[i]))
            return false;
    return true;
}

bool SameName(const std::string& utf8, const std::u16string& wide)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))
               .compare(QString::fromStdU16String(wide), Qt::CaseInsensitive) == 0;
}

// An empty path stands for the root, whose elements get no leading slash.
std::string JoinPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "/" + name;
}

// Walks the tree depth first and lists each storage before its children. Module streams are not
// read here: their offsets come from "_VBA_PROJECT", which may be listed after them, so
// ReadVBAProject goes over the collected storages in a second pass.
void ParseStorage(const TCompoundFile& storage, const std::string& path, int depth, int codePage,
                  TVBAProjectItems& items, std::string& projectText, std::vector<std::string>& storages)
{
    if (depth > StorageDepthLimit)
        throw Exception("The VBA project's storages nest deeper than " + std::to_string(StorageDepthLimit));
    storages.push_back(path);
    for (const TCompoundFile::TElement& element : storage.Elements(path)) {
        const std::string elementPath = JoinPath(path, element.Name);
        if (element.Storage)
            ParseStorage(storage, elementPath, depth + 1, codePage, items, projectText, storages);
        else if (element.Name == "PROJECT")
            projectText = DecodeText(storage.ReadStream(elementPath), codePage);
        else if (element.Name == "_VBA_PROJECT")
            ParseVBAProjectStream(storage.ReadStream(elementPath), items);
    }
}

} // namespace

// Walks the chunks after the signature byte. A header's low 12 bits hold the chunk's size less 3,
// header included, the next three must be 3, and the top bit marks compression: 0xB003 is a
// compressed chunk of 6 bytes, 4 of them after the header.
void DecompressVBA(std::string_view stream, size_t offset, std::string& out, size_t limit)
{
    if (offset >= stream.size() || uint8_t(stream[offset]) != 0x01)
        throw Exception("The VBA source at offset " + std::to_string(offset) + " is not a compressed container");
    // The test comes before the append, so out stops exactly at limit. Bytes that out held before
    // the call count too.
    const auto grow = [&](char c) {
        if (out.size() >= limit)
            throw Exception("The VBA source decompresses to more than " + std::to_string(limit) + " bytes");
        out += c;
    };
    size_t pos = offset + 1;
    // pos never passes the end, so the subtraction cannot wrap. A single byte left over is
    // ignored.
    while (stream.size() - pos >= 2) {
        const uint16_t header = uint16_t(uint8_t(stream[pos]) | (uint8_t(stream[pos + 1]) << 8));
        if (((header >> 12) & 0x7) != 0x3)
            throw Exception("The VBA source has a damaged chunk header at offset " + std::to_string(pos));
        // Clamped to the stream, so a last chunk that was cut short is decoded as far as it goes.
        const size_t chunkEnd = std::min(stream.size(), pos + (header & 0x0FFF) + 3);
        pos += 2;
        // Copy tokens may reach back only to this point, not into earlier chunks.
        const size_t chunkStart = out.size();
        if ((header & 0x8000) == 0) {
            while (pos < chunkEnd && out.size() - chunkStart < ChunkSize)
                grow(stream[pos++]);
            pos = chunkEnd;
            continue;
        }
        // A flag byte governs up to eight items, lowest bit first: a clear bit is one literal
        // byte, a set bit a two-byte copy token. The last group may end early with the chunk.
        while (pos < chunkEnd) {
            const uint8_t flags = uint8_t(stream[pos++]);
            for (int bit = 0; bit < 8 && pos < chunkEnd; ++bit) {
                if ((flags & (1 << bit)) == 0) {
                    grow(stream[pos++]);
                    continue;
                }
                if (chunkEnd - pos < 2)
                    throw Exception("The VBA source has a copy token cut off at offset " + std::to_string(pos));
                const uint16_t token = uint16_t(uint8_t(stream[pos]) | (uint8_t(stream[pos + 1]) << 8));
                pos += 2;
                const size_t done = out.size() - chunkStart;
                // The split of a token between distance and length depends on how much of the
                // chunk is done: the distance gets 4 bits up to 16 bytes, 5 from 17, and at most
                // 12. With 3 bytes done, token 0x2003 means distance 3 and length 6.
                int bitCount = 4;
                while (bitCount < 12 && (size_t(1) << bitCount) < done)
                    ++bitCount;
                const uint16_t lengthMask = uint16_t(0xFFFF >> bitCount);
                const size_t length = size_t(token & lengthMask) + 3;
                const size_t distance = size_t(token >> (16 - bitCount)) + 1;
                // Also refuses a copy token at the very start of a chunk, since distance is at
                // least 1.
                if (distance > done)
                    throw Exception("The VBA source has a copy token reaching before its chunk at offset " +
                                    std::to_string(pos - 2));
                // Copied byte by byte because length may exceed distance, so the copy reads bytes
                // it has just written: "abc" with distance 3 and length 6 becomes "abcabcabc".
                for (size_t i = 0; i < length; ++i)
                    grow(out[out.size() - distance]);
            }
        }
    }
}

void ParseVBAProjectStream(std::string_view stream, TVBAProjectItems& items)
{
    ByteReader in(stream);
    in.Skip(34);
    int compiledReferences = 0;
    while (!in.AtEnd()) {
        const uint16_t length = in.U16();
        // A length under 6 ends the references. Its two bytes are given back because the fixed
        // skip of 138 after the loop counts from them.
        if (length < 6) {
            in.Back(2);
            break;
        }
        TVBAProjectItem item;
        item.Reference = in.Utf16(length);
        if (StartsWith(item.Reference, "*\\G") || StartsWith(item.Reference, "*\\H")) {
            in.Skip(12);
        } else if (StartsWith(item.Reference, "*\\C") || StartsWith(item.Reference, "*\\D")) {
            // One counter serves both prefixes over the whole list: the 12 extra bytes follow only
            // the second, fourth and so on of these records.
            if (++compiledReferences % 2 == 0)
                in.Skip(12);
        }
        items.push_back(std::move(item));
    }
    in.Skip(138);
    const uint16_t count = in.U16();
    // Checked before items grows: an entry takes at least 29 bytes, so a claim of 100 modules
    // needs 2900 bytes left.
    if (size_t(count) * MinimalModuleEntry > in.Left())
        throw Exception("The VBA project claims " + std::to_string(count) + " modules, more than its stream holds");
    // Modules fill the vector from its first item, sharing items with the references. Item i pairs
    // them by position only, and either part may be empty.
    for (size_t i = 0; i < count; ++i) {
        if (i == items.size())
            items.emplace_back();
        TVBAProjectItem& item = items[i];
        item.ModuleName = in.Utf16(in.U16());
        item.SecondName = in.Utf16(in.U16());
        // Two layouts: 0xFFFF is followed by two bytes and then a length with its data, while any
        // other value is itself the length, with two bytes after the data.
        const uint16_t w = in.U16();
        if (w == 0xFFFF) {
            in.Skip(2);
            in.Skip(in.U16());
        } else {
            in.Skip(size_t(w) + 2);
        }
        in.Skip(8);
        in.Skip(8 * size_t(in.U8()) + 6);
        item.SourceOffset = in.U32();
        in.Skip(2);
    }
}

std::string ReadVBAProject(const TCompoundFile& storage, const std::string& path, int codePage,
                           TVBAProjectItems& items, std::string& projectText)
{
    std::vector<std::string> storages;
    ParseStorage(storage, path, 0, codePage, items, projectText, storages);
    // Decompressed bytes of all modules so far, before decoding. Each call gets only what remains
    // of the limit, so the subtraction below cannot wrap.
    size_t total = 0;
    for (const std::string& at : storages) {
        for (const TCompoundFile::TElement& element : storage.Elements(at)) {
            if (element.Storage)
                continue;
            std::string stream;
            for (TVBAProjectItem& item : items) {
                if (item.ModuleName.empty() || !SameName(element.Name, item.ModuleName))
                    continue;
                // Read at the first matching module, so streams that match none are not loaded
                // here.
                if (stream.empty())
                    stream = storage.ReadStream(JoinPath(at, element.Name));
                std::string source;
                DecompressVBA(stream, item.SourceOffset, source, VBASourceLimit - total);
                total += source.size();
                // Appended, so streams of the same name in several storages all add to one
                // module's text.
                item.Source += DecodeText(source, codePage);
            }
        }
    }
    std::string macros;
    const char* const rule = "'===================================\r\n";
    for (const TVBAProjectItem& item : items) {
        // Skips items that carry only a reference, as well as modules for which no source was
        // found.
        if (item.Source.empty())
            continue;
        macros += rule;
        macros += "'  Macro(s) from " + WideToUtf8(item.ModuleName) + "\r\n";
        macros += rule;
        macros += item.Source + "\r\n\r\n";
    }
    return macros;
}

} // namespace tavix::importer
