// The remote branches of table maintenance through a closed cursor: the
// server rewrites the table; its progress callbacks reach the cursor's
// handler while the reply is awaited.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

namespace tarn {

namespace {

constexpr int16_t RequestOptimizeTable = 55;

} // namespace

void TDataCursor::RemoteOptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestOptimizeTable, RemoteHandle);
    session.AddRequestText(TableName);
    session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
    session.AddRequestText(indexName);
    session.AddRequestValue<uint8_t>(noBackup ? 1 : 0);
    session.AddRequestValue<uint8_t>(progressWanted ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

} // namespace tarn
