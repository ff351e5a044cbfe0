// Decoding of markup documents: the mark and declaration look-ups work on
// the raw bytes (declarations are ASCII in every encoding they may name),
// then ICU turns the bytes into UTF-8, refusing bytes that are no text.
#include "import/MarkupText.h"

#include "import/ImpCnst.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Format.h"
#include "platform/sys/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <iterator>
#include <memory>
#include <vector>

namespace tavix::importer {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Works by index, so nothing is copied. A position beyond the end is refused before the
// subtraction, which would wrap around as an unsigned value.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Upper(text[at + i]) != Upper(word[i]))
            return false;
    return true;
}

// The value of name="..." or name='...' (or unquoted, up to a blank, ';' or
// the end) inside a tag's text; empty when absent.
std::string AttributeValue(std::string_view tag, std::string_view name)
{
    // Each place where the name occurs is tried until one turns out to be an attribute. In the
    // content value "text/html; charset=utf-8" the name is found at 11, after a blank, and the
    // result is "utf-8".
    for (std::size_t at = 0; at < tag.size(); ++at) {
        if (!StartsWithNoCase(tag, at, name))
            continue;
        // The name must start a word, so "charset" is not found inside "data-charset". A quote
        // counts as a boundary too, for attributes written without a blank between them.
        if (at > 0 && !(IsBlank(tag[at - 1]) || tag[at - 1] == ';' || tag[at - 1] == '"' || tag[at - 1] == '\''))
            continue;
        std::size_t i = at + name.size();
        while (i < tag.size() && IsBlank(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && IsBlank(tag[i]))
            ++i;
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
            const char quote = tag[i];
            // A quoted value may hold blanks, ';' and the other kind of quote; only the same quote
            // ends it. When that is missing, the search gives up with an empty result.
            const std::size_t end = tag.find(quote, i + 1);
            if (end == std::string_view::npos)
                return {};
            return std::string(tag.substr(i + 1, end - i - 1));
        }
        // An unquoted value also ends at '/', so charset=utf-8/ at the end of a self-closing tag
        // gives "utf-8".
        std::size_t end = i;
        while (end < tag.size() && !IsBlank(tag[end]) && tag[end] != ';' && tag[end] != '"' && tag[end] != '\'' &&
               tag[end] != '>' && tag[end] != '/')
            ++end;
        return std::string(tag.substr(i, end - i));
    }
    return {};
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

} // namespace

std::string ReadWholeStream(std::istream& stream)
{
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Upper(c);
    return out;
}

std::string ByteOrderMarkEncoding(std::string_view bytes, std::size_t& markLength)
{
    markLength = 0;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        markLength = 3;
        return "UTF-8";
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        markLength = 2;
        // The byte order is part of the name because DecodeDocument cuts the mark off, and a plain
        // "UTF-16" converter would then have nothing to tell the order from.
        return "UTF-16LE";
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        markLength = 2;
        return "UTF-16BE";
    }
    return {};
}

std::string XMLDeclarationEncoding(std::string_view text)
{
    if (!StartsWithNoCase(text, 0, "<?xml"))
        return {};
    const std::size_t end = text.find("?>");
    return AttributeValue(text.substr(0, end == std::string_view::npos ? text.size() : end), "encoding");
}

std::string HTMLMetaCharset(std::string_view text)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        // The character behind the five of "<meta" must be a blank or '/', which keeps out longer
        // names such as "<metadata". The length test comes first so that text[at + 5] exists.
        if (!StartsWithNoCase(text, at, "<meta") || at + 5 >= text.size() ||
            !(IsBlank(text[at + 5]) || text[at + 5] == '/'))
            continue;
        const std::size_t close = text.find('>', at);
        const std::string_view tag = text.substr(at, close == std::string_view::npos ? text.size() - at : close - at);
        std::string charset = AttributeValue(tag, "charset");
        if (!charset.empty())
            return charset;
        // <meta http-equiv="Content-Type" content="text/html; charset=...">
        if (AttributeValue(tag, "http-equiv").empty())
            continue;
        // The inner call takes the content value out of its quotes; the outer one searches that
        // value as if it were a tag's text, which is why AttributeValue accepts ';' as a boundary.
        charset = AttributeValue(AttributeValue(tag, "content"), "charset");
        if (!charset.empty())
            return charset;
    }
    return {};
}

std::string DecodeNamedEncoding(std::string_view bytes, const std::string& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    // An empty name is turned away here because ucnv_open would open ICU's default converter for
    // it.
    std::unique_ptr<UConverter, ConverterClose> converter(
        encoding.empty() ? nullptr : ucnv_open(encoding.c_str(), &status));
    if (!converter || U_FAILURE(status))
        throw sys::EConvertError(sys::Format(SUnknownEncoding, {encoding}));
    // ICU's default callback puts a substitute character for bad bytes; the stop callback makes
    // ucnv_toUnicode report them instead.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

    std::string out;
    out.reserve(bytes.size());
    std::vector<UChar> units(16384);
    // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair makes four from two
    // units), so a full block fits.
    std::vector<char> utf8(units.size() * 3 + 4);
    const char* source = bytes.data();
    const char* const sourceEnd = bytes.data() + bytes.size();
    // A surrogate pair cut by the end of one block waits for the next.
    UChar pending = 0;
    for (;;) {
        UChar* target = units.data();
        if (pending) {
            *target++ = pending;
            pending = 0;
        }
        // ICU calls do nothing when status already holds a failure, and the overflow that ends a
        // full block is one.
        status = U_ZERO_ERROR;
        const char* before = source;
        // All input is handed over at once, hence the flush argument true: a character cut off at
        // the end is then an error. ICU moves source on, so the next pass continues where this one
        // stopped.
        ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, sourceEnd, nullptr, true,
                       &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            char invalid[32];
            int8_t invalidLength = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(converter.get(), invalid, &invalidLength, &ignored);
            // Here source stands behind the bad bytes, and the offset counts from 1: for "ab"
            // followed by FF in UTF-8 it is 3 - 1 + 1 = 3.
            const long long offset = static_cast<long long>(source - bytes.data()) - invalidLength + 1;
            throw sys::EConvertError(sys::Format(SInvalidEncodedText, {encoding, offset}));
        }
        int32_t count = int32_t(target - units.data());
        if (status == U_BUFFER_OVERFLOW_ERROR && count > 0 && U16_IS_LEAD(units[size_t(count - 1)])) {
            pending = units[size_t(--count)];
        }
        int32_t written = 0;
        UErrorCode utf8Status = U_ZERO_ERROR;
        u_strToUTF8(utf8.data(), int32_t(utf8.size()), &written, units.data(), count, &utf8Status);
        if (U_FAILURE(utf8Status))
            throw sys::EConvertError(sys::Format(SInvalidEncodedText, {encoding, static_cast<long long>(before - bytes.data()) + 1}));
        out.append(utf8.data(), size_t(written));
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
    }
    return out;
}

std::string DecodeDocument(std::string_view bytes, const std::string& declared, int codePage, int fallbackCodePage)
{
    std::size_t markLength = 0;
    const std::string marked = ByteOrderMarkEncoding(bytes, markLength);
    if (!marked.empty())
        return DecodeNamedEncoding(bytes.substr(markLength), marked);
    if (!declared.empty())
        return DecodeNamedEncoding(bytes, declared);
    if (codePage == 0 || codePage == sys::kUtf8CodePage) {
        // The fallback is used only if the bytes as a whole fail as UTF-8. Without one,
        // DecodeNamedEncoding raises at the first bad byte.
        if (fallbackCodePage != 0 && !sys::IsValidUtf8(bytes))
            return sys::CodePageToUtf8(bytes, fallbackCodePage);
        return DecodeNamedEncoding(bytes, "UTF-8");
    }
    return sys::CodePageToUtf8(bytes, codePage);
}

} // namespace tavix::importer
