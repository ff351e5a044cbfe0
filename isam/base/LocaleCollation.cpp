// Collators and case tables per language, made on first use and kept for the
// process. ICU asks that a collator be used by one thread at a time, so each
// thread compares with clones of its own; the tables are read-only and shared.
//
// Ignoring case means comparing the two texts upper-cased by the language's
// case table, as case-insensitive index keys hold them, so keys, comparisons
// and filters agree by construction. A collator that merely leaves out the
// case level disagrees with the case table wherever the two pair letters
// differently: Turkish dotted and dotless i, Danish "aA" against "AA",
// Castilian "ch", Hungarian "cs", letters without an upper-case partner.
// The upper-cased texts are compared without the case level: what case is
// left in them (the sharp s, the second letter of an expanded umlaut) is no
// case the user wrote.
#include "isam/base/LocaleCollation.h"

#include "isam/base/LocaleTable.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace tarn {

namespace {

// Bytes a code page leaves undefined still need a place in the order: each
// gets a private-use character of its own, so no two compare equal and none
// is ignored the way controls are.
constexpr UChar UndefinedByteBase = 0xE000;

using TDecodeTable = std::array<UChar, 256>;

TDecodeTable BuildDecodeTable(int codePage)
{
    TDecodeTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<UChar>(UndefinedByteBase + byte);
        if (byte == 0) {
            table[byte] = 0;
            continue;
        }
        try {
            const std::string utf8 = tavix::sys::CodePageToUtf8(std::string(1, static_cast<char>(byte)), codePage);
            UChar unit[2];
            int32_t length = 0;
            UErrorCode status = U_ZERO_ERROR;
            u_strFromUTF8(unit, 2, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
            if (U_SUCCESS(status) && length == 1)
                table[byte] = unit[0];
        } catch (const tavix::sys::EConvertError&) {
            // undefined in this page: keeps its private-use character
        }
    }
    return table;
}

struct TUCollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TUCollatorCloser>;

// Everything one installed language and sort id needs.
struct TLanguageCollation {
    TDecodeTable Decode{};
    TCollatorPtr CaseSensitive;
    TCollatorPtr CaseInsensitive;
    std::array<uint8_t, 256> Upper{};
    std::array<uint8_t, 256> Lower{};
};

TCollatorPtr OpenCollator(const std::string& icuLocale, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    TCollatorPtr collator(ucol_open(icuLocale.c_str(), &status));
    if (U_FAILURE(status))
        return nullptr;
    // Primary strength ignores accents (the non-spacing marks); the case
    // level puts case back for the case-sensitive comparison.
    ucol_setStrength(collator.get(), UCOL_PRIMARY);
    ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, caseInsensitive ? UCOL_OFF : UCOL_ON, &status);
    if (U_FAILURE(status))
        return nullptr;
    return collator;
}

// Turkish and Azeri pair the dotted i with a dotted capital and the dotless
// capital with a dotless i; the simple mappings elsewhere pair i with I.
bool HasTurkishCasing(uint16_t language) { return (language & 0x3FF) == 0x1F || (language & 0x3FF) == 0x2C; }

UChar32 SimpleUpper(UChar32 c, bool turkish)
{
    if (turkish && c == u'i')
        return 0x0130;
    return u_toupper(c);
}

UChar32 SimpleLower(UChar32 c, bool turkish)
{
    if (turkish && c == u'I')
        return 0x0131;
    return u_tolower(c);
}

// A byte keeps its value when its case partner is missing from the page.
template <typename Mapping>
std::array<uint8_t, 256> BuildCaseTable(const TDecodeTable& decode, Mapping map)
{
    std::map<UChar, uint8_t> encode;
    for (int byte = 0; byte < 256; ++byte)
        encode.emplace(decode[byte], static_cast<uint8_t>(byte));
    std::array<uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<uint8_t>(byte);
        const UChar32 mapped = map(decode[byte]);
        auto found = encode.find(static_cast<UChar>(mapped));
        if (mapped <= 0xFFFF && found != encode.end())
            table[byte] = found->second;
    }
    return table;
}

std::unique_ptr<TLanguageCollation> MakeLanguageCollation(uint16_t language, uint16_t sort)
{
    const std::string tag = CollationLanguageTag(language, sort);
    const int codePage = LanguageCodePage(language);
    if (tag.empty() || !tavix::sys::IsSupportedCodePage(codePage))
        return nullptr;
    char icuLocale[ULOC_FULLNAME_CAPACITY];
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.c_str(), icuLocale, sizeof icuLocale, &parsed, &status);
    if (U_FAILURE(status) || parsed != static_cast<int32_t>(tag.size()))
        return nullptr;

    auto collation = std::make_unique<TLanguageCollation>();
    collation->CaseSensitive = OpenCollator(icuLocale, false);
    collation->CaseInsensitive = OpenCollator(icuLocale, true);
    if (!collation->CaseSensitive || !collation->CaseInsensitive)
        return nullptr;
    collation->Decode = BuildDecodeTable(codePage);
    const bool turkish = HasTurkishCasing(language);
    collation->Upper = BuildCaseTable(collation->Decode, [turkish](UChar32 c) { return SimpleUpper(c, turkish); });
    collation->Lower = BuildCaseTable(collation->Decode, [turkish](UChar32 c) { return SimpleLower(c, turkish); });
    return collation;
}

// Built once per language and sort id, failures included, and kept:
// callers keep the pointers until the process ends.
const TLanguageCollation* FindLanguageCollation(uint16_t language, uint16_t sort)
{
    static std::mutex lock;
    static std::map<uint32_t, std::unique_ptr<TLanguageCollation>> collations;
    if (language == 0)
        return nullptr;
    std::lock_guard guard(lock);
    const uint32_t localeId = MakeLocaleId(language, sort);
    auto found = collations.find(localeId);
    if (found == collations.end())
        found = collations.emplace(localeId, MakeLanguageCollation(language, sort)).first;
    return found->second.get();
}

// The clones one thread compares with, found without taking the process's
// lock once the thread has met the language.
struct TThreadCollators {
    const TLanguageCollation* Collation = nullptr;
    TCollatorPtr CaseSensitive;
    TCollatorPtr CaseInsensitive;
};

TCollatorPtr CloneCollator(const TCollatorPtr& collator)
{
    UErrorCode status = U_ZERO_ERROR;
    TCollatorPtr clone(ucol_clone(collator.get(), &status));
    return U_SUCCESS(status) ? std::move(clone) : nullptr;
}

const TThreadCollators* ThreadCollators(uint16_t language, uint16_t sort)
{
    thread_local std::map<uint32_t, TThreadCollators> collators;
    const uint32_t localeId = MakeLocaleId(language, sort);
    auto found = collators.find(localeId);
    if (found == collators.end()) {
        TThreadCollators entry;
        if (const TLanguageCollation* collation = FindLanguageCollation(language, sort)) {
            entry.CaseSensitive = CloneCollator(collation->CaseSensitive);
            entry.CaseInsensitive = CloneCollator(collation->CaseInsensitive);
            if (!entry.CaseSensitive || !entry.CaseInsensitive)
                throw std::bad_alloc();
            entry.Collation = collation;
        }
        found = collators.emplace(localeId, std::move(entry)).first;
    }
    return found->second.Collation ? &found->second : nullptr;
}

// Text decoded for the collator; short texts, the common case of keys and
// words, stay on the stack.
class TDecodedText {
public:
    // With upperCase the bytes pass through the language's upper-case table
    // on their way.
    TDecodedText(const TLanguageCollation& collation, const std::string& text, size_t n, bool upperCase)
    {
        length_ = n == 0 ? text.size() : std::min(n, text.size());
        UChar* target = inline_.data();
        if (length_ > inline_.size()) {
            heap_.resize(length_);
            target = heap_.data();
        }
        for (size_t i = 0; i < length_; ++i) {
            uint8_t byte = static_cast<uint8_t>(text[i]);
            if (upperCase)
                byte = collation.Upper[byte];
            target[i] = collation.Decode[byte];
        }
    }
    const UChar* Data() const { return length_ > inline_.size() ? heap_.data() : inline_.data(); }
    int32_t Length() const { return static_cast<int32_t>(length_); }

private:
    std::array<UChar, 128> inline_;
    std::u16string heap_;
    size_t length_ = 0;
};

std::array<uint8_t, 256> Table1252(uint8_t (*map)(uint8_t))
{
    std::array<uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = map(static_cast<uint8_t>(byte));
    return table;
}

} // namespace

bool TIcuLocaleServices::LocaleInstalled(uint32_t localeId) const
{
    const auto language = static_cast<uint16_t>(localeId & 0xFFFF);
    if (language == 0)
        return localeId == 0;
    return FindLanguageCollation(language, static_cast<uint16_t>(localeId >> 16)) != nullptr;
}

TCompareResult TIcuLocaleServices::Compare(uint16_t language, uint16_t sort, const std::string& a,
                                           const std::string& b, size_t n, bool caseInsensitive) const
{
    const TThreadCollators* collators = ThreadCollators(language, sort);
    if (!collators)
        return CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), n, caseInsensitive);
    const TDecodedText first(*collators->Collation, a, n, caseInsensitive);
    const TDecodedText second(*collators->Collation, b, n, caseInsensitive);
    const UCollator* collator = caseInsensitive ? collators->CaseInsensitive.get() : collators->CaseSensitive.get();
    switch (ucol_strcoll(collator, first.Data(), first.Length(), second.Data(), second.Length())) {
    case UCOL_LESS: return TCompareResult::cmpLess;
    case UCOL_GREATER: return TCompareResult::cmpGreater;
    default: return TCompareResult::cmpEqual;
    }
}

bool TIcuLocaleServices::SortKey(uint16_t language, uint16_t sort, const std::string& text, std::string& key) const
{
    const TThreadCollators* collators = ThreadCollators(language, sort);
    if (!collators) {
        // Compared as language 0: the text's bytes and its terminator.
        key.assign(text.c_str(), std::strlen(text.c_str()) + 1);
        return true;
    }
    const TDecodedText decoded(*collators->Collation, text, 0, false);
    const UCollator* collator = collators->CaseSensitive.get();
    key.resize(std::max<size_t>(key.capacity(), 64));
    for (;;) {
        // The length asked for includes the key's terminating zero.
        const int32_t length = ucol_getSortKey(collator, decoded.Data(), decoded.Length(),
                                               reinterpret_cast<uint8_t*>(key.data()),
                                               static_cast<int32_t>(key.size()));
        if (length <= 0)
            return false;
        if (static_cast<size_t>(length) <= key.size()) {
            key.resize(static_cast<size_t>(length));
            return true;
        }
        key.resize(static_cast<size_t>(length));
    }
}

void TIcuLocaleServices::UpperCase(uint16_t language, uint16_t sort, std::string& text) const
{
    const uint8_t* table = UpperCaseTable(language, sort);
    for (char& c : text)
        c = static_cast<char>(table[static_cast<uint8_t>(c)]);
}

void TIcuLocaleServices::LowerCase(uint16_t language, uint16_t sort, std::string& text) const
{
    const uint8_t* table = LowerCaseTable(language, sort);
    for (char& c : text)
        c = static_cast<char>(table[static_cast<uint8_t>(c)]);
}

const TIcuLocaleServices& IcuLocaleServices()
{
    static const TIcuLocaleServices services;
    return services;
}

std::string CollatorVersion(uint16_t language, uint16_t sort)
{
    const TLanguageCollation* collation = FindLanguageCollation(language, sort);
    if (!collation)
        return {};
    UVersionInfo version;
    ucol_getVersion(collation->CaseSensitive.get(), version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return text;
}

const uint8_t* UpperCaseTable(uint16_t language, uint16_t sort)
{
    static const std::array<uint8_t, 256> table1252 = Table1252(UpperCaseChar1252);
    const TLanguageCollation* collation = FindLanguageCollation(language, sort);
    return collation ? collation->Upper.data() : table1252.data();
}

const uint8_t* LowerCaseTable(uint16_t language, uint16_t sort)
{
    static const std::array<uint8_t, 256> table1252 = Table1252(LowerCaseChar1252);
    const TLanguageCollation* collation = FindLanguageCollation(language, sort);
    return collation ? collation->Lower.data() : table1252.data();
}

} // namespace tarn
