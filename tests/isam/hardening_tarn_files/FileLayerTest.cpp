// The file layer against a second process and a hostile folder: opens that
// race renames and deletes, delete and rename without a free descriptor,
// record locks through read-only handles, names that match two files,
// folder syncs, and temporary files that leave no name behind. Processes
// meet through pipes; loops count attempts, never time.
#include "isam/tarn_base_os/OsTestSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/FileHandler.h"
#include "isam/base/OSErrors.h"
#include "isam/engine/DataFile.h"
#include "isam/base/EngineErrors.h"
#include "isam/engine/IndexFile.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/tarn_datafile/DataFileTestSupport.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace tarn::test {
namespace {

// Deny-none sharing lets a second process open the same file, so a refusal seen in the tests below
// does not come from the share mode.
constexpr uint8_t SharedReadWrite = fmOpenReadWrite | fmShareDenyNone;
constexpr uint8_t SharedRead = fmOpenRead | fmShareDenyNone;

// Device and inode together identify a file whatever its name, so this tells whether the name
// still leads to the file behind the open handle. A name that is gone makes stat fail and counts
// as not the same.
bool SameFile(int fd, const std::string& path)
{
    struct stat byName {}, byHandle {};
    return fstat(fd, &byHandle) == 0 && stat(path.c_str(), &byName) == 0 && byName.st_dev == byHandle.st_dev &&
           byName.st_ino == byHandle.st_ino;
}

// Directory iteration has no fixed order, so the names are sorted to let callers compare against a
// literal list.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The child keeps creating, renaming and deleting one name while the parent keeps opening it. As
// the child's rename and delete are refused while the parent holds the file, the name must lead to
// the opened file for as long as the handle is open.
TEST(HardeningTarnFilesDisk, OpensRacingRenameToBackupAndDeleteHoldTheNamedFile)
{
    TScratchFolder folder;
    const std::string table = folder.File("RACE.DAT");
    const std::string backup = folder.File("RACE.DBK");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // Output still sitting in the stdio buffers would otherwise be copied into the child by the
    // fork.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Make the table, move it to its backup name, delete the backup;
        // each step is tried again while the other process holds the file.
        auto persist = [](const std::function<bool()>& step) {
            // A bounded retry: a step that still fails after 100,000 tries gives up instead of
            // hanging the test.
            for (int attempt = 0; attempt < 100000; ++attempt)
                if (step())
                    return true;
            return false;
        };
        int32_t replaced = 0;
        for (int cycle = 0; cycle < 300; ++cycle) {
            TDiskHandle handle = InvalidDiskHandle;
            if (!persist([&] { return (handle = CreateDiskFile(table, false)) != InvalidDiskHandle; }))
                break;
            WriteDiskFile(handle, &cycle, sizeof cycle);
            CloseDiskFile(handle);
            // A cycle counts when both steps succeeded; the delete is not tried when the rename
            // gave up, as there is no backup to remove.
            if (persist([&] { return RenameDiskFile(table, backup); }) &&
                persist([&] { return DeleteDiskFile(backup); }))
                ++replaced;
        }
        (void)!write(report[1], &replaced, sizeof replaced);
        // _exit skips destructors and exit handlers, so the child does not tear down its copies of
        // the parent's objects, the scratch folder among them.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies without reporting makes the read below
    // return 0 instead of blocking for good.
    close(report[1]);
    int opens = 0, mismatches = 0;
    int status = 0;
    for (int attempt = 0; attempt < 2000000; ++attempt) {
        // Attempts 3, 7, 11 and so on create the file, the others open an existing one, so both
        // ways of getting a handle meet the race.
        const bool create = attempt % 4 == 3;
        const TDiskHandle handle = create ? CreateDiskFile(table, false) : OpenDiskFile(table, SharedReadWrite, false);
        if (handle != InvalidDiskHandle) {
            ++opens;
            // This must run before the close: once the handle is released the child may move the
            // name away, and a difference would prove nothing.
            if (!SameFile(handle, table))
                ++mismatches;
            CloseDiskFile(handle);
        }
        // Polls without blocking on every 64th attempt, and the loop ends once the child has
        // finished. The four bytes it wrote stay in the pipe until they are read.
        if (attempt % 64 == 0 && waitpid(child, &status, WNOHANG) == child)
            break;
    }
    int32_t replaced = 0;
    ASSERT_EQ(read(report[0], &replaced, sizeof replaced), static_cast<ssize_t>(sizeof replaced));
    close(report[0]);
    // Collects the child if the loop ran out of attempts first. After the break above it is
    // already reaped, and the call fails at once without harm.
    waitpid(child, &status, 0);
    // Guards against an empty pass: with fewer than about a third of the 300 cycles completed,
    // there would have been little race to test.
    EXPECT_GT(replaced, 100) << "the other process moved the table away again and again";
    EXPECT_GT(opens, 0);
    EXPECT_EQ(mismatches, 0) << "of " << opens << " opens";
}

// In a child process whose descriptor table is full: what delete and rename
// of a file another process holds answer. Exit code 0 when both refuse with
// EMFILE and leave the file.
int DeleteAndRenameWithoutDescriptors(const std::string& path, const std::string& renamed)
{
    // The work is done in a child because the lowered descriptor limit applies to the whole
    // process and would hinder the test runner.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // dup returns the lowest free descriptor number, so every number below it is in use. With
        // 0 to 6 open, probe is 7; a limit of 7 then allows numbers up to 6, and the next open
        // fails with EMFILE. Descriptors already open keep working.
        const int probe = dup(0);
        close(probe);
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(probe);
        setrlimit(RLIMIT_NOFILE, &limit);
        // The error is read straight after each call, before another system call can replace it.
        bool ok = !DeleteDiskFile(path) && LastOSError() == EMFILE;
        ok = ok && !RenameDiskFile(path, renamed) && LastOSError() == EMFILE;
        // access works on paths and takes no descriptor, so it still answers with the table full.
        ok = ok && access(path.c_str(), F_OK) == 0 && access(renamed.c_str(), F_OK) != 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which differs from both of its own exit codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HardeningTarnFilesDisk, DeleteAndRenameWithoutAFreeDescriptorRefuse)
{
    TScratchFolder folder;
    const std::string path = folder.File("HELD.DAT");
    WriteBytes(path, {1, 2, 3});
    // The handle is deliberately not kept or closed: it stays open in the holder until that
    // process ends.
    TForkedHolder holder([&] { return OpenDiskFile(path, SharedReadWrite, false) != InvalidDiskHandle; });
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(DeleteAndRenameWithoutDescriptors(path, folder.File("HELD.DBK")), 0);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    holder.Release();
    // With the holder gone and descriptors free in this process, the same rename and delete go
    // through.
    EXPECT_TRUE(RenameDiskFile(path, folder.File("HELD.DBK")));
    EXPECT_TRUE(DeleteDiskFile(folder.File("HELD.DBK")));
}

// One pairing of open modes. Label becomes the suffix of the test name, so it must be unique and
// made of letters, digits or underscores.
struct TLockCase {
    const char* Label;
    uint8_t HolderMode;
    uint8_t OtherMode;
};

class HardeningTarnFilesRangeLocks : public ::testing::TestWithParam<TLockCase> {};

TEST_P(HardeningTarnFilesRangeLocks, ALockedRecordExcludesEveryOtherProcess)
{
    const TLockCase& c = GetParam();
    TScratchFolder folder;
    const std::string path = folder.File("LOCKS.DAT");
    WriteBytes(path, std::vector<uint8_t>(64, 0));
    // The position is 4,294,967,289, far past the 64-byte file and beyond 32-bit signed range.
    // Byte-range locks may cover bytes that do not exist.
    constexpr int64_t Record = 0xFFFFFFFELL - 5;
    TForkedHolder holder([&] {
        const TDiskHandle handle = OpenDiskFile(path, c.HolderMode, false);
        return handle != InvalidDiskHandle && LockDiskRegion(handle, Record, 1);
    });
    ASSERT_TRUE(holder.Held());
    const TDiskHandle handle = OpenDiskFile(path, c.OtherMode, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_FALSE(LockDiskRegion(handle, Record, 1));
    // Eight bytes from Record - 3 reach Record + 4, so the held byte lies inside the range.
    EXPECT_FALSE(LockDiskRegion(handle, Record - 3, 8)) << "an overlapping range";
    EXPECT_TRUE(LockDiskRegion(handle, Record + 1, 1)) << "the next record is free";
    holder.Release();
    EXPECT_TRUE(LockDiskRegion(handle, Record, 1)) << "free once the holder is gone";
    CloseDiskFile(handle);
}

// POSIX record locks of the exclusive kind ask for a descriptor open for writing, which makes the
// read-only pairings the hard ones. All four combinations must exclude alike.
INSTANTIATE_TEST_SUITE_P(HardeningTarnFilesModes, HardeningTarnFilesRangeLocks,
                         ::testing::Values(TLockCase{"readOnlyBoth", SharedRead, SharedRead},
                                           TLockCase{"readOnlyHolder", SharedRead, SharedReadWrite},
                                           TLockCase{"readOnlyOther", SharedReadWrite, SharedRead},
                                           TLockCase{"writableBoth", SharedReadWrite, SharedReadWrite}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(HardeningTarnFilesDisk, ReadOnlyTablesInTwoProcessesCannotBothLockARecord)
{
    TScratchDir dir;
    TTestTable table;
    const std::string name = dir.File("READONLY.DAT");
    {
        // The block ends the writing object's life before the file mode changes and the other
        // process opens the table.
        TDataFile file(&table);
        CreateTable(file, name, HundredByteFields());
        AppendRecords(file, 6, [](TRecord&, int32_t) {});
    }
    // Takes write permission from everyone, so both opens fall to read-only, which each side
    // checks through ReadOnly.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    TForkedHolder holder([&] {
        // Static objects outlive the lambda; locals would be destroyed on return, taking the open
        // file and its lock with them.
        static TTestTable childTable;
        static TDataFile childFile(&childTable);
        childFile.FileName = name;
        childFile.Open();
        return childFile.ReadOnly && childFile.LockRecord(5);
    });
    ASSERT_TRUE(holder.Held());
    TDataFile file(&table);
    file.FileName = name;
    file.Open();
    EXPECT_TRUE(file.ReadOnly);
    EXPECT_FALSE(file.LockRecord(5));
    // Record 4 is free, so the refusal of record 5 concerns that one record and not the whole
    // table.
    EXPECT_TRUE(file.LockRecord(4));
    holder.Release();
    EXPECT_TRUE(file.LockRecord(5));
}

TEST(HardeningTarnFilesDisk, ANameMatchingTwoFilesIsRefusedNamingBoth)
{
    TScratchFolder folder;
    WriteBytes(folder.File("Orders.DAT"), {1});
    {
        TFileHandler first;
        // The name asked for differs in case from the file on disk; with a single match the open
        // succeeds.
        first.FileName = folder.File("ORDERS.DAT");
        first.Open();
        // A second file whose name differs only in case appears meanwhile.
        WriteBytes(folder.File("orders.dat"), {2});
        TFileHandler second;
        second.FileName = folder.File("ORDERS.DAT");
        try {
            second.Open();
            ADD_FAILURE() << "the name matches two files";
        } catch (const ETarnEngineError& error) {
            EXPECT_EQ(error.ErrorCode, TARN_OSEACCES);
            EXPECT_NE(error.ErrorExtra.find(folder.File("Orders.DAT")), std::string::npos) << error.ErrorExtra;
            EXPECT_NE(error.ErrorExtra.find(folder.File("orders.dat")), std::string::npos) << error.ErrorExtra;
        }
    }
    // Neither spelling equals one of the two files. Creating is refused too, rather than adding a
    // third variant.
    for (const char* asked : {"ORDERS.DAT", "orders.DAT"}) {
        EXPECT_EQ(OpenDiskFile(folder.File(asked), SharedReadWrite, false), InvalidDiskHandle) << asked;
        EXPECT_EQ(GetLastOSError(), ENOTUNIQ);
        EXPECT_EQ(CreateDiskFile(folder.File(asked), false), InvalidDiskHandle) << asked;
        EXPECT_FALSE(DeleteDiskFile(folder.File(asked))) << asked;
        EXPECT_FALSE(RenameDiskFile(folder.File(asked), folder.File("other.dat"))) << asked;
    }
    // The differing contents show that the refused calls neither emptied, swapped nor removed
    // either file.
    EXPECT_EQ(ReadBytes(folder.File("Orders.DAT")), std::vector<uint8_t>{1});
    EXPECT_EQ(ReadBytes(folder.File("orders.dat")), std::vector<uint8_t>{2});
    // The exact name is no excuse either: which file the engine meant is unknowable.
    EXPECT_EQ(OpenDiskFile(folder.File("orders.dat"), SharedReadWrite, false), InvalidDiskHandle);
}

std::vector<std::string> syncedFolders;

// Installed as the sync hook; it notes the folders in call order, which the two-folder rename
// below depends on.
void RecordSync(const std::string& folder) { syncedFolders.push_back(folder); }

TEST(HardeningTarnFilesDisk, CreateRenameAndDeleteSyncTheFolder)
{
    TScratchFolder folder;
    TScratchFolder other;
    syncedFolders.clear();
    OnFolderSynced = RecordSync;
    const TDiskHandle handle = CreateDiskFile(folder.File("T.DAT"), false);
    ASSERT_NE(handle, InvalidDiskHandle);
    CloseDiskFile(handle);
    EXPECT_EQ(syncedFolders, std::vector<std::string>{folder.Path()});
    syncedFolders.clear();
    EXPECT_TRUE(RenameDiskFile(folder.File("T.DAT"), folder.File("T.DBK")));
    EXPECT_EQ(syncedFolders, std::vector<std::string>{folder.Path()});
    syncedFolders.clear();
    EXPECT_TRUE(RenameDiskFile(folder.File("T.DBK"), other.File("T.DBK")));
    // A move between folders syncs the target first and the source second, while the rename within
    // one folder above syncs once.
    EXPECT_EQ(syncedFolders, (std::vector<std::string>{other.Path(), folder.Path()})) << "both folders";
    syncedFolders.clear();
    EXPECT_TRUE(DeleteDiskFile(other.File("T.DBK")));
    EXPECT_EQ(syncedFolders, std::vector<std::string>{other.Path()});
    syncedFolders.clear();
    const TDiskHandle scratch = CreateDiskFile(folder.File("S.TMP"), true);
    CloseDiskFile(scratch);
    EXPECT_TRUE(syncedFolders.empty()) << "temporary files need not survive a power loss";
    // The hook is global to the process, so it is taken out before later tests run.
    OnFolderSynced = nullptr;
}

TEST(HardeningTarnFilesDisk, TemporaryFilesLeaveNoNameEvenWhenTheProcessIsKilled)
{
    TScratchDir dir;
    std::fflush(nullptr);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A temporary index and a sort-run-like handler, both written, then kill -9.
        static TTestTable childTable;
        // Points temporary files at the scratch folder, where a leftover name would show up in the
        // final listing.
        childTable.Session.SetPrivateDirectory(dir.Path());
        static TIndexFile index(&childTable);
        index.FileName = dir.File("T.IDX");
        index.CreateNew();
        index.WriteHeader(true);
        TIndexDescriptor scratch;
        scratch.Name.Set("Scratch");
        scratch.KeyLength = 4;
        scratch.Unique = 1;
        scratch.IndexFieldCount = 1;
        scratch.KeyFieldNumbers[0] = 1;
        scratch.Temporary = 1;
        index.AddIndex(scratch, std::span<const TFieldDescriptor>{});
        static TFileHandler run;
        run.Temporary = true;
        run.FileName = UniqueTempFileName(dir.Path(), ".TMP", false);
        run.CreateNew();
        // On POSIX an unlinked file stays usable through its open descriptor, so the seek and
        // write below still work, and the system frees the space when the process ends.
        run.RemoveName();
        run.Seek(0);
        run.Write("run", 3);
        // Reports whether the index really had a temporary file; without one, the empty listing
        // would prove nothing.
        const char done = index.GetTempFileName().empty() ? 'N' : 'Y';
        (void)!write(ready[1], &done, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    EXPECT_EQ(done, 'Y');
    // SIGKILL cannot be caught, so no destructor or exit handler gets a chance to tidy up.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The permanent index file is the one name left; both temporary files are gone without any
    // cleanup by the child.
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"T.IDX"});
}

} // namespace
} // namespace tarn::test
