// The built-in functions of the expression language. A built-in evaluates
// only the arguments it reads, in the order it reads them; a missing one
// fails with the list's index error, extra ones are never looked at.
#include "import/ExpMath.h"
#include "import/ImpCnst.h"
#include "import/KVIPars.h"
#include "import/TextChars.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/MathErrors.h"
#include "platform/sys/StrConv.h"

#include <cmath>
#include <random>

namespace tavix::importer {

namespace sys = tavix::sys;
using sys::TVariantRelationship;

namespace {

// Carries out the calls in an expression tree that name a built-in function. EvaluateBuiltIn
// compares the token's name, in ASCII upper case, with a chain of fixed names; the branch that
// matches reads its arguments through Argument, which evaluates the child node at that moment, and
// puts the result in value. When no name matches it returns false, and Evaluate passes the word on
// to ResolveWord. SubText, ReplaceText and CharPosition work in characters from SplitChars rather
// than in bytes, and one random generator is kept from call to call.
std::string UpperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The cast matters where char is signed: bytes above 127 would be negative there and count as
// blanks.
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The two ends stop at each other, so a text of blanks ends with first equal to last and gives an
// empty result.
std::string TrimText(const std::string& text, bool left, bool right)
{
    size_t first = 0;
    size_t last = text.size();
    if (left) {
        while (first < last && IsTrimmed(text[first])) ++first;
    }
    if (right) {
        while (last > first && IsTrimmed(text[last - 1])) --last;
    }
    return text.substr(first, last - first);
}

// Count characters from the 1-based start, as the library's Copy: a start
// below 1 counts from the first character, fewer at the end.
std::string SubText(const std::string& text, int start, int count)
{
    const std::vector<std::string_view> chars = SplitChars(text);
    if (start < 1) start = 1;
    std::string result;
    // The sum is taken in 64 bits because start and count may both be near the largest int. With
    // "abcd", start 2 and count 2 the loop takes indexes 1 and 2, giving "bc"; a count of 0 or
    // less takes nothing.
    for (int64_t i = start - 1; i < int64_t(chars.size()) && i < int64_t(start - 1) + count; ++i) {
        result += chars[size_t(i)];
    }
    return result;
}

} // namespace

// Matches on keys, one per character and upper-cased when case is ignored, but copies from chars,
// so text that is not replaced keeps its case. The search goes on behind the match in the source,
// so newText is not searched itself: replacing every "a" of "aa" by "aa" gives "aaaa".
std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText,
                        bool ignoreCase, bool all)
{
    // An empty pattern would match at each place without moving i on, and with all set the loop
    // would not end.
    if (oldText.empty()) return text;
    const std::vector<std::string_view> chars = SplitChars(text);
    std::vector<std::string> keys;
    std::vector<std::string> pattern;
    for (std::string_view c : chars) keys.push_back(ignoreCase ? UnicodeUpper(c) : std::string(c));
    for (std::string_view c : SplitChars(oldText)) pattern.push_back(ignoreCase ? UnicodeUpper(c) : std::string(c));
    std::string result;
    size_t i = 0;
    bool replaced = false;
    while (i < chars.size()) {
        if ((all || !replaced) && i + pattern.size() <= chars.size() &&
            std::equal(pattern.begin(), pattern.end(), keys.begin() + ptrdiff_t(i))) {
            result += newText;
            i += pattern.size();
            replaced = true;
            continue;
        }
        result += chars[i++];
    }
    return result;
}

namespace {

// Finds the part by bytes, then counts the characters before it: "b" in "éb" has one character
// before it, so the result is 2 although its byte offset is 2 as well. A result of 0 means not
// found, also for an empty part.
int CharPosition(const std::string& part, const std::string& text)
{
    if (part.empty()) return 0;
    const size_t at = text.find(part);
    if (at == std::string::npos) return 0;
    return int(SplitChars(std::string_view(text).substr(0, at)).size()) + 1;
}

char SeparatorOf(const Variant& value)
{
    if (!sys::VarIsStr(value) || value.RawString().empty()) return ' ';
    return value.RawString()[0];
}

std::mt19937& RandomGenerator()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// std::log would return an infinity or NaN for these values; the tests raise errors instead. NaN
// needs its own test because comparisons with it are false.
double Logarithm(double x)
{
    if (x == 0) throw sys::EZeroDivide();
    if (x < 0 || std::isnan(x)) throw sys::EInvalidOp();
    return std::log(x);
}

// Formats the value and reads the text back as an integer, so the format must yield digits alone.
Variant DatePartNumber(const char* format, sys::TDateTime value)
{
    return Variant::FromInteger(sys::StrToInt(sys::FormatDateTime(format, value)));
}

} // namespace

bool TExpNode::EvaluateBuiltIn(Variant& value)
{
    const std::string name = UpperAscii(token_->Text);
    const auto text = [this](int i) { return Argument(i).AsString(); };
    const auto number = [this](int i) { return Argument(i).AsDouble(); };
    const auto integer = [this](int i) { return Argument(i).AsInteger(); };
    const auto date = [this](int i) { return Argument(i).AsDateTime(); };

    if (name == "SUBSTR" || name == "SUBSTRING") {
        // C++ leaves the order of evaluating a call's arguments open. Storing the earlier values
        // first fixes that order, and with it which error is raised when several arguments fail;
        // other branches below do the same.
        const std::string source = text(0);
        const int start = integer(1);
        value = Variant(SubText(source, start, integer(2)));
    } else if (name == "REPLACESTR") {
        const std::string source = text(0);
        const std::string oldText = text(1);
        const std::string newText = text(2);
        const bool ignoreCase = Argument(3).AsBoolean();
        value = Variant(ReplaceText(source, oldText, newText, ignoreCase, Argument(4).AsBoolean()));
    } else if (name == "CHR") {
        const int code = integer(0);
        std::string character;
        // The sign is tested before the cast, which would turn a negative code into a large
        // positive one.
        if (code < 0 || !EncodeChar(char32_t(code), character)) {
            throw sys::EConvertError(sys::Format(SExpInvalidCharCode, {code}));
        }
        value = Variant(character);
    } else if (name == "UPPER") {
        value = Variant(UpperAscii(text(0)));
    } else if (name == "LOWER") {
        value = Variant(LowerAscii(text(0)));
    } else if (name == "TRIM") {
        value = Variant(TrimText(text(0), true, true));
    } else if (name == "TRIMLEFT") {
        value = Variant(TrimText(text(0), true, false));
    } else if (name == "TRIMRIGHT") {
        value = Variant(TrimText(text(0), false, true));
    } else if (name == "POS") {
        const std::string part = text(0);
        value = Variant::FromInteger(CharPosition(part, text(1)));
    } else if (name == "STRTOFLOAT") {
        value = Variant(sys::StrToFloat(text(0)));
    } else if (name == "STRTOINT") {
        value = Variant::FromInteger(sys::StrToInt(text(0)));
    } else if (name == "STRTODATE") {
        value = Variant::FromDate(sys::StrToDate(text(0)));
    } else if (name == "DATETIMEFROMSTRING") {
        const std::string source = text(0);
        const std::string pattern = text(1);
        const char dateSep = SeparatorOf(Argument(2));
        value = Variant::FromDate(ParseDateTimeText(source, pattern, dateSep, SeparatorOf(Argument(3))));
    } else if (name == "LENGTH") {
        value = Variant::FromInteger(int32_t(SplitChars(text(0)).size()));
    } else if (name == "ORD") {
        const std::string source = text(0);
        if (source.empty()) throw sys::Exception(SExpOrdOfEmptyText);
        value = Variant::FromInteger(int32_t(CharCode(SplitChars(source).front())));
    } else if (name == "INTTOSTR") {
        value = Variant(sys::IntToStr(integer(0)));
    } else if (name == "FLOATTOSTR") {
        value = Variant(sys::FloatToStr(number(0)));
    } else if (name == "MAX" || name == "MIN") {
        const TVariantRelationship wanted =
            name == "MAX" ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrLessThan;
        value = Argument(0);
        for (int i = 1; i < ChildCount(); ++i) {
            Variant next = Argument(i);
            // Only a strictly greater or smaller value replaces the current one, so the first of
            // equal values stays, with its own type.
            if (sys::VarCompareValue(next, value) == wanted) value = std::move(next);
        }
    } else if (name == "SUM" || name == "AVG") {
        Variant sum(0);
        // Adds by the variant's own rules, without the NumericOperand step that the operators -, *
        // and / take. AVG(1, 2, 6) then gives 9 / 3 = 3.
        for (int i = 0; i < ChildCount(); ++i) sum = sum + Argument(i);
        value = name == "SUM" ? sum : sum / Variant(ChildCount());
    } else if (name == "COUNT") {
        // One less than the arguments, as saved mappings expect.
        value = Variant::FromInteger(ChildCount() - 1);
    } else if (name == "FRAC") {
        const double x = number(0);
        // trunc cuts toward zero: FRAC(-2.5) gives -0.5 and INT(-2.5) gives -2.
        value = Variant(x - std::trunc(x));
    } else if (name == "INT") {
        value = Variant(std::trunc(number(0)));
    } else if (name == "ROUND") {
        // The variant conversion to an integer rounds halves to even.
        value = Variant::FromInteger(Variant(number(0)).AsInteger());
    } else if (name == "DIV") {
        const Variant a = Argument(0);
        value = sys::VarIntDiv(a, Argument(1));
    } else if (name == "MOD") {
        const Variant a = Argument(0);
        value = sys::VarMod(a, Argument(1));
    } else if (name == "RANDOM") {
        const int range = integer(0);
        // RANDOM(6) gives 0 to 5. A range of 0 or less must not reach the distribution, whose
        // lower bound may not exceed the upper.
        value = Variant::FromInteger(
            range <= 0 ? 0 : std::uniform_int_distribution<int32_t>(0, range - 1)(RandomGenerator()));
    } else if (name == "ABS") {
        value = Variant(std::fabs(number(0)));
    } else if (name == "POWER") {
        const double base = number(0);
        value = Variant(PowerRule(base, number(1)));
    } else if (name == "EXP") {
        value = Variant(CheckedFloat(std::exp(number(0))));
    } else if (name == "LN") {
        value = Variant(Logarithm(number(0)));
    } else if (name == "LOG") {
        value = Variant(Logarithm(number(0)) / std::log(10.0));
    } else if (name == "SQR") {
        const double x = number(0);
        value = Variant(CheckedFloat(x * x));
    } else if (name == "SQRT") {
        const double x = number(0);
        if (x < 0 || std::isnan(x)) throw sys::EInvalidOp();
        value = Variant(std::sqrt(x));
    } else if (name == "IIF") {
        // Evaluates the condition and then the chosen branch alone, so IIF(b = 0, 0, a / b) does
        // not divide when b is 0. The third argument may be missing as long as the condition is
        // true.
        value = Argument(Argument(0).AsBoolean() ? 1 : 2);
    } else if (name == "ISNULL") {
        value = Variant(Argument(0).IsClear());
    } else if (name == "DATETOSTR") {
        value = Variant(sys::DateToStr(date(0)));
    } else if (name == "GETDATE") {
        value = Variant::FromDate(sys::Now());
    } else if (name == "DATEPART") {
        // A date counts days, with the time as the fraction: 45000.75 gives 45000 here and 0.75,
        // or 18:00, from TIMEPART. Both results are plain numbers, not dates.
        value = Variant(std::trunc(date(0)));
    } else if (name == "TIMEPART") {
        const double x = date(0);
        value = Variant(x - std::trunc(x));
    } else if (name == "YEAR") {
        value = DatePartNumber("yyyy", date(0));
    } else if (name == "MONTH") {
        value = DatePartNumber("m", date(0));
    } else if (name == "DAY") {
        value = DatePartNumber("d", date(0));
    } else if (name == "HOUR") {
        value = DatePartNumber("h", date(0));
    } else if (name == "MINUTE") {
        value = DatePartNumber("n", date(0));
    } else if (name == "SECOND") {
        value = DatePartNumber("s", date(0));
    } else {
        return false;
    }
    return true;
}

} // namespace tavix::importer
