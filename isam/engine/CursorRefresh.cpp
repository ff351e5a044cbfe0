// Refreshing a cursor whose table's records were rewritten in place by an
// operation that bypasses the cursor (the record sort of a result table):
// the record bitmaps and counts are built again and the cursor starts over.
#include "isam/engine/DataCursor.h"

namespace tarn {

void TDataCursor::Refresh()
{
    CheckOpen();
    if (IsRemote())
        return RemoteRefresh();
    Reposition();
    SetToBegin();
}

} // namespace tarn
