// The TrueType subset: the table directory read, the kept glyphs closed over
// the parts of composite glyphs, glyf and a long loca written anew, and the
// checksums computed as the format asks.
#include "platform/ui/TrueTypeSubset.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tavix::ui {
namespace {

// Cuts a TrueType font down to the glyphs in use and names the result. SubsetTrueType loads the
// tables into a map, adds the glyphs that composite ones refer to, rebuilds glyf and loca under
// unchanged glyph numbers, and writes a new table directory with fresh checksums. A file of
// another kind, or one with a table missing or out of bounds, comes back unchanged. The helpers
// read and write big-endian numbers, as the format stores them. SubsetTag turns the finished bytes
// into a name prefix.
std::uint32_t Read(const QByteArray& data, qsizetype offset, int bytes)
{
    // A read past the end gives 0, so callers can't tell missing bytes from a stored zero.
    if (offset < 0 || data.size() < offset + bytes)
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<unsigned char>(data[offset + i]);
    return value;
}

void Put(QByteArray& data, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        data.append(char((value >> (8 * i)) & 0xFF));
}

// Overwrites bytes that already exist, high byte first; unlike Put it never lengthens the data.
void Patch(QByteArray& data, qsizetype offset, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[offset + i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// The sum of the data as 32-bit words, the last one padded with zeros.
std::uint32_t CheckSum(const QByteArray& data)
{
    std::uint32_t sum = 0;
    // For 10 bytes, whole is 8 and the last word is bytes 8 and 9 followed by two zeros. The sum
    // wraps at 32 bits, as the format expects.
    const qsizetype whole = data.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += Read(data, i, 4);
    std::uint32_t last = 0;
    for (qsizetype i = whole; i < whole + 4; ++i)
        last = last << 8 | (i < data.size() ? static_cast<unsigned char>(data[i]) : 0u);
    return whole < data.size() ? sum + last : sum;
}

// The glyphs a composite glyph is built of.
std::vector<std::uint32_t> Components(const QByteArray& glyph)
{
    std::vector<std::uint32_t> parts;
    // A glyph opens with a 10-byte header whose first number is the contour count; a negative
    // count marks a composite glyph.
    if (glyph.size() < 10 || std::int16_t(Read(glyph, 0, 2)) >= 0)
        return parts;
    constexpr std::uint32_t kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040, kTwoByTwo = 0x0080;
    qsizetype at = 10;
    // Starts with kMore set so that the first record is read; after that each record says whether
    // another follows.
    std::uint32_t flags = kMore;
    while ((flags & kMore) && at + 4 <= glyph.size()) {
        flags = Read(glyph, at, 2);
        parts.push_back(Read(glyph, at + 2, 2));
        // A record is 4 bytes of flags and glyph number, then 4 or 2 bytes of arguments, then an
        // optional scale. With kWords and kXYScale it takes 4 + 4 + 4 = 12 bytes.
        at += 4 + ((flags & kWords) ? 4 : 2);
        if (flags & kScale)
            at += 2;
        else if (flags & kXYScale)
            at += 4;
        else if (flags & kTwoByTwo)
            at += 8;
    }
    return parts;
}

} // namespace

// The glyph set is taken by value because the parts of composite glyphs are added to it.
QByteArray SubsetTrueType(const QByteArray& file, std::set<std::uint32_t> glyphs)
{
    if (!file.startsWith(QByteArray("\x00\x01\x00\x00", 4)) && !file.startsWith("true"))
        return file;
    const int tableCount = int(Read(file, 4, 2));
    std::map<std::string, QByteArray> tables;
    for (int i = 0; i < tableCount; ++i) {
        const qsizetype entry = 12 + 16 * qsizetype(i);
        const std::string tag = file.mid(entry, 4).toStdString();
        const qsizetype offset = Read(file, entry + 8, 4), length = Read(file, entry + 12, 4);
        if (offset + length > file.size())
            return file;
        tables[tag] = file.mid(offset, length);
    }
    // What a PDF reader draws a TrueType font with; layout tables, hinting
    // caches and signatures serve other programs only.
    static const std::set<std::string> kKept = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                                 "hmtx", "loca", "maxp", "name", "OS/2", "post", "prep"};
    for (const char* needed : {"head", "loca", "glyf", "maxp"})
        if (!tables.count(needed))
            return file;
    QByteArray& head = tables["head"];
    const std::uint32_t glyphCount = Read(tables["maxp"], 4, 2);
    const bool longOffsets = Read(head, 50, 2) == 1;
    const QByteArray& loca = tables["loca"];
    const QByteArray& glyf = tables["glyf"];
    const auto glyphData = [&](std::uint32_t g) {
        if (g >= glyphCount)
            return QByteArray();
        // Short offsets are stored halved: entries 50 and 80 mean bytes 100 to 160. The next
        // glyph's entry is the end of this one, and equal entries mean a glyph without an outline,
        // such as a space.
        const qsizetype start = longOffsets ? Read(loca, 4 * g, 4) : 2 * Read(loca, 2 * g, 2);
        const qsizetype end = longOffsets ? Read(loca, 4 * (g + 1), 4) : 2 * Read(loca, 2 * (g + 1), 2);
        return end > start && end <= glyf.size() ? glyf.mid(start, end - start) : QByteArray();
    };

    // Glyph 0 is the one shown for missing characters, and a font must have it.
    glyphs.insert(0);
    std::vector<std::uint32_t> pending(glyphs.begin(), glyphs.end());
    while (!pending.empty()) {
        const std::uint32_t g = pending.back();
        pending.pop_back();
        for (std::uint32_t part : Components(glyphData(g)))
            if (glyphs.insert(part).second)
                pending.push_back(part);
    }

    QByteArray newGlyf, newLoca;
    // Glyph numbers stay as they were: a dropped glyph gets an entry equal to the next one and so
    // has no data. That keeps cmap, hmtx and the references inside composite glyphs valid.
    for (std::uint32_t g = 0; g < glyphCount; ++g) {
        Put(newLoca, std::uint32_t(newGlyf.size()), 4);
        if (glyphs.count(g)) {
            newGlyf += glyphData(g);
            while (newGlyf.size() % 4)
                newGlyf.append('\0');
        }
    }
    // loca has one entry more than there are glyphs, to close the last one.
    Put(newLoca, std::uint32_t(newGlyf.size()), 4);
    // glyphData reads these two tables by reference, so it must not be called from here on.
    tables["glyf"] = newGlyf;
    tables["loca"] = newLoca;
    // Glyph names serve no PDF reader (the strings are codes or glyph
    // numbers); version 3 of the table keeps its header alone.
    if (const auto post = tables.find("post"); post != tables.end() && post->second.size() >= 32) {
        post->second.truncate(32);
        Patch(post->second, 0, 0x00030000u, 4);
    }
    Patch(head, 50, 1, 2);  // indexToLocFormat: long offsets
    Patch(head, 8, 0, 4);   // checkSumAdjustment, computed below

    std::vector<std::string> tags;
    // The map is sorted by tag, which gives the ascending order the table directory requires.
    for (const auto& [tag, data] : tables)
        if (kKept.count(tag))
            tags.push_back(tag);
    QByteArray out;
    out += file.left(4);
    const auto count = std::uint32_t(tags.size());
    std::uint32_t power = 1, log2 = 0;
    // Finds the largest power of two within count for the directory's search fields. For 13 tables
    // that is 8, log2 is 3, and the fields are 128, 3 and 208 - 128 = 80.
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    Put(out, count, 2);
    Put(out, power * 16, 2);
    Put(out, log2, 2);
    Put(out, count * 16 - power * 16, 2);
    qsizetype offset = 12 + 16 * qsizetype(count);
    qsizetype headOffset = 0;
    QByteArray body;
    for (const std::string& tag : tags) {
        const QByteArray& data = tables[tag];
        out += QByteArray::fromStdString(tag);
        Put(out, CheckSum(data), 4);
        Put(out, std::uint32_t(offset + body.size()), 4);
        // The directory holds the true length; the padding below only brings the next table to a
        // multiple of 4.
        Put(out, std::uint32_t(data.size()), 4);
        if (tag == "head")
            headOffset = offset + body.size();
        body += data;
        while (body.size() % 4)
            body.append('\0');
    }
    out += body;
    // The sum is taken while the adjustment field is still 0; storing the difference makes the
    // whole file add up to 0xB1B0AFBA. The checksum of head in the directory stays the one
    // computed with 0.
    Patch(out, headOffset + 8, 0xB1B0AFBAu - CheckSum(out), 4);
    return out;
}

std::string SubsetTag(const QByteArray& subset)
{
    // A 32-bit FNV-1a hash over the bytes, so the same subset gets the same tag each time.
    std::uint32_t hash = 2166136261u;
    for (const char byte : subset)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        // Takes base-26 digits, lowest first: a hash of 27 would give "BBAAAA". Six capitals and a
        // plus sign are the form PDF asks of a subset font's name.
        tag += char('A' + hash % 26);
        hash /= 26;
    }
    return tag + "+";
}

} // namespace tavix::ui
