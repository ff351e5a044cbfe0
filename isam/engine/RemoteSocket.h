// The remote session's link to its server: a blocking TCP client socket on
// POSIX calls, waiting with poll(). It refuses every address outside the
// loopback network, because the protocol carries logins in clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class TRemoteSocket {
public:
    TRemoteSocket() = default;
    ~TRemoteSocket();
    TRemoteSocket(const TRemoteSocket&) = delete;
    TRemoteSocket& operator=(const TRemoteSocket&) = delete;

    // Resolves the host (else the address) and the service (else the port)
    // and connects to the first loopback address that answers. Returns an
    // empty text on success, else why it failed; an address outside
    // 127.0.0.0/8 and ::1 is refused before any connection is tried.
    std::string Open(const std::string& host, const std::string& address, int32_t port, const std::string& service);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Writes the bytes in chunks of at most 65536; returns how many went
    // out (fewer than asked on failure).
    size_t Write(const uint8_t* bytes, size_t length);
    // The sizes of the chunks the last Write handed to the system.
    const std::vector<size_t>& LastWriteChunks() const { return chunks_; }
    // Waits at most the milliseconds for data (or the peer's close); false
    // when nothing came.
    bool WaitForData(int milliseconds);
    // Reads what is there, at most length bytes: the count, 0 when the peer
    // closed the link, -1 on an error.
    long Read(uint8_t* bytes, size_t length);
    // True when the peer has closed the link or it broke while idle, seen
    // without waiting and without taking any bytes.
    bool PeerGone();

    // Whether a numeric address text lies in the loopback network.
    static bool IsLoopbackText(const std::string& address);

private:
    int fd_ = -1;
    std::vector<size_t> chunks_;
};

} // namespace tarn
