// The blocking TCP client of remote sessions. Writes and reads go in pieces
// of at most 64 KB; every wait is a poll() with a time limit, so no call can
// block past the session's reply wait.
#include "isam/engine/RemoteSocket.h"

#include "isam/base/EngineErrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarn {

namespace {

// Opens one TCP connection to a loopback server and moves bytes over it. The methods share fd_,
// where a negative value means closed: Open sets it, Close resets it, and the others test it
// before touching the socket. A reader calls WaitForData before Read, because the wait limit lies
// in the former. Failures come back as a text, a short count or a negative number.
constexpr size_t ChunkSize = 65536;

bool IsLoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        // An IPv4-mapped loopback address is loopback too.
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

TRemoteSocket::~TRemoteSocket() { Close(); }

bool TRemoteSocket::IsLoopbackText(const std::string& address)
{
    sockaddr_in v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return IsLoopbackAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return IsLoopbackAddress(reinterpret_cast<const sockaddr*>(&v6));
    }
    return false;
}

// Returns an empty string on success, otherwise the reason. A host takes precedence over an
// address, and a service over the port.
std::string TRemoteSocket::Open(const std::string& host, const std::string& address, int32_t port,
                                const std::string& service)
{
    // Leaves fd_ at -1, so the test at the end speaks of this attempt and not of an earlier
    // connection.
    Close();
    const std::string node = !host.empty() ? host : address;
    if (node.empty())
        return "no server host or address is set";
    const std::string portText = !service.empty() ? service : std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(node.c_str(), portText.c_str(), &hints, &found);
    if (resolved != 0)
        return std::string("cannot resolve '") + node + "': " + gai_strerror(resolved);
    // Every address the name stands for must be loopback: a name that also
    // points elsewhere could carry the login off the machine.
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
        if (!IsLoopbackAddress(entry->ai_addr)) {
            freeaddrinfo(found);
            return "'" + node +
                   "' is not a loopback address; logins travel in clear, so only 127.0.0.0/8 and ::1 are "
                   "served (reach other servers through an SSH tunnel)";
        }
    // Each failed attempt overwrites this, so the caller gets the reason of the last address
    // tried.
    std::string failure = "no address to connect to";
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        if (connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            const int on = 1;
            // Small requests go out at once instead of being held back to be joined with later
            // ones.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            fd_ = fd;
            break;
        }
        SetLastSocketError(errno);
        failure = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return fd_ >= 0 ? std::string() : failure;
}

// Resetting fd_ makes a second call harmless; otherwise it could close a descriptor number the
// process has since reused.
void TRemoteSocket::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// Returns the bytes the kernel took; fewer than length means failure or a closed socket. chunks_
// keeps the piece sizes of this call: 150000 bytes give 65536, 65536 and 18928.
size_t TRemoteSocket::Write(const uint8_t* bytes, size_t length)
{
    chunks_.clear();
    size_t done = 0;
    while (fd_ >= 0 && done < length) {
        const size_t chunk = std::min(ChunkSize, length - done);
        chunks_.push_back(chunk);
        size_t sent = 0;
        while (sent < chunk) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
            // SIGPIPE, which would by default end the process.
            const ssize_t n = send(fd_, bytes + done + sent, chunk - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                SetLastSocketError(errno);
                return done + sent;
            }
            sent += static_cast<size_t>(n);
        }
        done += chunk;
    }
    return done;
}

// False covers a timeout, a poll error and a closed socket alike. True may also mean a hangup or
// socket error, which the next Read then reports.
bool TRemoteSocket::WaitForData(int milliseconds)
{
    if (fd_ < 0)
        return false;
    pollfd entry{fd_, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// May return fewer bytes than asked for, so callers loop; 0 is the peer's end of stream, -1 an
// error or a closed socket.
long TRemoteSocket::Read(uint8_t* bytes, size_t length)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = recv(fd_, bytes, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            SetLastSocketError(errno);
        return static_cast<long>(n);
    }
}

bool TRemoteSocket::PeerGone()
{
    if (fd_ < 0)
        return true;
    pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
    // A zero timeout only samples the state; nothing to report counts as still connected.
    if (poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return true;
    // Readable while no request is out: only an end of stream qualifies;
    // stray bytes stay where they are for the reply reader to judge.
    uint8_t probe = 0;
    const ssize_t n = recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // A result of 0 is the end of stream; the excluded errno values only mean that nothing could
    // be read just now.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace tarn
