// IN and NOT IN with a sub-select over 10^5 outer rows: the answers are
// sqlite3's where the dialects agree, the sub-select's table is read once
// per run of the statement rather than once per outer row, a second run
// sees the sub-select's table as it is then, and NULL keeps the engine's
// own rule (NULL equals NULL; NOT IN is the negation of IN).
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tarn::test::sqljoins {
namespace {

constexpr int OuterRows = 100000;
constexpr int InnerRows = 10000;

// H's row i: FID spread over 1..30,000 (a third of F's keys), NULL every
// 500th row; V one of 100.
bool InnerNull(int i) { return i % 500 == 0; }
int InnerFid(int i) { return static_cast<int>((int64_t{i} * 7919) % 30000) + 1; }

class NewUserWalkInSubSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Dbs->Both("CREATE TABLE F (ID INTEGER, V INTEGER)");
        Dbs->Both("CREATE TABLE H (FID INTEGER, V INTEGER)");
        Load("F", OuterRows, [](int i) { return std::vector<std::optional<int>>{i, i % 1000}; });
        Load("H", InnerRows, [](int i) {
            return std::vector<std::optional<int>>{InnerNull(i) ? std::nullopt : std::optional<int>(InnerFid(i)),
                                                   i % 100};
        });
        Dbs->Both("CREATE INDEX H_FID ON H (FID)");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    // Rows appended through a cursor on the engine's side and by one
    // prepared INSERT in a transaction on sqlite3's: 10^5 statements of
    // the engine's own would be most of the test's time.
    static void Load(const std::string& table, int rows,
                     const std::function<std::vector<std::optional<int>>(int)>& row)
    {
        TDataCursor cursor(Dbs->Db.Directory);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        std::vector<uint8_t> record(cursor.RecordBufferSize);
        sqlite3_exec(Dbs->Oracle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(Dbs->Oracle, ("INSERT INTO " + table + " VALUES (?, ?)").c_str(), -1, &insert, nullptr);
        for (int i = 1; i <= rows; ++i) {
            cursor.InitNewRecord(record.data());
            const std::vector<std::optional<int>> values = row(i);
            for (size_t f = 0; f < values.size(); ++f) {
                const int column = static_cast<int>(f + 1);
                if (values[f]) {
                    const int32_t value = *values[f];
                    cursor.SetFieldValue(static_cast<uint16_t>(column), record.data(), false, false, &value);
                    sqlite3_bind_int(insert, column, value);
                } else {
                    sqlite3_bind_null(insert, column);
                }
            }
            cursor.AppendRecord(record.data());
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(Dbs->Oracle, "COMMIT", nullptr, nullptr, nullptr);
        cursor.CloseCursor();
    }

    // The statement's rows and the records of H it read meanwhile.
    static TRows RowsAndInnerReads(const std::string& sql, int64_t& reads)
    {
        // An open cursor keeps the shared table, and with it the data
        // file's counter, across the statement.
        TDataCursor holder(Dbs->Db.Directory);
        holder.SetTableName("H");
        holder.OpenCursor();
        const TDataFile& inner = holder.Table->DataFile();
        const int64_t before = inner.RecordReads;
        TRows rows = Dbs->Tarn(sql);
        reads = inner.RecordReads - before;
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_F(NewUserWalkInSubSelect, AnswersAsSqliteReadingTheSubSelectOnce)
{
    for (const char* sql : {
             "SELECT COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H)",
             // A sub-select of 100 rows through a condition no index serves.
             "SELECT COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H WHERE V = 7)",
             "SELECT COUNT(*), SUM(V) FROM F WHERE ID NOT IN (SELECT FID FROM H WHERE FID IS NOT NULL)",
             // A result table of its own: DISTINCT, and a computed column.
             "SELECT SUM(ID) FROM F WHERE V IN (SELECT DISTINCT V FROM H WHERE V > 90)",
             "SELECT ID FROM F WHERE ID IN (SELECT FID + 1 FROM H WHERE V = 3)",
             "SELECT V, COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H WHERE V < 5) GROUP BY V",
         }) {
        SCOPED_TRACE(sql);
        int64_t reads = 0;
        const TRows rows = RowsAndInnerReads(sql, reads);
        EXPECT_EQ(rows, Dbs->Sqlite(sql));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().find("ERROR"), std::string::npos) << rows.front();
        // Once for the sub-select's own result and once for its values;
        // never once per outer row.
        EXPECT_LE(reads, 3 * InnerRows) << reads << " records of H read for " << OuterRows << " outer rows";
    }
}

TEST_F(NewUserWalkInSubSelect, EachRunReadsTheSubSelectAsItIsThen)
{
    TLocalQueryStatement statement(Dbs->Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H WHERE V = ?)");
    const auto count = [&](int v) {
        std::vector<uint8_t> record;
        TDataCursor* result = statement.Execute({IntegerParameter(v)});
        record.resize(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        EXPECT_EQ(result->GetNextRecord(record.data()), 0);
        int32_t value = -1;
        bool isNull = true;
        result->GetFieldValue(1, record.data(), isNull, &value);
        return value;
    };
    const std::string expected7 = Dbs->Sqlite("SELECT COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H WHERE V = 7)")[0];
    const std::string expected8 = Dbs->Sqlite("SELECT COUNT(*) FROM F WHERE ID IN (SELECT FID FROM H WHERE V = 8)")[0];
    EXPECT_EQ(std::to_string(count(7)), expected7);
    EXPECT_EQ(std::to_string(count(8)), expected8);
    // A row added between two runs counts in the second.
    Dbs->Both("INSERT INTO H VALUES (200001, 8)");
    Dbs->Both("INSERT INTO F VALUES (200001, 0)");
    EXPECT_EQ(count(8), std::stoi(expected8) + 1);
    Dbs->Both("DELETE FROM H WHERE FID = 200001");
    Dbs->Both("DELETE FROM F WHERE ID = 200001");
}

TEST(NewUserWalkInSubSelectNulls, NullEqualsNullAndNotInIsTheNegation)
{
    struct TNullCase {
        const char* Sql;
        const char* Count;
    };
    for (const bool indexed : {false, true}) {
        TJoinDatabases dbs;
        dbs.Run("CREATE TABLE A (X INTEGER)");
        dbs.Run("CREATE TABLE B (Y INTEGER)");
        dbs.Run("CREATE TABLE C (Y INTEGER)");
        for (const char* insert : {"INSERT INTO A VALUES (1)", "INSERT INTO A VALUES (2)", "INSERT INTO A VALUES (NULL)",
                                   "INSERT INTO B VALUES (1)", "INSERT INTO B VALUES (NULL)",
                                   "INSERT INTO C VALUES (1)"})
            dbs.Run(insert);
        if (indexed) {
            dbs.Run("CREATE INDEX B_Y ON B (Y)");
            dbs.Run("CREATE INDEX C_Y ON C (Y)");
        }
        for (const TNullCase& c : {
                 // 1 is in B, and so is NULL; 2 is not.
                 TNullCase{"SELECT COUNT(*) FROM A WHERE X IN (SELECT Y FROM B)", "2"},
                 TNullCase{"SELECT COUNT(*) FROM A WHERE X NOT IN (SELECT Y FROM B)", "1"},
                 // C holds no NULL: only 1 is in it.
                 TNullCase{"SELECT COUNT(*) FROM A WHERE X IN (SELECT Y FROM C)", "1"},
                 TNullCase{"SELECT COUNT(*) FROM A WHERE X NOT IN (SELECT Y FROM C)", "2"},
             }) {
            SCOPED_TRACE(std::string(c.Sql) + (indexed ? " (indexed)" : ""));
            EXPECT_EQ(dbs.Tarn(c.Sql), TRows{c.Count});
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins
