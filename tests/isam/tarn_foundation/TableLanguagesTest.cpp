// The table-language list: 99 languages in their fixed order with their
// Windows ids, look-ups by name and id, and the sort orders per language.
#include "isam/base/LocaleCompare.h"
#include "isam/engine/TableLanguages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace tarn;

// Pins the list by position as well as by content, because the tests below and the look-ups use
// indexes. An entry inserted in the middle would shift every later one.
TEST(TarnFoundationTableLanguages, NinetyNineLanguagesWithDistinctWindowsIds)
{
    const auto& list = TableLanguageList();
    ASSERT_EQ(list.size(), 99u);
    std::set<uint16_t> ids;
    std::set<std::string> names;
    for (const TTableLanguage& language : list) {
        // insert reports false in second for a value already present, so a duplicate id or name
        // fails with the name of its language.
        EXPECT_TRUE(ids.insert(language.LanguageId).second) << language.Name;
        EXPECT_TRUE(names.insert(language.Name).second) << language.Name;
        // Every id is a Windows language id: sub-language above bit 10.
        EXPECT_EQ(MakeLanguageId(language.LanguageId & 0x3FF, language.LanguageId >> 10), language.LanguageId);
    }
    // Spot checks at both ends of the list, around the German block and at scattered places
    // between; the id 0x0C07, for example, is primary language 7 with sub-language 3.
    struct Case { size_t index; const char* name; uint16_t id; };
    const Case cases[] = {
        {0, "ANSI Standard", 0x0000},        {1, "Afrikaans", 0x0436},
        {3, "Arabic (Saudi Arabia)", 0x0401}, {18, "Arabic (Qatar)", 0x4001},
        {28, "English (USA)", 0x0409},       {29, "English (UK)", 0x0809},
        {47, "French (Luxembourg)", 0x140C}, {48, "German (Standard)", 0x0407},
        {49, "German (Swiss)", 0x0807},      {50, "German (Austrian)", 0x0C07},
        {51, "German (Luxembourg)", 0x1007}, {52, "German (Liechtenstein)", 0x1407},
        {53, "Greek", 0x0408},               {65, "Portuguese (Standard)", 0x0816},
        {66, "Portuguese (Brazilian)", 0x0416}, {92, "Spanish (Puerto Rico)", 0x500A},
        {97, "Ukranian", 0x0422},            {98, "Vietnamese", 0x042A},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(list[c.index].Name, c.name) << c.index;
        EXPECT_EQ(list[c.index].LanguageId, c.id) << c.index;
    }
    // The German entries are exactly the languages with primary language 7.
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ((list[i].LanguageId & 0x3FF) == 0x07, i >= 48 && i <= 52) << list[i].Name;
}

TEST(TarnFoundationTableLanguages, NamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(LanguageIdFromName("german (swiss)"), 0x0807);
    EXPECT_EQ(LanguageIdFromName("SPANISH (MODERN)"), 0x0C0A);
    // An unknown name yields 0, which is also the id of ANSI Standard. A caller that has to tell
    // the two apart must ask IsLanguageName.
    EXPECT_EQ(LanguageIdFromName("Klingon"), 0);
    EXPECT_EQ(LanguageIdFromName("ANSI Standard"), 0);
    EXPECT_TRUE(IsLanguageName("ANSI Standard"));
    EXPECT_TRUE(IsLanguageName("thai"));
    EXPECT_FALSE(IsLanguageName("Klingon"));
    EXPECT_FALSE(IsLanguageName(" Thai")); // names are not trimmed
    EXPECT_FALSE(IsLanguageName("Thai "));
    // The whole name has to match; the start of German (Swiss) is not enough.
    EXPECT_FALSE(IsLanguageName("German"));
}

TEST(TarnFoundationTableLanguages, IndexesOfIds)
{
    EXPECT_EQ(LanguageIndexFromId(0x0407), 48);
    // Index 0 is a real entry, so a missing id is reported as -1 and not as 0.
    EXPECT_EQ(LanguageIndexFromId(0x0000), 0);
    EXPECT_EQ(LanguageIndexFromId(0x042A), 98);
    EXPECT_EQ(LanguageIndexFromId(0x0411), -1); // not a table language
    // The round trip holds for every entry only because no id occurs twice.
    for (size_t i = 0; i < TableLanguageList().size(); ++i)
        EXPECT_EQ(LanguageIndexFromId(TableLanguageList()[i].LanguageId), static_cast<int32_t>(i));
}

TEST(TarnFoundationTableLanguages, GermanLanguagesAloneOfferThePhoneBookOrder)
{
    struct Case { int32_t index; std::vector<std::string> orders; };
    // Indexes 47 and 53 are the direct neighbours of the German block 48 to 52. Indexes -1, the
    // answer for an unknown id, and 99, one past the end, must still give a usable list.
    const Case cases[] = {
        {48, {"Default Order", "German Phone Book Order"}},
        {50, {"Default Order", "German Phone Book Order"}},
        {52, {"Default Order", "German Phone Book Order"}},
        {47, {"Default Order"}},
        {53, {"Default Order"}},
        {0, {"Default Order"}},
        {-1, {"Default Order"}},
        {99, {"Default Order"}},
    };
    for (const Case& c : cases) {
        // The entry already in the list must be gone afterwards: the call replaces the contents
        // and does not append.
        std::vector<std::string> list = {"left over"};
        ListSortOrders(c.index, list);
        EXPECT_EQ(list, c.orders) << c.index;
    }
}

TEST(TarnFoundationTableLanguages, SortOrderNamesAndIdsPerLanguage)
{
    // The same order name is valid or not depending on the language it is asked for.
    EXPECT_FALSE(IsSortOrderName(0x0409, "German Phone Book Order"));
    EXPECT_TRUE(IsSortOrderName(0x0C07, "German Phone Book Order"));
    EXPECT_TRUE(IsSortOrderName(0x0C07, "german phone book order"));
    EXPECT_TRUE(IsSortOrderName(0x0409, "default order"));
    EXPECT_TRUE(IsSortOrderName(0x0411, "Default Order")); // unknown ids have the default order
    EXPECT_FALSE(IsSortOrderName(0x0407, "Phone Book"));

    EXPECT_EQ(SortIdFromName(0x0C07, "german phone book order"), 1);
    EXPECT_EQ(SortIdFromName(0x0C07, "Default Order"), 0);
    // A name the language does not offer gives 0, the id of the default order, so the result alone
    // does not show that the name was rejected; IsSortOrderName does.
    EXPECT_EQ(SortIdFromName(0x0409, "German Phone Book Order"), 0);
    EXPECT_EQ(SortIdFromName(0x0407, "Nonsense"), 0);
}
