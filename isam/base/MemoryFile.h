// A file of the in-memory database: its bytes in one buffer that grows in
// 4096-byte steps. Each opener moves through it with its own position.
#pragma once

#include "isam/base/AbstractFile.h"

namespace tarn {

class TMemoryFile : public TAbstractFile {
public:
    explicit TMemoryFile(const std::string& name) : TAbstractFile(name, true) {}

    int32_t CreateNew() override;
    int32_t Read(int32_t id, void* buffer, int32_t count) override;
    int32_t Write(int32_t id, const void* buffer, int32_t count) override;

    // Its size is the capacity, a multiple of 4096.
    std::vector<uint8_t> Buffer;
};

} // namespace tarn
