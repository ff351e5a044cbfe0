// Prepared SELECTs by one key: the few records an index gives are held as a
// list of their numbers, not as a bitmap of the whole table, and a look-up
// on a unique index is not counted first. Their rows must be those of the
// same statement decided record by record over the whole table's bitmaps
// (the key column written so that no index serves it), and sqlite3's
// where the key is not null,
// through deleted rows, null keys, absent keys, a key many rows share, a
// second condition no index serves, and changes between runs made by this
// session and by another process.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 2000;

TStatementParameter NullParameter()
{
    TStatementParameter parameter = IntegerParameter(0);
    parameter.IsNull = true;
    return parameter;
}

// The statement with its parameter written out.
std::string WithValue(const std::string& sql, const TStatementParameter& parameter)
{
    int32_t value = 0;
    std::memcpy(&value, parameter.Value.data(), 4);
    std::string text = sql;
    text.replace(text.find('?'), 1, parameter.IsNull ? std::string("NULL") : std::to_string(value));
    return text;
}

class TarnSqlSpeedPointSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // K: about 20 rows a key, null on every 13th row, 0 on every 40th
        // (more rows than a list holds); U: unique, null on row 22 alone.
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, U INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE INDEX T_K ON T (K)");
        Dbs.Both("CREATE UNIQUE INDEX T_U ON T (U)");
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        Dbs.OracleOnly("BEGIN");
        for (int32_t i = 1; i <= kRows; ++i) {
            const bool nullK = i % 13 == 0, nullU = i == 22;
            const int32_t k = i % 40 == 0 ? 0 : i % 97 + 1, u = 5 * i + 3, v = i % 7;
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(1, record.data(), false, false, &i);
            if (!nullK)
                cursor->SetFieldValue(2, record.data(), false, false, &k);
            if (!nullU)
                cursor->SetFieldValue(3, record.data(), false, false, &u);
            cursor->SetFieldValue(4, record.data(), false, false, &v);
            cursor->AppendRecord(record.data());
            Dbs.OracleOnly("INSERT INTO T VALUES (" + std::to_string(i) + ", " + (nullK ? "NULL" : std::to_string(k)) +
                           ", " + (nullU ? "NULL" : std::to_string(u)) + ", " + std::to_string(v) + ")");
        }
        cursor->CloseCursor();
        Dbs.OracleOnly("COMMIT");
        // Deleted records lie among the ones the keys name.
        Dbs.Both("DELETE FROM T WHERE V = 4");
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedPointSelect, ListedKeysGiveTheRowsOfTheWholeTableBitmaps)
{
    struct TCase {
        const char* Served;   // an index serves its key
        const char* Unserved; // the same, decided record by record
    };
    const TCase cases[] = {
        {"SELECT V FROM T WHERE ID = ?", "SELECT V FROM T WHERE ID + 0 = ?"},
        {"SELECT ID, V FROM T WHERE U = ?", "SELECT ID, V FROM T WHERE U + 0 = ?"},
        {"SELECT ID, U FROM T WHERE K = ?", "SELECT ID, U FROM T WHERE K + 0 = ?"},
        {"SELECT ID FROM T WHERE K = ? AND V > 2", "SELECT ID FROM T WHERE K + 0 = ? AND V > 2"},
        {"SELECT ID, K FROM T WHERE U = ? AND V <> 3", "SELECT ID, K FROM T WHERE U + 0 = ? AND V <> 3"},
        {"SELECT COUNT(*) FROM T WHERE K = ?", "SELECT COUNT(*) FROM T WHERE K + 0 = ?"},
        {"SELECT ID FROM T WHERE K = ? OR K IS NULL", "SELECT ID FROM T WHERE K + 0 = ? OR K + 0 IS NULL"},
    };
    // Present, deleted (ID 4 and 11, U 23), null-keyed (ID 13, U of 22),
    // shared by many (K 0), absent, and null.
    const TStatementParameter probes[] = {
        IntegerParameter(1),     IntegerParameter(4),    IntegerParameter(13),   IntegerParameter(11),
        IntegerParameter(22),    IntegerParameter(113),  IntegerParameter(0),    IntegerParameter(23),
        IntegerParameter(58),    IntegerParameter(98),   IntegerParameter(1999), IntegerParameter(2000),
        IntegerParameter(2001),  IntegerParameter(9998), IntegerParameter(10003), IntegerParameter(-1),
        NullParameter(),
    };
    std::vector<std::unique_ptr<TLocalQueryStatement>> statements;
    for (const TCase& c : cases) {
        statements.push_back(std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory));
        statements.back()->SetMaxRowCount(-1);
        statements.back()->Prepare(c.Served);
    }
    const auto compare = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (size_t q = 0; q < statements.size(); ++q)
            for (const TStatementParameter& probe : probes) {
                SCOPED_TRACE(WithValue(cases[q].Served, probe));
                TDataCursor* result = statements[q]->Execute({probe});
                ASSERT_NE(result, nullptr);
                TRows served = OrderedRows(*result);
                std::sort(served.begin(), served.end());
                EXPECT_EQ(served, Dbs.Tarn(WithValue(cases[q].Unserved, probe)));
                // A null parameter compares as equal to a null key here,
                // never in sqlite3.
                if (!probe.IsNull) {
                    EXPECT_EQ(served, Dbs.Sqlite(WithValue(cases[q].Served, probe)));
                }
            }
    };
    compare("as loaded");
    struct TChange {
        bool Elsewhere;
        const char* Sql;
    };
    const TChange changes[] = {
        {false, "DELETE FROM T WHERE ID = 1"},
        {false, "UPDATE T SET K = 58, U = 10003 WHERE ID = 2000"},
        {false, "INSERT INTO T VALUES (4, 0, 23, 1)"},
        {false, "UPDATE T SET K = NULL WHERE ID = 98"},
        {true, "DELETE FROM T WHERE K = 58"},
        {true, "UPDATE T SET V = 6, K = 98 WHERE ID = 1999"},
        {true, "INSERT INTO T VALUES (2001, 0, 9998, 5)"},
        {false, "INSERT INTO T VALUES (1, 98, 10008, 3)"},
    };
    for (const TChange& change : changes) {
        if (change.Elsewhere)
            Dbs.OtherProcess(change.Sql);
        else
            Dbs.Both(change.Sql);
        compare(std::string(change.Elsewhere ? "tarnctl: " : "this session: ") + change.Sql);
    }
}

} // namespace
} // namespace tarn::test::sqljoins
