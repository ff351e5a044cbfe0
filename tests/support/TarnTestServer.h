// A remote engine server for tests: started in-process on 127.0.0.1 and a
// port of its own, it serves each session with a server-mode engine session
// over a scratch folder and can be told to misbehave (drop the link, keep
// silent, send damaged replies, call back) so the client's handling of each
// case can be checked.
#pragma once

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::test {

// Items of a frame payload, written little-endian.
class TarnFrameItems {
public:
    void Add(const void* bytes, size_t length);
    template <typename T> void Value(T value) { Add(&value, sizeof value); }
    void Text(const std::string& text) { Add(text.data(), text.size()); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads the items of a request payload; a missing item, one past the
// payload or a number of another width ends the link (runtime_error).
class TarnItemReader {
public:
    explicit TarnItemReader(const std::vector<uint8_t>& payload) : payload_(payload) {}
    std::vector<uint8_t> Next();
    template <typename T> T Value()
    {
        const std::vector<uint8_t> item = Next();
        if (item.size() != sizeof(T))
            throw std::runtime_error("request item of another width");
        T value;
        std::memcpy(&value, item.data(), sizeof value);
        return value;
    }
    std::string Text()
    {
        const std::vector<uint8_t> item = Next();
        return std::string(item.begin(), item.end());
    }
    bool AtEnd() const { return position_ >= payload_.size(); }

private:
    const std::vector<uint8_t>& payload_;
    size_t position_ = 0;
};

// A whole frame: header and the payload as given (no compression).
std::vector<uint8_t> TarnFrame(int16_t code, const std::vector<uint8_t>& payload);

class TarnTestServer {
public:
    // Serves the Tarn tables of the folder as every database name.
    explicit TarnTestServer(const std::string& folder, int64_t version = 32400);
    ~TarnTestServer();
    TarnTestServer(const TarnTestServer&) = delete;
    TarnTestServer& operator=(const TarnTestServer&) = delete;

    int Port() const { return port_; }
    void SetLogin(const std::string& user, const std::string& password);

    // What the server does on a request, once, in place of the normal.
    enum class TFault {
        None,
        DropBeforeReply, // carries the request out, then closes the link
        DropAfterReply,  // replies, then closes the link
        Silent,          // neither replies nor closes
        RawReply,        // sends the given bytes as the reply and goes on
        ReplaceReply,    // replies code 0 with the given items, framed as usual
    };
    void SetFault(int16_t requestCode, TFault fault, std::vector<uint8_t> bytes = {}, int times = 1);
    // Server callbacks sent while the request runs, before its reply: each
    // a kind and its items; kinds 0, 1 and 8 (11 and 12 of statement
    // requests) wait for the client's answer, which is kept in
    // CallbackAnswers().
    struct TCallback {
        int16_t Kind = 0;
        std::vector<uint8_t> Items;
    };
    void SetCallbacks(int16_t requestCode, std::vector<TCallback> callbacks);

    // What the server has seen, in order.
    std::vector<int16_t> RequestCodes() const;
    // Waits (at most five seconds) until the server has read this many
    // requests, for requests that get no reply.
    bool WaitForRequests(size_t count) const;
    std::vector<std::vector<uint8_t>> CallbackAnswers() const;
    // The last reconnect's session id, 0 before any.
    int32_t ReconnectedSessionId() const { return reconnectedId_; }
    int32_t LastSessionId() const { return lastSessionId_; }
    int ConnectionCount() const { return connections_; }
    // Waits (at most five seconds) until the server has closed this many
    // links, so a test knows a drop has happened before its next request.
    bool WaitForClosedLinks(int count) const;
    // The payload of the last SESSIONPARAMS as it came.
    std::vector<uint8_t> LastSessionParams() const;
    // The passwords a session's engine session holds (for tests that check
    // a password request was carried out exactly once).
    size_t PasswordCount() const;
    // The cursors the server holds for its sessions.
    size_t CursorCount() const;
    // Everything the server received, raw, as frames arrived.
    std::string ReceivedBytes() const;

private:
    struct TSession;
    struct TLink;
    void Run();
    void Serve(int fd);
    bool HandleOne(TLink& link);
    void Dispatch(TLink& link, TSession*& session, int16_t code, const std::vector<uint8_t>& payload,
                  std::vector<uint8_t>& reply, int16_t& replyCode, bool& close);
    void DispatchCursor(TLink& link, TSession& session, int16_t code, const std::vector<uint8_t>& payload,
                        std::vector<uint8_t>& reply);
    void RunCallbacks(TLink& link, int16_t code);

    std::string folder_;
    int64_t version_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string user_ = "admin", password_ = "secret";
    struct TFaultEntry {
        TFault Fault = TFault::None;
        std::vector<uint8_t> Bytes;
        int Times = 0;
    };
    std::map<int16_t, TFaultEntry> faults_;
    std::map<int16_t, std::vector<TCallback>> callbacks_;
    std::vector<int16_t> codes_;
    std::vector<std::vector<uint8_t>> answers_;
    std::vector<uint8_t> lastParams_;
    std::string received_;
    std::map<int32_t, std::unique_ptr<TSession>> sessions_;
    int32_t nextSessionId_ = 1000;
    std::atomic<int32_t> reconnectedId_{0};
    std::atomic<int32_t> lastSessionId_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> closed_{0};
};

} // namespace tavix::test
