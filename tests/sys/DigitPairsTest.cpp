// The whole-number writers the number texts are built on: WriteDigits lays
// out every digit with its leading zeros, whether the value takes the short
// way (below 10^8) or the divisions for its upper words.
#include "platform/sys/DigitPairs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace tavix::sys;

namespace {

// The value's last `count` digits with leading zeros, written the slow way.
std::string Expected(uint64_t value, int count)
{
    std::string text(static_cast<size_t>(count), '0');
    for (int at = count - 1; at >= 0 && value != 0; --at, value /= 10)
        text[static_cast<size_t>(at)] = static_cast<char>('0' + value % 10);
    return text;
}

} // namespace

TEST(DigitPairsTest, WriteDigitsGivesEveryPlaceWithLeadingZeros)
{
    const struct {
        uint64_t value;
        int count;
    } cases[] = {
        {0, 1},
        {0, 8},
        {0, 20},
        {7, 1},
        {7, 2},                      // a fraction's place with a zero before it
        {5, 10},                     // below 10^8 yet more places than the last word holds
        {12345678, 8},
        {99999999, 8},               // the last value of the short way
        {99999999, 12},
        {100000000, 9},              // the first value of the long way
        {100000000, 12},
        {123456789, 9},
        {1234567890123456789ull, 19},
        {18446744073709551615ull, 20}, // the largest value
    };
    for (const auto& c : cases) {
        char text[24 + 48];
        const char* digits = WriteDigits(text, c.value, c.count);
        EXPECT_EQ(std::string(digits, static_cast<size_t>(c.count)), Expected(c.value, c.count))
            << c.value << " in " << c.count << " places";
        // The writer fills all 24 bytes: the places before the count are
        // the value's upper digits or zeros.
        EXPECT_EQ(std::string(text, 24), Expected(c.value, 24)) << c.value;
    }
}

TEST(DigitPairsTest, DigitCountAtEachPowerOfTen)
{
    for (int digits = 1; digits <= 19; ++digits) {
        const uint64_t power = kPowersOfTen[digits];
        EXPECT_EQ(DigitCount(power - 1), digits) << power - 1;
        EXPECT_EQ(DigitCount(power), digits + 1) << power;
    }
    EXPECT_EQ(DigitCount(1), 1);
    EXPECT_EQ(DigitCount(18446744073709551615ull), 20);
}
