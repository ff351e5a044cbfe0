// Language and locale ids, and comparison and casing of single-byte text
// under a table language. Language 0 is byte order with US English casing of
// the Windows-1252 code page; other languages are served by the collation
// services installed with SetLocaleServices.
#pragma once

#include "isam/base/CompareResult.h"

#include <cstdint>
#include <string>

namespace tarn {

// A table's language id and sort id, as the evaluator takes them: two types
// of their own, so that a call cannot pass the two the wrong way round.
enum class TLanguageId : uint16_t {};
enum class TSortId : uint16_t {};

// Windows LANGID layout: sub-language above bit 10, primary language below.
uint16_t MakeLanguageId(uint8_t primary, uint8_t sub);
uint32_t MakeLocaleId(uint16_t language, uint16_t sort);

// Comparison and casing of the languages other than 0. Results must agree
// between index building and searching, so one set serves the whole process.
class TLocaleServices {
public:
    virtual ~TLocaleServices() = default;
    virtual bool LocaleInstalled(uint32_t localeId) const = 0;
    // Whole strings (or their first n characters when n > 0), string sort,
    // non-spacing marks ignored. Ignoring case is comparing the two texts
    // upper-cased by UpperCase, as case-insensitive index keys hold them.
    virtual TCompareResult Compare(uint16_t language, uint16_t sort, const std::string& a, const std::string& b,
                                   size_t n, bool caseInsensitive) const = 0;
    // A key of the whole text whose bytes order and tie as Compare orders
    // whole texts with case honoured, ending in its only zero byte; false
    // when these services make none.
    virtual bool SortKey(uint16_t /*language*/, uint16_t /*sort*/, const std::string& /*text*/,
                         std::string& /*key*/) const
    {
        return false;
    }
    virtual void UpperCase(uint16_t language, uint16_t sort, std::string& text) const = 0;
    virtual void LowerCase(uint16_t language, uint16_t sort, std::string& text) const = 0;
};

// Installs the services for languages other than 0 (nullptr removes them;
// without services every language behaves as language 0). The caller keeps
// the object alive while installed.
void SetLocaleServices(const TLocaleServices* services);
const TLocaleServices* InstalledLocaleServices();

// True for locale 0 and for every locale the installed services know.
bool LocaleInstalled(uint32_t localeId);

// Upper and lower case of one Windows-1252 byte with US English rules.
uint8_t UpperCaseChar1252(uint8_t c);
uint8_t LowerCaseChar1252(uint8_t c);

TCompareResult CompareCharPairWithLocale(uint16_t language, uint16_t sort, char c1, char c2);
inline TCompareResult CompareCharsWithLocale(uint16_t language, uint16_t sort, char c1, char c2)
{
    return CompareCharPairWithLocale(language, sort, c1, c2);
}

// Compares two zero-terminated texts over n characters (0: the whole texts).
// Language 0 compares bytes, stopping at a terminator both texts share.
TCompareResult CompareTextWithLocale(uint16_t language, uint16_t sort, const char* s1, const char* s2, size_t n,
                                     bool caseInsensitive);

// The key of a whole text (up to its terminator) under a language: texts
// equal by CompareTextWithLocale with case honoured get equal keys, and
// keys compared as unsigned bytes order as the texts do. It ends in its only
// zero byte, so keys set one after another still compare key by key. False
// when the installed services cannot make one.
bool TextSortKeyWithLocale(uint16_t language, uint16_t sort, const char* text, std::string& key);

void UpperCaseWithLocale(uint16_t language, uint16_t sort, std::string& text);
void LowerCaseWithLocale(uint16_t language, uint16_t sort, std::string& text);

} // namespace tarn
