// The byte-wise routes for plain ASCII dates and numbers give what the
// general routes give: every text of a table read under every date order,
// year width and separator (dates) and every separator and currency setting
// (numbers), both ways, compared exactly.
#include "import/DecimalText.h"
#include "import/KVIBase.h"
#include "import/KVIPars.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavix::importer::test {
namespace {

// Type and exact contents: a double by its bits, so -0.0 and 0.0 differ.
std::string Exactly(const Variant& value)
{
    // The type's number comes first, so the number 5 and the string "5" do not pass as equal.
    std::string out = std::to_string(int(value.VarType())) + ":";
    if (value.VarType() == sys::TVarType::varDouble) {
        const double number = value.AsDouble();
        uint64_t bits = 0;
        // Comparing bits also lets a NaN match an identical NaN, which a comparison of doubles
        // would refuse.
        std::memcpy(&bits, &number, sizeof bits);
        return out + std::to_string(bits);
    }
    // A clear value gets a mark of its own, so it cannot be mistaken for an empty string.
    return out + (value.IsClear() ? std::string("<clear>") : sys::VarToStr(value));
}

// The patterns the import builds from its date settings, and a few custom ones.
std::vector<std::string> DatePatterns()
{
    std::vector<std::string> patterns;
    // Six orders, two year widths and four separators make 48 patterns. DMY with a four-digit year
    // and "." gives "DD.MM.YYYY HH:NN:SS"; MDY with two digits and no separator gives "MMDDYY
    // HH:NN:SS".
    for (const char* order : {"MDY", "DMY", "YMD", "YDM", "DYM", "MYD"})
        for (bool fourDigitYear : {false, true})
            for (const char* separator : {"/", "-", ".", ""}) {
                std::string pattern;
                for (int i = 0; i < 3; ++i) {
                    if (i > 0)
                        pattern += separator;
                    pattern += order[i] == 'Y' && fourDigitYear ? "YYYY" : std::string(2, order[i]);
                }
                patterns.push_back(pattern + " HH:NN:SS");
            }
    // These add what the loops cannot build: one-letter parts, month names, a time without a date
    // and lower-case letters.
    for (const char* custom : {"D MMM YYYY H:NN", "DDMMYY", "YYYYMMDD", "HH:NN", "dd.mm.yyyy", "D MMMMM YYYY"})
        patterns.push_back(custom);
    return patterns;
}

using DateReader = bool (*)(const std::string&, const std::string&, char, char, sys::TDateTime&);

// Whether a date or time was found, the value, or the error raised (a part
// that is no number raises as the integer reader does).
std::string DateReading(DateReader reader, const std::string& text, const std::string& pattern,
                        const char* separators)
{
    try {
        // Both readers start from the same value, and it is reported even when nothing was found,
        // so a reader that changes it on failure shows up unless the other does the same.
        sys::TDateTime value = -1;
        // The string must hold two characters, which become the reader's two separator arguments
        // in that order.
        const bool found = reader(text, pattern, separators[0], separators[1], value);
        return (found ? "found " : "none ") + Exactly(Variant(value));
    } catch (const std::exception& error) {
        // The message is part of the result, so two readers that both raise but with different
        // texts still count as different.
        return std::string("raised: ") + error.what();
    }
}

TEST(PipelineSpeedTextValues, AsciiDatesReadAsTheCharacterReaderReadsThem)
{
    // Some texts hold English month names and AM or PM, so English settings are put in place
    // before anything is read.
    const sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    // No expected dates are listed, since the two readers only have to agree. That allows
    // impossible input such as 29.02.1900 (1900 was no leap year), month 13 and hour 25 beside
    // good dates.
    const char* const texts[] = {
        "30/12/1899", "12/30/1899", "1899-12-30", "1900-02-28", "28.02.1900", "29.02.1900", "00/00/0000",
        "1/2/3",      "12/31/99",   "31-12-49",   "01.01.50",   "1.1.30",     "2020-01-02", "2020-01-02T10:20",
        "20200102",   "311203",     "5 MAR 2020 4:30 PM",       "5 March 2020",           "12:00 PM",
        "12:00 AM",   "10:15:30",   "7.4.2021 23:59:59",        "31.12.2003 25:00",       "2020/13/01",
        "-1/2/2020",  "1/1/10000",  "99999",      "",           " ",          "abc",        "1//2//2020",
        "1 / 2 / 2020", "02-29-2000", "2/29/1900", "12/31/9999 11:59:59 PM",
    };
    // Each text meets each pattern, so most pairs do not fit together, and the readers must agree
    // on those as well. The pair ".." uses one character for both separators.
    for (const std::string& pattern : DatePatterns())
        for (const char* sepPair : {"/:", "-:", "..", " :"})
            for (const std::string text : texts) {
                // The trace names the combination, because the loops go on after a failed EXPECT
                // and the compared strings do not show the input.
                SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "' separators '" + sepPair + "'");
                EXPECT_EQ(DateReading(ParseDateTimeText, text, pattern, sepPair),
                          DateReading(ParseDateTimeTextByCharacters, text, pattern, sepPair));
            }
}

TEST(PipelineSpeedTextValues, PlainNumbersReadAsTheCleaningStepsReadThem)
{
    // Among these are forms that general number readers may accept (0x10, inf, nan), more digits
    // than a double can hold, and texts of hundreds of digits around the end of its range.
    // Literals are split after a hex escape where the next digit would otherwise be taken into it.
    const char* const texts[] = {
        "12",     "-12",      "+12",      "0",        "-0",       "1.5",     "1,5",     "-0.25",   ".5",
        ",5",     "-.5",      "-,5",      "5.",       "1e5",      "1E-3",    "-",       "--1",     "1-2",
        "1..2",   "1,,2",     "0012",     "00.10",    "1,234.56", "1.234,56", "1 234,5", "12 345", "NULL",
        "null",   "AMOUNT",   "2020",     "$12",      "12$",      "1$2",     "\xe2\x82\xac" "5",   "1\xc2\xa0" "234",
        "0x10",   "inf",      "nan",      "- 1",      " 1",       "1 ",      "123456789012345678901234567890",
        "0.1000000000000000055511151231257827", "1234567890123456789012345678901234567890123456789012345678901234567",
        "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000",
        "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
        "0.00000000000000000000000000000000000000000000000000000000000000000000000000001",
    };
    struct Separators {
        char decimal;
        char thousand;
        const char* currency;
    };
    // Several settings clash on purpose: decimal and thousand separator alike, "-" as a separator
    // as well as the sign, and a currency string "1" that is also a digit. 0xA0 and 0xB7 are
    // single bytes outside ASCII, and 0xA0 also occurs inside the UTF-8 no-break space of one
    // text.
    const Separators settings[] = {
        {'.', ',', "$"}, {'.', '\0', ""}, {',', '.', "\xe2\x82\xac"}, {',', ' ', ""}, {',', '\xa0', ""},
        {'.', '.', ""},  {',', ',', "$"}, {'.', '\'', "CHF"},          {'.', ',', "1"}, {'.', '-', ""},
        {'-', ',', ""},  {'\xb7', ',', ""},
    };
    // Each field name also occurs among the texts, so a value equal to its own column's name is
    // covered, even when that name is a number.
    for (const Separators& separators : settings)
        for (const char* fieldName : {"AMOUNT", "2020", "12"})
            for (bool viaParser : {true, false})
                for (const std::string text : texts) {
                    SCOPED_TRACE("text '" + text + "' decimal '" + separators.decimal + "' thousand '" +
                                 separators.thousand + "' currency '" + separators.currency + "' field '" +
                                 fieldName + "'" + (viaParser ? " via the parser" : ""));
                    // The formats are made afresh for each text, so nothing carries over from one
                    // reading to the next.
                    TKVIDataFormats formats;
                    formats.DecimalSeparator = separators.decimal;
                    formats.ThousandSeparator = separators.thousand;
                    formats.CurrencyString = separators.currency;
                    // Both routes get the same arguments, and the result's type counts too: a
                    // number from one and a string from the other fails even if they print alike.
                    EXPECT_EQ(Exactly(DecimalTextValue(text, formats, fieldName, viaParser)),
                              Exactly(DecimalTextValueByCleaning(text, formats, fieldName, viaParser)));
                }
}

} // namespace
} // namespace tavix::importer::test
