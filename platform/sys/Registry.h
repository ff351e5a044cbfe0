// The registry store: the keys and values the program would keep in the
// Windows registry, held in an INI file in the program folder. Each key is a
// section named by its full path ("HKEY_CURRENT_USER\Software\...").
#pragma once

#include "platform/sys/Exception.h"
#include "platform/sys/IniFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavix::sys {

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The name of the store file in the program folder.
inline constexpr const char* RegistryFileName = "Registry.ini";

// Values are stored as "sz:<text>" (strings) and "dword:<8 hex digits>"
// (integers); a value without either prefix, as a person might write it by
// hand, reads as a string. The default value of a key (empty name) is "@".
class Registry {
public:
    // The store in ProgramFolder().
    Registry();
    // The store in the given file.
    explicit Registry(const std::string& storeFileName);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // HKEY_CURRENT_USER unless set; setting it closes the open key.
    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY rootKey);
    // The open key's path below the root, without a leading '\'; empty for
    // the root itself.
    const std::string& CurrentPath() const { return currentPath_; }

    // A key starting with '\' is taken from the root, any other from the open
    // key (or the root when none is open). Creating makes the key and the keys
    // above it. False when the key does not exist and may not be created.
    bool OpenKey(const std::string& key, bool canCreate);
    // As OpenKey without creating; writes through it raise.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key) const;
    // Deletes the key with all keys below it; false when it does not exist.
    bool DeleteKey(const std::string& key);

    // The value operations act on the open key.
    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);
    // Empty when the value is missing; raises "Invalid data type for '<name>'"
    // for an integer value.
    std::string ReadString(const std::string& name) const;
    void WriteString(const std::string& name, const std::string& value);
    // Raises "Failed to get data for '<name>'" when the value is missing and
    // "Invalid data type for '<name>'" for a string value.
    int32_t ReadInteger(const std::string& name) const;
    void WriteInteger(const std::string& name, int32_t value);

private:
    // The section of a key given as OpenKey takes it.
    std::string SectionFor(const std::string& key, std::string* path) const;
    std::string CurrentSection() const;
    bool SectionTreeExists(const std::string& section) const;
    void CheckWritable(const std::string& name) const;

    std::unique_ptr<IniFile> store_;
    HKEY rootKey_ = HKEY_CURRENT_USER;
    bool open_ = false;
    bool readOnly_ = false;
    std::string currentPath_;
};

} // namespace tavix::sys
