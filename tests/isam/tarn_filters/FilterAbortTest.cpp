// A build that finds the table changed under it starts again: a second
// session (another owner of the same files, as another process would be)
// appends while the first cursor is evaluating its filter, and the bitmaps
// the first cursor ends with hold the new record.
#include "isam/tarn_filters/FilterTestSupport.h"

namespace tarn::test {
namespace {

using enum TEngineDataType;

struct TInterference {
    TDataCursor* Writer = nullptr;
    int Calls = 0;
    bool Written = false;
};

// Keeps every record; at its first call the other session appends id 9999.
bool AppendOnFirstCall(void* owner, TDataCursor&, const uint8_t*, int32_t)
{
    auto& interference = *static_cast<TInterference*>(owner);
    ++interference.Calls;
    if (!interference.Written) {
        interference.Written = true;
        auto row = MakeRow(*interference.Writer, {int64_t{9999}, std::string("late")});
        interference.Writer->AppendRecord(row.data());
    }
    return true;
}

TEST(TarnFiltersAbort, AChangeByAnotherOwnerDuringTheBuildStartsItAgain)
{
    TTablesFolder folder;
    TDatabase first(folder.Path());
    first.Create("SHARED", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {1}));
    {
        auto loader = first.Open("SHARED", true);
        for (int64_t id = 1; id <= 3000; ++id) {
            auto row = MakeRow(*loader, {id, std::string("n")});
            loader->AppendRecord(row.data());
        }
    }
    auto reader = first.Open("SHARED");
    TDatabase second(folder.Path());
    auto writer = second.Open("SHARED");
    ASSERT_NE(reader->Table, writer->Table);

    TInterference interference{writer.get()};
    TFilter* filter = reader->AddFilter(true, "", nullptr, false, AppendOnFirstCall, &interference, false, true,
                                        true, false, false);
    reader->ActivateFilter(filter);
    EXPECT_TRUE(interference.Written);
    // Restarted: more calls than records in one pass.
    EXPECT_GT(interference.Calls, 3001);
    EXPECT_EQ(reader->GetRecordCount(), 3001);
    const std::vector<int32_t> shown = ShownIds(*reader);
    ASSERT_EQ(shown.size(), 3001u);
    EXPECT_EQ(shown.back(), 9999);
}

} // namespace
} // namespace tarn::test
