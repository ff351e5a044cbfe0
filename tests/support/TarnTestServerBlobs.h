// The test server's blob requests for the servers that leave open blobs to
// the client (31100 and later), carried out on the session's local cursor.
#pragma once

#include "support/TarnTestServer.h"

#include <cstdint>
#include <vector>

namespace tarn {
class TDataCursor;
}

namespace tavix::test {

// OPENBLOB (the stored contents in place of the position items) and
// CLONECURRECORD (the copy's blob contents after the record); false for any
// other request and for older servers.
bool ServeClientBlobRequest(tarn::TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out,
                            int64_t version);

// The blob items that end APPENDRECORD and MODIFYRECORD: each changed blob's
// contents go into the cursor's open blob that the record names by handle.
void TakeBlobItems(tarn::TDataCursor& cursor, std::vector<uint8_t>& record, TarnItemReader& in, int64_t version);

} // namespace tavix::test
