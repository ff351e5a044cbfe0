// Language 0 comparison and casing, language ids, and the hand-over of other
// languages to installed collation services.
#include "isam/base/LocaleCompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using namespace tarn;

// Checks text comparison, casing and language ids, where language 0 uses built-in Windows-1252
// rules and other languages go to a replaceable service object. Most cases run with no services
// installed. The last test installs a fake service with recognisable results, shows which calls
// reach it, and removes it again, since the setting is shared by the whole process.
TEST(TarnBaseOsLocale, LanguageZeroComparison)
{
    EXPECT_EQ(CompareTextWithLocale(0, 0, "abc", "ABC", 0, true), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareTextWithLocale(0, 0, "abc", "ABC", 0, false), TCompareResult::cmpGreater);
    // A length of 2 limits the comparison to the first two characters; the 0 in the other cases
    // means the whole text.
    EXPECT_EQ(CompareTextWithLocale(0, 0, "abx", "aby", 2, false), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareTextWithLocale(0, 0, "ab", "abc", 0, false), TCompareResult::cmpLess);
    EXPECT_EQ(CompareTextWithLocale(0, 0, "\xE9", "\xC9", 0, true), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareTextWithLocale(0, 0, "\xE9", "\xC9", 0, false), TCompareResult::cmpGreater);
    EXPECT_EQ(CompareCharPairWithLocale(0, 0, 'a', 'A'), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareCharsWithLocale(0, 0, 'a', 'b'), TCompareResult::cmpLess);
    EXPECT_EQ(CompareCharPairWithLocale(0, 0, '\xFF', 'a'), TCompareResult::cmpGreater); // unsigned bytes
}

TEST(TarnBaseOsLocale, PrefixComparisonStopsAtASharedTerminator)
{
    // Both texts end right before an unreadable page: comparing a prefix
    // longer than the texts must not read beyond their terminators.
    const long pageSize = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(
        mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // This must succeed, or an overrun would read zero bytes from the second page and the test
    // would pass without proving anything.
    ASSERT_EQ(mprotect(pages + pageSize, pageSize, PROT_NONE), 0);
    // The three bytes "ab" and its terminator fill the page to its last byte, so one read further
    // faults.
    char* first = pages + pageSize - 3;
    char* second = pages + pageSize - 7;
    std::memcpy(first, "ab", 3);
    std::memcpy(second, "AB\0", 3); // followed by readable bytes, then first
    EXPECT_EQ(CompareTextWithLocale(0, 0, first, second, 50, true), TCompareResult::cmpEqual);
    // With case respected, "AB" sorts before "ab" because 0x41 is below 0x61.
    EXPECT_EQ(CompareTextWithLocale(0, 0, second, first, 50, false), TCompareResult::cmpLess);
    munmap(pages, 2 * pageSize);
}

TEST(TarnBaseOsLocale, Casing1252AndIds)
{
    // 0xFF and 0x9A have their capitals at 0x9F and 0x8A, outside the usual offset of 0x20, while
    // 0xF7 is the division sign and must stay as it is.
    std::string text = "abc \xE9\xFF\x9A\xF7 xyz";
    UpperCaseWithLocale(0, 0, text);
    EXPECT_EQ(text, "ABC \xC9\x9F\x8A\xF7 XYZ");
    LowerCaseWithLocale(0, 0, text);
    EXPECT_EQ(text, "abc \xE9\xFF\x9A\xF7 xyz");
    EXPECT_EQ(MakeLocaleId(1031, 1), 65536u + 1031u);
    // The second argument goes above the low ten bits: 1 * 1024 + 7 = 1031.
    EXPECT_EQ(MakeLanguageId(7, 1), 1031);
    EXPECT_TRUE(LocaleInstalled(0));
}

namespace {

// Collation services of a made-up language that sorts in reverse byte order.
class TReverseServices : public TLocaleServices {
public:
    // Only the low 16 bits are the language; the bits above, which MakeLocaleId fills from its
    // second argument, are ignored.
    bool LocaleInstalled(uint32_t localeId) const override { return (localeId & 0xFFFF) == 0x0409; }
    TCompareResult Compare(uint16_t, uint16_t, const std::string& a, const std::string& b, size_t,
                           bool) const override
    {
        return a > b ? TCompareResult::cmpLess : a < b ? TCompareResult::cmpGreater : TCompareResult::cmpEqual;
    }
    // The prefix proves that the text went through the service, as built-in casing would never add
    // it.
    void UpperCase(uint16_t, uint16_t, std::string& text) const override { text = "U:" + text; }
    void LowerCase(uint16_t, uint16_t, std::string& text) const override { text = "L:" + text; }
};

} // namespace

TEST(TarnBaseOsLocale, OtherLanguagesGoToTheInstalledServices)
{
    TReverseServices services;
    EXPECT_FALSE(LocaleInstalled(0x0409));
    SetLocaleServices(&services);
    EXPECT_TRUE(LocaleInstalled(0x0409));
    EXPECT_EQ(CompareCharPairWithLocale(0x0409, 0, 'a', 'b'), TCompareResult::cmpGreater);
    // Language 0 keeps its built-in order even while services are installed.
    EXPECT_EQ(CompareCharPairWithLocale(0, 0, 'a', 'b'), TCompareResult::cmpLess);
    std::string text = "x";
    UpperCaseWithLocale(0x0409, 0, text);
    EXPECT_EQ(text, "U:x");
    // The services object is local to this test, so the pointer must be cleared before it goes out
    // of scope.
    SetLocaleServices(nullptr);
}
