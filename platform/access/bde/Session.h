// Sessions and databases of the desktop-table layer: a database is an alias
// (from the alias file) or a folder path; a server alias opens through the
// binding its type names, with the password given at login.
#pragma once

#include "platform/access/bde/AliasFile.h"

#include <map>
#include <memory>
#include <string>

namespace tavix::access { class TSqlConnection; }

namespace tavix::access::bde {

class TSession {
public:
    // Names are unique in the process: an empty name gets "Session_<n>".
    explicit TSession(std::string name = {});
    ~TSession();
    const std::string& SessionName() const { return name_; }
    static bool SessionExists(const std::string& name);
    static int SessionCount();

private:
    std::string name_;
};

class TDatabase {
public:
    explicit TDatabase(TSession& session) : session_(session) {}
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;
    static int ConnectedCount();
    TSession& Session() { return session_; }

    std::string AliasName;
    std::string DatabaseName;
    std::map<std::string, std::string> Params;   // "USER NAME", "PASSWORD"
    std::string AliasFileName = TAliasFile::DefaultFileName();

    void Open();
    void Close();
    bool Connected() const { return connected_; }
    bool IsDesktop() const { return connection_ == nullptr; }
    // The folder of a desktop database.
    const std::string& Directory() const { return directory_; }
    const std::string& DefaultDriver() const { return driver_; }
    TSqlConnection* Connection() { return connection_.get(); }

private:
    TSession& session_;
    bool connected_ = false;
    std::string directory_;
    std::string driver_ = "DBASE";
    std::shared_ptr<TSqlConnection> connection_;
};

} // namespace tavix::access::bde
