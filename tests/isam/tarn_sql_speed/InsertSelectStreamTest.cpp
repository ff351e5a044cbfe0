// INSERT ... SELECT whose rows go straight into the target table leaves the
// target as the form that writes the SELECT's result table first and copies
// it: the same records in the same record order, the same count, the same
// rows left behind by a key violation in the middle, and a table inserted
// into itself reads none of its new rows. sqlite3 gives the same rows, and
// the inspector finds the target's files consistent.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

// The records of a table in record-number order, every column as text.
std::vector<std::string> RecordOrderRows(TDatabase& db, const std::string& table)
{
    auto cursor = db.Open(table);
    cursor->SetIndexNumber(255);
    std::vector<std::string> rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::string row;
        for (uint16_t n = 1; n <= cursor->FieldCount; ++n) {
            uint8_t value[256] = {};
            bool isNull = false;
            cursor->GetFieldValue(n, record.data(), isNull, value);
            int32_t number = 0;
            std::memcpy(&number, value, 4);
            row += (n > 1 ? "\t" : "") + (isNull ? std::string("NULL") : std::to_string(number));
        }
        rows.push_back(row);
    }
    return rows;
}

class TarnSqlSpeedInsertSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run("CREATE TABLE S (ID INTEGER, A INTEGER, B INTEGER, C INTEGER, PRIMARY KEY (ID))");
        Run("CREATE INDEX S_A ON S (A)");
        Run("CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Run("START TRANSACTION");
        // IDs in an order other than the key's; B null now and then.
        for (int i = 1; i <= 300; ++i) {
            const int id = i * 37 % 1009;
            Both("INSERT INTO S VALUES (" + std::to_string(id) + ", " + std::to_string(i % 23) + ", " +
                 (i % 9 == 0 ? std::string("NULL") : std::to_string(i % 7)) + ", " + std::to_string(1000 - i) + ")");
        }
        for (int i = 0; i < 23; ++i)
            Both("INSERT INTO J VALUES (" + std::to_string(i) + ", " + std::to_string(i * 11) + ")");
        Run("COMMIT");
        sqlite3_exec(Dbs.Oracle,
                     "CREATE TABLE S (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, C INTEGER);"
                     "CREATE TABLE J (ID INTEGER PRIMARY KEY, W INTEGER);",
                     nullptr, nullptr, nullptr);
        for (const std::string& sql : Inserted)
            sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, nullptr);
    }

    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare(sql);
        statement.Execute();
    }
    void Both(const std::string& sql)
    {
        Run(sql);
        Inserted.push_back(sql);
    }

    // Runs the statement on a fresh target made by the definitions; the
    // target's rows in record order, the rows affected, and the error text.
    struct TOutcome {
        std::vector<std::string> Rows;
        int32_t RowsAffected = -1;
        std::string Error;
        bool Streamed = false;
        bool operator==(const TOutcome& other) const
        {
            return Rows == other.Rows && RowsAffected == other.RowsAffected && Error == other.Error;
        }
    };
    TOutcome Outcome(const std::vector<std::string>& target, const std::string& sql, bool stream,
                     bool inspect = false)
    {
        Dbs.Options.StreamInsertRows = stream;
        Run("DROP TABLE IF EXISTS D");
        for (const std::string& definition : target)
            Run(definition);
        TOutcome outcome;
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        try {
            statement.Prepare(sql);
            statement.Execute();
            outcome.RowsAffected = statement.RowsAffected;
        } catch (const ETarnEngineError& error) {
            outcome.Error = std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
        }
        // A streamed SELECT leaves its result table empty.
        if (statement.Queries.size() > 1)
            outcome.Streamed = statement.Queries[1]->ResultTable->GetRecordCount() == 0;
        outcome.Rows = RecordOrderRows(Dbs.Db, "D");
        // The independent reader finds the target's files consistent.
        if (inspect) {
            const TCommandResult inspection = InspectTable(Dbs.Tables, "D");
            EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        }
        return outcome;
    }

    TJoinDatabases Dbs;
    std::vector<std::string> Inserted;
};

const std::vector<std::string> PlainTarget = {"CREATE TABLE D (ID INTEGER, A INTEGER, B INTEGER, C INTEGER)"};
const std::vector<std::string> KeyedTarget = {
    "CREATE TABLE D (ID INTEGER, A INTEGER, B INTEGER, C INTEGER, PRIMARY KEY (ID))",
    "CREATE INDEX D_B ON D (B)", "CREATE INDEX D_CA ON D (C, A)"};

TEST_F(TarnSqlSpeedInsertSelect, StreamedRowsEqualTheResultTableForm)
{
    struct TCase {
        const char* Sql;
        bool Streams;
    };
    const TCase cases[] = {
        {"INSERT INTO D SELECT * FROM S", true},
        {"INSERT INTO D SELECT * FROM S WHERE A = 5", true},
        {"INSERT INTO D SELECT * FROM S WHERE B > 2 AND C < 900", true},
        {"INSERT INTO D SELECT * FROM S WHERE (B = 1 OR B IS NULL) AND A BETWEEN 3 AND 9", true},
        {"INSERT INTO D (ID, A, C) SELECT S.ID, J.W, S.C FROM S, J WHERE S.A = J.ID", true},
        {"INSERT INTO D (ID, A) SELECT S.ID, J.W FROM S, J WHERE S.A = J.ID AND (S.B = 1 OR J.W > 100)", true},
        {"INSERT INTO D SELECT * FROM S TOP 17", true},
        {"INSERT INTO D SELECT * FROM S COMMIT INTERVAL 10", true},
        // Whole-number arithmetic wraps: it fails on no row.
        {"INSERT INTO D (ID, A) SELECT ID, A * 2 FROM S", true},
        {"INSERT INTO D (ID, A, B) SELECT ID + 1, A - B, B * 2 + A FROM S WHERE A > 2", true},
        // Forms that need the whole result, or whose values may fail on a
        // row: the result table is written first, as before.
        {"INSERT INTO D SELECT * FROM S ORDER BY C", false},
        {"INSERT INTO D (ID, A) SELECT ID, C / (A + 1) FROM S", false},
        {"INSERT INTO D SELECT * FROM S WHERE C / (A + 1) > 50", false},
        {"INSERT INTO D (ID) SELECT DISTINCT A FROM S", false},
        {"INSERT INTO D (ID, A) SELECT A, COUNT(*) FROM S GROUP BY A", false},
    };
    for (const std::vector<std::string>* target : {&PlainTarget, &KeyedTarget})
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Sql);
            const TOutcome streamed = Outcome(*target, c.Sql, true, target == &KeyedTarget && c.Streams);
            EXPECT_EQ(streamed.Streamed, c.Streams);
            const TOutcome copied = Outcome(*target, c.Sql, false);
            EXPECT_FALSE(copied.Streamed);
            EXPECT_TRUE(streamed == copied) << streamed.Error << " / " << copied.Error;
            EXPECT_TRUE(streamed.Error.empty()) << streamed.Error;
            EXPECT_EQ(streamed.RowsAffected, static_cast<int32_t>(streamed.Rows.size()));
            EXPECT_FALSE(streamed.Rows.empty());
        }
}

TEST_F(TarnSqlSpeedInsertSelect, AKeyViolationMidwayLeavesWhatTheCopyLeft)
{
    // The target already holds a key that the SELECT reaches after about a
    // third of its rows (row 100 of S has ID 673 and C 900); the statement
    // commits every 7 rows.
    std::vector<std::string> primary = KeyedTarget;
    primary.push_back("INSERT INTO D VALUES (673, 0, 0, 0)");
    std::vector<std::string> unique = PlainTarget;
    unique.push_back("CREATE UNIQUE INDEX D_C ON D (C)");
    unique.push_back("INSERT INTO D VALUES (-1, -1, -1, 900)");
    for (const auto& target : {primary, unique})
        for (const char* sql : {"INSERT INTO D SELECT * FROM S COMMIT INTERVAL 7",
                                "INSERT INTO D SELECT * FROM S WHERE A <> 4 COMMIT INTERVAL 7"}) {
            SCOPED_TRACE(sql);
            const TOutcome streamed = Outcome(target, sql, true, true);
            EXPECT_TRUE(streamed.Streamed);
            const TOutcome copied = Outcome(target, sql, false);
            EXPECT_FALSE(streamed.Error.empty());
            EXPECT_TRUE(streamed == copied) << streamed.Error << " / " << copied.Error;
            EXPECT_GT(streamed.Rows.size(), 1u);
        }
}

TEST_F(TarnSqlSpeedInsertSelect, ATableInsertedIntoItselfReadsNoneOfItsNewRows)
{
    const std::string make = "CREATE TABLE D (ID INTEGER, A INTEGER, B INTEGER, C INTEGER)";
    const std::string fill = "INSERT INTO D SELECT * FROM S";
    for (const bool stream : {true, false}) {
        Dbs.Options.StreamInsertRows = stream;
        Run("DROP TABLE IF EXISTS D");
        Run(make);
        Run(fill);
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare("INSERT INTO D SELECT * FROM D WHERE A < 10");
        EXPECT_FALSE(statement.Queries[1]->StreamsIntoInsert);
        statement.Execute();
        EXPECT_GT(statement.Queries[1]->ResultTable->GetRecordCount(), 0);
        const std::vector<std::string> rows = RecordOrderRows(Dbs.Db, "D");
        ASSERT_EQ(rows.size(), 300u + static_cast<size_t>(statement.RowsAffected));
        // The new rows are the old rows that pass, in their order.
        std::vector<std::string> passing;
        for (size_t i = 0; i < 300; ++i)
            if (std::stoi(rows[i].substr(rows[i].find('\t') + 1)) < 10)
                passing.push_back(rows[i]);
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 300, rows.end()), passing);
    }
}

TEST_F(TarnSqlSpeedInsertSelect, RowsEqualSqlite)
{
    for (const char* sql : {"INSERT INTO D SELECT * FROM S WHERE B > 2 AND C < 900",
                            "INSERT INTO D (ID, A, C) SELECT S.ID, J.W, S.C FROM S, J WHERE S.A = J.ID"}) {
        SCOPED_TRACE(sql);
        const TOutcome streamed = Outcome(KeyedTarget, sql, true);
        ASSERT_TRUE(streamed.Error.empty()) << streamed.Error;
        sqlite3_exec(Dbs.Oracle, "DROP TABLE IF EXISTS D; CREATE TABLE D (ID INTEGER, A INTEGER, B INTEGER, C INTEGER)",
                     nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(Dbs.Tarn("SELECT * FROM D"), Dbs.Sqlite("SELECT * FROM D"));
    }
}

} // namespace
} // namespace tarn::test::sqljoins
