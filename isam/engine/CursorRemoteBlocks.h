// Remote branches of record blocks, record copies and moving to another
// cursor's record, kept apart from the cursor's class declaration.
#pragma once

#include <cstdint>

namespace tarn {

class TDataCursor;

int16_t RemoteReadRecordBlock(TDataCursor& cursor, int32_t& count, uint8_t* buffer);
int16_t RemoteCloneCurRecord(TDataCursor& cursor, uint8_t* buffer);
int16_t RemoteSetToCursor(TDataCursor& cursor, TDataCursor& other);

} // namespace tarn
