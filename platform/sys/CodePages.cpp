// Code page conversion through tables read from ICU's converters once per
// process: a 256-entry table for the single bytes, the pairs of a double-byte
// page's lead bytes, and an inverse that holds only round-trip mappings, so no
// "best fit" ever changes a character silently.
#include "platform/sys/CodePages.h"

#include "platform/sys/Exception.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    bool doubleByte = false;
};

// IBM's tables rotate three controls; the published OEM pages keep them in
// place. ICU also leaves 852's 0xAA (the not sign) undefined, and gives
// 437's and 862's 0xE6 as Greek mu where the pages have the micro sign.
const std::vector<Correction> kOemControls = {{0x1A, 0x1A}, {0x1C, 0x1C}, {0x7F, 0x7F}};

std::vector<Correction> OemCorrections(std::vector<Correction> more)
{
    std::vector<Correction> corrections = kOemControls;
    corrections.insert(corrections.end(), more.begin(), more.end());
    return corrections;
}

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
        {437, "ibm-437", OemCorrections({{0xE6, 0xB5}})},
        {850, "ibm-850", OemCorrections({})},
        {720, "ibm-720", OemCorrections({})},
        {737, "ibm-737", OemCorrections({})},
        {775, "ibm-775", OemCorrections({})},
        {852, "ibm-852", OemCorrections({{0xAA, 0xAC}})},
        {857, "ibm-857", OemCorrections({})},
        {862, "ibm-862", OemCorrections({{0xE6, 0xB5}})},
        {866, "ibm-866", OemCorrections({})},
        {932, "windows-932", kOemControls, true},
        {936, "windows-936-2000", {}, true},
        {949, "windows-949-2000", {}, true},
        {950, "windows-950-2000", {}, true},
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

struct CodePageTable {
    std::array<char32_t, 256> toUnicode{};
    // Double-byte pages: which bytes open a pair, and what each pair stands for.
    std::array<bool, 256> leadByte{};
    std::unordered_map<uint16_t, char32_t> pairs;
    // A character's bytes: one byte below 0x100, else lead byte * 256 + trail byte.
    std::unordered_map<char32_t, uint16_t> fromUnicode;
    // Whether every ASCII character is its own byte: then runs of ASCII, the
    // bulk of most text, are copied without a look-up per character.
    bool asciiSame = false;
};

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const PageSource& source)
{
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(source.icuName, &err));
    if (U_FAILURE(err))
        throw EConvertError("Code page " + std::to_string(source.codePage) +
                            " is not available: " + u_errorName(err));
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    return converter;
}

// The one character a byte sequence stands for, or kNoCharacter; `truncated`
// tells a lead byte waiting for its trail byte from an undefined byte.
char32_t DecodeSequence(UConverter* converter, const char* bytes, int length, bool* truncated = nullptr)
{
    UChar out[4];
    UErrorCode err = U_ZERO_ERROR;
    int32_t units = ucnv_toUChars(converter, out, 4, bytes, length, &err);
    if (truncated)
        *truncated = err == U_TRUNCATED_CHAR_FOUND;
    if (U_FAILURE(err) || units != 1)
        return kNoCharacter;
    return out[0];
}

// The bytes ICU writes for a character, when that is a round trip of the page
// (several pairs of a double-byte page can stand for one character; the page's
// own choice among them is the one written).
std::optional<uint16_t> EncodeCharacter(UConverter* converter, char32_t c)
{
    UChar in[1] = {static_cast<UChar>(c)};
    char out[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out, sizeof out, in, 1, &err);
    if (U_FAILURE(err))
        return std::nullopt;
    if (length == 1)
        return static_cast<unsigned char>(out[0]);
    if (length == 2)
        return static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
    return std::nullopt;
}

std::unique_ptr<CodePageTable> BuildTable(const PageSource& source)
{
    ConverterPtr converter = OpenConverter(source);
    auto table = std::make_unique<CodePageTable>();
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        bool truncated = false;
        char32_t c = DecodeSequence(converter.get(), &in, 1, &truncated);
        // ICU keeps bytes a page leaves undefined as C1 controls or private-use
        // characters so any byte survives; the pages define no such characters.
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF))
            c = kNoCharacter;
        table->toUnicode[static_cast<std::size_t>(byte)] = c;
        table->leadByte[static_cast<std::size_t>(byte)] = source.doubleByte && truncated;
    }
    for (const Correction& correction : source.corrections)
        table->toUnicode[correction.byte] = correction.character;

    if (!source.doubleByte) {
        for (int byte = 255; byte >= 0; --byte) {
            char32_t c = table->toUnicode[static_cast<std::size_t>(byte)];
            if (c != kNoCharacter)
                table->fromUnicode[c] = static_cast<unsigned char>(byte);
        }
        return table;
    }

    for (int byte = 0; byte < 256; ++byte) {
        char32_t c = table->toUnicode[static_cast<std::size_t>(byte)];
        if (c != kNoCharacter && EncodeCharacter(converter.get(), c) == byte)
            table->fromUnicode[c] = static_cast<uint16_t>(byte);
    }
    for (const Correction& correction : source.corrections)
        if (correction.character != kNoCharacter)
            table->fromUnicode[correction.character] = correction.byte;
    for (int lead = 0x80; lead < 256; ++lead) {
        if (!table->leadByte[static_cast<std::size_t>(lead)])
            continue;
        for (int trail = 0x30; trail < 256; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char32_t c = DecodeSequence(converter.get(), pair, 2);
            if (c == kNoCharacter)
                continue;
            const auto code = static_cast<uint16_t>(lead << 8 | trail);
            table->pairs[code] = c;
            if (EncodeCharacter(converter.get(), c) == code)
                table->fromUnicode[c] = code;
        }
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

bool IsDoubleByteCodePage(int codePage)
{
    const PageSource* source = FindSource(codePage);
    return source != nullptr && source->doubleByte;
}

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
    if (!table) {
        table = BuildTable(*source);
        table->asciiSame = true;
        for (char32_t c = 0; c < 0x80; ++c) {
            const auto found = table->fromUnicode.find(c);
            if (found == table->fromUnicode.end() || found->second != c)
                table->asciiSame = false;
        }
    }
    table_ = table.get();
}

bool CodePageConverter::KeepsAscii() const
{
    return table_->asciiSame;
}

std::string CodePageConverter::FromUtf8(std::string_view utf8) const
{
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (table_->asciiSame && static_cast<unsigned char>(utf8[pos]) < 0x80) {
            std::size_t run = pos + 1;
            while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80)
                ++run;
            bytes.append(utf8.data() + pos, run - pos);
            pos = run;
            continue;
        }
        std::size_t length;
        char32_t c = DecodeUtf8(utf8, pos, length);
        if (c == kNoCharacter) {
            if (mode_ == TUnmappable::umRaise)
                throw EConvertError("The text is not valid UTF-8 (byte " +
                                    Hex(static_cast<unsigned char>(utf8[pos]), 2, "$") +
                                    " at position " + std::to_string(pos + 1) + ")");
            bytes += '?';
        } else if (auto found = table_->fromUnicode.find(c); found != table_->fromUnicode.end()) {
            if (found->second > 0xFF)
                bytes += static_cast<char>(found->second >> 8);
            bytes += static_cast<char>(found->second & 0xFF);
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
        std::size_t length = 1;
        if (table_->leadByte[byte]) {
            c = kNoCharacter;
            if (pos + 1 < bytes.size()) {
                const auto code = static_cast<uint16_t>(byte << 8 | static_cast<unsigned char>(bytes[pos + 1]));
                if (auto found = table_->pairs.find(code); found != table_->pairs.end()) {
                    c = found->second;
                    length = 2;
                }
            }
        }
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
        pos += length - 1;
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
