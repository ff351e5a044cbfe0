// One table password as a session keeps it: a 256-byte short-string block
// that is wiped when the password is removed. It can be compared but never
// read back, so nothing can log or show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

class TTablePassword {
public:
    static constexpr size_t BlockSize = 256; // length byte and 255 characters

    // Longer passwords are cut to 255 characters, as everywhere a password
    // is entered.
    explicit TTablePassword(const std::string& password);
    // Wipes the block (a wipe the compiler may not drop).
    ~TTablePassword();
    TTablePassword(const TTablePassword&) = delete;
    TTablePassword& operator=(const TTablePassword&) = delete;

    // Exact, case-sensitive comparison.
    bool Equals(const std::string& password) const;

private:
    uint8_t block_[BlockSize];
};

// Zero-fills memory that held a secret.
void WipeSecret(void* data, size_t size);

} // namespace tarn
