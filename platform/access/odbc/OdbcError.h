// The ODBC layer's error: the diagnostic records the driver manager and the
// driver gave for a failed call, each with its SQLSTATE, native code and
// message. The first record decides the error's code and message.
#pragma once

#include "platform/access/core/SqlError.h"

#include <string>
#include <vector>

namespace tavix::access::odbc {

struct TOdbcDiagRecord {
    std::string SqlState;
    int NativeError = 0;
    std::string Message;
};

class EODBCError : public ESqlError {
public:
    explicit EODBCError(std::vector<TOdbcDiagRecord> records,
                        const std::source_location& where = std::source_location::current());
    const std::vector<TOdbcDiagRecord>& Records() const { return records_; }

private:
    std::vector<TOdbcDiagRecord> records_;
};

} // namespace tavix::access::odbc
