// The full-text word splitter in listing and counting mode, the default
// index parameters and the character-set texts.
#include "LocaleTestSupport.h"

#include "isam/base/WordSplitter.h"

using namespace tarn;
using namespace tarn::testing;

namespace {

// "word@position" or "word#count" for each item, joined by blanks.
std::string Listed(const TLanguageStringList& list, char marker)
{
    // An empty list gives an empty text, which is what the cases without words expect.
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (i ? " " : "") + list.Strings(i) + marker + std::to_string(list.Objects(i));
    return text;
}

std::string Split(const std::string& text, bool counting, bool search, uint16_t language = 0)
{
    TLanguageStringList list;
    list.LanguageId = language;
    list.Add("stale"); // the splitter starts from an empty list
    // The same list carries both results: its Objects hold byte positions in listing mode and
    // occurrence counts in counting mode, so the marker chosen below must follow the counting
    // flag.
    SplitTextWords(text.data(), text.size(), list, DefaultSpaceChars(), DefaultIncludeChars(), counting, search);
    return Listed(list, counting ? '#' : '@');
}

} // namespace

class TarnBaseLocaleWordSplitter : public TarnBaseLocaleFixture {};

TEST_F(TarnBaseLocaleWordSplitter, SplitsWithTheDefaultSets)
{
    // Expected positions are zero-based offsets into the source text, not into the cleaned words.
    // In "The cat's hat" the dropped apostrophe still takes up offset 7, so "cats" starts at 4 and
    // "hat" at 10.
    struct TCase {
        const char* Name;
        std::string Text;
        bool Counting;
        bool Search;
        std::string Expected;
    };
    // Ten characters more than a word may keep. The cut ones still count towards positions: the
    // blank is at 70, so "y" is expected at 71.
    const std::string seventy(70, 'x');
    const TCase cases[] = {
        {"apostrophe joins", "The cat's hat", false, false, "The@0 cats@4 hat@10"},
        {"separators end words", "a+b,c-d.e/f:g;h<i=j>k\\l`m*n", false, false,
         "a@0 b@2 c@4 d@6 e@8 f@10 g@12 h@14 i@16 j@18 k@20 l@22 m@24 n@26"},
        {"controls and blanks", "\tone\r\ntwo  three\x01", false, false, "one@1 two@6 three@11"},
        {"dropped characters keep the word open", "(ab)!c \"d\"", false, false, "abc@1 d@8"},
        {"leading drop moves the start", "'quoted' word", false, false, "quoted@1 word@9"},
        {"digits, underscore and high bytes; 255 is none", "x_1 2024 caf\xE9 \xFFok", false, false,
         "x_1@0 2024@4 caf\xE9@9 ok@15"},
        {"long words are cut to 60", seventy + " y", false, false, std::string(60, 'x') + "@0 y@71"},
        {"wildcard only in search mode", "data* *base", false, false, "data@0 base@7"},
        {"wildcard in search mode", "data* *base", false, true, "data*@0 *base@6"},
        {"empty text", "", false, false, ""},
        {"only separators", " ,;. ", false, false, ""},
        {"counting: once each in locale order, case ignored", "the cat The CAT dog the", true, false,
         "cat#2 dog#1 the#3"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Split(c.Text, c.Counting, c.Search), c.Expected) << c.Name;
}

TEST_F(TarnBaseLocaleWordSplitter, CountingUsesTheListLanguage)
{
    // German phone book: "Müller" and "Mueller" are one word.
    const std::string text = InLanguage(0x0407, "Müller Mueller Maier");
    // Built here rather than through Split, which sets a language but no SortId.
    TLanguageStringList list;
    list.LanguageId = 0x0407;
    // Sort 1 of German is the phone book order, where "ü" compares as "ue". Under it "Maier" comes
    // first and the merged word lands at index 1 with count 2.
    list.SortId = 1;
    SplitTextWords(text.data(), text.size(), list, DefaultSpaceChars(), DefaultIncludeChars(), true, false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Maier");
    EXPECT_EQ(list.Objects(1), 2);
}

TEST_F(TarnBaseLocaleWordSplitter, CountsStopAt65535)
{
    // Five occurrences more than a 16-bit count can hold. A count that wrapped would end at 4
    // instead of staying at 65535.
    std::string text;
    for (int i = 0; i < 65540; ++i)
        text += "w ";
    TLanguageStringList list;
    SplitTextWords(text.data(), text.size(), list, DefaultSpaceChars(), DefaultIncludeChars(), true, false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Objects(0), 65535);
}

TEST_F(TarnBaseLocaleWordSplitter, DefaultParametersAndCharSetTexts)
{
    TLanguageStringList stopWords;
    // Must be gone after loading: if it were kept, the count would be 23.
    stopWords.Add("old");
    TCharSet space, include;
    LoadDefaultTextIndexParams(stopWords, space, include);
    ASSERT_EQ(stopWords.Count(), 22);
    EXPECT_EQ(stopWords.Strings(0), "A");
    EXPECT_EQ(stopWords.Strings(13), "THE");
    EXPECT_EQ(stopWords.Strings(21), "WILL");
    EXPECT_GE(stopWords.Capacity(), 22);

    // Built in ascending character code, the order in which CharSetToText lists a set. The loop
    // starts at 1, so character 0 is not in the expected set.
    std::string expectedSpace;
    for (int c = 1; c <= 32; ++c)
        expectedSpace += static_cast<char>(c);
    expectedSpace += "*+,-./:;<=>\\`";
    EXPECT_EQ(CharSetToText(space), expectedSpace);

    const std::string includeText = CharSetToText(include);
    // Digits, capitals, underscore, small letters and the 127 codes from 0x80 to 0xFE, 190 in all.
    EXPECT_EQ(includeText.size(), 10u + 26 + 1 + 26 + 127);
    EXPECT_EQ(includeText.substr(0, 11), "0123456789A");
    EXPECT_EQ(includeText.back(), '\xFE');
    EXPECT_EQ(include.Contains('_'), true);
    EXPECT_EQ(include.Contains(0xFF), false);
    // The apostrophe is in neither set, so the splitter drops it without ending the word, as in
    // "cat's" giving "cats".
    EXPECT_EQ(include.Contains('\''), false);

    // Both sets must survive the trip through text unchanged.
    EXPECT_EQ(TextToCharSet(CharSetToText(include)), include);
    EXPECT_EQ(TextToCharSet(expectedSpace), space);
    // Bit c of byte c div 8, as the index stores the set.
    EXPECT_EQ(TextToCharSet("\x09").Bytes[1], 0x02);
}
