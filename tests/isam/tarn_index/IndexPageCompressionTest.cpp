// A compressed leaf filled key by key counts only the entries an insert
// changed: after every insert (at the front, in the middle, at the end),
// and after removals and key changes in between, the page's used bytes,
// every entry's prefix and trailing-zero counts and its verdict on being
// overfull are those of a whole pass over a copy of the page.
#include "IndexTestSupport.h"

namespace tarn::test {
namespace {

struct TFillCase {
    const char* Name;
    uint16_t KeyLength;
    bool Unique;
    uint8_t Compression;
};

std::ostream& operator<<(std::ostream& out, const TFillCase& c) { return out << c.Name; }

enum class TPlace { Front, Middle, End, Sorted };

class TarnIndexPageCompression : public ::testing::TestWithParam<TFillCase> {
protected:
    TPage MakePage() const
    {
        const TFillCase c = GetParam();
        TPage page;
        page.SetOptions(1, MakeDescriptor("X", c.KeyLength, c.Unique, c.Compression, false));
        page.Kind = TPageKind::pkLeaf;
        return page;
    }

    // The page as a whole pass counts it: a copy forgets what was known.
    static void ExpectAsAWholePass(const TPage& page)
    {
        TPage whole;
        whole.Assign(page);
        whole.UpdateCompression();
        ASSERT_EQ(page.EntryCount, whole.EntryCount);
        EXPECT_EQ(page.UsedBytes, whole.UsedBytes);
        EXPECT_EQ(page.IsOverfull(), whole.IsOverfull());
        for (int32_t n = 1; n <= page.EntryCount; ++n) {
            ASSERT_EQ(page.GetPrefixCount(n), whole.GetPrefixCount(n)) << "entry " << n;
            ASSERT_EQ(page.GetTrailingZeroCount(n), whole.GetTrailingZeroCount(n)) << "entry " << n;
        }
    }
};

TEST_P(TarnIndexPageCompression, EachInsertCountsAsAWholePass)
{
    const TFillCase c = GetParam();
    for (const TPlace place : {TPlace::Front, TPlace::Middle, TPlace::End, TPlace::Sorted}) {
        SCOPED_TRACE(static_cast<int>(place));
        std::mt19937 random(c.KeyLength * 31 + c.Compression + static_cast<int>(place));
        std::vector<TKey> keys = RandomKeys(random, c.KeyLength, c.Unique, 700);
        if (place == TPlace::Sorted)
            std::sort(keys.begin(), keys.end());
        TPage page = MakePage();
        for (const TKey& key : keys) {
            int32_t position = page.EntryCount;
            if (place == TPlace::Front)
                position = 0;
            else if (place == TPlace::Middle)
                position = std::uniform_int_distribution<int32_t>(0, page.EntryCount)(random);
            page.InsertKeyAt(key.data(), position);
            page.SetValue(position, static_cast<uint32_t>(position));
            page.UpdateCompression();
            ASSERT_NO_FATAL_FAILURE(ExpectAsAWholePass(page));
            if (page.IsOverfull())
                break;
        }
        EXPECT_TRUE(page.IsOverfull()) << "the keys fill the page";
    }
}

TEST_P(TarnIndexPageCompression, RemovalsAndKeyChangesBetweenInsertsCountAgain)
{
    const TFillCase c = GetParam();
    std::mt19937 random(c.KeyLength * 17 + c.Compression);
    const std::vector<TKey> keys = RandomKeys(random, c.KeyLength, c.Unique, 400);
    TPage page = MakePage();
    for (size_t i = 0; i < keys.size() && !page.IsOverfull(); ++i) {
        int32_t position = std::uniform_int_distribution<int32_t>(0, page.EntryCount)(random);
        page.InsertKeyAt(keys[i].data(), position);
        page.UpdateCompression();
        ASSERT_NO_FATAL_FAILURE(ExpectAsAWholePass(page)) << "insert " << i;
        if (i % 5 == 3) {
            int32_t removed = std::uniform_int_distribution<int32_t>(1, page.EntryCount)(random);
            page.RemoveEntryAt(removed);
            page.UpdateCompression();
            ASSERT_NO_FATAL_FAILURE(ExpectAsAWholePass(page)) << "removal " << i;
        }
        if (i % 7 == 5) {
            page.SetKeyAt(keys[(i * 13) % keys.size()].data(),
                          std::uniform_int_distribution<int32_t>(1, page.EntryCount)(random));
            page.UpdateCompression();
        }
        // Two inserts with one update after both: the first is forgotten.
        if (i % 11 == 7) {
            int32_t first = 0, second = page.EntryCount;
            page.InsertKeyAt(keys[(i * 7) % keys.size()].data(), first);
            page.InsertKeyAt(keys[(i * 3) % keys.size()].data(), second);
            page.UpdateCompression();
        }
        ASSERT_NO_FATAL_FAILURE(ExpectAsAWholePass(page));
    }
}

// The keys of a batch of appends fill a leaf in one pass: the page takes
// as many as one insert after another would have put in before it
// overflowed, and ends with the same entries, counts and bytes, whether it
// was empty, held keys whose counts are settled, or held an insert not yet
// counted.
TEST(TarnIndexPageAppend, AppendedKeysFillALeafAsKeyByKeyInserts)
{
    const TFillCase cases[] = {{"Plain", 12, true, 0},          {"PlainNonUnique", 21, false, 0},
                               {"LeadingUnique", 12, true, 1},  {"TrailingNonUnique", 16, false, 2},
                               {"BothUnique", 40, true, 3},     {"BothShortNonUnique", 6, false, 3}};
    for (const TFillCase& c : cases)
        for (const int before : {0, 5, -5}) {
            SCOPED_TRACE(::testing::Message() << c.Name << ", " << before << " keys before");
            std::mt19937 random(c.KeyLength * 13 + c.Compression);
            const std::vector<TKey> keys = RandomKeys(random, c.KeyLength, c.Unique, 2000);
            const auto make = [&] {
                TPage page;
                page.SetOptions(1, MakeDescriptor("X", c.KeyLength, c.Unique, c.Compression, false));
                page.Kind = TPageKind::pkLeaf;
                // A negative count leaves the last insert uncounted.
                for (int i = 0; i < std::abs(before); ++i) {
                    int32_t position = page.EntryCount;
                    page.InsertKeyAt(keys[static_cast<size_t>(i)].data(), position);
                    page.SetValue(position, static_cast<uint32_t>(i + 1));
                    if (before > 0 || i + 1 < std::abs(before))
                        page.UpdateCompression();
                }
                return page;
            };
            std::vector<uint8_t> flat;
            std::vector<uint32_t> values;
            for (size_t i = static_cast<size_t>(std::abs(before)); i < keys.size(); ++i) {
                flat.insert(flat.end(), keys[i].begin(), keys[i].end());
                values.push_back(static_cast<uint32_t>(i * 3 + 1));
            }
            TPage keyByKey = make();
            int32_t inserted = 0;
            for (; inserted < static_cast<int32_t>(values.size()); ++inserted) {
                int32_t position = keyByKey.EntryCount;
                keyByKey.InsertKeyAt(flat.data() + static_cast<size_t>(inserted) * c.KeyLength, position);
                keyByKey.SetValue(position, values[static_cast<size_t>(inserted)]);
                keyByKey.UpdateCompression();
                if (keyByKey.IsOverfull()) {
                    keyByKey.RemoveEntryAt(position);
                    keyByKey.UpdateCompression();
                    break;
                }
            }
            TPage appended = make();
            ASSERT_EQ(appended.AppendEntries(flat.data(), values.data(), static_cast<int32_t>(values.size())),
                      inserted);
            ASSERT_LT(inserted, static_cast<int32_t>(values.size())) << "the keys overfill the page";
            EXPECT_FALSE(appended.IsOverfull());
            EXPECT_EQ(appended.EntryCount, keyByKey.EntryCount);
            EXPECT_EQ(appended.UsedBytes, keyByKey.UsedBytes);
            for (int32_t n = 1; n <= appended.EntryCount; ++n) {
                ASSERT_EQ(appended.GetPrefixCount(n), keyByKey.GetPrefixCount(n)) << "entry " << n;
                ASSERT_EQ(appended.GetTrailingZeroCount(n), keyByKey.GetTrailingZeroCount(n)) << "entry " << n;
            }
            // Room past the last entry stays zeroed.
            const size_t used = static_cast<size_t>(appended.EntryCount) * static_cast<size_t>(appended.EntrySize());
            EXPECT_TRUE(std::all_of(appended.Entries.begin() + static_cast<std::ptrdiff_t>(used),
                                    appended.Entries.end(), [](uint8_t b) { return b == 0; }));
            std::vector<uint8_t> appendedBytes(IndexPageSize), keyByKeyBytes(IndexPageSize);
            appended.SaveToBuffer(appendedBytes.data());
            keyByKey.SaveToBuffer(keyByKeyBytes.data());
            EXPECT_TRUE(appendedBytes == keyByKeyBytes) << "the pages' bytes differ";
            // A full page takes no more.
            EXPECT_EQ(appended.AppendEntries(flat.data() + static_cast<size_t>(inserted) * c.KeyLength,
                                             values.data() + inserted, 1),
                      0);
            EXPECT_EQ(appended.EntryCount, keyByKey.EntryCount);
        }
}

INSTANTIATE_TEST_SUITE_P(
    TarnIndexCompressions, TarnIndexPageCompression,
    ::testing::Values(TFillCase{"LeadingUnique", 12, true, 1}, TFillCase{"LeadingNonUnique", 21, false, 1},
                      TFillCase{"TrailingUnique", 30, true, 2}, TFillCase{"TrailingNonUnique", 16, false, 2},
                      TFillCase{"BothUnique", 40, true, 3}, TFillCase{"BothNonUnique", 9, false, 3},
                      TFillCase{"BothShortNonUnique", 6, false, 3}),
    [](const ::testing::TestParamInfo<TFillCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarn::test
