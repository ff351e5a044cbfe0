// Sortable keys: for every key type, the unsigned byte order of the keys of
// random values must be the numeric order of the values.
#include "isam/base/KeyEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace tarn;

namespace {

// Checks that keys sort byte by byte as their values sort numerically, first over random pairs and
// then on fixed bytes. The integer value lists come from RandomIntegers, which mixes edge values
// with random ones, and the float list is built in its own test. This helper encodes neighbouring
// values two at a time, compares the keys, inverts both and expects the opposite result. The
// remaining tests pin exact encodings and the limits of the byte helpers, which the random pairs
// would not reveal.
template <typename T, size_t Width, typename Encode>
void ExpectByteOrderIsValueOrder(const std::vector<T>& values, Encode encode, const char* type)
{
    // Pairs are disjoint (0 with 1, 2 with 3), so a value is encoded for one comparison only, and
    // a last value without a partner is skipped.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        const T a = values[i], b = values[i + 1];
        std::array<uint8_t, Width> ka{}, kb{};
        encode(a, ka.data());
        encode(b, kb.data());
        // Neither less nor greater counts as equal, so 0.0 and -0.0 must give identical key bytes.
        // A NaN would also land here, so the lists must not hold one.
        const TCompareResult expected = a < b ? TCompareResult::cmpLess
                                        : b < a ? TCompareResult::cmpGreater
                                                : TCompareResult::cmpEqual;
        ASSERT_EQ(CompareKeyBuffers(ka.data(), kb.data(), Width, false), expected)
            << type << " " << +a << " vs " << +b;
        // Descending fields store inverted keys and compare the other way.
        InvertKeyBytes(ka.data(), Width);
        // Both keys must be inverted before comparing; with just one inverted the result would say
        // nothing about descending order.
        InvertKeyBytes(kb.data(), Width);
        ASSERT_EQ(CompareKeyBuffers(ka.data(), kb.data(), Width, false),
                  static_cast<TCompareResult>(-static_cast<int>(expected)))
            << type << " inverted";
    }
}

// Random values with the edges of the range mixed in.
template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& random, size_t count)
{
    // For uint16_t the minimum is 0 and T(-1) is 65535, so the list then holds zero and the
    // maximum several times. These repeats allow equal pairs after the shuffle.
    std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(-1),
                             std::numeric_limits<T>::min(), T(0)};
    std::uniform_int_distribution<int64_t> small(-300, 300);
    // Seven start values plus two per round overshoot an even count by one: a count of 20000 gives
    // 20001 values and 10000 pairs.
    while (values.size() < count) {
        values.push_back(static_cast<T>(random()));
        // Values near zero cross the sign and the lowest byte boundary often, which full-range
        // 64-bit values hardly ever do. For uint16_t, -300 wraps to 65236.
        values.push_back(static_cast<T>(small(random)));
    }
    // Without the shuffle, a full-range value would mostly be paired with a small one, and the
    // edges would meet only their fixed neighbours.
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

} // namespace

TEST(TarnBaseOsKeys, ByteOrderAgreesWithNumericOrderForEveryKeyType)
{
    // The fixed seed makes a failure repeatable. The one generator runs through all the lists, so
    // reordering or adding a call changes the values of the later ones.
    std::mt19937_64 random(20260612);
    const size_t count = 20000;
    ExpectByteOrderIsValueOrder<int32_t, 4>(RandomIntegers<int32_t>(random, count), IntegerToKey, "int32");
    ExpectByteOrderIsValueOrder<int16_t, 2>(RandomIntegers<int16_t>(random, count), SmallIntToKey, "int16");
    ExpectByteOrderIsValueOrder<uint16_t, 2>(RandomIntegers<uint16_t>(random, count), WordToKey, "uint16");
    ExpectByteOrderIsValueOrder<int64_t, 8>(RandomIntegers<int64_t>(random, count), LargeIntToKey, "int64");
    // Currency keys are fed the raw 64-bit integer, so its order is plain int64 order.
    ExpectByteOrderIsValueOrder<int64_t, 8>(RandomIntegers<int64_t>(random, count), CurrencyToKey, "currency");

    std::vector<double> floats = {0.0, -0.0, -0.0, 0.0, std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(), 1e-300, -1e300};
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-300, 300);
    while (floats.size() < count) {
        // Scaling by powers of two from -300 to 300 varies the exponent bits as well as the
        // fraction.
        floats.push_back(std::ldexp(unit(random), exponent(random)));
        floats.push_back(std::round(unit(random) * 1000) / 4); // ties and small integers
    }
    std::shuffle(floats.begin(), floats.end(), random);
    ExpectByteOrderIsValueOrder<double, 8>(floats, FloatToKey, "float64");
}

TEST(TarnBaseOsKeys, FixedEncodings)
{
    uint8_t key[8];
    // -1 is FF FF FF FF in two's complement; flipping the sign bit and storing the high byte first
    // gives 7F FF FF FF, just below the key of 0, 80 00 00 00.
    IntegerToKey(-1, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    IntegerToKey(0, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x00}));
    // Unsigned words need no sign flip, just the high byte first.
    WordToKey(0x1234, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 2), (std::vector<uint8_t>{0x12, 0x34}));
    uint8_t zero[8], negativeZero[8];
    FloatToKey(0.0, zero);
    FloatToKey(-0.0, negativeZero);
    EXPECT_EQ(CompareKeyBuffers(zero, negativeZero, 8, false), TCompareResult::cmpEqual);
    EXPECT_EQ(zero[0], 0x80);
    std::vector<std::array<uint8_t, 8>> ordered(5);
    // Negative doubles with larger magnitude have larger bit patterns, so the encoding must
    // reverse them to place -2.5 below -1.
    const double values[] = {-2.5, -1, 0, 1, 2.5};
    for (int i = 0; i < 5; ++i)
        FloatToKey(values[i], ordered[i].data());
    for (int i = 0; i + 1 < 5; ++i)
        EXPECT_EQ(CompareKeyBuffers(ordered[i].data(), ordered[i + 1].data(), 8, false), TCompareResult::cmpLess);
}

TEST(TarnBaseOsKeys, CompareKeyBuffersAndPrefixes)
{
    const uint8_t a[] = {1, 2, 3, 0, 0, 0};
    const uint8_t b[] = {1, 2, 4, 0, 0, 0};
    EXPECT_EQ(CompareKeyBuffers(a, b, 6, false), TCompareResult::cmpLess);
    EXPECT_EQ(CompareKeyBuffers(a, b, 6, true), TCompareResult::cmpGreater);
    // The buffers first differ at the third byte, so a length of 2 sees no difference.
    EXPECT_EQ(CompareKeyBuffers(a, b, 2, false), TCompareResult::cmpEqual);
    EXPECT_EQ(CompareKeyBuffers(a, b, 0, false), TCompareResult::cmpEqual);
    // A null first buffer ranks greater whatever the last flag says, unlike a real difference,
    // which the flag turns round.
    EXPECT_EQ(CompareKeyBuffers(nullptr, b, 6, false), TCompareResult::cmpGreater);
    EXPECT_EQ(CompareKeyBuffers(nullptr, b, 6, true), TCompareResult::cmpGreater);
    const uint8_t high[] = {0xFF};
    const uint8_t low[] = {0x01};
    EXPECT_EQ(CompareKeyBuffers(high, low, 1, false), TCompareResult::cmpGreater); // unsigned bytes

    EXPECT_EQ(CommonPrefixLength(a, b, 6), 2);
    EXPECT_EQ(CommonPrefixLength(a, a, 6), 6);
    // The pointer names the last byte and the count runs backwards: from a + 5 it passes three
    // zeros and stops at the 3. The length caps it, as the next case shows.
    EXPECT_EQ(CountTrailingZeros(a + 5, 6), 3);
    EXPECT_EQ(CountTrailingZeros(a + 5, 2), 2);
    std::vector<uint8_t> same(400, 7), zeros(400, 0);
    // Both counts stop at 254 even when 400 bytes would qualify.
    EXPECT_EQ(CommonPrefixLength(same.data(), same.data(), 400), 254);
    EXPECT_EQ(CountTrailingZeros(zeros.data() + 399, 400), 254);
    // Clearing is not held to 254: 255 bytes set indexes 0 to 254 and leave index 255 alone.
    ZeroBytes(same.data(), 255);
    EXPECT_EQ(same[254], 0);
    EXPECT_EQ(same[255], 7);
}
