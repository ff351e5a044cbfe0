// What a transaction keeps per appended row until its commit: every record
// and index page it changes stays in memory (nothing of it may reach the
// files before the commit), so each byte kept per row is fresh memory the
// system must fault in, a hundred thousand times over for a bulk insert.
// A record buffer carries no empty containers and a page keeps room only
// for the entries it holds; the rows and keys must be those appended.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>

namespace tarn::test {
namespace {

// An automatic id, numbers and two 40-character strings, the first indexed,
// about ten rows sharing each of its values: the rows of a bulk insert.
TTableDefinition BulkTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                                                  {"I", TEngineDataType::edtInteger},
                                                  {"F", TEngineDataType::edtFloat},
                                                  {"D", TEngineDataType::edtDate},
                                                  {"S", TEngineDataType::edtString, 40},
                                                  {"S2", TEngineDataType::edtString, 40}},
                                                 {1});
    AddIndex(definition, "BYS", {5});
    return definition;
}

std::string BulkName(int32_t id, int32_t rows) { return "s" + std::to_string(int64_t{id} * 7919 % (rows / 10)); }

std::vector<uint8_t> BulkRow(TDataCursor& cursor, int32_t id, int32_t rows)
{
    std::vector<uint8_t> row(cursor.GetRecordSize(), 0);
    cursor.InitNewRecord(row.data());
    const int32_t i = id * 31 % 1000000;
    const double f = id / 7.0;
    const int32_t d = 730000 + id % 20000;
    cursor.SetFieldValue(2, row.data(), false, false, &i);
    cursor.SetFieldValue(3, row.data(), false, false, &f);
    cursor.SetFieldValue(4, row.data(), false, false, &d);
    char text[41] = {};
    const std::string s = BulkName(id, rows), s2 = "t" + std::to_string(id * 13 % 100000);
    std::memcpy(text, s.data(), s.size());
    cursor.SetFieldValue(5, row.data(), false, false, text);
    std::memset(text, 0, sizeof text);
    std::memcpy(text, s2.data(), s2.size());
    cursor.SetFieldValue(6, row.data(), false, false, text);
    return row;
}

int32_t BulkId(TDataCursor& cursor, const std::vector<uint8_t>& row)
{
    bool isNull = false;
    int32_t id = 0;
    cursor.GetFieldValue(1, row.data(), isNull, &id);
    return id;
}

TEST(TarnStorageSpeedTransactionMemory, ABulkInsertKeepsFewBytesPerRowUntilItsCommit)
{
    // Each row's record is 119 bytes and its three keys (primary, BYS and
    // "Sys Deleted") about 90 decoded; a record buffer used to carry 136
    // bytes of its own, two of them empty containers, and pages the room of
    // a full page (twice a growing one's entries): about 500 bytes a row.
    constexpr int32_t Rows = 30000;
    constexpr double MostBytesPerRow = 420;
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("BULK", BulkTable());
    auto cursor = db.Open("BULK");
    const size_t before = mallinfo2().uordblks;
    db.Directory.BeginTransaction();
    for (int32_t id = 1; id <= Rows; ++id) {
        std::vector<uint8_t> row = BulkRow(*cursor, id, Rows);
        cursor->AppendRecord(row.data());
    }
    const double perRow = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / Rows;
    EXPECT_EQ(cursor->Table->DataFile().CachedRecordCount(), static_cast<size_t>(Rows));
    db.Directory.CommitTransaction(true, false);
    std::printf("bytes kept per appended row until the commit: %.0f\n", perRow);
    EXPECT_LE(perRow, MostBytesPerRow);

    // Every row, in primary order, and every key of BYS found again.
    cursor->SetIndexName("");
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    cursor->SetToBegin();
    int32_t expected = 1;
    const auto fields = [&](const std::vector<uint8_t>& row) {
        return std::vector<uint8_t>(row.begin() + RecordHeaderSize, row.begin() + cursor->GetRecordSize());
    };
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        ASSERT_EQ(BulkId(*cursor, buffer), expected);
        ASSERT_EQ(fields(buffer), fields(BulkRow(*cursor, expected, Rows))) << expected;
        ++expected;
    }
    EXPECT_EQ(expected, Rows + 1);
    cursor->SetIndexName("BYS");
    for (int32_t id : {1, 2, 777, Rows / 2, Rows}) {
        std::vector<uint8_t> probe(cursor->GetRecordSize(), 0);
        cursor->InitNewRecord(probe.data());
        char text[41] = {};
        const std::string s = BulkName(id, Rows);
        std::memcpy(text, s.data(), s.size());
        cursor->SetFieldValue(5, probe.data(), false, false, text);
        cursor->SetRange(false, probe.data(), 1, probe.data(), 1);
        std::set<int32_t> ids;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(buffer.data()) == 0)
            ids.insert(BulkId(*cursor, buffer));
        cursor->ResetRange();
        std::set<int32_t> want;
        for (int32_t other = 1; other <= Rows; ++other)
            if (BulkName(other, Rows) == s)
                want.insert(other);
        EXPECT_EQ(ids, want) << s;
    }
    cursor.reset();
    const TCommandResult inspected = InspectTable(folder, "BULK");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
}

} // namespace
} // namespace tarn::test
