// The generated rows both engines hold, the matched settings a run uses and
// the scratch folder it writes in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tarnbench {

constexpr int kLookups = 1000;
constexpr int kAutocommitRows = 1000;
constexpr int kStringSize = 40;

// One row of the generated data; the key is the row's number, 1 to N.
struct TRowData {
    int32_t I;
    double F;
    int32_t D;
    std::string S;
    std::string S2;
};

inline int32_t Distinct(int32_t rows) { return std::max(1, rows / 10); }

// A small seeded generator, cheap enough to leave out of the picture.
struct TSplitMix {
    uint64_t State;
    uint64_t operator()()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

inline TRowData Generate(int32_t id, int32_t rows)
{
    TSplitMix random{static_cast<uint64_t>(id)};
    TRowData row;
    row.I = static_cast<int32_t>(random() % 1000000);
    row.F = static_cast<double>(random() % 100000) / 7.0;
    row.D = 730000 + static_cast<int32_t>(random() % 20000);
    // About ten rows share each indexed string.
    row.S = "s" + std::to_string((static_cast<int64_t>(id) * 7919) % Distinct(rows));
    row.S2 = "t" + std::to_string(random() % 100000);
    return row;
}

struct TSettings {
    bool PowerSafe = false;  // Tarn ForceBufferFlush on, SQLite synchronous=FULL
    // Both sides get the same memory for their caches: SQLite its page
    // cache, Tarn its record, index and blob caches together.
    int32_t CacheBytes = DefaultSqliteCacheBytes;
    // SQLite's page cache when no one sets it: 2000 KiB.
    static constexpr int32_t DefaultSqliteCacheBytes = 2000 * 1024;

    int32_t RecordCacheBytes() const { return CacheBytes / 8 * 3; }
    int32_t IndexCacheBytes() const { return CacheBytes / 8 * 3; }
    int32_t BlobCacheBytes() const { return CacheBytes - RecordCacheBytes() - IndexCacheBytes(); }
    std::string Label() const
    {
        return std::string(PowerSafe ? "power-safe" : "crash-safe") + "/" + std::to_string(CacheBytes / 1024) +
               "KB";
    }
    std::string Durability() const
    {
        return PowerSafe ? "Tarn ForceBufferFlush on ~ SQLite rollback journal, synchronous=FULL"
                         : "Tarn ForceBufferFlush off ~ SQLite rollback journal, synchronous=OFF";
    }
    std::string Caches() const
    {
        return "caches " + std::to_string(CacheBytes / 1024) + " KB on each side: SQLite page cache " +
               std::to_string(CacheBytes / 1024) + " KB; Tarn records " + std::to_string(RecordCacheBytes() / 1024) +
               " KB, index pages " + std::to_string(IndexCacheBytes() / 1024) + " KB, blob blocks " +
               std::to_string(BlobCacheBytes() / 1024) + " KB";
    }
};

class TScratch {
public:
    TScratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-vs-sqlite-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        path_ = pattern;
    }
    ~TScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};


// A memo of 1 to 4 KB whose bytes depend on the id.
inline std::string Memo(int32_t id)
{
    std::string text;
    const size_t length = 1000 + static_cast<size_t>((static_cast<int64_t>(id) * 977) % 3000);
    while (text.size() < length)
        text += "memo " + std::to_string(id) + " ";
    text.resize(length);
    return text;
}

// What a reader of a memo folds it into: its length and its bytes.
inline int64_t MemoDigest(const char* bytes, size_t length)
{
    int64_t digest = static_cast<int64_t>(length) << 20;
    for (size_t i = 0; i < length; ++i)
        digest += static_cast<unsigned char>(bytes[i]) * static_cast<int64_t>(i % 7 + 1);
    return digest;
}

} // namespace tarnbench
