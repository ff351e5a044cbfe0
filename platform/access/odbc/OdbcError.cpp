// The ODBC error's message from its records.
#include "platform/access/odbc/OdbcError.h"

namespace tavix::access::odbc {

namespace {

// Turns the diagnostic records of a failed call into an exception; an empty list gives a fixed
// message, an empty state and code 0.
std::string FirstMessage(const std::vector<TOdbcDiagRecord>& records)
{
    return records.empty() ? std::string("The ODBC call failed without a diagnostic record") : records[0].Message;
}

} // namespace

// The base is initialised before records_, so the first record is read before the vector is moved.
EODBCError::EODBCError(std::vector<TOdbcDiagRecord> records, const std::source_location& where)
    : ESqlError(FirstMessage(records), records.empty() ? std::string() : records[0].SqlState,
                records.empty() ? 0 : records[0].NativeError, where),
      records_(std::move(records))
{
}

} // namespace tavix::access::odbc
