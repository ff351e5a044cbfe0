// An encrypted table's headers are scrambled whole from their first byte:
// the look at the change count unscrambles the bytes up to it on their own,
// read through the view of the file's first page like any other header's.
#include "isam/tarn_index/IndexTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test {
namespace {

class TarnStorageSpeedEncryptedHeaderLooks : public TIndexFixture {};

TEST_F(TarnStorageSpeedEncryptedHeaderLooks, AnotherOpenersChangeIsSeenOnceAndOnlyOnce)
{
    {
        TIndexFile created(&Table);
        created.FileName = Name();
        created.SetEncrypted(true);
        created.CreateNew();
        created.WriteHeader(false);
    }
    auto writer = OpenFile(true);
    auto reader = OpenFile(true);
    EXPECT_FALSE(reader->HeaderChangedOnDisk());
    for (const int32_t count : {42, 43, 7000}) {
        writer->SetRecordCount(count);
        writer->WriteHeader(false);
        EXPECT_TRUE(reader->HeaderChangedOnDisk());
        EXPECT_EQ(reader->GetRecordCount(), count);
        EXPECT_FALSE(reader->HeaderChangedOnDisk());
    }
}

} // namespace
} // namespace tarn::test
