// The PostgreSQL binding's public face: connecting, and the soname of the
// client library it loads (changeable so a test can name a missing one).
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <memory>

namespace tavix::access::pg {

// Loads libpq.so.5 on first use; raises EClientLibraryError when it cannot,
// ESqlError with the server's message when the login fails.
std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params);
void SetClientLibrary(const std::string& soname);
std::string ClientLibrary();

} // namespace tavix::access::pg
