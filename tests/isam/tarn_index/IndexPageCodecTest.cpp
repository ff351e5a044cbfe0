// The page codec: round trips over random keys in every compression mode,
// unique and not, inner pages with and without counts, "Sys Text" keys;
// exact bytes of the compression edge cases; damaged pages refused with 8965.
#include "IndexTestSupport.h"

#include <cstring>

namespace tarn::test {
namespace {

// One page layout to try. Compression matters only for leaves, so an inner page keeps fixed-width
// entries even in mode 3, and the slot matters because the text index never keeps counts.
struct TCodecCase {
    const char* Name;
    uint16_t KeyLength;
    bool Unique;
    uint8_t Compression;
    TPageKind Kind;
    bool NoCounts;
    uint8_t Slot;
};

// Lets a failing case be reported by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const TCodecCase& c) { return out << c.Name; }

// Entry bytes of a compressed entry from the format's table, computed here
// from p and t alone.
int32_t EntryLength(uint8_t compression, uint16_t keyLength, uint8_t p, uint8_t t)
{
    // Every form ends in a 4-byte value. Modes 1 and 2 put one count byte in front and mode 3 puts
    // two, hence 5 and 6. With a key of 9 bytes and three trailing zeros, mode 2 takes 9 - 3 + 5 =
    // 11 bytes.
    switch (compression) {
    case 1:
        return keyLength - p + 5;
    case 2:
        return keyLength - t + 5;
    default:
        return keyLength - p - t + 6;
    }
}

// Each test below runs once for every layout in the list at TarnIndexModes.
class TarnIndexPageCodec : public ::testing::TestWithParam<TCodecCase> {};

TEST_P(TarnIndexPageCodec, RandomKeysSurviveARoundTrip)
{
    const TCodecCase c = GetParam();
    // The seed comes from the case itself, so a failure repeats on the next run.
    std::mt19937 random(c.KeyLength * 131 + c.Compression * 7 + (c.Unique ? 1 : 0));
    for (int round = 0; round < 40; ++round) {
        TPage page;
        page.SetOptions(c.Slot, MakeDescriptor("X", c.KeyLength, c.Unique, c.Compression, c.NoCounts));
        page.Kind = c.Kind;
        page.PriorPage = 17;
        page.NextPage = 4242;
        // Options and kind are set before this, because they decide how many of the 900 keys the
        // page can take.
        std::vector<TKey> keys = KeysThatFit(page, RandomKeys(random, c.KeyLength, c.Unique, 900));
        ASSERT_FALSE(keys.empty());
        FillPage(page, keys);
        ASSERT_FALSE(page.IsOverfull());

        uint8_t bytes[IndexPageSize];
        page.SaveToBuffer(bytes);
        EXPECT_EQ(bytes[0], static_cast<uint8_t>(c.Kind));
        uint16_t storedCount, usedBytes;
        // In the stored header the kind is byte 0, the entry count bytes 1 and 2, and the used
        // bytes 11 and 12.
        std::memcpy(&storedCount, bytes + 1, 2);
        std::memcpy(&usedBytes, bytes + 11, 2);
        EXPECT_EQ(storedCount, keys.size());

        // Only compressed entries vary in length, so only such a leaf records its used bytes.
        // Pages of fixed-width entries store 0 there.
        if (page.IsCompressedLeaf()) {
            int32_t expected = 0;
            for (int32_t n = 1; n <= page.EntryCount; ++n)
                expected += EntryLength(c.Compression, c.KeyLength, page.GetPrefixCount(n), page.GetTrailingZeroCount(n));
            EXPECT_EQ(usedBytes, expected);
            for (int i = PageHeaderSize + usedBytes; i < IndexPageSize; ++i)
                ASSERT_EQ(bytes[i], 0) << "bytes after the entries are zero, offset " << i;
        } else {
            EXPECT_EQ(usedBytes, 0);
        }

        TPage decoded;
        decoded.SetOptions(c.Slot, MakeDescriptor("X", c.KeyLength, c.Unique, c.Compression, c.NoCounts));
        decoded.LoadFromBuffer(bytes, false);
        ASSERT_EQ(decoded.EntryCount, keys.size());
        EXPECT_EQ(decoded.Kind, c.Kind);
        EXPECT_EQ(decoded.PriorPage, 17u);
        EXPECT_EQ(decoded.NextPage, 4242u);
        // A page fresh from the file equals what is stored, so it must not count as changed.
        EXPECT_FALSE(decoded.IsDirty());
        for (int32_t n = 1; n <= decoded.EntryCount; ++n) {
            ASSERT_EQ(KeyOf(decoded, n), keys[n - 1]) << "entry " << n << " " << Hex(keys[n - 1]);
            // FillPage gives entry n the value n * 7 + 1 and the count n + 100, so a value or
            // count that lands on the wrong entry is noticed.
            EXPECT_EQ(decoded.GetValue(n), static_cast<uint32_t>(n * 7 + 1));
            if (decoded.IsInner() && !decoded.WithoutCounts()) {
                EXPECT_EQ(decoded.GetSubtreeCount(n), static_cast<uint32_t>(n + 100));
            }
        }
        // FillPage set counts on the page in memory, but this layout does not store them, so they
        // come back as 0.
        if (decoded.IsInner() && decoded.WithoutCounts()) {
            EXPECT_EQ(decoded.GetSubtreeCount(1), 0u) << "no counts on disk";
        }

        uint8_t again[IndexPageSize];
        decoded.SaveToBuffer(again);
        EXPECT_EQ(std::memcmp(bytes, again, IndexPageSize), 0) << "decoding and encoding again gives the same bytes";
    }
}

// A page is read into a spare buffer whose room still holds another page's
// bytes, and that room is not cleared first: every byte of every entry must
// come from the decoder (key, value, count, the two compression counts),
// and the room past the entries must be zero, whatever stood there before.
TEST_P(TarnIndexPageCodec, APageReadOverAnotherPagesBytesDecodesEveryByte)
{
    const TCodecCase c = GetParam();
    const TIndexDescriptor descriptor = MakeDescriptor("X", c.KeyLength, c.Unique, c.Compression, c.NoCounts);
    std::mt19937 random(c.KeyLength * 31 + c.Compression);
    for (int round = 0; round < 6; ++round) {
        TPage page;
        page.SetOptions(c.Slot, descriptor);
        page.Kind = c.Kind;
        // Few entries and a full page: the stale bytes lie under the entries
        // and past them.
        const size_t wanted = round % 2 == 0 ? 3 : 900;
        std::vector<TKey> keys = KeysThatFit(page, RandomKeys(random, c.KeyLength, c.Unique, wanted));
        ASSERT_FALSE(keys.empty());
        FillPage(page, keys);
        uint8_t bytes[IndexPageSize];
        page.SaveToBuffer(bytes);

        for (const uint8_t stale : {uint8_t{0xA5}, uint8_t{0xFF}, uint8_t{0x01}}) {
            TPage reused;
            reused.SetOptions(c.Slot, descriptor);
            // The stale bytes are planted straight into the entry room, which is made a little
            // larger than a page so that there is always some left behind the last entry.
            reused.Entries.assign(IndexPageSize + 2 * reused.EntrySize(), stale);
            reused.Clear();
            uint8_t copy[IndexPageSize];
            // Each stale value decodes its own copy, so nothing the decoder might do to its input
            // carries over to the next one.
            std::memcpy(copy, bytes, IndexPageSize);
            reused.LoadFromBuffer(copy, false);
            ASSERT_EQ(reused.EntryCount, keys.size());
            const int32_t size = reused.EntrySize();
            for (int32_t n = 1; n <= reused.EntryCount; ++n) {
                const uint8_t* entry = reused.EntryAddress(n);
                ASSERT_EQ(KeyOf(reused, n), keys[n - 1]) << "entry " << n;
                // In memory an entry is the key, a 4-byte value, a 4-byte count, then one byte
                // each for the prefix and trailing zero counts, whatever the layout on disk.
                uint32_t value, count;
                std::memcpy(&value, entry + c.KeyLength, 4);
                std::memcpy(&count, entry + c.KeyLength + 4, 4);
                EXPECT_EQ(value, static_cast<uint32_t>(n * 7 + 1)) << "entry " << n;
                // Leaves and inner pages without counts must get a zero written there, not keep
                // the stale bytes.
                const bool counted = reused.IsInner() && !reused.WithoutCounts();
                EXPECT_EQ(count, counted ? static_cast<uint32_t>(n + 100) : 0u) << "entry " << n;
                const bool compressed = reused.IsCompressedLeaf();
                // The counts are checked against the page that was encoded; where no compression
                // applies both bytes must be 0.
                EXPECT_EQ(entry[c.KeyLength + 8], compressed ? page.GetPrefixCount(n) : 0) << "entry " << n;
                EXPECT_EQ(entry[c.KeyLength + 9], compressed ? page.GetTrailingZeroCount(n) : 0) << "entry " << n;
                ASSERT_EQ(size, c.KeyLength + EntryExtraBytes);
            }
            const size_t used = static_cast<size_t>(reused.EntryCount) * static_cast<size_t>(size);
            ASSERT_LE(used, reused.Entries.size());
            for (size_t i = used; i < reused.Entries.size(); ++i)
                ASSERT_EQ(reused.Entries[i], 0) << "room past the entries, byte " << i;
            // Encoding the reused page must give the first bytes again, so no stale byte finds its
            // way back into the file.
            uint8_t again[IndexPageSize];
            reused.SaveToBuffer(again);
            EXPECT_EQ(std::memcmp(bytes, again, IndexPageSize), 0);
        }
    }
}

// Covers the four compression modes, root and ordinary pages, and two system slots. With 6 bytes a
// non-unique key has only 2 ahead of its record id, the tightest case for trailing zeros. The
// names become test names, so they must differ and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    TarnIndexModes, TarnIndexPageCodec,
    ::testing::Values(TCodecCase{"LeafPlainUnique", 9, true, 0, TPageKind::pkLeaf, false, 1},
                      TCodecCase{"LeafPlainNonUnique", 13, false, 0, TPageKind::pkRootLeaf, false, 1},
                      TCodecCase{"LeadingUnique", 21, true, 1, TPageKind::pkLeaf, false, 1},
                      TCodecCase{"LeadingNonUnique", 21, false, 1, TPageKind::pkLeaf, false, 2},
                      TCodecCase{"TrailingUnique", 30, true, 2, TPageKind::pkLeaf, false, 1},
                      TCodecCase{"TrailingNonUnique", 30, false, 2, TPageKind::pkRootLeaf, false, 1},
                      TCodecCase{"BothUnique", 40, true, 3, TPageKind::pkLeaf, false, 1},
                      TCodecCase{"BothNonUnique", 40, false, 3, TPageKind::pkLeaf, false, 3},
                      TCodecCase{"BothShortNonUnique", 6, false, 3, TPageKind::pkLeaf, false, 3},
                      TCodecCase{"LongKeysBoth", 526, false, 3, TPageKind::pkLeaf, false, 4},
                      TCodecCase{"InnerWithCounts", 17, false, 3, TPageKind::pkInner, false, 1},
                      TCodecCase{"RootInnerNoCounts", 17, true, 0, TPageKind::pkRootInner, true, 1},
                      TCodecCase{"SysDeletedLeaf", DeletedKeyLength, false, 0, TPageKind::pkLeaf, false,
                                 DeletedIndexSlot},
                      TCodecCase{"SysTextInner", TextKeyLength, false, 3, TPageKind::pkInner, false, TextIndexSlot}),
    [](const ::testing::TestParamInfo<TCodecCase>& info) { return std::string(info.param.Name); });

class TarnIndexPageText : public ::testing::Test {};

// "Sys Text" keys of random words: the words share prefixes and are short,
// so both compressions bite, and the record id at the end keeps its zeros.
TEST_F(TarnIndexPageText, TextKeysSurviveARoundTrip)
{
    std::mt19937 random(7);
    // Five letters only, so that many words begin alike and prefixes get long.
    std::uniform_int_distribution<int> letter('A', 'E'), length(1, 61), field(1, 3), coin(0, 1);
    std::vector<TKey> keys;
    for (int i = 0; i < 600; ++i) {
        std::string word;
        // About half the words are cut to an eighth, 0 to 7 letters, which leaves long runs of
        // zeros in the key. The others run up to 61 letters, the full width of the word.
        for (int n = length(random) / (coin(random) ? 8 : 1); n > 0; --n)
            word += static_cast<char>(letter(random) + (coin(random) ? 32 : 0));
        if (word.empty())
            word = "a";
        TKey key(TextKeyLength);
        // Multiples of 256 end in a zero byte: for i = 0 the record id is 256, stored as 0x80, 0,
        // 1, 0. Such zeros belong to the id and must not be counted as trailing ones.
        BuildTextKey(static_cast<uint16_t>(field(random)), word, coin(random) ? 256 * (i + 1) : i, 0, 0, key.data());
        keys.push_back(key);
    }
    // Pages take their keys in ascending order, and a repeated key is dropped.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    TIndexDescriptor text = MakeDescriptor(TextIndexName, TextKeyLength, false, 3);
    size_t done = 0;
    // Fills one page after another until the keys run out. The check that something fitted also
    // keeps the loop from standing still.
    while (done < keys.size()) {
        TPage page;
        page.SetOptions(TextIndexSlot, text);
        page.Kind = TPageKind::pkLeaf;
        const std::vector<TKey> rest(keys.begin() + static_cast<std::ptrdiff_t>(done), keys.end());
        const std::vector<TKey> fitting = KeysThatFit(page, rest);
        ASSERT_FALSE(fitting.empty());
        FillPage(page, fitting);
        uint8_t bytes[IndexPageSize];
        page.SaveToBuffer(bytes);
        TPage decoded;
        decoded.SetOptions(TextIndexSlot, text);
        decoded.LoadFromBuffer(bytes, false);
        ASSERT_EQ(decoded.EntryCount, fitting.size());
        for (int32_t n = 1; n <= decoded.EntryCount; ++n)
            ASSERT_EQ(KeyOf(decoded, n), fitting[n - 1]);
        done += fitting.size();
    }
}

TEST_F(TarnIndexPageText, TextKeyLayout)
{
    TKey key(TextKeyLength);
    // Byte 0 is the flag, bytes 1 and 2 the field number with its high byte first, bytes 3 to 63
    // the word padded with zeros, and bytes 64 to 67 the record id. The ß stays as it is when the
    // word is upper-cased.
    BuildTextKey(0x0102, "straße", 0, 0, 0, key.data());
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 0x01);
    EXPECT_EQ(key[2], 0x02);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 3)), "STRAßE");
    EXPECT_EQ(key[63], 0);
    EXPECT_EQ((TKey{key.begin() + 64, key.end()}), (TKey{0x80, 0, 0, 0}));

    BuildTextKey(1, std::string(80, 'w'), -1, 0, 0, key.data());
    // A word of 80 letters is cut to 61 and leaves no closing zero, so the string is read with an
    // explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 3), 61), std::string(61, 'W'));
    // Record id -1 has all bits set, and flipping the sign bit leaves 0x7F in front, below the
    // 0x80 of id 0.
    EXPECT_EQ((TKey{key.begin() + 64, key.end()}), (TKey{0x7F, 0xFF, 0xFF, 0xFF}));

    TKey deleted(DeletedKeyLength);
    BuildDeletedKey(1, 5, deleted.data());
    EXPECT_EQ(deleted, (TKey{1, 0x80, 0, 0, 5}));
}

// Exact entry bytes where the compressions meet the record id and the
// first entry of a page.
class TarnIndexPageEdges : public ::testing::Test {
protected:
    // Returns just the entry bytes of an encoded leaf, without header and zero filling, and hands
    // the stored length back in usedBytes. FillPage numbers the values 8, 15 and so on, which is
    // where those bytes in the expected data come from.
    static std::vector<uint8_t> EncodedEntries(uint16_t keyLength, bool unique, uint8_t compression,
                                               const std::vector<TKey>& keys, uint16_t& usedBytes)
    {
        TPage page;
        page.SetOptions(1, MakeDescriptor("X", keyLength, unique, compression));
        page.Kind = TPageKind::pkLeaf;
        FillPage(page, keys);
        uint8_t bytes[IndexPageSize];
        page.SaveToBuffer(bytes);
        std::memcpy(&usedBytes, bytes + 11, 2);
        return std::vector<uint8_t>(bytes + PageHeaderSize, bytes + PageHeaderSize + usedBytes);
    }
};

TEST_F(TarnIndexPageEdges, TrailingZerosNeverEatTheRecordId)
{
    // One integer field holding 0 (key 80 00 00 00) and record id 0 (key
    // 80 00 00 00 too): the zeros inside the record id stay.
    const TKey key{1, 0x80, 0, 0, 0, 0x80, 0, 0, 0};
    uint16_t used = 0;
    const std::vector<uint8_t> trailing = EncodedEntries(9, false, 2, {key}, used);
    // The count 3 covers the zeros just ahead of the record id. What follows is 1, 0x80, then the
    // whole id 0x80, 0, 0, 0 and the value 8.
    EXPECT_EQ(trailing, (std::vector<uint8_t>{3, 1, 0x80, 0x80, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(used, 9 - 3 + 5);

    const std::vector<uint8_t> both = EncodedEntries(9, false, 3, {key}, used);
    // Mode 3 puts the prefix count first, here 0, and the trailing zero count second.
    EXPECT_EQ(both, (std::vector<uint8_t>{0, 3, 1, 0x80, 0x80, 0, 0, 0, 8, 0, 0, 0}));

    // The same bytes in a unique index lose their trailing zeros.
    const std::vector<uint8_t> unique = EncodedEntries(9, true, 2, {key}, used);
    // Without a record id the zeros are counted from the very end of the key, so the three after
    // the second 0x80 go and the middle ones stay.
    EXPECT_EQ(unique, (std::vector<uint8_t>{3, 1, 0x80, 0, 0, 0, 0x80, 8, 0, 0, 0}));
}

TEST_F(TarnIndexPageEdges, NonUniqueKeysSharingAllButTheRecordIdKeepItWhole)
{
    // The second key shares 7 of 9 bytes: KeyLength - p is 2, below 5, so
    // no trailing zeros are counted and the rest is stored as it stands.
    const TKey first{1, 0x80, 0, 0, 7, 0x80, 0, 0, 0};
    const TKey second{1, 0x80, 0, 0, 7, 0x80, 0, 1, 0};
    uint16_t used = 0;
    const std::vector<uint8_t> both = EncodedEntries(9, false, 3, {first, second}, used);
    // The first entry has no zero ahead of its record id, so it is stored whole: 2 + 9 + 4 = 15
    // bytes. The second takes 2 + 2 + 4 = 8, which makes 23 used bytes.
    const std::vector<uint8_t> expected{0, 0, 1, 0x80, 0, 0, 7, 0x80, 0, 0, 0, 8, 0, 0, 0,
                                        7, 0, 1, 0, 15, 0, 0, 0};
    EXPECT_EQ(both, expected);
    EXPECT_EQ(used, expected.size());
}

TEST_F(TarnIndexPageEdges, FirstEntryHasNoPrefixEvenAfterAnEqualKey)
{
    // Two leaves of one level: the second begins with the key the first
    // ends with (a non-unique run split across pages).
    const TKey shared{'A', 'B', 'C', 'D', 0, 0};
    uint16_t used = 0;
    const std::vector<uint8_t> previousPage = EncodedEntries(6, true, 1, {shared}, used);
    // Each call encodes a page of its own, so the prefix of this first entry has no earlier key to
    // refer to, although the previous leaf ends with the same one.
    const std::vector<uint8_t> nextPage = EncodedEntries(6, true, 1, {shared, TKey{'A', 'B', 'C', 'E', 0, 0}}, used);
    EXPECT_EQ(previousPage[0], 0);
    EXPECT_EQ(nextPage[0], 0) << "p of the first entry";
    EXPECT_EQ((std::vector<uint8_t>(nextPage.begin() + 1, nextPage.begin() + 7)), shared);
    // The first entry takes 1 + 6 + 4 = 11 bytes, so the prefix count of the second stands at
    // offset 11.
    EXPECT_EQ(nextPage[11], 3) << "the second entry shares ABC";
}

TEST_F(TarnIndexPageEdges, OverfullCompressedLeafIsNotWritten)
{
    TPage page;
    page.SetOptions(1, MakeDescriptor("X", 100, true, 1));
    page.Kind = TPageKind::pkLeaf;
    std::vector<TKey> keys;
    for (int i = 0; i < 40; ++i) {
        // Each key repeats a byte of its own, so no two share a prefix and nothing is saved: 40
        // entries of 105 bytes make 4200, more than the 4083 a page has for data.
        TKey key(100, static_cast<uint8_t>(i + 1));
        keys.push_back(key);
    }
    FillPage(page, keys);
    EXPECT_TRUE(page.IsOverfull());
    uint8_t bytes[IndexPageSize];
    // An overfull leaf may exist in memory, but saving it has to fail instead of cutting off
    // entries.
    EXPECT_EQ(EngineErrorOf([&] { page.SaveToBuffer(bytes); }), TARN_INDEXCORRUPT);
}

TEST_F(TarnIndexPageEdges, CapacitiesFollowTheEntryWidths)
{
    TPage page;
    page.SetOptions(1, MakeDescriptor("X", 9, false, 0));
    page.Kind = TPageKind::pkLeaf;
    // A page of 4096 bytes less the 13 of the header leaves 4083. A leaf entry is the key and 4
    // bytes of value, so 314 of them fit; an inner entry has 4 more for its count, so 240 fit.
    EXPECT_EQ(page.GetCapacity(), 4083 / 13);
    page.Kind = TPageKind::pkInner;
    EXPECT_EQ(page.GetCapacity(), 4083 / 17);
    page.SetOptions(1, MakeDescriptor("X", 9, false, 0, true));
    EXPECT_EQ(page.GetCapacity(), 4083 / 13);
    page.SetOptions(TextIndexSlot, MakeDescriptor("X", TextKeyLength, false, 3));
    EXPECT_EQ(page.GetCapacity(), 4083 / 72) << "Sys Text inner entries never carry counts";
    page.Kind = TPageKind::pkLeaf;
    // A compressed leaf has no fixed number of entries, so its capacity is 0 and IsOverfull has to
    // be asked instead.
    EXPECT_EQ(page.GetCapacity(), 0);
}

TEST_F(TarnIndexPageEdges, ParameterAndFreedPages)
{
    TPage page;
    page.SetOptions(TextIndexSlot, MakeDescriptor(TextIndexName, TextKeyLength, false, 3));
    page.Kind = TPageKind::pkParameter;
    // A pattern that differs from byte to byte, so shifted or missing data would not compare
    // equal.
    for (int i = 0; i < PageDataSize; ++i)
        page.ParameterData()[i] = static_cast<uint8_t>(i * 31);
    page.NextPage = 9;
    uint8_t bytes[IndexPageSize];
    page.SaveToBuffer(bytes);
    TPage decoded;
    decoded.SetOptions(TextIndexSlot, MakeDescriptor(TextIndexName, TextKeyLength, false, 3));
    decoded.LoadFromBuffer(bytes, false);
    EXPECT_EQ(decoded.Kind, TPageKind::pkParameter);
    EXPECT_EQ(decoded.NextPage, 9u);
    EXPECT_EQ(std::memcmp(decoded.ParameterData(), bytes + PageHeaderSize, PageDataSize), 0);
    // The comparison above sets decoded data against saved data and would also pass if both were
    // blank; this holds the saved bytes to the pattern.
    EXPECT_EQ(bytes[PageHeaderSize + 1], 31);

    TPage leaf;
    leaf.SetOptions(1, MakeDescriptor("X", 5, true, 0));
    leaf.Kind = TPageKind::pkLeaf;
    FillPage(leaf, {TKey{1, 2, 3, 4, 5}});
    // The entry is still in memory when the page is marked free, so it is the saving that must
    // leave out both the count and the data.
    leaf.Freed = true;
    leaf.NextPage = 0;
    leaf.SaveToBuffer(bytes);
    EXPECT_EQ(bytes[1] | bytes[2], 0) << "a free page is written without entries";
    for (int i = PageHeaderSize; i < IndexPageSize; ++i)
        ASSERT_EQ(bytes[i], 0);
}

// Damage anywhere in a page: either it still decodes, or the codec raises
// 8965; it never reads or writes past its buffers.
TEST_F(TarnIndexPageEdges, DamagedPagesRaiseIndexCorrupt)
{
    std::mt19937 random(99);
    for (uint8_t compression : {0, 1, 2, 3}) {
        for (bool inner : {false, true}) {
            TIndexDescriptor descriptor = MakeDescriptor("X", 24, false, compression);
            TPage page;
            page.SetOptions(1, descriptor);
            page.Kind = inner ? TPageKind::pkInner : TPageKind::pkLeaf;
            FillPage(page, KeysThatFit(page, RandomKeys(random, 24, false, 400)));
            uint8_t good[IndexPageSize];
            page.SaveToBuffer(good);
            // Damage falls on the header and about the first 200 bytes of data, where a wrong
            // count or length misleads the decoder for all that follows.
            std::uniform_int_distribution<int> offset(0, PageHeaderSize + 200), value(0, 255);
            int refused = 0;
            for (int trial = 0; trial < 3000; ++trial) {
                uint8_t bytes[IndexPageSize];
                std::memcpy(bytes, good, IndexPageSize);
                // One to three bytes are overwritten per trial. A random byte may equal the old
                // one, so some trials change nothing and have to decode.
                for (int flips = 1 + trial % 3; flips > 0; --flips)
                    bytes[offset(random)] = static_cast<uint8_t>(value(random));
                TPage decoded;
                decoded.SetOptions(1, descriptor);
                const int code = EngineErrorOf([&] { decoded.LoadFromBuffer(bytes, false); });
                // Code 0 means the page decoded without an error. Any other engine error than
                // TARN_INDEXCORRUPT fails the test.
                ASSERT_TRUE(code == 0 || code == TARN_INDEXCORRUPT) << code;
                refused += code != 0;
            }
            // Guards the test itself: if nothing was ever refused, the trials would prove nothing
            // about the checks.
            EXPECT_GT(refused, 0) << "compression " << int(compression);
        }
    }
}

TEST_F(TarnIndexPageEdges, HandMadeDamageTable)
{
    // A page given as raw header and data, with the compression it is to be read under. Each one
    // breaks a single rule, so a failure names the check that let it through.
    struct TDamage {
        const char* Name;
        std::vector<uint8_t> Header; // 13 bytes
        std::vector<uint8_t> Data;
        uint8_t Compression;
    };
    // Fills in kind, count and used bytes and leaves the page links zero. Kind 1 is an inner page
    // and kind 2 a leaf.
    auto header = [](uint8_t kind, uint16_t count, uint16_t used) {
        std::vector<uint8_t> bytes(13, 0);
        bytes[0] = kind;
        std::memcpy(&bytes[1], &count, 2);
        std::memcpy(&bytes[11], &used, 2);
        return bytes;
    };
    // Keys are 5 bytes, so 500 leaf entries of 9 need 4500 bytes and 400 inner entries of 13 need
    // 5200, both beyond 4083. An uncut entry in mode 1 takes 1 + 5 + 4 = 10 bytes, so a stated
    // length of 11 leaves one byte over and two entries cannot fit in 10.
    const std::vector<TDamage> cases{
        {"kind 5", header(5, 0, 0), {}, 0},
        {"more fixed entries than fit", header(2, 500, 0), {}, 0},
        {"more inner entries than fit", header(1, 400, 0), {}, 3},
        {"first entry with a prefix", header(2, 1, 10), {2, 1, 2, 3, 4, 5, 0, 0, 0, 0}, 1},
        {"prefix longer than the key", header(2, 2, 20), {0, 1, 2, 3, 4, 5, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         1},
        {"entries beyond UsedBytes", header(2, 2, 10), {0, 1, 2, 3, 4, 5, 1, 0, 0, 0}, 1},
        {"UsedBytes beyond the page", header(2, 1, 5000), {0, 1, 2, 3, 4, 5, 1, 0, 0, 0}, 1},
        {"UsedBytes beyond the entries", header(2, 1, 11), {0, 1, 2, 3, 4, 5, 1, 0, 0, 0}, 1},
        {"more trailing zeros than key", header(2, 1, 4), {9, 1, 0, 0}, 2},
        {"too many compressed entries", header(2, 2000, 4083), {}, 3},
    };
    for (const TDamage& damage : cases) {
        // The page starts as zeros, so the short data of a case is followed by zeros and not by
        // leftovers of the case before.
        uint8_t bytes[IndexPageSize] = {};
        std::memcpy(bytes, damage.Header.data(), 13);
        std::copy(damage.Data.begin(), damage.Data.end(), bytes + 13);
        TPage page;
        page.SetOptions(1, MakeDescriptor("X", 5, true, damage.Compression));
        EXPECT_EQ(EngineErrorOf([&] { page.LoadFromBuffer(bytes, false); }), TARN_INDEXCORRUPT) << damage.Name;
    }
}

} // namespace
} // namespace tarn::test
