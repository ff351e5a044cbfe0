// The cursor's side of the remote exchange: requests built in the session's
// buffers with the position prefix, the reply loop that serves the server's
// callbacks (password, callback filter, progress, data lost; the log and
// other progress kinds are read and ignored), and the kept read-ahead reply
// that lets one next or prior exchange serve several fetches.
#include "isam/engine/DataCursor.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int16_t RequestGetNextRecord = 26;
constexpr int16_t RequestGetPriorRecord = 27;
constexpr int16_t CallbackPassword = 0;
constexpr int16_t CallbackFilter = 1;
constexpr int16_t CallbackPercent = 6;
constexpr int16_t CallbackRestructurePercent = 7;
constexpr int16_t CallbackDataLost = 8;
constexpr size_t ReadAheadStep = 32768;

// Clone, flush, lock queries, unlock, semaphores, the auto-increment switch,
// blob and filter requests, callback answers, buffer loads and text-index
// parameters.
constexpr int16_t KeepList[] = {17, 31, 32, 38, 39, 41, 42, 43, 44, 45, 61, 62, 63, 64, 65, 66,
                                67, 68, 69, 70, 75, 83, 84, 85, 120};

} // namespace

// SendRequest asks this before noting a request's code. A code on the list leaves the noted one
// alone, so a fetched block goes on serving after, say, a blob request. The two fetch codes, 26
// and 27, are not on the list and are therefore noted.
bool TDataCursor::KeepsReadAhead(int16_t code)
{
    return std::find(std::begin(KeepList), std::end(KeepList), code) != std::end(KeepList);
}

void TDataCursor::EnsureConnected() { Directory.Session().EnsureConnected(); }
void TDataCursor::SetRequestCode(int16_t code) { Directory.Session().SetRequestCode(code); }
void TDataCursor::BeginRequest() { Directory.Session().BeginRequest(); }
void TDataCursor::AddRequestItem(const void* bytes, int32_t length)
{
    Directory.Session().AddRequestItem(bytes, length);
}
void TDataCursor::FinishRequest() { Directory.Session().FinishRequest(); }
void TDataCursor::CheckReplyError() { Directory.Session().CheckReplyError(); }
int16_t TDataCursor::GetReplyCode() const { return Directory.Session().GetReplyCode(); }

int32_t TDataCursor::ReadReplyItem(void* buffer, int32_t capacity)
{
    return Directory.Session().ReadReplyItem(buffer, capacity);
}

// The items go out in a fixed order: handle, key, Bof, Eof. The key item has the full key size, or
// 4 bytes while the cursor is not open. A shorter CurrentKey is padded with zeros and a longer one
// is cut.
void TDataCursor::AddPositionPrefix()
{
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(RemoteHandle);
    const size_t keySize = Opened && Table ? GetKeySize() : 4;
    std::vector<uint8_t> key(keySize, 0);
    std::copy_n(CurrentKey.begin(), std::min(keySize, CurrentKey.size()), key.begin());
    session.AddRequestItem(key.data(), static_cast<int32_t>(key.size()));
    session.AddRequestValue<uint8_t>(Bof ? 1 : 0);
    session.AddRequestValue<uint8_t>(Eof ? 1 : 0);
}

// Nothing is sent yet: the request stays open after the prefix, so the caller can add its own
// items before finishing and sending it.
void TDataCursor::BeginPositionRequest(int16_t code)
{
    EnsureConnected();
    SetRequestCode(code);
    BeginRequest();
    AddPositionPrefix();
}

// Writing and receiving sit in one callable, so a repeated exchange goes through both again,
// callbacks included.
void TDataCursor::SendRequest()
{
    TDataSession& session = Directory.Session();
    session.ExchangeWithRetry([&] {
        session.WriteRequest();
        // Noting the new code retires the kept block without touching its bytes. After a next
        // fetch (26), request 31 leaves 26 noted and the block usable; request 30 replaces it, and
        // NeedsFetch(26) then returns true even with items left.
        if (!KeepsReadAhead(session.GetRequestCode())) {
            LastRequestHeader.fill(0);
            const int16_t code = session.GetRequestCode();
            std::memcpy(LastRequestHeader.data() + 4, &code, 2);
        }
        ReceiveReply();
    });
}

// Returns with the session holding the first reply that is not a callback. An error code in that
// reply is not raised here; CheckReplyError is a separate step for the caller.
void TDataCursor::ReceiveReply()
{
    TDataSession& session = Directory.Session();
    for (;;) {
        session.ReadReply();
        if (session.GetReplyCode() != TARN_REMOTECALLBACK)
            return;
        ServeCallback(session.ReadReplyValue<int16_t>());
    }
}

// Kinds that break out of the switch send an answer; kinds that return send none. Items must be
// read in the order they arrive, even when their values are dropped.
void TDataCursor::ServeCallback(int16_t kind)
{
    TDataSession& session = Directory.Session();
    std::vector<uint8_t> answer;
    // Each answer is an item of its own, a 4-byte length of 1 and then the value, so the two
    // data-lost answers make ten bytes.
    auto answerByte = [&](uint8_t value) {
        const int32_t length = 1;
        const auto* p = reinterpret_cast<const uint8_t*>(&length);
        answer.insert(answer.end(), p, p + 4);
        answer.push_back(value);
    };
    switch (kind) {
    case CallbackPassword:
        answerByte(AskPassword() ? 1 : 0);
        break;
    case CallbackFilter: {
        // The first callback filter decides alone. If there is none, or it has no function set,
        // the record is left unread and the answer is 0, which rejects it.
        const auto found = std::find_if(Filters.begin(), Filters.end(),
                                        [](const auto& filter) { return filter->IsCallback != 0; });
        bool keep = false;
        if (found != Filters.end() && (*found)->Callback) {
            // A record larger than the cursor's record buffer cannot be
            // this table's.
            std::vector<uint8_t> record(std::max<uint32_t>(RecordBufferSize, 1), 0);
            session.ReadReplyItem(record.data(), static_cast<int32_t>(RecordBufferSize));
            const int32_t number = session.ReadReplyValue<int32_t>();
            keep = (*found)->Callback((*found)->CallbackOwner, *this, record.data(), number);
        }
        answerByte(keep ? 1 : 0);
        break;
    }
    case CallbackPercent: {
        const int16_t percent = session.ReadReplyValue<int16_t>();
        if (OptimizeProgressHandler.Code)
            OptimizeProgressHandler.Code(OptimizeProgressHandler.Owner, percent);
        return;
    }
    case CallbackDataLost: {
        uint8_t kindBytes[4] = {};
        const int32_t kindLength = session.ReadReplyItem(kindBytes, sizeof kindBytes);
        // Zeroed first because the item may hold fewer than four bytes; the bytes not sent then
        // stay zero.
        int32_t lossKind = 0;
        std::memcpy(&lossKind, kindBytes, static_cast<size_t>(kindLength));
        const std::string text = session.ReadReplyText();
        // Both flags start with the server's values and go back in the same order once the handler
        // has run.
        bool continueRun = session.ReadReplyValue<uint8_t>() != 0;
        bool stopAsking = session.ReadReplyValue<uint8_t>() != 0;
        if (DataLostHandler.Code)
            DataLostHandler.Code(DataLostHandler.Owner, static_cast<TDataLossKind>(lossKind), text, continueRun,
                                 stopAsking);
        NoteRemoteLoss(static_cast<TDataLossKind>(lossKind), text, continueRun);
        answerByte(continueRun ? 1 : 0);
        answerByte(stopAsking ? 1 : 0);
        break;
    }
    case 2:
    case 9:
        session.ReadReplyText();
        session.ReadReplyValue<int16_t>();
        return;
    case 3:
    case 10:
        session.ReadReplyText();
        return;
    case CallbackRestructurePercent: {
        const int16_t percent = session.ReadReplyValue<int16_t>();
        DoRestructureProgress(percent);
        return;
    }
    case 4:
    case 5:
    case 15:
    case 16:
        session.ReadReplyValue<int16_t>();
        return;
    default:
        // A kind this client does not know: the server expects nothing of it
        // that the client could give, and its items are not read.
        return;
    }
    session.WriteCallbackAnswer(answer);
}

// The read-ahead reply.

void TDataCursor::SaveReadAheadReply()
{
    TDataSession& session = Directory.Session();
    const size_t length = static_cast<size_t>(session.ReplyLength());
    if (ReadAheadBuffer.size() < length)
        ReadAheadBuffer.resize((length + ReadAheadStep - 1) / ReadAheadStep * ReadAheadStep, 0);
    std::memcpy(ReadAheadBuffer.data(), session.ReplyBytes(), length);
    std::memcpy(ReadAheadHeader.data(), session.ReplyBytes(), ReadAheadHeader.size());
    ReadAheadPos = RemoteHeaderSize;
}

// The header's first four bytes hold the reply's full length, header included, and the position
// counts from the same start: 100 in all at position 60 leaves 40. Position 0 means no reply has
// been kept.
int32_t TDataCursor::BufferedBytesLeft() const
{
    int32_t total;
    std::memcpy(&total, ReadAheadHeader.data(), 4);
    return ReadAheadPos == 0 ? 0 : total - ReadAheadPos;
}

// An item is a 4-byte length followed by its bytes. With 10 bytes left a length of 6 passes and 7
// raises the error. The position moves only after the checks, and an empty item returns 0 with the
// buffer untouched.
int32_t TDataCursor::ReadBufferedItem(void* buffer, int32_t capacity)
{
    const int32_t left = BufferedBytesLeft();
    // Stays -1 when not even a length fits in what is left, so the check below raises the error.
    int32_t length = -1;
    if (left >= 4)
        std::memcpy(&length, ReadAheadBuffer.data() + ReadAheadPos, 4);
    if (length < 0 || length > left - 4 || length > capacity)
        RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = Directory.Session().GetServerText()});
    if (length > 0)
        std::memcpy(buffer, ReadAheadBuffer.data() + ReadAheadPos + 4, static_cast<size_t>(length));
    ReadAheadPos += 4 + length;
    return length;
}

// Needs no capacity, so it can pass an item too large for the caller's buffer.
void TDataCursor::SkipBufferedItem()
{
    const int32_t left = BufferedBytesLeft();
    int32_t length = -1;
    if (left >= 4)
        std::memcpy(&length, ReadAheadBuffer.data() + ReadAheadPos, 4);
    if (length < 0 || length > left - 4)
        RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = Directory.Session().GetServerText()});
    ReadAheadPos += 4 + length;
}

// The kept block serves only the direction it was fetched for: a prior (27) after a next (26)
// needs a new exchange even with items left. Codes other than these two always need one.
bool TDataCursor::NeedsFetch(int16_t code) const
{
    int16_t last;
    std::memcpy(&last, LastRequestHeader.data() + 4, 2);
    const bool fetchCode = code == RequestGetNextRecord || code == RequestGetPriorRecord;
    return !(fetchCode && BufferedBytesLeft() > 0 && last == code);
}

} // namespace tarn
