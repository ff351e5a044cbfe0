// The Firebird binding's public face: connecting, the connection's own
// transaction control, the dialect's name rules and the soname of the
// client library it loads (changeable so a test can name a missing one).
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <memory>

namespace tavix::access::fb {

// A Firebird connection runs every statement in a transaction. Outside an
// explicit one each statement commits when it ends (a query when its rows
// are read or it is closed); StartTransaction holds the commits until
// Commit or Rollback.
class TFbConnection : public TSqlConnection {
public:
    using TSqlConnection::TSqlConnection;
    virtual int SqlDialect() const = 0;
    bool HasTransactions() const override { return true; }
    bool InTransaction() const override = 0;
    void StartTransaction() override = 0;
    void Commit() override = 0;
    void Rollback() override = 0;
};

// Loads libfbclient.so.2 on first use; raises EClientLibraryError when it
// cannot, EIBError with the server's message when the login fails. The
// database is "host/port:path" when params name a host, else as given;
// the character set is UTF8 and the SQL dialect params.SqlDialect.
std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params);
void SetClientLibrary(const std::string& soname);
std::string ClientLibrary();

// Whether dialect 1 can write the name: a plain upper-case identifier.
bool IsPlainIdentifier(const std::string& name);

} // namespace tavix::access::fb
