// The settings the connection-string windows edit: provider, data source,
// user and password, read from a connection string through their synonyms
// and written back with the synonyms dropped and empty settings removed.
#pragma once

#include "platform/access/ado/ConnectionString.h"

#include <string>

namespace tavix::access::ado {

struct TConnectionFields {
    std::string Provider;
    std::string DataSource; // "Data Source", or the ODBC data source name
    std::string UserName;
    std::string Password;
};

// The fields of a string; "DSN", "UID" and "PWD" stand in for a missing
// "Data Source", "User ID" and "Password".
TConnectionFields ConnectionFieldsOf(const TConnectionString& text);

// Sets the key to the value, or removes it when the value is empty.
void PutValue(TConnectionString& text, const std::string& key, const std::string& value);

// Writes the fields into the string under their own keys, dropping the
// synonyms; other keys are kept as they stand.
void PutConnectionFields(TConnectionString& text, const TConnectionFields& fields);

} // namespace tavix::access::ado
