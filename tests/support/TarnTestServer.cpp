// The test server's link and session handling: one thread accepts on
// 127.0.0.1, serves one connection at a time, reads framed requests (the
// payload inflated when the session compresses), runs them on a server-mode
// engine session and answers with a framed reply or an error reply.
#include "support/TarnTestServer.h"
#include "support/TarnTestServerCursors.h"
#include "support/TarnTestServerStatements.h"
#include "support/TarnTestServerTables.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ZLibComp.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataSession.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavix::test {

// Packs and unpacks length-prefixed items, wraps them in frames and answers them on a background
// thread. Run accepts a link, Serve loops over HandleOne, and HandleOne reads a frame, applies any
// fault set for its code, lets Dispatch or DispatchCursor carry it out and writes the reply. A
// link must first create a session or rejoin one by id, then log in, before other requests are
// served. Sessions outlive their links, which is what makes reconnecting possible. The test's
// thread and the serving thread share the recorded traffic, faults, callbacks and session map
// under mutex_.
void TarnFrameItems::Add(const void* bytes, size_t length)
{
    // The length goes out as four bytes ahead of the data, so Value<int16_t>(11) makes six bytes:
    // 02 00 00 00 0B 00 on a little-endian machine.
    const int32_t n = static_cast<int32_t>(length);
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    bytes_.insert(bytes_.end(), p, p + 4);
    const auto* b = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), b, b + length);
}

// Takes the item at position_ and moves past it. Both checks come before the copy, and position_
// moves last, so a bad item throws without advancing. An item of length 0 is valid and gives an
// empty vector.
std::vector<uint8_t> TarnItemReader::Next()
{
    if (position_ + 4 > payload_.size())
        throw std::runtime_error("request item missing");
    int32_t length;
    std::memcpy(&length, payload_.data() + position_, 4);
    if (length < 0 || position_ + 4 + static_cast<size_t>(length) > payload_.size())
        throw std::runtime_error("request item too long");
    std::vector<uint8_t> item(payload_.begin() + static_cast<long>(position_ + 4),
                              payload_.begin() + static_cast<long>(position_ + 4 + length));
    position_ += 4 + static_cast<size_t>(length);
    return item;
}

// The ten header bytes hold the total size with the header, the code, and the payload size alone:
// a 3-byte payload gives total 13 and length 3.
std::vector<uint8_t> TarnFrame(int16_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(10);
    const int32_t total = static_cast<int32_t>(payload.size() + 10), length = static_cast<int32_t>(payload.size());
    std::memcpy(frame.data(), &total, 4);
    std::memcpy(frame.data() + 4, &code, 2);
    std::memcpy(frame.data() + 6, &length, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// What the server keeps for one client between links: login state, open directories, cursors and
// statements. Directories holds plain pointers to objects closed through Engine, while Cursors
// owns its entries.
struct TarnTestServer::TSession {
    int32_t Id = 0;
    bool NoCompression = true;
    bool LoggedIn = false;
    std::unique_ptr<tarn::TDataSession> Engine = std::make_unique<tarn::TDataSession>(true);
    std::map<int32_t, tarn::TDataDirectory*> Directories;
    std::map<int32_t, std::unique_ptr<tarn::TDataCursor>> Cursors;
    TarnServerStatements Statements;
    // One counter numbers directories and cursors alike, so if a client opens a directory as
    // handle 1 and then a cursor, the cursor gets 2.
    int32_t NextHandle = 1;
    // Tears down in order of dependence: cursors, then statements, then the directories they were
    // opened on. Engine is still alive here because members are destroyed after this body has run.
    ~TSession()
    {
        // A statement's served result is a clone of the statement's own.
        Cursors.clear();
        Statements.Items.clear();
        for (auto& [handle, directory] : Directories)
            Engine->CloseDirectory(directory);
    }
};

// One accepted connection. Session stays null until the link creates or rejoins a session, and the
// other pointers refer to members of the server, which outlives the link.
struct TarnTestServer::TLink {
    int Fd = -1;
    TSession* Session = nullptr;
    std::string* Received = nullptr;
    std::mutex* Mutex = nullptr;
    std::atomic<bool>* Stop = nullptr;

    // Fills the whole buffer or returns false when the peer closes, recv fails or the server
    // stops. The bytes are added to Received only once complete, so a read cut short leaves no
    // trace there.
    bool ReadExactly(uint8_t* into, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            pollfd entry{Fd, POLLIN, 0};
            // Waiting at most 100 ms at a time lets the thread notice Stop even when the client
            // sends nothing; a blocking recv would hold up the destructor's join.
            const int ready = poll(&entry, 1, 100);
            if (Stop->load())
                return false;
            if (ready <= 0)
                continue;
            const ssize_t n = recv(Fd, into + done, count - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        std::lock_guard lock(*Mutex);
        Received->append(reinterpret_cast<const char*>(into), count);
        return true;
    }
    // One frame; false when the link ended. The payload comes inflated when
    // the session compresses.
    bool ReadFrame(int16_t& code, std::vector<uint8_t>& payload)
    {
        uint8_t head[10];
        if (!ReadExactly(head, 10))
            return false;
        int32_t total;
        std::memcpy(&total, head, 4);
        std::memcpy(&code, head + 4, 2);
        // A total below the header's own ten bytes would make the payload size negative, and one
        // above 64 MiB is refused before memory is set aside for it.
        if (total < 10 || total > (64 << 20))
            return false;
        payload.assign(static_cast<size_t>(total - 10), 0);
        if (!payload.empty() && !ReadExactly(payload.data(), payload.size()))
            return false;
        // Codes 82 and 0 settle whether the session compresses, so their payloads are read plain
        // even if this link already has a compressing session.
        if (Session && !Session->NoCompression && code != 82 && code != 0)
            payload = tarn::UncompressBuffer(payload.data(), payload.size());
        return true;
    }
    void WriteRaw(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed link into an error return; without it SIGPIPE
            // could end the whole test process.
            const ssize_t n = send(Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // A callback of the engine's run; the client's answer when it owes one.
    std::vector<uint8_t> CallBack(int16_t kind, const std::vector<uint8_t>& items, bool answered)
    {
        TarnFrameItems head;
        head.Value<int16_t>(kind);
        std::vector<uint8_t> payload = head.Bytes();
        payload.insert(payload.end(), items.begin(), items.end());
        WriteFrame(tarn::TARN_REMOTECALLBACK, payload, !Session->NoCompression);
        std::vector<uint8_t> answer;
        int16_t answerCode = 0;
        if (answered && (!ReadFrame(answerCode, answer) || answerCode != 75))
            throw std::runtime_error("no callback answer");
        return answer;
    }
    void WriteFrame(int16_t code, const std::vector<uint8_t>& payload, bool compress)
    {
        if (compress) {
            // Packing happens before framing, so both sizes in the header count the compressed
            // bytes.
            const std::vector<uint8_t> packed = tarn::CompressBuffer(payload.data(), payload.size());
            WriteRaw(TarnFrame(code, packed));
        } else {
            WriteRaw(TarnFrame(code, payload));
        }
    }
};


TarnTestServer::TarnTestServer(const std::string& folder, int64_t version) : folder_(folder), version_(version)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports, so several
    // servers can run at once.
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0)
        throw std::runtime_error("the test server cannot listen");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and port_ is known: a client may connect as soon
    // as the constructor returns.
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the listener is closed and the sessions are destroyed, because it
// uses both without a lock for most of its work.
TarnTestServer::~TarnTestServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    close(listener_);
    sessions_.clear();
}

void TarnTestServer::SetLogin(const std::string& user, const std::string& password)
{
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

void TarnTestServer::SetFault(int16_t requestCode, TFault fault, std::vector<uint8_t> bytes, int times)
{
    std::lock_guard lock(mutex_);
    // A new fault replaces an earlier one for the same code. With times 2, the next two requests
    // of that code meet it and the third is served normally.
    faults_[requestCode] = {fault, std::move(bytes), times};
}

bool TarnTestServer::WaitForClosedLinks(int count) const
{
    // Up to 500 naps of 10 ms make the five seconds; the count runs from the server's start, not
    // from this call.
    for (int i = 0; i < 500 && closed_ < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The close reaches the client's socket a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return closed_ >= count;
}

// A code is recorded as soon as its frame is read, so true means the requests have arrived, not
// that they have been carried out.
bool TarnTestServer::WaitForRequests(size_t count) const
{
    for (int i = 0; i < 500; ++i) {
        if (RequestCodes().size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void TarnTestServer::SetCallbacks(int16_t requestCode, std::vector<TCallback> callbacks)
{
    std::lock_guard lock(mutex_);
    callbacks_[requestCode] = std::move(callbacks);
}

std::vector<int16_t> TarnTestServer::RequestCodes() const
{
    std::lock_guard lock(mutex_);
    return codes_;
}

std::vector<std::vector<uint8_t>> TarnTestServer::CallbackAnswers() const
{
    std::lock_guard lock(mutex_);
    return answers_;
}

std::vector<uint8_t> TarnTestServer::LastSessionParams() const
{
    std::lock_guard lock(mutex_);
    return lastParams_;
}

std::string TarnTestServer::ReceivedBytes() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

size_t TarnTestServer::PasswordCount() const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    // Sums over every session held, including those whose link has dropped, since only a logout
    // removes one before the server is destroyed.
    for (const auto& [id, session] : sessions_)
        count += session->Engine->PasswordCount();
    return count;
}

size_t TarnTestServer::CursorCount() const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [id, session] : sessions_)
        count += session->Cursors.size();
    return count;
}

void TarnTestServer::Run()
{
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        // Serves this link to its end before accepting again; a second client meanwhile waits in
        // the listen backlog.
        Serve(fd);
        close(fd);
        // Counted after close, so WaitForClosedLinks cannot see a link as closed while its socket
        // is still open here.
        ++closed_;
    }
}

void TarnTestServer::Serve(int fd)
{
    TLink link;
    link.Fd = fd;
    link.Received = &received_;
    link.Mutex = &mutex_;
    link.Stop = &stop_;
    try {
        while (!stop_ && HandleOne(link)) {
        }
    } catch (const std::exception&) {
        // A request the server cannot read ends the link.
    }
}

// Sends the callbacks set for this code ahead of the request's own work and gathers the answers
// they call for. They are used up by the first such request. The link must already have a session,
// whose compression setting is read here.
void TarnTestServer::RunCallbacks(TLink& link, int16_t code)
{
    std::vector<TCallback> callbacks;
    {
        std::lock_guard lock(mutex_);
        const auto found = callbacks_.find(code);
        if (found == callbacks_.end())
            return;
        // Taken out under the lock and sent after it is released: ReadFrame locks the same mutex
        // through ReadExactly, and std::mutex cannot be locked twice by one thread.
        callbacks = std::move(found->second);
        callbacks_.erase(found);
    }
    for (const TCallback& callback : callbacks) {
        TarnFrameItems items;
        items.Value<int16_t>(callback.Kind);
        std::vector<uint8_t> payload = items.Bytes();
        payload.insert(payload.end(), callback.Items.begin(), callback.Items.end());
        link.WriteFrame(tarn::TARN_REMOTECALLBACK, payload, !link.Session->NoCompression);
        // Statement requests have callback kinds of their own.
        const bool statement = code >= 76 && code <= 80;
        // The same kind can differ by request: kind 11 waits for an answer under code 77 but not
        // under code 14, while kind 1 does the opposite.
        if (statement ? callback.Kind == 11 || callback.Kind == 12
                      : callback.Kind == 0 || callback.Kind == 1 || callback.Kind == 8) {
            int16_t answerCode = 0;
            std::vector<uint8_t> answer;
            if (!link.ReadFrame(answerCode, answer) || answerCode != 75)
                throw std::runtime_error("no callback answer");
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
        }
    }
}

// Handles one request and returns whether the link should go on. Silent and RawReply act before
// Dispatch, so the request is not carried out; the other faults act after it, so its effects on
// the session remain.
bool TarnTestServer::HandleOne(TLink& link)
{
    int16_t code = 0;
    std::vector<uint8_t> payload;
    if (!link.ReadFrame(code, payload))
        return false;
    TFaultEntry fault;
    {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
        const auto found = faults_.find(code);
        if (found != faults_.end()) {
            fault = found->second;
            // The entry was copied first, so erasing it on its last use does not affect the fault
            // applied below.
            if (--found->second.Times <= 0)
                faults_.erase(found);
        }
    }
    if (fault.Fault == TFault::Silent) {
        // Keeps the link open and says nothing until the client gives up.
        uint8_t byte;
        while (!stop_ && link.ReadExactly(&byte, 1)) {
        }
        return false;
    }
    if (fault.Fault == TFault::RawReply) {
        link.WriteRaw(fault.Bytes);
        return true;
    }
    std::vector<uint8_t> reply;
    int16_t replyCode = 0;
    bool close = false;
    const bool plainReply = code == 82 || code == 0;
    // link.Session is passed by reference, so a session made or rejoined here stays with the link
    // for its later requests.
    Dispatch(link, link.Session, code, payload, reply, replyCode, close);
    if (code == 2)
        return false; // LOGOUT has no reply
    if (fault.Fault == TFault::DropBeforeReply)
        return false;
    if (fault.Fault == TFault::ReplaceReply) {
        reply = fault.Bytes;
        replyCode = 0;
    }
    // Replies to codes 82 and 0 go out plain although Dispatch may just have switched compression
    // on; it takes effect from the next frame.
    const bool compress = link.Session && !link.Session->NoCompression && !plainReply;
    link.WriteFrame(replyCode, reply, compress);
    // close is set when a reconnect names an unknown session: the client still gets the error
    // reply, then the link ends.
    return !close && fault.Fault != TFault::DropAfterReply;
}

// Carries out one request and fills reply and replyCode, where code 0 means success. The order of
// the branches is the access rule: connecting comes first, then login, and everything after the
// LoggedIn test needs both. Engine errors and runtime errors become error replies here, so they do
// not end the link by themselves.
void TarnTestServer::Dispatch(TLink& link, TSession*& session, int16_t code, const std::vector<uint8_t>& payload,
                              std::vector<uint8_t>& reply, int16_t& replyCode, bool& close)
{
    TarnItemReader in(payload);
    TarnFrameItems out;
    try {
        if (code == 82) {
            in.Value<int64_t>();
            const uint8_t noCompression = in.Value<uint8_t>();
            in.Text();
            auto made = std::make_unique<TSession>();
            made->NoCompression = noCompression != 0;
            // The test's thread walks sessions_ in PasswordCount() and CursorCount(), so adding an
            // entry needs the lock.
            std::lock_guard lock(mutex_);
            made->Id = nextSessionId_++;
            session = made.get();
            lastSessionId_ = made->Id;
            sessions_[made->Id] = std::move(made);
            out.Value<int32_t>(session->Id);
            // A server of version 30300 answers with the id alone, one item; other versions add
            // their number as a second.
            if (version_ != 30300)
                out.Value<int64_t>(version_);
        } else if (code == 0) {
            in.Value<int64_t>();
            const int32_t id = in.Value<int32_t>();
            const uint8_t noCompression = in.Value<uint8_t>();
            std::lock_guard lock(mutex_);
            const auto found = sessions_.find(id);
            if (found == sessions_.end()) {
                replyCode = tarn::TARN_REMOTECONNECT;
                close = true;
                return;
            }
            // The rejoined session keeps its login, directories, cursors and statements, so no new
            // login is needed. Compression is set afresh for the new link.
            session = found->second.get();
            session->NoCompression = noCompression != 0;
            reconnectedId_ = id;
        } else if (!session) {
            throw std::runtime_error("a request before CONNECTPARAMS");
        } else if (code == 1) {
            // The declarators are evaluated left to right, so the user is read before the
            // password, as the items lie in the payload.
            const std::string user = in.Text(), password = in.Text();
            std::lock_guard lock(mutex_);
            // A failed login also clears an earlier successful one.
            session->LoggedIn = user == user_ && password == password_;
            if (!session->LoggedIn)
                tarn::RaiseEngineError(tarn::TARN_REMOTEINVLOGIN, tarn::EngineErrorContext{.User = user});
        } else if (!session->LoggedIn) {
            tarn::RaiseEngineError(tarn::TARN_REMOTENOTAUTH, tarn::EngineErrorContext{});
        } else if (code == 2) {
            std::lock_guard lock(mutex_);
            sessions_.erase(session->Id);
            // The session has just been destroyed, so the link's pointer must be cleared with it.
            session = nullptr;
            close = true;
        } else if (code == 3) {
            {
                std::lock_guard lock(mutex_);
                // Kept before parsing, so a test can inspect even a payload that is then rejected;
                // it is already inflated by now.
                lastParams_ = payload;
            }
            tarn::TDataSession& engine = *session->Engine;
            engine.SetForceBufferFlush(in.Value<uint8_t>() != 0);
            engine.SetStrictChangeDetection(in.Value<uint8_t>() != 0);
            engine.SetLockRetryCount(in.Value<uint8_t>());
            engine.SetLockWaitTime(static_cast<uint16_t>(in.Value<int16_t>()));
            // The item exists only from 30400 on. Before that the payload is five items in 27
            // bytes, after it six items in 32; reading it for the wrong version would shift the
            // items that follow.
            if (version_ >= 30400)
                engine.SetLockProtocol(static_cast<tarn::TLockProtocol>(in.Value<uint8_t>()));
            engine.SetProgressSteps(static_cast<uint16_t>(in.Value<int16_t>()));
            if (!in.AtEnd())
                throw std::runtime_error("SESSIONPARAMS too long");
        } else if (code == 4) {
            const int32_t handle = in.Value<int32_t>();
            const auto found = session->Directories.find(handle);
            if (found == session->Directories.end())
                tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
            std::vector<std::string> names;
            found->second->GetTableNames(names);
            out.Value<int32_t>(static_cast<int32_t>(names.size()));
            for (const auto& name : names)
                out.Text(name);
        } else if (code == 5) {
            const std::string name = in.Text();
            // folder_ is passed whatever name the client sends, so different names open over the
            // same folder.
            tarn::TDataDirectory& directory = session->Engine->OpenDirectory(name, folder_);
            const int32_t handle = session->NextHandle++;
            session->Directories[handle] = &directory;
            out.Value<int32_t>(handle);
        } else if (code == 6) {
            const int32_t handle = in.Value<int32_t>();
            const auto found = session->Directories.find(handle);
            // Closing an unknown handle is accepted quietly and gets a normal reply, unlike the
            // other directory requests, which raise an error.
            if (found != session->Directories.end()) {
                session->Engine->CloseDirectory(found->second);
                session->Directories.erase(found);
            }
        } else if (code == 7 || code == 8) {
            const std::string password = in.Text();
            if (code == 7)
                session->Engine->AddPassword(password);
            else
                session->Engine->RemovePassword(password);
        } else if (code == 9) {
            session->Engine->RemoveAllPasswords();
        } else if (code == 11 || code == 12 || code == 13) {
            const auto found = session->Directories.find(in.Value<int32_t>());
            if (found == session->Directories.end())
                tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
            if (code == 11)
                found->second->BeginTransaction();
            else if (code == 12) {
                const bool end = in.Value<uint8_t>() != 0, flush = in.Value<uint8_t>() != 0;
                found->second->CommitTransaction(end, flush);
            } else
                found->second->RollbackTransaction();
        } else if (code == 46) {
            const auto found = session->Directories.find(in.Value<int32_t>());
            if (found == session->Directories.end())
                tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
            const std::string name = in.Text();
            const bool inMemory = in.Value<uint8_t>() != 0;
            out.Value<uint8_t>(found->second->TableExists(name, inMemory) ? 1 : 0);
        } else if (code >= 76 && code <= 80) {
            link.Session = session;
            RunCallbacks(link, code);
            ServeStatementRequest(session->Directories, session->Cursors, session->Statements, session->NextHandle,
                                  code, in, out, version_, [&](const std::vector<uint8_t>& items) {
                                      link.WriteFrame(tarn::TARN_REMOTECALLBACK, items, !session->NoCompression);
                                  });
        } else {
            link.Session = session;
            RunCallbacks(link, code);
            std::vector<uint8_t> cursorReply;
            DispatchCursor(link, *session, code, payload, cursorReply);
            // Returning here skips the common ending, which would overwrite the reply with the
            // empty out.
            reply = std::move(cursorReply);
            return;
        }
        reply = out.Bytes();
    } catch (const tarn::ETarnEngineError& error) {
        replyCode = static_cast<int16_t>(error.ErrorCode);
        TarnFrameItems texts;
        // An error reply has six texts in this fixed order, each cut to 255 bytes.
        for (const std::string* text : {&error.ErrorUser, &error.ErrorDatabase, &error.ErrorTable,
                                        &error.ErrorField, &error.ErrorIndex, &error.ErrorExtra})
            texts.Text(text->substr(0, 255));
        reply = texts.Bytes();
    } catch (const std::runtime_error& error) {
        replyCode = tarn::TARN_REMOTEUNKNOWN;
        TarnFrameItems texts;
        // Five empty texts keep the same six-item layout, which puts the message in the place of
        // ErrorExtra.
        for (int i = 0; i < 5; ++i)
            texts.Text("");
        texts.Text(error.what());
        reply = texts.Bytes();
    }
}

// Serves the requests not handled in Dispatch; except for code 14, which starts from a directory
// handle, each begins with a cursor handle. A throw leaves reply untouched and is turned into an
// error reply by Dispatch.
void TarnTestServer::DispatchCursor(TLink& link, TSession& session, int16_t code, const std::vector<uint8_t>& payload,
                                    std::vector<uint8_t>& reply)
{
    TarnItemReader in(payload);
    TarnFrameItems out;
    if (code == 14) {
        const auto found = session.Directories.find(in.Value<int32_t>());
        if (found == session.Directories.end())
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        const int32_t handle = session.NextHandle++;
        session.Cursors[handle] = std::make_unique<tarn::TDataCursor>(*found->second);
        out.Value<int32_t>(handle);
    } else if (code == 18) {
        session.Cursors.erase(in.Value<int32_t>());
    } else if (code == 23) {
        const auto found = session.Cursors.find(in.Value<int32_t>());
        if (found == session.Cursors.end() || !found->second->Opened)
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        // Items are consumed in payload order: the first cursor's handle and position, then the
        // second's. The second handle cannot be looked up before this prefix has been read.
        FollowPositionPrefix(*found->second, in);
        const auto other = session.Cursors.find(in.Value<int32_t>());
        if (other == session.Cursors.end() || !other->second->Opened)
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        FollowPositionPrefix(*other->second, in);
        out.Value<int16_t>(found->second->SetToCursor(*other->second));
        PositionItemsOf(*found->second, out);
    } else if (code == 17) {
        const auto found = session.Cursors.find(in.Value<int32_t>());
        if (found == session.Cursors.end() || !found->second->Opened)
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        FollowPositionPrefix(*found->second, in);
        std::unique_ptr<tarn::TDataCursor> clone = found->second->CloneCursor();
        const int32_t handle = session.NextHandle++;
        out.Value<int32_t>(handle);
        CloneReplyItems(*found->second, *clone, out, version_);
        // Stored after the reply items are built, so if building them throws, the clone is freed
        // and no cursor is left under a handle the client was not told.
        session.Cursors[handle] = std::move(clone);
    } else {
        const auto found = session.Cursors.find(in.Value<int32_t>());
        if (found == session.Cursors.end())
            tarn::RaiseEngineError(tarn::TARN_OSEBADF, tarn::EngineErrorContext{});
        const TarnCallBack callBack = [&link](int16_t kind, const std::vector<uint8_t>& items, bool answered) {
            return link.CallBack(kind, items, answered);
        };
        // The cursor handler is tried only when the table handler returns false; if both decline,
        // the client gets an error reply naming the code.
        if (!ServeTableRequest(*found->second, code, in, out, version_, callBack) &&
            !ServeCursorRequest(*found->second, code, in, out, version_))
            throw std::runtime_error("request " + std::to_string(code) + " is not served");
    }
    reply = out.Bytes();
}

} // namespace tavix::test
