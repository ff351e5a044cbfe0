// Folder routines, the file dialog, table names, code pages, HTML entities
// and TWideStrings.
#include "import/KVIUtils.h"

#include "import/ImpCnst.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tavix::importer {

// Holds independent helpers for paths, the file dialog, table names, code pages and entity
// decoding, plus the TWideStrings list. ForceDirectories builds on DirectoryExists and
// ExcludeTrailingDelimiter and calls itself for the parent folder. DecodeHTMLEntities scans the
// text once and leaves each reference to NumericEntity or the name table. In TWideStrings, reads
// outside the range give an empty text or 0, while writes pass through CheckIndex and throw.
bool DirectoryExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ExcludeTrailingDelimiter(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

// Works from the top down: for "/a/b/c" with just "/a" present, the recursion makes "/a/b" first
// and then "/a/b/c". The first failure ends the chain with false.
bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return true;
    std::string folder = ExcludeTrailingDelimiter(path);
    // "/" has become an empty string by now, so the root ends here without a mkdir.
    if (folder.size() < 2 || DirectoryExists(folder))
        return true;
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(folder.substr(0, slash)))
        return false;
    // EEXIST also arises when another process creates the folder after the check above. The second
    // test is needed because a plain file of that name gives the same error.
    return mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(folder));
}

std::string ReplaceChar(std::string text, char oldChar, char newChar)
{
    std::replace(text.begin(), text.end(), oldChar, newChar);
    return text;
}

bool ShowFileDialog(QWidget*, const std::string& defaultExt, const std::string& filter, bool open,
                    std::string& fileName, const std::string& title, const std::string& initialDir)
{
    // A copy is edited so that the caller's fileName stays unchanged when the dialog is cancelled.
    std::string name = fileName;
    if (!name.empty() && (name.back() == ':' || name.back() == '/'))
        name += "default";
    ui::FileRequest request;
    request.save = !open;
    request.title = QString::fromStdString(title);
    request.initialDir = QString::fromStdString(initialDir);
    request.filter = QString::fromStdString(filter);
    std::string ext = defaultExt;
    // The request takes the extension without its dot, so ".txt" is passed as "txt".
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    request.defaultExt = QString::fromStdString(ext);
    if (!name.empty())
        request.files << QString::fromStdString(name);
    if (!ui::Dialogs().ChooseFile(request) || request.files.isEmpty())
        return false;
    fileName = request.files.front().toStdString();
    return true;
}

std::string DataSetTableName(const db::TDataSet* dataSet)
{
    if (!dataSet)
        return {};
    std::string result = dataSet->PublishedTableName();
    if (result.empty()) {
        std::string sql = dataSet->PublishedSQL();
        // The search runs on the upper-case copy and the cut on the original, which keeps the
        // table's spelling: "select * from Orders o" gives "Orders". This relies on both strings
        // having the same length.
        std::string upper = sys::AnsiUpperCase(sql);
        size_t from = upper.find("FROM ");
        if (from != std::string::npos) {
            result = sql.substr(from + 5);
            result = result.substr(0, result.find_first_of(" \r\n"));
            size_t where = sys::AnsiUpperCase(result).find("WHERE ");
            if (where != std::string::npos)
                result.resize(where);
        }
    }
    // Applies to both sources of the name, so "orders.db" becomes "orders".
    size_t dot = result.find('.');
    if (dot != std::string::npos)
        result.resize(dot);
    return result;
}

int ConvertCharSet(TKVICharacterSet characterSet, int declaredCodePage, int ansiCodePage, int oemCodePage)
{
    if (declaredCodePage != 0)
        return declaredCodePage;
    return characterSet == TKVICharacterSet::csiASCII_MSDOS ? oemCodePage : ansiCodePage;
}

namespace {

// Names are stored without "&" and ";", because the decoder matches them just after the "&" and
// handles the semicolon separately.
struct NamedEntity {
    const char* name;
    char32_t code;
};

// The names the import sources use; &car; and &ret; are the line breaks some
// exporters write.
constexpr std::array<NamedEntity, 14> kNamedEntities{{
    {"brvbar", 0xA6}, {"deg", 0xB0}, {"plusmn", 0xB1}, {"para", 0xB6}, {"amp", '&'}, {"lt", '<'},
    {"gt", '>'}, {"copy", 0xA9}, {"quot", '"'}, {"apos", '\''}, {"trade", 0x2122}, {"nbsp", 0xA0},
    {"car", '\n'}, {"ret", '\r'},
}};

// Expects a character that IsHex accepts. Setting bit 0x20 folds upper case to lower, so 'B' and
// 'b' both give 11.
unsigned HexDigit(char c)
{
    return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A numeric reference at text[at] ("&#..."): its code and length, or 0.
size_t NumericEntity(const std::string& text, size_t at, char32_t& code)
{
    // The caller has already seen "&#", so scanning starts behind these two characters.
    size_t i = at + 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    size_t start = i;
    unsigned long value = 0;
    while (i < text.size() && (hex ? IsHex(text[i]) : (text[i] >= '0' && text[i] <= '9'))) {
        // Stops adding digits once the value is past the Unicode range, so a long run cannot
        // overflow; the remaining digits are still consumed.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + HexDigit(text[i]);
        ++i;
    }
    // Without a digit, as in "&#;", this is no reference, and the decoder keeps the "&" as text.
    if (i == start)
        return 0;
    if (i < text.size() && text[i] == ';')
        ++i;
    // Codes that name no character become the replacement character.
    bool invalid = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
    code = invalid ? char32_t(0xFFFD) : char32_t(value);
    return i - at;
}

} // namespace

void DecodeHTMLEntities(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Copying byte by byte keeps UTF-8 intact, as the byte of "&" does not occur inside a
        // multi-byte sequence.
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        char32_t code = 0;
        size_t length = 0;
        if (i + 1 < text.size() && text[i + 1] == '#') {
            length = NumericEntity(text, i, code);
        } else {
            // The longest name that starts here; its ";" is optional.
            size_t best = 0;
            for (const NamedEntity& entity : kNamedEntities) {
                size_t n = std::char_traits<char>::length(entity.name);
                // Matching is case-sensitive, so "&AMP;" stays as it is. For an "&" at the very
                // end, i + 1 equals the size, which compare accepts and which matches no name.
                if (n > best && text.compare(i + 1, n, entity.name) == 0) {
                    best = n;
                    code = entity.code;
                }
            }
            // Counts the "&", the name and a semicolon if there is one: "&lt;" gives 4, "&lt"
            // followed by a space gives 3.
            if (best != 0)
                length = 1 + best + (i + 1 + best < text.size() && text[i + 1 + best] == ';' ? 1 : 0);
        }
        if (length == 0) {
            out += text[i++];
            continue;
        }
        sys::AppendUtf8(out, code);
        i += length;
    }
    text = std::move(out);
}

QString TWideStrings::Get(int index) const
{
    return index >= 0 && index < Count() ? items_[size_t(index)].text : QString();
}

int32_t TWideStrings::GetObject(int index) const
{
    return index >= 0 && index < Count() ? items_[size_t(index)].object : 0;
}

// The limit is inclusive. Put passes Count() and can thus append, the others pass Count() - 1,
// which is -1 for an empty list and rejects each index.
void TWideStrings::CheckIndex(int index, int limit) const
{
    if (index < 0 || index > limit)
        throw sys::Exception(SWideStringsIndex);
}

void TWideStrings::PutObject(int index, int32_t value)
{
    CheckIndex(index, Count() - 1);
    items_[size_t(index)].object = value;
}

void TWideStrings::Put(int index, const QString& text)
{
    CheckIndex(index, Count());
    // A new item starts with object 0, while replacing a text keeps the object already stored.
    if (index == Count())
        items_.push_back({text, 0});
    else
        items_[size_t(index)].text = text;
}

void TWideStrings::Set(int index, const QString& text, int32_t value)
{
    // Put goes first because it may append the item that PutObject then needs to find.
    Put(index, text);
    PutObject(index, value);
}

void TWideStrings::Delete(int index)
{
    CheckIndex(index, Count() - 1);
    items_.erase(items_.begin() + index);
}

int TWideStrings::AddObject(const QString& text, int32_t value)
{
    items_.push_back({text, value});
    return Count() - 1;
}

void TWideStrings::Clear()
{
    // Goes from the end so that the remaining indexes stay valid, and through the virtual Delete
    // so that an override sees each removal.
    for (int i = Count() - 1; i >= 0; --i)
        Delete(i);
}

} // namespace tavix::importer
