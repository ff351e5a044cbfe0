// Variant conversion, comparison and arithmetic tables with the OLE rules:
// Null propagation, text read as numbers under pinned settings, integer
// overflow continuing in floating point, exact Currency and BCD.
#include "platform/sys/Variant.h"

#include "platform/sys/MathErrors.h"
#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavix::sys;

namespace {

// Gives a date without a time part. As a number it counts days, so Day(2026, 3, 5) reads as 46086
// in the conversion table.
TDateTime Day(int y, int m, int d)
{
    return EncodeDate(y, m, d);
}

// The outcome of an operation as "<type>:<text>" or "!<error message>".
std::string Outcome(const std::function<Variant()>& operation)
{
    // Making the text happens inside the try as well, so an error raised while formatting the
    // result is also reported as "!". Null is spelled out because VarToStr gives an empty text for
    // it, which would look like an empty string. Exceptions of other types pass through and fail
    // the test.
    try {
        const Variant v = operation();
        return VarTypeAsText(v.VarType()) + ":" + (v.IsNull() ? std::string("Null") : VarToStr(v));
    } catch (const Exception& e) {
        return "!" + e.Message();
    }
}

} // namespace

// Each test gets its own fixture object, so a test may change fs_ freely; the guard puts the
// settings back when that test ends.
class VariantTest : public PinnedSettings {};

// The C++ type of the argument picks the kind: the same 5 becomes Integer from int, Int64 from
// long long and LongWord from unsigned.
TEST_F(VariantTest, KindsKeepTheirTypeCodes)
{
    EXPECT_EQ(Variant().VarType(), TVarType::varEmpty);
    EXPECT_EQ(Null().VarType(), TVarType::varNull);
    EXPECT_EQ(Variant(true).VarType(), TVarType::varBoolean);
    EXPECT_EQ(Variant(5).VarType(), TVarType::varInteger);
    EXPECT_EQ(Variant(5LL).VarType(), TVarType::varInt64);
    EXPECT_EQ(Variant(5u).VarType(), TVarType::varLongWord);
    EXPECT_EQ(Variant(size_t{5}).VarType(), TVarType::varInt64);
    // This value is 2^64 - 1, above the largest signed 64-bit integer 9223372036854775807, so it
    // falls back to Double, while a size_t of 5 fits and stays Int64.
    EXPECT_EQ(Variant(18446744073709551615ULL).VarType(), TVarType::varDouble);
    EXPECT_EQ(Variant(1.5).VarType(), TVarType::varDouble);
    EXPECT_EQ(Variant(1.5f).VarType(), TVarType::varSingle);
    EXPECT_EQ(Variant("x").VarType(), TVarType::varString);
    EXPECT_EQ(Variant(Currency::FromRaw(1)).VarType(), TVarType::varCurrency);
    EXPECT_EQ(Variant(StrToBcd("1.5")).VarType(), TVarType::varFMTBcd);
    EXPECT_EQ(Variant::FromSmallint(-3).VarType(), TVarType::varSmallint);
    EXPECT_EQ(Variant::FromByte(200).VarType(), TVarType::varByte);
    EXPECT_EQ(Variant::FromWord(60000).VarType(), TVarType::varWord);
    EXPECT_EQ(Variant::FromDate(2).VarType(), TVarType::varDate);
    EXPECT_EQ(Variant::FromBytes({1, 2}).VarType(), TVarType::varBytes);
    // The numbers themselves are pinned, since they are the OLE codes VT_BOOL (11) and VT_I8 (20)
    // and must not shift when the enumeration is edited.
    EXPECT_EQ(static_cast<int>(TVarType::varBoolean), 0x0B);
    EXPECT_EQ(static_cast<int>(TVarType::varInt64), 0x14);
    // Clear means Null or Empty; a zero is a value and does not count.
    EXPECT_TRUE(VarIsClear(Null()) && VarIsClear(Variant()) && !VarIsClear(Variant(0)));
    // Neither numeric text nor a Boolean counts as numeric, yet the next check has Boolean as
    // ordinal.
    EXPECT_TRUE(VarIsNumeric(Variant(Currency())) && !VarIsNumeric(Variant("1")) && !VarIsNumeric(Variant(true)));
    EXPECT_TRUE(VarIsOrdinal(Variant(true)) && !VarIsOrdinal(Variant(1.0)));
}

TEST_F(VariantTest, ConversionTable)
{
    const Variant date = Variant::FromDate(Day(2026, 3, 5));
    // Conversions to whole numbers round to the nearest, with halves going to the even neighbour:
    // "12.5" gives 12, "13.5" gives 14 and -2.5 gives -2. Just above the half, 2.5000001 gives 3.
    // Currency and BCD follow the same rule, so raw 25000, which is 2.5, gives 2 and BCD -3.5
    // gives -4.
    const struct {
        // Empty converts to the neutral value of the target: 0 for numbers, "" for text. Null
        // converts only to Null or Empty here and is refused for Integer and String. True becomes
        // -1 as an Integer but "True" as text, and text for a Boolean may be a number, where "2"
        // counts as True.
        Variant value;
        // Two failures are kept apart by their message. A value that can be read but does not fit
        // reports an overflow: 300 for Byte, -1 for Word, 1e10 for Integer, 1e39 for Single. A
        // value that cannot be read as the target at all reports "Could not convert", as "abc"
        // does for Double. The limit itself is accepted: 4294967295 is the largest LongWord.
        TVarType target;
        // Currency keeps four decimals, so 1.23456 becomes 1.2346, and half of the smallest unit,
        // 0.00005, becomes 0 while 0.00015 becomes 0.0002. Doubles print with up to 15 significant
        // digits, as 1/3 shows. A date prints its time only when it has one: 46086 is the bare
        // day, 46086.5 the same day at noon.
        const char* expected;
    } cases[] = {
        {Variant("12"), TVarType::varInteger, "Integer:12"},
        {Variant(" 12"), TVarType::varInteger, "Integer:12"},
        {Variant("12.5"), TVarType::varInteger, "Integer:12"}, // halves to even
        {Variant("13.5"), TVarType::varInteger, "Integer:14"},
        {Variant(2.5), TVarType::varInteger, "Integer:2"},
        {Variant(-2.5), TVarType::varInteger, "Integer:-2"},
        {Variant(2.5000001), TVarType::varInteger, "Integer:3"},
        {Variant(true), TVarType::varInteger, "Integer:-1"},
        {Variant(false), TVarType::varSmallint, "Smallint:0"},
        {Variant(), TVarType::varInteger, "Integer:0"},
        {Variant(), TVarType::varString, "String:"},
        {Variant(), TVarType::varDouble, "Double:0"},
        {Variant(300), TVarType::varByte, "!Overflow while converting variant of type (Integer) into type (Byte)"},
        {Variant(-1), TVarType::varWord, "!Overflow while converting variant of type (Integer) into type (Word)"},
        {Variant(1e10), TVarType::varInteger, "!Overflow while converting variant of type (Double) into type (Integer)"},
        {Variant(4294967295LL), TVarType::varLongWord, "LongWord:4294967295"},
        {Variant("abc"), TVarType::varDouble, "!Could not convert variant of type (String) into type (Double)"},
        {Variant("abc"), TVarType::varInteger, "!Could not convert variant of type (String) into type (Integer)"},
        {Variant("1,5"), TVarType::varDouble, "!Could not convert variant of type (String) into type (Double)"},
        {Variant("1.5e3"), TVarType::varDouble, "Double:1500"},
        {Null(), TVarType::varInteger, "!Could not convert variant of type (Null) into type (Integer)"},
        {Null(), TVarType::varString, "!Could not convert variant of type (Null) into type (String)"},
        {Null(), TVarType::varNull, "Null:Null"},
        {Null(), TVarType::varEmpty, "Empty:"},
        {Variant("true"), TVarType::varBoolean, "Boolean:True"},
        {Variant("FALSE"), TVarType::varBoolean, "Boolean:False"},
        {Variant("0"), TVarType::varBoolean, "Boolean:False"},
        {Variant("2"), TVarType::varBoolean, "Boolean:True"},
        {Variant("yes"), TVarType::varBoolean, "!Could not convert variant of type (String) into type (Boolean)"},
        {Variant(0.0), TVarType::varBoolean, "Boolean:False"},
        {Variant(true), TVarType::varString, "String:True"},
        {Variant(1.5), TVarType::varString, "String:1.5"},
        {Variant(0.1f), TVarType::varString, "String:0.1"},
        {Variant(1.0 / 3), TVarType::varString, "String:0.333333333333333"},
        {Variant(1.23456), TVarType::varCurrency, "Currency:1.2346"},
        {Variant(0.00005), TVarType::varCurrency, "Currency:0"},
        {Variant(0.00015), TVarType::varCurrency, "Currency:0.0002"},
        {Variant("2.5"), TVarType::varCurrency, "Currency:2.5"},
        {Variant(1e300), TVarType::varCurrency, "!Overflow while converting variant of type (Double) into type (Currency)"},
        {Variant(Currency::FromRaw(25000)), TVarType::varInteger, "Integer:2"},
        {Variant(Currency::FromRaw(12345)), TVarType::varDouble, "Double:1.2345"},
        {Variant(Currency::FromRaw(12345)), TVarType::varFMTBcd, "FMTBcdVariantType:1.2345"},
        {Variant("0.1"), TVarType::varFMTBcd, "FMTBcdVariantType:0.1"},
        {Variant(StrToBcd("2.5")), TVarType::varInteger, "Integer:2"},
        {Variant(StrToBcd("-3.5")), TVarType::varInteger, "Integer:-4"},
        {Variant(StrToBcd("1.23455")), TVarType::varCurrency, "Currency:1.2346"},
        {date, TVarType::varString, "String:3/5/2026"},
        {date, TVarType::varDouble, "Double:46086"},
        {Variant("3/5/2026"), TVarType::varDate, "Date:3/5/2026"},
        {Variant("3/5/2026 2:07 PM"), TVarType::varDate, "Date:3/5/2026 2:07:00 PM"},
        {Variant("31/31/2026"), TVarType::varDate, "!Could not convert variant of type (String) into type (Date)"},
        {Variant(46086.5), TVarType::varDate, "Date:3/5/2026 12:00:00 PM"},
        {Variant::FromBytes({65}), TVarType::varString,
         "!Could not convert variant of type (Array Byte) into type (String)"},
        {Variant("x"), TVarType::varBytes, "!Could not convert variant of type (String) into type (Array Byte)"},
        {Variant(70000), TVarType::varSmallint,
         "!Overflow while converting variant of type (Integer) into type (Smallint)"},
        {Variant(1e39), TVarType::varSingle, "!Overflow while converting variant of type (Double) into type (Single)"},
    };
    for (const auto& c : cases) {
        // The conversion runs inside the lambda, so that Outcome can turn an exception into text
        // and the loop goes on with the next row.
        EXPECT_EQ(Outcome([&] { return VarAsType(c.value, c.target); }), c.expected)
            << VarTypeAsText(c.value.VarType()) << " -> " << VarTypeAsText(c.target);
    }
}

TEST_F(VariantTest, TextToNumberFollowsPinnedSettings)
{
    // fs_ refers to the live process-wide settings, so the change takes effect for the very next
    // conversion, in both directions: "1,5" is now readable, "1.5" is not, and 1.5 prints with a
    // comma.
    fs_.DecimalSeparator = ",";
    EXPECT_DOUBLE_EQ(Variant("1,5").AsDouble(), 1.5);
    EXPECT_THROW(Variant("1.5").AsDouble(), EVariantTypeCastError);
    EXPECT_EQ(Variant(1.5).AsString(), "1,5");
    // The text is read as 1.5 with the comma, added as a Double, and the sum 2.5 is printed with
    // the comma again.
    EXPECT_EQ(Outcome([] { return Variant("1,5") + Variant(1); }), "Double:2,5");
    // The slash in the format stands for DateSeparator, so "05.03.2026" matches once the separator
    // is a dot. It is read day first, as 5 March, where the English order would make it 3 May.
    fs_.ShortDateFormat = "dd/mm/yyyy";
    fs_.DateSeparator = ".";
    EXPECT_EQ(Variant("05.03.2026").AsDateTime(), Day(2026, 3, 5));
}

// Pins the exception type together with the exact wording. ADD_FAILURE reports a call that
// returned normally, and an exception of an unexpected type leaves the test and fails it.
TEST_F(VariantTest, AccessorsRaiseTheLibraryTexts)
{
    try {
        Variant("abc").AsInteger();
        ADD_FAILURE();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
    try {
        Null().AsDouble();
        ADD_FAILURE();
    } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Double)");
    }
    EXPECT_EQ(Variant(3000000000LL).AsInt64(), 3000000000LL);
    // 3000000000 fits in 64 bits but is above 2147483647, so the narrower accessor has to raise
    // instead of cutting the value off.
    EXPECT_THROW(Variant(3000000000LL).AsInteger(), EVariantOverflowError);
    // VarToStr accepts Null and gives "", whereas converting Null to String with VarAsType raises.
    // VarToStrDef lets the caller choose the text that stands for Null.
    EXPECT_EQ(VarToStr(Null()), "");
    EXPECT_EQ(VarToStrDef(Null(), "-"), "-");
    EXPECT_EQ(Variant::FromBytes({1, 2, 3}).AsBytes(), (Bytes{1, 2, 3}));
}

TEST_F(VariantTest, ArithmeticTable)
{
    const Variant date = Variant::FromDate(Day(2026, 3, 5));
    const Variant money = Variant(Currency::FromRaw(11000)); // 1.1
    // Two texts are joined by +, so '1'+'2' is "12", but the other operators read them as numbers:
    // '5'-'2' is 3. A text beside a number is read as a Double, so '1'+2 gives Double 3. Empty
    // acts as 0 beside a number and as "" beside a text, while Empty*Empty remains Empty.
    const struct {
        // Null wins before anything else is examined: 'a'+Null is Null without a conversion error,
        // Null/0 is Null without a division error, and Null or True is Null as well. Without Null,
        // 7/0 and 0/0 raise two different floating point errors, and the integer operators div and
        // mod raise a third one.
        const char* name;
        // An Integer result that does not fit continues as Double, not Int64: 2147483647+1 is
        // Double 2147483648. Int64 is kept only when an operand already has that type, and it too
        // goes over to Double past its limit. Bytes are widened first, so 200+100 is Integer 300.
        // True counts as -1, which makes True+1 equal 0.
        std::function<Variant()> operation;
        // div and mod round their operands first and then cut towards zero: 7.6 div 2 is 8 div 2 =
        // 4, and -7 div 2 is -3 with remainder -1. Currency stays Currency beside an Integer but
        // becomes Double beside a Double. Date minus Date is a number of days: 30 left in January,
        // 28 in February and 5 in March make 63. And, or and xor work bitwise on integers, so 12
        // and 10 (1100 and 1010) give 8.
        const char* expected;
    } cases[] = {
        {"1+2", [] { return Variant(1) + Variant(2); }, "Integer:3"},
        {"1+2.5", [] { return Variant(1) + Variant(2.5); }, "Double:3.5"},
        {"'1'+'2'", [] { return Variant("1") + Variant("2"); }, "String:12"},
        {"'1'+2", [] { return Variant("1") + Variant(2); }, "Double:3"},
        {"'1.5'*2", [] { return Variant("1.5") * Variant(2); }, "Double:3"},
        {"'5'-'2'", [] { return Variant("5") - Variant("2"); }, "Double:3"},
        {"'abc'+1", [] { return Variant("abc") + Variant(1); },
         "!Could not convert variant of type (String) into type (Double)"},
        {"Null+1", [] { return Null() + Variant(1); }, "Null:Null"},
        {"1-Null", [] { return Variant(1) - Null(); }, "Null:Null"},
        {"'a'+Null", [] { return Variant("a") + Null(); }, "Null:Null"},
        {"Null/0", [] { return Null() / Variant(0); }, "Null:Null"},
        {"Empty+1", [] { return Variant() + Variant(1); }, "Integer:1"},
        {"Empty+'a'", [] { return Variant() + Variant("a"); }, "String:a"},
        {"Empty*Empty", [] { return Variant() * Variant(); }, "Empty:"},
        {"7/2", [] { return Variant(7) / Variant(2); }, "Double:3.5"},
        {"6/3", [] { return Variant(6) / Variant(3); }, "Double:2"},
        {"7/0", [] { return Variant(7) / Variant(0); }, "!Floating point division by zero"},
        {"0/0", [] { return Variant(0.0) / Variant(0); }, "!Invalid floating point operation"},
        {"7 div 2", [] { return VarIntDiv(Variant(7), Variant(2)); }, "Integer:3"},
        {"-7 div 2", [] { return VarIntDiv(Variant(-7), Variant(2)); }, "Integer:-3"},
        {"7.6 div 2", [] { return VarIntDiv(Variant(7.6), Variant(2)); }, "Integer:4"},
        {"7 mod 3", [] { return VarMod(Variant(7), Variant(3)); }, "Integer:1"},
        {"-7 mod 3", [] { return VarMod(Variant(-7), Variant(3)); }, "Integer:-1"},
        {"7 div 0", [] { return VarIntDiv(Variant(7), Variant(0)); }, "!Division by zero"},
        {"7 mod 0", [] { return VarMod(Variant(7), Variant(0)); }, "!Division by zero"},
        {"Null div 2", [] { return VarIntDiv(Null(), Variant(2)); }, "Null:Null"},
        {"maxint+1", [] { return Variant(2147483647) + Variant(1); }, "Double:2147483648"},
        {"maxint*2", [] { return Variant(2147483647) * Variant(2); }, "Double:4294967294"},
        {"int64 + 1", [] { return Variant(4294967296LL) + Variant(1); }, "Int64:4294967297"},
        {"maxint64+1", [] { return Variant(9223372036854775807LL) + Variant(1); }, "Double:9.22337203685478E18"},
        {"byte+byte", [] { return Variant::FromByte(200) + Variant::FromByte(100); }, "Integer:300"},
        {"cur+2", [money] { return money + Variant(2); }, "Currency:3.1"},
        {"cur*3", [money] { return money * Variant(3); }, "Currency:3.3"},
        {"cur/3", [] { return Variant(Currency::FromInt64(10)) / Variant(3); }, "Currency:3.3333"},
        {"cur+0.5", [money] { return money + Variant(0.5); }, "Double:1.6"},
        {"bcd+bcd", [] { return Variant(StrToBcd("0.1")) + Variant(StrToBcd("0.2")); }, "FMTBcdVariantType:0.3"},
        {"bcd*int", [] { return Variant(StrToBcd("1.5")) * Variant(3); }, "FMTBcdVariantType:4.5"},
        {"bcd/int", [] { return Variant(StrToBcd("1")) / Variant(4); }, "FMTBcdVariantType:0.25"},
        {"date+1", [date] { return date + Variant(1); }, "Date:3/6/2026"},
        {"date-0.5", [date] { return date - Variant(0.5); }, "Date:3/4/2026 12:00:00 PM"},
        {"date-date", [date] { return date - Variant::FromDate(Day(2026, 1, 1)); }, "Double:63"},
        {"True+1", [] { return Variant(true) + Variant(1); }, "Integer:0"},
        {"bytes+1", [] { return Variant::FromBytes({1}) + Variant(1); }, "!Invalid variant operation"},
        {"-5", [] { return -Variant(5); }, "Integer:-5"},
        {"-'2.5'", [] { return -Variant("2.5"); }, "Double:-2.5"},
        {"-Null", [] { return -Null(); }, "Null:Null"},
        {"-cur", [money] { return -money; }, "Currency:-1.1"},
        {"True and False", [] { return VarAnd(Variant(true), Variant(false)); }, "Boolean:False"},
        {"'True' or False", [] { return VarOr(Variant("True"), Variant(false)); }, "Boolean:True"},
        {"12 and 10", [] { return VarAnd(Variant(12), Variant(10)); }, "Integer:8"},
        {"12 or 3", [] { return VarOr(Variant(12), Variant(3)); }, "Integer:15"},
        {"12 xor 10", [] { return VarXor(Variant(12), Variant(10)); }, "Integer:6"},
        {"Null or True", [] { return VarOr(Null(), Variant(true)); }, "Null:Null"},
        {"not True", [] { return VarNot(Variant(true)); }, "Boolean:False"},
        {"not 0", [] { return VarNot(Variant(0)); }, "Integer:-1"},
        {"not Null", [] { return VarNot(Null()); }, "Null:Null"},
    };
    // The row name is printed with a failure because the operation itself is hidden inside a
    // function object.
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.operation), c.expected) << c.name;
}

TEST_F(VariantTest, ComparisonTable)
{
    const Variant date = Variant::FromDate(Day(2026, 3, 5));
    // -1, 0, 1 as the loose operators answer; 9 for an error.
    const struct {
        // Empty equals both 0 and "", since it takes the neutral value of the other side, but Null
        // is lower than Empty and equal only to Null. A text beside a Date or Boolean is read as
        // that type, so "3/5/2026" equals the date and 'true' equals True.
        const char* name;
        // Some pairs are chosen to expose a comparison through a less exact type. 9007199254740993
        // is 2^53 + 1, which a Double cannot hold, so comparing as Doubles would call the two
        // Int64 values equal. BCD 1.00005 must remain greater than Currency 1.0000, which it would
        // not if it were first rounded to four decimals with halves to even.
        Variant a, b;
        int expected;
    } cases[] = {
        {"1 vs 1.0", Variant(1), Variant(1.0), 0},
        {"1 vs 2", Variant(1), Variant(2), -1},
        {"'10' vs 9", Variant("10"), Variant(9), 1},       // text beside a number: as numbers
        {"'abc' vs 'abd'", Variant("abc"), Variant("abd"), -1},
        {"'a' vs 'B'", Variant("a"), Variant("B"), 1},     // byte by byte, case-sensitive
        {"'ab' vs 'abc'", Variant("ab"), Variant("abc"), -1},
        {"'10' vs '9'", Variant("10"), Variant("9"), -1},  // two texts: as texts
        {"Null vs Null", Null(), Null(), 0},
        {"Null vs 0", Null(), Variant(0), -1},             // Null is lower than every value
        {"0 vs Null", Variant(0), Null(), 1},
        {"Null vs ''", Null(), Variant(""), -1},
        {"Null vs Empty", Null(), Variant(), -1},
        {"Empty vs 0", Variant(), Variant(0), 0},
        {"Empty vs ''", Variant(), Variant(""), 0},
        {"Empty vs 1", Variant(), Variant(1), -1},
        {"True vs False", Variant(true), Variant(false), 1},
        {"'true' vs True", Variant("true"), Variant(true), 0},
        {"cur 1.5 vs 1.5", Variant(Currency::FromRaw(15000)), Variant(1.5), 0},
        {"cur 1 vs int 1", Variant(Currency::FromRaw(10000)), Variant(1), 0},
        {"cur vs int64", Variant(Currency::FromRaw(-1)), Variant(0LL), -1},
        {"bcd 0.1 vs 0.1", Variant(StrToBcd("0.1")), Variant(0.1), 0},
        {"bcd vs cur", Variant(StrToBcd("1.00005")), Variant(Currency::FromRaw(10000)), 1},
        {"date vs date+1", date, Variant::FromDate(Day(2026, 3, 6)), -1},
        {"date vs text", date, Variant("3/5/2026"), 0},
        {"int64 big", Variant(9007199254740993LL), Variant(9007199254740992LL), 1},
        {"bytes", Variant::FromBytes({1, 2}), Variant::FromBytes({1, 3}), -1},
        {"'abc' vs 1", Variant("abc"), Variant(1), 9},
        {"bytes vs 1", Variant::FromBytes({1}), Variant(1), 9},
    };
    for (const auto& c : cases) {
        int actual = 0;
        try {
            // Only < and == are asked here, and 1 stands for neither. The two checks that follow
            // make > and <= agree with that answer, so the operators cannot contradict each other
            // for a row.
            actual = c.a < c.b ? -1 : c.a == c.b ? 0 : 1;
            EXPECT_EQ(c.a > c.b, actual == 1) << c.name;
            EXPECT_EQ(c.a <= c.b, actual != 1) << c.name;
        } catch (const EVariantError&) {
            // Pairs that cannot be compared raise from the operators, and 9 lies outside the three
            // regular answers, so an unexpected exception in another row also shows up as a
            // mismatch.
            actual = 9;
        }
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}

TEST_F(VariantTest, VarCompareValueAndSameValue)
{
    EXPECT_EQ(VarCompareValue(Null(), Null()), TVariantRelationship::vrEqual);
    // Unlike the operators, which place Null below Empty, VarCompareValue treats the two as equal,
    // and either of them against a real value is vrNotEqual, with no order given.
    EXPECT_EQ(VarCompareValue(Variant(), Null()), TVariantRelationship::vrEqual);
    EXPECT_EQ(VarCompareValue(Null(), Variant(1)), TVariantRelationship::vrNotEqual);
    EXPECT_EQ(VarCompareValue(Variant(1), Variant()), TVariantRelationship::vrNotEqual);
    EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), TVariantRelationship::vrLessThan);
    EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), TVariantRelationship::vrGreaterThan);
    EXPECT_EQ(VarCompareValue(Variant("2"), Variant(2.0)), TVariantRelationship::vrEqual);
    EXPECT_TRUE(VarSameValue(Variant(2), Variant("2")));
    // The same pair makes the comparison operators raise; here a failed conversion simply means
    // that the values are not the same.
    EXPECT_FALSE(VarSameValue(Variant("abc"), Variant(1))); // never raises
    // VarSameValue does tell Null from Empty, although VarCompareValue calls them equal.
    EXPECT_FALSE(VarSameValue(Null(), Variant()));
    EXPECT_TRUE(VarSameValue(Null(), Null()));
}
