// The report family's texts: the language setting with its detection from the
// user's locale, and the numbered string tables of the eight report languages
// (resource id = text id + 10000 + 2000 x language index, English fallback).
#pragma once

#include <QString>

#include <vector>

namespace tavix::report {

enum class TKVRLangID {
    lnEnglish, lnRussian, lnUkrainian, lnGerman, lnFrench, lnSpanish, lnSwedish, lnCzech
};
inline constexpr int LanguageCount = 8;

// The Windows language id of each language's table, by language index.
int TableLanguageId(TKVRLangID language);

// Primary language ids of the locales the detection knows.
inline constexpr int LANG_CZECH = 0x05, LANG_GERMAN = 0x07, LANG_ENGLISH = 0x09, LANG_SPANISH = 0x0A,
                     LANG_FRENCH = 0x0C, LANG_RUSSIAN = 0x19, LANG_SWEDISH = 0x1D, LANG_UKRAINIAN = 0x22;

// The primary language of the user's default locale (LC_ALL, LC_MESSAGES,
// LANG in that order, as the C library picks the messages locale); 0 when
// none is set or the language is not one of the known ones.
int UserPrimaryLanguage();
// The report language of a primary language: the six translated ones map to
// themselves, every other language (Spanish included) to English.
TKVRLangID LanguageOfPrimary(int primaryLanguage);

class TKVRLanguage {
public:
    bool AutoDetect() const { return autoDetect_; }
    void SetAutoDetect(bool value) { autoDetect_ = value; }
    TKVRLangID LanguageID() const { return languageId_; }
    void SetLanguageID(TKVRLangID value) { languageId_ = value; }

    // LanguageID, or with AutoDetect the language detected now.
    TKVRLangID EffectiveLanguage() const;

    void Assign(const TKVRLanguage& source) { *this = source; }

private:
    bool autoDetect_ = false;
    TKVRLangID languageId_ = TKVRLangID::lnEnglish;
};

// The text of resource Id + 10000 + 2000 x Language; when that is empty and
// Language > 0, the English text (resource Id + 10000). Never raises: a text
// that exists in no table is empty.
QString LoadReportString(int language, int id);
inline QString LoadReportString(TKVRLangID language, int id)
{
    return LoadReportString(static_cast<int>(language), id);
}

// The name of system variable Index (0..14): text 1030 + Index.
QString SystemVariableName(int language, int index);

// The text ids every translated table holds (the English table's ids), ascending.
std::vector<int> EnglishTextIds();

} // namespace tavix::report
