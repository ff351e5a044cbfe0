// Collation order maps: for a table language and sort id, the 256 byte values
// in the order the locale sorts them. Cursors take a collation's lowest and
// highest characters from them and step from a character to its neighbours.
#pragma once

#include "isam/base/CriticalSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarn {

using TCharMap = std::array<uint8_t, 256>;

// Byte k of Map is the byte value that sorts k-th.
struct CharMapEntry {
    uint16_t LanguageId;
    uint16_t SortId;
    TCharMap Map;
};

// The process-wide cache. Maps are added, never removed, until shut-down.
class TLanguageCharMapsList {
public:
    TLanguageCharMapsList();
    TLanguageCharMapsList(const TLanguageCharMapsList&) = delete;
    TLanguageCharMapsList& operator=(const TLanguageCharMapsList&) = delete;

    // Copies the map out, building and caching it on first use. The whole
    // lookup and build runs under Lock, so a map is built once.
    void GetCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer);
    // Language 0 is the identity; any other language sorts the bytes with
    // the one-character locale comparison, equal bytes in ascending order,
    // so every build gives the same map.
    static void BuildCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer);
    void Clear();
    void BeginAccess() { EnterSection(Lock); }
    void EndAccess() { LeaveSection(Lock); }
    size_t Count();

    std::vector<CharMapEntry> Maps;
    TCriticalSection Lock;
};

TLanguageCharMapsList& LanguageCharMaps();

// Copies the map of the language and sort id into the 256-byte buffer.
void GetLanguageCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer);

} // namespace tarn
