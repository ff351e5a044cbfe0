// The alias file: an INI file in the program folder, one section per alias,
// naming either a folder of desktop tables or a server reached through a
// binding. Passwords are never stored; they come from the login.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavix::access::bde {

struct TAlias {
    std::string Name;
    std::string Type;            // "STANDARD" for desktop folders, else PGSQL, MYSQL, INTRBASE, ODBC
    std::string Path;            // desktop
    std::string DefaultDriver;   // PARADOX, DBASE or FOXPRO
    std::string ServerName, Port, DatabaseName, UserName;
    bool IsDesktop() const { return Type == "STANDARD"; }
    // The binding's driver name for a server alias ("postgresql", "mysql").
    std::string DriverKind() const;
};

class TAliasFile {
public:
    // The alias file in the program folder; tests may point it elsewhere.
    static std::string& DefaultFileName();
    explicit TAliasFile(std::string fileName = DefaultFileName());

    std::vector<std::string> Names() const;
    bool Exists(const std::string& name) const;
    TAlias Get(const std::string& name) const;   // EDbfError when absent
    // Every parameter of the alias as the file holds it, in its order;
    // none for a name that is no alias.
    std::vector<std::pair<std::string, std::string>> Params(const std::string& name) const;
    void Put(const TAlias& alias);
    void Remove(const std::string& name);

private:
    std::string fileName_;
};

} // namespace tavix::access::bde
