// A scan's rows taken in place from the read-ahead look at the conditions
// of that way once per run of records read in one transfer, not once per
// row, in every kind of scan (a cursor's walk, a statement's rows, the scan
// of the visible records, a filter's pass); and what such looking must not
// lose: the rows around deleted records, and another session's change, seen
// by the next scan and, under strict detection, by the walk's next step.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

namespace tarn::test {
namespace {

constexpr int32_t LookRows = 20000;

// The first column of a statement's first row as a whole number.
int64_t FirstNumber(TDataDirectory& directory, const std::string& sql)
{
    TLocalQueryStatement statement(directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql);
    TDataCursor* result = statement.Execute();
    if (!result)
        return -1;
    std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
    result->SetToBegin();
    if (result->GetNextRecord(record.data()) != 0)
        return -1;
    uint8_t value[16] = {};
    bool isNull = false;
    result->GetFieldValue(1, record.data(), isNull, value);
    if (isNull)
        return 0;
    switch (result->Descriptors[0].DataType) {
    case TEngineDataType::edtLargeInt: {
        int64_t number = 0;
        std::memcpy(&number, value, 8);
        return number;
    }
    case TEngineDataType::edtFloat: {
        double number = 0;
        std::memcpy(&number, value, 8);
        return static_cast<int64_t>(number);
    }
    default: {
        int32_t number = 0;
        std::memcpy(&number, value, 4);
        return number;
    }
    }
}

void Execute(TDataDirectory& directory, const std::string& sql)
{
    TLocalQueryStatement statement(directory);
    statement.Prepare(sql);
    statement.Execute();
}

class TarnStorageSpeedWalkedLooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", PeopleTable());
        auto cursor = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= LookRows; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, "N" + std::to_string(id));
            cursor->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
        Gone = DeleteHoles(Db, *cursor, LookRows);
        for (int32_t id = 1; id <= LookRows; ++id)
            if (!Gone.count(id)) {
                ++LiveCount;
                LiveSum += id;
            }
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::set<int32_t> Gone;
    int64_t LiveCount = 0;
    int64_t LiveSum = 0;
};

TEST_F(TarnStorageSpeedWalkedLooks, EachKindOfScanLooksOncePerRunOfRecordsNotOncePerRow)
{
    // The records of a walk's first batch, which lands in the cache, are
    // looked at one by one; those of each later transfer (up to 64 KB,
    // some 1,800 of these 36-byte records) once a run: about 250 looks for
    // the 17,907 rows, where a look per row makes one for each.
    struct TCase {
        const char* Label;
        // The scan in the reader's session; gives the sum of the ids seen.
        std::function<int64_t(TDatabase& reader, TDataCursor& cursor)> Scan;
    };
    const TCase cases[] = {
        {"cursor walk in record order",
         [](TDatabase&, TDataCursor& cursor) {
             const std::vector<int32_t> ids = Walk(cursor, true);
             return std::accumulate(ids.begin(), ids.end(), int64_t{0});
         }},
        {"statement reading every row",
         [](TDatabase& reader, TDataCursor&) {
             return FirstNumber(reader.Directory, "SELECT SUM(IF(NAME = 'none' THEN 0 ELSE ID)) FROM T");
         }},
        {"scan of the visible records",
         [](TDatabase&, TDataCursor& cursor) {
             int64_t sum = 0;
             const uint16_t offset = cursor.Descriptors[0].ValueOffset;
             const bool whole = cursor.ScanVisibleRecords(
                 [&](const uint8_t* record, size_t) {
                     int32_t id = 0;
                     std::memcpy(&id, record + offset + 1, 4);
                     sum += id;
                     return true;
                 },
                 256);
             return whole ? sum : int64_t{-1};
         }},
        {"filter's pass over the records",
         [](TDatabase& reader, TDataCursor&) {
             return FirstNumber(reader.Directory, "SELECT SUM(ID) FROM T WHERE NAME LIKE '%N%'");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // A fresh session: nothing of the table is read yet.
        TDatabase reader(Folder.Path());
        auto cursor = reader.Open("T");
        cursor->SetIndexNumber(RecordOrderIndex);
        TDataFile& data = cursor->Table->DataFile();
        const int64_t looksBefore = data.WalkedLooks;
        const int64_t readsBefore = data.RecordReads;
        EXPECT_EQ(c.Scan(reader, *cursor), LiveSum);
        const int64_t looks = data.WalkedLooks - looksBefore;
        // Every live row is still counted as read.
        EXPECT_GE(data.RecordReads - readsBefore, LiveCount);
        EXPECT_LE(looks * 20, LiveCount) << looks << " looks for " << LiveCount << " rows";
    }
}

TEST_F(TarnStorageSpeedWalkedLooks, AnotherSessionsChangeIsSeenByTheNextScanAndUnderStrictDetectionByTheNextStep)
{
    const std::string changedSum = "SELECT SUM(IF(NAME = 'changed' THEN ID ELSE 0)) FROM T";
    TDatabase reader(Folder.Path());
    TDatabase writer(Folder.Path());
    ASSERT_EQ(FirstNumber(reader.Directory, changedSum), 0);
    // Committed between two scans: a row near the start, one far in and a
    // new row at the end.
    Execute(writer.Directory, "UPDATE T SET NAME = 'changed' WHERE ID = 2 OR ID = 15000");
    Execute(writer.Directory, "INSERT INTO T VALUES (30000, 'changed')");
    EXPECT_EQ(FirstNumber(reader.Directory, changedSum), 2 + 15000 + 30000);

    // Under strict detection a walk looks at the headers at each step: a
    // change just ahead of it, inside the transfer it stands in, is seen
    // where the walk comes to it.
    reader.Session.SetStrictChangeDetection(true);
    auto walker = reader.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(IdOf(*walker, buffer), 5);
    Execute(writer.Directory, "UPDATE T SET NAME = 'ahead' WHERE ID = 9");
    std::string nine;
    while (walker->GetNextRecord(buffer.data()) == 0 && IdOf(*walker, buffer) <= 9)
        if (IdOf(*walker, buffer) == 9)
            nine = NameOf(*walker, buffer);
    EXPECT_EQ(nine, "ahead");
}

// A walk's step that must read from disk and finds another session's commit
// there catches up with it and goes on from where it stood, as a step in
// key order does: no error for a change the walk did not make, no row
// passed over or given twice, the record it stood on deleted included.
TEST_F(TarnStorageSpeedWalkedLooks, AWalkInRecordOrderGoesOnPastAnotherSessionsCommit)
{
    TDatabase reader(Folder.Path());
    TDatabase writer(Folder.Path());
    auto walker = reader.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
        ids.push_back(IdOf(*walker, buffer));
    }
    Execute(writer.Directory, "UPDATE T SET NAME = 'changed'");
    Execute(writer.Directory, "DELETE FROM T WHERE ID = " + std::to_string(ids.back()));
    int16_t result = 0;
    try {
        while ((result = walker->GetNextRecord(buffer.data())) == 0)
            ids.push_back(IdOf(*walker, buffer));
    } catch (const std::exception& error) {
        FAIL() << "after " << ids.size() << " rows: " << error.what();
    }
    EXPECT_EQ(result, TARN_EOF);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) &&
                std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_EQ(static_cast<int64_t>(ids.size()), LiveCount);
    EXPECT_EQ(std::accumulate(ids.begin(), ids.end(), int64_t{0}), LiveSum);
}

} // namespace
} // namespace tarn::test
