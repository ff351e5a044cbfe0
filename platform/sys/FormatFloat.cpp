// The number picture engine. A section is read into placeholders, literals
// and flags; the value is rounded once to what the picture shows, and the
// digits are then laid into the placeholders from the decimal point outward.
#include "platform/sys/FormatFloat.h"

#include "platform/sys/DigitPairs.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TextBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavix::sys {

namespace {

struct Token {
    enum Kind { IntDigit, FracDigit, Point, Literal, Exponent } kind;
    std::string text; // literal text; for Exponent the "E" or "e" as written
    int index = 0;    // placeholder's place among its kind
};

struct Layout {
    std::vector<Token> tokens;
    int intPlaces = 0;
    int intZeros = 0;  // placeholders from the first "0" to the point
    int fracPlaces = 0;
    int fracZeros = 0; // placeholders up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
    bool exponentPlus = false;
    int exponentDigits = 0;
    // A fixed picture of literals, then digit placeholders with at most one
    // point among them, then literals ("#,##0.00", "'$'0.00' each'"): its
    // number is written in one piece between its leading and trailing
    // literal texts.
    bool plain = false;
    std::string leading;
    std::string trailing;
};

// Places before or after the point a plain picture (below) is written with
// at most; pictures of more "0"s take the token walk.
constexpr int kPlainPlaces = 40;

// Splits at ";" outside quotes, at most three sections.
std::vector<std::string> Sections(const std::string& format)
{
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char ch : format) {
        if (quote != 0) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == ';') {
            if (sections.size() == 3) break;
            sections.emplace_back();
            continue;
        }
        sections.back() += ch;
    }
    return sections;
}

Layout Parse(const std::string& section)
{
    Layout layout;
    bool afterPoint = false;
    int firstIntZero = -1;
    for (size_t i = 0; i < section.size(); ++i) {
        const char ch = section[i];
        if (ch == '"' || ch == '\'') {
            const size_t close = section.find(ch, i + 1);
            const size_t end = close == std::string::npos ? section.size() : close;
            layout.tokens.push_back({Token::Literal, section.substr(i + 1, end - i - 1)});
            i = end;
        } else if (ch == '0' || ch == '#') {
            if (afterPoint) {
                if (ch == '0') layout.fracZeros = layout.fracPlaces + 1;
                layout.tokens.push_back({Token::FracDigit, "", layout.fracPlaces++});
            } else {
                if (ch == '0' && firstIntZero < 0) firstIntZero = layout.intPlaces;
                layout.tokens.push_back({Token::IntDigit, "", layout.intPlaces++});
            }
        } else if (ch == '.' && !afterPoint && !layout.scientific) {
            afterPoint = true;
            layout.tokens.push_back({Token::Point, ""});
        } else if (ch == ',') {
            layout.thousands = true;
        } else if ((ch == 'E' || ch == 'e') && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-') && !layout.scientific) {
            layout.scientific = true;
            layout.exponentPlus = section[i + 1] == '+';
            layout.tokens.push_back({Token::Exponent, std::string(1, ch)});
            i += 2;
            while (i < section.size() && section[i] == '0') {
                ++layout.exponentDigits;
                ++i;
            }
            layout.exponentDigits = std::min(layout.exponentDigits, 4);
            --i;
            afterPoint = true; // placeholders after the exponent are not digits of the mantissa
        } else {
            layout.tokens.push_back({Token::Literal, std::string(1, ch)});
        }
    }
    // Placeholders written after the exponent count as its digits already read.
    layout.intZeros = firstIntZero < 0 ? 0 : layout.intPlaces - firstIntZero;
    if (!layout.scientific && layout.intPlaces > 0) {
        // Leading literals, the number, trailing literals, in that order.
        int stage = 0;
        bool plain = true;
        for (const Token& token : layout.tokens) {
            const int tokenStage = token.kind == Token::Literal ? (stage == 0 ? 0 : 2) : 1;
            if (tokenStage < stage) plain = false;
            stage = tokenStage;
            if (token.kind == Token::Literal) (stage == 0 ? layout.leading : layout.trailing) += token.text;
        }
        layout.plain = plain && layout.intZeros <= kPlainPlaces && layout.fracPlaces <= kPlainPlaces;
    }
    return layout;
}

// Copies a setting's or a literal's text: most are empty or one character.
inline char* PutText(char* at, const std::string& text)
{
    const size_t length = text.size();
    if (length == 1)
        *at = text[0];
    else if (length != 0)
        std::memcpy(at, text.data(), length);
    return at + length;
}

// Digits come from buffers with kDigitSlack bytes of room past their
// digits; into a buffer with as much room they are copied as one fixed-size
// move, without a call for a copy of a few bytes.
constexpr size_t kDigitSlack = 48;

template <bool Slack>
inline char* PutDigits(char* at, const char* digits, int count)
{
    if (Slack && count <= static_cast<int>(kDigitSlack))
        std::memcpy(at, digits, kDigitSlack);
    else
        std::memcpy(at, digits, static_cast<size_t>(count));
    return at + count;
}

// Writes a plain picture's text at `at`: the sign, the leading literals,
// the `length` integer places with their groups, the point and
// `fractionLength` fraction places, the trailing literals. `integer` and
// `fraction` hold the places' digits with kDigitSlack bytes of room after.
template <bool Slack>
char* WritePlain(char* at, const TFormatSettings& fs, const Layout& layout, const char* integer, int length,
                 const char* fraction, int fractionLength, bool negative)
{
    *at = '-';
    at += negative ? 1 : 0;
    at = PutText(at, layout.leading);
    if (layout.thousands && length > 3) {
        const int group = length % 3 == 0 ? 3 : length % 3;
        at = PutDigits<Slack>(at, integer, group);
        for (int place = group; place < length; place += 3) {
            at = PutText(at, fs.ThousandSeparator);
            std::memcpy(at, integer + place, 3);
            at += 3;
        }
    } else {
        at = PutDigits<Slack>(at, integer, length);
    }
    if (fractionLength > 0) {
        at = PutText(at, fs.DecimalSeparator);
        at = PutDigits<Slack>(at, fraction, fractionLength);
    }
    return PutText(at, layout.trailing);
}

// The room of the buffer a plain picture's text is written into; a text
// that may be longer is made in a string of its own.
constexpr size_t kPlainRoom = 80;
constexpr size_t kPlainBuffer = kPlainRoom + kDigitSlack;

// A plain picture's text: the same text the token walk below gives such a
// picture. The number comes as its integer digits (none for zero) and its
// fraction digits, each with kDigitSlack bytes of room after them: the
// fraction's `fractionCount` digits without trailing zeros, and as many
// zeros after them as the picture may show. The text is written into
// `text` (kPlainBuffer bytes) up to the end answered; one that may be
// longer goes into `longText`, and the answer is null.
char* RenderPlain(char* text, std::string& longText, const TFormatSettings& fs, const Layout& layout,
                  const char* integerDigits, int integerCount, const char* fraction, int fractionCount, bool negative)
{
    const int length = std::max(layout.intZeros, integerCount);
    const int fractionLength = std::max(layout.fracZeros, fractionCount);
    // Zeros first where the picture asks for more places than the value
    // has; a value of as many places as it shows is written from its digits.
    char padded[kPlainPlaces + kDigitSlack];
    const char* integer = integerDigits;
    if (length != integerCount) {
        std::memset(padded, '0', kPlainPlaces);
        std::memcpy(padded + (length - integerCount), integerDigits, kDigitSlack);
        integer = padded;
    }
    const size_t groups = layout.thousands && length > 3 ? static_cast<size_t>(length - 1) / 3 : 0;
    const size_t most = 1 + layout.leading.size() + static_cast<size_t>(length) +
                        groups * fs.ThousandSeparator.size() + fs.DecimalSeparator.size() +
                        static_cast<size_t>(fractionLength) + layout.trailing.size();
    if (most <= kPlainRoom)
        return WritePlain<true>(text, fs, layout, integer, length, fraction, fractionLength, negative);
    longText.assign(most, '\0');
    const char* end =
        WritePlain<false>(longText.data(), fs, layout, integer, length, fraction, fractionLength, negative);
    longText.resize(static_cast<size_t>(end - longText.data()));
    return nullptr;
}

// A plain picture's text of a rounded digit record.
std::string RenderPlain(const Layout& layout, const TFloatRec& rec, bool negative)
{
    const char* digits = rec.Digits.data();
    const int n = static_cast<int>(rec.Digits.size());
    const int exponent = rec.Exponent;
    char integer[kPlainPlaces + kDigitSlack];
    const int integerCount = std::max(exponent, 0);
    const int fromDigits = std::min(integerCount, n);
    std::memset(integer, '0', sizeof integer);
    std::memcpy(integer, digits, static_cast<size_t>(fromDigits));
    char fraction[kPlainPlaces + kDigitSlack];
    std::memset(fraction, '0', sizeof fraction);
    const int lead = std::max(-exponent, 0);
    const int rest = std::max(n - integerCount, 0);
    std::memcpy(fraction + lead, digits + (n - rest), static_cast<size_t>(rest));
    char text[kPlainBuffer];
    std::string longText;
    if (const char* end = RenderPlain(text, longText, FormatSettings(), layout, integer, integerCount, fraction,
                                      lead + rest, negative))
        return std::string(text, static_cast<size_t>(end - text));
    return longText;
}

// A plain picture's text of a value rounded to its decimals, given in
// units of the last place; written as RenderPlain above writes it.
char* RenderPlain(char* text, std::string& longText, const TFormatSettings& fs, const Layout& layout,
                  uint64_t scaled, bool negative)
{
    // Constant divisors for the usual decimals, which become multiplications.
    uint64_t whole = 0;
    switch (layout.fracPlaces) {
    case 0: whole = scaled; break;
    case 1: whole = scaled / 10; break;
    case 2: whole = scaled / 100; break;
    case 3: whole = scaled / 1000; break;
    case 4: whole = scaled / 10000; break;
    default: whole = scaled / kPowersOfTen[layout.fracPlaces]; break;
    }
    const uint64_t part = scaled - whole * kPowersOfTen[layout.fracPlaces];
    char integerText[24 + kDigitSlack];
    const int integerCount = whole == 0 ? 0 : DigitCount(whole);
    const char* integer = WriteDigits(integerText, whole, integerCount);
    // The fraction's places with its trailing zeros, which the picture shows
    // up to its last "0".
    char fractionText[24 + kDigitSlack];
    int fractionCount = layout.fracPlaces;
    const char* fraction = WriteDigits(fractionText, part, fractionCount);
    while (fractionCount > 0 && fraction[fractionCount - 1] == '0') --fractionCount;
    return RenderPlain(text, longText, fs, layout, integer, integerCount, fraction, fractionCount, negative);
}

// The value is 0.Digits x 10^Exponent with no trailing zeros in Digits, so
// each place the picture shows is read straight from the digits: no text of
// the integer part or the fraction is built on the way.
std::string Render(const Layout& layout, const TFloatRec& rec, int exponent, bool negative)
{
    // Fixed pictures show at most 18 integer digits (FormatWith).
    if (layout.plain) return RenderPlain(layout, rec, negative);
    const TFormatSettings& fs = FormatSettings();
    const std::string& digits = rec.Digits;
    const int n = static_cast<int>(digits.size());
    // The integer part is `length` places, read right to left; the fraction
    // `fractionLength` places after the point. Scientific pictures take the
    // digits as they come, padded with zeros; fixed ones place them by the
    // decimal exponent.
    int length = 0;
    int fractionLength = 0;
    int firstFraction = 0; // index in digits of the first place after the point
    if (layout.scientific) {
        length = layout.intPlaces;
        firstFraction = layout.intPlaces;
    } else {
        length = std::max(layout.intZeros, std::max(rec.Exponent, 0));
        firstFraction = rec.Exponent;
    }
    fractionLength = std::max(layout.fracZeros, std::max(0, n - firstFraction));
    auto digitAt = [&](int index) { return index >= 0 && index < n ? digits[static_cast<size_t>(index)] : '0'; };
    // The digit `fromRight` places left of the point.
    auto intDigit = [&](int fromRight) { return digitAt(firstFraction - 1 - fromRight); };

    const bool groups = layout.thousands && !layout.scientific;
    const bool oneCharSeparator = fs.ThousandSeparator.size() == 1;
    TextBuilder out;
    if (negative) out.Append('-');
    bool integerWritten = false;
    // Digit at `fromRight` places left of the point, with its group separator.
    auto putIntDigit = [&](int fromRight) {
        out.Append(intDigit(fromRight));
        if (groups && fromRight > 0 && fromRight % 3 == 0) {
            if (oneCharSeparator) out.Append(fs.ThousandSeparator[0]);
            else out.Append(fs.ThousandSeparator);
        }
    };
    // Digits beyond the placeholders go before the first one.
    auto putExtraDigits = [&]() {
        if (integerWritten) return;
        integerWritten = true;
        for (int fromRight = length - 1; fromRight >= layout.intPlaces; --fromRight) putIntDigit(fromRight);
    };
    for (const Token& token : layout.tokens) {
        switch (token.kind) {
        case Token::IntDigit: {
            putExtraDigits();
            const int fromRight = layout.intPlaces - 1 - token.index;
            if (fromRight < length) putIntDigit(fromRight);
            break;
        }
        case Token::Point:
            putExtraDigits();
            if (fractionLength > 0) out.Append(fs.DecimalSeparator);
            break;
        case Token::FracDigit:
            putExtraDigits();
            if (token.index < fractionLength) out.Append(digitAt(firstFraction + token.index));
            break;
        case Token::Literal:
            out.Append(token.text);
            break;
        case Token::Exponent: {
            putExtraDigits();
            out.Append(token.text);
            if (exponent < 0) out.Append('-');
            else if (layout.exponentPlus) out.Append('+');
            char text[12];
            const char* end = std::to_chars(text, text + sizeof text, std::abs(exponent)).ptr;
            const int written = static_cast<int>(end - text);
            if (written < layout.exponentDigits) out.Append(static_cast<size_t>(layout.exponentDigits - written), '0');
            out.Append(text, static_cast<size_t>(written));
            break;
        }
        }
    }
    return out.Take();
}

// Rounds for the layout; `exponent` receives the scientific exponent.
template <typename DigitSource>
TFloatRec Digits(const Layout& layout, const DigitSource& source, int& exponent)
{
    exponent = 0;
    if (layout.scientific) {
        const int places = std::clamp(layout.intPlaces + layout.fracPlaces, 1, 18);
        TFloatRec rec = source(places, 9999);
        if (!rec.Digits.empty()) exponent = rec.Exponent - layout.intPlaces;
        return rec;
    }
    return source(18, layout.fracPlaces);
}

// A picture read once: its sections and their layouts. Pictures repeat (a
// column's display format for every row), so the last few read are kept per
// thread and looked up by their text.
struct Picture {
    std::string format;
    std::vector<std::string> sections;
    std::vector<Layout> layouts;
};

const Picture& PictureOf(const std::string& format)
{
    constexpr size_t kKept = 4;
    thread_local std::vector<Picture> kept;
    thread_local size_t next = 0;
    for (const Picture& picture : kept)
        if (SameText(picture.format, format))
            return picture;
    Picture picture;
    picture.format = format;
    picture.sections = Sections(format);
    for (const std::string& section : picture.sections)
        picture.layouts.push_back(Parse(section));
    if (kept.size() < kKept) {
        kept.push_back(std::move(picture));
        return kept.back();
    }
    Picture& slot = kept[next];
    next = (next + 1) % kKept;
    slot = std::move(picture);
    return slot;
}

template <typename DigitSource, typename General>
std::string FormatWith(const std::string& format, bool negativeValue, const DigitSource& source,
                       const General& general)
{
    const Picture& picture = PictureOf(format);
    const std::vector<std::string>& sections = picture.sections;
    if (sections[0].empty()) {
        return general();
    }
    size_t chosen = 0;
    if (negativeValue && sections.size() > 1 && !sections[1].empty()) {
        chosen = 1;
    }
    const Layout& layout = picture.layouts[chosen];
    int exponent = 0;
    TFloatRec rec = Digits(layout, source, exponent);
    if (!layout.scientific && rec.Exponent > 18) {
        return general();
    }
    if (rec.Digits.empty()) {
        if (sections.size() > 2 && !sections[2].empty()) {
            TFloatRec zero;
            return Render(picture.layouts[2], zero, 0, false);
        }
        // A value that rounds to zero shows no minus sign.
        return Render(layout, rec, exponent, false);
    }
    return Render(layout, rec, exponent, chosen == 0 && rec.Negative);
}

} // namespace

namespace {

// Where the quick way of FormatFloat left its text.
enum class Quick { None, InBuffer, InLongText };

// A plain picture of a value whose rounding is quickly decided is written
// from the rounded value as a whole number, without its digit record, into
// `text` (kPlainBuffer bytes) up to `end`, or into `longText` when it may
// be longer; a zero with a section of its own takes the general way.
Quick FormatQuickly(const std::string& format, double value, char* text, char*& end, std::string& longText)
{
    const Picture& picture = PictureOf(format);
    if (picture.sections[0].empty())
        return Quick::None;
    const bool negativeValue = value < 0;
    const bool second = negativeValue && picture.sections.size() > 1 && !picture.sections[1].empty();
    const Layout& layout = picture.layouts[second ? 1 : 0];
    uint64_t scaled = 0;
    if (!layout.plain || layout.fracPlaces > 19 || !FloatToScaledDecimal(value, 18, layout.fracPlaces, scaled) ||
        (scaled == 0 && picture.sections.size() > 2 && !picture.sections[2].empty()))
        return Quick::None;
    end = RenderPlain(text, longText, FormatSettings(), layout, scaled, !second && negativeValue && scaled != 0);
    return end != nullptr ? Quick::InBuffer : Quick::InLongText;
}

std::string FormatByDigits(const std::string& format, double value)
{
    return FormatWith(
        format, value < 0, [value](int precision, int decimals) { return FloatToDecimal(value, precision, decimals); },
        [value] { return FloatToStr(value); });
}

} // namespace

std::string FormatFloat(const std::string& format, double value)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    char text[kPlainBuffer];
    char* end = nullptr;
    std::string longText;
    switch (FormatQuickly(format, value, text, end, longText)) {
    case Quick::InBuffer: return std::string(text, end);
    case Quick::InLongText: return longText;
    case Quick::None: break;
    }
    return FormatByDigits(format, value);
}

void FormatFloat(const std::string& format, double value, std::string& text)
{
    if (!std::isfinite(value)) {
        FloatToStr(value, text);
        return;
    }
    char buffer[kPlainBuffer];
    char* end = nullptr;
    switch (FormatQuickly(format, value, buffer, end, text)) {
    case Quick::InBuffer: AssignText(text, buffer, static_cast<size_t>(end - buffer)); return;
    case Quick::InLongText: return;
    case Quick::None: break;
    }
    text = FormatByDigits(format, value);
}

std::string FormatCurr(const std::string& format, Currency value)
{
    return FormatWith(
        format, value.Raw() < 0,
        [value](int precision, int decimals) {
            if (decimals >= 9999) {
                return FloatToDecimal(value.ToDouble(), precision, decimals);
            }
            return CurrToDecimal(value, decimals);
        },
        [value] { return CurrToStr(value); });
}

} // namespace tavix::sys
