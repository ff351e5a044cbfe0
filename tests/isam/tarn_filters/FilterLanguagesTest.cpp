// Text filters in tables with a language: equality, ranges, IN, prefixes,
// UPPER and case-insensitive comparisons served by the table's indexes show
// exactly the records that record-by-record evaluation accepts, in languages
// whose collations join, split or reorder letters.
#include "isam/tarn_filters/FilterTestSupport.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/LocaleTable.h"
#include "platform/sys/CodePages.h"

#include <random>

namespace tarn::test {
namespace {

using enum TEngineDataType;

// One language under test. Id and Sort go together into the table definition and into the
// upper-casing of constants. Letters is the alphabet all words are drawn from, and Name also
// becomes the test's name.
struct TLanguageCase {
    uint16_t Id;
    uint16_t Sort;
    const char* Name;
    const char* Letters; // UTF-8
};

// The Thai text is split before "aA" because a hex escape takes in every hex digit after it:
// unsplit, \xB2 would swallow both letters.
const TLanguageCase Languages[] = {
    {0x0407, SortIdGermanPhoneBook, "German phone book",
     "aAeEoOuUsS\xC3\xA4\xC3\x84\xC3\xB6\xC3\x96\xC3\xBC\xC3\x9C\xC3\x9F"},
    {0x041F, 0, "Turkish", "iIoOgG\xC4\xB1\xC4\xB0\xC3\xA7\xC3\x87\xC4\x9F\xC4\x9E\xC5\x9F\xC5\x9E"},
    {0x0406, 0, "Danish", "aAeEoO\xC3\xA5\xC3\x85\xC3\xA6\xC3\x86\xC3\xB8\xC3\x98"},
    {0x040A, 0, "Castilian", "cChHlLnN\xC3\xB1\xC3\x91"},
    {0x040E, 0, "Hungarian", "cCsSzZyYdDgG"},
    {0x0405, 0, "Czech", "cChHrRsS\xC5\x99\xC5\x98\xC5\xA1\xC5\xA0"},
    {0x041E, 0, "Thai", "\xE0\xB8\x81\xE0\xB8\x82\xE0\xB8\x84\xE0\xB9\x80\xE0\xB9\x81\xE0\xB8\xB0\xE0\xB8\xB2" "aA"},
};

// The letters of a UTF-8 text, each in the language's code page.
std::vector<std::string> Letters(const TLanguageCase& language)
{
    std::vector<std::string> letters;
    const std::string text = language.Letters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte gives the length of the sequence: 0xC3 gives 2, the 0xE0 of the Thai
        // letters gives 3, an ASCII letter 1. Letters must therefore stay within three-byte
        // sequences.
        const size_t length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // MakeRow copies text bytes unchanged, so the letters are converted here, before words are
        // built from them.
        letters.push_back(
            tavix::sys::Utf8ToCodePage(text.substr(i, length), LanguageCodePage(language.Id)));
        i += length;
    }
    return letters;
}

class TarnFiltersLanguages : public ::testing::TestWithParam<TLanguageCase> {
protected:
    // Declared before Db, which takes its path, and so also destroyed after it.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_P(TarnFiltersLanguages, IndexServedTextFiltersEqualRecordByRecordEvaluation)
{
    const TLanguageCase& language = GetParam();
    TTableDefinition definition =
        MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 12}, {"UNAME", edtString, 12}}, {1});
    definition.LanguageId = language.Id;
    definition.SortId = language.Sort;
    AddIndex(definition, "BYNAME", {2});
    AddIndex(definition, "BYUNAME", {3});
    // Indexes[IndexCount] is the index just added, so the flag reaches BYUNAME alone and BYNAME
    // stays case-sensitive.
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    Db.Create("WORDS", definition);
    auto cursor = Db.Open("WORDS", true);
    ASSERT_EQ(cursor->GetLanguageId(), language.Id);

    const std::vector<std::string> letters = Letters(language);
    // A fixed seed per language, with plain remainders instead of library distributions, repeats
    // the same words and filters on every run.
    std::mt19937 random(language.Id);
    // Words of one to three bytes from a small alphabet make duplicates, shared prefixes and
    // letter pairs such as "ch" frequent.
    const auto word = [&] {
        std::string text;
        const size_t length = 1 + random() % 3;
        while (text.size() < length)
            text += letters[random() % letters.size()];
        return text;
    };
    // Keeps each drawn name even where the row gets a null instead (about one in twelve), so a
    // constant taken from here may match no row.
    std::vector<std::string> words;
    for (int64_t id = 1; id <= 250; ++id) {
        const std::string name = word(), uname = word();
        words.push_back(name);
        auto row = MakeRow(*cursor, {id, random() % 12 == 0 ? TCell{} : TCell{name}, TCell{uname}});
        cursor->AppendRecord(row.data());
    }

    // Twelve rounds of 14 plain and 2 case-insensitive filters give 192.
    std::vector<std::pair<std::string, bool>> filters; // text, dataset case-insensitive
    for (int i = 0; i < 12; ++i) {
        // Constant a comes from the drawn names, b is a fresh word that may be absent. They are in
        // no order, so BETWEEN also gets ranges whose low end lies above the high one. No letter
        // is a quote or wildcard, so the constants need no escaping.
        const std::string a = "'" + words[random() % words.size()] + "'";
        const std::string b = "'" + word() + "'";
        std::string upper = words[random() % words.size()];
        // Upper-cased in place under the table's own language and sort, since case pairs differ
        // between languages, as with the Turkish dotted and dotless i.
        UpperCaseWithLocale(language.Id, language.Sort, upper);
        const std::string first = letters[random() % letters.size()];
        for (const std::string& text :
             {"NAME = " + a, "NAME <> " + b, "NAME < " + a, "NAME >= " + b, "NAME > " + a, "NAME <= " + a,
              "NAME BETWEEN " + a + " AND " + b, "NAME IN (" + a + ", " + b + ")", "NAME LIKE '" + first + "%'",
              "UNAME LIKE '" + first + "%'", "NAME = '" + first + "*'", "UPPER(UNAME) = '" + upper + "'",
              "(NAME >= " + a + ") AND (UNAME < " + b + ")", "(NAME = " + a + ") OR (NAME = " + b + ")"})
            filters.emplace_back(text, false);
        filters.emplace_back("UNAME = " + a, true);
        filters.emplace_back("UNAME > " + b, true);
    }
    // Counts filters served fully or in part; of 192, more than 64 must be, or the comparison
    // below would mostly pit evaluation against itself.
    int served = 0;
    for (const auto& [text, caseInsensitive] : filters) {
        SCOPED_TRACE(std::string(language.Name) + ": " + text);
        TFilter* filter = AddTextFilter(*cursor, text, true, caseInsensitive);
        served += filter->OptimizeLevel != TOptimizeLevel::olNone ? 1 : 0;
        cursor->ActivateFilter(filter);
        const std::vector<int32_t> shown = ShownIds(*cursor);
        // The set drops order and repeats, so the next check compares the count with the unreduced
        // walk. The expression belongs to the filter and is used before the drop.
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(shown.size()));
        cursor->DropFilter(filter);
    }
    // Whole-text comparisons at least are served by the index.
    EXPECT_GT(served, static_cast<int>(filters.size()) / 3);
}

INSTANTIATE_TEST_SUITE_P(TarnFiltersCollations, TarnFiltersLanguages, ::testing::ValuesIn(Languages),
                         [](const ::testing::TestParamInfo<TLanguageCase>& info) {
                             // GoogleTest allows no spaces in these names and needs them unique:
                             // "German phone book" becomes "Germanphonebook".
                             std::string name;
                             for (const char* c = info.param.Name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace tarn::test
