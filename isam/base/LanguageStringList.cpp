// Locale order of the language string list.
#include "isam/base/LanguageStringList.h"

#include "isam/base/LocaleCompare.h"

namespace tarn {

int CompareLanguageStrings(uint16_t languageId, uint16_t sortId, const std::string& a, const std::string& b)
{
    // The 0 sets no length limit, but c_str() ends each text at its first zero byte.
    return static_cast<int>(CompareTextWithLocale(languageId, sortId, a.c_str(), b.c_str(), 0, true));
}

int TLanguageStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    return CompareLanguageStrings(LanguageId, SortId, a, b);
}

bool TLanguageStringList::FindPartial(const std::string& text, int& index, size_t n) const
{
    // A negative index searches from the first item.
    if (index < 0)
        index = 0;
    return Search(index, index, [this, &text, n](const std::string& item) {
        // Both sides are cut to n characters: with n 2, item "abc" matches text "abx"; n 0
        // compares them whole.
        return static_cast<int>(CompareTextWithLocale(LanguageId, SortId, item.c_str(), text.c_str(), n, true));
    });
}

} // namespace tarn
