// A dataset fetching a large result keeps its row list in page spans once
// the list outgrows the heap: every row must still be found in order, by
// position and by bookmark, and the spans go back with the rows.
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace tavix::db;
using tavix::sys::PageBlockBytesInUse;

namespace {

// Rows ID = 1..total and Triple = 3 * ID, handed over a block at a time as
// a cursor over a server's result hands them.
class CountingCursor : public TCachedDataSet {
public:
    explicit CountingCursor(int total) : total_(total)
    {
        FieldDefs().Add("ID", TFieldType::ftInteger);
        FieldDefs().Add("Triple", TFieldType::ftLargeint);
    }
    ~CountingCursor() override { Close(); }

protected:
    bool FetchMoreRows() override
    {
        if (next_ > total_)
            return false;
        for (int i = 0; i < 5000 && next_ <= total_; ++i, ++next_) {
            BeginFetchedRow();
            FetchedInteger(0, next_);
            FetchedInteger(1, int64_t(next_) * 3);
            EndFetchedRow();
        }
        return true;
    }
    void InternalOpen() override
    {
        next_ = 1;
        TCachedDataSet::InternalOpen();
    }
    void InternalClose() override
    {
        TCachedDataSet::InternalClose();
        DiscardRows();
    }

private:
    int total_;
    int next_ = 1;
};

TEST(ServerDatasourcesFetchedRowList, ALargeResultReadsWholeAndGivesItsMemoryBack)
{
    // Pointers to more rows than half a page block holds: the list moves
    // into page spans as it grows, more than once.
    constexpr int Rows = 600000;
    const size_t before = PageBlockBytesInUse();
    {
        CountingCursor cursor(Rows);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first read" : "read again after closing");
            cursor.Open();
            int count = 0;
            int64_t triples = 0;
            TBookmark middle;
            for (; !cursor.Eof(); cursor.Next()) {
                ++count;
                ASSERT_EQ(cursor.FieldByName("ID")->AsInteger(), count);
                triples += cursor.FieldByName("Triple")->AsLargeInt();
                if (count == Rows / 2 + 1)
                    middle = cursor.GetBookmark();
            }
            EXPECT_EQ(count, Rows);
            EXPECT_EQ(triples, int64_t(3) * Rows * (Rows + 1) / 2);
            EXPECT_EQ(cursor.RecordCount(), Rows);
            cursor.GotoBookmark(middle);
            EXPECT_EQ(cursor.FieldByName("ID")->AsInteger(), Rows / 2 + 1);
            cursor.SetRecNo(Rows - 1);
            EXPECT_EQ(cursor.FieldByName("Triple")->AsLargeInt(), int64_t(Rows - 1) * 3);
            EXPECT_GT(PageBlockBytesInUse(), before);
            cursor.Close();
            EXPECT_EQ(PageBlockBytesInUse(), before) << "closed";
        }
        cursor.Open();
        cursor.Last();
        EXPECT_EQ(cursor.FieldByName("ID")->AsInteger(), Rows);
    }
    EXPECT_EQ(PageBlockBytesInUse(), before) << "gone with the dataset";
}

} // namespace
