// Little-endian field reads shared by the table-file readers: every format they
// open stores its integers least significant byte first, whatever the host.
#pragma once

#include <cstdint>

namespace tavix::importer {

inline uint16_t LE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace tavix::importer
