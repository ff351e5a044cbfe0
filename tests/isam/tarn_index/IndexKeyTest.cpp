// Index keys: lengths, flag bytes, nulls, the record id of non-unique
// indexes and the inversion of descending fields in language 0.
#include "IndexTestSupport.h"

namespace tarn::test {
namespace {

class TarnIndexKey : public ::testing::Test {
protected:
    TKey Build(const TIndexDescriptor& descriptor, std::vector<TKeyFieldValue> values, int32_t recordId)
    {
        TKey key(descriptor.KeyLength, 0xEE);
        BuildIndexKey(descriptor, values, recordId, 0, 0, key.data());
        return key;
    }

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
    EXPECT_EQ(IndexKeyLength(Fields, true), 5 + 6 + 35) << "a BCD field takes its stored size + 1";

    const TIndexDescriptor unique = MakeDescriptor("U", 5, true, 0);
    const TIndexDescriptor nonUnique = MakeDescriptor("N", 9, false, 0);
    const int32_t value = 7;
    EXPECT_EQ(Build(unique, {Int(value)}, 3), (TKey{1, 0x80, 0, 0, 7}));
    const TKey first = Build(nonUnique, {Int(value)}, 3);
    const TKey second = Build(nonUnique, {Int(value)}, 300);
    EXPECT_EQ(first, (TKey{1, 0x80, 0, 0, 7, 0x80, 0, 0, 3}));
    EXPECT_EQ(TKey(first.begin(), first.begin() + 5), TKey(second.begin(), second.begin() + 5));
    EXPECT_LT(first, second) << "equal values order by record id";
}

TEST_F(TarnIndexKey, NullsAreAZeroFlagAndZerosAndSortFirst)
{
    const TIndexDescriptor index = MakeDescriptor("X", 11, true, 0, false, {1, 2});
    const int32_t lowest = INT32_MIN;
    const TKey null = Build(index, {{&Fields[0], nullptr}, Text("")}, 1);
    EXPECT_EQ(null, (TKey{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_LT(null, Build(index, {Int(lowest), Text("")}, 1));
}

TEST_F(TarnIndexKey, DescendingFieldsInvertOnlyUnderAnAscendingIndex)
{
    TIndexDescriptor index = MakeDescriptor("X", 11, true, 0, false, {1, 2});
    index.FieldDescending[0] = 1;
    const int32_t small = 1, large = 2;
    const TKey a = Build(index, {Int(small), Text("ab")}, 1);
    const TKey b = Build(index, {Int(large), Text("ab")}, 1);
    EXPECT_EQ(a, (TKey{0xFE, 0x7F, 0xFF, 0xFF, 0xFE, 1, 'a', 'b', 0, 0, 0}));
    EXPECT_GT(a, b) << "the descending field sorts the larger value first";
    EXPECT_GT(Build(index, {{&Fields[0], nullptr}, Text("ab")}, 1), a) << "and its null last";

    index.Descending = 1;
    EXPECT_EQ(Build(index, {Int(small), Text("ab")}, 1), (TKey{1, 0x80, 0, 0, 1, 1, 'a', 'b', 0, 0, 0}))
        << "a descending index compares reversed instead";
}

TEST_F(TarnIndexKey, CaseInsensitiveIndexesUpperCaseTheirStrings)
{
    TIndexDescriptor index = MakeDescriptor("X", 6, true, 0, false, {2});
    index.CaseInsensitive = 1;
    EXPECT_EQ(Build(index, {Text("ab\xE9")}, 1), (TKey{1, 'A', 'B', 0xC9, 0, 0}));
}

TEST_F(TarnIndexKey, AKeyTooShortForItsFieldsIsNeverOverrun)
{
    const TIndexDescriptor tooShort = MakeDescriptor("X", 3, false, 0, false, {1});
    const int32_t value = 5;
    TKey key(16, 0xEE);
    BuildIndexKey(tooShort, std::vector<TKeyFieldValue>{Int(value)}, 9, 0, 0, key.data());
    EXPECT_EQ(TKey(key.begin() + 3, key.end()), TKey(13, 0xEE));
}

} // namespace
} // namespace tarn::test
