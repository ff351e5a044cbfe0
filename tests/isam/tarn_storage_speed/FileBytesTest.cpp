// The files a fixed sequence of changes leaves behind hold the same bytes
// whichever way the engine brings them to disk: the digests below were taken
// from files written by the engine before it wrote at offsets, kept
// before-images in memory and took record locks in ranges. The data
// header's last-update time is the one field that differs between runs.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/engine/DataFileHeader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstddef>

namespace tarn::test {
namespace {

// FNV-1a over the file, the last-update time of a data header read as 0.
std::string Digest(const std::vector<uint8_t>& bytes, bool dataFile)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool time = dataFile && i >= offsetof(TDataFileHeader, LastUpdated) &&
                          i < offsetof(TDataFileHeader, LastUpdated) + sizeof(double);
        hash = (hash ^ (time ? 0u : bytes[i])) * 1099511628211ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return text;
}

struct TFileDigest {
    const char* Extension;
    const char* Expected;
};

// The caches of a session, in the session's own units.
struct TCacheSizes {
    const char* Name;
    int32_t RecordBytes, RecordLimit, IndexBytes, BlobBytes, BlobLimit;
};

// The default caches; caches of one index page per index and a few records
// or blocks, which flush on almost every change and grow inside
// transactions; and caches of 8 MB that hold everything. When and in which
// groups buffers reach the disk differs, the bytes left behind may not.
const TCacheSizes CacheSizes[] = {
    {"default", 16384, 8192, 16384, 32768, 8192},
    {"tiny", 8192, 3, 8192, 2048, 2},
    {"8 MB", 8 << 20, 1 << 20, 8 << 20, 8 << 20, 1 << 20},
};

TEST(TarnStorageSpeedFileBytes, AFixedSequenceWritesTheSameBytesAsBefore)
{
    const TFileDigest expected[] = {
        {".DAT", "29386:6d59345019b8cee8"},
        {".IDX", "69632:73140e227df5d9df"},
        {".BLB", "99328:c1d83c685cddb7a5"},
    };
    for (const TCacheSizes& caches : CacheSizes) {
        SCOPED_TRACE(caches.Name);
        TTablesFolder folder;
        {
            TDatabase db(folder.Path());
            db.Session.RecordCacheBytes = caches.RecordBytes;
            db.Session.RecordCacheLimit = caches.RecordLimit;
            db.Session.IndexCacheBytes = caches.IndexBytes;
            db.Session.BlobCacheBytes = caches.BlobBytes;
            db.Session.BlobCacheLimit = caches.BlobLimit;
            db.Create("T", StorageTable());
            auto cursor = db.Open("T");
            const std::set<int32_t> live = RunStorageSequence(db, *cursor);
            ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(live.size()));
        }
        for (const TFileDigest& file : expected) {
            const std::string name = std::string("T") + file.Extension;
            EXPECT_EQ(Digest(FileBytes(folder.File(name)), file.Extension == std::string(".DAT")), file.Expected)
                << name;
        }
        const TCommandResult inspected = InspectTable(folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
    }
}

// Transactions large enough that their commits write runs of more than a
// megabyte, over keys arriving out of order: leaves and inner pages split
// (compressed and fixed-size ones), deletes empty, merge and even out
// pages of "Sys Deleted", later appends reuse the deleted records. The
// digests were taken from files written by the engine before it moved a
// split's entries in blocks and cut a commit's runs into megabytes.
TEST(TarnStorageSpeedFileBytes, LargeTransactionsOverScatteredKeysWriteTheSameBytesAsBefore)
{
    const TFileDigest expected[] = {
        {".DAT", "433663:6d04c85703578509"},
        {".IDX", "1441792:db796f08aecb66bb"},
    };
    constexpr int32_t Rows = 12000;
    const auto scattered = [](int32_t i) { return i * 7919 % Rows + 1; };
    const auto name = [](int32_t id) { return "K" + std::to_string(id * 4099 % 100003); };
    TTablesFolder folder;
    std::set<int32_t> live;
    {
        TDatabase db(folder.Path());
        db.Create("T", PeopleTable());
        auto cursor = db.Open("T");
        db.Directory.BeginTransaction();
        for (int32_t i = 0; i < Rows; ++i) {
            std::vector<uint8_t> row = Row(*cursor, scattered(i), name(scattered(i)));
            cursor->AppendRecord(row.data());
            live.insert(scattered(i));
        }
        db.Directory.CommitTransaction(true, false);
        db.Directory.BeginTransaction();
        for (int32_t i = 0; i < Rows; ++i) {
            const int32_t id = scattered(i);
            if ((id <= Rows / 2 && id % 4 != 0) || (id > Rows * 3 / 4 && id % 9 == 0)) {
                StorageDelete(*cursor, id);
                live.erase(id);
            }
        }
        db.Directory.CommitTransaction(true, false);
        db.Directory.BeginTransaction();
        for (int32_t id = Rows + 1; id <= Rows + Rows / 4; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, name(id));
            cursor->AppendRecord(row.data());
            live.insert(id);
        }
        db.Directory.CommitTransaction(true, false);
        ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(live.size()));
    }
    for (const TFileDigest& file : expected) {
        const std::string fileName = std::string("T") + file.Extension;
        EXPECT_EQ(Digest(FileBytes(folder.File(fileName)), file.Extension == std::string(".DAT")), file.Expected)
            << fileName;
    }
    const TCommandResult inspected = InspectTable(folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
}

} // namespace
} // namespace tarn::test
