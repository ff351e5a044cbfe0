// Damaged tables made from sound ones: reading them raises engine errors that
// name the table, and never changes their files.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFileHeader.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>

namespace tarn::test {
namespace {

void PatchFile(const std::string& path, std::streamoff offset, const void* bytes, size_t count)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

class TarnAtomicCommitDamagedTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", NotedTable());
        auto cursor = db.Open("T");
        for (int32_t id = 1; id <= 10; ++id)
            AppendRow(*cursor, id, RowOf(id, 0));
    }

    std::vector<std::vector<uint8_t>> Files() const
    {
        std::vector<std::vector<uint8_t>> files;
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            files.push_back(FileBytes(Folder.File(std::string("T") + extension)));
        return files;
    }

    TTablesFolder Folder;
};

TEST_F(TarnAtomicCommitDamagedTable, AnIndexEntryNamingTheSlotPastTheLastRecordIsNoAppend)
{
    // The data header counts one record less than the index holds: the
    // primary index's last entry names the slot an append would take.
    const int32_t next = 10;
    PatchFile(Folder.File("T.DAT"), offsetof(TDataFileHeader, NextRecordNo), &next, sizeof next);
    const auto before = Files();
    int code = 0;
    std::string message;
    try {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        const TNotedRows rows = ReadNotedRows(*cursor);
        ADD_FAILURE() << "read " << rows.size() << " rows: " << Describe(rows);
    } catch (const ETarnEngineError& error) {
        code = error.ErrorCode;
        message = error.what();
    }
    // Refused at open, or at the read of that entry.
    EXPECT_TRUE(code == TARN_HEADERCORRUPT || code == TARN_FILECORRUPT || code == TARN_INDEXCORRUPT)
        << code << " " << message;
    EXPECT_NE(message.find("'T'"), std::string::npos) << message;
    EXPECT_TRUE(Files() == before) << "a read changed the table's files";
}

// A child runs the steps; an engine error's code comes back, 0 for none,
// -1 when it did not finish within a minute (an endless loop).
int CodeWithin(const std::function<void()>& steps)
{
    int answer[2];
    if (pipe(answer) != 0)
        return -2;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        int32_t code = 0;
        try {
            steps();
        } catch (const ETarnEngineError& error) {
            code = error.ErrorCode;
            std::fprintf(stderr, "%s\n", error.what());
        } catch (...) {
            code = -3;
        }
        _exit(write(answer[1], &code, sizeof code) == sizeof code ? 0 : 1);
    }
    close(answer[1]);
    pollfd ready{answer[0], POLLIN, 0};
    int32_t code = -1;
    if (poll(&ready, 1, 60000) <= 0 || read(answer[0], &code, sizeof code) != sizeof code)
        code = -1;
    close(answer[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return code;
}

TEST_F(TarnAtomicCommitDamagedTable, ALeafLinkedToItselfRaisesIndexCorruptInsteadOfLooping)
{
    int32_t root = 0;
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        DeleteRow(*cursor, 4);
        root = cursor->Table->IndexFile().GetRootPageNumber(DeletedIndexSlot);
    }
    ASSERT_GT(root, 0);
    // The deleted-records index's single leaf names itself as the next.
    const uint32_t self = static_cast<uint32_t>(root);
    PatchFile(Folder.File("T.IDX"), std::streamoff{root} * IndexPageSize + 7, &self, sizeof self);
    const auto damaged = [this](const std::function<void(TDataCursor&)>& step) {
        return CodeWithin([&] {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            step(*cursor);
        });
    };
    EXPECT_EQ(damaged([](TDataCursor& c) { DeleteRow(c, 5); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(damaged([](TDataCursor& c) { AppendRow(c, 20, RowOf(20, 0)); }), TARN_INDEXCORRUPT);
    // A read in key order may never need the deleted records' leaf; it
    // ends either way.
    const int read = damaged([](TDataCursor& c) { ReadNotedRows(c); });
    EXPECT_TRUE(read == 0 || read == TARN_INDEXCORRUPT) << read;
}

} // namespace
} // namespace tarn::test
