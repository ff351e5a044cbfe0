// FormatFloat reads a picture once and writes the text on the stack, placing
// each digit by its decimal place. The engine as it was before, reading the
// picture afresh for every value and building the integer part and the
// fraction as strings, is kept here as the yardstick: every picture of a
// table (placeholders, groups, points, exponents, quotes, sections) under
// several settings, over values of every size and sign, must give its text,
// for doubles and for the exact digits of a Currency.
#include "platform/sys/Currency.h"
#include "platform/sys/FormatFloat.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tavix::sys {
namespace {

// --- the engine as it was ----------------------------------------------------

struct Token {
    // Tokens keep the order of the picture, because Render walks them once and writes as it goes.
    // A comma leaves no token, it only sets a flag in Layout.
    enum Kind { IntDigit, FracDigit, Point, Literal, Exponent } kind;
    std::string text; // literal text; for Exponent the "E" or "e" as written
    int index = 0;    // placeholder's place among its kind
};

// What Parse learns of one section. Render needs the counts before it writes the first token,
// since a digit's place depends on how many placeholders follow it, and Digits needs them to know
// how far to round.
struct Layout {
    std::vector<Token> tokens;
    // Placeholders of both kinds, "0" and "#", before the point. Digits of the value beyond this
    // many are still written, ahead of the first placeholder.
    int intPlaces = 0;
    int intZeros = 0;  // placeholders from the first "0" to the point
    int fracPlaces = 0;
    int fracZeros = 0; // placeholders up to the last "0" after the point
    // Set by a comma anywhere outside quotes, even one after the point. It has no effect in a
    // scientific picture.
    bool thousands = false;
    bool scientific = false;
    bool exponentPlus = false;
    // Least number of digits in the exponent, at most 4. A longer exponent is written in full.
    int exponentDigits = 0;
};

// Splits at ";" outside quotes, at most three sections.
std::vector<std::string> Sections(const std::string& format)
{
    // Starts with one empty section, so a caller can read sections[0] even for an empty picture.
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char ch : format) {
        if (quote != 0) {
            // Only the same mark that opened the quote closes it, so an apostrophe inside double
            // quotes is plain text.
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == ';') {
            // The third semicolon outside quotes ends the scan and what follows it is dropped. A
            // trailing semicolon still opens a section: "0.0;0.0;" gives three, the last one
            // empty.
            if (sections.size() == 3) break;
            sections.emplace_back();
            continue;
        }
        // The quote marks are kept in the section's text, because Parse needs them to tell literal
        // text from placeholders.
        sections.back() += ch;
    }
    return sections;
}

// Reads one section from left to right into tokens and counts. Branches that take more than one
// character move i to the last one they used, and the loop's own increment then steps past it.
Layout Parse(const std::string& section)
{
    Layout layout;
    bool afterPoint = false;
    // Minus one means that no "0" has been seen before the point, which leaves intZeros at 0.
    int firstIntZero = -1;
    for (size_t i = 0; i < section.size(); ++i) {
        const char ch = section[i];
        if (ch == '"' || ch == '\'') {
            const size_t close = section.find(ch, i + 1);
            // A quote that is not closed runs to the end of the section: "0 'kg" yields the digit,
            // a space and the literal "kg".
            const size_t end = close == std::string::npos ? section.size() : close;
            layout.tokens.push_back({Token::Literal, section.substr(i + 1, end - i - 1)});
            i = end;
        } else if (ch == '0' || ch == '#') {
            if (afterPoint) {
                // Each later "0" overwrites the count, so a "#" before the last "0" is obligatory
                // too: "0.0#" gives 1, while "0.#0" would give 2.
                if (ch == '0') layout.fracZeros = layout.fracPlaces + 1;
                layout.tokens.push_back({Token::FracDigit, "", layout.fracPlaces++});
            } else {
                // Only the first "0" counts, and every placeholder from there to the point is
                // obligatory. In "#,##0.00" it is place 3 of 4, so intZeros becomes 1; in "0,000"
                // it is place 0, so intZeros becomes 4.
                if (ch == '0' && firstIntZero < 0) firstIntZero = layout.intPlaces;
                layout.tokens.push_back({Token::IntDigit, "", layout.intPlaces++});
            }
        } else if (ch == '.' && !afterPoint && !layout.scientific) {
            // Only the first point is the decimal one. A second point, or one after the exponent,
            // fails this branch's condition and becomes literal text.
            afterPoint = true;
            layout.tokens.push_back({Token::Point, ""});
        } else if (ch == ',') {
            layout.thousands = true;
        } else if ((ch == 'E' || ch == 'e') && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-') && !layout.scientific) {
            // An "E" gets here only with a sign right after it; otherwise it is a literal. The
            // sign picks whether a positive exponent shows a plus.
            layout.scientific = true;
            layout.exponentPlus = section[i + 1] == '+';
            layout.tokens.push_back({Token::Exponent, std::string(1, ch)});
            // Skips the letter and the sign, so that the zeros that follow are counted as the
            // width of the exponent and not as placeholders.
            i += 2;
            while (i < section.size() && section[i] == '0') {
                ++layout.exponentDigits;
                ++i;
            }
            // Every zero has been consumed by now, so capping the width does not leave the surplus
            // zeros behind as digits.
            layout.exponentDigits = std::min(layout.exponentDigits, 4);
            // Steps back onto the last character used, because the loop's increment would
            // otherwise skip the one after the exponent.
            --i;
            afterPoint = true; // placeholders after the exponent are not digits of the mantissa
        } else {
            layout.tokens.push_back({Token::Literal, std::string(1, ch)});
        }
    }
    // Placeholders written after the exponent count as its digits already read.
    layout.intZeros = firstIntZero < 0 ? 0 : layout.intPlaces - firstIntZero;
    return layout;
}

// Writes already rounded digits into the layout. The digits stand for 0.DIGITS times ten to
// rec.Exponent, so 1234.5 is "12345" with exponent 4. They are first split into integer text and
// fraction, then the tokens pull single characters from both. Only the `exponent` argument is
// printed as the exponent.
std::string Render(const Layout& layout, const TFloatRec& rec, int exponent, bool negative)
{
    const TFormatSettings& fs = FormatSettings();
    std::string intText;
    std::string fraction;
    if (layout.scientific) {
        const int places = std::max(1, layout.intPlaces + layout.fracPlaces);
        std::string digits = rec.Digits;
        // Rounded digits come without their trailing zeros, and none at all for zero. Padding to
        // the full count keeps both substr calls in range and makes zero under "0.000E+00" read
        // "0" and "000".
        if (static_cast<int>(digits.size()) < places) digits.append(static_cast<size_t>(places) - digits.size(), '0');
        intText = digits.substr(0, static_cast<size_t>(layout.intPlaces));
        fraction = digits.substr(static_cast<size_t>(layout.intPlaces));
    } else {
        const int n = static_cast<int>(rec.Digits.size());
        const int integerDigits = std::max(rec.Exponent, 0);
        // Leading zeros up to the obligatory places: 12 under "0000" gets two of them. Zero has no
        // integer digits, so it shows "0" under "0" and nothing under "#".
        if (integerDigits < layout.intZeros) intText.assign(static_cast<size_t>(layout.intZeros - integerDigits), '0');
        intText.append(rec.Digits, 0, static_cast<size_t>(std::min(integerDigits, n)));
        // Puts back zeros that the digits do not carry: 1200 is "12" with exponent 4, so two more
        // are needed.
        if (integerDigits > n) intText.append(static_cast<size_t>(integerDigits - n), '0');
        // Zeros between the point and the first digit: 0.001 is "1" with exponent -2, which makes
        // the fraction "001".
        if (rec.Exponent < 0) fraction.assign(static_cast<size_t>(-rec.Exponent), '0');
        if (n > integerDigits) fraction.append(rec.Digits, static_cast<size_t>(integerDigits), std::string::npos);
    }
    // Optional places lose their zeros, obligatory ones keep them. For 1.5 the padded fraction
    // "500" shrinks to "5" under "#.###E-0" but stays whole under "0.000E+00".
    while (static_cast<int>(fraction.size()) > layout.fracZeros && !fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    // The opposite case: 1.5 under "0.00" arrives with the fraction "5" and leaves with "50".
    if (static_cast<int>(fraction.size()) < layout.fracZeros) {
        fraction.append(static_cast<size_t>(layout.fracZeros) - fraction.size(), '0');
    }

    const bool groups = layout.thousands && !layout.scientific;
    const int length = static_cast<int>(intText.size());
    std::string out;
    out.reserve(intText.size() + intText.size() / 3 * fs.ThousandSeparator.size() + fraction.size() + 16);
    // The minus goes before everything, literals included, so a negative amount under a picture
    // that opens with a quoted "$" begins with "-$".
    if (negative) out += '-';
    bool integerWritten = false;
    // Digit at `fromRight` places left of the point, with its group separator.
    auto putIntDigit = [&](int fromRight) {
        // Counting from the right makes the group rule independent of the number's length. The
        // separator follows a digit with a multiple of three places after it: in 1234 the "1" has
        // fromRight 3 and gets one, and the last digit, at 0, never does.
        out += intText[static_cast<size_t>(length - 1 - fromRight)];
        if (groups && fromRight > 0 && fromRight % 3 == 0) {
            if (fs.ThousandSeparator.size() == 1) out += fs.ThousandSeparator[0];
            else out += fs.ThousandSeparator;
        }
    };
    // Digits beyond the placeholders go before the first one.
    auto putExtraDigits = [&]() {
        // Each token except a literal calls this, and only the first call writes. So a literal
        // before the digits stays in front of them, and ".00", which has no integer placeholder,
        // still shows the integer part before its point.
        if (integerWritten) return;
        integerWritten = true;
        // 12345 under "0" writes "1234" here and leaves the "5" to the placeholder. When the
        // number is no longer than the placeholders, the loop does nothing.
        for (int fromRight = length - 1; fromRight >= layout.intPlaces; --fromRight) putIntDigit(fromRight);
    };
    for (const Token& token : layout.tokens) {
        switch (token.kind) {
        case Token::IntDigit: {
            putExtraDigits();
            // Placeholders are numbered from the left and digits from the right. Under "000-000"
            // the number 1234567 first puts out its extra "1", then 234 before the dash and 567
            // after it.
            const int fromRight = layout.intPlaces - 1 - token.index;
            // A placeholder beyond the number's length writes nothing, and no separator either: 5
            // under "#,##0" is just "5".
            if (fromRight < length) putIntDigit(fromRight);
            break;
        }
        case Token::Point:
            putExtraDigits();
            // The separator depends on the digits left after trimming, not on the picture, so 3
            // under "0.##" gives "3" with no point behind it.
            if (!fraction.empty()) out += fs.DecimalSeparator;
            break;
        case Token::FracDigit:
            putExtraDigits();
            if (token.index < static_cast<int>(fraction.size())) out += fraction[static_cast<size_t>(token.index)];
            break;
        case Token::Literal:
            out += token.text;
            break;
        case Token::Exponent: {
            putExtraDigits();
            out += token.text;
            // A negative exponent shows its minus under "E-" and "E+" alike. A positive one is
            // bare under "E-".
            if (exponent < 0) out += '-';
            else if (layout.exponentPlus) out += '+';
            // The sign is already out, so the padding works on the magnitude alone: exponent 3
            // under "0.0E+0000" becomes "+0003".
            std::string digits = std::to_string(std::abs(exponent));
            if (static_cast<int>(digits.size()) < layout.exponentDigits) {
                digits.insert(0, static_cast<size_t>(layout.exponentDigits) - digits.size(), '0');
            }
            out += digits;
            break;
        }
        }
    }
    return out;
}

// Rounds for the layout; `exponent` receives the scientific exponent.
template <typename DigitSource>
TFloatRec Digits(const Layout& layout, const DigitSource& source, int& exponent)
{
    exponent = 0;
    if (layout.scientific) {
        // The source is asked for 1 to 18 significant digits, however many placeholders there are.
        // Render fills the remaining places with zeros.
        const int places = std::clamp(layout.intPlaces + layout.fracPlaces, 1, 18);
        // 9999 decimals means no limit by decimal place, so only the count of significant digits
        // rounds.
        TFloatRec rec = source(places, 9999);
        // Shifts the point behind the integer placeholders. 1234 has exponent 4: "0.000E+00" gives
        // 4 - 1 = 3, hence 1.234E+03, and "##0.0E+0" gives 4 - 3 = 1, hence 123.4E+1. Zero has no
        // digits and keeps exponent 0.
        if (!rec.Digits.empty()) exponent = rec.Exponent - layout.intPlaces;
        return rec;
    }
    return source(18, layout.fracPlaces);
}

// Picks a section, rounds for it, and only then looks whether anything is left. The order matters:
// the sign of the unrounded value chooses the section, while the rounded digits decide on the zero
// section. `source` yields digits for a precision and a number of decimals, `general` the text
// used when no picture applies.
std::string FormatAsBefore(const std::string& format, bool negativeValue,
                           const std::function<TFloatRec(int, int)>& source, const std::function<std::string()>& general)
{
    const std::vector<std::string> sections = Sections(format);
    // An empty first section means the general text for every value, even a negative one whose own
    // section is filled, as in ";0.0".
    if (sections[0].empty())
        return general();
    size_t chosen = 0;
    // An empty second section, as in "#,##0.00;;Zero", leaves negatives to the first one, which
    // then gets a minus.
    if (negativeValue && sections.size() > 1 && !sections[1].empty())
        chosen = 1;
    const Layout layout = Parse(sections[chosen]);
    int exponent = 0;
    TFloatRec rec = Digits(layout, source, exponent);
    // More than 18 integer digits give up the picture: 1e17 has exponent 18 and is still
    // formatted, 1e18 has 19 and is not. Scientific pictures have no such limit.
    if (!layout.scientific && rec.Exponent > 18)
        return general();
    // Covers values that round to zero as well as zero itself. Without a zero section the chosen
    // one stays: -0.001 gives "0.00" under "0.00" but "(0.00)" under "#,##0.00;(#,##0.00)", in
    // both cases without a minus.
    if (rec.Digits.empty()) {
        if (sections.size() > 2 && !sections[2].empty())
            return Render(Parse(sections[2]), TFloatRec{}, 0, false);
        return Render(layout, rec, exponent, false);
    }
    // A section of its own for negatives must show the sign itself, with brackets or a literal, so
    // the minus is added only under the first.
    return Render(layout, rec, exponent, chosen == 0 && rec.Negative);
}

std::string FloatAsBefore(const std::string& format, double value)
{
    // NaN and the infinities have no digits to place, so they bypass the picture, whatever it is.
    if (!std::isfinite(value))
        return FloatToStr(value);
    return FormatAsBefore(
        format, value < 0, [value](int precision, int decimals) { return FloatToDecimal(value, precision, decimals); },
        [value] { return FloatToStr(value); });
}

std::string CurrAsBefore(const std::string& format, Currency value)
{
    return FormatAsBefore(
        format, value.Raw() < 0,
        [value](int precision, int decimals) {
            // The scientific route asks for significant digits, which CurrToDecimal has no
            // argument for, so it rounds from the double.
            if (decimals >= 9999)
                return FloatToDecimal(value.ToDouble(), precision, decimals);
            // The precision is left unused here: a fixed picture takes the amount's own digits,
            // rounded only by decimals.
            return CurrToDecimal(value, decimals);
        },
        [value] { return CurrToStr(value); });
}

// --- the table -----------------------------------------------------------------

const char* const kPictures[] = {
    "", "0", "#", "0.00", "#.##", "#,##0.00", "#,##0.00;(#,##0.00)", "#,##0.00;;Zero", "0.000E+00", "#.###E-0",
    "0000", "####", "00", "x0", "000-000", "#,##0", "#,###", "0,000", "0.0#", "0.##", "0.00 'kg'",
    "\"$\"#,##0.00", "0.0e+00", "0.0E-00", "00.0E+0", "0.0E+0000", "0.0;-0.0;\"nil\"", "0.0;<0.0>", "0.0;;nil",
    "0.0;<0.0>;", ";0.0", "'a;b' 0", "0 'kg", "\"open", "#,##0.000000000000", "0.000000000000000000000",
    "000000000000000000000000000000", "#,##0.##########", "0.00E+00;(0.00E-00);'none'", ".00", "#.", ",0.0",
    "0,0,0.0", "#,#,#", "0.0,#", "E+00", "0E+", ".E+0", "##0.0E+0", "###,###.###", "0.5", "#,##0.00 \"m\u00B2\"",
    "'-'0.0 \"x\"", "0;0;0", "0.0;0.0;", "#,##0.00;'neg' #,##0.00;'zero' 0.00", "#####0000.0000####",
    "0.00000000000000000000E+00", "#E-0", "0.0E+0;#.##E-00",
    // Longer than the writer's buffer on the stack.
    "'The amount in the account of the customer named below, as of the closing date of the period, rounded to the "
    "cent and shown in the currency of the account: ' #,##0.00 'end'",
    "#,##0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000",
};

std::vector<double> Values()
{
    std::vector<double> values = {0,     0.5,   -0.5,   1,      -1,      1234,   -1234,   0.125,  2.5,   -2.5,
                                  0.01,  -0.01, 0.001,  1.005,  2.675,   12.5,   99.995,  999.5,  1e15,  1e17,
                                  1e18,  1e19,  1e20,   -1e20,  1e-5,    1e-10,  1e-300,  DBL_MAX, DBL_MIN,
                                  1234567.891, 123456789012345.6, 0.1 + 0.2, 1.0 / 3, -2.0 / 3, 9999999.995,
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // The seed is fixed, so a mismatch comes back on the next run.
    std::mt19937_64 random(93);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // By turns: amounts with two decimals up to 100000, whole numbers below 1e9, magnitudes from
    // 1e-15 to 1e15, and negatives below 1e8. The moduli 31 and 9 share no factor with 4, so each
    // kind meets all its powers of ten.
    for (int i = 0; i < 300; ++i) {
        const double r = unit(random);
        switch (i % 4) {
        case 0: values.push_back(std::round(r * 1e7) / 100); break;
        case 1: values.push_back(std::floor(r * 1e9)); break;
        case 2: values.push_back(r * std::pow(10.0, i % 31 - 15)); break;
        default: values.push_back(-r * std::pow(10.0, i % 9)); break;
        }
    }
    return values;
}

// Separators of one byte, of several bytes and of none, so that code which counts on a single
// character or on a fixed "." and "," shows up as a mismatch.
std::vector<TFormatSettings> Settings()
{
    TFormatSettings german = TFormatSettings::English();
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    TFormatSettings french = TFormatSettings::English();
    french.DecimalSeparator = ",";
    french.ThousandSeparator = "\u202F"; // a narrow no-break space, three bytes
    TFormatSettings odd = TFormatSettings::English();
    odd.DecimalSeparator = " dec ";
    // With an empty separator a grouped picture must give the same digits as an ungrouped one.
    odd.ThousandSeparator = "";
    return {TFormatSettings::English(), german, french, odd};
}

TEST(PipelineSpeedNumberPictures, KeptPicturesWriteWhatTheEngineWroteBefore)
{
    const std::vector<double> values = Values();
    // Starts longer than most texts and filled with a character that no picture contains, so
    // leftovers stand out in the comparison.
    std::string kept(200, '?');
    int mismatches = 0;
    for (const TFormatSettings& settings : Settings()) {
        // Render reads the separators through FormatSettings() at the moment it writes, so the
        // guard has to live through both engines' calls.
        const FormatSettingsGuard guard(settings);
        for (const char* picture : kPictures)
            for (double value : values)
                // Twice: the first call reads the picture, the second uses it kept.
                for (int pass = 0; pass < 2; ++pass) {
                    const std::string expected = FloatAsBefore(picture, value);
                    const std::string actual = FormatFloat(picture, value);
                    // The count goes on past 20 while the messages stop, so a broad break does not
                    // flood the log and the final check still reports its full size.
                    if (actual != expected && ++mismatches <= 20)
                        ADD_FAILURE() << "picture '" << picture << "' value " << value << " separators '"
                                      << settings.DecimalSeparator << "' '" << settings.ThousandSeparator << "': '"
                                      << actual << "' instead of '" << expected << "'";
                    // Into one string kept from value to value, longer and
                    // shorter texts by turns: nothing of the last text stays.
                    FormatFloat(picture, value, kept);
                    if (kept != expected && ++mismatches <= 20)
                        ADD_FAILURE() << "into a kept string: picture '" << picture << "' value " << value << ": '"
                                      << kept << "' instead of '" << expected << "'";
                }
    }
    EXPECT_EQ(mismatches, 0);
}

// Pictures of literals around digits and one point are written from the
// value rounded as a whole number, not by the token walk: at the rounding
// edges of their decimals (halves and their neighbours behind short and long
// integer parts), negatives that round to zero (with and without a section
// of their own and a zero section), magnitudes beyond that whole number's
// reach, and the values that are not numbers, under every separator setting.
TEST(PipelineSpeedNumberPictures, PlainPicturesWriteWhatTheEngineWroteBeforeAtRoundingEdges)
{
    const char* const plainPictures[] = {"0",           "0.00",        "#,##0.00",   "#,##0.00;(#,##0.00)",
                                         "#,##0.00;;Zero", "0.0;-0.0;\"nil\"", "#.##",    "0.0#",
                                         "\"$\"#,##0.00 'each'", "#,##0.000", "#,##0", "000000.0000",
                                         "#,##0.0000000000", "#,##0.00000000000000000",
                                         // Texts longer than the buffer a plain text is laid out in.
                                         "'a leading literal of several words, long enough' #,##0.00 'and more after'",
                                         "#,##0.00000000000000000;'minus, then a literal of some length' "
                                         "#,##0.00000000000000000"};
    std::string kept(200, '?');
    std::vector<double> values;
    for (double scale : {1.0, 10.0, 100.0, 1000.0, 1e10})
        for (double whole : {0.0, 1.0, 12.0, 999.0, 1234567.0, 99999999999.0, 123456789012345.0}) {
            // Dividing by the scale moves the half to another decimal: 12.5 is an edge for no
            // decimals, and 12.5 / 100 = 0.125 for two.
            double half = (whole + 0.5) / scale;
            for (int step = 0; step < 3; ++step) {
                values.push_back(half);
                values.push_back(-half);
                values.push_back(std::nextafter(half, 0.0));
                values.push_back(std::nextafter(half, HUGE_VAL));
                // Prepares the next step, with the half further right: after whole + 0.5 come
                // whole + 0.005 and whole + 0.0005, edges for two and three decimals at scale 1.
                // Behind the longest integer part such a small addend is below half the spacing of
                // doubles and vanishes.
                half = (whole + 0.005 * std::pow(10.0, -step)) / scale;
            }
        }
    // With two decimals -0.004 rounds to zero and -0.005 to -0.01. So -0.004 reads "Zero" under
    // "#,##0.00;;Zero" and "(0.00)" under the picture with brackets. -0.0 is not below zero and
    // takes the first section.
    for (double value : {-0.004, -0.0049999, -0.005, -0.00001, -1e-300, -0.0, 1e15, 1e16, 9.99999999999999e14, 1e300,
                         1e-300, DBL_MAX, std::numeric_limits<double>::denorm_min(), 0.045, 1.005, 2.675, 1.0005,
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()})
        values.push_back(value);
    int mismatches = 0;
    for (const TFormatSettings& settings : Settings()) {
        const FormatSettingsGuard guard(settings);
        for (const char* picture : plainPictures)
            for (double value : values) {
                const std::string expected = FloatAsBefore(picture, value);
                const std::string actual = FormatFloat(picture, value);
                if (actual != expected && ++mismatches <= 20)
                    ADD_FAILURE() << "picture '" << picture << "' value " << std::hexfloat << value << " separators '"
                                  << settings.DecimalSeparator << "' '" << settings.ThousandSeparator << "': '"
                                  << actual << "' instead of '" << expected << "'";
                // The one string passes through all pictures and settings, so each text has to
                // replace whatever the previous one left.
                FormatFloat(picture, value, kept);
                if (kept != expected && ++mismatches <= 20)
                    ADD_FAILURE() << "into a kept string: picture '" << picture << "' value " << std::hexfloat
                                  << value << ": '" << kept << "' instead of '" << expected << "'";
            }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PipelineSpeedNumberPictures, CurrencyPicturesWriteWhatTheEngineWroteBefore)
{
    // The smallest steps either side of zero and both ends of the raw range. The lowest amount is
    // one above the type's minimum, so its magnitude still fits in int64_t.
    std::vector<Currency> amounts = {Currency::FromRaw(0), Currency::FromRaw(1), Currency::FromRaw(-1),
                                     Currency::FromRaw(5000), Currency::FromRaw(-15000), Currency::FromRaw(12345),
                                     Currency::FromRaw(std::numeric_limits<int64_t>::max()),
                                     Currency::FromRaw(std::numeric_limits<int64_t>::min() + 1)};
    std::mt19937_64 random(7);
    // A shift of at least 1 clears the top bit, so the cast stays non-negative and the change of
    // sign cannot overflow. Shifts up to 60 spread the amounts from 63 bits down to 4.
    for (int i = 0; i < 200; ++i)
        amounts.push_back(Currency::FromRaw(static_cast<int64_t>(random() >> (i % 60 + 1)) * (i % 2 ? -1 : 1)));
    int mismatches = 0;
    for (const TFormatSettings& settings : Settings()) {
        const FormatSettingsGuard guard(settings);
        for (const char* picture : kPictures)
            for (const Currency amount : amounts) {
                const std::string expected = CurrAsBefore(picture, amount);
                const std::string actual = FormatCurr(picture, amount);
                if (actual != expected && ++mismatches <= 20)
                    ADD_FAILURE() << "picture '" << picture << "' amount " << amount.Raw() << ": '" << actual
                                  << "' instead of '" << expected << "'";
            }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace tavix::sys
