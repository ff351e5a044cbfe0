// Building and caching of the collation order maps.
#include "isam/base/CollationMap.h"

#include "isam/base/LocaleCompare.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tarn {

namespace {

// Space reserved up front for the cache, so the entry vector does not reallocate until more than
// 256 language and sort id pairs are held.
constexpr size_t InitialMapCapacity = 256;

} // namespace

TLanguageCharMapsList::TLanguageCharMapsList() { Maps.reserve(InitialMapCapacity); }

void TLanguageCharMapsList::GetCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer)
{
    TSectionGuard guard(Lock);
    for (const CharMapEntry& entry : Maps) {
        if (entry.LanguageId == languageId && entry.SortId == sortId) {
            std::memcpy(buffer, entry.Map.data(), entry.Map.size());
            return;
        }
    }
    // The map is built in a local entry and appended only when complete, so an exception from the
    // locale comparison leaves no half-filled map in the cache.
    CharMapEntry entry{languageId, sortId, {}};
    BuildCharMap(languageId, sortId, entry.Map.data());
    Maps.push_back(entry);
    std::memcpy(buffer, entry.Map.data(), entry.Map.size());
}

void TLanguageCharMapsList::BuildCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer)
{
    TCharMap map;
    // Starts as the identity, byte k at position k, which is already the finished map for language
    // 0 and the tie order that the stable sort keeps.
    std::iota(map.begin(), map.end(), 0);
    if (languageId != 0) {
        // Stable, so bytes the locale holds equal stay in byte order: index
        // pages written by one process are read by another.
        std::stable_sort(map.begin(), map.end(), [languageId, sortId](uint8_t a, uint8_t b) {
            // Only a strict less counts as coming before. Equal bytes must give false in both
            // directions, or the predicate would break the strict weak ordering that the sort
            // requires.
            return CompareCharPairWithLocale(languageId, sortId, static_cast<char>(a), static_cast<char>(b)) ==
                   TCompareResult::cmpLess;
        });
    }
    std::memcpy(buffer, map.data(), map.size());
}

void TLanguageCharMapsList::Clear()
{
    TSectionGuard guard(Lock);
    // Copies already handed out stay valid. The next GetCharMap for a pair builds its map again.
    Maps.clear();
}

size_t TLanguageCharMapsList::Count()
{
    TSectionGuard guard(Lock);
    return Maps.size();
}

TLanguageCharMapsList& LanguageCharMaps()
{
    // Constructed on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static TLanguageCharMapsList maps;
    return maps;
}

void GetLanguageCharMap(uint16_t languageId, uint16_t sortId, uint8_t* buffer)
{
    LanguageCharMaps().GetCharMap(languageId, sortId, buffer);
}

} // namespace tarn
