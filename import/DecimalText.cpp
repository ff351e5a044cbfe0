// Numeric import texts: the general cleaning (separators kept as ANSI bytes
// against UTF-8 text, the currency, leading decimal separators) and a route
// for the usual plain number that reaches the same answer without copies.
#include "import/DecimalText.h"

#include "import/KVIBase.h"
#include "platform/sys/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace tavix::importer {

namespace {

// The number a cleaned text spells with the given decimal separator, or false.
bool ReadDecimal(const std::string& text, char decimalSeparator, double& number)
{
    std::string plain = text;
    if (decimalSeparator != '.') {
        if (plain.find('.') != std::string::npos)
            return false;
        for (char& c : plain)
            if (c == decimalSeparator)
                c = '.';
    }
    if (plain.empty() || plain.front() == '+')
        return false;
    for (char c : plain)
        if (std::isspace(static_cast<unsigned char>(c)))
            return false;
    const char* end = plain.data() + plain.size();
    auto [stop, error] = std::from_chars(plain.data(), end, number);
    return error == std::errc() && stop == end;
}

// Removes every occurrence of a separator kept as one byte of the ANSI page
// from text that reaches here as UTF-8: a no-break space is two bytes there.
void RemoveAll(std::string& text, char c)
{
    if (c == '\0')
        return;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
        text.erase(std::remove(text.begin(), text.end(), c), text.end());
        return;
    }
    // A Latin-1 byte in UTF-8: two bytes.
    const char separator[2] = {static_cast<char>(0xC0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3F))};
    const std::string_view wanted(separator, 2);
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at))
        text.erase(at, wanted.size());
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the cleaning steps would leave the text as it is: nothing but a
// minus, digits and the decimal separator, with separators that cannot be
// taken for one another and no currency in it.
bool CleaningKeeps(std::string_view text, const TKVIDataFormats& formats)
{
    const char decimal = formats.DecimalSeparator;
    const char thousand = formats.ThousandSeparator;
    if (static_cast<unsigned char>(decimal) >= 0x80 || IsAsciiDigit(decimal) || decimal == '-' || decimal == '\0')
        return false;
    if (thousand != '\0' && static_cast<unsigned char>(thousand) < 0x80 &&
        (IsAsciiDigit(thousand) || thousand == '-' || thousand == decimal))
        return false;
    for (char c : text)
        if (!IsAsciiDigit(c) && c != '-' && c != decimal)
            return false;
    return formats.CurrencyString.empty() || text.find(formats.CurrencyString) == std::string_view::npos;
}

} // namespace

sys::Variant DecimalTextValueByCleaning(const std::string& text, const TKVIDataFormats& formats,
                                        const std::string& fieldName, bool viaParser)
{
    std::string clean = text;
    RemoveAll(clean, formats.ThousandSeparator);
    if (!formats.CurrencyString.empty()) {
        size_t at = clean.find(formats.CurrencyString);
        if (at != std::string::npos)
            clean.erase(at, formats.CurrencyString.size());
    }
    if (sys::SameText(clean, fieldName))
        return sys::Variant::FromInteger(0);
    if (sys::SameText(clean, "NULL"))
        return sys::Variant::Null();
    if (!clean.empty() && clean.front() == formats.DecimalSeparator)
        clean.insert(clean.begin(), '0');
    double number = 0;
    if (viaParser && ReadDecimal(clean, formats.DecimalSeparator, number))
        return sys::Variant(number);
    return sys::Variant(clean);
}

sys::Variant DecimalTextValue(const std::string& text, const TKVIDataFormats& formats, const std::string& fieldName,
                              bool viaParser)
{
    // Room for any double's plain digits; a longer text takes the general way.
    constexpr size_t kLongest = 64;
    if (!viaParser || text.empty() || text.size() >= kLongest || !CleaningKeeps(text, formats) ||
        sys::SameText(text, fieldName))
        return DecimalTextValueByCleaning(text, formats, fieldName, viaParser);
    // The cleaning would only put a 0 before a leading decimal separator and
    // read the text with "." in its place.
    char plain[kLongest + 1];
    size_t length = 0;
    if (text.front() == formats.DecimalSeparator)
        plain[length++] = '0';
    for (char c : text)
        plain[length++] = c == formats.DecimalSeparator ? '.' : c;
    double number = 0;
    auto [stop, error] = std::from_chars(plain, plain + length, number);
    if (error == std::errc() && stop == plain + length)
        return sys::Variant(number);
    return sys::Variant(text.front() == formats.DecimalSeparator ? "0" + text : text);
}

} // namespace tavix::importer
