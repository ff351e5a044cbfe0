// Filters that no index serves are evaluated record by record, their
// operands held in a scratch store of the thread and their constants read
// in place: the rows they keep must be the rows sqlite3 keeps for the same
// condition over the same rows, whatever the shape of the condition, and
// nothing is taken from the shared node pool and left behind.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/ExpToken.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>

namespace tarn::test {
namespace {

constexpr int32_t Rows = 3000;

// NAME is null on every seventh row; the others mix the case of their
// letters.
std::optional<std::string> NameFor(int32_t id)
{
    if (id % 7 == 0)
        return std::nullopt;
    return std::string(id % 2 ? "Ab" : "aB") + std::to_string(id % 50);
}

int32_t NumberFor(int32_t id) { return id * 37 % 1000; }

TTableDefinition FilterTable()
{
    return MakeDefinition({{"ID", TEngineDataType::edtInteger},
                           {"NAME", TEngineDataType::edtString, 20},
                           {"N", TEngineDataType::edtInteger}},
                          {1});
}

class TarnStorageSpeedFilterAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", FilterTable());
        Cursor = Db.Open("T");
        ASSERT_EQ(sqlite3_open(":memory:", &Sqlite), SQLITE_OK);
        Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER)");
        Exec("BEGIN");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            const std::optional<std::string> name = NameFor(id);
            std::vector<uint8_t> row = Row(*Cursor, id, name.value_or(""));
            const TFieldDescriptor& number = Cursor->Descriptors[2];
            const int32_t n = NumberFor(id);
            row[number.ValueOffset] = 1;
            std::memcpy(row.data() + number.ValueOffset + 1, &n, 4);
            Cursor->AppendRecord(row.data());
            Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", " + (name ? "'" + *name + "'" : "NULL") + ", " +
                 std::to_string(n) + ")");
        }
        Db.Directory.CommitTransaction(true, false);
        Exec("COMMIT");
        Cursor->SetIndexNumber(RecordOrderIndex);
    }
    void TearDown() override { sqlite3_close(Sqlite); }

    void Exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(Sqlite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    std::vector<int32_t> SqliteIds(const std::string& where)
    {
        std::vector<int32_t> ids;
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT ID FROM T WHERE " + where + " ORDER BY ID";
        EXPECT_EQ(sqlite3_prepare_v2(Sqlite, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
        return ids;
    }

    std::vector<int32_t> TarnIds(const std::string& filterText)
    {
        TFilter* filter =
            Cursor->AddFilter(true, filterText, nullptr, true, nullptr, nullptr, false, true, true, false, false);
        Cursor->ActivateFilter(filter);
        std::vector<int32_t> ids = Walk(*Cursor, true);
        Cursor->DropFilter(filter);
        return ids;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::unique_ptr<TDataCursor> Cursor;
    sqlite3* Sqlite = nullptr;
};

TEST_F(TarnStorageSpeedFilterAnswers, UnindexedFiltersKeepTheRowsSqliteKeeps)
{
    // Comparisons with constants on either side, ranges, patterns, lists,
    // NULL tests, arithmetic, and AND, OR and NOT over them, nested. A
    // negated pattern holds for a NULL here but not in sqlite3: those
    // conditions leave NULLs out.
    const char* const conditions[] = {
        "N BETWEEN 100 AND 199",
        "N NOT BETWEEN 100 AND 899",
        "N = 500 OR N < 20",
        "500 = N",
        "N >= 990 AND ID > 100",
        "N <> 37 AND N < 40",
        "NAME LIKE 'ab1%'",
        "NAME LIKE '%7'",
        "NAME LIKE 'A_2%' AND N > 500",
        "NAME IS NOT NULL AND NAME NOT LIKE 'ab1%' AND N < 100",
        "NAME = 'Ab3'",
        "NAME > 'aB4' AND NAME < 'aB6'",
        "N IN (1, 2, 3, 37, 74, 999)",
        "N NOT IN (1, 2, 3) AND N < 5",
        "NAME IS NULL AND N < 100",
        "NAME IS NOT NULL AND N > 990",
        "NOT (N < 500)",
        "N + 1 = 501 OR N * 2 = 20 OR N - 3 = 0",
        "(N < 10 OR N > 990) AND (NAME LIKE 'AB%' OR NAME IS NULL)",
        "NOT (N BETWEEN 10 AND 990) AND NAME IS NOT NULL AND NOT (NAME LIKE '%5')",
    };
    for (const char* condition : conditions) {
        SCOPED_TRACE(condition);
        const std::vector<int32_t> expected = SqliteIds(condition);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(TarnIds(condition), expected);
    }
    // Again, with the pool as the first round left it: the trees' constants
    // were only read, and every node taken went back.
    const size_t pooled = ExpTokenPool().Count();
    for (const char* condition : conditions) {
        SCOPED_TRACE(condition);
        EXPECT_EQ(TarnIds(condition), SqliteIds(condition));
    }
    EXPECT_EQ(ExpTokenPool().Count(), pooled) << "nodes taken from the pool were not given back";
}

} // namespace
} // namespace tarn::test
