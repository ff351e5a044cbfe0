// Code page conversion through byte tables read from ICU's converters once
// per process. The pages are single-byte, so a 256-entry table and its inverse
// convert both ways; the inverse holds only round-trip mappings, so no "best
// fit" ever changes a character silently.
#include "platform/sys/CodePages.h"

#include "platform/sys/Exception.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tavix::sys {

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Where ICU's table differs from the published code page: the character the
// byte stands for, or kNoCharacter for a byte the page leaves undefined.
struct Correction {
    unsigned char byte;
    char32_t character;
};

struct PageSource {
    int codePage;
    const char* icuName;
    std::vector<Correction> corrections;
};

// ICU's IBM tables for the OEM pages put the controls 0x1A, 0x1C and 0x7F in
// IBM's rotated order and give 437's 0xE6 as Greek mu; the published pages
// keep the controls in place and have the micro sign. ICU also gives Greek
// 0xAA and Hebrew 0xCA characters that the published tables leave undefined.
const std::vector<PageSource>& Sources()
{
    static const std::vector<PageSource> sources = {
        {874, "windows-874", {}},
        {1250, "windows-1250", {}},
        {1251, "windows-1251", {}},
        {1252, "windows-1252", {}},
        {1253, "windows-1253", {{0xAA, kNoCharacter}}},
        {1254, "windows-1254", {}},
        {1255, "windows-1255", {{0xCA, kNoCharacter}}},
        {1256, "windows-1256", {}},
        {1257, "windows-1257", {}},
        {1258, "windows-1258", {}},
        {437, "ibm-437", {{0x1A, 0x1A}, {0x1C, 0x1C}, {0x7F, 0x7F}, {0xE6, 0xB5}}},
        {850, "ibm-850", {{0x1A, 0x1A}, {0x1C, 0x1C}, {0x7F, 0x7F}}},
    };
    return sources;
}

const PageSource* FindSource(int codePage)
{
    for (const PageSource& source : Sources())
        if (source.codePage == codePage)
            return &source;
    return nullptr;
}

std::string Hex(unsigned value, int digits, const char* prefix)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*X", prefix, digits, value);
    return text;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// "'Ž' (U+017D)"; controls print only as their number.
std::string CharacterText(char32_t c)
{
    std::string number = Hex(c, 4, "U+");
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return number;
    std::string text = "'";
    AppendUtf8(text, c);
    return text + "' (" + number + ")";
}

// Decodes one UTF-8 sequence at `pos`; returns kNoCharacter for an invalid
// one (overlong forms, surrogates and values past U+10FFFF included) and sets
// `length` to the bytes consumed either way.
char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& length)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80)
        return lead;
    std::size_t trail;
    char32_t c;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return kNoCharacter;
    }
    for (std::size_t i = 1; i <= trail; ++i) {
        if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80)
            return kNoCharacter;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kNoCharacter;
    length = trail + 1;
    return c;
}

} // namespace

struct CodePageTable {
    std::array<char32_t, 256> toUnicode{};
    std::unordered_map<char32_t, unsigned char> fromUnicode;
};

namespace {

std::unique_ptr<CodePageTable> BuildTable(const PageSource& source)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(source.icuName, &err);
    if (U_FAILURE(err))
        throw EConvertError("Code page " + std::to_string(source.codePage) +
                            " is not available: " + u_errorName(err));
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

    auto table = std::make_unique<CodePageTable>();
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        UChar out[4];
        err = U_ZERO_ERROR;
        int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &err);
        char32_t c = kNoCharacter;
        if (U_SUCCESS(err) && length == 1)
            c = out[0];
        // ICU keeps bytes a page leaves undefined as C1 controls or private-use
        // characters so any byte survives; the pages define no such characters.
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF))
            c = kNoCharacter;
        table->toUnicode[static_cast<std::size_t>(byte)] = c;
    }
    ucnv_close(converter);

    for (const Correction& correction : source.corrections)
        table->toUnicode[correction.byte] = correction.character;
    for (int byte = 255; byte >= 0; --byte) {
        char32_t c = table->toUnicode[static_cast<std::size_t>(byte)];
        if (c != kNoCharacter)
            table->fromUnicode[c] = static_cast<unsigned char>(byte);
    }
    return table;
}

} // namespace

const std::vector<int>& SupportedCodePages()
{
    static const std::vector<int> pages = [] {
        std::vector<int> list;
        for (const PageSource& source : Sources())
            list.push_back(source.codePage);
        return list;
    }();
    return pages;
}

bool IsSupportedCodePage(int codePage) { return FindSource(codePage) != nullptr; }

CodePageConverter::CodePageConverter(int codePage, TUnmappable mode)
    : codePage_(codePage), mode_(mode), table_(nullptr)
{
    const PageSource* source = FindSource(codePage);
    if (source == nullptr)
        throw EConvertError("Code page " + std::to_string(codePage) + " is not supported");
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<CodePageTable>> tables;
    std::lock_guard lock(mutex);
    std::unique_ptr<CodePageTable>& table = tables[codePage];
    if (!table)
        table = BuildTable(*source);
    table_ = table.get();
}

std::string CodePageConverter::FromUtf8(std::string_view utf8) const
{
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t length;
        char32_t c = DecodeUtf8(utf8, pos, length);
        if (c == kNoCharacter) {
            if (mode_ == TUnmappable::umRaise)
                throw EConvertError("The text is not valid UTF-8 (byte " +
                                    Hex(static_cast<unsigned char>(utf8[pos]), 2, "$") +
                                    " at position " + std::to_string(pos + 1) + ")");
            bytes += '?';
        } else if (auto found = table_->fromUnicode.find(c); found != table_->fromUnicode.end()) {
            bytes += static_cast<char>(found->second);
        } else {
            if (mode_ == TUnmappable::umRaise)
                throw EConvertError("The character " + CharacterText(c) +
                                    " cannot be represented in code page " +
                                    std::to_string(codePage_));
            bytes += '?';
        }
        pos += length;
    }
    return bytes;
}

std::string CodePageConverter::ToUtf8(std::string_view bytes) const
{
    std::string utf8;
    utf8.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        auto byte = static_cast<unsigned char>(bytes[pos]);
        char32_t c = table_->toUnicode[byte];
        if (c == kNoCharacter) {
            if (mode_ == TUnmappable::umRaise)
                throw EConvertError("The byte " + Hex(byte, 2, "$") + " at position " +
                                    std::to_string(pos + 1) +
                                    " stands for no character in code page " +
                                    std::to_string(codePage_));
            utf8 += '?';
        } else {
            AppendUtf8(utf8, c);
        }
    }
    return utf8;
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage, TUnmappable mode)
{
    return CodePageConverter(codePage, mode).FromUtf8(utf8);
}

std::string CodePageToUtf8(std::string_view bytes, int codePage, TUnmappable mode)
{
    return CodePageConverter(codePage, mode).ToUtf8(bytes);
}

} // namespace tavix::sys
