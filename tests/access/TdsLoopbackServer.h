// The loopback TDS server the FreeTDS binding is tested against: started
// once per test process on a free port of 127.0.0.1 with a generated
// password, backed by an SQLite file in a folder of its own, and stopped
// when the process ends.
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <string>

namespace tavix::test {

class TdsLoopbackServer {
public:
    // The process's server, started on first use.
    static TdsLoopbackServer& Instance();
    ~TdsLoopbackServer();

    // The settings that log in.
    tavix::access::TConnectionParams Params() const;
    // The SQLite file behind the server, for an independent reader.
    const std::string& DatabaseFile() const { return databaseFile_; }

private:
    TdsLoopbackServer();

    std::string folder_;
    std::string databaseFile_;
    std::string password_;
    int port_ = 0;
    int pid_ = -1;
    int input_ = -1; // the server's stdin: closing it stops the server
};

} // namespace tavix::test
