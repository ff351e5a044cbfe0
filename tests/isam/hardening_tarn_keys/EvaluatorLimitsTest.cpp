// Results the evaluator must bound or read correctly: text results capped at
// the largest memo the engine stores (nested REPLACE, concatenation), EXTRACT
// of the time of day from a time carried past midnight, and values stored in
// the forms keys and comparisons agree on (Booleans 0 or 1, no NaN).
#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/FieldKeys.h"
#include "isam/tarn_base_eval/EvalTestSupport.h"
#include "isam/tarn_datafile/DataFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tarn::test::eval {
namespace {

using enum TEngineDataType;

class HardeningTarnKeysTextCap : public ::testing::Test {
protected:
    // The cap is shared by the whole process, so it is restored after each test, even one that
    // stopped at a failed assertion.
    void TearDown() override { SetMaxTextResultLength(LargestMemoLength); }

    // REPLACE of every 'a' by 250 of them, nested `levels` deep around 'a':
    // 250, 62,500, 15,625,000, 3,906,250,000 characters.
    static std::string NestedReplace(int levels)
    {
        // Each level multiplies the length by 250, while the expression grows by just 274
        // characters: four levels take 1,099 characters of source.
        const std::string many(250, 'a');
        std::string text = "'a'";
        for (int i = 0; i < levels; ++i)
            text = "REPLACE('a' WITH '" + many + "' IN " + text + ")";
        return text;
    }
};

TEST_F(HardeningTarnKeysTextCap, NestedReplaceRaisesTheEngineErrorNamingTheFunction)
{
    ASSERT_EQ(MaxTextResultLength(), LargestMemoLength);
    int code = 0;
    // The three inner levels must pass, the largest at 15,625,000 characters; the outermost is
    // refused. Its length is above 2,147,483,647, so the message also shows that the count did not
    // wrap to a negative 32-bit number.
    const std::string text = EngineErrorText([&] { EvaluateText(ItemsTable(), NestedReplace(4), -1); }, &code);
    EXPECT_EQ(code, 11949);
    EXPECT_NE(text.find("REPLACE"), std::string::npos) << text;
    EXPECT_NE(text.find("3906250000"), std::string::npos) << text;
}

TEST_F(HardeningTarnKeysTextCap, TheCapIsASettingCheckedBeforeTheResultIsBuilt)
{
    // The cap lies between two nesting depths: 62,500 characters fit, 15,625,000 do not. LENGTH
    // keeps the compared result short.
    SetMaxTextResultLength(100000);
    EXPECT_EQ(EvaluateText(ItemsTable(), "LENGTH(" + NestedReplace(2) + ")", -1), "int:62500");
    int code = 0;
    const std::string text =
        EngineErrorText([&] { EvaluateText(ItemsTable(), "LENGTH(" + NestedReplace(3) + ")", -1); }, &code);
    EXPECT_EQ(code, 11949);
    EXPECT_NE(text.find("REPLACE"), std::string::npos) << text;
    // The message gives the full length the result would have had, not the cap it ran into.
    EXPECT_NE(text.find("15625000"), std::string::npos) << text;

    // Concatenation grows texts as well.
    SetMaxTextResultLength(300);
    const std::string half(200, 'x');
    // 200 + 1 = 201 stays under the cap of 300, while 200 + 200 = 400 below exceeds it.
    EXPECT_EQ(EvaluateText(ItemsTable(), "LENGTH('" + half + "' + 'y')", -1), "int:201");
    const std::string concatenation =
        EngineErrorText([&] { EvaluateText(ItemsTable(), "'" + half + "' + '" + half + "'", -1); }, &code);
    EXPECT_EQ(code, 11949);
    EXPECT_NE(concatenation.find("+"), std::string::npos) << concatenation;

    // Settings outside the range are clamped, not refused: a negative one becomes 0, and 2^40
    // falls back to the largest memo length.
    SetMaxTextResultLength(-5);
    EXPECT_EQ(MaxTextResultLength(), 0);
    SetMaxTextResultLength(int64_t{1} << 40);
    EXPECT_EQ(MaxTextResultLength(), LargestMemoLength);
}

TEST(HardeningTarnKeysExtract, TimePartsAreThoseOfTheTimeOfDay)
{
    struct TCase {
        const char* Text;
        const char* Value;
    };
    // Numbers added to a time are milliseconds: 72,000,000 is 20 hours, and 86,400,000 * 3 is
    // three whole days, which leaves the hour at 10. The last case takes the hour from a plain
    // string without a cast.
    const TCase cases[] = {
        // 10:30:15 + 20 hours is 30:30:15, shown as 06:30:15 of the next day
        {"EXTRACT(HOUR FROM CAST('10:30:15' AS TIME) + 72000000)", "int:6"},
        {"EXTRACT(MINUTE FROM CAST('10:30:15' AS TIME) + 72000000)", "int:30"},
        {"EXTRACT(SECOND FROM CAST('10:30:15' AS TIME) + 72000000)", "int:15"},
        {"EXTRACT(HOUR FROM CAST('10:30' AS TIME) + 86400000 * 3)", "int:10"},
        {"EXTRACT(HOUR FROM CAST('23:59:59' AS TIME))", "int:23"},
        {"EXTRACT(HOUR FROM '10:30')", "int:10"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EvaluateText(ItemsTable(), c.Text, -1), c.Value) << c.Text;
}

TEST(HardeningTarnKeysStoredValues, BooleansAreStoredAndKeyedAsZeroOrOne)
{
    // 256 has a zero low byte, so it would turn false if just that byte were looked at; -1 has
    // every bit set. Any nonzero value must come out as 1.
    for (const int16_t raw : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{-1}, int16_t{256}}) {
        TValueBuffer buffer{};
        std::memcpy(buffer.data(), &raw, 2);
        // Source and target types are equal here, yet the value must still be normalised instead
        // of passed through.
        ASSERT_TRUE(ConvertFieldValue(edtBoolean, 2, 0, edtBoolean, 2, 0, buffer));
        int16_t stored = 0;
        std::memcpy(&stored, buffer.data(), 2);
        EXPECT_EQ(stored, raw != 0 ? 1 : 0) << raw;

        buffer.fill(0);
        // The raw value is put back because the first conversion replaced it; this time it arrives
        // as plain bytes.
        std::memcpy(buffer.data(), &raw, 2);
        ASSERT_TRUE(ConvertFieldValue(edtBytes, 2, 0, edtBoolean, 2, 0, buffer));
        std::memcpy(&stored, buffer.data(), 2);
        EXPECT_EQ(stored, raw != 0 ? 1 : 0) << raw;

        const TFieldDescriptor field = MakeFields({{"Active", edtBoolean}})[0];
        // The 0xEE filler makes it visible if either value byte is left unwritten.
        uint8_t key[3] = {1, 0xEE, 0xEE};
        // The raw value goes in without prior conversion, so the key code has to normalise by
        // itself. The key holds the high byte first: 256 must give 0, 1 and not 1, 0.
        FieldValueToKey(field, reinterpret_cast<const uint8_t*>(&raw), key, false, false, 0, 0);
        EXPECT_EQ(key[1], 0) << raw;
        EXPECT_EQ(key[2], raw != 0 ? 1 : 0) << raw;
    }
}

TEST(HardeningTarnKeysStoredValues, ANaNFloatIsRefusedWithTheConversionFailure)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Quiet, negative and signaling NaNs have different bit patterns, so a comparison with one
    // fixed pattern would miss some.
    const double values[] = {nan, -nan, std::numeric_limits<double>::signaling_NaN()};
    for (const double value : values) {
        TValueBuffer buffer{};
        std::memcpy(buffer.data(), &value, 8);
        EXPECT_FALSE(ConvertFieldValue(edtFloat, 8, 0, edtFloat, 8, 0, buffer));
        // A refused conversion leaves the buffer zeroed, which is why the value is copied in again
        // before the next attempt.
        EXPECT_EQ(buffer, TValueBuffer{});
        std::memcpy(buffer.data(), &value, 8);
        EXPECT_FALSE(ConvertFieldValue(edtBytes, 8, 0, edtFloat, 8, 0, buffer));
        EXPECT_EQ(buffer, TValueBuffer{});
    }
    TValueBuffer text{};
    // Four bytes include the terminator. C's number parsing accepts this word as a NaN, so the
    // text route needs the same refusal.
    std::memcpy(text.data(), "NAN", 4);
    EXPECT_FALSE(ConvertFieldValue(edtString, 4, 0, edtFloat, 8, 0, text));
    const double infinity = std::numeric_limits<double>::infinity();
    TValueBuffer buffer{};
    std::memcpy(buffer.data(), &infinity, 8);
    // Infinity compares normally with other numbers and so has a place in key order, whereas a NaN
    // is unequal even to itself.
    EXPECT_TRUE(ConvertFieldValue(edtFloat, 8, 0, edtFloat, 8, 0, buffer)) << "infinities order, NaN does not";
}

} // namespace
} // namespace tarn::test::eval
