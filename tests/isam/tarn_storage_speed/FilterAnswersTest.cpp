// Filters that no index serves are evaluated record by record, their
// operands held in a scratch store of the thread and their constants read
// in place: the rows they keep must be the rows sqlite3 keeps for the same
// condition over the same rows, whatever the shape of the condition, and
// nothing is taken from the shared node pool and left behind. A condition
// that reads only the record's bytes decides the records the read-ahead
// holds in place a run at a time: it asks the data file for their bytes
// once a run, not once a record, and keeps the rows it kept record by
// record, around deleted records, across the transfers' borders, and over
// the records this opener changed and has not committed.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/ExpToken.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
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

// A row of FilterTable (NAME null when not given).
std::vector<uint8_t> FilterRow(TDataCursor& cursor, int32_t id, const std::optional<std::string>& name, int32_t n)
{
    std::vector<uint8_t> row = Row(cursor, id, name.value_or(""));
    const TFieldDescriptor& number = cursor.Descriptors[2];
    row[number.ValueOffset] = 1;
    std::memcpy(row.data() + number.ValueOffset + 1, &n, 4);
    return row;
}

// The ids the filter keeps, in record order.
std::vector<int32_t> FilterIds(TDataCursor& cursor, const std::string& text)
{
    TFilter* filter = cursor.AddFilter(true, text, nullptr, true, nullptr, nullptr, false, true, true, false, false);
    cursor.ActivateFilter(filter);
    std::vector<int32_t> ids = Walk(cursor, true);
    cursor.DropFilter(filter);
    return ids;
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
            const int32_t n = NumberFor(id);
            Cursor->AppendRecord(FilterRow(*Cursor, id, name, n).data());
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

    std::vector<int32_t> TarnIds(const std::string& filterText) { return FilterIds(*Cursor, filterText); }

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

constexpr int32_t RunRows = 20000;

struct TCondition {
    const char* Text;
    std::function<bool(int32_t id, const std::optional<std::string>& name, int32_t n)> Holds;
};

bool EndsWith(const std::optional<std::string>& name, char c) { return name && !name->empty() && name->back() == c; }

const TCondition Conditions[] = {
    {"N BETWEEN 100 AND 199", [](int32_t, const auto&, int32_t n) { return n >= 100 && n <= 199; }},
    {"N IN (1, 2, 3, 37, 74, 999)",
     [](int32_t, const auto&, int32_t n) { return n == 1 || n == 2 || n == 3 || n == 37 || n == 74 || n == 999; }},
    {"NAME LIKE '%7'", [](int32_t, const auto& name, int32_t) { return EndsWith(name, '7'); }},
    {"NAME = 'Ab3'", [](int32_t, const auto& name, int32_t) { return name && *name == "Ab3"; }},
    {"N + ID * 2 > 30000 AND N < 500", [](int32_t id, const auto&, int32_t n) { return n + id * 2 > 30000 && n < 500; }},
    {"(N < 10 OR N > 990) AND NAME IS NOT NULL",
     [](int32_t, const auto& name, int32_t n) { return (n < 10 || n > 990) && name.has_value(); }},
};

class TarnStorageSpeedFilterRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", FilterTable());
        Cursor = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= RunRows; ++id)
            Cursor->AppendRecord(FilterRow(*Cursor, id, NameFor(id), NumberFor(id)).data());
        Db.Directory.CommitTransaction(true, false);
        Gone = DeleteHoles(Db, *Cursor, RunRows);
        Cursor->SetIndexNumber(RecordOrderIndex);
    }

    std::vector<int32_t> ExpectedIds(const TCondition& condition,
                                     const std::function<int32_t(int32_t id)>& numberOf = NumberFor)
    {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= RunRows; ++id)
            if (!Gone.count(id) && condition.Holds(id, NameFor(id), numberOf(id)))
                ids.push_back(id);
        return ids;
    }

    int64_t LiveCount() const { return RunRows - static_cast<int64_t>(Gone.size()); }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::unique_ptr<TDataCursor> Cursor;
    std::set<int32_t> Gone;
};

TEST_F(TarnStorageSpeedFilterRuns, ConditionsOnTheRecordsBytesAskOnceARunAndKeepTheRowsEachHolds)
{
    for (const TCondition& condition : Conditions) {
        SCOPED_TRACE(condition.Text);
        // A fresh session: nothing of the table is read yet.
        TDatabase reader(Folder.Path());
        auto cursor = reader.Open("T");
        cursor->SetIndexNumber(RecordOrderIndex);
        TDataFile& data = cursor->Table->DataFile();
        const int64_t asksBefore = data.WalkedAsks;
        const int64_t readsBefore = data.RecordReads;
        TFilter* filter =
            cursor->AddFilter(true, condition.Text, nullptr, true, nullptr, nullptr, false, true, true, false, false);
        cursor->ActivateFilter(filter);
        const int64_t asks = data.WalkedAsks - asksBefore;
        // Every live record is still read once and counted.
        EXPECT_GE(data.RecordReads - readsBefore, LiveCount());
        // The first batch's records, which land in the cache, are asked
        // for one by one; each later transfer's once.
        EXPECT_LE(asks * 20, LiveCount()) << asks << " asks for " << LiveCount() << " records";
        EXPECT_EQ(Walk(*cursor, true), ExpectedIds(condition));
        cursor->DropFilter(filter);
    }
}

TEST_F(TarnStorageSpeedFilterRuns, RecordsThisOpenerChangedAreDecidedAsChanged)
{
    // Changed and not yet committed: the cache holds the new bytes, which
    // the filter must decide rather than the read-ahead's older ones.
    const auto changedNumber = [](int32_t id) { return id % 100 == 1 ? 150 : NumberFor(id); };
    Db.Directory.BeginTransaction();
    for (int32_t id = 1; id <= RunRows; id += 100)
        if (!Gone.count(id)) {
            StorageGoTo(*Cursor, id);
            std::vector<uint8_t> buffer(Cursor->GetRecordSize());
            ASSERT_EQ(Cursor->GetCurRecord(buffer.data(), false), 0);
            const int32_t n = changedNumber(id);
            Cursor->SetFieldValue(3, buffer.data(), false, false, &n);
            Cursor->ModifyRecord(buffer.data());
        }
    Cursor->SetIndexNumber(RecordOrderIndex);
    for (const TCondition& condition : Conditions) {
        SCOPED_TRACE(condition.Text);
        EXPECT_EQ(FilterIds(*Cursor, condition.Text), ExpectedIds(condition, changedNumber));
    }
    Db.Directory.RollbackTransaction();
    for (const TCondition& condition : Conditions) {
        SCOPED_TRACE(condition.Text);
        EXPECT_EQ(FilterIds(*Cursor, condition.Text), ExpectedIds(condition));
    }
}

} // namespace
} // namespace tarn::test
