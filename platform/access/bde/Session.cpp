// Session names and opening a database from an alias or a folder.

#include "platform/access/bde/Session.h"

#include "platform/access/Drivers.h"
#include "platform/access/bde/DbfFile.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

namespace tavix::access::bde {
namespace {

// Function-local statics are built on first use, so a session constructed during another unit's
// static initialisation still finds the lock and the set ready.
std::mutex& NamesLock() { static std::mutex m; return m; }
std::set<std::string>& Names() { static std::set<std::string> s; return s; }
std::atomic<int> connectedDatabases{0};

} // namespace

// The lock covers both the search and the insert, so two threads cannot take the same name. The
// mutex is not recursive: the set is asked directly here because calling SessionExists would
// deadlock.
TSession::TSession(std::string name) {
    std::lock_guard<std::mutex> lock(NamesLock());
    if (name.empty()) {
        // Takes the lowest free number: with Session_1 gone and Session_2 alive, the next unnamed
        // session is Session_1 again.
        for (int n = 1;; ++n) {
            name = "Session_" + std::to_string(n);
            if (!Names().count(name))
                break;
        }
    } else if (Names().count(name)) {
        throw EDbfError("Duplicate session name: " + name);
    }
    name_ = name;
    Names().insert(name_);
}

TSession::~TSession() {
    std::lock_guard<std::mutex> lock(NamesLock());
    Names().erase(name_);
}

int TSession::SessionCount() {
    std::lock_guard<std::mutex> lock(NamesLock());
    return int(Names().size());
}

TDatabase::~TDatabase() { Close(); }

int TDatabase::ConnectedCount() { return connectedDatabases.load(); }

bool TSession::SessionExists(const std::string& name) {
    std::lock_guard<std::mutex> lock(NamesLock());
    return Names().count(name) != 0;
}

void TDatabase::Open() {
    if (connected_)
        return;
    std::string target = AliasName.empty() ? DatabaseName : AliasName;
    TAliasFile aliases(AliasFileName);
    // An explicit AliasName must be an alias. A DatabaseName is looked up as one only if no folder
    // has that name, so a folder "data" wins over an alias "data".
    if (!AliasName.empty() || (!target.empty() && aliases.Exists(target) && !std::filesystem::is_directory(target))) {
        TAlias a = aliases.Get(target);
        if (a.IsDesktop()) {
            directory_ = a.Path;
            driver_ = a.DefaultDriver;
        } else {
            TConnectionParams p;
            p.Host = a.ServerName;
            p.Port = a.Port.empty() ? 0 : std::stoi(a.Port);
            p.Database = a.DatabaseName;
            auto user = Params.find("USER NAME");
            p.User = user != Params.end() && !user->second.empty() ? user->second : a.UserName;
            auto pw = Params.find("PASSWORD");
            if (pw != Params.end())
                p.Password = pw->second;
            connection_ = OpenSqlConnection(a.DriverKind(), p);
        }
    } else {
        directory_ = target;
    }
    if (!connection_ && !std::filesystem::is_directory(directory_))
        throw EDbfError("The folder '" + directory_ + "' does not exist");
    // Set only after every check has passed, so a failed open is neither marked connected nor
    // counted.
    connected_ = true;
    ++connectedDatabases;
}

void TDatabase::Close() {
    connection_.reset();
    // The flag guards the counter: closing twice, or destroying a database that was never opened,
    // subtracts nothing.
    if (connected_)
        --connectedDatabases;
    connected_ = false;
}

} // namespace tavix::access::bde
