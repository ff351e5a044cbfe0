// The MS SQL and Sybase binding's public face: connecting, and the soname
// of the client library it loads (changeable so a test can name a missing
// one).
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <memory>

namespace tavix::access::tds {

// MS SQL servers speak TDS 7 and take values through sp_executesql; Sybase
// servers speak TDS 5, which has no such procedure: statements with values
// are refused there.
enum class TTdsServer { MsSql, Sybase };

// Loads libsybdb.so.5 on first use; raises EClientLibraryError when it
// cannot, ESqlError with the server's (or the library's) message when the
// login fails or does not finish within the connect timeout.
std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params, TTdsServer server = TTdsServer::MsSql);
void SetClientLibrary(const std::string& soname);
std::string ClientLibrary();

} // namespace tavix::access::tds
