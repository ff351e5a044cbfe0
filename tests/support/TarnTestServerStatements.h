// The test server's statement requests, carried out by local statements on
// the session's directories.
#pragma once

#include "isam/sql/QueryStatement.h"
#include "support/TarnTestServer.h"

#include <functional>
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

// Writes a callback frame of these items to the client while a request runs.
using TarnAnnounce = std::function<void(const std::vector<uint8_t>&)>;

// Serves CREATESTMT .. FREESTMT; false for any other request. A SELECT's
// result goes out (with the prepare reply from 30900, else with the execute
// reply) as a clone of the statement's result cursor kept among the
// session's cursors; each statement of a text after the first is announced
// through `announce` (callback 13, with its result from 30900). Engine
// errors pass on as error replies; a request it cannot read raises
// runtime_error.
bool ServeStatementRequest(const std::map<int32_t, tarn::TDataDirectory*>& directories,
                           std::map<int32_t, std::unique_ptr<tarn::TDataCursor>>& cursors,
                           TarnServerStatements& statements, int32_t& nextHandle, int16_t code, TarnItemReader& in,
                           TarnFrameItems& out, int64_t version, const TarnAnnounce& announce);

} // namespace tavix::test
