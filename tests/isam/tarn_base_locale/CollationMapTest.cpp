// Collation order maps and locale sorting over every table language: the map
// must agree with one-character comparison, and sorting must not depend on
// the order the strings came in.
#include "LocaleTestSupport.h"

#include "isam/base/CollationMap.h"
#include "isam/base/LanguageStringList.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/TableLanguages.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>

using namespace tarn;
using namespace tarn::testing;

namespace {

// The table languages, each with the sort orders it offers.
std::vector<std::pair<uint16_t, uint16_t>> TableCollations()
{
    std::vector<std::pair<uint16_t, uint16_t>> collations;
    for (const TTableLanguage& language : TableLanguageList()) {
        collations.emplace_back(language.LanguageId, 0);
        if (IsKnownSortId(language.LanguageId, SortIdGermanPhoneBook))
            collations.emplace_back(language.LanguageId, SortIdGermanPhoneBook);
    }
    return collations;
}

// One-character comparison as the keys see it: case-sensitive, whole texts.
TCompareResult CompareOneChar(uint16_t language, uint16_t sort, uint8_t a, uint8_t b)
{
    const char first[2] = {static_cast<char>(a), 0};
    const char second[2] = {static_cast<char>(b), 0};
    return CompareTextWithLocale(language, sort, first, second, 0, false);
}

std::string Hex(uint16_t language, uint16_t sort)
{
    char text[32];
    std::snprintf(text, sizeof text, "language 0x%04X sort %u", language, sort);
    return text;
}

} // namespace

class TarnBaseLocaleCharMap : public TarnBaseLocaleFixture {};

TEST_F(TarnBaseLocaleCharMap, EveryTableLanguageIsInstalled)
{
    const auto collations = TableCollations();
    EXPECT_EQ(collations.size(), TableLanguageCount + 5); // the German ones twice
    for (const auto& [language, sort] : collations) {
        EXPECT_TRUE(LocaleInstalled(MakeLocaleId(language, sort))) << Hex(language, sort);
        EXPECT_NE(LanguageCodePage(language), 0) << Hex(language, sort);
    }
}

TEST_F(TarnBaseLocaleCharMap, LanguageZeroIsTheIdentityAndIsBuiltOnce)
{
    uint8_t map[256];
    GetLanguageCharMap(0, 0, map);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(map[k], k);
    EXPECT_EQ(LanguageCharMaps().Count(), 1u);
    GetLanguageCharMap(0, 0, map);
    GetLanguageCharMap(0x0407, 1, map);
    GetLanguageCharMap(0x0407, 1, map);
    EXPECT_EQ(LanguageCharMaps().Count(), 2u);
}

// Every pair of positions agrees with the comparison (so it is a true order,
// not just one whose neighbours agree), and bytes that compare equal stand
// in byte order, so every process builds the same map.
TEST_F(TarnBaseLocaleCharMap, MapAgreesWithSingleCharacterComparisonForEveryLanguage)
{
    for (const auto& [language, sort] : TableCollations()) {
        SCOPED_TRACE(Hex(language, sort));
        uint8_t map[256];
        GetLanguageCharMap(language, sort, map);
        std::vector<bool> seen(256);
        for (int k = 0; k < 256; ++k)
            seen[map[k]] = true;
        ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 256) << "not a permutation";
        int failures = 0;
        for (int i = 0; i < 256 && failures < 5; ++i)
            for (int j = i + 1; j < 256 && failures < 5; ++j) {
                const TCompareResult result = CompareOneChar(language, sort, map[i], map[j]);
                if (result == TCompareResult::cmpGreater || (result == TCompareResult::cmpEqual && map[i] > map[j])) {
                    ADD_FAILURE() << "positions " << i << " and " << j << ": bytes " << int(map[i]) << ", "
                                  << int(map[j]);
                    ++failures;
                }
                if (language != 0 && j == i + 1) {
                    EXPECT_EQ(result, CompareCharPairWithLocale(language, sort, static_cast<char>(map[i]),
                                                                static_cast<char>(map[j])));
                }
            }
        uint8_t rebuilt[256];
        TLanguageCharMapsList::BuildCharMap(language, sort, rebuilt);
        EXPECT_TRUE(std::equal(map, map + 256, rebuilt));
    }
}

TEST_F(TarnBaseLocaleCharMap, MapsOfSomeLanguagesPlaceTheirOwnLetters)
{
    struct TCase {
        uint16_t Language;
        uint16_t Sort;
        const char* Lower; // sorts before Higher
        const char* Higher;
    };
    const TCase cases[] = {
        {0x041D, 0, "z", "å"}, {0x041D, 0, "å", "ä"}, {0x041D, 0, "ä", "ö"}, {0x0405, 0, "c", "č"},
        {0x0405, 0, "č", "d"}, {0x041F, 0, "h", "ı"}, {0x041F, 0, "ı", "i"}, {0x0419, 0, "а", "я"},
        {0x0409, 0, "a", "B"},
    };
    for (const TCase& c : cases) {
        uint8_t map[256];
        GetLanguageCharMap(c.Language, c.Sort, map);
        const auto lower = static_cast<uint8_t>(InLanguage(c.Language, c.Lower)[0]);
        const auto higher = static_cast<uint8_t>(InLanguage(c.Language, c.Higher)[0]);
        const auto position = [&](uint8_t byte) { return std::find(map, map + 256, byte) - map; };
        EXPECT_LT(position(lower), position(higher)) << c.Lower << " before " << c.Higher;
    }
}

TEST_F(TarnBaseLocaleCharMap, ConcurrentFirstUseBuildsOneMap)
{
    std::vector<std::thread> threads;
    std::vector<std::array<uint8_t, 256>> maps(8);
    for (auto& map : maps)
        threads.emplace_back([&map] { GetLanguageCharMap(0x0405, 0, map.data()); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(LanguageCharMaps().Count(), 1u);
    for (const auto& map : maps)
        EXPECT_EQ(map, maps[0]);
}

// 1,000 random strings of random bytes, sorted from two different starting
// orders: the sorted lists must agree item by item up to equal items, and
// with ties broken by the bytes they must be identical, which fails when the
// comparison is not a consistent order.
TEST_F(TarnBaseLocaleCharMap, SortingRandomStringsIsDeterministicForEveryLanguage)
{
    std::mt19937 random(20261212);
    for (const auto& [language, sort] : TableCollations()) {
        SCOPED_TRACE(Hex(language, sort));
        std::uniform_int_distribution<int> length(0, 10), byte(1, 255);
        std::vector<std::string> strings(1000);
        for (std::string& text : strings) {
            text.resize(static_cast<size_t>(length(random)));
            for (char& c : text)
                c = static_cast<char>(byte(random));
        }
        TLanguageStringList first, second;
        for (TLanguageStringList* list : {&first, &second}) {
            list->LanguageId = language;
            list->SortId = sort;
        }
        for (const std::string& text : strings)
            first.Add(text);
        std::shuffle(strings.begin(), strings.end(), random);
        for (const std::string& text : strings)
            second.Add(text);
        first.Sort();
        second.Sort();
        for (int i = 0; i < first.Count(); ++i) {
            ASSERT_EQ(CompareLanguageStrings(language, sort, first.Strings(i), second.Strings(i)), 0) << "item " << i;
            if (i > 0) {
                ASSERT_LE(CompareLanguageStrings(language, sort, first.Strings(i - 1), first.Strings(i)), 0);
            }
        }

        const auto totalOrder = [language = language, sort = sort](const std::string& a, const std::string& b) {
            const int result = CompareLanguageStrings(language, sort, a, b);
            return result != 0 ? result < 0 : a < b;
        };
        std::vector<std::string> once = strings;
        std::sort(once.begin(), once.end(), totalOrder);
        std::shuffle(strings.begin(), strings.end(), random);
        std::sort(strings.begin(), strings.end(), totalOrder);
        ASSERT_EQ(once, strings);
    }
}
