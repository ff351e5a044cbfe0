// Key-range counts and scans over index trees of more than one level: the
// estimates of comparisons whose ranges run to an end of the index (in its
// own order, ascending or descending), the counts taken from the index alone,
// and the records of case-blind prefixes, each against the records accepted
// one by one, with nulls and deleted records among them.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <algorithm>
#include <functional>

namespace tarn::test {
namespace {

using enum TEngineDataType;

constexpr int32_t RowCount = 12000;

// The value of A, D and E in row id: null for every 13th row.
std::optional<int64_t> ValueOf(int64_t id)
{
    if (id % 13 == 0)
        return std::nullopt;
    return id * 37 % 1000;
}

// Texts of mixed case that share prefixes: "s1..", "S1..", "s2..", "x..".
std::string TextOf(int64_t id)
{
    static const char* const heads[] = {"s1", "S1", "s2", "sX", "x", "s12", "S12"};
    return heads[id % 7] + std::to_string(id % 97);
}

bool Deleted(int64_t id) { return id % 11 == 4; }

// ID primary; A ascending, D with a descending first field, E in a
// descending index, all three the same values; S text with a case-sensitive
// index.
TTableDefinition ValuesTable()
{
    TTableDefinition definition = MakeDefinition(
        {{"ID", edtInteger}, {"A", edtInteger}, {"D", edtInteger}, {"E", edtInteger}, {"S", edtString, 10}}, {1});
    AddIndex(definition, "BYA", {2});
    AddIndex(definition, "BYD", {3});
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    AddIndex(definition, "BYE", {4});
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "BYS", {5});
    return definition;
}

class TarnFilterKeyCounts : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    std::unique_ptr<TDataCursor> Values()
    {
        Db.Create("VALUES", ValuesTable());
        {
            auto cursor = Db.Open("VALUES", true);
            for (int64_t id = 1; id <= RowCount; ++id) {
                const std::optional<int64_t> value = ValueOf(id);
                const TCell cell = value ? TCell{*value} : TCell{};
                auto row = MakeRow(*cursor, {id, cell, cell, cell, TextOf(id)});
                cursor->AppendRecord(row.data());
            }
            // Deleted records leave every index; their slots stay in the table.
            // In ID order, row id stands at id less the rows deleted before it.
            int32_t deleted = 0;
            for (int32_t id = 1; id <= RowCount; ++id)
                if (Deleted(id)) {
                    EXPECT_TRUE(cursor->SetToRecNo(id - deleted));
                    EXPECT_EQ(CurrentId(*cursor), id);
                    cursor->DeleteRecord();
                    ++deleted;
                }
            EXPECT_EQ(cursor->GetRecordCount(), RowCount - deleted);
        }
        auto cursor = Db.Open("VALUES");
        // The counts of a range are taken from inner pages only where the
        // tree has them.
        TIndexFile& file = cursor->Table->IndexFile();
        for (const char* index : {"BYA", "BYD", "BYE", "BYS"}) {
            cursor->SetIndexName(index);
            TPage* root = nullptr;
            EXPECT_TRUE(file.GetPage(nullptr, cursor->IndexNumber, file.GetRootPageNumber(cursor->IndexNumber), root));
            EXPECT_TRUE(root && root->IsInner()) << index;
            file.ReleasePage(root);
        }
        cursor->SetIndexName("");
        return cursor;
    }

    // Live rows whose value passes.
    static int32_t LiveCount(const std::function<bool(int64_t)>& passes)
    {
        int32_t count = 0;
        for (int64_t id = 1; id <= RowCount; ++id) {
            const std::optional<int64_t> value = ValueOf(id);
            count += !Deleted(id) && value && passes(*value) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(TarnFilterKeyCounts, EstimatesAndIndexCountsOfRangesToEitherEndEqualTheRecordsAccepted)
{
    auto cursor = Values();
    struct TCase {
        const char* Text;
        std::function<bool(int64_t)> Passes;
        // BETWEEN estimates the smaller of its one-sided counts; else the
        // estimate is the answer's count.
        std::function<bool(int64_t)> Low = nullptr, High = nullptr;
    };
    const TCase cases[] = {
        {"@ > 700", [](int64_t v) { return v > 700; }},
        {"@ >= 700", [](int64_t v) { return v >= 700; }},
        {"@ < 300", [](int64_t v) { return v < 300; }},
        {"@ <= 300", [](int64_t v) { return v <= 300; }},
        {"@ > 999", [](int64_t v) { return v > 999; }},
        {"@ >= 0", [](int64_t v) { return v >= 0; }},
        {"@ < 0", [](int64_t v) { return v < 0; }},
        {"@ = 37", [](int64_t v) { return v == 37; }},
        {"@ BETWEEN 100 AND 199", [](int64_t v) { return v >= 100 && v <= 199; },
         [](int64_t v) { return v >= 100; }, [](int64_t v) { return v <= 199; }},
        {"@ BETWEEN 10 AND 980", [](int64_t v) { return v >= 10 && v <= 980; },
         [](int64_t v) { return v >= 10; }, [](int64_t v) { return v <= 980; }},
    };
    for (const char* column : {"A", "D", "E"})
        for (const TCase& c : cases) {
            const std::string text = ReplaceColumn(c.Text, column);
            SCOPED_TRACE(text);
            const int32_t answer = LiveCount(c.Passes);
            const int32_t estimate = c.Low ? std::min(LiveCount(c.Low), LiveCount(c.High)) : answer;
            TFilter* filter = AddTextFilter(*cursor, text);
            EXPECT_EQ(filter->OptimizeLevel, TOptimizeLevel::olFull);
            EXPECT_EQ(filter->Expression->EstimatedCount, estimate);
            int32_t counted = -1;
            EXPECT_TRUE(cursor->CountFromIndex(filter->Expression, counted));
            EXPECT_EQ(counted, answer);
            cursor->ActivateFilter(filter);
            EXPECT_EQ(cursor->GetRecordCount(), answer);
            const std::vector<int32_t> shown = ShownIds(*cursor);
            EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));
            cursor->DropFilter(filter);
        }
}

TEST_F(TarnFilterKeyCounts, CaseBlindPrefixesScanTheRecordsAcceptedOneByOne)
{
    auto cursor = Values();
    // Narrow and wide prefixes (the wide ones hold most of the index, so
    // their ranges are counted before the scan), exact and with more of
    // the pattern after the prefix.
    for (const char* text : {"S LIKE 's12%'", "S LIKE 'S1%'", "S LIKE 's%'", "S LIKE 'x%'", "S LIKE 's1%5'",
                             "S LIKE 'q%'", "(S LIKE 's%') AND (A < 500)", "(S LIKE 's2%') OR (A = 37)"}) {
        SCOPED_TRACE(text);
        for (bool countOptimized : {true, false}) {
            TFilter* filter = AddTextFilter(*cursor, text, countOptimized);
            cursor->ActivateFilter(filter);
            const std::vector<int32_t> shown = ShownIds(*cursor);
            const std::set<int32_t> expected = EvaluatedIds(*cursor, filter->Expression);
            EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), expected);
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
            cursor->DropFilter(filter);
        }
    }
}

} // namespace
} // namespace tarn::test
