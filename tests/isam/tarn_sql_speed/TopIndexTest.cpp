// ORDER BY ... TOP n over one table with an index in the order of its
// leading ORDER BY columns reads the table through that index and stops
// once the n rows are certain. Every statement must give the rows, in the
// order, of the same statement read in record order (through the bounded
// heap) and of the sort of every row, and where the order is total and
// the engine's rules are sqlite3's, sqlite3's rows. The table holds ties,
// NULLs, texts differing only in case, deleted rows whose places new rows
// took (so record order is not the order of the IDs), ascending,
// descending, letter-case-blind and two-column indexes, and a table of a
// language of its own.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/TopStatementRows.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/FieldKeys.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/TopRows.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

std::string RowValues(int i)
{
    return std::to_string(i) + ", " + (i % 11 == 0 ? "NULL" : std::to_string(i * 7919 % 37)) + ", " + TopTextValue(i) +
           ", " + std::to_string((i % 9) / 4.0 - 1) + ", " + std::to_string(i % 5);
}

class TarnSqlSpeedTopIndex : public ::testing::TestWithParam<TTopCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Both("CREATE TABLE TX (ID INTEGER, K INTEGER, S CHAR(8), F FLOAT, G INTEGER)");
        Tarn("CREATE TABLE TL (ID INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
        Tarn("START TRANSACTION");
        for (int i = 1; i <= 500; ++i)
            Both("INSERT INTO TX VALUES (" + RowValues(i) + ")");
        for (int i = 1; i <= 60; ++i)
            Tarn("INSERT INTO TL VALUES (" + std::to_string(i) + ", " + TopTextValue(i) + ")");
        Tarn("COMMIT");
        // New rows take the places of deleted ones: record order is no
        // longer the order of the IDs, and ties must still fall to it.
        Both("DELETE FROM TX WHERE G = 0 AND ID < 300");
        Tarn("START TRANSACTION");
        for (int i = 501; i <= 560; ++i)
            Both("INSERT INTO TX VALUES (" + RowValues(i) + ")");
        Tarn("COMMIT");
        for (const char* index : {"CREATE INDEX TX_K ON TX (K)", "CREATE DESC INDEX TX_GD ON TX (G)",
                                  "CREATE INDEX TX_GK ON TX (G, K)", "CREATE NOCASE INDEX TX_SN ON TX (S)",
                                  "CREATE INDEX TX_S ON TX (S)", "CREATE INDEX TX_F ON TX (F)",
                                  "CREATE INDEX TL_S ON TL (S)"})
            Tarn(index);
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { Dbs->Options = {}; }

    static void Tarn(const std::string& sql) { Dbs->Run(sql); }
    static void Both(const std::string& sql) { Dbs->Both(sql); }

    static std::vector<std::string> Rows(const std::string& sql, int32_t maxRows, int32_t* sortCount = nullptr)
    {
        return TarnTopRows(Dbs->Db.Directory, sql, maxRows, Dbs->Options, sortCount);
    }
    // The cases it checks hold no floats.
    static std::vector<std::string> SqliteRows(const std::string& sql) { return SqliteTopRows(Dbs->Oracle, sql); }

    // Records the statement read from TX's data file.
    static int64_t RecordsRead(const std::string& sql)
    {
        // An open cursor keeps the shared table, and with it the counter,
        // between the statements.
        TDataCursor holder(Dbs->Db.Directory);
        holder.SetTableName("TX");
        holder.OpenCursor();
        const int64_t before = holder.Table->DataFile().RecordReads;
        Rows(sql, -1);
        return holder.Table->DataFile().RecordReads - before;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedTopIndex, GivesTheRowsAndOrderOfTheRecordOrderReadAndOfTheWholeSort)
{
    const TTopCase& top = GetParam();
    int32_t sorts = -1;
    const std::vector<std::string> throughIndex = Rows(top.Sql, top.MaxRows, &sorts);
    ASSERT_FALSE(throughIndex.empty());
    // The rows kept come out in the sort's order: the result is not sorted
    // again.
    if (top.MaxRows < 0) {
        EXPECT_EQ(sorts, 0);
    }
    Dbs->Options.TopThroughIndex = false;
    EXPECT_EQ(throughIndex, Rows(top.Sql, top.MaxRows));
    Dbs->Options.MaxHeldBytes = 0;
    EXPECT_EQ(throughIndex, Rows(top.Sql, top.MaxRows));
    if (top.BySqlite) {
        EXPECT_EQ(throughIndex, SqliteRows(top.Sql));
    }
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedTopIndex,
    ::testing::Values(
        // Ties on the index's column: which equal rows are kept, and in
        // which order, is record order's, whatever order the index keeps.
        TTopCase{"SELECT ID, K FROM TX ORDER BY K TOP 7", false},
        TTopCase{"SELECT ID, K FROM TX ORDER BY K DESC TOP 7", false},
        TTopCase{"SELECT ID, K FROM TX ORDER BY 2 DESC TOP 23", false},
        TTopCase{"SELECT ID, K FROM TX ORDER BY K, ID TOP 12", true},
        TTopCase{"SELECT ID, K FROM TX ORDER BY K DESC, ID TOP 9", true},
        TTopCase{"SELECT ID, K, S FROM TX ORDER BY K, S DESC TOP 15", false},
        // Two-column and descending indexes, read either way; one serves
        // only the leading column of an ORDER BY whose directions differ.
        TTopCase{"SELECT ID, G, K FROM TX ORDER BY G, K TOP 30", false},
        TTopCase{"SELECT ID, G, K FROM TX ORDER BY G DESC, K DESC TOP 30", false},
        TTopCase{"SELECT ID, G, K FROM TX ORDER BY G DESC, K TOP 25", false},
        TTopCase{"SELECT ID, G, K FROM TX ORDER BY G, K DESC, ID TOP 40", true},
        // Texts: NULLs first going up and last going down, case apart or
        // not; an empty text is NULL here, not in sqlite3.
        TTopCase{"SELECT ID, S FROM TX ORDER BY S TOP 40", false},
        TTopCase{"SELECT ID, S FROM TX ORDER BY S DESC TOP 40", false},
        TTopCase{"SELECT ID, S FROM TX ORDER BY S DESC, ID TOP 40", true},
        TTopCase{"SELECT ID, S FROM TX ORDER BY S NOCASE TOP 60", false},
        TTopCase{"SELECT ID, S FROM TX ORDER BY S DESC NOCASE TOP 60", false},
        TTopCase{"SELECT ID, K, F FROM TX ORDER BY F, ID TOP 20", false},
        TTopCase{"SELECT ID, S FROM TL ORDER BY S TOP 20", false},
        TTopCase{"SELECT ID, S FROM TL ORDER BY S DESC, ID DESC TOP 20", false},
        // WHERE: an indexed condition (a filter), one on each row read,
        // and one so narrow that its rows are read in record order.
        TTopCase{"SELECT ID, K, G FROM TX WHERE G = 2 ORDER BY K, ID TOP 9", true},
        TTopCase{"SELECT ID, K FROM TX WHERE ID > 400 ORDER BY K DESC, ID TOP 6", true},
        TTopCase{"SELECT ID, G FROM TX WHERE K = 3 ORDER BY G TOP 4", false},
        TTopCase{"SELECT ID, G FROM TX WHERE K = 3 AND ID > 100 ORDER BY G DESC, ID TOP 4", true},
        // TOP near half the table, and beyond the rows there are.
        TTopCase{"SELECT ID, K FROM TX ORDER BY K TOP 230", false},
        TTopCase{"SELECT ID, K FROM TX ORDER BY K, ID TOP 1000", true},
        // An expression leads: no index serves it.
        TTopCase{"SELECT ID, K + 1 AS K1 FROM TX ORDER BY K1, ID TOP 5", true},
        // The row limit cuts the rows in record order before they are
        // ordered.
        TTopCase{"SELECT ID, K FROM TX ORDER BY K DESC TOP 6", false, 100}));

TEST_F(TarnSqlSpeedTopIndex, ReadsOnlyTheRowsItKeepsAndTheirTies)
{
    // K takes 37 values over 501 rows: the first five going down and their
    // ties are a few dozen rows; record order reads them all.
    const std::string sql = "SELECT ID, K FROM TX ORDER BY K DESC, ID TOP 5";
    const int64_t throughIndex = RecordsRead(sql);
    Dbs->Options.TopThroughIndex = false;
    const int64_t recordOrder = RecordsRead(sql);
    EXPECT_GE(recordOrder, 501);
    EXPECT_LE(throughIndex, 40);
}

// The kept rows' rules for rows read in the order of their first sort
// field: reading stops at the first row that leads with more than the
// last row needed, and a row out of that order is reported.
TEST(TarnSqlSpeedTopIndexOffers, StopAfterTheLastTieAndReportRowsOutOfOrder)
{
    TFieldDescriptor field;
    field.DataType = TEngineDataType::edtInteger;
    field.StoredSize = 4;
    field.ValueOffset = 12;
    const auto row = [](int32_t value) {
        std::vector<uint8_t> record(17);
        record[12] = 1;
        std::memcpy(record.data() + 13, &value, 4);
        return record;
    };
    using enum TTopRows::TOffer;
    TTopRows top(TSortKeyRules{.Fields = {field}}, 2, 17);
    top.ReadThroughIndex(1);
    const std::pair<int32_t, TTopRows::TOffer> offers[] = {{1, KeepReading}, {2, KeepReading}, {2, KeepReading},
                                                            {3, Done}};
    int32_t recordNumber = 10;
    for (const auto& [value, expected] : offers)
        EXPECT_EQ(top.Add(row(value).data(), --recordNumber), expected) << value;

    TTopRows disordered(TSortKeyRules{.Fields = {field}}, 5, 17);
    disordered.ReadThroughIndex(1);
    EXPECT_EQ(disordered.Add(row(4).data(), 1), KeepReading);
    EXPECT_EQ(disordered.Add(row(3).data(), 2), OutOfOrder);
}

} // namespace
} // namespace tarn::test::sqljoins
