// A rollback re-reads the index header; a temporary index of this opener
// must not survive it as a permanent slot whose pages then overwrite the
// index file's own.
#include "isam/tarn_index/IndexTestSupport.h"

#include <filesystem>

namespace tarn::test {
namespace {

class HardeningTarnFilesIndexRollback : public TIndexFixture {};

TEST_F(HardeningTarnFilesIndexRollback, TemporaryPagesNeverReachTheIndexFile)
{
    Table.Session.RecordCacheBytes = 64 * 8192;
    {
        auto file = NewFile();
        file->SetPrimaryIndex(MakeDescriptor("", 0, false, 0, false, {}), std::span<const TFieldDescriptor>{});
        file->SetRecordCount(2);
        file->AddIndex(MakeDescriptor("Keys", 5, true, 0), std::span<const TFieldDescriptor>{});
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, 1, page));
        page->SetKind(TPageKind::pkRootLeaf);
        FillPage(*page, {TKey{1, 2, 3, 4, 5}, TKey{1, 2, 3, 4, 6}});
        file->SetRootPageNumber(1, static_cast<int32_t>(page->PageNumber));
        file->ReleasePage(page);
        file->FlushPages(false);
        file->WriteHeader(true);
    }
    const std::vector<uint8_t> before = FileBytes();
    auto file = OpenFile();

    // Inside a transaction: a temporary index grows dirty pages in its own
    // numbering, which starts at 1 as the permanent index's root does.
    Table.Transaction = true;
    TIndexDescriptor scratch = MakeDescriptor("Scratch", 5, true, 0);
    scratch.Temporary = 1;
    file->AddIndex(scratch, std::span<const TFieldDescriptor>{});
    for (int i = 0; i < 3; ++i) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, 2, page));
        page->SetKind(TPageKind::pkLeaf);
        FillPage(*page, {TKey{9, 9, 9, 9, static_cast<uint8_t>(i)}});
        file->ReleasePage(page);
    }

    // The rollback: permanent pages dropped, header re-read.
    file->DropPages(false);
    file->ReadHeader();
    Table.Transaction = false;
    EXPECT_EQ(file->GetSecondaryIndexCount(), 1);
    EXPECT_TRUE(file->GetTempFileName().empty());
    EXPECT_FALSE(file->IsTemporarySlot(2));
    EXPECT_EQ(file->CachedPageCount(2), 0u);

    // What the table writes afterwards leaves every permanent page as it was.
    file->FlushPages(false);
    file->FlushPages(true);
    file->WriteHeader(false);
    file->Close();
    EXPECT_EQ(FileBytes(), before);

    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

} // namespace
} // namespace tarn::test
