// The test server's table maintenance, index, flush, refresh, auto-increment
// and text-rule requests, carried out on the session's local engine cursor;
// optimise progress and restructure progress and losses go to the client as
// callbacks while the engine runs.
#pragma once

#include "support/TarnTestServer.h"

#include <functional>

namespace tarn {
class TDataCursor;
}

namespace tavix::test {

// Sends a callback of the kind with its items; when answered, waits for the
// client's answer and gives its items.
using TarnCallBack = std::function<std::vector<uint8_t>(int16_t kind, const std::vector<uint8_t>& items,
                                                        bool answered)>;

// Reads the request's items after the cursor handle and writes the reply's;
// false for a request that is not one of these.
bool ServeTableRequest(tarn::TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out,
                       int64_t version, const TarnCallBack& callBack);

} // namespace tavix::test
