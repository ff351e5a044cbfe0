// Format's specifiers with index, width, precision and "*", and its two
// error texts, under pinned English settings.
#include "platform/sys/Format.h"

#include "platform/sys/Exception.h"
#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

using namespace tavix::sys;

// Fixture for tests that give Format a picture and a list of typed arguments and compare the text
// or the error message. Format receives no settings, so separators and currency style come from
// the pinned ones, which SettingsApply changes through fs_.
class FormatTest : public PinnedSettings {};

TEST_F(FormatTest, Specifiers)
{
    // The address is only printed, never read through, so it need not point to anything.
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1234ABCD));
    const struct {
        const char* format;
        // The type of each literal matters: -1 prints in hex as eight F digits, -1LL as sixteen.
        // Values for "*" come from the same list, ahead of the value they apply to, so "%*.*f"
        // takes 8 as width, 2 as precision and then the number.
        std::vector<FormatArg> args;
        // An explicit index also moves the position for what follows: "%1:s %s" prints arguments 1
        // and 2. A negative "*" width aligns to the left. For "%e" the precision counts all
        // digits, so 3 gives "1.23E+003", and for "%s" it counts characters, not bytes, so "é"
        // stays whole.
        const char* expected;
    } cases[] = {
        {"%d", {123}, "123"},
        {"%d", {-123}, "-123"},
        {"%5d|", {42}, "   42|"},
        {"%-5d|", {42}, "42   |"},
        {"%.5d", {-12}, "-00012"},
        {"%d", {9007199254740993LL}, "9007199254740993"},
        {"%u", {-1}, "4294967295"},
        {"%u", {42}, "42"},
        {"%.4u", {42}, "0042"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%X", {-1LL}, "FFFFFFFFFFFFFFFF"},
        {"%e", {1234.5678}, "1.23456780000000E+003"},
        {"%.3e", {1234.5678}, "1.23E+003"},
        {"%.2e", {-0.000123}, "-1.2E-004"},
        {"%f", {1234.5678}, "1234.57"},
        {"%.0f", {2.5}, "3"},
        {"%.3f", {-0.5}, "-0.500"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%g", {1234.5678}, "1234.5678"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e20}, "1E20"},
        {"%g", {0.00001234}, "1.234E-5"},
        {"%g", {0.000001234}, "1.234E-6"},
        {"%.3g", {1234.5678}, "1.23E3"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {1234.5}, "1,235"},
        {"%m", {1234.5}, "$1,234.50"},
        {"%m", {-1234.5}, "($1,234.50)"},
        {"%.0m", {5.0}, "$5"},
        {"%m", {Currency::FromRaw(12345)}, "$1.23"},
        {"%f", {Currency::FromRaw(-5)}, "0.00"}, // rounds to zero: no sign
        {"%s", {"abc"}, "abc"},
        {"%5s|", {"ab"}, "   ab|"},
        {"%-5s|", {"ab"}, "ab   |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%3s|%.1s", {"é", "éa"}, "  é|é"},
        {"%p", {pointer}, "000000001234ABCD"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%1:s %s", {"a", "b", "c"}, "b c"},
        {"%0:s%0:s", {"x"}, "xx"},
        {"%*d|", {5, 42}, "   42|"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%*d|", {-4, 7}, "7   |"},
        {"%.*f", {1, 2.25}, "2.3"},
        {"%*.*f|", {8, 2, 3.14159}, "    3.14|"},
        {"[%s] %d", {"x", 1}, "[x] 1"},
        {"%d %d %0:d %d", {10, 20}, "10 20 10 20"},
        {"%3d, %d, %0:d, %2:-4d, %d", {1, 2, 3, 4}, "  1, 2, 1, 3   , 4"},
        {"%*.*f", {8, 2, 123.456}, "  123.46"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatTest, ErrorsNameTheWholeFormat)
{
    const struct {
        const char* format;
        // Types are not converted to suit a specifier: "%f" refuses the integer 1 just as "%d"
        // refuses 1.5.
        std::vector<FormatArg> args;
        // There are two texts, one for a bad specifier or wrong type and one for a list that is
        // too short. Both quote the complete format, even when an earlier specifier in it was
        // fine, as in "%d %d" with one argument.
        const char* message;
    } cases[] = {
        {"%d", {"x"}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%s", {1}, "Format '%s' invalid or incompatible with argument"},
        {"%p", {1}, "Format '%p' invalid or incompatible with argument"},
        {"a %q", {1}, "Format 'a %q' invalid or incompatible with argument"},
        {"%5", {1}, "Format '%5' invalid or incompatible with argument"},
        {"%d %d", {1}, "No argument for format '%d %d'"},
        {"%2:d", {1}, "No argument for format '%2:d'"},
        {"%*d", {}, "No argument for format '%*d'"},
    };
    for (const auto& c : cases) {
        try {
            Format(c.format, c.args);
            ADD_FAILURE() << "no error for " << c.format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(FormatTest, SettingsApply)
{
    fs_.DecimalSeparator = ",";
    fs_.ThousandSeparator = ".";
    fs_.CurrencyString = "€";
    // Style 3 puts the symbol after the amount with a space. Style 8, set next, does the same for
    // negative amounts with the minus in front, giving "-2,00 €".
    fs_.CurrencyFormat = 3;
    fs_.NegCurrFormat = 8;
    fs_.CurrencyDecimals = 2;
    EXPECT_EQ(Format("%n|%f|%m|%m", {1234.5, 0.25, 1234.5, -2.0}), "1.234,50|0,25|1.234,50 €|-2,00 €");
}

TEST_F(FormatTest, HostileFormatsFailCleanly)
{
    // Several of these end before a conversion letter, one asks for a width beyond the 32-bit
    // integer range and one has a misplaced "*". Each must raise EConvertError.
    for (const char* format : {"%", "%-", "%1:", "%.", "%99999999999d", "%0:*:d"}) {
        EXPECT_THROW(Format(format, {1, 2}), EConvertError) << format;
    }
    // The explicit length keeps the zero byte inside the string; built from the literal alone it
    // would end after "a". The byte must pass through "%s" unchanged.
    EXPECT_EQ(Format("%s", {std::string("a\0b", 3)}), std::string("a\0b", 3));
}
