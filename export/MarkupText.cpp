// Charset names, character references and XML names for the markup writers.

#include "export/MarkupText.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

namespace tavix::exporter {

// Turns UTF-8 text into what markup can hold: encoded bytes, XML names and comment bodies. The
// encoder and the name builder both walk the text through this decoder, which moves the index
// forward even over malformed bytes, so their loops end. The index must be below the text's size
// on entry. The encoder converts the whole string at once where it can and goes character by
// character only when that fails.
long NextCodePoint(const std::string& text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    // A sequence cut off by the end of the text is refused before its continuation bytes are read,
    // which keeps byte() in range. With extra = 2 at i = 4 the text needs at least 7 bytes.
    if (extra < 0 || i + std::size_t(extra) >= text.size()) {
        ++i;
        return -1;
    }
    // The shift leaves the lead byte's payload bits. E2 82 AC gives 2, then 0x82, then 0x20AC.
    long value = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char t = byte(i + std::size_t(k));
        if ((t & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        value = (value << 6) | (t & 0x3F);
    }
    // Two-byte overlong forms need no test here: the lead bytes C0 and C1 were already refused
    // above.
    bool overlong = (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += std::size_t(extra) + 1;
    return value;
}

namespace {

bool IsNameStart(long c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(long c)
{
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

std::string CharsetName(int codePage)
{
    switch (codePage) {
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 437: return "IBM437";
    case tavix::sys::kUtf8CodePage: return "UTF-8";
    default: break;
    }
    if (codePage >= 1250 || codePage == 874)
        return "windows-" + std::to_string(codePage);
    return "IBM" + std::to_string(codePage);
}

TKVEMarkupEncoder::TKVEMarkupEncoder(int codePage) : codePage_(codePage)
{
    if (codePage != tavix::sys::kUtf8CodePage)
        converter_.emplace(codePage);
}

std::string TKVEMarkupEncoder::Encode(const std::string& utf8) const
{
    if (!converter_ && tavix::sys::IsValidUtf8(utf8))
        return utf8;
    // One conversion serves the usual case. The exception is swallowed because the loop below
    // finds out which characters the page lacks.
    try {
        if (converter_)
            return converter_->FromUtf8(utf8);
    } catch (const tavix::sys::Exception&) {
    }
    std::string out;
    std::string one;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t start = i;
        long c = NextCodePoint(utf8, i);
        if (c < 0) {
            out += "&#65533;";
            continue;
        }
        one.assign(utf8, start, i - start);
        if (!converter_) {
            out += one;
            continue;
        }
        try {
            out += converter_->FromUtf8(one);
        } catch (const tavix::sys::Exception&) {
            out += "&#" + std::to_string(c) + ";";
        }
    }
    return out;
}

std::string ValidXMLName(const std::string& text)
{
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < text.size();) {
        long c = NextCodePoint(text, i);
        // A character that is valid only later in a name is kept behind an extra "_": "1a" becomes
        // "_1a", while " a" becomes "_a" because the blank itself is replaced.
        if (first && c >= 0 && !IsNameStart(c) && IsNameChar(c))
            out += '_';
        if (c >= 0 && IsNameChar(c))
            sys::AppendUtf8(out, static_cast<char32_t>(c));
        else
            out += '_';
        first = false;
    }
    if (out.empty())
        out = "_";
    return out;
}

std::string CommentText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Looking at the output, not the input, handles longer runs: "---" becomes "- - - ", the
        // last blank coming from the check after the loop.
        if (c == '-' && !out.empty() && out.back() == '-')
            out += ' ';
        out += c;
    }
    if (!out.empty() && out.back() == '-')
        out += ' ';
    return out;
}

} // namespace tavix::exporter
