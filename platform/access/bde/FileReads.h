// Positioned reads of a desktop table's file that another program may be
// writing: a short read is retried until the bytes asked for are in, and an
// end of file before them is a failure the caller reports.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace tavix::access::bde {

inline bool ReadFileAt(int fd, uint64_t at, unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        at += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

} // namespace tavix::access::bde
