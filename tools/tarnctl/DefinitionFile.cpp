// The INI reader of table definitions: names and codes of types, numbers,
// flags and field lists, checked key by key so that a fault can be named
// before anything is created.
#include "DefinitionFile.h"

#include "isam/base/StringUtils.h"
#include "platform/sys/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace tarnctl {

using namespace tarn;

namespace {

// These spellings both recognise sections, through Lower and so in any case, and name them in
// faults.
const char TableSection[] = "Table";
const char TextIndexSection[] = "TextIndex";
const char FieldPrefix[] = "Field.";
const char IndexPrefix[] = "Index.";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// plain char yields for bytes above 127 where it is signed.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keys are in lower case because ParseType lowers the text before it looks here; a key with a
// capital would never be found.
const std::map<std::string, TEngineDataType>& TypeNames()
{
    static const std::map<std::string, TEngineDataType> names = {
        {"string", TEngineDataType::edtString},     {"date", TEngineDataType::edtDate},
        {"blob", TEngineDataType::edtBlob},         {"boolean", TEngineDataType::edtBoolean},
        {"smallint", TEngineDataType::edtSmallInt}, {"integer", TEngineDataType::edtInteger},
        {"float", TEngineDataType::edtFloat},       {"bcd", TEngineDataType::edtBCD},
        {"bytes", TEngineDataType::edtBytes},       {"time", TEngineDataType::edtTime},
        {"timestamp", TEngineDataType::edtTimeStamp}, {"word", TEngineDataType::edtWord},
        {"cardinal", TEngineDataType::edtCardinal}, {"extended", TEngineDataType::edtExtended},
        {"varbytes", TEngineDataType::edtVarBytes}, {"largeint", TEngineDataType::edtLargeInt}};
    return names;
}

// The empty key lets a missing SubType resolve to estNone by the ordinary lookup. TypeNames has no
// such entry, since a type must be given.
const std::map<std::string, TEngineSubType>& SubTypeNames()
{
    static const std::map<std::string, TEngineSubType> names = {
        {"", TEngineSubType::estNone},           {"money", TEngineSubType::estMoney},
        {"memo", TEngineSubType::estMemo},       {"binary", TEngineSubType::estBinary},
        {"fmtmemo", TEngineSubType::estFmtMemo}, {"graphic", TEngineSubType::estGraphic},
        {"typedbinary", TEngineSubType::estTypedBinary}, {"autoinc", TEngineSubType::estAutoInc},
        {"fixedchar", TEngineSubType::estFixedChar}, {"widestring", TEngineSubType::estWideString}};
    return names;
}

// Hands out the file's values, turning a bad key or number into a TDefinitionError that names its
// section and key.
class TReader {
public:
    explicit TReader(const std::string& fileName) : ini_(fileName) {}

    std::vector<std::string> Sections() const { return ini_.ReadSections(); }

    // Refuses keys the section does not know, so a misspelt key is not
    // silently ignored.
    void CheckKeys(const std::string& section, const std::set<std::string>& known) const
    {
        for (const std::string& key : ini_.ReadSection(section)) {
            // Tested before the known keys, so that a password gets its own explanation instead of
            // "unknown key".
            if (Lower(key) == "password")
                throw TDefinitionError(section, key, "a table password is read from standard input only");
            // The key is lowered before the lookup, so the sets passed as known must be written in
            // lower case.
            if (!known.count(Lower(key)))
                throw TDefinitionError(section, key, "unknown key");
        }
    }

    // A missing key reads as an empty string, which callers treat as "not given". Nothing is
    // trimmed here, so callers trim where blanks must not count.
    std::string Text(const std::string& section, const std::string& key) const
    {
        return ini_.ReadString(section, key, "");
    }

    // Reads a whole number from low to high, both included. A missing or blank value answers the
    // fallback, which is not itself checked against the range.
    int64_t Number(const std::string& section, const std::string& key, int64_t fallback, int64_t low,
                   int64_t high) const
    {
        const std::string text = TrimBlanks(Text(section, key));
        if (text.empty())
            return fallback;
        int64_t value = 0;
        size_t used = 0;
        try {
            // Base 0 lets the prefix choose the notation: "0x1F" is 31, "010" is octal 8 and "10"
            // is ten.
            value = std::stoll(text, &used, 0);
        } catch (const std::exception&) {
            // Reached for text without a number and for one too large for long long. The text is
            // not empty here, so a count of 0 always fails the next test.
            used = 0;
        }
        // The whole text must have been used: "12x" stops after 2 of 3 characters and is refused.
        if (used != text.size())
            throw TDefinitionError(section, key, "'" + text + "' is not a number");
        // Callers narrow the result with a cast, so the range has to be checked here: a Language
        // of 70000 is refused, where a bare cast to uint16_t would make it 4464.
        if (value < low || value > high)
            throw TDefinitionError(section, key,
                                   std::to_string(value) + " is outside " + std::to_string(low) + " to " +
                                       std::to_string(high));
        return value;
    }

    // Only 0 and 1 are taken, and a missing key means off. "yes" is refused as no number, 2 as out
    // of range.
    bool Flag(const std::string& section, const std::string& key) const
    {
        return Number(section, key, 0, 0, 1) == 1;
    }

private:
    tavix::sys::IniFile ini_;
};

// "n" of "Field.n"; 0 when the rest is no positive number.
int SectionNumber(const std::string& section, const std::string& prefix)
{
    // The caller must have matched the prefix with HasPrefix first; substr raises
    // std::out_of_range on a shorter name.
    const std::string rest = section.substr(prefix.size());
    // Four digits at most keep std::stoi far from overflow. "Field.12" gives 12, while "Field.",
    // "Field.x" and "Field.0" all give 0, which the caller treats as an unknown section.
    if (rest.empty() || rest.size() > 4 || !std::all_of(rest.begin(), rest.end(), ::isdigit))
        return 0;
    return std::stoi(rest);
}

bool HasPrefix(const std::string& section, const std::string& prefix)
{
    // Compares only as many characters as the prefix has, ignoring case; what follows is left to
    // SectionNumber.
    return section.size() >= prefix.size() && Lower(section.substr(0, prefix.size())) == Lower(prefix);
}

// Tries the text as a name first and then as a number from 1 to 255, so a type can also be given
// by its code.
TEngineDataType ParseType(const TReader& reader, const std::string& section)
{
    const std::string text = Lower(TrimBlanks(reader.Text(section, "Type")));
    if (text.empty())
        throw TDefinitionError(section, "Type", "missing");
    const auto found = TypeNames().find(text);
    if (found != TypeNames().end())
        return found->second;
    // Only digits pass on to Number, so signs and "0x" forms are refused here. The message reads
    // the text again to show it as written, not lowered.
    if (!std::all_of(text.begin(), text.end(), ::isdigit))
        throw TDefinitionError(section, "Type", "unknown type '" + TrimBlanks(reader.Text(section, "Type")) + "'");
    return static_cast<TEngineDataType>(reader.Number(section, "Type", 0, 1, 255));
}

// Works as ParseType does, except that an empty text is found in the table and the code 0 is
// allowed.
TEngineSubType ParseSubType(const TReader& reader, const std::string& section)
{
    const std::string text = Lower(TrimBlanks(reader.Text(section, "SubType")));
    const auto found = SubTypeNames().find(text);
    if (found != SubTypeNames().end())
        return found->second;
    if (!std::all_of(text.begin(), text.end(), ::isdigit))
        throw TDefinitionError(section, "SubType", "unknown subtype '" + TrimBlanks(reader.Text(section, "SubType")) + "'");
    return static_cast<TEngineSubType>(reader.Number(section, "SubType", 0, 0, 255));
}

// Field names or numbers, separated by commas, into key field numbers. The
// descriptor's array is packed (unaligned), so it is filled by a byte copy.
void ParseFieldList(const TReader& reader, const std::string& section, const std::string& key,
                    const std::vector<TFieldDescriptor>& fields, void* packedNumbers)
{
    // Field numbers start at 1, so the zeros left in unused slots cannot be mistaken for a field.
    // A missing key therefore yields sixteen zeros.
    int16_t numbers[16] = {};
    std::string list = reader.Text(section, key);
    int count = 0;
    // CutAtSeparator takes one item off the front of the list on each pass, so "A, B" gives "A"
    // and then "B", and the loop ends when only blanks are left.
    while (!TrimBlanks(list).empty()) {
        const std::string item = TrimBlanks(CutAtSeparator(list, ","));
        if (item.empty())
            throw TDefinitionError(section, key, "empty item in the field list");
        // Checked before the store below, so a seventeenth item cannot write past the array.
        if (count == 16)
            throw TDefinitionError(section, key, "more than 16 fields");
        int16_t number = 0;
        // Names are tried before numbers, so in a table with a field named "2" the item "2" means
        // that field, whatever its number.
        for (const TFieldDescriptor& field : fields)
            if (Lower(field.FieldName.Get()) == Lower(item))
                number = static_cast<int16_t>(field.FieldNo);
        // At most four digits, so the value is 9999 or less and fits int16_t.
        if (number == 0 && std::all_of(item.begin(), item.end(), ::isdigit) && item.size() < 5)
            number = static_cast<int16_t>(std::stoi(item));
        // Still 0 when neither a name nor a number matched; the item "0" ends here as well.
        if (number == 0)
            throw TDefinitionError(section, key, "no field '" + item + "'");
        numbers[count++] = number;
    }
    // Copies all 32 bytes, unused slots included, so the target must have room for sixteen 16-bit
    // numbers.
    std::memcpy(packedNumbers, numbers, sizeof numbers);
}

} // namespace

// Gives for example "[Field.2] Type: missing". Faults of a whole section pass an empty key.
TDefinitionError::TDefinitionError(const std::string& section, const std::string& key, const std::string& problem)
    : std::runtime_error("[" + section + "] " + key + ": " + problem)
{
}

// Sorts the sections first, then reads the table settings, the fields and the indexes in that
// order, because key lists are resolved against the fields already read. The first fault raises,
// so no partial definition is returned.
TTableDefinition ReadDefinitionFile(const std::string& fileName)
{
    // Raised as a plain runtime_error, as there is no section or key to name yet.
    if (!std::filesystem::is_regular_file(fileName))
        throw std::runtime_error(fileName + ": no such definition file");
    TReader reader(fileName);
    TTableDefinition definition;
    // Keyed by number, so the sections may stand in any order in the file and are still walked
    // from 1 upwards. The value keeps the section's name as the file spells it, for the later
    // reads.
    std::map<int, std::string> fieldSections, indexSections;
    bool hasTable = false, hasText = false;
    for (const std::string& section : reader.Sections()) {
        if (Lower(section) == Lower(TableSection)) {
            hasTable = true;
        } else if (Lower(section) == Lower(TextIndexSection)) {
            hasText = true;
        } else if (HasPrefix(section, FieldPrefix) && SectionNumber(section, FieldPrefix) > 0) {
            fieldSections[SectionNumber(section, FieldPrefix)] = section;
        } else if (HasPrefix(section, IndexPrefix) && SectionNumber(section, IndexPrefix) > 0) {
            indexSections[SectionNumber(section, IndexPrefix)] = section;
        } else {
            // Names such as "Field.0" or "Index.x" also end here, since SectionNumber answers 0
            // for them.
            throw TDefinitionError(section, "", "unknown section");
        }
    }
    if (!hasTable)
        throw TDefinitionError(TableSection, "", "missing");
    reader.CheckKeys(TableSection, {"language", "sort", "usermajorversion", "userminorversion", "encrypted",
                                    "description", "blobblocksize", "primarykey", "overwrite"});
    definition.LanguageId = static_cast<uint16_t>(reader.Number(TableSection, "Language", 0, 0, 0xFFFF));
    definition.SortId = static_cast<uint16_t>(reader.Number(TableSection, "Sort", 0, 0, 0xFFFF));
    definition.UserMajorVersion = static_cast<uint16_t>(reader.Number(TableSection, "UserMajorVersion", 0, 0, 0xFFFF));
    definition.UserMinorVersion = static_cast<uint16_t>(reader.Number(TableSection, "UserMinorVersion", 0, 0, 0xFFFF));
    definition.Encrypted = reader.Flag(TableSection, "Encrypted");
    definition.Description = reader.Text(TableSection, "Description");
    // 512 applies only when the key is missing; a written 0 is kept.
    definition.BlobBlockSize = static_cast<uint16_t>(reader.Number(TableSection, "BlobBlockSize", 512, 0, 0xFFFF));
    definition.Overwrite = reader.Flag(TableSection, "Overwrite");

    // Numbers must run without a gap: with Field.1 and Field.3, the 3 meets an expected 2 and the
    // fault names Field.2. So field n always stands at position n - 1 of Fields.
    int expected = 1;
    for (const auto& [number, section] : fieldSections) {
        if (number != expected)
            throw TDefinitionError(FieldPrefix + std::to_string(expected), "", "missing");
        ++expected;
        reader.CheckKeys(section, {"name", "type", "subtype", "size", "scale", "required", "charcase", "min", "max",
                                   "default", "description"});
        TFieldDescriptor field;
        field.FieldNo = static_cast<uint16_t>(number);
        field.FieldName.Set(reader.Text(section, "Name"));
        field.DataType = ParseType(reader, section);
        field.SubType = ParseSubType(reader, section);
        field.DeclaredSize = static_cast<uint8_t>(reader.Number(section, "Size", 0, 0, 255));
        field.DeclaredScale = static_cast<uint8_t>(reader.Number(section, "Scale", 0, 0, 255));
        field.Required = reader.Flag(section, "Required") ? 1 : 0;
        const std::string charCase = Lower(TrimBlanks(reader.Text(section, "CharCase")));
        if (charCase == "lower")
            field.CharCase = TFieldCharCase::fccLower;
        else if (charCase == "upper")
            field.CharCase = TFieldCharCase::fccUpper;
        else if (!charCase.empty())
            throw TDefinitionError(section, "CharCase", "'" + charCase + "' is neither Lower nor Upper");
        field.MinValue.Set(reader.Text(section, "Min"));
        field.MaxValue.Set(reader.Text(section, "Max"));
        field.DefaultValue.Set(reader.Text(section, "Default"));
        field.FieldDescription.Set(reader.Text(section, "Description"));
        definition.Fields.push_back(field);
    }
    // Has to follow the field loop, because the names in the key are looked up in
    // definition.Fields.
    ParseFieldList(reader, TableSection, "PrimaryKey", definition.Fields,
                   &definition.Indexes[PrimaryIndexSlot].KeyFieldNumbers);

    expected = 1;
    for (const auto& [number, section] : indexSections) {
        if (number != expected)
            throw TDefinitionError(IndexPrefix + std::to_string(expected), "", "missing");
        // Checked before Indexes is subscripted with the number below. Secondary index n goes into
        // slot n.
        if (number > MaxSecondaryIndexes)
            throw TDefinitionError(section, "", "more than 30 secondary indexes");
        ++expected;
        reader.CheckKeys(section, {"name", "fields", "unique", "descending", "caseinsensitive", "compression"});
        TIndexDescriptor& index = definition.Indexes[number];
        index.Name.Set(reader.Text(section, "Name"));
        ParseFieldList(reader, section, "Fields", definition.Fields, &index.KeyFieldNumbers);
        index.Unique = reader.Flag(section, "Unique") ? 1 : 0;
        index.Descending = reader.Flag(section, "Descending") ? 1 : 0;
        index.CaseInsensitive = reader.Flag(section, "CaseInsensitive") ? 1 : 0;
        index.Compression = static_cast<uint8_t>(reader.Number(section, "Compression", 0, 0, 3));
        // Overwritten on each pass; as the numbers have no gaps, the last one is also the count.
        definition.IndexCount = static_cast<uint8_t>(number);
    }
    if (hasText) {
        reader.CheckKeys(TextIndexSection, {"fields", "stopwords"});
        ParseFieldList(reader, TextIndexSection, "Fields", definition.Fields,
                       &definition.Indexes[TextIndexSlot].KeyFieldNumbers);
        std::string words = reader.Text(TextIndexSection, "StopWords");
        // A missing or blank list leaves definition.StopWords as it was constructed; otherwise the
        // words given here replace it.
        if (!TrimBlanks(words).empty()) {
            std::vector<std::string> list;
            while (!TrimBlanks(words).empty())
                list.push_back(TrimBlanks(CutAtSeparator(words, ",")));
            definition.StopWords = list;
        }
    }
    return definition;
}

} // namespace tarnctl
