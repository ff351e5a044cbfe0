// The test server's statement requests, carried out by local statements on
// the session's directories.
#pragma once

#include "isam/sql/QueryStatement.h"
#include "support/TarnTestServer.h"

#include <map>
#include <memory>

namespace tarn {
class TDataDirectory;
}

namespace tavix::test {

struct TarnServerStatement {
    std::unique_ptr<tarn::TLocalQueryStatement> Statement;
    // Given ahead of the execute by servers that take them apart.
    std::vector<tarn::TStatementParameter> Parameters;
};

struct TarnServerStatements {
    std::map<int32_t, TarnServerStatement> Items;
};

// Serves CREATESTMT .. FREESTMT; false for any other request. Engine errors
// pass on as error replies; a request it cannot read raises runtime_error.
bool ServeStatementRequest(const std::map<int32_t, tarn::TDataDirectory*>& directories,
                           TarnServerStatements& statements, int32_t& nextHandle, int16_t code, TarnItemReader& in,
                           TarnFrameItems& out, int64_t version);

} // namespace tavix::test
