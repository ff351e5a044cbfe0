// Table password blocks.
#include "isam/engine/TablePassword.h"

#include <algorithm>
#include <cstring>

namespace tarn {

// Stores a password as a length byte, its characters and zero padding, compares candidates against
// that block, and clears it on destruction through explicit_bzero.
void WipeSecret(void* data, size_t size) { explicit_bzero(data, size); }

TTablePassword::TTablePassword(const std::string& password)
{
    const size_t n = std::min(password.size(), BlockSize - 1);
    block_[0] = static_cast<uint8_t>(n);
    std::memcpy(block_ + 1, password.data(), n);
    std::memset(block_ + 1 + n, 0, BlockSize - 1 - n);
}

TTablePassword::~TTablePassword() { WipeSecret(block_, sizeof block_); }

bool TTablePassword::Equals(const std::string& password) const
{
    // Cut as in the constructor, so a 300-character password still equals the block made from it.
    const size_t n = std::min(password.size(), BlockSize - 1);
    return block_[0] == n && std::memcmp(block_ + 1, password.data(), n) == 0;
}

} // namespace tarn
