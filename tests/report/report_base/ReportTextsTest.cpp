// The report string tables: texts by language and id, the English fallback,
// the completeness of the translated tables and the language detection.
#include "report/KVRCnst.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tavix::report {
namespace {

// A resource read without the fallback: language 0 never falls back, and its
// resource ids reach every table (text id + 2000 x language).
QString OwnText(int language, int id)
{
    // German text 2053, for example, is asked for as language 0 with id 2053 + 2000 x 3 = 8053. A
    // gap in a table thus shows as an empty text where the normal call would answer in English.
    return LoadReportString(0, id + 2000 * language);
}

// Sets the locale variables the detection reads and puts them back afterwards.
class LocaleEnvironment {
public:
    // All three variables are cleared before LANG is set, so the machine's own locale cannot leak
    // into a test. A null locale leaves none of them set.
    explicit LocaleEnvironment(const char* locale)
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv. An empty optional marks a variable that did not exist, so that it is
            // removed again and not restored as an empty text.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        if (locale)
            ::setenv("LANG", locale, 1);
    }
    ~LocaleEnvironment()
    {
        // Entries match kNames by position. Variables that the test itself changed meanwhile, such
        // as LC_ALL, are put back as well.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

struct TextCase {
    TKVRLangID language;
    int id;
    const char* text;
};

TEST(ReportBaseTexts, TextsByLanguageAndId)
{
    // Texts come back raw: the %s in 2161 stays in place for the caller to fill in. The literals
    // are UTF-8 and are compared after conversion to QString.
    const TextCase cases[] = {
        {TKVRLangID::lnEnglish, 2053, "Printing..."},
        {TKVRLangID::lnEnglish, 1104, "&Cancel"},
        {TKVRLangID::lnEnglish, 1842, " Options "},
        {TKVRLangID::lnEnglish, 2056, "All files (*.*)|*.*"},
        {TKVRLangID::lnEnglish, 2161, "Enter page numbers and/or page ranges separated by commas. %sFor example, 1,3,5-12."},
        {TKVRLangID::lnEnglish, 2164, "KVReport generated"},
        {TKVRLangID::lnEnglish, 2195, "TIFF picture files (*.tif)"},
        {TKVRLangID::lnRussian, 1104, "&Отмена"},
        {TKVRLangID::lnUkrainian, 1104, "&Скасувати"},
        {TKVRLangID::lnGerman, 2053, "Drucken..."},
        {TKVRLangID::lnGerman, 1104, "&Abbrechen"},
        {TKVRLangID::lnFrench, 1104, "&Annuler"},
        {TKVRLangID::lnSpanish, 1104, "&Cancelar"},
        {TKVRLangID::lnSwedish, 1104, "&Avbryt"},
        {TKVRLangID::lnCzech, 1104, "&Storno"},
        {TKVRLangID::lnCzech, 1031, "Čas"},
        // Spanish gaps fall back to English.
        {TKVRLangID::lnSpanish, 2066, "First pass: "},
        {TKVRLangID::lnSpanish, 2191, "Adobe Acrobat document (*.pdf)"},
        {TKVRLangID::lnSpanish, 1818, "Lens"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(LoadReportString(c.language, c.id), QString::fromUtf8(c.text))
            << "language " << static_cast<int>(c.language) << " id " << c.id;
}

TEST(ReportBaseTexts, ResourceIdsFollowTheLanguageStride)
{
    // German text 2053 is resource 18053, reachable as language 0 id 8053.
    EXPECT_EQ(LoadReportString(0, 8053), QStringLiteral("Drucken..."));
    EXPECT_EQ(OwnText(3, 2053), LoadReportString(TKVRLangID::lnGerman, 2053));
}

TEST(ReportBaseTexts, MissingTextsAreEmptyAndNeverRaise)
{
    EXPECT_TRUE(LoadReportString(0, 1000).isEmpty());
    EXPECT_TRUE(LoadReportString(3, 1999).isEmpty());
    // A language without a table falls back to English.
    EXPECT_EQ(LoadReportString(99, 2053), QStringLiteral("Printing..."));
    // A negative language gets no English fallback, unlike the unknown language 99 above.
    EXPECT_TRUE(LoadReportString(-6, 2053).isEmpty());
    EXPECT_TRUE(LoadReportString(0, 2147483647).isEmpty());
    // 2000 x 2147483647 does not fit into an int, so the resource id must be formed without
    // overflowing; the outcome is an empty text.
    EXPECT_TRUE(LoadReportString(2147483647, 2147483647).isEmpty());
}

TEST(ReportBaseTexts, EnglishHoldsEveryTextOfTheFamily)
{
    const std::vector<int> ids = EnglishTextIds();
    // The count is pinned: a new English text changes it, and the next test then demands the same
    // id from six translated tables.
    EXPECT_EQ(ids.size(), 112u);
    for (int id : {1030, 1044, 1080, 1081, 1082, 1103, 1104, 1202, 1800, 1853, 2050, 2056, 2066, 2067, 2074,
                   2077, 2150, 2164, 2170, 2195})
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), id) != ids.end()) << id;
}

TEST(ReportBaseTexts, SixTranslatedTablesAreCompleteAndKeepTheFormats)
{
    // Finds format specifiers such as %s or %.2f. They are compared as ordered lists, so a
    // translation may neither drop one nor change their order, because the arguments are filled in
    // by position.
    static const QRegularExpression specifier(QStringLiteral("%[-0-9.*]*[a-zA-Z]"));
    const auto specifiers = [](const QString& text) {
        QStringList found;
        for (auto it = specifier.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        return found;
    };
    const std::vector<int> ids = EnglishTextIds();
    // Language 5, Spanish, is left out because its table has gaps; the next test covers it.
    for (int language : {1, 2, 3, 4, 6, 7}) {
        int translated = 0;
        for (int id : ids) {
            const QString own = OwnText(language, id);
            EXPECT_FALSE(own.isEmpty()) << "language " << language << " lacks " << id;
            EXPECT_EQ(specifiers(own), specifiers(OwnText(0, id))) << "language " << language << " id " << id;
            // Filter texts such as "All files (*.*)|*.*" split the description from the pattern at
            // the bar, so a translation must keep it.
            EXPECT_EQ(own.contains(u'|'), OwnText(0, id).contains(u'|')) << "language " << language << " id " << id;
            if (own != OwnText(0, id))
                ++translated;
        }
        // Names and version texts may stay the same; the rest is translated.
        EXPECT_GT(translated, 90) << "language " << language;
    }
}

TEST(ReportBaseTexts, SpanishHoldsNinetyFourTextsAndFallsBackForTheRest)
{
    int own = 0;
    for (int id : EnglishTextIds()) {
        // An empty own text marks a gap. With 94 of the 112 texts present, 18 ids go through the
        // fallback branch.
        if (!OwnText(5, id).isEmpty()) {
            ++own;
            EXPECT_EQ(LoadReportString(TKVRLangID::lnSpanish, id), OwnText(5, id));
        } else {
            EXPECT_EQ(LoadReportString(TKVRLangID::lnSpanish, id), OwnText(0, id)) << id;
        }
    }
    EXPECT_EQ(own, 94);
}

TEST(ReportBaseTexts, SystemVariableNames)
{
    EXPECT_EQ(SystemVariableName(0, 0), QStringLiteral("Date"));
    EXPECT_EQ(SystemVariableName(0, 7), QStringLiteral("PageNo"));
    EXPECT_EQ(SystemVariableName(0, 14), QStringLiteral("BandLineNo"));
    EXPECT_EQ(SystemVariableName(3, 0), QStringLiteral("Datum"));
}

TEST(ReportBaseTexts, TableLanguages)
{
    EXPECT_EQ(TableLanguageId(TKVRLangID::lnEnglish), 1033);
    EXPECT_EQ(TableLanguageId(TKVRLangID::lnSpanish), 1034);
    EXPECT_EQ(TableLanguageId(TKVRLangID::lnCzech), 1029);
}

struct DetectCase {
    const char* locale;
    TKVRLangID expected;
};

TEST(ReportBaseTexts, AutoDetectFollowsTheUserLocale)
{
    // The language part decides, so fr_CA counts as French without a region or encoding of its own
    // in the table. A Spanish locale gives English although a Spanish table exists, and so does
    // Japanese, which has no case of its own.
    const DetectCase cases[] = {
        {"de_DE.UTF-8", TKVRLangID::lnGerman},   {"es_ES.UTF-8", TKVRLangID::lnEnglish},
        {"ru_RU.UTF-8", TKVRLangID::lnRussian},  {"uk_UA.UTF-8", TKVRLangID::lnUkrainian},
        {"fr_CA", TKVRLangID::lnFrench},         {"sv_SE.UTF-8", TKVRLangID::lnSwedish},
        {"cs_CZ.UTF-8", TKVRLangID::lnCzech},    {"en_GB.UTF-8", TKVRLangID::lnEnglish},
        {"ja_JP.UTF-8", TKVRLangID::lnEnglish},  {"C", TKVRLangID::lnEnglish},
        {nullptr, TKVRLangID::lnEnglish},
    };
    TKVRLanguage language;
    // French is chosen first so that the English answers show detection overriding the chosen
    // language and not falling back to it.
    language.SetLanguageID(TKVRLangID::lnFrench);
    language.SetAutoDetect(true);
    for (const DetectCase& c : cases) {
        // Made anew for each case, so its destructor restores the variables before the next locale
        // is set.
        LocaleEnvironment environment(c.locale);
        EXPECT_EQ(language.EffectiveLanguage(), c.expected) << (c.locale ? c.locale : "(none)");
    }
}

TEST(ReportBaseTexts, SpanishSystemShowsEnglishUnlessSpanishIsChosen)
{
    LocaleEnvironment environment("es_ES.UTF-8");
    TKVRLanguage language;
    language.SetAutoDetect(true);
    EXPECT_EQ(LoadReportString(language.EffectiveLanguage(), 2053), QStringLiteral("Printing..."));

    // The locale is still Spanish, but now the chosen language counts. Text 2067 is one of the
    // gaps in the Spanish table, so an English text appears among Spanish ones.
    language.SetAutoDetect(false);
    language.SetLanguageID(TKVRLangID::lnSpanish);
    EXPECT_EQ(LoadReportString(language.EffectiveLanguage(), 2053), QStringLiteral("Imprimiendo..."));
    EXPECT_EQ(LoadReportString(language.EffectiveLanguage(), 2067), QStringLiteral("Second pass: "));
}

TEST(ReportBaseTexts, DetectionPrefersLcAllAndRunsAtEveryQuery)
{
    LocaleEnvironment environment("sv_SE.UTF-8");
    TKVRLanguage language;
    language.SetAutoDetect(true);
    EXPECT_EQ(language.EffectiveLanguage(), TKVRLangID::lnSwedish);
    ::setenv("LC_ALL", "de_AT.UTF-8", 1);
    // The same object answers differently after LC_ALL changed, so the detected language must not
    // be cached. LC_ALL wins over LANG, and de_AT counts as German by its language part. The
    // environment object removes or restores LC_ALL at the end.
    EXPECT_EQ(language.EffectiveLanguage(), TKVRLangID::lnGerman);
    language.SetAutoDetect(false);
    EXPECT_EQ(language.EffectiveLanguage(), TKVRLangID::lnEnglish);
}

} // namespace
} // namespace tavix::report
