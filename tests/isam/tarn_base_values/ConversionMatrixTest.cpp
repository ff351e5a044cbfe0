// The conversion matrix: every pair of engine types, the values each rule
// produces, the failures that answer false with a zero buffer, and the
// converted assignment between nodes.
#include "ValuesTestSupport.h"

#include "isam/base/ValueConversion.h"
#include "platform/sys/FormatSettings.h"

#include <cmath>
#include <map>
#include <set>

namespace tarn::test::values {
namespace {

using enum TEngineDataType;

// Checks ConvertFieldValue, which rewrites a value in place in its buffer, and
// AssignConvertedValue, which applies conversions between nodes. The matrix test runs all pairs of
// the types listed here against Rules and looks only at success and at zero or non-zero bytes; the
// case table then states exact results. Later tests cover the system's separators and round trips,
// and two compare dates, timestamps and BCD rounding with values computed by Python. A new
// conversion rule needs an entry in Rules, a fitting sample in SampleOf and rows in the case
// table.
const TEngineDataType AllTypes[] = {edtUnknown, edtString, edtDate,  edtBlob, edtBoolean,  edtSmallInt,
                                    edtInteger, edtFloat,  edtBCD,   edtBytes, edtTime,    edtTimeStamp,
                                    edtWord,    edtCardinal, edtExtended, edtVarBytes, edtLargeInt};

// The targets each source row has a rule for, as the conversion table lists them.
const std::map<TEngineDataType, std::set<TEngineDataType>> Rules = {
    {edtString,
     {edtDate, edtBoolean, edtSmallInt, edtWord, edtInteger, edtFloat, edtBCD, edtBytes, edtVarBytes, edtTime,
      edtTimeStamp, edtLargeInt}},
    {edtDate, {edtString, edtBytes, edtVarBytes, edtTimeStamp}},
    {edtBoolean, {edtString, edtSmallInt, edtInteger, edtWord, edtLargeInt, edtBCD, edtBytes, edtVarBytes}},
    {edtSmallInt,
     {edtString, edtBoolean, edtInteger, edtLargeInt, edtFloat, edtBCD, edtBytes, edtVarBytes, edtWord}},
    {edtInteger, {edtString, edtSmallInt, edtWord, edtFloat, edtBCD, edtBytes, edtVarBytes, edtLargeInt}},
    {edtFloat, {edtString, edtSmallInt, edtWord, edtInteger, edtBCD, edtBytes, edtVarBytes, edtLargeInt}},
    {edtBCD, {edtString, edtSmallInt, edtWord, edtInteger, edtFloat, edtBytes, edtVarBytes, edtLargeInt}},
    {edtBytes,
     {edtUnknown, edtString, edtDate, edtBoolean, edtSmallInt, edtInteger, edtFloat, edtBCD, edtTime, edtTimeStamp,
      edtWord, edtCardinal, edtExtended, edtVarBytes, edtLargeInt}},
    {edtVarBytes,
     {edtUnknown, edtString, edtDate, edtBoolean, edtSmallInt, edtInteger, edtFloat, edtBCD, edtBytes, edtTime,
      edtTimeStamp, edtWord, edtCardinal, edtExtended, edtLargeInt}},
    {edtTime, {edtString, edtBytes, edtVarBytes, edtTimeStamp}},
    {edtTimeStamp, {edtString, edtDate, edtBytes, edtVarBytes, edtTime}},
    {edtWord, {edtString, edtBoolean, edtSmallInt, edtInteger, edtLargeInt, edtFloat, edtBCD, edtBytes, edtVarBytes}},
    {edtLargeInt, {edtString, edtSmallInt, edtWord, edtInteger, edtFloat, edtBCD, edtBytes, edtVarBytes}},
};

// Gives the field size passed for each type in the matrix test. A string size includes the closing
// zero, so 41 leaves room for 40 characters. Boolean, SmallInt and Word share the default of 2.
uint8_t SizeOf(TEngineDataType type)
{
    switch (type) {
    case edtString: return 41;
    case edtBytes:
    case edtVarBytes: return 16;
    case edtBCD: return 34;
    case edtExtended: return 10;
    case edtBlob:
    case edtFloat:
    case edtTimeStamp:
    case edtLargeInt: return 8;
    case edtDate:
    case edtInteger:
    case edtTime:
    case edtCardinal: return 4;
    case edtUnknown: return 8; // no size of its own; raw copies need one
    default: return 2;
    }
}

// A source value each rule of the pair accepts.
TValueBuffer SampleOf(TEngineDataType from, TEngineDataType to)
{
    // Each sample must convert to something other than zero, because the matrix test takes an
    // all-zero buffer as the mark of a failed conversion. A midnight time or the text "false"
    // would therefore not do here. Strings need a sample for each kind of target, since one text
    // cannot be a date, a boolean and a number at once.
    switch (from) {
    case edtString:
        switch (to) {
        case edtDate: return TextBuffer("2004-3-7");
        case edtBoolean: return TextBuffer("true");
        case edtFloat:
        case edtBCD: return TextBuffer("1.5");
        case edtTime: return TextBuffer("10:05");
        case edtTimeStamp: return TextBuffer("2004-03-07 13:00");
        default: return TextBuffer("123");
        }
    case edtDate: return BufferOf<int32_t>(731647);
    case edtBoolean: return BufferOf<int16_t>(1);
    case edtFloat: return BufferOf(5.5);
    // The first number counts ten-thousandths and the second gives the decimal places, so this is
    // 5.5, the same value as the Float sample.
    case edtBCD: return BcdBuffer(55000, 2);
    // Milliseconds since midnight: 10 x 3600000 + 5 x 60000 = 36300000, which is 10:05.
    case edtTime: return BufferOf<int32_t>(36300000);
    case edtTimeStamp: return BufferOf(731647.0 * 86400000 + 46800000);
    case edtLargeInt: return BufferOf<int64_t>(5);
    case edtInteger: return BufferOf<int32_t>(5);
    // Raw bytes serve the remaining types. Read as a little-endian SmallInt or Word, the first two
    // give 0x0105, which is 261.
    default: return TextBuffer("\x05\x01\x02\x03");
    }
}

TEST(TarnBaseValuesConversion, EveryPairOfTheMatrix)
{
    for (TEngineDataType from : AllTypes) {
        for (TEngineDataType to : AllTypes) {
            SCOPED_TRACE(testing::Message() << "from " << int(from) << " to " << int(to));
            // The original is kept because the conversion overwrites its buffer, and the untouched
            // case has to be compared with it.
            const TValueBuffer source = SampleOf(from, to);
            TValueBuffer buffer = source;
            // The arguments are type, size and scale of the source, then the same three for the
            // target. The scale of 2 matters for BCD targets.
            const bool converted = ConvertFieldValue(from, SizeOf(from), 0, to, SizeOf(to), 2, buffer);
            const auto row = Rules.find(from);
            // Must be tested first. The rows of Rules do not list their own type, so Integer to
            // Integer would otherwise land in the last branch, which expects a failure.
            if (from == to) {
                EXPECT_TRUE(converted);
            } else if (row == Rules.end()) {
                // No row for the source (NULL type, BLOB, Cardinal, Extended): untouched.
                EXPECT_TRUE(converted);
                // Success does not mean that the value now has the target type: for these four
                // sources the call answers true and leaves the bytes as they were.
                EXPECT_EQ(buffer, source);
            } else if (row->second.count(to)) {
                EXPECT_TRUE(converted);
                // Only shows that a result is there. The exact values are checked by
                // ValuesOfTheRules.
                EXPECT_FALSE(AllZero(buffer));
            } else {
                // The source has a row but the target is not in it: the answer is false and the
                // source bytes are wiped, so a caller cannot go on using the old value by mistake.
                EXPECT_FALSE(converted);
                EXPECT_TRUE(AllZero(buffer));
            }
        }
    }
}

// One conversion with its exact outcome. Name appears in the trace of a failed row, and rows may
// share a name.
struct TConversionCase {
    const char* Name;
    TEngineDataType From;
    uint8_t FromSize;
    TEngineDataType To;
    uint8_t ToSize;
    // Decimal places of a BCD target; the rows for other targets leave it at 0.
    uint8_t ToScale;
    TValueBuffer Source;
    bool Converted;
    // Compared with the whole buffer, so bytes of a longer source left behind a shorter result
    // also fail the row. Empty braces stand for the all-zero buffer of a failed conversion.
    TValueBuffer Expected;
};

TEST(TarnBaseValuesConversion, ValuesOfTheRules)
{
    // Fixes the system's formats for this test, because the currency texts, for one, follow the
    // system's decimal separator and would differ on another machine.
    tavix::sys::FormatSettingsGuard settings(tavix::sys::TFormatSettings::English());
    // A timestamp is the day number times the milliseconds of a day, plus the time of day: 731647
    // x 86400000 + 46800000 = 63214347600000. That is far below 2^53, so a double holds it
    // exactly.
    const double stamp = 731647.0 * 86400000 + 46800000; // 2004-03-07 13:00
    // Narrowing to 16 bits keeps the low bits instead of failing: 70000 - 65536 = 4464, and
    // -70000.9 is cut to -70000, which as a Word is -70000 + 131072 = 61072. Text beyond 32 bits
    // fails for an Integer target, though. Digits after the seconds are a count of milliseconds,
    // so "1:15:02.25 pm" is 47700000 + 2000 + 25 = 47702025. Timestamps round halves to the even
    // millisecond: 0.5 past 46800000 stays there, while 1.5 past it becomes 46800002.
    const TConversionCase cases[] = {
        // Strings.
        {"date text", edtString, 41, edtDate, 4, 0, TextBuffer("2004-3-7"), true, BufferOf<int32_t>(731647)},
        {"bad date text", edtString, 41, edtDate, 4, 0, TextBuffer("2004-2-30"), false, {}},
        {"boolean text", edtString, 41, edtBoolean, 2, 0, TextBuffer("FaLsE"), true, BufferOf<int16_t>(0)},
        {"bad boolean text", edtString, 41, edtBoolean, 2, 0, TextBuffer("yes"), false, {}},
        {"smallint low bits", edtString, 41, edtSmallInt, 2, 0, TextBuffer("70000"), true, BufferOf<int16_t>(4464)},
        {"word of -1", edtString, 41, edtWord, 2, 0, TextBuffer("-1"), true, BufferOf<uint16_t>(65535)},
        {"integer text", edtString, 41, edtInteger, 4, 0, TextBuffer("-2147483648"), true,
         BufferOf<int32_t>(INT32_MIN)},
        {"integer beyond 32 bits", edtString, 41, edtInteger, 4, 0, TextBuffer("2147483648"), false, {}},
        {"abc to integer", edtString, 41, edtInteger, 4, 0, TextBuffer("abc"), false, BufferOf<int32_t>(0)},
        {"abc to float", edtString, 41, edtFloat, 8, 0, TextBuffer("abc"), false, BufferOf(0.0)},
        {"float text", edtString, 41, edtFloat, 8, 0, TextBuffer("-1.5e3"), true, BufferOf(-1500.0)},
        {"currency text", edtString, 41, edtBCD, 34, 2, TextBuffer("12.345"), true, BcdBuffer(123450, 2)},
        {"text bytes", edtString, 41, edtBytes, 4, 0, TextBuffer("abcdef"), true, TextBuffer("abcd")},
        {"time text", edtString, 41, edtTime, 4, 0, TextBuffer("1:15:02.25 pm"), true, BufferOf<int32_t>(47702025)},
        {"timestamp text", edtString, 41, edtTimeStamp, 8, 0, TextBuffer("2004-03-07 13:00"), true, BufferOf(stamp)},
        {"largeint text", edtString, 41, edtLargeInt, 8, 0, TextBuffer("-9223372036854775808"), true,
         BufferOf<int64_t>(INT64_MIN)},
        {"string truncated", edtString, 41, edtString, 6, 0, TextBuffer("helloworld"), true, TextBuffer("hello")},
        {"string kept", edtString, 6, edtString, 41, 0, TextBuffer("hello"), true, TextBuffer("hello")},
        {"string to blob: no rule", edtString, 41, edtBlob, 8, 0, TextBuffer("x"), false, {}},
        // Dates.
        {"date to text", edtDate, 4, edtString, 41, 0, BufferOf<int32_t>(731647), true, TextBuffer("2004-03-07")},
        {"first day", edtDate, 4, edtString, 41, 0, BufferOf<int32_t>(1), true, TextBuffer("0001-01-01")},
        {"date text cut", edtDate, 4, edtString, 5, 0, BufferOf<int32_t>(731647), true, TextBuffer("2004")},
        {"date bytes", edtDate, 4, edtVarBytes, 16, 0, BufferOf<int32_t>(731647), true, BufferOf<int32_t>(731647)},
        {"date to timestamp", edtDate, 4, edtTimeStamp, 8, 0, BufferOf<int32_t>(731647), true,
         BufferOf(731647.0 * 86400000)},
        // Booleans.
        {"boolean text", edtBoolean, 2, edtString, 41, 0, BufferOf<int16_t>(7), true, TextBuffer("True")},
        {"boolean to integer", edtBoolean, 2, edtInteger, 4, 0, BufferOf<int16_t>(-3), true, BufferOf<int32_t>(1)},
        {"boolean to largeint", edtBoolean, 2, edtLargeInt, 8, 0, BufferOf<int16_t>(0), true, BufferOf<int64_t>(0)},
        {"boolean to bcd", edtBoolean, 2, edtBCD, 34, 2, BufferOf<int16_t>(1), true, BcdBuffer(10000, 2)},
        // SmallInt.
        {"smallint text", edtSmallInt, 2, edtString, 41, 0, BufferOf<int16_t>(-32768), true, TextBuffer("-32768")},
        {"smallint 5 to boolean", edtSmallInt, 2, edtBoolean, 2, 0, BufferOf<int16_t>(5), true, BufferOf<int16_t>(1)},
        {"smallint -1 to boolean", edtSmallInt, 2, edtBoolean, 2, 0, BufferOf<int16_t>(-1), true,
         BufferOf<int16_t>(1)},
        {"smallint sign-extended", edtSmallInt, 2, edtInteger, 4, 0, BufferOf<int16_t>(-2), true,
         BufferOf<int32_t>(-2)},
        {"smallint to largeint", edtSmallInt, 2, edtLargeInt, 8, 0, BufferOf<int16_t>(-2), true,
         BufferOf<int64_t>(-2)},
        {"smallint to float", edtSmallInt, 2, edtFloat, 8, 0, BufferOf<int16_t>(-7), true, BufferOf(-7.0)},
        {"smallint to bcd", edtSmallInt, 2, edtBCD, 34, 1, BufferOf<int16_t>(-7), true, BcdBuffer(-70000, 1)},
        {"smallint to word", edtSmallInt, 2, edtWord, 2, 0, BufferOf<int16_t>(-1), true, BufferOf<uint16_t>(65535)},
        // Integer.
        {"integer 5 to boolean: no rule", edtInteger, 4, edtBoolean, 2, 0, BufferOf<int32_t>(5), false, {}},
        {"integer text", edtInteger, 4, edtString, 41, 0, BufferOf<int32_t>(-42), true, TextBuffer("-42")},
        {"integer low bits", edtInteger, 4, edtSmallInt, 2, 0, BufferOf<int32_t>(-70000), true,
         BufferOf<int16_t>(-4464)},
        {"integer to float", edtInteger, 4, edtFloat, 8, 0, BufferOf<int32_t>(INT32_MIN), true,
         BufferOf(-2147483648.0)},
        {"integer to bcd", edtInteger, 4, edtBCD, 34, 0, BufferOf<int32_t>(123), true, BcdBuffer(1230000, 0)},
        {"integer to largeint", edtInteger, 4, edtLargeInt, 8, 0, BufferOf<int32_t>(-1), true,
         BufferOf<int64_t>(-1)},
        // Float.
        {"float text", edtFloat, 8, edtString, 41, 0, BufferOf(1.5), true, TextBuffer("1.5")},
        {"70000.9 to smallint", edtFloat, 8, edtSmallInt, 2, 0, BufferOf(70000.9), true, BufferOf<int16_t>(4464)},
        {"70000.9 to integer", edtFloat, 8, edtInteger, 4, 0, BufferOf(70000.9), true, BufferOf<int32_t>(70000)},
        {"-70000.9 to word", edtFloat, 8, edtWord, 2, 0, BufferOf(-70000.9), true, BufferOf<uint16_t>(61072)},
        {"float beyond 64 bits", edtFloat, 8, edtInteger, 4, 0, BufferOf(1e19), false, {}},
        {"float NaN", edtFloat, 8, edtLargeInt, 8, 0, BufferOf(std::nan("")), false, {}},
        {"float to largeint", edtFloat, 8, edtLargeInt, 8, 0, BufferOf(-9.99), true, BufferOf<int64_t>(-9)},
        {"float to bcd", edtFloat, 8, edtBCD, 34, 4, BufferOf(2.5), true, BcdBuffer(25000, 4)},
        {"float beyond currency", edtFloat, 8, edtBCD, 34, 4, BufferOf(1e15), false, {}},
        {"float bytes", edtFloat, 8, edtBytes, 16, 0, BufferOf(2.5), true, BufferOf(2.5)},
        // BCD.
        {"bcd text", edtBCD, 34, edtString, 41, 0, BcdBuffer(-12500, 2), true, TextBuffer("-1.25")},
        {"bcd truncated", edtBCD, 34, edtInteger, 4, 0, BcdBuffer(-27500, 2), true, BufferOf<int32_t>(-2)},
        {"bcd low bits", edtBCD, 34, edtSmallInt, 2, 0, BcdBuffer(700009000, 4), true, BufferOf<int16_t>(4464)},
        {"bcd to float", edtBCD, 34, edtFloat, 8, 0, BcdBuffer(12500, 2), true, BufferOf(1.25)},
        {"bcd to largeint", edtBCD, 34, edtLargeInt, 8, 0, BcdBuffer(INT64_MAX, 4), true,
         BufferOf<int64_t>(922337203685477)},
        {"bcd bytes", edtBCD, 34, edtVarBytes, 34, 0, BcdBuffer(12500, 2), true, BcdBuffer(12500, 2)},
        {"bcd to boolean: no rule", edtBCD, 34, edtBoolean, 2, 0, BcdBuffer(10000, 0), false, {}},
        // Bytes.
        {"bytes to integer", edtBytes, 4, edtInteger, 4, 0, BufferOf<int32_t>(-5), true, BufferOf<int32_t>(-5)},
        {"bytes cut", edtBytes, 4, edtVarBytes, 2, 0, TextBuffer("abcd"), true, TextBuffer("ab")},
        {"bytes to blob: no rule", edtVarBytes, 4, edtBlob, 8, 0, TextBuffer("abcd"), false, {}},
        // Time.
        {"time text", edtTime, 4, edtString, 41, 0, BufferOf<int32_t>(36300500), true, TextBuffer("10:05")},
        {"time with milliseconds", edtTime, 4, edtString, 41, 0, BufferOf<int32_t>(36303005), true,
         TextBuffer("10:05:03.5")},
        {"time to timestamp", edtTime, 4, edtTimeStamp, 8, 0, BufferOf<int32_t>(36300000), true,
         BufferOf(693594.0 * 86400000 + 36300000)},
        // TimeStamp.
        {"timestamp text", edtTimeStamp, 8, edtString, 41, 0, BufferOf(stamp), true, TextBuffer("2004-03-07 13:00")},
        {"timestamp to date", edtTimeStamp, 8, edtDate, 4, 0, BufferOf(stamp), true, BufferOf<int32_t>(731647)},
        {"timestamp to time", edtTimeStamp, 8, edtTime, 4, 0, BufferOf(stamp + 1.5), true,
         BufferOf<int32_t>(46800002)},
        {"half to even", edtTimeStamp, 8, edtTime, 4, 0, BufferOf(stamp + 0.5), true, BufferOf<int32_t>(46800000)},
        {"timestamp bytes rounded", edtTimeStamp, 8, edtBytes, 8, 0, BufferOf(stamp + 2.5), true,
         BufferOf(stamp + 2)},
        {"timestamp NaN", edtTimeStamp, 8, edtDate, 4, 0, BufferOf(std::nan("")), false, {}},
        // Word.
        {"word text", edtWord, 2, edtString, 41, 0, BufferOf<uint16_t>(65535), true, TextBuffer("65535")},
        {"word 5 to boolean", edtWord, 2, edtBoolean, 2, 0, BufferOf<uint16_t>(5), true, BufferOf<int16_t>(1)},
        {"word to smallint", edtWord, 2, edtSmallInt, 2, 0, BufferOf<uint16_t>(65535), true, BufferOf<int16_t>(-1)},
        {"word zero-extended", edtWord, 2, edtInteger, 4, 0, BufferOf<uint16_t>(65535), true,
         BufferOf<int32_t>(65535)},
        {"word to largeint", edtWord, 2, edtLargeInt, 8, 0, BufferOf<uint16_t>(65535), true,
         BufferOf<int64_t>(65535)},
        {"word to float", edtWord, 2, edtFloat, 8, 0, BufferOf<uint16_t>(3), true, BufferOf(3.0)},
        {"word to bcd", edtWord, 2, edtBCD, 34, 2, BufferOf<uint16_t>(3), true, BcdBuffer(30000, 2)},
        // LargeInt.
        {"largeint text", edtLargeInt, 8, edtString, 41, 0, BufferOf<int64_t>(INT64_MIN), true,
         TextBuffer("-9223372036854775808")},
        {"largeint low 16", edtLargeInt, 8, edtWord, 2, 0, BufferOf<int64_t>(0x123456789), true,
         BufferOf<uint16_t>(0x6789)},
        {"largeint low 32", edtLargeInt, 8, edtInteger, 4, 0, BufferOf<int64_t>(0x1FFFFFFFF), true,
         BufferOf<int32_t>(-1)},
        {"largeint nearest float", edtLargeInt, 8, edtFloat, 8, 0, BufferOf<int64_t>(9007199254740993), true,
         BufferOf(9007199254740992.0)},
        {"largeint to bcd", edtLargeInt, 8, edtBCD, 34, 4, BufferOf<int64_t>(922337203685477), true,
         BcdBuffer(9223372036854770000, 4)},
        {"largeint beyond currency", edtLargeInt, 8, edtBCD, 34, 4, BufferOf<int64_t>(922337203685478), false, {}},
        {"largeint to boolean: no rule", edtLargeInt, 8, edtBoolean, 2, 0, BufferOf<int64_t>(1), false, {}},
        // Same type: only texts and bytes are cut.
        {"same integer", edtInteger, 4, edtInteger, 2, 0, BufferOf<int32_t>(-70000), true, BufferOf<int32_t>(-70000)},
        // Sources without a row leave the buffer.
        {"blob source", edtBlob, 8, edtString, 41, 0, TextBuffer("\x01\x02"), true, TextBuffer("\x01\x02")},
    };
    for (const TConversionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TValueBuffer buffer = c.Source;
        // The source scale is 0 in all rows, even for BCD. The row "bcd text" still gives -1.25,
        // so the decimals come from the stored value and not from this argument.
        EXPECT_EQ(ConvertFieldValue(c.From, c.FromSize, 0, c.To, c.ToSize, c.ToScale, buffer), c.Converted);
        EXPECT_EQ(buffer, c.Expected) << BufferText(buffer);
    }
}

TEST(TarnBaseValuesConversion, SeparatorsFollowTheSystem)
{
    // Starts from the English settings and changes only the decimal separator, so that a
    // difference in the results can come from nothing else.
    tavix::sys::TFormatSettings german = tavix::sys::TFormatSettings::English();
    german.DecimalSeparator = ",";
    tavix::sys::FormatSettingsGuard settings(german);
    TValueBuffer buffer = BcdBuffer(-12500, 2);
    // -12500 ten-thousandths are -1.25, written here with a comma.
    ASSERT_TRUE(ConvertFieldValue(edtBCD, 34, 2, edtString, 41, 0, buffer));
    EXPECT_EQ(BufferText(buffer), "-1,25");
    buffer = TextBuffer("7,5");
    // Reading follows the same separator as writing: "7,5" becomes 75000 ten-thousandths.
    ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtBCD, 34, 2, buffer));
    EXPECT_EQ(buffer, BcdBuffer(75000, 2));
    // Floats are written with "." whatever the system uses, and read with it.
    buffer = BufferOf(-0.25);
    ASSERT_TRUE(ConvertFieldValue(edtFloat, 8, 0, edtString, 41, 0, buffer));
    EXPECT_EQ(BufferText(buffer), "-0.25");
    ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtFloat, 8, 0, buffer));
    EXPECT_EQ(buffer, BufferOf(-0.25));
}

TEST(TarnBaseValuesConversion, TextsRoundTrip)
{
    TValueBuffer buffer = TextBuffer("2004-3-7");
    ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtDate, 4, 0, buffer));
    ASSERT_TRUE(ConvertFieldValue(edtDate, 4, 0, edtString, 41, 0, buffer));
    // The reader accepts an unpadded month and day, but the writer pads them, so the text comes
    // back in its normal form and not as it was given.
    EXPECT_EQ(BufferText(buffer), "2004-03-07");

    // 36303005 is 10:05 (36300000) plus 3 seconds and 5 milliseconds, written as ".5" without
    // leading zeros. The seconds must not be 0 for this round trip: the case table shows 36300500
    // written as "10:05", without its 500 milliseconds.
    buffer = BufferOf<int32_t>(36303005);
    ASSERT_TRUE(ConvertFieldValue(edtTime, 4, 0, edtString, 41, 0, buffer));
    EXPECT_EQ(BufferText(buffer), "10:05:03.5");
    ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtTime, 4, 0, buffer));
    EXPECT_EQ(buffer, BufferOf<int32_t>(36303005));
}

// Day numbers and timestamps of conversions against python's datetime.
TEST(TarnBaseValuesConversion, DayNumbersAgreeWithPython)
{
    // A missing interpreter fails the test instead of skipping it, so the comparison cannot drop
    // out unnoticed.
    ASSERT_TRUE(PythonPresent()) << "/usr/bin/python3 is missing: the test profile of scripts/install-deps installs it";
    // Python's ordinals count 0001-01-01 as day 1, just as the engine's day numbers do. The fixed
    // days include the first and last that datetime supports, 1 and 3652059, the end of February
    // in year 1 (59 and 60) and the first day of year 2 (366). The fixed seed repeats the same
    // random days and times in each run. Milliseconds are printed without padding, 5 as ".5",
    // because the engine reads them as a plain count.
    const std::string output = RunPython(R"(
import datetime, random
random.seed(7)
days = [1, 2, 59, 60, 366, 693594, 693595, 731647, 3652059] + [random.randint(1, 3652059) for _ in range(300)]
for n in days:
    d = datetime.date.fromordinal(n)
    ms = random.randint(0, 86399999)
    t = datetime.datetime.combine(d, datetime.time(ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000 * 1000))
    text = d.isoformat() + ' ' + t.strftime('%H:%M:%S') + '.' + str(ms % 1000)
    print(n, d.year, d.month, d.day, ms, text, d.toordinal() * 86400000 + ms)
)");
    const std::vector<std::string> lines = Lines(output);
    // The script prints 9 fixed and 300 random days. Without this check an empty output would let
    // the test pass with no comparison made.
    ASSERT_GE(lines.size(), 300u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int32_t day = 0, ms = 0;
        int year = 0, month = 0, dayOfMonth = 0;
        std::string dateText, timeText;
        // Read as a double, the engine's form of a timestamp. Even the last day gives about 3.2 x
        // 10^14 milliseconds, which a double holds exactly.
        double stamp = 0;
        in >> day >> year >> month >> dayOfMonth >> ms >> dateText >> timeText >> stamp;
        SCOPED_TRACE(line);
        // Unpadded year, month and day, as the reader allows.
        TValueBuffer buffer = TextBuffer(std::to_string(year) + "-" + std::to_string(month) + "-" +
                                         std::to_string(dayOfMonth));
        ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtDate, 4, 0, buffer));
        EXPECT_EQ(buffer, BufferOf(day));
        ASSERT_TRUE(ConvertFieldValue(edtDate, 4, 0, edtString, 41, 0, buffer));
        // Python's isoformat pads the year to four digits and the month and day to two, and the
        // engine's text must match it exactly.
        EXPECT_EQ(BufferText(buffer), dateText);

        buffer = TextBuffer(dateText + " " + timeText);
        ASSERT_TRUE(ConvertFieldValue(edtString, 41, 0, edtTimeStamp, 8, 0, buffer));
        // The time's digits after the point went in unpadded, so this also checks that ".5" is
        // read as 5 milliseconds and not as half a second.
        EXPECT_EQ(buffer, BufferOf(stamp));
        // Works on a copy, because the conversion overwrites its buffer and the timestamp is
        // needed again for the time below.
        TValueBuffer date = buffer;
        ASSERT_TRUE(ConvertFieldValue(edtTimeStamp, 8, 0, edtDate, 4, 0, date));
        EXPECT_EQ(date, BufferOf(day));
        TValueBuffer time = buffer;
        ASSERT_TRUE(ConvertFieldValue(edtTimeStamp, 8, 0, edtTime, 4, 0, time));
        EXPECT_EQ(time, BufferOf(ms));
    }
}

// Float to BCD is value x 10000 rounded half to even, then the target scale
// rounded half away from zero; python's decimal computes both exactly.
TEST(TarnBaseValuesConversion, FloatToBcdAgreesWithPythonDecimal)
{
    ASSERT_TRUE(PythonPresent()) << "/usr/bin/python3 is missing: the test profile of scripts/install-deps installs it";
    // The precision of 1200 digits lets decimal hold the exact binary value of each double, so the
    // first rounding sees true halves only. ROUND_HALF_UP in decimal rounds halves away from zero,
    // for negative values too. For 123.456789 the count is 1234567.89, rounded to 1234568; scale 2
    // then gives 123.46, so 1234600, and scale 0 gives 1230000. Each value is passed on as the hex
    // of its bytes, so no digits are lost on the way through text.
    const std::string output = RunPython(R"(
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext
import random, struct
getcontext().prec = 1200
random.seed(11)
values = [0.00005, 0.00015, 0.00025, 1.00005, -2.50005, 123.456789, -0.00004999, 922337203685.4775]
values += [random.uniform(-1e6, 1e6) for _ in range(200)] + [random.uniform(-1, 1) for _ in range(100)]
for v in values:
    count = (Decimal(v) * 10000).to_integral_value(ROUND_HALF_EVEN)
    for scale in (0, 2, 4):
        scaled = (count / 10000).quantize(Decimal(1).scaleb(-scale), ROUND_HALF_UP) * 10000
        print(struct.pack('<d', v).hex(), scale, int(scaled))
)");
    const std::vector<std::string> lines = Lines(output);
    // 8 fixed and 300 random values at three scales make 924 lines.
    ASSERT_GE(lines.size(), 900u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string hex;
        int scale = 0;
        int64_t expected = 0;
        in >> hex >> scale >> expected;
        uint64_t bits = std::stoull(hex, nullptr, 16);
        // The script prints the little-endian bytes in memory order, but stoull takes the first
        // digits as the highest. Swapping the bytes puts this right: 1.0 arrives as
        // 000000000000f03f and becomes 0x3FF0000000000000.
        bits = __builtin_bswap64(bits);
        double value = 0;
        // Copies the bit pattern into the double; an assignment would convert the integer's
        // numeric value instead.
        std::memcpy(&value, &bits, sizeof value);
        SCOPED_TRACE(line);
        TValueBuffer buffer = BufferOf(value);
        ASSERT_TRUE(ConvertFieldValue(edtFloat, 8, 0, edtBCD, 34, static_cast<uint8_t>(scale), buffer));
        // Raw is compared with the script's count of ten-thousandths, so both sides are whole
        // numbers and no tolerance is needed.
        EXPECT_EQ(BcdToCurrency(ReadStored<TBcd>(buffer.data(), buffer.size())).Raw(), expected);
        // The low six bits of the second byte hold the number of decimal places. They must show
        // the target's scale even when the value itself needs fewer places.
        EXPECT_EQ(buffer[1] & 0x3F, scale) << "places bits";
    }
}

TEST(TarnBaseValuesAssign, NullSourceSetsOnlyTheFlag)
{
    auto destination = Whole(edtInteger, 77);
    auto source = Null(edtInteger, 4);
    // The null source still holds a 5 in its buffer. The destination keeps its own 77, so after an
    // assignment the value means nothing until IsNull has been looked at.
    WriteNodeValue<int32_t>(*source, 5);
    AssignConvertedValue(*destination, *source);
    EXPECT_EQ(destination->IsNull, 1);
    EXPECT_EQ(ReadNodeValue<int32_t>(*destination), 77);
}

TEST(TarnBaseValuesAssign, BlobSources)
{
    auto memo = Text("abcdefghijklmnop", edtBlob);
    auto destination = MakeNode(edtString, 10);
    // Filled with a visible character, so that a missing closing zero would show up as extra z's
    // in the text.
    std::fill(destination->Value.begin(), destination->Value.end(), 'z');
    AssignConvertedValue(*destination, *memo);
    // Of the 16 characters, 9 fit into the 10 bytes, as the last byte is kept for the closing
    // zero. The destination's Size stays as declared.
    EXPECT_EQ(NodeText(*destination), "abcdefghi");
    EXPECT_EQ(destination->Size, 10);

    // Into any other type the BLOB's bytes and size come along unchanged.
    auto bytes = MakeNode(edtBytes, 4);
    AssignConvertedValue(*bytes, *memo);
    // The declared size of 4 does not limit the copy here: the destination takes over the BLOB's
    // size, unlike the string destination above, which cuts.
    EXPECT_EQ(bytes->Size, memo->Size);
    EXPECT_EQ(NodeText(*bytes), "abcdefghijklmnop");
}

TEST(TarnBaseValuesAssign, ConvertsIntoTheDestinationType)
{
    auto date = MakeNode(edtDate, 4);
    AssignConvertedValue(*date, *Text("2004-3-7"));
    EXPECT_EQ(ReadNodeValue<int32_t>(*date), 731647);

    auto text = MakeNode(edtString, 6);
    // The text "-1234567" needs 8 characters, but a size of 6 holds 5 and the closing zero. The
    // number is cut like any other text, and the assignment reports nothing.
    AssignConvertedValue(*text, *Whole(edtInteger, -1234567));
    EXPECT_EQ(NodeText(*text), "-1234");
    EXPECT_EQ(text->Value[5], 0);

    auto bcd = MakeNode(edtBCD, 34);
    // The destination's own Scale decides the rounding, so it has to be set before the assignment.
    bcd->Scale = 2;
    AssignConvertedValue(*bcd, *Float(1.005));
    EXPECT_EQ(CountOf(*bcd), 10100); // 10050 to two places, half away from zero

    // A failed conversion yields zero, unreported.
    auto integer = Whole(edtInteger, 99);
    // The old 99 is replaced by 0 and the node is not marked null, so afterwards the result looks
    // the same as a real 0. The true or false answer of ConvertFieldValue is what tells the two
    // apart.
    AssignConvertedValue(*integer, *Text("abc"));
    EXPECT_EQ(ReadNodeValue<int32_t>(*integer), 0);
    EXPECT_EQ(integer->IsNull, 0);
}

} // namespace
} // namespace tarn::test::values
