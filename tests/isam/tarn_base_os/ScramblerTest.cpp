// The scrambler is its own inverse for a key, changes the bytes, and depends
// on both key bytes; its output is part of the table format, so a fixed
// vector pins it.
#include "isam/base/Scrambler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarn;

TEST(TarnBaseOsScrambler, RoundTripAndKeyDependence)
{
    std::vector<uint8_t> original(1000);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> data = original;
    ScrambleBuffer(data.data(), static_cast<uint16_t>(data.size()), 0x12, 0x34);
    EXPECT_NE(data, original);
    std::vector<uint8_t> otherKey = original;
    ScrambleBuffer(otherKey.data(), static_cast<uint16_t>(otherKey.size()), 0x34, 0x13);
    EXPECT_NE(otherKey, data);
    UnscrambleBuffer(data.data(), static_cast<uint16_t>(data.size()), 0x12, 0x34);
    EXPECT_EQ(data, original);
    ScrambleBuffer(data.data(), 0, 0x12, 0x34);
    EXPECT_EQ(data, original);

    std::vector<uint8_t> zeros(6, 0);
    ScrambleBuffer(zeros.data(), 6, 0x12, 0x34);
    EXPECT_EQ(zeros, (std::vector<uint8_t>{0x26, 0xDB, 0xEC, 0x35, 0x9B, 0x6E}));
}
