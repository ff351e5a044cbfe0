// Index keys: lengths, flag bytes, nulls, the record id of non-unique
// indexes and the inversion of descending fields in language 0.
#include "IndexTestSupport.h"
#include "isam/engine/IndexTree.h"

#include <cstring>

namespace tarn::test {
namespace {

// Keys are compared with bytes written out by hand, so a change in the layout shows here even if
// building and reading were to change together.
class TarnIndexKey : public ::testing::Test {
protected:
    TKey Build(const TIndexDescriptor& descriptor, std::vector<TKeyFieldValue> values, int32_t recordId)
    {
        // The filler makes a byte that BuildIndexKey leaves unwritten show up in the comparison.
        TKey key(descriptor.KeyLength, 0xEE);
        BuildIndexKey(descriptor, values, recordId, 0, 0, key.data());
        return key;
    }

    // Points at the caller's integer without copying it, so the integer must live until the key is
    // built.
    TKeyFieldValue Int(const int32_t& value) { return {&Fields[0], reinterpret_cast<const uint8_t*>(&value)}; }

    TKeyFieldValue Text(const char* text) { return {&Fields[1], reinterpret_cast<const uint8_t*>(text)}; }

    std::vector<TFieldDescriptor> Fields = MakeFields({{"N", TEngineDataType::edtInteger},
                                                       {"S", TEngineDataType::edtString, 4},
                                                       {"B", TEngineDataType::edtBCD, 0}});
};

TEST_F(TarnIndexKey, LengthsAndTheRecordIdOfNonUniqueIndexes)
{
    const std::vector<TFieldDescriptor> one{Fields[0]};
    EXPECT_EQ(IndexKeyLength(one, true), 5);
    EXPECT_EQ(IndexKeyLength(one, false), 9);
    // Integer: flag and 4 bytes. String of 4: flag, 4 characters and a closing zero. BCD: flag and
    // 34 bytes.
    EXPECT_EQ(IndexKeyLength(Fields, true), 5 + 6 + 35) << "a BCD field takes its stored size + 1";

    const TIndexDescriptor unique = MakeDescriptor("U", 5, true, 0);
    const TIndexDescriptor nonUnique = MakeDescriptor("N", 9, false, 0);
    const int32_t value = 7;
    // After the flag the integer stands high byte first with its sign bit flipped, so negative
    // values sort below positive ones byte by byte.
    EXPECT_EQ(Build(unique, {Int(value)}, 3), (TKey{1, 0x80, 0, 0, 7}));
    const TKey first = Build(nonUnique, {Int(value)}, 3);
    // Record id 300 ends in 0x80, 0, 1, 0x2C and so sorts after id 3, which ends in 0x80, 0, 0, 3.
    const TKey second = Build(nonUnique, {Int(value)}, 300);
    EXPECT_EQ(first, (TKey{1, 0x80, 0, 0, 7, 0x80, 0, 0, 3}));
    EXPECT_EQ(TKey(first.begin(), first.begin() + 5), TKey(second.begin(), second.begin() + 5));
    EXPECT_LT(first, second) << "equal values order by record id";
}

TEST_F(TarnIndexKey, NullsAreAZeroFlagAndZerosAndSortFirst)
{
    const TIndexDescriptor index = MakeDescriptor("X", 11, true, 0, false, {1, 2});
    // The lowest integer encodes as four zero bytes, just like a null, so only the flag keeps the
    // two apart.
    const int32_t lowest = INT32_MIN;
    const TKey null = Build(index, {{&Fields[0], nullptr}, Text("")}, 1);
    EXPECT_EQ(null, (TKey{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_LT(null, Build(index, {Int(lowest), Text("")}, 1));
}

TEST_F(TarnIndexKey, DescendingFieldsInvertOnlyUnderAnAscendingIndex)
{
    TIndexDescriptor index = MakeDescriptor("X", 11, true, 0, false, {1, 2});
    // The flag is inverted with the value: 1, 0x80, 0, 0, 1 becomes 0xFE, 0x7F, 0xFF, 0xFF, 0xFE.
    // For the value 2 the last byte is 0xFD, hence smaller.
    index.FieldDescending[0] = 1;
    const int32_t small = 1, large = 2;
    const TKey a = Build(index, {Int(small), Text("ab")}, 1);
    const TKey b = Build(index, {Int(large), Text("ab")}, 1);
    EXPECT_EQ(a, (TKey{0xFE, 0x7F, 0xFF, 0xFF, 0xFE, 1, 'a', 'b', 0, 0, 0}));
    EXPECT_GT(a, b) << "the descending field sorts the larger value first";
    // A null inverts to five bytes of 0xFF, above the 0xFE that starts a real value.
    EXPECT_GT(Build(index, {{&Fields[0], nullptr}, Text("ab")}, 1), a) << "and its null last";

    // With the whole index descending the field is stored as it is; inverting it as well would
    // turn the order round twice.
    index.Descending = 1;
    EXPECT_EQ(Build(index, {Int(small), Text("ab")}, 1), (TKey{1, 0x80, 0, 0, 1, 1, 'a', 'b', 0, 0, 0}))
        << "a descending index compares reversed instead";
}

TEST_F(TarnIndexKey, CaseInsensitiveIndexesUpperCaseTheirStrings)
{
    TIndexDescriptor index = MakeDescriptor("X", 6, true, 0, false, {2});
    // The third character lies outside ASCII, so the test also covers upper-casing of 0xE9 to
    // 0xC9.
    index.CaseInsensitive = 1;
    EXPECT_EQ(Build(index, {Text("ab\xE9")}, 1), (TKey{1, 'A', 'B', 0xC9, 0, 0}));
}

TEST_F(TarnIndexKey, AKeyTooShortForItsFieldsIsNeverOverrun)
{
    // The field needs 5 bytes and the record id 4 more, but the key has room for 3. The other 13
    // bytes of the buffer must keep their filler.
    const TIndexDescriptor tooShort = MakeDescriptor("X", 3, false, 0, false, {1});
    const int32_t value = 5;
    TKey key(16, 0xEE);
    BuildIndexKey(tooShort, std::vector<TKeyFieldValue>{Int(value)}, 9, 0, 0, key.data());
    EXPECT_EQ(TKey(key.begin() + 3, key.end()), TKey(13, 0xEE));
}

// The byte order of keys decides every page search and every step: held
// against memcmp for every length up to past the words the short keys are
// read in, with the first difference at each byte, differences across the
// sign bit of a byte and of a word, and ties, both ways round.
TEST_F(TarnIndexKey, ByteOrderOfKeysOfEveryLengthIsTheOrderOfTheirBytes)
{
    // The sign of memcmp is all that is defined, so it is reduced to -1, 0 or 1, the exact values
    // the comparer has to return.
    const auto sign = [](int order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
    std::mt19937 random(7);
    struct TPair {
        uint8_t Left, Right;
    };
    // Left is the smaller byte in each pair when read unsigned; 0x7F against 0x80 would turn round
    // if bytes were read as signed.
    const std::vector<TPair> differences{{0x00, 0x01}, {0x7F, 0x80}, {0x00, 0xFF}, {0xFE, 0xFF}, {0x80, 0x81}};
    for (uint16_t length = 0; length <= 40; ++length) {
        for (bool descending : {false, true}) {
            const TKeyCompare compare = ByteKeyCompare(length, descending);
            const int way = descending ? -1 : 1;
            for (int round = 0; round < 4; ++round) {
                // Three spare bytes follow the key, so there is something past its end to alter
                // even at length 0.
                TKey left(length + 3u), right;
                for (uint8_t& byte : left)
                    byte = static_cast<uint8_t>(random());
                right = left;
                // Bytes past the key length never count.
                right[length] ^= 0x5A;
                SCOPED_TRACE(testing::Message() << "length " << length << (descending ? " descending" : ""));
                EXPECT_EQ(compare(left.data(), right.data()), 0);
                for (uint16_t at = 0; at < length; ++at) {
                    for (const TPair& pair : differences) {
                        TKey low = left, high = left;
                        low[at] = pair.Left;
                        high[at] = pair.Right;
                        // Later bytes that would order the other way.
                        for (size_t after = at + 1u; after < low.size(); ++after) {
                            // A comparer that read a word low byte first would let these later
                            // bytes win over the one at `at`.
                            low[after] = 0xFF;
                            high[after] = 0x00;
                        }
                        const int model = sign(std::memcmp(low.data(), high.data(), length)) * way;
                        EXPECT_EQ(compare(low.data(), high.data()), model) << "difference at " << at;
                        EXPECT_EQ(compare(high.data(), low.data()), -model) << "difference at " << at;
                    }
                    // Random keys that differ from this byte on.
                    TKey other = left;
                    // The random bytes may happen to agree at `at`, so the expected order is taken
                    // from memcmp and not assumed.
                    for (size_t after = at; after < other.size(); ++after)
                        other[after] = static_cast<uint8_t>(random());
                    EXPECT_EQ(compare(left.data(), other.data()),
                              sign(std::memcmp(left.data(), other.data(), length)) * way);
                }
            }
        }
    }
}

} // namespace
} // namespace tarn::test
