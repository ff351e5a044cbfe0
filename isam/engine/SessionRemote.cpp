// The client side of a remote session: the frame (10-byte header, then
// items of an int32 length and their bytes), whole-payload compression, the
// exchange with its one reconnect, the session-level requests (connect
// parameters, reconnect, login, session parameters, logout) and tracing.
// Every length the server sends is checked before it is trusted.
#include "isam/engine/DataSession.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"
#include "isam/base/SystemInfo.h"
#include "isam/base/ZLibComp.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace tarn {

namespace {

// Each code is also an index into RequestNames, so 75 finds "REQUEST_CALLBACKRESPONSE" and 82
// finds "REQUEST_CONNECTPARAMS". A changed number would alter both the code sent in the header and
// the name shown in the trace.
constexpr int16_t RequestReconnect = 0;
constexpr int16_t RequestLogin = 1;
constexpr int16_t RequestLogout = 2;
constexpr int16_t RequestSessionParams = 3;
constexpr int16_t RequestConnectParams = 82;
constexpr int16_t RequestCallbackResponse = 75;
constexpr size_t BufferStep = 32768;
constexpr size_t MaxShortString = 255;
constexpr int LoginTries = 3;

// The steady clock does not move when the system time is set, so differences between two results
// are sound, but a single result is no time of day.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// These helpers copy bytes instead of casting the pointer, because frame fields need not be
// aligned: the payload length sits at offset 6. The numbers travel in the byte order of this
// machine.
void PutInt32(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }
void PutInt16(uint8_t* at, int16_t value) { std::memcpy(at, &value, 2); }
int32_t GetInt32(const uint8_t* at)
{
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Grows a buffer in steps, new bytes zeroed; it never shrinks.
void GrowBuffer(std::vector<uint8_t>& buffer, size_t needed)
{
    if (buffer.size() >= needed)
        return;
    // Rounds up to whole steps of 32768: a need of 10 gives 32768 and a need of 32769 gives 65536.
    // The vector is therefore usually larger than the frame in it, and the frame's own length has
    // to be taken from requestLength_ or from the reply header.
    buffer.resize((needed + BufferStep - 1) / BufferStep * BufferStep, 0);
}

// Indexed by request code, so the order is fixed and the empty entries must stay: they hold places
// 117 to 119 and keep "REQUEST_TEXTINDEXPARAMS" at 120. Removing one would shift every later name.
const char* const RequestNames[] = {
    "REQUEST_RECONNECT", "REQUEST_LOGIN", "REQUEST_LOGOUT", "REQUEST_SESSIONPARAMS", "REQUEST_GETTABLENAMES",
    "REQUEST_OPENDATADIR", "REQUEST_CLOSEDATADIR", "REQUEST_ADDPASSWORD", "REQUEST_DELPASSWORD",
    "REQUEST_DELALLPASSWORDS", "REQUEST_GETDBNAMES", "REQUEST_STARTTXN", "REQUEST_COMMITTXN",
    "REQUEST_ROLLBACKTXN", "REQUEST_CREATECURSOR", "REQUEST_OPENCURSOR", "REQUEST_CLOSECURSOR",
    "REQUEST_CLONECURSOR", "REQUEST_FREECURSOR", "REQUEST_SETINDEXNAME", "REQUEST_SETTOBEGIN",
    "REQUEST_SETTOEND", "REQUEST_SETTORECNO", "REQUEST_SETTOCURSOR", "REQUEST_GETCURRECORD",
    "REQUEST_CLONECURRECORD", "REQUEST_GETNEXTRECORD", "REQUEST_GETPRIORRECORD", "REQUEST_APPENDRECORD",
    "REQUEST_MODIFYRECORD", "REQUEST_DELETERECORD", "REQUEST_FLUSHBUFFERS", "REQUEST_FLUSHOSBUFFERS",
    "REQUEST_REFRESH", "REQUEST_SETTOBOOKMARK", "REQUEST_FIND", "REQUEST_SETRANGE", "REQUEST_RESETRANGE",
    "REQUEST_TABLEISLOCKED", "REQUEST_RECORDISLOCKED", "REQUEST_WRITELOCKTABLE", "REQUEST_WRITEUNLOCKTABLE",
    "REQUEST_WRITEUNLOCKRECORD", "REQUEST_LOCKSEMAPHORE", "REQUEST_UNLOCKSEMAPHORE", "REQUEST_GETDATAHEADER",
    "REQUEST_TABLEEXISTS", "REQUEST_PROGRESSCALLBACK", "REQUEST_CREATETABLE", "REQUEST_RESTRUCTURETABLE",
    "REQUEST_REPAIRTABLE", "REQUEST_UPGRADETABLE", "REQUEST_EMPTYTABLE", "REQUEST_DELETETABLE",
    "REQUEST_RENAMETABLE", "REQUEST_OPTIMIZETABLE", "REQUEST_COPYTABLE", "REQUEST_ADDPRIMARYINDEX",
    "REQUEST_ADDSECONDARYINDEX", "REQUEST_DELETEINDEX", "REQUEST_DELETEALLINDEXES", "REQUEST_SUPPRESSAUTOINC",
    "REQUEST_OPENBLOB", "REQUEST_FREEBLOB", "REQUEST_FREEALLBLOBS", "REQUEST_GETBLOB", "REQUEST_PUTBLOB",
    "REQUEST_TRUNCATEBLOB", "REQUEST_GETBLOBSIZE", "REQUEST_ADDEXPRFILTER", "REQUEST_ADDCALLBACKFILTER",
    "REQUEST_DROPFILTER", "REQUEST_ACTIVATEFILTER", "REQUEST_DEACTIVATEFILTER", "REQUEST_GETFILTEROPTIMIZELEVEL",
    "REQUEST_CALLBACKRESPONSE", "REQUEST_CREATESTMT", "REQUEST_PREPARESTMT", "REQUEST_SETSTMTPARAMS",
    "REQUEST_EXECUTESTMT", "REQUEST_FREESTMT", "REQUEST_SAVERESULT", "REQUEST_CONNECTPARAMS",
    "REQUEST_BEGINBUFFERLOAD", "REQUEST_ENDBUFFERLOAD", "REQUEST_BEGINBUFFERSAVE", "REQUEST_ENDBUFFERSAVE",
    "REQUEST_GETUSERNAMES", "REQUEST_ADDUSER", "REQUEST_MODIFYUSER", "REQUEST_DELETEUSER", "REQUEST_GETUSER",
    "REQUEST_ADDDB", "REQUEST_MODIFYDB", "REQUEST_DELETEDB", "REQUEST_GETDB", "REQUEST_GETDBUSERNAMES",
    "REQUEST_ADDDBUSER", "REQUEST_MODIFYDBUSER", "REQUEST_DELETEDBUSER", "REQUEST_GETDBUSER",
    "REQUEST_MODIFYCONFIG", "REQUEST_GETCONFIG", "REQUEST_GETLOG", "REQUEST_STARTSERVER", "REQUEST_STOPSERVER",
    "REQUEST_GETUPTIME", "REQUEST_GETMEMORYUSAGE", "REQUEST_GETMAINPORT", "REQUEST_GETADMINPORT",
    "REQUEST_GETSESSIONS", "REQUEST_GETCONNECTEDSESSIONS", "REQUEST_GETSESSIONINFO",
    "REQUEST_DISCONNECTSESSION", "REQUEST_REMOVESESSION", "REQUEST_IMPORTTABLE", "REQUEST_EXPORTTABLE", "", "",
    "", "REQUEST_TEXTINDEXPARAMS", "REQUEST_BACKUPTABLE", "REQUEST_RESTORETABLE", "REQUEST_READRECORDBLOCK",
    "REQUEST_CANCELRECORD", "REQUEST_GETMAINADDRESS", "REQUEST_GETADMINADDRESS", "REQUEST_GETSERVERNAME",
    "REQUEST_SETTORECBUF", "REQUEST_READNEXTRECORDBLOCK", "REQUEST_READPRIORRECORDBLOCK",
    "REQUEST_READFIRSTRECORDBLOCK", "REQUEST_READLASTRECORDBLOCK", "REQUEST_READABSOLUTERECORDBLOCK",
    "REQUEST_READBOOKMARKRECORDBLOCK", "REQUEST_REFRESHRECORDBLOCK", "REQUEST_ADDRECORDBLOCK",
    "REQUEST_UPDATERECORDBLOCK", "REQUEST_DELETERECORDBLOCK"};

// Requests that only read, or set something to a value the request itself
// carries: sending one twice does no harm. Cursor positioning requests
// carry the position they start from, so they belong here too.
constexpr int16_t RepeatableCodes[] = {3,  4,  10, 19, 20, 21, 22,  23,  24,  26,  27,  33,  34,  35,  38,  39, 45,
                                       46, 65, 68, 74, 123, 127, 129, 130, 131, 132, 133, 134, 135};

} // namespace

// Gives an empty text for a negative code, for one past the table and for the unnamed places in
// it, so a trace line can be built for whatever code is set.
std::string TDataSession::RequestName(int16_t code)
{
    if (code < 0 || static_cast<size_t>(code) >= std::size(RequestNames))
        return {};
    return RequestNames[code];
}

// ExchangeWithRetry asks this when a link breaks after bytes have gone out. A code absent from the
// list counts as not repeatable, so a new request is held back from a second sending until it is
// added there.
bool TDataSession::RepeatableRequest(int16_t code)
{
    return std::find(std::begin(RepeatableCodes), std::end(RepeatableCodes), code) != std::end(RepeatableCodes);
}

void TDataSession::SetRemotePassword(const std::string& password)
{
    // The old characters are overwritten before the assignment, which may release their storage or
    // leave the tail of a longer password behind.
    WipeSecret(remotePassword_.data(), remotePassword_.size());
    remotePassword_ = password;
}

// Needs both the RemoteTrace switch and a handler, and hands over at most 255 characters of the
// message.
void TDataSession::Trace(const std::string& message)
{
    if (!RemoteTrace || !traceHandler_.Code)
        return;
    try {
        traceHandler_.Code(traceHandler_.Owner, message.substr(0, MaxShortString));
    } catch (...) {
        // A failing trace must not fail the request it describes.
    }
}

int64_t TDataSession::ElapsedMs(int64_t since) const { return NowMs() - since; }

// Closes the link before raising, so connected_ is already false when a caller catches the error.
// Reconnect depends on that, since it returns at once while connected_ is set.
[[noreturn]] void TDataSession::RaiseCommLost(const std::string& reason)
{
    CloseConnection();
    RaiseEngineError(TARN_REMOTECOMMLOST, EngineErrorContext{.Server = GetServerText(), .Extra = reason});
}

// After a frame that does not add up, the place where the next one starts in the stream is
// unknown, so the link is closed instead of being read further.
[[noreturn]] void TDataSession::RaiseDamagedReply()
{
    CloseConnection();
    RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = GetServerText()});
}

// Unlike the two raisers above, this one leaves the link as it is. Callers that cannot go on with
// the session, such as Login and Reconnect, call CloseConnection first.
[[noreturn]] void TDataSession::RaiseReplyError(uint16_t code, const std::string& user)
{
    RaiseEngineError(code, EngineErrorContext{.Server = GetServerText(), .User = user});
}

// Building.

void TDataSession::SetRequestCode(int16_t code) { requestCode_ = code; }

// Starts a request whose first item is the handle. The caller may append more items and must then
// call FinishRequest before SendRequest. The link is restored first, so a failed reconnect raises
// before anything is built.
void TDataSession::BeginHandleRequest(int16_t code, int32_t handle)
{
    EnsureConnected();
    SetRequestCode(code);
    BeginRequest();
    AddRequestValue<int32_t>(handle);
}

// The whole round trip for a request that carries nothing but a handle. After it returns, the
// reply's items can be read from the first one on.
void TDataSession::SendHandleRequest(int16_t code, int32_t handle)
{
    BeginHandleRequest(code, handle);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}
int16_t TDataSession::GetRequestCode() const { return requestCode_; }

// The header holds the total length at offset 0, this code at 4 and the payload length at 6. In a
// reply the code is the engine error, with 0 for success; a buffer too short for a header also
// gives 0.
int16_t TDataSession::GetReplyCode() const
{
    if (reply_.size() < RemoteHeaderSize)
        return 0;
    int16_t code;
    std::memcpy(&code, reply_.data() + 4, 2);
    return code;
}

int32_t TDataSession::ReplyLength() const { return reply_.size() < 4 ? 0 : GetInt32(reply_.data()); }

// Wipes what the last request left, then reserves the header, which FinishRequest fills in once
// the length is known. Items are appended from offset 10.
void TDataSession::BeginRequest()
{
    WipeRequest();
    GrowBuffer(request_, RemoteHeaderSize);
    requestLength_ = RemoteHeaderSize;
    requestWritten_ = 0;
}

// Covers the whole buffer and not just requestLength_ bytes, because an earlier, longer request
// may have reached further. The size and requestLength_ stay as they are.
void TDataSession::WipeRequest()
{
    if (!request_.empty())
        WipeSecret(request_.data(), request_.size());
}

void TDataSession::AddRequestItem(const void* bytes, int32_t length)
{
    // The sum is taken in 64 bits, so a large length cannot wrap around and slip under the frame
    // limit. The limit applies to the items before compression.
    if (length < 0 || static_cast<int64_t>(requestLength_) + 4 + length > MaxRemoteFrame)
        RaiseEngineError(TARN_COMPRESS, EngineErrorContext{.Server = GetServerText()});
    GrowBuffer(request_, static_cast<size_t>(requestLength_) + 4 + length);
    PutInt32(request_.data() + requestLength_, length);
    if (length > 0)
        std::memcpy(request_.data() + requestLength_ + 4, bytes, static_cast<size_t>(length));
    // An item takes four bytes more than its content: a text of 5 bytes added to an empty request
    // moves the length from 10 to 19. An empty item still takes its four length bytes.
    requestLength_ += 4 + length;
}

// Packs the payload where compression applies and writes the header last, since all its lengths
// depend on the packed size. Call it once per request: a second call would compress the packed
// bytes again. A retry sends the finished frame as it stands.
void TDataSession::FinishRequest()
{
    // The connect and reconnect requests go out plain because they themselves carry the flag that
    // tells the server whether compression is used. UnpackReply makes the same test, and the two
    // must agree.
    if (!noCompression_ && !connecting_) {
        const int32_t payload = requestLength_ - RemoteHeaderSize;
        std::vector<uint8_t> packed = CompressBuffer(request_.data() + RemoteHeaderSize, static_cast<size_t>(payload));
        // Wiped before the packed bytes are copied in, since these are usually shorter: 100 bytes
        // packed to 40 would leave the last 60 readable in the buffer.
        WipeSecret(request_.data() + RemoteHeaderSize, static_cast<size_t>(payload));
        // Packing can make a small payload larger, so the buffer may have to grow here.
        GrowBuffer(request_, RemoteHeaderSize + packed.size());
        std::memcpy(request_.data() + RemoteHeaderSize, packed.data(), packed.size());
        requestLength_ = RemoteHeaderSize + static_cast<int32_t>(packed.size());
    }
    PutInt32(request_.data(), requestLength_);
    PutInt16(request_.data() + 4, requestCode_);
    PutInt32(request_.data() + 6, requestLength_ - RemoteHeaderSize);
}

// Exchanging.

void TDataSession::WriteRequest()
{
    const int64_t started = NowMs();
    // Reset before the idle check, so that a failure there leaves zero and ExchangeWithRetry knows
    // that nothing of this request went out.
    requestWritten_ = 0;
    // A server that closed the link while it was idle is noticed here,
    // before any byte of the request goes out, so the request may safely go
    // again after a reconnect.
    if (!connected_ || socket_.PeerGone())
        RaiseCommLost("Send request error");
    requestWritten_ = socket_.Write(request_.data(), static_cast<size_t>(requestLength_));
    // A partial write raises with requestWritten_ above zero. Even one byte counts as sent, and
    // then only a repeatable request goes out again.
    if (requestWritten_ < static_cast<size_t>(requestLength_))
        RaiseCommLost("Send request error");
    Trace("Send request - Code: " + RequestName(requestCode_) + " Size: " + std::to_string(requestLength_) +
          " Total Time: " + std::to_string(ElapsedMs(started)) + " msecs");
}

void TDataSession::ReadReply()
{
    const int64_t started = NowMs();
    // The wait applies to each piece of data and not to the whole reply, so a long reply that
    // keeps arriving does not time out. A ReplyWait of zero or less waits one second.
    const int waitMs = std::max(1, ReplyWait) * 1000;
    auto waitForData = [&] {
        if (!socket_.WaitForData(waitMs))
            RaiseCommLost("the server sent nothing within the reply wait");
    };
    auto readExactly = [&](uint8_t* into, size_t count) {
        size_t done = 0;
        while (done < count) {
            waitForData();
            // A read may return fewer bytes than asked for, so the loop goes on until the count is
            // reached. Zero means the peer closed the link, which in the middle of a frame is as
            // much a failure as an error.
            const long n = socket_.Read(into + done, std::min<size_t>(count - done, 65536));
            if (n <= 0)
                RaiseCommLost("Receive reply error");
            done += static_cast<size_t>(n);
        }
    };
    if (!connected_)
        RaiseCommLost("Receive reply error");
    uint8_t head[4];
    readExactly(head, 4);
    const int32_t total = GetInt32(head);
    // Checked before the buffer grows, so a bad length can neither ask for a huge allocation nor
    // make the subtraction of 4 below wrap around.
    if (total < RemoteHeaderSize || total > MaxRemoteFrame)
        RaiseDamagedReply();
    GrowBuffer(reply_, static_cast<size_t>(total));
    std::memcpy(reply_.data(), head, 4);
    readExactly(reply_.data() + 4, static_cast<size_t>(total) - 4);
    // The two lengths in the header must agree: a frame of 58 bytes has to announce a payload of
    // 48.
    if (GetInt32(reply_.data() + 6) != total - RemoteHeaderSize)
        RaiseDamagedReply();
    UnpackReply();
    Trace("Receive reply - Code: " + GetEngineErrorName(static_cast<uint16_t>(GetReplyCode())) +
          " Size: " + std::to_string(ReplyLength()) + " Total Time: " + std::to_string(ElapsedMs(started)) +
          " msecs");
}

// Sets the read position to the first item and, where compression applies, replaces the payload
// with its unpacked bytes. The code at offset 4 is not touched.
void TDataSession::UnpackReply()
{
    replyPosition_ = RemoteHeaderSize;
    if (noCompression_ || connecting_)
        return;
    const int32_t total = GetInt32(reply_.data());
    // Unpacked into a vector of its own, because the source lies in reply_, which may have to
    // grow. The size limit given to UncompressBuffer keeps the unpacked frame within
    // MaxRemoteFrame.
    std::vector<uint8_t> payload;
    try {
        payload = UncompressBuffer(reply_.data() + RemoteHeaderSize, static_cast<size_t>(total - RemoteHeaderSize),
                                   static_cast<size_t>(MaxRemoteFrame - RemoteHeaderSize));
    } catch (const ETarnEngineError&) {
        RaiseDamagedReply();
    }
    GrowBuffer(reply_, RemoteHeaderSize + payload.size());
    // An empty payload has no bytes (and no buffer) to copy.
    if (!payload.empty())
        std::memcpy(reply_.data() + RemoteHeaderSize, payload.data(), payload.size());
    // Both lengths now describe the unpacked payload. ReadReplyItem and ReplyItemsLeft find the
    // end of the items through them, and the buffer may hold older bytes beyond it.
    PutInt32(reply_.data(), RemoteHeaderSize + static_cast<int32_t>(payload.size()));
    PutInt32(reply_.data() + 6, static_cast<int32_t>(payload.size()));
}

// Runs the exchange and, if it fails with an engine error, reconnects and runs it once more; a
// second failure goes to the caller. An error code inside a reply is not seen here, since
// CheckReplyError looks at it after the exchange has succeeded.
void TDataSession::ExchangeWithRetry(const std::function<void()>& exchange)
{
    for (int attempt = 1;; ++attempt) {
        try {
            exchange();
            return;
        } catch (const ETarnEngineError&) {
            if (attempt > 1)
                throw;
            // Not every engine error has closed the link by now, and Reconnect would do nothing
            // while connected_ is still true.
            CloseConnection();
            // Nothing written, or a repeatable code, permits a second try. Code 26, a read of the
            // next record, goes again; code 28, an append, does not once a byte is out, because
            // the server may already have added the record.
            if (requestWritten_ != 0 && !RepeatableRequest(requestCode_)) {
                try {
                    Reconnect();
                } catch (const ETarnEngineError&) {
                    // The request's fate is the news; the next request
                    // tries the link again.
                }
                RaiseEngineError(TARN_REMOTECOMMLOST,
                                 EngineErrorContext{.Server = GetServerText(),
                                                    .Extra = "the link broke after the request went out; it may "
                                                             "have been carried out"});
            }
            // If this fails, its error leaves the loop. Otherwise the pending request is back in
            // its buffer, finished and ready to be written again.
            Reconnect();
        }
    }
}

// Takes items already encoded with their lengths and writes them without waiting for a reply.
// Afterwards the request state is as it was before, whether the write succeeded or threw.
void TDataSession::WriteCallbackAnswer(const std::vector<uint8_t>& items)
{
    // The answer goes out in a buffer of its own: a retry must send the
    // interrupted request, not the answer.
    std::vector<uint8_t> savedRequest = request_;
    const int32_t savedLength = requestLength_;
    const int16_t savedCode = requestCode_;
    // WriteRequest overwrites this count. Without the saved value, ExchangeWithRetry would judge
    // the interrupted request by how much of the answer went out.
    const size_t savedWritten = requestWritten_;
    auto restore = [&] {
        request_.swap(savedRequest);
        requestLength_ = savedLength;
        requestCode_ = savedCode;
        requestWritten_ = savedWritten;
    };
    try {
        SetRequestCode(RequestCallbackResponse);
        requestLength_ = RemoteHeaderSize;
        if (!items.empty()) {
            GrowBuffer(request_, RemoteHeaderSize + items.size());
            std::memcpy(request_.data() + RemoteHeaderSize, items.data(), items.size());
            requestLength_ += static_cast<int32_t>(items.size());
        }
        FinishRequest();
        WriteRequest();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Expects a finished request. On return the reply is unpacked but its code has not been looked at,
// so CheckReplyError has to come before the items are read.
void TDataSession::SendRequest()
{
    ExchangeWithRetry([this] {
        WriteRequest();
        ReadReply();
    });
}

// One exchange without a retry, for Connect, Reconnect and Login. Reconnect must not go through
// SendRequest, whose retry would call Reconnect again.
void TDataSession::ExchangeDirect()
{
    WriteRequest();
    ReadReply();
}

// Reply items.

int32_t TDataSession::ReadReplyItem(void* destination, int32_t capacity)
{
    const int32_t total = ReplyLength();
    // An item needs at least its four length bytes, so reading past the last item is treated as a
    // damaged reply.
    if (replyPosition_ + 4 > total)
        RaiseDamagedReply();
    const int32_t length = GetInt32(reply_.data() + replyPosition_);
    // Compares with what is left instead of adding to the position, so a huge length cannot
    // overflow. With a total of 30 and the position at 10, the item may have at most 16 bytes, and
    // never more than the destination holds.
    if (length < 0 || length > total - replyPosition_ - 4 || length > capacity)
        RaiseDamagedReply();
    if (length > 0)
        std::memcpy(destination, reply_.data() + replyPosition_ + 4, static_cast<size_t>(length));
    replyPosition_ += 4 + length;
    return length;
}

// A text longer than 255 bytes is not cut but counts as a damaged reply, which closes the link.
std::string TDataSession::ReadReplyText()
{
    std::array<char, MaxShortString> text{};
    const int32_t length = ReadReplyItem(text.data(), static_cast<int32_t>(text.size()));
    return std::string(text.data(), static_cast<size_t>(length));
}

bool TDataSession::ReplyItemsLeft() const { return replyPosition_ < ReplyLength(); }

void TDataSession::CheckReplyError()
{
    const int16_t code = GetReplyCode();
    if (code == 0)
        return;
    // An error reply carries six texts, read here in the order RaiseEngineError takes them. If one
    // is missing, ReadReplyItem raises the damaged-reply error instead. The link stays open after
    // a complete error reply.
    std::string texts[6];
    for (auto& text : texts)
        text = ReadReplyText();
    RaiseEngineError(static_cast<uint16_t>(code), GetServerText(), texts[0], texts[1], texts[2], texts[3],
                     texts[4], texts[5]);
}

// The link.

void TDataSession::OpenSocket(bool reconnecting)
{
    const int64_t started = NowMs();
    const std::string failure = socket_.Open(RemoteHost, RemoteAddress, RemotePort, RemoteService);
    if (!failure.empty()) {
        socket_.Close();
        RaiseEngineError(TARN_REMOTECONNECT, EngineErrorContext{.Server = GetServerText(), .Extra = failure});
    }
    connected_ = true;
    const std::string host = !RemoteHost.empty() ? RemoteHost : RemoteAddress;
    const std::string what = reconnecting ? "Re-connection to " : "Connection to ";
    Trace(what + (RemoteService.empty() ? "port " + std::to_string(RemotePort) : "service " + RemoteService) +
          " at host " + host + " completed in " + std::to_string(ElapsedMs(started)) + " msecs");
}

// Opens a new session: sends the client version, the compression flag and a name for this client,
// then takes the session id that Reconnect will need. Login is a separate step.
void TDataSession::Connect()
{
    if (connected_)
        return;
    sessionId_ = 0;
    OpenSocket(false);
    // Keeps both frames of this exchange uncompressed; every way out has to clear it, or later
    // requests would go out plain as well.
    connecting_ = true;
    try {
        const int16_t savedCode = requestCode_;
        SetRequestCode(RequestConnectParams);
        BeginRequest();
        AddRequestValue<int64_t>(RemoteClientVersion);
        AddRequestValue<uint8_t>(noCompression_ ? 1 : 0);
        // At most 15 characters of the computer name followed by the process id, so two processes
        // on one machine send different names.
        AddRequestText(LocalComputerName().substr(0, 15) + std::to_string(getpid()));
        FinishRequest();
        ExchangeDirect();
        requestCode_ = savedCode;
        const int16_t code = GetReplyCode();
        if (code != 0) {
            connecting_ = false;
            CloseConnection();
            RaiseReplyError(static_cast<uint16_t>(code), {});
        }
        sessionId_ = ReadReplyValue<int32_t>();
        // The version is an optional last item. A reply that ends after the session id is taken as
        // coming from a server of version RemoteOldServerVersion.
        serverVersion_ = ReplyItemsLeft() ? ReadReplyValue<int64_t>() : RemoteOldServerVersion;
        connecting_ = false;
    } catch (const ETarnEngineError& error) {
        connecting_ = false;
        CloseConnection();
        // Failures of the exchange itself are reported as a failed connection, keeping their
        // reason. Other errors, such as one the server answered with, pass through unchanged; the
        // raise above also comes through here.
        if (error.ErrorCode != TARN_REMOTECOMMLOST && error.ErrorCode != TARN_UNCOMPRESS)
            throw;
        RaiseEngineError(TARN_REMOTECONNECT, EngineErrorContext{.Server = GetServerText(), .Extra = error.ErrorExtra});
    }
}

// Opens a new socket and rejoins the session by the id Connect received. The request waiting to be
// sent is put aside and restored, because ExchangeWithRetry sends it again right afterwards.
void TDataSession::Reconnect()
{
    if (connected_)
        return;
    OpenSocket(true);
    connecting_ = true;
    // RECONNECT travels in buffers of its own: the pending request stays
    // as it was, to go out again.
    std::vector<uint8_t> savedRequest = request_;
    const int32_t savedLength = requestLength_;
    const int16_t savedCode = requestCode_;
    // Puts the pending request back and wipes the buffer that carried RECONNECT. It touches only
    // the request side, so the reply code can still be read afterwards.
    auto restore = [&] {
        WipeRequest();
        request_.swap(savedRequest);
        requestLength_ = savedLength;
        requestCode_ = savedCode;
        WipeSecret(savedRequest.data(), savedRequest.size());
        connecting_ = false;
    };
    request_.assign(request_.size(), 0);
    try {
        SetRequestCode(RequestReconnect);
        requestLength_ = RemoteHeaderSize;
        AddRequestValue<int64_t>(RemoteClientVersion);
        AddRequestValue<int32_t>(sessionId_);
        AddRequestValue<uint8_t>(noCompression_ ? 1 : 0);
        FinishRequest();
        ExchangeDirect();
        restore();
    } catch (const ETarnEngineError& error) {
        restore();
        CloseConnection();
        RaiseEngineError(TARN_REMOTECONNECT, EngineErrorContext{.Server = GetServerText(), .Extra = error.ErrorExtra});
    }
    // The count still belongs to RECONNECT; none of the pending request has gone out on the new
    // link.
    requestWritten_ = 0;
    const int16_t code = GetReplyCode();
    if (code != 0) {
        CloseConnection();
        RaiseReplyError(static_cast<uint16_t>(code), {});
    }
}

// Leaves sessionId_, the request and the reply alone, so a later Reconnect can still rejoin the
// session.
void TDataSession::CloseConnection()
{
    socket_.Close();
    connected_ = false;
}

// Restores a lost link through Reconnect, not Connect, so it relies on a session id from an
// earlier Connect.
void TDataSession::EnsureConnected()
{
    if (!connected_)
        Reconnect();
}

// Returns true without asking when both user and password are set, and false when there is no
// handler to ask. Otherwise the handler gets the known user and the length limits, and its
// answers, cut to 255 characters, are stored whatever it returns.
bool TDataSession::AskLogin()
{
    if (!RemoteUser.empty() && !remotePassword_.empty())
        return true;
    if (!loginHandler_.Code)
        return false;
    std::string user = RemoteUser, password;
    const bool goOn = loginHandler_.Code(loginHandler_.Owner, user, MaxShortString, MaxShortString, password);
    RemoteUser = user.substr(0, MaxShortString);
    SetRemotePassword(password.substr(0, MaxShortString));
    WipeSecret(password.data(), password.size());
    return goOn;
}

// Sends the user and password until the server accepts them, at most three times. A refusal clears
// both, so the next round has to ask the handler; without one, the first refusal ends in EAbort
// with the link closed.
void TDataSession::Login()
{
    int failures = 0;
    bool ask = RemoteUser.empty() || remotePassword_.empty();
    for (;;) {
        if (ask && !AskLogin()) {
            CloseConnection();
            throw tavix::sys::EAbort();
        }
        ask = true;
        SetRequestCode(RequestLogin);
        BeginRequest();
        AddRequestText(RemoteUser);
        AddRequestText(remotePassword_);
        FinishRequest();
        try {
            // Sent without a retry: a broken link goes to the caller as an error, after the buffer
            // with the password has been wiped.
            ExchangeDirect();
        } catch (...) {
            WipeRequest();
            throw;
        }
        // The password leaves no copy behind in the request buffer.
        WipeRequest();
        const int16_t code = GetReplyCode();
        if (code == 0) {
            loggedIn_ = true;
            return;
        }
        // Only a refused login is worth another try. Every other error closes the link and is
        // raised at once.
        if (code != TARN_REMOTEINVLOGIN) {
            CloseConnection();
            RaiseReplyError(static_cast<uint16_t>(code), RemoteUser);
        }
        RemoteUser.clear();
        SetRemotePassword({});
        if (++failures >= LoginTries) {
            CloseConnection();
            RaiseReplyError(TARN_REMOTEINVLOGIN, RemoteUser);
        }
    }
}

// Writes the request and closes the link without reading a reply. Engine errors from the link are
// swallowed, so logging out succeeds for the caller even when the server has gone.
void TDataSession::Logout()
{
    if (!connected_)
        return;
    SetRequestCode(RequestLogout);
    BeginRequest();
    FinishRequest();
    try {
        WriteRequest();
    } catch (const ETarnEngineError&) {
        // One reconnect and one more write; a second failure ends it with
        // the link closed.
        try {
            Reconnect();
            SetRequestCode(RequestLogout);
            BeginRequest();
            FinishRequest();
            WriteRequest();
        } catch (const ETarnEngineError&) {
            CloseConnection();
            loggedIn_ = false;
            return;
        }
    }
    loggedIn_ = false;
    CloseConnection();
}

void TDataSession::SendSessionParams()
{
    EnsureConnected();
    SetRequestCode(RequestSessionParams);
    BeginRequest();
    AddRequestValue<uint8_t>(forceBufferFlush_ ? 1 : 0);
    AddRequestValue<uint8_t>(strictChangeDetection_ ? 1 : 0);
    AddRequestValue<uint8_t>(lockRetryCount_);
    AddRequestValue<int16_t>(static_cast<int16_t>(lockWaitTime_));
    // This item stands before the progress steps, so for an older server it is left out entirely;
    // the server would otherwise find a different item in that place. The version comes from
    // Connect.
    if (serverVersion_ >= 30400)
        AddRequestValue<uint8_t>(static_cast<uint8_t>(lockProtocol_));
    AddRequestValue<int16_t>(static_cast<int16_t>(progressSteps_));
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

} // namespace tarn
