// Scrambling of blocks of any length in scrambler-sized pieces.
#include "isam/engine/TableScrambling.h"

#include "isam/base/Scrambler.h"

#include <algorithm>

namespace tarn {

void ScrambleBytes(void* buffer, size_t length, TScrambleKey key)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const auto piece = static_cast<uint16_t>(std::min<size_t>(length, 65535));
        ScrambleBuffer(bytes, piece, key.Key1, key.Key2);
        bytes += piece;
        length -= piece;
    }
}

} // namespace tarn
