// The table-language list and the sort-order look-ups over it.
#include "isam/engine/TableLanguages.h"

#include "isam/base/LocaleCompare.h"

namespace tarn {

// Maps table-language names to ids, ids to list indexes, and an index to the sort orders offered
// there, with linear searches over one constant table. Sort-order look-ups chain these steps: the
// id becomes an index, the index a short list of names, and the name's position in that list is
// the sort id. Positions therefore carry meaning in both lists, and reordering either one changes
// results. Nothing here is modified after start-up, and a failed look-up yields -1, 0 or false,
// not an error.
const char* const DefaultSortOrderName = "Default Order";
// The extern declaration in the header gives these constants external linkage; a const pointer at
// namespace scope would otherwise be private to its source file.
const char* const GermanPhoneBookSortOrderName = "German Phone Book Order";

namespace {

// German (Standard) must stay at index 48 and German (Liechtenstein) at 52, because ListSortOrders
// tests that range by number. An entry inserted earlier would shift the phone book order onto the
// wrong languages. Ids combine as in German (Swiss): 2 << 10 | 0x07 = 0x0807. With fewer than 99
// entries the array still compiles, but the rest get null names, which SameName's std::string
// parameters cannot take.
constexpr std::array<TTableLanguage, TableLanguageCount> Languages = {{
    {"ANSI Standard", 0x0000},
    {"Afrikaans", 0x0436},
    {"Albanian", 0x041C},
    {"Arabic (Saudi Arabia)", 0x0401},
    {"Arabic (Iraq)", 0x0801},
    {"Arabic (Egypt)", 0x0C01},
    {"Arabic (Libya)", 0x1001},
    {"Arabic (Algeria)", 0x1401},
    {"Arabic (Morocco)", 0x1801},
    {"Arabic (Tunisia)", 0x1C01},
    {"Arabic (Oman)", 0x2001},
    {"Arabic (Yemen)", 0x2401},
    {"Arabic (Syria)", 0x2801},
    {"Arabic (Jordan)", 0x2C01},
    {"Arabic (Lebanon)", 0x3001},
    {"Arabic (Kuwait)", 0x3401},
    {"Arabic (U.A.E)", 0x3801},
    {"Arabic (Bahrain)", 0x3C01},
    {"Arabic (Qatar)", 0x4001},
    {"Basque", 0x042D},
    {"Belarusian", 0x0423},
    {"Bulgarian", 0x0402},
    {"Catalan", 0x0403},
    {"Croatian", 0x041A},
    {"Czech", 0x0405},
    {"Danish", 0x0406},
    {"Dutch (Standard)", 0x0413},
    {"Dutch (Belgian)", 0x0813},
    {"English (USA)", 0x0409},
    {"English (UK)", 0x0809},
    {"English (Australian)", 0x0C09},
    {"English (Canadian)", 0x1009},
    {"English (New Zealand)", 0x1409},
    {"English (Irish)", 0x1809},
    {"English (South Africa)", 0x1C09},
    {"English (Jamaica)", 0x2009},
    {"English (Caribbean)", 0x2409},
    {"English (Belize)", 0x2809},
    {"English (Trinidad)", 0x2C09},
    {"Estonian", 0x0425},
    {"Faeroese", 0x0438},
    {"Farsi", 0x0429},
    {"Finnish", 0x040B},
    {"French (Standard)", 0x040C},
    {"French (Belgian)", 0x080C},
    {"French (Canadian)", 0x0C0C},
    {"French (Swiss)", 0x100C},
    {"French (Luxembourg)", 0x140C},
    {"German (Standard)", 0x0407},
    {"German (Swiss)", 0x0807},
    {"German (Austrian)", 0x0C07},
    {"German (Luxembourg)", 0x1007},
    {"German (Liechtenstein)", 0x1407},
    {"Greek", 0x0408},
    {"Hebrew", 0x040D},
    {"Hungarian", 0x040E},
    {"Icelandic", 0x040F},
    {"Indonesian", 0x0421},
    {"Italian (Standard)", 0x0410},
    {"Italian (Swiss)", 0x0810},
    {"Latvian", 0x0426},
    {"Lithuanian", 0x0427},
    {"Norwegian (Bokmal)", 0x0414},
    {"Norwegian (Nynorsk)", 0x0814},
    {"Polish", 0x0415},
    {"Portuguese (Standard)", 0x0816},
    {"Portuguese (Brazilian)", 0x0416},
    {"Romanian", 0x0418},
    {"Russian", 0x0419},
    {"Serbian (Latin)", 0x081A},
    {"Serbian (Cyrillic)", 0x0C1A},
    {"Slovak", 0x041B},
    {"Slovenian", 0x0424},
    {"Spanish (Castilian)", 0x040A},
    {"Spanish (Mexican)", 0x080A},
    {"Spanish (Modern)", 0x0C0A},
    {"Spanish (Guatemala)", 0x100A},
    {"Spanish (Costa Rica)", 0x140A},
    {"Spanish (Panama)", 0x180A},
    {"Spanish (Dominican Republic)", 0x1C0A},
    {"Spanish (Venezuela)", 0x200A},
    {"Spanish (Colombia)", 0x240A},
    {"Spanish (Peru)", 0x280A},
    {"Spanish (Argentina)", 0x2C0A},
    {"Spanish (Ecuador)", 0x300A},
    {"Spanish (Chile)", 0x340A},
    {"Spanish (Uruguay)", 0x380A},
    {"Spanish (Paraguay)", 0x3C0A},
    {"Spanish (Bolivia)", 0x400A},
    {"Spanish (El Salvador)", 0x440A},
    {"Spanish (Honduras)", 0x480A},
    {"Spanish (Nicaragua)", 0x4C0A},
    {"Spanish (Puerto Rico)", 0x500A},
    {"Swedish (Standard)", 0x041D},
    {"Swedish (Finland)", 0x081D},
    {"Thai", 0x041E},
    {"Turkish", 0x041F},
    {"Ukranian", 0x0422},
    {"Vietnamese", 0x042A},
}};

// Shared by the language and sort-order searches, so both follow one matching rule. The leading
// zeros are fixed and not taken from the table, so a name matches the same way whatever language
// is being looked up.
bool SameName(const std::string& a, const std::string& b)
{
    return CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), 0, true) == TCompareResult::cmpEqual;
}

// Position of the name in a language's sort orders; -1 when it is none.
int32_t SortOrderPosition(uint16_t languageId, const std::string& name)
{
    std::vector<std::string> orders;
    // An unknown id gives index -1, which still lists the default order, so that name is found at
    // position 0 even for an id outside the table.
    ListSortOrders(LanguageIndexFromId(languageId), orders);
    for (size_t i = 0; i < orders.size(); ++i)
        if (SameName(orders[i], name))
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace

// The reference stays valid for the whole run, since the array is a compile-time constant with
// static storage.
const std::array<TTableLanguage, TableLanguageCount>& TableLanguageList() { return Languages; }

bool IsLanguageName(const std::string& name)
{
    for (const TTableLanguage& language : Languages)
        if (SameName(language.Name, name))
            return true;
    return false;
}

uint16_t LanguageIdFromName(const std::string& name)
{
    for (const TTableLanguage& language : Languages)
        if (SameName(language.Name, name))
            return language.LanguageId;
    return 0;
}

int32_t LanguageIndexFromId(uint16_t languageId)
{
    for (size_t i = 0; i < Languages.size(); ++i)
        if (Languages[i].LanguageId == languageId)
            return static_cast<int32_t>(i);
    return -1;
}

// The index is only compared with the German range and never used as a subscript, so -1 or a
// number past the end is harmless and yields the default order alone. The push order fixes the
// sort ids: default 0, phone book 1.
void ListSortOrders(int32_t index, std::vector<std::string>& list)
{
    list.clear();
    list.emplace_back(DefaultSortOrderName);
    if (index >= FirstGermanLanguageIndex && index <= LastGermanLanguageIndex)
        list.emplace_back(GermanPhoneBookSortOrderName);
}

bool IsSortOrderName(uint16_t languageId, const std::string& name) { return SortOrderPosition(languageId, name) >= 0; }

uint16_t SortIdFromName(uint16_t languageId, const std::string& name)
{
    const int32_t position = SortOrderPosition(languageId, name);
    // Folds "not found" (-1) into the default order's 0. The phone book name gives 1 for id 0x0407
    // but 0 for 0x0409, whose list lacks it; IsSortOrderName tells that 0 from a real match.
    return position > 0 ? static_cast<uint16_t>(position) : 0;
}

} // namespace tarn
