// The registry store on top of IniFile. Keys are case-insensitive as in the
// registry because section names are; a key exists when its section does or
// when a key below it does, so creating "A\B\C" brings "A" and "A\B" along.
#include "platform/sys/Registry.h"

#include "platform/sys/ProgramFolder.h"

#include <cstdio>
#include <vector>

namespace tavix::sys {

namespace {

// Keeps registry keys as sections of a profile file and their values as typed text in those
// sections. SectionFor turns a key into a section name such as "HKEY_USERS\A\B", and
// SectionTreeExists decides whether that key is there. OpenKey and OpenKeyReadOnly record the open
// path and its mode, which CurrentSection and CheckWritable use for the value methods. A value can
// therefore be read or written only after a key is opened. The prefix of the stored text tells
// strings from integers.
constexpr const char* kStringPrefix = "sz:";
constexpr const char* kIntegerPrefix = "dword:";
constexpr const char* kDefaultValueName = "@";

std::string RootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    }
    throw ERegistryException("Invalid root key");
}

// "a\\b\" -> "a\b": empty parts of a path carry no meaning.
std::string NormalPath(const std::string& path)
{
    std::string normal;
    std::size_t start = 0;
    // The bound includes the size itself, where the part found is empty and the loop then ends.
    // "\A\\B\" gives "A\B".
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (!normal.empty())
                normal += '\\';
            normal += path.substr(start, end - start);
        }
        start = end + 1;
    }
    return normal;
}

// The unnamed default value is stored under "@". A caller's own "@" is refused, since it would
// otherwise land on the same entry as the empty name.
std::string StoredName(const std::string& name)
{
    if (name == kDefaultValueName)
        throw ERegistryException("Invalid value name '" + name + "'");
    return name.empty() ? kDefaultValueName : name;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The caller must have checked the integer prefix, because it is cut off here by length alone.
bool ParseInteger(const std::string& stored, int32_t& value)
{
    std::string digits = stored.substr(std::char_traits<char>::length(kIntegerPrefix));
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // At most eight checked hex digits reach this point, so stoul cannot fail and the number fits
    // 32 bits. "ffffffff" gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
    return true;
}

} // namespace

// The folder is looked up once, here; a later SetProgramFolder does not move a store that is
// already built. ProgramFolder ends with a slash, so the file name is simply appended.
Registry::Registry() : Registry(ProgramFolder() + RegistryFileName) {}

Registry::Registry(const std::string& storeFileName)
    : store_(std::make_unique<IniFile>(storeFileName))
{
}

void Registry::SetRootKey(HKEY rootKey)
{
    // Called only for its exception: an unknown root is refused before the open key is closed, so
    // a failed call changes nothing.
    RootName(rootKey);
    CloseKey();
    rootKey_ = rootKey;
}

// A key with a leading backslash starts at the root, any other below the open key, or at the root
// when none is open. With "A\B" open, "C" means "A\B\C" and "\C" means "C"; an empty key means the
// open key itself.
std::string Registry::SectionFor(const std::string& key, std::string* path) const
{
    bool relative = key.empty() || key.front() != '\\';
    std::string full = NormalPath(relative && open_ ? currentPath_ + "\\" + key : key);
    if (path != nullptr)
        *path = full;
    return full.empty() ? RootName(rootKey_) : RootName(rootKey_) + "\\" + full;
}

std::string Registry::CurrentSection() const
{
    return currentPath_.empty() ? RootName(rootKey_) : RootName(rootKey_) + "\\" + currentPath_;
}

bool Registry::SectionTreeExists(const std::string& section) const
{
    // The root keys always exist.
    if (section.find('\\') == std::string::npos)
        return true;
    for (const std::string& name : store_->ReadSections()) {
        if (name.size() < section.size())
            continue;
        // A longer name counts only when a backslash follows the prefix, so "HKEY_USERS\AB" does
        // not make "HKEY_USERS\A" exist, while "HKEY_USERS\A\B" does.
        if (name.size() > section.size() && name[section.size()] != '\\')
            continue;
        if (SameIniName(name.substr(0, section.size()), section))
            return true;
    }
    return false;
}

bool Registry::OpenKey(const std::string& key, bool canCreate)
{
    std::string path;
    std::string section = SectionFor(key, &path);
    // A key known only through a key below it passes this test, so it is opened without a section
    // of its own being added.
    if (!SectionTreeExists(section)) {
        if (!canCreate)
            return false;
        try {
            store_->CreateSection(section);
        } catch (const Exception& e) {
            throw ERegistryException("Failed to create key '" + key + "': " + e.Message());
        }
    }
    // The state changes only after the key was found or created. On a false result or an exception
    // the key opened before stays open.
    open_ = true;
    readOnly_ = false;
    currentPath_ = path;
    return true;
}

bool Registry::OpenKeyReadOnly(const std::string& key)
{
    std::string path;
    if (!SectionTreeExists(SectionFor(key, &path)))
        return false;
    open_ = true;
    readOnly_ = true;
    currentPath_ = path;
    return true;
}

void Registry::CloseKey()
{
    open_ = false;
    readOnly_ = false;
    currentPath_.clear();
}

bool Registry::KeyExists(const std::string& key) const
{
    return SectionTreeExists(SectionFor(key, nullptr));
}

bool Registry::DeleteKey(const std::string& key)
{
    std::string section = SectionFor(key, nullptr);
    // A section name without a backslash is a root key, which cannot be deleted.
    if (section.find('\\') == std::string::npos || !SectionTreeExists(section))
        return false;
    std::vector<std::string> doomed;
    for (const std::string& name : store_->ReadSections()) {
        bool below = name.size() > section.size() && name[section.size()] == '\\';
        // Takes the key's own section and those of all keys below it, since any one left over
        // would keep the key in existence.
        if ((name.size() == section.size() || below) &&
            SameIniName(name.substr(0, section.size()), section))
            doomed.push_back(name);
    }
    for (const std::string& name : doomed)
        store_->EraseSection(name);
    return true;
}

bool Registry::ValueExists(const std::string& name) const
{
    // The test for "@" must come before StoredName, which would raise for that name; here the
    // answer is simply false.
    return open_ && name != kDefaultValueName &&
           store_->ValueExists(CurrentSection(), StoredName(name));
}

bool Registry::DeleteValue(const std::string& name)
{
    // A closed or read-only key raises even when the value does not exist; false means only that a
    // writable key has no such value.
    CheckWritable(name);
    if (!ValueExists(name))
        return false;
    store_->DeleteKey(CurrentSection(), StoredName(name));
    return true;
}

// A missing value or a closed key gives an empty text, while an integer raises. Text with neither
// prefix is returned as it stands.
std::string Registry::ReadString(const std::string& name) const
{
    if (!ValueExists(name))
        return {};
    std::string stored = store_->ReadString(CurrentSection(), StoredName(name), "");
    if (StartsWith(stored, kIntegerPrefix))
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (StartsWith(stored, kStringPrefix))
        return stored.substr(std::char_traits<char>::length(kStringPrefix));
    return stored;
}

void Registry::WriteString(const std::string& name, const std::string& value)
{
    CheckWritable(name);
    // The store keeps neither line breaks nor blanks at the end of a value.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        (!value.empty() && (value.back() == ' ' || value.back() == '\t')))
        throw ERegistryException("Failed to set data for '" + name +
                                 "': the text cannot be stored");
    try {
        // The prefix goes before every text, so "dword:1" is stored as "sz:dword:1" and reads back
        // as a string. It also shields leading blanks from the trimming of the profile file, which
        // is why only trailing ones are refused above.
        store_->WriteString(CurrentSection(), StoredName(name), kStringPrefix + value);
    } catch (const Exception& e) {
        throw ERegistryException("Failed to set data for '" + name + "': " + e.Message());
    }
}

int32_t Registry::ReadInteger(const std::string& name) const
{
    // Unlike ReadString, a missing value raises here, because no integer could stand for "not
    // there".
    if (!ValueExists(name))
        throw ERegistryException("Failed to get data for '" + name + "'");
    std::string stored = store_->ReadString(CurrentSection(), StoredName(name), "");
    int32_t value = 0;
    if (!StartsWith(stored, kIntegerPrefix) || !ParseInteger(stored, value))
        throw ERegistryException("Invalid data type for '" + name + "'");
    return value;
}

void Registry::WriteInteger(const std::string& name, int32_t value)
{
    CheckWritable(name);
    char digits[16];
    // The cast keeps the bit pattern, so -1 is stored as "dword:ffffffff" and 255 as
    // "dword:000000ff". Eight digits and the terminator fit the buffer.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<uint32_t>(value));
    try {
        store_->WriteString(CurrentSection(), StoredName(name), kIntegerPrefix + std::string(digits));
    } catch (const Exception& e) {
        throw ERegistryException("Failed to set data for '" + name + "': " + e.Message());
    }
}

void Registry::CheckWritable(const std::string& name) const
{
    if (!open_ || readOnly_)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

} // namespace tavix::sys
