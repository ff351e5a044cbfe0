// The test server's statement requests, carried out by local statements on
// the session's directories.
#pragma once

#include "isam/sql/QueryStatement.h"
#include "support/TarnTestServer.h"

#include <map>
#include <memory>

namespace tarn {
class TDataCursor;
class TDataDirectory;
}

namespace tavix::test {

struct TarnServerStatement {
    std::unique_ptr<tarn::TLocalQueryStatement> Statement;
    // Given ahead of the execute by servers that take them apart.
    std::vector<tarn::TStatementParameter> Parameters;
    // The server cursor of the last SELECT's result, 0 when none.
    int32_t ResultHandle = 0;
};

struct TarnServerStatements {
    std::map<int32_t, TarnServerStatement> Items;
};

// Serves CREATESTMT .. FREESTMT (a SELECT's result, for servers that send
// it with the execute reply, as a clone among the session's cursors); false for any other request. Engine errors
// pass on as error replies; a request it cannot read raises runtime_error.
bool ServeStatementRequest(const std::map<int32_t, tarn::TDataDirectory*>& directories,
                           std::map<int32_t, std::unique_ptr<tarn::TDataCursor>>& cursors,
                           TarnServerStatements& statements, int32_t& nextHandle, int16_t code, TarnItemReader& in,
                           TarnFrameItems& out, int64_t version);

} // namespace tavix::test
