// A transaction locks the record numbers its appends take in one range;
// seen from another open file description (as another process sees them),
// each appended record is locked while the transaction runs, together with
// the records it changed, and when it ends every one of those locks goes.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tarn::test {
namespace {

// Record n's lock byte, below the table lock's byte at 0xFFFFFFFF.
int64_t RecordLockByte(int32_t n) { return 0xFFFFFFFELL - n; }

class TLockProbe {
public:
    explicit TLockProbe(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TLockProbe()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TLockProbe(const TLockProbe&) = delete;
    TLockProbe& operator=(const TLockProbe&) = delete;

    // Whether any other open file description holds record n's byte.
    bool Locked(int32_t n) const
    {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = RecordLockByte(n);
        fl.l_len = 1;
        EXPECT_EQ(::fcntl(fd_, F_OFD_GETLK, &fl), 0);
        return fl.l_type != F_UNLCK;
    }

private:
    int fd_;
};

TEST(TarnStorageSpeedRecordRangeLocks, AppendedAndChangedRecordsStayLockedUntilTheTransactionEnds)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PeopleTable());
    auto cursor = db.Open("T");
    for (int32_t id = 1; id <= 5; ++id) {
        std::vector<uint8_t> row = Row(*cursor, id, "P" + std::to_string(id));
        cursor->AppendRecord(row.data());
    }
    const TLockProbe probe(folder.File("T.DAT"));

    db.Directory.BeginTransaction();
    for (int32_t id = 6; id <= 9; ++id) {
        std::vector<uint8_t> row = Row(*cursor, id, "P" + std::to_string(id));
        cursor->AppendRecord(row.data());
    }
    for (int32_t n = 6; n <= 9; ++n)
        EXPECT_TRUE(probe.Locked(n)) << n;
    EXPECT_FALSE(probe.Locked(5));
    StorageModify(*cursor, 3, 1);
    EXPECT_TRUE(probe.Locked(3));
    // A second cursor of the session appends into the same transaction.
    auto other = db.Open("T");
    std::vector<uint8_t> row = Row(*other, 10, "P10");
    other->AppendRecord(row.data());
    EXPECT_TRUE(probe.Locked(10));
    db.Directory.CommitTransaction(true, false);

    for (int32_t n : {1, 3, 5, 6, 7, 8, 9, 10, 11, 1000, 200000000})
        EXPECT_FALSE(probe.Locked(n)) << n;

    // A rolled-back transaction lets its numbers go as well; the records
    // it appended are gone and the next ones take their numbers again.
    db.Directory.BeginTransaction();
    row = Row(*cursor, 11, "P11");
    cursor->AppendRecord(row.data());
    EXPECT_TRUE(probe.Locked(11));
    db.Directory.RollbackTransaction();
    EXPECT_FALSE(probe.Locked(11));
    EXPECT_FALSE(probe.Locked(12));
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    other.reset();
    cursor.reset();
    const TCommandResult inspected = InspectTable(folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
}

// The table's sets of locked records grow in steps as records are added:
// records on either side of a step, changed in a transaction, appended or
// locked alone by an edit outside one, are locked while that lasts and let
// go after it.
TEST(TarnStorageSpeedRecordRangeLocks, RecordsOnEitherSideOfTheLockSetsGrowthHoldAndLetGoTheirLocks)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PeopleTable());
    auto cursor = db.Open("T");
    constexpr int32_t loaded = 16390;
    db.Directory.BeginTransaction();
    for (int32_t id = 1; id <= loaded; ++id) {
        std::vector<uint8_t> row = Row(*cursor, id, "P" + std::to_string(id));
        cursor->AppendRecord(row.data());
    }
    db.Directory.CommitTransaction(true, false);
    const TLockProbe probe(folder.File("T.DAT"));
    const std::vector<int32_t> changed = {8191, 8192, 8193, 16383, 16384, 16385, loaded};
    for (int32_t n : changed)
        EXPECT_FALSE(probe.Locked(n)) << n;

    db.Directory.BeginTransaction();
    for (int32_t id : changed)
        StorageModify(*cursor, id, 1);
    std::vector<uint8_t> row = Row(*cursor, loaded + 1, "appended");
    cursor->AppendRecord(row.data());
    for (int32_t n : changed)
        EXPECT_TRUE(probe.Locked(n)) << n;
    EXPECT_TRUE(probe.Locked(loaded + 1));
    EXPECT_FALSE(probe.Locked(8190));
    EXPECT_FALSE(probe.Locked(16386));
    db.Directory.CommitTransaction(true, false);
    for (int32_t n : changed)
        EXPECT_FALSE(probe.Locked(n)) << n;
    EXPECT_FALSE(probe.Locked(loaded + 1));

    // An edit's own lock, outside any transaction, on a record past the
    // sets' first step.
    for (int32_t id : {16384, 16385, loaded + 1}) {
        StorageGoTo(*cursor, id);
        std::vector<uint8_t> buffer(cursor->GetRecordSize());
        ASSERT_EQ(cursor->GetCurRecord(buffer.data(), false), 0);
        ASSERT_EQ(cursor->GetCurRecord(buffer.data(), true), 0);
        EXPECT_TRUE(probe.Locked(id)) << id;
        cursor->CancelRecord();
        EXPECT_FALSE(probe.Locked(id)) << id;
    }
}

} // namespace
} // namespace tarn::test
