// The test server's cursor requests, carried out on a local engine cursor.
#pragma once

#include "support/TarnTestServer.h"

namespace tarn {
class TDataCursor;
}

namespace tavix::test {

// Reads the request's items after the cursor handle and writes the reply's;
// false for a request this server does not serve. Engine errors pass on as
// error replies; a request it cannot read raises runtime_error.
// The position items of a reply.
void PositionItemsOf(tarn::TDataCursor& cursor, TarnFrameItems& out);
// Goes where the client's position prefix says.
void FollowPositionPrefix(tarn::TDataCursor& cursor, TarnItemReader& in);
// The reply items of a clone after its handle; the clone's filters take the
// handles of the source's.
void CloneReplyItems(tarn::TDataCursor& source, tarn::TDataCursor& clone, TarnFrameItems& out, int64_t version);

// The open reply items of a cursor the client opens from a reply: its
// description (unless the client has it already), its position and its index.
void OpenedReplyItems(tarn::TDataCursor& cursor, TarnFrameItems& out, int64_t version, bool description = true);

bool ServeCursorRequest(tarn::TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out,
                        int64_t version);

} // namespace tavix::test
