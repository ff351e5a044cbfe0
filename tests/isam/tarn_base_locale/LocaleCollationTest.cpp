// Collation and casing of the table languages on ICU, against the golden
// orders and casings that make_locale_golden.py wrote from each language's
// own rules, and the recorded collator versions.
#include "LocaleTestSupport.h"

#include "isam/base/LanguageStringList.h"
#include "isam/base/LocaleCollation.h"
#include "isam/base/LocaleCompare.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace tarn;
using namespace tarn::testing;

namespace {

// Compares sorting, comparison, casing and collator versions with golden text files and with small
// hand-picked cases. A golden order is read into groups of words that compare equal; its words are
// converted from UTF-8 to the language's code page, sorted there, and looked up again by their
// bytes to find the group they came from. Most tests rely on the fixture for start-up and
// shut-down, while the start-up test makes those calls itself to see the services come and go. A
// change in ICU's rules therefore shows up as a misplaced word or a changed version.
struct TGoldenOrder {
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    std::vector<std::vector<std::string>> Groups; // UTF-8, lowest first
};

// Text without the separator comes back as one part, and a separator at the end gives an empty
// last part, so the result is never empty.
std::vector<std::string> SplitOn(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<TGoldenOrder> ReadGoldenOrders()
{
    std::vector<TGoldenOrder> orders;
    std::istringstream in(ReadLocaleGolden("orders.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        unsigned language = 0, sort = 0;
        // A heading opens a new order; a line that does not scan as one is a group of equal words.
        // The file must therefore have a heading before its first group, since groups go to the
        // last order opened.
        if (std::sscanf(line.c_str(), "language 0x%x sort %u", &language, &sort) == 2) {
            orders.push_back({static_cast<uint16_t>(language), static_cast<uint16_t>(sort), {}});
        } else {
            orders.back().Groups.push_back(SplitOn(line, " = "));
        }
    }
    return orders;
}

std::string Describe(uint16_t language, uint16_t sort)
{
    // The longest text, with a five-digit sort, takes 26 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "language 0x%04X sort %u", language, sort);
    return text;
}

} // namespace

class TarnBaseLocaleCollation : public TarnBaseLocaleFixture {};

// Every word sorted under the language must land in its group's place, and
// neighbours compare equal exactly when the golden file groups them.
TEST_F(TarnBaseLocaleCollation, SortedWordListsMatchTheGoldenOrders)
{
    const std::vector<TGoldenOrder> orders = ReadGoldenOrders();
    ASSERT_EQ(orders.size(), 9u);
    for (const TGoldenOrder& order : orders) {
        SCOPED_TRACE(Describe(order.LanguageId, order.SortId));
        std::map<std::string, size_t> groupOf; // code-page bytes -> group
        TLanguageStringList list;
        list.LanguageId = order.LanguageId;
        list.SortId = order.SortId;
        // Groups go in highest first, so a sort that moved nothing would leave the list backwards
        // and be noticed.
        for (auto group = order.Groups.rbegin(); group != order.Groups.rend(); ++group)
            for (const std::string& word : *group) {
                // The distance to rend turns the reverse position into the forward one: of three
                // groups, the first visited gets 3 - 0 - 1 = 2 and the last gets 0.
                groupOf[InLanguage(order.LanguageId, word)] = order.Groups.rend() - group - 1;
                list.Add(InLanguage(order.LanguageId, word));
            }
        list.Sort();
        // The map keeps one entry per byte string, so equal sizes show that no two words became
        // the same bytes and overwrote each other's group.
        ASSERT_EQ(static_cast<size_t>(list.Count()), groupOf.size());
        EXPECT_EQ(groupOf[list.Strings(0)], 0u);
        for (int i = 1; i < list.Count(); ++i) {
            const std::string& before = list.Strings(i - 1);
            const std::string& word = list.Strings(i);
            const bool sameGroup = groupOf[before] == groupOf[word];
            // Starting from group 0, a step may stay in the group or go up by one. A skipped group
            // or a step back both break this, which makes comparing neighbours enough.
            EXPECT_TRUE(sameGroup || groupOf[before] + 1 == groupOf[word])
                << FromLanguage(order.LanguageId, word) << " is out of place";
            EXPECT_EQ(CompareLanguageStrings(order.LanguageId, order.SortId, before, word), sameGroup ? 0 : -1)
                << FromLanguage(order.LanguageId, before) << " against " << FromLanguage(order.LanguageId, word);
        }
    }
}

TEST_F(TarnBaseLocaleCollation, GermanPhoneBookAndStandardOrderDifferOnUmlauts)
{
    const std::string mueller = InLanguage(0x0407, "Mueller");
    const std::string muellerUmlaut = InLanguage(0x0407, "Müller");
    // The phone book order reads ü as ue, which makes the spellings equal. The standard order
    // reads it as a plain u, so the third letters l and e decide and the umlaut form is greater.
    EXPECT_EQ(CompareTextWithLocale(0x0407, 1, muellerUmlaut.c_str(), mueller.c_str(), 0, true),
              TCompareResult::cmpEqual);
    EXPECT_EQ(CompareTextWithLocale(0x0407, 0, muellerUmlaut.c_str(), mueller.c_str(), 0, true),
              TCompareResult::cmpGreater);
    // The phone book order is offered by every German language, by no other.
    EXPECT_EQ(CompareTextWithLocale(0x0C07, 1, muellerUmlaut.c_str(), mueller.c_str(), 0, true),
              TCompareResult::cmpEqual);
    EXPECT_TRUE(LocaleInstalled(MakeLocaleId(0x1407, 1)));
    EXPECT_FALSE(LocaleInstalled(MakeLocaleId(0x0409, 1)));
}

// Accents are ignored in both comparisons; case only in the insensitive one.
TEST_F(TarnBaseLocaleCollation, CaseAndAccentStrengths)
{
    struct TCase {
        uint16_t Language;
        const char* A;
        const char* B;
        TCompareResult Sensitive;
        TCompareResult Insensitive;
    };
    const TCase cases[] = {
        {0x0409, "resume", "résumé", TCompareResult::cmpEqual, TCompareResult::cmpEqual},
        {0x0409, "abc", "ABC", TCompareResult::cmpLess, TCompareResult::cmpEqual},
        {0x0409, "abc", "ABD", TCompareResult::cmpLess, TCompareResult::cmpLess},
        {0x040C, "cote", "Côte", TCompareResult::cmpLess, TCompareResult::cmpEqual},
        {0x041F, "i", "I", TCompareResult::cmpGreater, TCompareResult::cmpGreater},
        {0x041F, "ı", "I", TCompareResult::cmpLess, TCompareResult::cmpEqual},
        {0x0419, "ёж", "Еж", TCompareResult::cmpLess, TCompareResult::cmpEqual},
        {0x041D, "a", "å", TCompareResult::cmpLess, TCompareResult::cmpLess},
    };
    for (const TCase& c : cases) {
        const std::string a = InLanguage(c.Language, c.A);
        const std::string b = InLanguage(c.Language, c.B);
        SCOPED_TRACE(std::string(c.A) + " against " + c.B);
        EXPECT_EQ(CompareTextWithLocale(c.Language, 0, a.c_str(), b.c_str(), 0, false), c.Sensitive);
        EXPECT_EQ(CompareTextWithLocale(c.Language, 0, a.c_str(), b.c_str(), 0, true), c.Insensitive);
    }
}

TEST_F(TarnBaseLocaleCollation, PrefixComparisonCountsCharactersOfEachText)
{
    const std::string chico = InLanguage(0x040A, "chico");
    EXPECT_EQ(CompareTextWithLocale(0x040A, 0, "abx", "aby", 2, false), TCompareResult::cmpEqual);
    // Fewer characters than the count are compared as they are, so the shorter text comes first. A
    // count of 0, used below, compares whole texts.
    EXPECT_EQ(CompareTextWithLocale(0x040A, 0, "ab", "abc", 3, false), TCompareResult::cmpLess);
    // One character of "chico" is "c", which sorts before the letter "ch".
    EXPECT_EQ(CompareTextWithLocale(0x040A, 0, chico.c_str(), "ch", 1, true), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareTextWithLocale(0x040A, 0, chico.c_str(), "cz", 0, true), TCompareResult::cmpGreater);
}

TEST_F(TarnBaseLocaleCollation, LongTextsCompareToTheirLastCharacter)
{
    // The 300 equal letters keep the differences far from the start; a comparison that gave up
    // early would call these texts equal.
    const std::string prefix(300, 'a');
    const std::string umlaut = prefix + InLanguage(0x0407, "Müller");
    const std::string spelled = prefix + "Mueller";
    const std::string plain = prefix + "Muller";
    EXPECT_EQ(CompareTextWithLocale(0x0407, 1, umlaut.c_str(), spelled.c_str(), 0, true), TCompareResult::cmpEqual);
    // Read as ue, the umlaut puts e against the l of Muller and is less. With a count of 301 the
    // texts end at the M, before they differ.
    EXPECT_EQ(CompareTextWithLocale(0x0407, 1, umlaut.c_str(), plain.c_str(), 0, true), TCompareResult::cmpLess);
    EXPECT_EQ(CompareTextWithLocale(0x0407, 1, umlaut.c_str(), plain.c_str(), 301, true), TCompareResult::cmpEqual);
}

// Each thread compares with collators of its own; threads sorting at once
// must get the order one thread gets.
TEST_F(TarnBaseLocaleCollation, ThreadsSortingAtOnceAgree)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(32, 255);
    std::vector<std::string> words(2000);
    for (std::string& word : words)
        for (int i = 0; i < 6; ++i)
            word += static_cast<char>(byte(random));
    // Each call sorts a copy of its own, so the threads share nothing but the words, which are
    // only read.
    const auto sorted = [&words] {
        std::vector<std::string> copy = words;
        std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            const int result = CompareLanguageStrings(0x0407, 1, a, b);
            // Breaking ties by bytes leaves one possible result; without it, words that compare
            // equal could stand in either order.
            return result != 0 ? result < 0 : a < b;
        });
        return copy;
    };
    // The slots exist before a thread starts, so the references the threads write through stay
    // valid.
    std::vector<std::vector<std::string>> results(6);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &sorted] { result = sorted(); });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> expected = sorted();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

// Casing maps byte for byte within the code page; the golden texts hold the
// Turkish dotted and dotless i, the German sharp s that keeps its length and
// letters whose partner the page lacks.
TEST_F(TarnBaseLocaleCollation, CasingMatchesTheGoldenTexts)
{
    std::istringstream in(ReadLocaleGolden("casing.txt"));
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        unsigned language = 0;
        char which[8] = {};
        // The scan stores in consumed where the text begins. %n does not add to the returned
        // count, hence 2, and the blank before it skips the spaces after the keyword.
        int consumed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "0x%x %7s %n", &language, which, &consumed), 2) << line;
        const std::vector<std::string> parts = SplitOn(line.substr(consumed), " => ");
        ASSERT_EQ(parts.size(), 2u) << line;
        const auto id = static_cast<uint16_t>(language);
        std::string text = InLanguage(id, parts[0]);
        const size_t length = text.size();
        if (std::string(which) == "upper")
            UpperCaseWithLocale(id, 0, text);
        else
            LowerCaseWithLocale(id, 0, text);
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(FromLanguage(id, text), parts[1]) << line;
        ++checked;
    }
    // A golden file holding nothing but comments would otherwise pass without a single casing
    // checked.
    EXPECT_GT(checked, 0);
}

// Languages on Windows-1252 derive their case tables from ICU; they must
// agree with the fixed table of language 0 byte for byte.
TEST_F(TarnBaseLocaleCollation, WesternCaseTablesAgreeWithLanguageZero)
{
    for (uint16_t language : {uint16_t(0x0409), uint16_t(0x0407), uint16_t(0x040C), uint16_t(0x041D)}) {
        const uint8_t* upper = UpperCaseTable(language, 0);
        const uint8_t* lower = LowerCaseTable(language, 0);
        for (int c = 0; c < 256; ++c) {
            EXPECT_EQ(upper[c], UpperCaseChar1252(static_cast<uint8_t>(c))) << language << " byte " << c;
            EXPECT_EQ(lower[c], LowerCaseChar1252(static_cast<uint8_t>(c))) << language << " byte " << c;
        }
    }
}

TEST_F(TarnBaseLocaleCollation, UnknownLanguagesAreNotInstalledAndKeepByteOrder)
{
    EXPECT_TRUE(LocaleInstalled(0));
    EXPECT_TRUE(LocaleInstalled(0x0419));
    EXPECT_FALSE(LocaleInstalled(0x7777));
    EXPECT_FALSE(LocaleInstalled(MakeLocaleId(0x0419, 5)));
    // With case ignored, the third letters decide. With case kept, the byte of a (0x61) is above
    // that of B (0x42), the reverse of a dictionary.
    EXPECT_EQ(CompareTextWithLocale(0x7777, 0, "abc", "ABD", 0, true), TCompareResult::cmpLess);
    EXPECT_EQ(CompareTextWithLocale(0x7777, 0, "a", "B", 0, false), TCompareResult::cmpGreater);
    // Casing still works for an unknown language, including the Windows-1252 pair é (0xE9) and É
    // (0xC9).
    std::string text = "abc\xE9";
    UpperCaseWithLocale(0x7777, 0, text);
    EXPECT_EQ(text, "ABC\xC9");
}

// A plain TEST, because the fixture would start the library before the body and shut it down again
// after the body had already done so.
TEST(TarnBaseLocaleStartup, ShutDownRemovesTheServicesItInstalled)
{
    const std::string a = InLanguage(0x0407, "Müller");
    const std::string b = InLanguage(0x0407, "Mueller");
    InitBaseLibrary();
    EXPECT_EQ(InstalledLocaleServices(), &IcuLocaleServices());
    EXPECT_EQ(CompareTextWithLocale(0x0407, 1, a.c_str(), b.c_str(), 0, true), TCompareResult::cmpEqual);
    DoneBaseLibrary();
    EXPECT_EQ(InstalledLocaleServices(), nullptr);
}

// An ICU upgrade can move characters; index pages built under the old order
// would then be searched under the new one. The versions recorded here make
// such an upgrade fail this test until the orders are checked and the file
// is made again.
TEST_F(TarnBaseLocaleCollation, CollatorVersionsMatchTheRecordedOnes)
{
    std::map<std::pair<unsigned, unsigned>, std::string> recorded;
    std::istringstream in(ReadLocaleGolden("collator-versions.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        unsigned language = 0, sort = 0;
        // The widths 63 and 31 in the scan leave room for the terminators.
        char tag[64] = {}, version[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "0x%x %u %63s %31s", &language, &sort, tag, version), 4) << line;
        EXPECT_EQ(CollationLanguageTag(static_cast<uint16_t>(language), static_cast<uint16_t>(sort)), tag);
        recorded[{language, sort}] = version;
    }
    size_t expectedRows = 0;
    for (const TLocaleEntry& entry : LocaleEntries())
        for (uint16_t sort : {uint16_t(0), SortIdGermanPhoneBook}) {
            // Table languages without a phone book order have just the row for sort 0.
            if (!IsKnownSortId(entry.LanguageId, sort))
                continue;
            ++expectedRows;
            SCOPED_TRACE(Describe(entry.LanguageId, sort));
            auto found = recorded.find({entry.LanguageId, sort});
            ASSERT_NE(found, recorded.end()) << "no recorded version; run make_locale_golden.py";
            EXPECT_EQ(CollatorVersion(entry.LanguageId, sort), found->second)
                << "the ICU collation changed: check the orders, then run make_locale_golden.py";
        }
    // The loop finds languages that lack a recorded version; the sizes also show recorded rows
    // whose language or sort is no longer in the table.
    EXPECT_EQ(recorded.size(), expectedRows);
}
