// Reading the headers of the four index kinds. Multi-tag files: .MDX keeps a
// table of tags after its header, each pointing at a tag header holding the
// key expression; .CDX keeps its tags as a B-tree of tag names whose record
// numbers are the offsets of the tags' headers.

#include "platform/access/bde/IndexFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tavix::access::bde {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Has(const Bytes& b, uint64_t at, uint64_t n) { return at <= b.size() && n <= b.size() - at; }

uint32_t Le32(const Bytes& b, uint64_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, uint64_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Text up to the first NUL within `limit` bytes, trailing blanks dropped;
// empty when the file ends first, as a cut text would name a wrong key.
std::string Text(const Bytes& b, uint64_t at, uint64_t limit) {
    std::string s;
    uint64_t i = at;
    for (; i < b.size() && i < at + limit && b[i] != 0; ++i)
        s += char(b[i]);
    if (i >= b.size() && i < at + limit)
        return {};
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<TIndexTag> ReadMdx(const Bytes& b) {
    constexpr uint64_t kTagTable = 544, kMaxTags = 48;
    std::vector<TIndexTag> tags;
    if (!Has(b, 0, kTagTable))
        return tags;
    const uint64_t entryLength = b[26] ? b[26] : 32;
    const uint64_t used = std::min<uint64_t>(Le16(b, 28), kMaxTags);
    for (uint64_t i = 0; i < used; ++i) {
        const uint64_t e = kTagTable + i * entryLength;
        if (!Has(b, e, 32))
            break;
        TIndexTag tag{Text(b, e + 4, 11), {}};
        const uint64_t header = uint64_t(Le32(b, e)) * 512;
        if (Has(b, header, 24))
            tag.Key = Text(b, header + 24, 220);
        tags.push_back(tag);
    }
    return tags;
}

// The key expression of a FoxPro compact index header at `at`: its own pool
// of 512 bytes after the header's first 512.
std::string CompactKey(const Bytes& b, uint64_t at) {
    if (!Has(b, at, 1024))
        return {};
    const uint64_t length = std::min<uint64_t>(Le16(b, at + 510), 512);
    return Text(b, at + 512, length ? length : 512);
}

// The tag names and header offsets in the leaves of the tag B-tree of a
// .CDX, leftmost leaf first, then along the right siblings. A node seen
// twice ends the walk, so a looping file cannot hold it.
std::vector<TIndexTag> ReadCdx(const Bytes& b) {
    std::vector<TIndexTag> tags;
    if (!Has(b, 0, 1024))
        return tags;
    const uint64_t keyLength = Le16(b, 12);
    if (keyLength == 0 || keyLength > 240)
        return tags;
    std::set<uint64_t> seen;
    uint64_t node = Le32(b, 0);
    // Down the first entries of interior nodes to the leftmost leaf.
    while (Has(b, node, 512) && !(Le16(b, node) & 2) && seen.insert(node).second) {
        const uint64_t entry = node + 12 + keyLength + 4;   // key, record number, then the child (big-endian)
        if (Le16(b, node + 2) == 0 || !Has(b, entry, 4))
            return tags;
        node = uint64_t(b[entry]) << 24 | b[entry + 1] << 16 | b[entry + 2] << 8 | b[entry + 3];
    }
    while (node != 0xffffffffu && Has(b, node, 512) && (Le16(b, node) & 2) && seen.insert(node).second) {
        const unsigned count = Le16(b, node + 2);
        const uint32_t recordMask = Le32(b, node + 14);
        const unsigned dupMask = b[node + 18], trailMask = b[node + 19];
        const unsigned recordBits = b[node + 20], dupBits = b[node + 21];
        const unsigned entryBytes = b[node + 23];
        if (entryBytes == 0 || entryBytes > 8 || recordBits + dupBits >= 64 || uint64_t(count) * entryBytes > 488)
            return tags;
        std::string key(keyLength, ' ');
        uint64_t tail = node + 512;   // keys are packed from the node's end backwards
        for (unsigned i = 0; i < count; ++i) {
            const uint64_t info = node + 24 + uint64_t(i) * entryBytes;
            if (info + entryBytes > tail)
                return tags;
            uint64_t v = 0;
            for (unsigned k = 0; k < entryBytes; ++k)
                v |= uint64_t(b[info + k]) << (8 * k);
            const uint64_t record = v & recordMask;
            const uint64_t dup = (v >> recordBits) & dupMask;
            const uint64_t trail = (v >> (recordBits + dupBits)) & trailMask;
            if (dup + trail > keyLength)
                return tags;
            const uint64_t fresh = keyLength - dup - trail;
            if (tail < info + entryBytes + fresh)
                return tags;
            tail -= fresh;
            key = key.substr(0, dup) + std::string(b.begin() + long(tail), b.begin() + long(tail + fresh)) +
                  std::string(trail, ' ');
            std::string name = key;
            while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
            tags.push_back({name, CompactKey(b, record)});
        }
        node = Le32(b, node + 8);
    }
    return tags;
}

} // namespace

std::vector<TIndexTag> ReadIndexTags(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ext = Upper(std::filesystem::path(fileName).extension().string());
    const std::string file = std::filesystem::path(fileName).filename().string();
    if (ext == ".MDX")
        return ReadMdx(b);
    if (ext == ".CDX")
        return ReadCdx(b);
    if (ext == ".NDX")
        return {{file, Has(b, 0, 24) ? Text(b, 24, 488) : std::string()}};
    if (ext == ".IDX")
        return {{file, Has(b, 0, 16) ? Text(b, 16, 220) : std::string()}};
    return {{file, {}}};
}

} // namespace tavix::access::bde
