// Reading and writing aliases through the INI file class.

#include "platform/access/bde/AliasFile.h"

#include "platform/access/bde/DbfFile.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"

#include <algorithm>
#include <cctype>

namespace tavix::access::bde {
namespace {

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Ignores the case of Type. An empty result means that no server binding is named, which Get uses
// to reject unknown types.
std::string TAlias::DriverKind() const {
    std::string t = Upper(Type);
    if (t == "PGSQL") return "postgresql";
    if (t == "MYSQL") return "mysql";
    if (t == "INTRBASE") return "interbase";
    if (t == "ODBC") return "odbc";
    return {};
}

std::string& TAliasFile::DefaultFileName() {
    // The program folder is asked for once, on the first call. The reference lets a caller replace
    // the name for later uses.
    static std::string name = tavix::sys::ProgramFolder() + "/aliases.ini";
    return name;
}

TAliasFile::TAliasFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::vector<std::string> TAliasFile::Names() const {
    // Each method opens its own IniFile, so the object holds only the file name and no alias data
    // between calls.
    tavix::sys::IniFile ini(fileName_);
    return ini.ReadSections();
}

bool TAliasFile::Exists(const std::string& name) const {
    tavix::sys::IniFile ini(fileName_);
    return ini.SectionExists(name);
}

TAlias TAliasFile::Get(const std::string& name) const {
    tavix::sys::IniFile ini(fileName_);
    if (!ini.SectionExists(name))
        throw EDbfError("Unknown alias: " + name);
    TAlias a;
    a.Name = name;
    a.Type = Upper(ini.ReadString(name, "TYPE", "STANDARD"));
    a.Path = ini.ReadString(name, "PATH", "");
    // A section without this key reads as PARADOX, whereas Put stores DBASE when the alias leaves
    // the driver empty.
    a.DefaultDriver = Upper(ini.ReadString(name, "DEFAULT DRIVER", "PARADOX"));
    a.ServerName = ini.ReadString(name, "SERVER NAME", "");
    a.Port = ini.ReadString(name, "PORT", "");
    a.DatabaseName = ini.ReadString(name, "DATABASE NAME", "");
    a.UserName = ini.ReadString(name, "USER NAME", "");
    if (!a.IsDesktop() && a.DriverKind().empty())
        throw EDbfError("Alias " + name + " has the unknown type " + a.Type);
    return a;
}

void TAliasFile::Put(const TAlias& a) {
    tavix::sys::IniFile ini(fileName_);
    // Clears the section first, so an alias changed from desktop to server does not keep its old
    // PATH. Keys that Put does not write are lost as well.
    ini.EraseSection(a.Name);
    ini.WriteString(a.Name, "TYPE", a.Type.empty() ? "STANDARD" : Upper(a.Type));
    // An empty type was just stored as STANDARD, so it must take the desktop branch too.
    if (a.IsDesktop() || a.Type.empty()) {
        ini.WriteString(a.Name, "PATH", a.Path);
        ini.WriteString(a.Name, "DEFAULT DRIVER", a.DefaultDriver.empty() ? "DBASE" : Upper(a.DefaultDriver));
    } else {
        ini.WriteString(a.Name, "SERVER NAME", a.ServerName);
        ini.WriteString(a.Name, "PORT", a.Port);
        ini.WriteString(a.Name, "DATABASE NAME", a.DatabaseName);
        ini.WriteString(a.Name, "USER NAME", a.UserName);
    }
}

std::vector<std::pair<std::string, std::string>> TAliasFile::Params(const std::string& name) const {
    tavix::sys::IniFile ini(fileName_);
    std::vector<std::pair<std::string, std::string>> params;
    // Returns the stored values as they are, without the defaults, upper-casing or type check that
    // Get applies.
    for (const std::string& key : ini.ReadSection(name))
        params.emplace_back(key, ini.ReadString(name, key, ""));
    return params;
}

void TAliasFile::Remove(const std::string& name) {
    tavix::sys::IniFile ini(fileName_);
    ini.EraseSection(name);
}

} // namespace tavix::access::bde
