// The Oracle binding's public face: connecting to a net service name, the
// connection's transaction control, statements that take the type code of
// each bound variable, and the sonames of the client library it tries.
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::oci {

// Statements run inside the session's transaction: nothing commits until
// Commit (or a DDL statement, which the server commits itself).
class TOciConnection : public TSqlConnection {
public:
    using TSqlConnection::TSqlConnection;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
};

// A statement whose variables are bound by name with an external type code
// (the codes of the query variables' type list); a variable without a code
// is bound by the type of its value.
class TOciStatement : public TSqlStatement {
public:
    // name without the colon, any case.
    virtual void SetParamType(const std::string& name, int typeCode) = 0;

protected:
    using TSqlStatement::TSqlStatement;
};

// params.Database is the net service name (empty: the local default),
// params.User and params.Password the login. Loads the first client library
// of ClientLibraries() that the dynamic linker finds on first use; raises
// EClientLibraryError naming every soname tried when none loads, ESqlError
// with the server's message (never the password) when the login fails.
std::shared_ptr<TOciConnection> Connect(const TConnectionParams& params);

// The sonames tried, newest client first.
const std::vector<std::string>& DefaultClientLibraries();
// Replaces the list (tests name missing ones); a library already loaded
// stays in use by the connections made with it, the next connect loads anew.
void SetClientLibraries(std::vector<std::string> sonames);
std::vector<std::string> ClientLibraries();

} // namespace tavix::access::oci
