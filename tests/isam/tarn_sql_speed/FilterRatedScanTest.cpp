// A filter whose rating counted its key range and found it small scans the
// range without counting it again; a filter rated without counts counts it
// and may scan the two outer parts and invert them. Both give the rows of
// record-by-record evaluation: equalities, ranges, OR, NOT, nulls, deleted
// rows, unique and non-unique indexes, a second condition on a column
// without an index, and rows changed by another cursor between the rating
// and the build, which may leave the rating's count wrong either way.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <random>

namespace tarn::test {
namespace {

using enum TEngineDataType;

constexpr int64_t kRows = 3000;

class TarnSqlSpeedFilterRatedScan : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // ID (primary), U (unique index), K (non-unique index, some null),
    // S (text index, some null) and P (no index).
    void SetUp() override
    {
        TTableDefinition definition = MakeDefinition(
            {{"ID", edtInteger}, {"U", edtInteger}, {"K", edtInteger}, {"S", edtString, 9}, {"P", edtInteger}}, {1});
        AddIndex(definition, "BYU", {2}, true);
        AddIndex(definition, "BYK", {3});
        AddIndex(definition, "BYS", {4});
        Db.Create("T", std::move(definition));
        auto writer = Db.Open("T", true);
        std::mt19937 random(5);
        for (int64_t id = 1; id <= kRows; ++id) {
            TCell k, s;
            if (id % 97 != 0)
                k = int64_t(random() % 300);
            if (id % 89 != 0)
                s = "s" + std::to_string(random() % 500);
            auto row = MakeRow(*writer, {id, int64_t{kRows * 2 - id}, k, s, int64_t(id % 7)});
            writer->AppendRecord(row.data());
        }
        // Deleted rows: every 13th.
        writer->SetIndexNumber(RecordOrderIndex);
        for (int32_t record = 13; record <= kRows; record += 13) {
            writer->SetToRecordId(record);
            writer->DeleteRecord();
        }
    }
};

std::set<int32_t> Shown(TDataCursor& cursor, TFilter* filter)
{
    cursor.ActivateFilter(filter);
    const std::vector<int32_t> shown = ShownIds(cursor);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(shown.size()));
    cursor.DropFilter(filter);
    return {shown.begin(), shown.end()};
}

const char* const Filters[] = {
    "K = 17",
    "K = 4000",
    "U = 5000",
    "U = 3",
    "K IS NULL",
    "K IS NOT NULL",
    "K <> 17",
    "S = 's42'",
    "S < 's1'",
    "S >= 's9'",
    "K BETWEEN 10 AND 12",
    "K BETWEEN 10 AND 280",
    "U BETWEEN 3000 AND 3100",
    "NOT (U BETWEEN 3001 AND 5800)",
    "K > 5",
    "K < 250",
    "(K = 17) OR (U = 4000)",
    "(K = 17) OR (K BETWEEN 20 AND 22)",
    "NOT (K = 17)",
    "(K = 17) AND (P = 3)",
    "(P = 3) AND (S = 's42')",
    "(U > 5000) AND (P < 2)",
    "K IN (17, 18, 250)",
};

TEST_F(TarnSqlSpeedFilterRatedScan, RatedAndCountedScansGiveTheRecordByRecordRows)
{
    auto cursor = Db.Open("T");
    for (const char* text : Filters) {
        SCOPED_TRACE(text);
        TFilter* rated = AddTextFilter(*cursor, text);
        const std::set<int32_t> expected = EvaluatedIds(*cursor, rated->Expression);
        EXPECT_EQ(Shown(*cursor, rated), expected);
        TFilter* counted = cursor->AddFilter(true, text, nullptr, true, nullptr, nullptr, false, false, true, false,
                                             false);
        EXPECT_EQ(Shown(*cursor, counted), expected);
    }
}

TEST_F(TarnSqlSpeedFilterRatedScan, RowsChangedAfterTheRatingAreSeen)
{
    auto reader = Db.Open("T");
    auto writer = Db.Open("T");
    writer->SetIndexNumber(RecordOrderIndex);
    int64_t nextU = kRows * 4;
    int32_t deleted = 1;
    // Rewrites records 2, 5, 8 ... (none of them deleted) through the
    // writer, each row by its id and the cells the id gives.
    const auto rewrite = [&](const std::function<std::vector<TCell>(int64_t id)>& cells) {
        for (int32_t record = 2; record <= 2400; record += 3) {
            if (record % 13 == 0)
                continue;
            writer->SetToRecordId(record);
            auto row = MakeRow(*writer, cells(CurrentId(*writer)));
            writer->ModifyRecord(row.data());
        }
    };
    for (const char* text : Filters) {
        SCOPED_TRACE(text);
        TFilter* filter = AddTextFilter(*reader, text);
        // Many rows take the rated values and others leave them: the
        // rating's count is now too small or too large.
        rewrite([&](int64_t id) {
            return std::vector<TCell>{id, nextU++, int64_t{17}, std::string("s42"), int64_t{3}};
        });
        if (deleted % 13 != 0) {
            writer->SetToRecordId(deleted);
            writer->DeleteRecord();
        }
        deleted += 3;
        auto row = MakeRow(*writer, {int64_t{kRows + deleted}, nextU++, int64_t{17}, std::string("s1"), int64_t{3}});
        writer->AppendRecord(row.data());
        reader->ActivateFilter(filter);
        const std::vector<int32_t> shown = ShownIds(*reader);
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*reader, filter->Expression));
        EXPECT_EQ(reader->GetRecordCount(), static_cast<int32_t>(shown.size()));
        reader->DropFilter(filter);
        // The next filter is rated on the table as it was.
        rewrite([&](int64_t id) {
            return std::vector<TCell>{id, nextU++, int64_t{id % 300}, "s" + std::to_string(id % 500),
                                      int64_t{id % 7}};
        });
    }
}

} // namespace
} // namespace tarn::test
