// The remote branches of record locks, buffer flushes, refreshing and the
// auto-increment switch. The server holds the real record locks; the shared
// table only marks them for the cursors of this process.
#include "isam/base/EngineErrors.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

namespace tarn {

namespace {

constexpr int16_t RequestFlushBuffers = 31;
constexpr int16_t RequestRefresh = 33;
constexpr int16_t RequestWriteUnlockRecord = 42;
constexpr int16_t RequestSuppressAutoInc = 61;

} // namespace

// Sends no request: only the shared table's mark and this cursor's LockedRecord change here.
void TDataCursor::RemoteLockRecord(int32_t recordNo)
{
    if (recordNo == 0)
        recordNo = CurrentRecordId;
    // At either end the current record cannot be locked, whether asked for by 0 or by its own
    // number; another positive number still passes.
    if (recordNo <= 0 || (recordNo == CurrentRecordId && (Bof || Eof)))
        RaiseCursorError(TARN_NOCURRREC);
    // Locking again is harmless only while both agree: this cursor took the lock last and the
    // table still shows the mark.
    if (recordNo == LockedRecord && Table->IsRecordLocked(recordNo))
        return;
    if (Table->IsRecordLocked(recordNo) && !Table->IsRecordHeldBack(recordNo))
        RaiseCursorError(TARN_RECLOCKFAILED);
    Table->LockRecord(recordNo);
    // Holds one number only: after locking 5 and then 8 it is 8, and nothing here takes back the
    // mark on 5.
    LockedRecord = recordNo;
}

void TDataCursor::RemoteUnlockRecord(int32_t recordNo)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestWriteUnlockRecord, RemoteHandle);
    // Goes out as given, 0 included; 0 becomes the current record only for the local mark below,
    // which stays if the server reports an error.
    session.AddRequestValue<int32_t>(recordNo);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    if (recordNo == 0)
        recordNo = CurrentRecordId;
    Table->UnlockRecord(recordNo);
    if (recordNo == LockedRecord)
        LockedRecord = 0;
}

void TDataCursor::RemoteFlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged, bool blobChanged)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestFlushBuffers, RemoteHandle);
    // The flags carry no names in the request, so their order here is the order the server reads.
    for (const bool flag : {force, trim, dataChanged, indexChanged, blobChanged})
        session.AddRequestValue<uint8_t>(flag ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

void TDataCursor::RemoteRefresh()
{
    BeginPositionRequest(RequestRefresh);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    ReadPositionReply();
}

void TDataCursor::RemoteSuppressAutoInc()
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestSuppressAutoInc, RemoteHandle);
    // The caller has already set the new value, which is why a failure flips it back.
    session.AddRequestValue<uint8_t>(SuppressAutoInc ? 1 : 0);
    FinishRequest();
    try {
        SendRequest();
        CheckReplyError();
    } catch (...) {
        // The switch stays as the server has it.
        SuppressAutoInc = !SuppressAutoInc;
        throw;
    }
}

} // namespace tarn
