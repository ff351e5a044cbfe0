// A million rows read to their end and the dataset closed: the memory they
// took goes back (within 10 MB of the level before opening).
#include "access/ServerSupport.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/PageMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace {

using tavix::test::ServerKind;

// Bytes the heap has handed out and not had back (large blocks are mapped
// apart from the heap proper), and the page blocks that large results take
// their rows from.
size_t AllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + tavix::sys::PageBlockBytesInUse();
}

TEST(ServerDatasourcesClosedResult, GivesBackTheMemoryOfAMillionRows)
{
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::PostgreSQL);
    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(20000);
    query.SetSQL("SELECT g AS id, 'row ' || g AS name FROM generate_series(1, 1000000) g");
    // Once, so the statement and the library's own buffers are in place.
    query.Open();
    query.Close();
    const size_t before = AllocatedBytes();
    query.Open();
    query.Last();
    EXPECT_EQ(query.FieldByName("id")->AsInteger(), 1000000);
    const size_t scrolled = AllocatedBytes();
    EXPECT_GT(scrolled, before + 50 * 1024 * 1024) << "the rows were not held while open";
    query.Close();
    const size_t after = AllocatedBytes();
    EXPECT_LT(after, before + 10 * 1024 * 1024) << "before " << before << ", scrolled " << scrolled << ", after "
                                                << after;
}

} // namespace
