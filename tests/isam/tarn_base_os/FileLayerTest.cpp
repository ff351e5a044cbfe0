// The file registry, shared files and file handlers: sharing of one file by
// several handlers, exclusivity, memory files, emulated locks, short reads,
// cuts, copies with progress, the read-only cases and temporary names.
#include "isam/base/DiskFiles.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/FileHandler.h"
#include "isam/base/FileList.h"
#include "isam/base/MemoryFile.h"
#include "isam/base/PhysicalFile.h"
#include "isam/base/SystemInfo.h"
#include "OsTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <pwd.h>
#include <sys/stat.h>

using namespace tarn;
using namespace tarn::test;

namespace {

// Runs file handlers over disk files in a scratch folder and over memory files in the engine's
// file registry, often with the same steps for both so that the two kinds must agree. A handler is
// given a name and flags, opens or creates its file through the registry, and then works on the
// shared file found there. Closed memory files stay registered, so one test can reopen what it
// wrote earlier, and the fixture frees the registry after each test. Engine failures arrive as
// exceptions, which a helper turns into plain codes, with 0 meaning that nothing was raised.
template <typename Operation>
int EngineCode(Operation operation)
{
    try {
        operation();
    } catch (const ETarnEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// The product alone would repeat every 256 bytes; the i / 251 term shifts later stretches so that
// data read from a wrong offset shows up. Byte 500 is 15500 + 1 = 15501, which is 141 after the
// cast.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + i / 251);
    return bytes;
}

struct THandler : TFileHandler {
    THandler(const std::string& name, bool inMemory = false, bool exclusive = false)
    {
        FileName = name;
        InMemory = inMemory;
        Exclusive = exclusive;
    }
};

// The user data must point to a std::vector<int>, since the cast is unchecked. Each call appends
// one percentage, so the order of the reports can be compared too.
void RecordProgress(void* userData, uint16_t percent) { static_cast<std::vector<int>*>(userData)->push_back(percent); }

// A destination that records the size of every write it receives.
class TRecordingFile : public TMemoryFile {
public:
    TRecordingFile() : TMemoryFile("RECORDER") {}
    int32_t Write(int32_t id, const void* buffer, int32_t count) override
    {
        // The count is noted before the write is passed on, so a write of 0 bytes, which cuts the
        // file, is recorded as well.
        Writes.push_back(count);
        return TMemoryFile::Write(id, buffer, count);
    }
    std::vector<int32_t> Writes;
};

// A subclass as the storage layer's data files derive: header work around
// the inherited file work.
class THeaderFile : public TFileHandler {
public:
    // The array has five characters because of the terminating zero; only the first four are
    // written and compared.
    static constexpr char Magic[5] = "TRN1";
    void CreateNew() override
    {
        // The inherited creation comes first because Write raises on a handler that is not open.
        TFileHandler::CreateNew();
        Write(Magic, 4);
    }
    void Open() override
    {
        TFileHandler::Open();
        char header[4] = {};
        Seek(0);
        // This read does not allow a short result, so a file of fewer than 4 bytes raises a read
        // error instead of just leaving HeaderValid false.
        Read(header, 4);
        HeaderValid = std::memcmp(header, Magic, 4) == 0;
    }
    void Close() override
    {
        HeaderValid = false;
        TFileHandler::Close();
    }
    ~THeaderFile() override
    {
        // The close has to happen in this destructor: once the base destructor runs, a virtual
        // call no longer reaches the Close above. The IsOpen check keeps an already closed file
        // from being closed again.
        if (IsOpen)
            Close();
    }
    bool HeaderValid = false;
};

class TarnBaseOsFileLayer : public ::testing::Test {
protected:
    // This runs before the members are destroyed, so the registry lets go of its files while the
    // scratch folder still exists.
    void TearDown() override { FreeEngineFileList(); }
    TScratchFolder folder_;
};

} // namespace

TEST_F(TarnBaseOsFileLayer, HandlersOfOneDiskFileShareOneHandle)
{
    const std::string name = folder_.File("CUST.DAT");
    WriteBytes(name, Pattern(1000));
    THandler first(name), second(name);
    first.Open();
    second.Open();
    ASSERT_EQ(first.SharedFile, second.SharedFile);
    EXPECT_EQ(first.OpenerId, 1);
    EXPECT_EQ(second.OpenerId, 2);
    EXPECT_EQ(EngineFileList().Files.size(), 1u);
    auto* shared = static_cast<TPhysicalFile*>(first.SharedFile);
    // One position for both: a seek by one moves the other's reads.
    first.Seek(500);
    uint8_t byte = 0;
    second.Read(&byte, 1);
    EXPECT_EQ(byte, Pattern(1000)[500]);
    first.Close();
    // The second handler still holds the file, so the first close must leave the common handle
    // open. The last close is the one that removes the registry entry.
    EXPECT_NE(shared->Handle, InvalidDiskHandle);
    EXPECT_EQ(second.GetSize(), 1000);
    second.Close();
    EXPECT_TRUE(EngineFileList().Files.empty());
}

TEST_F(TarnBaseOsFileLayer, ExclusiveOpensInOneProcess)
{
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        const std::string name = folder_.File("EXCL.DAT");
        // The maker creates the file and closes it again, so it is not an opener itself; the
        // refusals below come from the other two handlers.
        THandler maker(name, inMemory);
        maker.CreateNew();
        maker.Close();
        THandler exclusive(name, inMemory, true), shared(name, inMemory);
        exclusive.Open();
        // Both orders are tried: a shared open against an exclusive holder here, and an exclusive
        // open against a shared holder further down. Each gives the same access code.
        EXPECT_EQ(EngineCode([&] { shared.Open(); }), TARN_OSEACCES);
        exclusive.Close();
        shared.Open();
        EXPECT_EQ(EngineCode([&] { exclusive.Open(); }), TARN_OSEACCES);
        // Renaming or deleting a file with openers is refused.
        EXPECT_EQ(EngineCode([&] { maker.Delete(); }), TARN_OSEACCES);
        EXPECT_EQ(EngineCode([&] { maker.Rename(folder_.File("OTHER.DAT")); }), TARN_OSEACCES);
        EXPECT_EQ(EngineCode([&] { maker.CreateNew(); }), TARN_OSEACCES);
        shared.Close();
        maker.Delete();
        EXPECT_FALSE(maker.Exists());
    }
}

TEST_F(TarnBaseOsFileLayer, MemoryFilesKeepTheirContents)
{
    THandler missing("Memory\\NEVER.DAT", true);
    // Opening never creates: an unknown memory name gives the same code as a missing disk file.
    EXPECT_EQ(EngineCode([&] { missing.Open(); }), TARN_OSENOENT);

    THandler writer("Memory\\ORDERS.DAT", true);
    writer.CreateNew();
    writer.Write("hello world", 11);
    writer.Close();
    THandler reader(" memory\\orders.dat ", true); // names match trimmed and without case
    reader.Open();
    char text[11] = {};
    EXPECT_EQ(reader.Read(text, 11), 11);
    EXPECT_EQ(std::string(text, 11), "hello world");
    reader.Close();
    EXPECT_TRUE(EngineFileExists("MEMORY\\ORDERS.DAT", true));
    // The flag selects where to look, so a memory file is not found when the same name is asked
    // for on disk.
    EXPECT_FALSE(EngineFileExists("MEMORY\\ORDERS.DAT", false));

    // Openers of a memory file move independently.
    THandler a("Memory\\ORDERS.DAT", true), b("Memory\\ORDERS.DAT", true);
    a.Open();
    b.Open();
    a.Seek(6);
    char first = 0, second = 0;
    a.Read(&first, 1);
    b.Read(&second, 1);
    EXPECT_EQ(first, 'w');
    EXPECT_EQ(second, 'h');
    // Origin 2 counts from the end: the file has 11 bytes, so -2 lands on 9.
    EXPECT_EQ(a.Seek(-2, 2), 9);
    a.Close();
    b.Close();

    std::vector<std::string> names;
    ListFileNames(names, "MEMORY\\*.DAT", true, false);
    EXPECT_EQ(names, (std::vector<std::string>{"ORDERS"}));

    // A temporary memory file goes with its last opener.
    THandler scratch("Memory\\SORT.TMP", true);
    scratch.Temporary = true;
    scratch.CreateNew();
    scratch.Close();
    EXPECT_FALSE(EngineFileExists("Memory\\SORT.TMP", true));

    THandler renamer("Memory\\ORDERS.DAT", true);
    // Rename and Delete work on a handler that is not open. The handler takes over the new name,
    // which is why the Delete below removes SALES.DAT.
    renamer.Rename("Memory\\SALES.DAT");
    EXPECT_TRUE(EngineFileExists("Memory\\SALES.DAT", true));
    renamer.Delete();
    EXPECT_FALSE(EngineFileExists("Memory\\SALES.DAT", true));
    EXPECT_EQ(EngineCode([&] { renamer.Delete(); }), TARN_OSENOENT);
}

TEST_F(TarnBaseOsFileLayer, EmulatedLocksOfMemoryFiles)
{
    THandler handler("Memory\\LOCKS.DAT", true);
    handler.CreateNew();
    // A region is a start and a length, here bytes 10 to 19. The next request, 15 to 24, overlaps
    // it and is refused, while 20 to 29 only touches it and is granted.
    EXPECT_TRUE(handler.SetRegionLock(true, 10, 10));
    EXPECT_FALSE(handler.SetRegionLock(true, 15, 10));
    EXPECT_TRUE(handler.SetRegionLock(true, 20, 10));
    // A release must name a held region exactly; the first half of 10 to 19 cannot be given back
    // alone.
    EXPECT_FALSE(handler.SetRegionLock(false, 10, 5));
    EXPECT_TRUE(handler.SetRegionLock(false, 10, 10));
    EXPECT_TRUE(handler.SetRegionLock(true, 15, 5));
    // Neighbours released together only when they make up the run exactly.
    EXPECT_TRUE(handler.SetRegionLock(true, 30, 1));
    EXPECT_FALSE(handler.ReleaseRegionRun(15, 10)); // cuts 20..29
    EXPECT_FALSE(handler.ReleaseRegionRun(15, 17)); // past 30
    EXPECT_FALSE(handler.ReleaseRegionRun(14, 17)); // 14 is not held
    // The held regions are now 15 to 19, 20 to 29 and 30. Together they are 5 + 10 + 1 = 16 bytes
    // from 15 with no gap, so this run matches and all three go.
    EXPECT_TRUE(handler.ReleaseRegionRun(15, 16));
    EXPECT_FALSE(handler.SetRegionLock(false, 20, 10));
    // Taking the whole range as one region succeeds only if none of the three locks is left.
    EXPECT_TRUE(handler.SetRegionLock(true, 15, 16));
    handler.Close();
    EXPECT_FALSE(handler.SetRegionLock(true, 100, 1));
}

TEST_F(TarnBaseOsFileLayer, ShortReadsAndCuts)
{
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        THandler handler(folder_.File("SHORT.DAT"), inMemory);
        handler.CreateNew();
        const std::vector<uint8_t> bytes = Pattern(120);
        handler.Write(bytes.data(), 120);
        std::vector<uint8_t> buffer(100);
        handler.Seek(90);
        // From position 90 of 120 only 30 bytes remain. A plain read of 100 raises, while the
        // third argument below accepts the short count. The position is set again in between, so
        // nothing depends on where the failed read left it.
        EXPECT_EQ(EngineCode([&] { handler.Read(buffer.data(), 100); }), TARN_READERR);
        handler.Seek(90);
        EXPECT_EQ(handler.Read(buffer.data(), 100, true), 30);
        EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 90, 30), 0);
        // A write of 0 bytes cuts the file at the position; growing it again
        // shows zeros where the old bytes were.
        handler.Seek(50);
        handler.Write(nullptr, 0);
        EXPECT_EQ(handler.GetSize(), 50);
        // Seeking past the end is allowed. The single byte at 100 makes the size 101, so the read
        // of 51 from 50 gives 50 zeros and then the x.
        handler.Seek(100);
        handler.Write("x", 1);
        handler.Seek(50);
        EXPECT_EQ(handler.Read(buffer.data(), 51), 51);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 50), std::vector<uint8_t>(50, 0));
        EXPECT_EQ(buffer[50], 'x');
        handler.Close();
        // On a closed handler even a read that allows short results raises, as does a write, but
        // Seek just returns 0.
        EXPECT_EQ(EngineCode([&] { handler.Read(buffer.data(), 1, true); }), TARN_READERR);
        EXPECT_EQ(EngineCode([&] { handler.Write("x", 1); }), TARN_WRITEERR);
        EXPECT_EQ(handler.Seek(5), 0);
    }
}

TEST_F(TarnBaseOsFileLayer, WritesAcrossAndPastTheEndReadAsOnDisk)
{
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        THandler handler(folder_.File("GROWN.DAT"), inMemory);
        handler.CreateNew();
        const std::vector<uint8_t> bytes = Pattern(9000);
        // Appends, one straddling the end over old bytes, then one past a
        // hole: the hole reads zeros, every written byte reads back.
        handler.Write(bytes.data(), 10);
        handler.Seek(4);
        // This write covers 4 to 5003 and replaces the last six of the first ten bytes. The next
        // one starts at 8000, which leaves 5004 to 7999 as the hole.
        handler.Write(bytes.data() + 100, 5000);
        handler.Seek(8000);
        handler.Write(bytes.data() + 200, 1000);
        EXPECT_EQ(handler.GetSize(), 9000);
        std::vector<uint8_t> expected(9000, 0);
        std::copy(bytes.begin(), bytes.begin() + 10, expected.begin());
        std::copy(bytes.begin() + 100, bytes.begin() + 5100, expected.begin() + 4);
        std::copy(bytes.begin() + 200, bytes.begin() + 1200, expected.begin() + 8000);
        std::vector<uint8_t> read(9000);
        handler.Seek(0);
        EXPECT_EQ(handler.Read(read.data(), 9000), 9000);
        EXPECT_EQ(read, expected);
        handler.Close();
    }
}

TEST_F(TarnBaseOsFileLayer, PiecesWrittenAtAnOffsetLandAsOneBufferInOneWrite)
{
    const std::vector<uint8_t> bytes = Pattern(9000);
    struct TCase {
        const char* Name;
        int64_t Offset;
        // (start, length) of each piece in the pattern; empty ones skipped.
        std::vector<std::pair<size_t, size_t>> Pieces;
    };
    const std::vector<TCase> cases{
        {"one piece", 0, {{0, 4096}}},
        {"pages side by side", 4096, {{0, 4096}, {4096, 4096}, {8192, 808}}},
        {"uneven, an empty one between", 10, {{5, 3}, {100, 0}, {200, 1000}}},
        {"past the end, over a hole", 20000, {{0, 100}, {300, 50}}},
    };
    for (bool inMemory : {true, false})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(inMemory ? "memory: " : "disk: ") + c.Name);
            THandler handler(folder_.File("PIECES.DAT"), inMemory);
            // A memory file outlives the close at the end of a case, so creation has to start from
            // empty: the second case leaves 13096 bytes, yet the third expects 2000.
            handler.CreateNew();
            // The filler is not zero, so kept old bytes can be told from the zeros of a hole.
            std::vector<uint8_t> before(2000, 0x5A);
            handler.Write(before.data(), static_cast<int32_t>(before.size()));
            std::vector<std::span<const uint8_t>> pieces;
            std::vector<uint8_t> expected = before;
            std::vector<uint8_t> joined;
            for (const auto& [start, length] : c.Pieces) {
                pieces.emplace_back(bytes.data() + start, length);
                joined.insert(joined.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
            }
            const auto end = static_cast<size_t>(c.Offset) + joined.size();
            // The file grows only when the pieces pass its end. The uneven case ends at 10 + 1003
            // = 1013 and keeps its 2000 bytes; the last ends at 20150 with zeros from 2000 to
            // 19999.
            expected.resize(std::max(expected.size(), end), 0);
            std::copy(joined.begin(), joined.end(), expected.begin() + c.Offset);
            // The counts keep running, so the snapshot comes after the setup write and only the
            // difference belongs to the call under test.
            const TDiskCallCounts earlier = DiskCallCounts();
            ASSERT_NO_THROW(handler.WritePiecesAt(c.Offset, pieces));
            if (!inMemory)
                EXPECT_EQ((DiskCallCounts() - earlier).Writes, 1u) << "one system call for every piece";
            EXPECT_EQ(handler.GetSize(), static_cast<int64_t>(expected.size()));
            std::vector<uint8_t> read(expected.size());
            handler.Seek(0);
            ASSERT_NO_THROW(handler.Read(read.data(), static_cast<int32_t>(read.size())));
            EXPECT_EQ(read, expected);
            handler.Close();
            std::remove(folder_.File("PIECES.DAT").c_str());
        }
}

TEST_F(TarnBaseOsFileLayer, CopyReportsProgressAndWritesWholeChunks)
{
    const std::vector<uint8_t> content = Pattern(150000);
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        THandler source(inMemory ? "Memory\\BIG.DAT" : folder_.File("BIG.DAT"), inMemory);
        source.CreateNew();
        source.Write(content.data(), static_cast<int32_t>(content.size()));
        std::vector<int> progress;
        const std::string copyName = inMemory ? "Memory\\COPY.DAT" : folder_.File("COPY.DAT");
        source.CopyTo(copyName, false, &progress, RecordProgress, 10);
        // Progress follows each chunk of 65536 bytes and is rounded down: 65536 of 150000 is 43.7
        // percent, 131072 is 87.4, and the last chunk gives 100.
        EXPECT_EQ(progress, (std::vector<int>{43, 87, 100}));
        source.Close();
        THandler copy(copyName, inMemory);
        copy.Open();
        std::vector<uint8_t> copied(150001);
        // Asking for one byte more than the source held shows that the copy is not longer either.
        EXPECT_EQ(copy.Read(copied.data(), 150001, true), 150000);
        copied.resize(150000);
        EXPECT_EQ(copied, content);
        copy.Close();
    }

    TRecordingFile destination;
    const int32_t id = destination.CreateNew();
    std::vector<int> progress;
    // The source is the memory file that the last round of the loop left in the registry.
    EXPECT_EQ(EngineFileList().CopyFrom(&destination, id, true, "Memory\\BIG.DAT", false, &progress, RecordProgress, 10),
              0);
    // The third chunk is the rest, 150000 - 131072 = 18928. The closing write of 0 bytes cuts the
    // destination there, in case it was longer before.
    EXPECT_EQ(destination.Writes, (std::vector<int32_t>{65536, 65536, 18928, 0}));
    EXPECT_EQ(progress, (std::vector<int>{43, 87, 100}));
    EXPECT_EQ(destination.Size, 150000);
}

TEST_F(TarnBaseOsFileLayer, CopyOverALongerFileLeavesNoOldTail)
{
    const std::string longer = folder_.File("LONG.DAT"), shorter = folder_.File("SHORT.DAT");
    // The destination starts 130000 bytes longer than the source, so without the final cut a tail
    // of 0xEE would remain.
    WriteBytes(longer, std::vector<uint8_t>(200000, 0xEE));
    WriteBytes(shorter, Pattern(70000));
    THandler destination(longer);
    destination.Open();
    destination.CopyFrom(shorter, false, nullptr, nullptr, 10);
    EXPECT_EQ(destination.GetSize(), 70000);
    destination.Close();
    EXPECT_EQ(ReadBytes(longer), Pattern(70000));

    THandler source(shorter);
    source.Open();
    WriteBytes(folder_.File("OLD.DAT"), std::vector<uint8_t>(100000, 1));
    source.CopyTo(folder_.File("OLD.DAT"), false, nullptr, nullptr, 10);
    EXPECT_EQ(ReadBytes(folder_.File("OLD.DAT")), Pattern(70000));
    // Compressed copies are refused before anything is touched.
    EXPECT_EQ(EngineCode([&] { source.CopyTo(folder_.File("PACKED.DAT"), true, nullptr, nullptr, 10); }),
              TARN_COMPRESS);
    EXPECT_FALSE(EngineFileExists(folder_.File("PACKED.DAT"), false));
    source.Close();
}

TEST_F(TarnBaseOsFileLayer, ReadOnlyAttributeAndReadOnlyFallback)
{
    const std::string name = folder_.File("RO.DAT");
    WriteBytes(name, Pattern(10));
    chmod(name.c_str(), 0444);
    THandler attribute(name);
    attribute.Open();
    // Root can open a 0444 file for writing, so the handler must honour the missing write
    // permission itself for this to hold under every user.
    EXPECT_TRUE(attribute.ReadOnly);
    EXPECT_TRUE(attribute.ReadOnlyAttribute);
    EXPECT_EQ(EngineCode([&] { attribute.Write("x", 1); }), TARN_WRITEERR);
    attribute.Close();

    // A file the process may read but not write: as root, a child that has
    // given up root opens a root-owned 0644 file; otherwise a system file.
    auto opensReadOnlyWithoutAttribute = [](const std::string& path) {
        THandler handler(path);
        handler.Open();
        uint8_t byte = 0;
        const bool ok = handler.ReadOnly && !handler.ReadOnlyAttribute && handler.Read(&byte, 1) == 1;
        handler.Close();
        return ok;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(opensReadOnlyWithoutAttribute("/etc/passwd"));
        return;
    }
    const std::string shared = folder_.File("SHARED.DAT");
    WriteBytes(shared, Pattern(10));
    chmod(shared.c_str(), 0644);
    chmod(folder_.Path().c_str(), 0755);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The ids are copied out because getpwnam returns a pointer to storage that a later lookup may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The group must change first; once the user id is no longer root, the process may not set its
    // group.
    TForkedHolder child([&] { return setgid(gid) == 0 && setuid(uid) == 0; },
                        [&] { return opensReadOnlyWithoutAttribute(shared); });
    ASSERT_TRUE(child.Held());
    EXPECT_EQ(child.Release(), 0);
}

TEST_F(TarnBaseOsFileLayer, UniqueTemporaryNames)
{
    const std::string folder = folder_.Path() + "/";
    const std::string digits = std::to_string(gettid()).substr(0, 5);
    const std::string first = UniqueTempFileName(folder, ".TMP", false);
    // The name is made of the folder, up to five digits of the thread id, a counter and the
    // extension. The call also creates the file, so the next call moves on to 1.
    EXPECT_EQ(first, folder + digits + "0.TMP");
    struct stat st {};
    // lstat looks at the name itself and would show a link as a link, so this proves that a
    // regular file was created, open to its owner only.
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(UniqueTempFileName(folder, ".TMP", false), folder + digits + "1.TMP");
    // A planted link, dangling or not, is never used.
    ASSERT_EQ(symlink(folder_.File("target").c_str(), (folder + digits + "2.TMP").c_str()), 0);
    EXPECT_EQ(UniqueTempFileName(folder, ".TMP", false), folder + digits + "3.TMP");
    EXPECT_FALSE(DiskFileExists(folder_.File("target")));

    EXPECT_EQ(UniqueTempFileName("Memory", ".IDX", true), "Memory\\" + digits + "0.IDX");
    THandler taken("Memory\\" + digits + "0.IDX", true);
    taken.CreateNew();
    EXPECT_EQ(UniqueTempFileName("Memory", ".IDX", true), "Memory\\" + digits + "1.IDX");
    // Without a folder the private temporary folder is used.
    const std::string privateName = UniqueTempFileName("", ".TMP", false);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // folder as a prefix.
    EXPECT_EQ(privateName.rfind(TempDirectoryName(), 0), 0u);
    unlink(privateName.c_str());
}

TEST_F(TarnBaseOsFileLayer, SubclassesAddHeaderWorkAndErrorsNameTheFile)
{
    const std::string name = folder_.File("HEADER.DAT");
    {
        // The inner scope ends without a Close, so the destructor has to close the file before the
        // second handler opens it.
        THeaderFile file;
        file.FileName = name;
        file.CreateNew();
        EXPECT_EQ(file.GetSize(), 4);
    }
    THeaderFile file;
    file.FileName = name;
    file.Open();
    EXPECT_TRUE(file.HeaderValid);
    file.Close();
    EXPECT_FALSE(file.IsOpen);

    THandler missing(folder_.File("NONE.DAT"));
    try {
        missing.Open();
        FAIL();
    } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.ErrorCode, TARN_OSENOENT);
        EXPECT_EQ(e.TableName, folder_.File("NONE.DAT"));
        EXPECT_EQ(e.Message(), "Tarn Engine Error # 11010 Table '" + folder_.File("NONE.DAT") + "' does not exist");
    }
    // Neither the failed open nor the two closed header files may leave an entry behind.
    EXPECT_TRUE(EngineFileList().Files.empty());
}
