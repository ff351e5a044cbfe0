// Format's specifier reader and the conversions behind each type letter;
// floats and money use the same digit rounding as FloatToStrF.
#include "platform/sys/Format.h"

#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <cctype>

namespace tavix::sys {

namespace {

// Widths and string precisions count characters, not UTF-8 bytes.
int CharCount(const std::string& text)
{
    int count = 0;
    for (unsigned char ch : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9
        // count as one character.
        if ((ch & 0xC0) != 0x80) ++count;
    }
    return count;
}

void TruncateChars(std::string& text, int maxChars)
{
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes advance the count, and the cut falls on the lead byte of the first
        // character too many, so no character is split. With maxChars 2, a text of one, two and
        // one bytes is cut at byte 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == maxChars) {
            text.resize(i);
            return;
        }
    }
}

// Appends `text` padded with blanks to `width`, on the right when left-justified.
void Justify(std::string& out, const std::string& text, int width, bool left)
{
    // Negative when the text is wider than the field; the text then goes out whole, since a width
    // never shortens it.
    const int pad = width - CharCount(text);
    if (pad > 0 && !left) out.append(static_cast<size_t>(pad), ' ');
    out += text;
    if (pad > 0 && left) out.append(static_cast<size_t>(pad), ' ');
}

std::string ZeroPad(std::string digits, int precision)
{
    // The size is cast to int to keep the comparison signed: an omitted precision arrives as -1,
    // which as an unsigned number would be huge and ask for padding.
    if (static_cast<int>(digits.size()) < precision) {
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    }
    return digits;
}

} // namespace

std::string Format(const std::string& format, const std::vector<FormatArg>& args)
{
    auto invalid = [&]() { return EConvertError("Format '" + format + "' invalid or incompatible with argument"); };
    auto missing = [&]() { return EConvertError("No argument for format '" + format + "'"); };

    std::string out;
    size_t next = 0; // the next argument
    size_t i = 0;
    const size_t n = format.size();
    auto nextArg = [&]() -> const FormatArg& {
        // An index may have set next to any position, so the range is checked at the moment an
        // argument is read.
        if (next >= args.size()) throw missing();
        return args[next++];
    };
    // Digits or "*": a number from the format or the next integer argument.
    auto readNumber = [&](int& value) -> bool {
        // When neither "*" nor a digit is found, value stays untouched, so the callers' defaults
        // of 0 and -1 survive. A number taken from "*" may be negative.
        if (i < n && format[i] == '*') {
            const FormatArg& arg = nextArg();
            if (arg.kind() != FormatArg::Kind::Integer && arg.kind() != FormatArg::Kind::Int64) throw invalid();
            value = static_cast<int>(arg.integer());
            ++i;
            return true;
        }
        if (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
            value = 0;
            while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
                value = value * 10 + (format[i] - '0');
                // Checked after each digit, so the next multiplication by ten cannot overflow an
                // int.
                if (value > 1000000) throw invalid();
                ++i;
            }
            return true;
        }
        return false;
    };

    while (i < n) {
        const char ch = format[i++];
        if (ch != '%') {
            out += ch;
            continue;
        }
        if (i < n && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        int number = 0;
        bool left = false;
        int width = 0;
        int precision = -1;
        const size_t start = i;
        // A leading number may be an index or a width, and only a ':' after it tells which;
        // otherwise the position is put back and the number read again as the width.
        if (readNumber(number)) {
            if (i < n && format[i] == ':') {
                // The index also moves where the following specifiers read.
                if (number < 0) throw invalid();
                // Indexes count from 0: "%1:s %s" writes the second argument and then the third.
                next = static_cast<size_t>(number);
                ++i;
            } else {
                i = start;
                // Reading "*" consumed an argument, so it is given back; otherwise the second
                // reading would take the value meant for the conversion.
                if (format[i] == '*') --next; // the width argument is read again below
            }
        }
        if (i < n && format[i] == '-') {
            left = true;
            ++i;
        }
        readNumber(width);
        if (width < 0) {
            // A negative width from "*" means left-justified.
            left = true;
            width = -width;
        }
        if (i < n && format[i] == '.') {
            ++i;
            // A dot without digits means precision 0, while no dot at all leaves -1, which the
            // conversions below take as their default.
            if (!readNumber(precision)) precision = 0;
        }
        // A lone '%' at the end of the format gets here, so a literal percent sign must be written
        // "%%".
        if (i >= n) throw invalid();
        const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i++])));
        // The value is taken after any "*" numbers, so the arguments run width, precision, value.
        // It is also fetched before the letter is examined: with no arguments left, an unknown
        // letter reports a missing argument.
        const FormatArg& arg = nextArg();
        const bool integral = arg.kind() == FormatArg::Kind::Integer || arg.kind() == FormatArg::Kind::Int64;
        const bool floating = arg.kind() == FormatArg::Kind::Float || arg.kind() == FormatArg::Kind::Currency;
        std::string text;
        switch (type) {
        case 'D': {
            if (!integral) throw invalid();
            const int64_t value = arg.integer();
            // Negating as unsigned also covers the lowest int64_t, whose magnitude
            // 9223372036854775808 does not fit the signed type.
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            // The sign is added after the padding and does not count towards the precision: -5
            // with precision 3 gives "-005".
            text = (value < 0 ? "-" : "") + ZeroPad(std::to_string(magnitude), precision);
            break;
        }
        case 'U': {
            if (!integral) throw invalid();
            // A negative 32-bit integer reads as its unsigned bit pattern.
            const uint64_t value = arg.kind() == FormatArg::Kind::Integer
                                       ? static_cast<uint32_t>(static_cast<int32_t>(arg.integer()))
                                       : static_cast<uint64_t>(arg.integer());
            // The width of the argument's type shows here: -1 passed as int gives 4294967295,
            // passed as long long 18446744073709551615.
            text = ZeroPad(std::to_string(value), precision);
            break;
        }
        case 'X': {
            if (!integral) throw invalid();
            const uint64_t value = arg.kind() == FormatArg::Kind::Integer
                                       ? static_cast<uint32_t>(static_cast<int32_t>(arg.integer()))
                                       : static_cast<uint64_t>(arg.integer());
            text = IntToHex(value, precision);
            break;
        }
        case 'E': case 'F': case 'G': case 'N': case 'M': {
            if (!floating) throw invalid();
            const bool money = arg.kind() == FormatArg::Kind::Currency;
            // For a Currency this double serves e and g, and the other letters only beyond four
            // decimals.
            const double value = money ? arg.currency().ToDouble() : arg.real();
            switch (type) {
            case 'E':
                text = FloatToStrF(value, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3);
                break;
            case 'G':
                text = FloatToStrF(value, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3);
                break;
            default: {
                const TFloatFormat kind = type == 'F'   ? TFloatFormat::ffFixed
                                          : type == 'N' ? TFloatFormat::ffNumber
                                                        : TFloatFormat::ffCurrency;
                const int decimals = precision >= 0 ? precision
                                     : type == 'M'  ? FormatSettings().CurrencyDecimals
                                                    : 2;
                // Up to four decimals, money is formatted from the Currency itself and skips the
                // conversion to double.
                text = money && decimals <= 4 ? CurrToStrF(arg.currency(), kind, decimals)
                                              : FloatToStrF(value, kind, 18, decimals);
                break;
            }
            }
            break;
        }
        case 'P':
            if (arg.kind() != FormatArg::Kind::Pointer) throw invalid();
            // Two hex digits for each byte of a pointer, so 16 on a 64-bit platform.
            text = IntToHex(static_cast<uint64_t>(arg.integer()), static_cast<int>(sizeof(void*) * 2));
            break;
        case 'S':
            if (arg.kind() != FormatArg::Kind::String) throw invalid();
            text = arg.text();
            // For text the precision is a maximum length. The cut comes before the padding, so
            // "%5.2s" with "abcd" gives three blanks and "ab".
            if (precision >= 0) TruncateChars(text, precision);
            break;
        default:
            throw invalid();
        }
        Justify(out, text, width, left);
    }
    return out;
}

} // namespace tavix::sys
