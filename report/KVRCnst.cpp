// Loads the compiled-in string tables once and answers texts by language and
// id; detects the report language from the user's locale at every query.
#include "report/KVRCnst.h"

#include "report/StringTableData.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

namespace tavix::report {
namespace {

// Keeps the report's texts in one hash, under keys made of language and text id, and works out the
// user's language from the environment. The first lookup parses every table through ParseTable;
// later ones only read the hash. LoadReportString builds the key, asks LoadResource and falls back
// to English, which is language 0. A key is 10000 + 2000 * language + id, so id 1828 in language 3
// is 17828; ids from 1000 to 2999 keep the languages apart.
constexpr int kResourceBase = 10000;
constexpr int kLanguageStride = 2000;
constexpr int kFirstTextId = 1000;

// One line of a table: a text id, blanks, and the text between the first and
// the last double quote of the line (so the text may itself hold quotes).
void ParseTable(std::string_view source, int language, QHash<int, QString>& texts)
{
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        // The last line may lack a line break; start then passes the end and the loop stops.
        if (end == std::string_view::npos)
            end = source.size();
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t first = line.find('"');
        const std::size_t last = line.rfind('"');
        // Skips comments and lines without two quotes. An empty text between two quotes is still
        // stored.
        if (line.empty() || line.front() == '#' || first == std::string_view::npos || last <= first)
            continue;
        // strtol needs a terminated string, which a string_view does not promise. If no digits are
        // read, rest stays at the beginning and the line is skipped.
        const std::string idText(line.substr(0, first));
        char* rest = nullptr;
        const long id = std::strtol(idText.c_str(), &rest, 10);
        if (rest == idText.c_str())
            continue;
        const std::string_view text = line.substr(first + 1, last - first - 1);
        // A repeated id replaces the earlier text.
        texts.insert(static_cast<int>(id) + kResourceBase + kLanguageStride * language,
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

const QHash<int, QString>& Resources()
{
    // Built on the first call, which C++ guarantees to happen once even with several threads; the
    // reference stays valid afterwards. A table's position in the list is its language number.
    static const QHash<int, QString> resources = [] {
        QHash<int, QString> texts;
        const auto& tables = StringTableSources();
        for (std::size_t language = 0; language < tables.size(); ++language)
            ParseTable(tables[language], static_cast<int>(language), texts);
        return texts;
    }();
    return resources;
}

QString LoadResource(long long resourceId)
{
    // Checked before narrowing to int, so an oversized id cannot wrap round to a valid key. An
    // unknown id gives an empty string.
    if (resourceId < 0 || resourceId > 0x7fffffff)
        return {};
    return Resources().value(static_cast<int>(resourceId));
}

struct LanguageCode {
    const char* code;
    int primary;
};

constexpr LanguageCode kLanguageCodes[] = {
    {"cs", LANG_CZECH},   {"de", LANG_GERMAN},  {"en", LANG_ENGLISH},  {"es", LANG_SPANISH},
    {"fr", LANG_FRENCH},  {"ru", LANG_RUSSIAN}, {"sv", LANG_SWEDISH},  {"uk", LANG_UKRAINIAN},
};

} // namespace

int TableLanguageId(TKVRLangID language)
{
    // Indexed by the language's number, so the order must match TKVRLangID.
    static constexpr int ids[LanguageCount] = {1033, 1049, 1058, 1031, 1036, 1034, 1053, 1029};
    return ids[static_cast<int>(language)];
}

int UserPrimaryLanguage()
{
    // The first variable that is set and not empty decides, even if its language is unknown: then
    // the answer is 0 and the others are not tried.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string name(value);
        // "de_AT.UTF-8" is cut to "de"; a name without these separators stays whole.
        name = name.substr(0, name.find_first_of("_.@"));
        for (const auto& entry : kLanguageCodes)
            if (name == entry.code)
                return entry.primary;
        return 0;
    }
    return 0;
}

TKVRLangID LanguageOfPrimary(int primaryLanguage)
{
    switch (primaryLanguage) {
    case LANG_RUSSIAN: return TKVRLangID::lnRussian;
    case LANG_UKRAINIAN: return TKVRLangID::lnUkrainian;
    case LANG_GERMAN: return TKVRLangID::lnGerman;
    case LANG_FRENCH: return TKVRLangID::lnFrench;
    case LANG_SWEDISH: return TKVRLangID::lnSwedish;
    case LANG_CZECH: return TKVRLangID::lnCzech;
    // Also takes the 0 that UserPrimaryLanguage returns when it finds no known language.
    default: return TKVRLangID::lnEnglish;
    }
}

TKVRLangID TKVRLanguage::EffectiveLanguage() const
{
    // Detection runs at each call, and languageId_ counts only while it is off.
    return autoDetect_ ? LanguageOfPrimary(UserPrimaryLanguage()) : languageId_;
}

QString LoadReportString(int language, int id)
{
    try {
        const long long offset = kResourceBase + static_cast<long long>(kLanguageStride) * language;
        QString text = LoadResource(id + offset);
        // An empty text counts as missing: id 1828 in language 1 tries 13828, then the English
        // 11828.
        if (text.isEmpty() && language > 0)
            text = LoadResource(static_cast<long long>(id) + kResourceBase);
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

QString SystemVariableName(int language, int index)
{
    return LoadReportString(language, 1030 + index);
}

std::vector<int> EnglishTextIds()
{
    std::vector<int> ids;
    // Text ids lie in 1000..2999, so English resources are 11000..12999.
    for (auto it = Resources().cbegin(); it != Resources().cend(); ++it)
        if (it.key() >= kResourceBase + kFirstTextId && it.key() < kResourceBase + kFirstTextId + kLanguageStride)
            ids.push_back(it.key() - kResourceBase);
    // QHash has no defined order, so the ids are sorted to give a stable result.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace tavix::report
