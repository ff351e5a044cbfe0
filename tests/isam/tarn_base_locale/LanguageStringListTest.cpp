// The locale-sorted string list: sorting, exact and prefix search, and the
// duplicate rules of ordered insertion.
#include "LocaleTestSupport.h"

#include "isam/base/LanguageStringList.h"
#include "platform/sys/Exception.h"

using namespace tarn;
using namespace tarn::testing;

// Sorts short word lists under German, Spanish and English rules and checks the index that
// searching and inserting give back. The inherited fixture starts the base library before a test
// and shuts it down afterwards, so the comparisons run with it started. Language and sort order
// are set before a list is sorted or made self-sorting, because they decide which words are equal
// and where a word belongs.
class TarnBaseLocaleStringList : public TarnBaseLocaleFixture {
protected:
    TLanguageStringList German(uint16_t sort, std::initializer_list<const char*> words)
    {
        TLanguageStringList list;
        list.LanguageId = 0x0407;
        list.SortId = sort;
        for (const char* word : words)
            list.Add(InLanguage(0x0407, word));
        list.Sort();
        return list;
    }
};

TEST_F(TarnBaseLocaleStringList, FindIsCaseInsensitiveUnderTheLanguage)
{
    // Sorted, the list is Bauer, Mueller, Schmidt, Zander. A failed Find still sets the index, to
    // the place where the word would go: 1 for Meier, and 4, the count, for Zz.
    TLanguageStringList list = German(0, {"Schmidt", "Mueller", "Bauer", "Zander"});
    int index = -1;
    EXPECT_TRUE(list.Find("MUELLER", index));
    EXPECT_EQ(list.Strings(index), "Mueller");
    EXPECT_FALSE(list.Find("Meier", index));
    EXPECT_EQ(index, 1); // between Bauer and Mueller
    EXPECT_FALSE(list.Find("Zz", index));
    EXPECT_EQ(index, 4);

    TLanguageStringList phoneBook = German(1, {"Schmidt", "Mueller", "Bauer"});
    EXPECT_TRUE(phoneBook.Find(InLanguage(0x0407, "MÜLLER"), index));
    EXPECT_EQ(phoneBook.Strings(index), "Mueller");
}

TEST_F(TarnBaseLocaleStringList, AcceptedDuplicatesAreFoundFromTheFirst)
{
    TLanguageStringList list = German(1, {"Bauer", "Mueller", "Müller", "MUELLER", "Zander", "Adam"});
    for (TDuplicates duplicates : {TDuplicates::dupAccept, TDuplicates::dupIgnore}) {
        list.Duplicates = duplicates;
        int index = -1;
        ASSERT_TRUE(list.Find("mueller", index));
        // Adam and Bauer take 0 and 1, the three equal spellings 2 to 4. Only dupAccept promises
        // the first of them; otherwise a hit anywhere in that run will do.
        if (duplicates == TDuplicates::dupAccept) {
            EXPECT_EQ(index, 2);
        }
        EXPECT_GE(index, 2);
        EXPECT_LE(index, 4);
    }
}

TEST_F(TarnBaseLocaleStringList, SortedListsInsertInOrderAndApplyTheDuplicateRule)
{
    TLanguageStringList list;
    list.LanguageId = 0x040A; // traditional Spanish
    list.SetSorted(true);
    for (const char* word : {"llama", "luna", "chico", "cuna", "lzar"})
        list.Add(word);
    ASSERT_EQ(list.Count(), 5);
    // Here ch and ll are letters of their own after c and l, so chico follows cuna and llama
    // follows lzar.
    const char* expected[] = {"cuna", "chico", "luna", "lzar", "llama"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Strings(i), expected[i]);

    EXPECT_EQ(list.Add("LUNA"), 2); // ignored: the existing item's index
    EXPECT_EQ(list.Count(), 5);
    list.Duplicates = TDuplicates::dupError;
    EXPECT_THROW(list.Add("Luna"), tavix::sys::Exception);
    list.Duplicates = TDuplicates::dupAccept;
    // An accepted duplicate goes in front of its equal: the new item takes index 2.
    EXPECT_EQ(list.AddObject("LUNA", 7), 2);
    EXPECT_EQ(list.Objects(2), 7);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.IndexOf("Chico"), 1);
    EXPECT_EQ(list.IndexOf("ch"), -1);
}

TEST_F(TarnBaseLocaleStringList, FindPartialFindsTheWordsWithAPrefix)
{
    TLanguageStringList list;
    list.LanguageId = 0x0409;
    list.Duplicates = TDuplicates::dupAccept;
    for (const char* word : {"cat", "catalog", "category", "cattle", "dog", "car", "Cato"})
        list.Add(word);
    list.Sort(); // car cat catalog category Cato cattle dog

    int index = 0;
    ASSERT_TRUE(list.FindPartial("CAT", index, 3));
    EXPECT_EQ(list.Strings(index), "cat");
    int next = index + 1;
    // Three characters are compared, so the x of catx plays no part.
    ASSERT_TRUE(list.FindPartial("catx", next, 3));
    EXPECT_EQ(list.Strings(next), "catalog");

    index = 0;
    // The index stops at the first word above the prefix: cattle still counts as cat, below cau,
    // so dog is reached.
    EXPECT_FALSE(list.FindPartial("cau", index, 3));
    EXPECT_EQ(list.Strings(index), "dog");

    // The search starts at the given index: nothing before it is found.
    index = 6;
    EXPECT_FALSE(list.FindPartial("cat", index, 3));
    EXPECT_EQ(index, 6);
}

TEST_F(TarnBaseLocaleStringList, BadIndexesRaiseInsteadOfReadingOutside)
{
    TLanguageStringList list;
    list.Add("one");
    EXPECT_THROW(list.Strings(1), tavix::sys::Exception);
    EXPECT_THROW(list.Delete(-1), tavix::sys::Exception);
    EXPECT_THROW(list.Insert(2, "x"), tavix::sys::Exception);
    // An index equal to the count appends; one beyond it raises.
    list.Insert(1, "two");
    EXPECT_EQ(list.Strings(1), "two");
}
