// A text's collation key groups and orders as the language compares: keys
// are equal exactly when the texts compare equal (case honoured), and
// ordered as unsigned bytes they order as the texts do, in every language
// of the locale table, language 0 and a second sort id. One key set after
// another still compares key by key, which the group keys rely on.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/LibraryStartup.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/LocaleTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

int KeyOrder(const std::string& a, const std::string& b)
{
    const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return order != 0 ? Sign(order) : Sign(int(a.size()) - int(b.size()));
}

// The pairs whose key order differs from the language's comparison.
std::string Differences(uint16_t language, uint16_t sort)
{
    const char* const texts[] = {"", "a", "A", "ab", "AB", "Ab", "\xe4" "b", "\xc4" "B", "b", "ba", "stra\xdf" "e",
                                 "STRASSE", "strasse", "x y", "x", "0", "9a", "\xe9t\xe9", "ete", "zz", "\xff"};
    std::vector<std::string> keys;
    for (const char* text : texts) {
        std::string key;
        if (!TextSortKeyWithLocale(language, sort, text, key))
            return "no key for language " + std::to_string(language);
        if (key.empty() || key.back() != '\0' || key.find('\0') != key.size() - 1)
            return "key of '" + std::string(text) + "' is not ended by its only zero byte";
        keys.push_back(key);
    }
    std::string differences;
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = 0; j < keys.size(); ++j) {
            const int compared = Sign(static_cast<int>(CompareTextWithLocale(language, sort, texts[i], texts[j], 0, false)));
            if (KeyOrder(keys[i], keys[j]) != compared)
                differences += std::to_string(language) + ": '" + texts[i] + "' vs '" + texts[j] + "'\n";
            // Followed by a second key, the order is still the first keys'
            // wherever they differ.
            if (compared != 0 && KeyOrder(keys[i] + keys[j], keys[j] + keys[i]) != compared)
                differences += std::to_string(language) + ": '" + texts[i] + "' vs '" + texts[j] + "' set\n";
        }
    return differences;
}

TEST(TarnSqlPlannerGroupingCollationKeys, KeysTieAndOrderAsTheLanguageCompares)
{
    // Without the collation services every language would be language 0.
    InitBaseLibrary();
    ASSERT_NE(InstalledLocaleServices(), nullptr);
    EXPECT_EQ(Differences(0, 0), "");
    for (const TLocaleEntry& entry : LocaleEntries())
        EXPECT_EQ(Differences(entry.LanguageId, 0), "");
    EXPECT_EQ(Differences(0x0407, SortIdGermanPhoneBook), "");
}

} // namespace
} // namespace tarn::test
