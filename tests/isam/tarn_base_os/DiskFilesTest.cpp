// Disk files between processes: a forked child holds a file or a region
// while the parent checks that the engine refuses what would collide.
#include "isam/base/DiskFiles.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/FileHandler.h"
#include "isam/base/OSErrors.h"
#include "isam/base/SystemInfo.h"
#include "OsTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace tarn;
using namespace tarn::test;

namespace {

constexpr uint8_t SharedReadWrite = fmOpenReadWrite | fmShareDenyNone;

class TarnBaseOsDiskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = folder_.File("CUST.DAT");
        WriteBytes(path_, std::vector<uint8_t>(4000, 0x5A));
    }
    void TearDown() override { FreeEngineFileList(); }

    // Raises the engine error of a handler operation, 0 when none.
    template <typename Operation>
    static int EngineCode(Operation operation)
    {
        try {
            operation();
        } catch (const ETarnEngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    }

    TScratchFolder folder_;
    std::string path_;
};

} // namespace

TEST_F(TarnBaseOsDiskFiles, RegionLockedInChildIsRefusedInParent)
{
    TForkedHolder child([&] {
        const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
        return handle != InvalidDiskHandle && LockDiskRegion(handle, 1000, 10);
    });
    ASSERT_TRUE(child.Held());
    const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_FALSE(LockDiskRegion(handle, 1005, 10));
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    EXPECT_FALSE(LockDiskRegion(handle, 990, 11));
    EXPECT_TRUE(LockDiskRegion(handle, 1010, 5));

    // The same through a file handler of the registry.
    TFileHandler handler;
    handler.FileName = path_;
    handler.Open();
    EXPECT_FALSE(handler.SetRegionLock(true, 1009, 1));
    EXPECT_TRUE(handler.SetRegionLock(true, 2000, 100));
    EXPECT_EQ(child.Release(), 0);
    EXPECT_TRUE(LockDiskRegion(handle, 1000, 10));
    EXPECT_TRUE(handler.SetRegionLock(false, 2000, 100));
    handler.Close();
    EXPECT_TRUE(CloseDiskFile(handle));
}

TEST_F(TarnBaseOsDiskFiles, OverlappingLocksInOneProcessAreRefused)
{
    const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_TRUE(LockDiskRegion(handle, 10, 10));
    EXPECT_FALSE(LockDiskRegion(handle, 15, 10)); // same handle
    EXPECT_FALSE(LockDiskRegion(handle, 10, 10)); // the same range twice
    EXPECT_TRUE(LockDiskRegion(handle, 20, 10));
    EXPECT_FALSE(UnlockDiskRegion(handle, 10, 5));
    // Two read-only handles of one process still exclude each other.
    const TDiskHandle reader1 = OpenDiskFile(path_, fmOpenRead | fmShareDenyNone, false);
    const TDiskHandle reader2 = OpenDiskFile(path_, fmOpenRead | fmShareDenyNone, false);
    ASSERT_NE(reader2, InvalidDiskHandle);
    EXPECT_TRUE(LockDiskRegion(reader1, 500, 10));
    EXPECT_FALSE(LockDiskRegion(reader2, 505, 1));
    EXPECT_FALSE(LockDiskRegion(reader1, 12, 1));
    EXPECT_TRUE(UnlockDiskRegion(handle, 10, 10));
    EXPECT_TRUE(LockDiskRegion(reader2, 15, 1));
    // The share bytes above every engine range are not for callers.
    EXPECT_FALSE(LockDiskRegion(handle, ShareLockOffset, 1));
    EXPECT_FALSE(LockDiskRegion(handle, 0, -1));
    for (TDiskHandle h : {handle, reader1, reader2})
        EXPECT_TRUE(CloseDiskFile(h));
}

// A transaction's record locks lie side by side and are released together:
// the run goes in one release only when this handle's ranges make it up
// exactly, and otherwise nothing is released, as another process sees.
TEST_F(TarnBaseOsDiskFiles, NeighbouringLocksGoInOneReleaseOnlyWhenTheyMakeUpTheRun)
{
    const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    const TDiskHandle other = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(other, InvalidDiskHandle);
    for (int64_t byte = 100; byte < 110; ++byte)
        ASSERT_TRUE(LockDiskRegion(handle, byte, 1));
    ASSERT_TRUE(LockDiskRegion(handle, 110, 5));
    ASSERT_TRUE(LockDiskRegion(other, 115, 1));
    // Whether a child process can lock the byte range (and so whether this
    // process still holds any of it), asked of the system directly: the
    // child's copy of this process's lock table would answer for it.
    const auto childCanLock = [&](int64_t offset, int64_t length) {
        TForkedHolder child([&] {
            const int fd = ::open(path_.c_str(), O_RDWR);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = offset;
            range.l_len = length;
            return fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) == 0;
        });
        return child.Held();
    };
    struct TCase {
        int64_t Offset, Length;
        const char* Why;
    };
    for (const TCase& bad : {TCase{99, 11, "starts before any range"}, TCase{100, 13, "cuts a range"},
                             TCase{100, 16, "takes in another handle's range"}, TCase{101, 0, "empty"}}) {
        EXPECT_FALSE(UnlockDiskRegionRun(handle, bad.Offset, bad.Length)) << bad.Why;
        for (int64_t byte = 100; byte < 116; ++byte)
            EXPECT_FALSE(childCanLock(byte, 1)) << bad.Why << ", byte " << byte;
    }
    EXPECT_FALSE(UnlockDiskRegionRun(other, 115, 2)); // runs past its range
    EXPECT_FALSE(childCanLock(115, 1));
    ASSERT_TRUE(UnlockDiskRegion(handle, 105, 1));
    EXPECT_FALSE(UnlockDiskRegionRun(handle, 100, 15)); // a gap at 105
    EXPECT_TRUE(childCanLock(105, 1));
    EXPECT_FALSE(childCanLock(104, 1));
    EXPECT_TRUE(UnlockDiskRegionRun(handle, 100, 5));
    EXPECT_TRUE(UnlockDiskRegionRun(handle, 106, 9));
    EXPECT_TRUE(childCanLock(100, 15));
    EXPECT_FALSE(childCanLock(115, 1));
    // Released means forgotten: neither form releases them twice, and they
    // can be taken again.
    EXPECT_FALSE(UnlockDiskRegion(handle, 100, 1));
    EXPECT_FALSE(UnlockDiskRegionRun(handle, 106, 9));
    EXPECT_TRUE(LockDiskRegion(handle, 100, 15));
    for (TDiskHandle h : {handle, other})
        EXPECT_TRUE(CloseDiskFile(h));
}

TEST_F(TarnBaseOsDiskFiles, ExclusiveOpenAcrossProcessesGives11013)
{
    {
        TForkedHolder child([&] {
            TFileHandler* handler = new TFileHandler(); // kept open until the child exits
            handler->FileName = path_;
            handler->Exclusive = true;
            handler->Open();
            return handler->IsOpen;
        });
        ASSERT_TRUE(child.Held());
        TFileHandler shared;
        shared.FileName = path_;
        EXPECT_EQ(EngineCode([&] { shared.Open(); }), TARN_OSEACCES);
        EXPECT_EQ(child.Release(), 0);
        EXPECT_EQ(EngineCode([&] { shared.Open(); }), 0);
    }
    FreeEngineFileList();
    TForkedHolder child([&] {
        const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
        return handle != InvalidDiskHandle;
    });
    ASSERT_TRUE(child.Held());
    TFileHandler exclusive;
    exclusive.FileName = path_;
    exclusive.Exclusive = true;
    EXPECT_EQ(EngineCode([&] { exclusive.Open(); }), TARN_OSEACCES);
    exclusive.Exclusive = false;
    EXPECT_EQ(EngineCode([&] { exclusive.Open(); }), 0);
}

TEST_F(TarnBaseOsDiskFiles, FileHeldByAnotherProcessCannotBeTruncatedDeletedRenamedOrReplaced)
{
    const std::string renamed = folder_.File("RENAMED.DAT");
    TForkedHolder child([&] { return OpenDiskFile(path_, fmOpenRead | fmShareDenyNone, false) != InvalidDiskHandle; });
    ASSERT_TRUE(child.Held());

    EXPECT_FALSE(DeleteDiskFile(path_));
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    EXPECT_FALSE(RenameDiskFile(path_, renamed));
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    EXPECT_EQ(CreateDiskFile(path_, false), InvalidDiskHandle);
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    ASSERT_EQ(SeekDiskFile(handle, 0, 100), 100);
    EXPECT_FALSE(TruncateDiskFile(handle));
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    EXPECT_TRUE(CloseDiskFile(handle));

    // Through the registry and a handler, the refusals are engine errors.
    TFileHandler handler;
    handler.FileName = path_;
    EXPECT_EQ(EngineCode([&] { handler.Delete(); }), TARN_OSEACCES);
    EXPECT_EQ(EngineCode([&] { handler.Rename(renamed); }), TARN_OSEACCES);
    EXPECT_EQ(EngineCode([&] { handler.CreateNew(); }), TARN_OSEACCES);
    handler.Open();
    handler.Seek(100);
    EXPECT_EQ(EngineCode([&] { handler.Write(nullptr, 0); }), TARN_WRITEERR);
    handler.Close();
    EXPECT_EQ(ReadBytes(path_).size(), 4000u);

    EXPECT_EQ(child.Release(), 0);
    const TDiskHandle alone = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_EQ(SeekDiskFile(alone, 0, 100), 100);
    EXPECT_TRUE(TruncateDiskFile(alone));
    EXPECT_TRUE(CloseDiskFile(alone));
    EXPECT_EQ(ReadBytes(path_).size(), 100u);
    EXPECT_TRUE(RenameDiskFile(path_, renamed));
    EXPECT_TRUE(DeleteDiskFile(renamed));
    EXPECT_FALSE(DiskFileExists(renamed));
}

TEST_F(TarnBaseOsDiskFiles, SharingRulesWithinOneProcess)
{
    const TDiskHandle exclusive = OpenDiskFile(path_, fmOpenReadWrite | fmShareExclusive, false);
    ASSERT_NE(exclusive, InvalidDiskHandle);
    EXPECT_EQ(OpenDiskFile(path_, SharedReadWrite, false), InvalidDiskHandle);
    EXPECT_EQ(MapOSErrorCode(), TARN_OSEACCES);
    // The exclusive holder itself may cut its file.
    ASSERT_EQ(SeekDiskFile(exclusive, 0, 10), 10);
    EXPECT_TRUE(TruncateDiskFile(exclusive));
    EXPECT_TRUE(CloseDiskFile(exclusive));
    const TDiskHandle shared = OpenDiskFile(path_, SharedReadWrite, false);
    EXPECT_EQ(OpenDiskFile(path_, fmOpenRead | fmShareExclusive, false), InvalidDiskHandle);
    EXPECT_TRUE(CloseDiskFile(shared));
}

// A shared file closed and opened again by the same name: the second open
// takes the kept descriptor (no open of the name) once the name is proven
// to still name it, while the closed file stays free for others to take
// alone, cut, replace or change the permissions of, each seen at the next
// open.
TEST_F(TarnBaseOsDiskFiles, AClosedSharedFileIsOpenedAgainFromItsKeptDescriptorOnlyWhileTheNameNamesIt)
{
    const auto opens = [] { return DiskNameCounts().Opens; };
    const auto firstByte = [](TDiskHandle handle) {
        uint8_t byte = 0;
        return ReadDiskFileAt(handle, 0, &byte, 1) == 1 ? int{byte} : -1;
    };
    TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    ASSERT_TRUE(CloseDiskFile(handle));

    uint64_t before = opens();
    handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_EQ(opens(), before);
    EXPECT_EQ(firstByte(handle), 0x5A);
    EXPECT_EQ(DiskFileSize(handle), 4000);
    ASSERT_TRUE(CloseDiskFile(handle));

    // Closed, the file is another process's to hold alone.
    {
        TForkedHolder child([&] { return OpenDiskFile(path_, fmOpenReadWrite | fmShareExclusive, false) != InvalidDiskHandle; });
        EXPECT_TRUE(child.Held());
        EXPECT_EQ(OpenDiskFile(path_, SharedReadWrite, false), InvalidDiskHandle);
        EXPECT_EQ(child.Release(), 0);
    }

    // Another file moved over the name: the next open opens it.
    const std::string other = folder_.File("OTHER.DAT");
    WriteBytes(other, std::vector<uint8_t>(100, 0x33));
    ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
    before = opens();
    handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_EQ(opens(), before + 1);
    EXPECT_EQ(firstByte(handle), 0x33);
    EXPECT_EQ(DiskFileSize(handle), 100);
    ASSERT_TRUE(CloseDiskFile(handle));

    // Changed permissions: opened again, with the open's own check.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    before = opens();
    handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_EQ(opens(), before + 1);
    ASSERT_TRUE(CloseDiskFile(handle));

    // Deleted: nothing of it opens.
    ASSERT_TRUE(DeleteDiskFile(path_));
    EXPECT_EQ(OpenDiskFile(path_, SharedReadWrite, false), InvalidDiskHandle);
}

// A forked child opening a file whose descriptor the parent kept opens its
// own: sharing the parent's open file would share its locks, and a record
// the child locks would not be refused to the parent.
TEST_F(TarnBaseOsDiskFiles, AForkedChildOpensAfreshWhatItsParentKept)
{
    const TDiskHandle kept = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(kept, InvalidDiskHandle);
    ASSERT_TRUE(CloseDiskFile(kept));
    TForkedHolder child([&] {
        const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
        return handle != InvalidDiskHandle && LockDiskRegion(handle, 1000, 10);
    });
    ASSERT_TRUE(child.Held());
    const TDiskHandle handle = OpenDiskFile(path_, SharedReadWrite, false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_FALSE(LockDiskRegion(handle, 1005, 10));
    EXPECT_EQ(child.Release(), 0);
    EXPECT_TRUE(LockDiskRegion(handle, 1005, 10));
    EXPECT_TRUE(CloseDiskFile(handle));
}

TEST_F(TarnBaseOsDiskFiles, TransfersSeeksAndTemporaryFiles)
{
    const TDiskHandle handle = CreateDiskFile(folder_.File("new.dat"), false);
    ASSERT_NE(handle, InvalidDiskHandle);
    EXPECT_EQ(WriteDiskFile(handle, "0123456789", 10), 10);
    EXPECT_EQ(SeekDiskFile(handle, 2, -4), 6);
    char buffer[10] = {};
    EXPECT_EQ(ReadDiskFile(handle, buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(SeekDiskFile(handle, 1, -100), -1);
    EXPECT_TRUE(FlushDiskFile(handle));
    EXPECT_TRUE(CloseDiskFile(handle));
    EXPECT_FALSE(CloseDiskFile(handle));

    const TDiskHandle temporary = OpenDiskFile(folder_.File("new.dat"), SharedReadWrite, true);
    ASSERT_NE(temporary, InvalidDiskHandle);
    EXPECT_TRUE(DiskFileExists(folder_.File("new.dat")));
    EXPECT_TRUE(CloseDiskFile(temporary));
    EXPECT_FALSE(DiskFileExists(folder_.File("new.dat")));
}

// Creating over a file empties it whatever it held; an empty or missing
// one is left empty without being cut.
TEST_F(TarnBaseOsDiskFiles, CreatingOverAFileLeavesItEmpty)
{
    struct TCase {
        const char* Name;
        int Existing; // -1 missing, else its size
        bool Temporary;
    };
    const TCase cases[] = {{"missing.dat", -1, false}, {"empty.dat", 0, false}, {"full.dat", 4000, false},
                           {"tmissing.dat", -1, true}, {"tempty.dat", 0, true},  {"tfull.dat", 4000, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = folder_.File(c.Name);
        if (c.Existing >= 0)
            WriteBytes(name, std::vector<uint8_t>(static_cast<size_t>(c.Existing), 0x5A));
        const TDiskHandle handle = CreateDiskFile(name, c.Temporary);
        ASSERT_NE(handle, InvalidDiskHandle);
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        char buffer[8] = {};
        EXPECT_EQ(ReadDiskFile(handle, buffer, 8), 0);
        EXPECT_EQ(WriteDiskFile(handle, "abc", 3), 3);
        EXPECT_TRUE(CloseDiskFile(handle));
        if (!c.Temporary) {
            ASSERT_EQ(stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 3);
        }
    }
}

TEST_F(TarnBaseOsDiskFiles, NamesAreMatchedWithoutCaseAndWithEitherSeparator)
{
    std::string engineName = folder_.File("cust.dat");
    for (char& c : engineName)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(DiskFileExists(engineName));
    const TDiskHandle handle = OpenDiskFile(engineName, SharedReadWrite, false);
    EXPECT_NE(handle, InvalidDiskHandle);
    CloseDiskFile(handle);

    WriteBytes(folder_.File("orders.Dat"), {1});
    WriteBytes(folder_.File("notes.txt"), {1});
    mkdir(folder_.File("folder.dat").c_str(), 0755);
    std::vector<std::string> names;
    ListDiskFiles(names, folder_.Path() + "\\*.DAT", true);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CUST.DAT", "orders.Dat"}));
    ListDiskFiles(names, folder_.Path() + "/*.*", false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CUST", "notes", "orders"}));
    ListDiskFiles(names, folder_.Path() + "/?RDERS.*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"orders.Dat"}));

    // A rename never replaces a file; one that changes only the case works.
    EXPECT_FALSE(RenameDiskFile(folder_.File("notes.txt"), folder_.File("ORDERS.DAT")));
    EXPECT_EQ(ReadBytes(folder_.File("orders.Dat")).size(), 1u);
    EXPECT_TRUE(RenameDiskFile(folder_.File("notes.txt"), folder_.File("NOTES.TXT")));
    EXPECT_EQ(ReadBytes(folder_.File("NOTES.TXT")).size(), 1u);
}

TEST_F(TarnBaseOsDiskFiles, AttributesAgesAndErrorMapping)
{
    EXPECT_EQ(DiskFileAttributes(path_), faNormal);
    chmod(path_.c_str(), 0444);
    EXPECT_EQ(DiskFileAttributes(path_), faReadOnly);
    EXPECT_EQ(DiskFileAttributes(folder_.Path()) & faDirectory, faDirectory);
    EXPECT_FALSE(DiskFileExists(folder_.Path()));
    EXPECT_EQ(DiskFileAttributes(folder_.File("missing")), -1);
    EXPECT_EQ(MapOSErrorCode(), TARN_OSENOENT);
    EXPECT_EQ(OpenDiskFile(folder_.File("missing"), SharedReadWrite, false), InvalidDiskHandle);
    EXPECT_EQ(MapOSErrorCode(), TARN_OSENOENT);

    struct tm local {};
    local.tm_year = 2020 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 17;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;
    local.tm_isdst = -1;
    const struct utimbuf times = {mktime(&local), mktime(&local)};
    ASSERT_EQ(utime(path_.c_str(), &times), 0);
    const uint32_t age = static_cast<uint32_t>(DiskFileAge(path_));
    EXPECT_EQ(age >> 25, 40u);
    EXPECT_EQ((age >> 21) & 15, 5u);
    EXPECT_EQ((age >> 16) & 31, 17u);
    EXPECT_EQ((age >> 11) & 31, 13u);
    EXPECT_EQ((age >> 5) & 63, 45u);
    EXPECT_EQ(age & 31, 15u);
    EXPECT_EQ(DiskFileAge(folder_.Path()), -1);

    struct Case { int error; int16_t code; };
    const Case cases[] = {
        {ENOENT, TARN_OSENOENT}, {ENOTDIR, TARN_OSENOENT}, {EMFILE, TARN_OSEMFILE}, {ENFILE, TARN_OSEMFILE},
        {EACCES, TARN_OSEACCES}, {EBUSY, TARN_OSEACCES},   {EROFS, TARN_OSEACCES},  {EBADF, TARN_OSEBADF},
        {ENOMEM, TARN_OSENOMEM}, {ENODEV, TARN_OSENODEV},  {EXDEV, TARN_OSENOTSAM}, {EIO, TARN_OSUNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapErrnoToEngineCode(c.error), c.code) << c.error;
}

TEST_F(TarnBaseOsDiskFiles, AFileOpenerLearnsItsAccessFromTheOpenAloneAndDeniesWhatExistsWouldDeny)
{
    // An opener's only look at the name is the open's own, taken with the
    // locks held; a file whose owner may not write it is still held for
    // reading alone, and a name the existence question denies (missing, a
    // folder, a time no file age can carry) stays missing.
    const std::string folder = folder_.File("SUB");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string undated = folder_.File("OLD.DAT");
    WriteBytes(undated, {1});
    const struct utimbuf epoch {0, 0};
    ASSERT_EQ(utime(undated.c_str(), &epoch), 0);
    // The owner opens a marked file for writing anyway and only then
    // learns of the mark; another user is refused at once. Either first
    // looks at the name for the descriptor kept from the case before, and
    // finds its permissions changed.
    const uint64_t markedLooks = (geteuid() == 0 ? 2 : 1) + 1;
    struct TCase {
        const char* Title;
        std::string Name;
        mode_t Mode;
        int16_t Code;
        bool ReadOnly;
        uint64_t Opens;
        uint64_t Looks;
    };
    const TCase cases[] = {
        {"writable", path_, 0644, 0, false, 1, 1},
        {"marked read-only", path_, 0444, 0, true, 2, markedLooks},
        {"missing", folder_.File("NONE.DAT"), 0, TARN_OSENOENT, false, 1, 1},
        {"a folder", folder, 0, TARN_OSENOENT, false, 1, 1},
        {"dated before any file age", undated, 0, TARN_OSENOENT, false, 1, 2},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.Title);
        if (each.Mode != 0) {
            ASSERT_EQ(chmod(each.Name.c_str(), each.Mode), 0);
        }
        TFileHandler handler;
        handler.FileName = each.Name;
        const TDiskNameCounts before = DiskNameCounts();
        EXPECT_EQ(EngineCode([&] { handler.Open(); }), each.Code);
        const TDiskNameCounts taken = DiskNameCounts() - before;
        EXPECT_EQ(taken.Opens, each.Opens);
        EXPECT_EQ(taken.Looks, each.Looks);
        EXPECT_EQ(handler.IsOpen, each.Code == 0);
        EXPECT_EQ(handler.ReadOnly, each.ReadOnly);
        EXPECT_EQ(handler.ReadOnlyAttribute, each.ReadOnly);
        handler.Close();
    }
    chmod(path_.c_str(), 0644);
    // The file refused as undated is not held: another opener may still
    // take it for itself alone.
    ASSERT_EQ(utime(undated.c_str(), nullptr), 0);
    TFileHandler sole;
    sole.FileName = undated;
    sole.Exclusive = true;
    EXPECT_EQ(EngineCode([&] { sole.Open(); }), 0);
    sole.Close();
}

TEST_F(TarnBaseOsDiskFiles, AnAbsentNameIsKnownFromTheScopesReadingOfItsFolder)
{
    // Only a name the folder's reading lacks in every case is known to be
    // absent, without a look; outside a scope nothing is known.
    WriteBytes(folder_.File("cust.rpl"), {1});
    WriteBytes(folder_.File("ORDERS.RPL"), {1});
    struct TCase {
        const char* Name;
        bool Scoped;
        bool MayExist;
    };
    const TCase cases[] = {
        {"CUST.RPL", true, true},    {"ORDERS.RPL", true, true},  {"orders.rpl", true, true},
        {"ITEMS.RPL", true, false},  {"CUST.IDX", true, false},   {"ITEMS.RPL", false, true},
        {"CUST.DAT", true, true},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(std::string(each.Name) + (each.Scoped ? " in a scope" : ""));
        std::optional<TFolderMatchScope> scope;
        if (each.Scoped)
            scope.emplace();
        const TDiskNameCounts before = DiskNameCounts();
        EXPECT_EQ(DiskNameMayExist(folder_.File(each.Name)), each.MayExist);
        const TDiskNameCounts counts = DiskNameCounts() - before;
        EXPECT_EQ(counts.Looks, 0u);
        EXPECT_EQ(counts.FolderScans, each.Scoped ? 1u : 0u);
    }
}

TEST_F(TarnBaseOsDiskFiles, PrivateTemporaryFolder)
{
    const std::string folder = TempDirectoryName();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(TempDirectoryName(), folder);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_FALSE(CurrentDirectoryName().empty());
    EXPECT_LE(LocalComputerName().size(), 15u);
    EXPECT_GT(OSVersionNumber(), 2.0);
}
