// A streamed INSERT ... SELECT copies a source column's stored value into
// the target record when both columns store it alike, instead of writing a
// result row and evaluating each value over it. The target's records must be
// the very bytes the evaluating form and the result-table form write: types,
// sizes, text cases, NULLs, outer-join rows without a partner, automatic
// increments, a key violation midway and an empty SELECT; indexed WHEREs find
// the same rows through every index; sqlite3 gives the same numbers.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/FieldDescriptor.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlSpeedInsertSelectCopy : public ::testing::Test {
protected:
    // How a statement runs: values copied where they can be, every value
    // evaluated over the SELECT's row, or the SELECT's result table written
    // first and copied.
    enum class TForm { Copy, Evaluate, ResultTable };

    void SetUp() override
    {
        Run("CREATE TABLE S (ID INTEGER, AI AUTOINC, A INTEGER, N SMALLINT, F FLOAT, T CHAR(10), "
            "UT CHAR(10) CHARCASE UPPER, DT DATE, B BOOLEAN, PRIMARY KEY (ID))");
        Run("CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        sqlite3_exec(Dbs.Oracle,
                     "CREATE TABLE S (ID INTEGER PRIMARY KEY, A INTEGER, N INTEGER, F REAL);"
                     "CREATE TABLE J (ID INTEGER PRIMARY KEY, W INTEGER);",
                     nullptr, nullptr, nullptr);
        Run("START TRANSACTION");
        for (int i = 1; i <= 200; ++i) {
            const int id = i * 53 % 401;
            const std::string a = i % 11 == 0 ? "NULL" : std::to_string(i % 17);
            const std::string n = i % 13 == 0 ? "NULL" : std::to_string(i % 5 - 2);
            const std::string f = i % 7 == 0 ? "NULL" : std::to_string(i) + ".25";
            const std::string t = i % 6 == 0 ? "NULL" : "'Txt " + std::to_string(i) + "'";
            Run("INSERT INTO S (ID, A, N, F, T, UT, DT, B) VALUES (" + std::to_string(id) + ", " + a + ", " + n + ", " +
                f + ", " + t + ", 'mixed" + std::to_string(i % 9) + "', " +
                (i % 8 == 0 ? std::string("NULL") : "'2004-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10) + "'") +
                ", " + (i % 10 == 0 ? "NULL" : i % 2 ? "TRUE" : "FALSE") + ")");
            sqlite3_exec(Dbs.Oracle,
                         ("INSERT INTO S VALUES (" + std::to_string(id) + ", " + a + ", " + n + ", " + f + ")").c_str(),
                         nullptr, nullptr, nullptr);
        }
        for (int i = 0; i < 12; ++i) {
            const std::string sql = "INSERT INTO J VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7) + ")";
            Run(sql);
            sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, nullptr);
        }
        Run("COMMIT");
    }

    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare(sql);
        statement.Execute();
    }

    struct TOutcome {
        std::vector<std::vector<uint8_t>> Records; // in record order, as stored
        int32_t RowsAffected = -1;
        std::string Error;
        bool Copied = false;
        std::vector<TRows> Found; // the rows each indexed WHERE finds
    };

    // The statement on a fresh target D made by the definitions.
    TOutcome Outcome(const std::vector<std::string>& target, const std::string& sql, TForm form,
                     const std::vector<std::string>& probes)
    {
        Dbs.Options.StreamInsertRows = form != TForm::ResultTable;
        Dbs.Options.CopyStoredValues = form == TForm::Copy;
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
        outcome.Copied = statement.Queries.size() > 1 && statement.Queries[1]->RowSinkReadsSources;
        auto cursor = Dbs.Db.Open("D");
        cursor->SetIndexNumber(255);
        std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0)
            outcome.Records.emplace_back(record.begin(), record.begin() + cursor->GetRecordSize());
        cursor.reset();
        for (const std::string& probe : probes)
            outcome.Found.push_back(Dbs.Tarn(probe));
        return outcome;
    }

    TJoinDatabases Dbs;
};

const std::string SameAsSource = "CREATE TABLE D (ID INTEGER, AI AUTOINC, A INTEGER, N SMALLINT, F FLOAT, T CHAR(10), "
                                 "UT CHAR(10), DT DATE, B BOOLEAN)";

TEST_F(TarnSqlSpeedInsertSelectCopy, CopiedRecordsEqualTheEvaluatedAndTheResultTableForms)
{
    struct TCase {
        std::vector<std::string> Target;
        std::string Sql;
        bool Copies;
        bool Fails;
        std::vector<std::string> Probes;
    };
    const std::vector<std::string> keyed = {
        SameAsSource.substr(0, SameAsSource.size() - 1) + ", PRIMARY KEY (ID))", "CREATE INDEX D_A ON D (A)",
        "CREATE UNIQUE INDEX D_FI ON D (F, ID)", "CREATE INDEX D_TN ON D (T, N)"};
    const std::vector<std::string> keyedProbes = {
        "SELECT ID FROM D WHERE ID BETWEEN 100 AND 250", "SELECT ID, A FROM D WHERE A = 4",
        "SELECT ID, N FROM D WHERE A IS NULL", "SELECT ID FROM D WHERE F > 150",
        "SELECT ID, N FROM D WHERE T = 'Txt 17' AND N = 0", "SELECT ID FROM D WHERE T >= 'Txt 5'"};
    // Row 120 of S has ID 345 and F 120.25: the primary key, or without
    // one the unique index, refuses it.
    std::vector<std::string> violated = keyed;
    violated.push_back("INSERT INTO D (ID, F) VALUES (345, 0)");
    std::vector<std::string> uniqueViolated = {SameAsSource, keyed[1], keyed[2], keyed[3],
                                               "INSERT INTO D (ID, F) VALUES (345, 120.25)"};
    // Every column but UT, whose source has a text case of its own.
    const std::string copy = "INSERT INTO D (ID, AI, A, N, F, T, DT, B) SELECT ID, AI, A, N, F, T, DT, B FROM S";
    const std::vector<TCase> cases = {
        {keyed, "INSERT INTO D SELECT * FROM S", false, false, keyedProbes},
        {{SameAsSource}, copy, true, false, {}},
        {keyed, copy, true, false, keyedProbes},
        {keyed, copy + " WHERE A > 3 AND N <> 0", true, false, keyedProbes},
        {keyed, copy + " WHERE A > 3 ORDER BY F DESC", false, false, keyedProbes},
        {keyed, copy + " WHERE A > 1000", true, false, keyedProbes},
        {keyed, copy + " TOP 31", true, false, keyedProbes},
        {violated, copy, true, true, keyedProbes},
        {violated, copy + " COMMIT INTERVAL 9", true, true, keyedProbes},
        {uniqueViolated, copy + " WHERE N <> 2", true, true, keyedProbes},
        {uniqueViolated, copy + " COMMIT INTERVAL 9", true, true, keyedProbes},
        // Columns named in another order; NULLs of the column list's gaps.
        {keyed, "INSERT INTO D (N, ID, T, A) SELECT N, ID, T, A FROM S WHERE F < 160", true, false, keyedProbes},
        // The target's text case is still applied.
        {{"CREATE TABLE D (ID INTEGER, T CHAR(10) CHARCASE LOWER, UT CHAR(10) CHARCASE UPPER)"},
         "INSERT INTO D (ID, T, UT) SELECT ID, T, T FROM S", true, false, {}},
        // An automatic increment read as a plain number.
        {{"CREATE TABLE D (ID INTEGER, A INTEGER)"}, "INSERT INTO D SELECT ID, AI FROM S", true, false, {}},
        // Rows of an outer join without a partner.
        {{"CREATE TABLE D (ID INTEGER, W INTEGER, V INTEGER)"},
         "INSERT INTO D SELECT S.ID, J.W, J.ID FROM S LEFT OUTER JOIN J ON S.A = J.ID", true, false, {}},
        // Values stored otherwise: the general route.
        {{"CREATE TABLE D (ID INTEGER, T CHAR(5))"}, "INSERT INTO D SELECT ID, T FROM S", false, false, {}},
        {{"CREATE TABLE D (ID INTEGER, N INTEGER)"}, "INSERT INTO D SELECT ID, N FROM S", false, false, {}},
        {{"CREATE TABLE D (ID INTEGER, F INTEGER)"}, "INSERT INTO D SELECT ID, A FROM S", true, false, {}},
        {{"CREATE TABLE D (ID INTEGER, T CHAR(10))"}, "INSERT INTO D SELECT ID, UT FROM S", false, false, {}},
        {{"CREATE TABLE D (ID INTEGER, F FLOAT)"}, "INSERT INTO D SELECT ID, A FROM S", false, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql + " into " + c.Target.front());
        const TOutcome copied = Outcome(c.Target, c.Sql, TForm::Copy, c.Probes);
        const TOutcome evaluated = Outcome(c.Target, c.Sql, TForm::Evaluate, c.Probes);
        const TOutcome written = Outcome(c.Target, c.Sql, TForm::ResultTable, c.Probes);
        EXPECT_EQ(copied.Copied, c.Copies);
        EXPECT_FALSE(evaluated.Copied);
        EXPECT_EQ(copied.Error.empty(), !c.Fails) << copied.Error;
        for (const TOutcome* other : {&evaluated, &written}) {
            EXPECT_EQ(copied.Records, other->Records);
            EXPECT_EQ(copied.Error, other->Error);
            EXPECT_EQ(copied.Found, other->Found);
            if (!c.Fails) {
                EXPECT_EQ(copied.RowsAffected, other->RowsAffected);
            }
        }
        // The target did not stay empty by accident.
        EXPECT_EQ(copied.Records.empty(), c.Sql.find("1000") != std::string::npos);
    }
}

TEST_F(TarnSqlSpeedInsertSelectCopy, TextCasesAndNullsAsWritten)
{
    Outcome({"CREATE TABLE D (ID INTEGER, T CHAR(10) CHARCASE LOWER, UT CHAR(10) CHARCASE UPPER)"},
            "INSERT INTO D (ID, T, UT) SELECT ID, T, T FROM S WHERE ID IN (53, 318)", TForm::Copy, {});
    // Row 1 (ID 53) has "Txt 1"; row 6 (ID 318) a NULL text.
    auto cursor = Dbs.Db.Open("D");
    cursor->SetIndexNumber(255);
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    std::vector<std::string> texts;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
        for (uint16_t n = 2; n <= 3; ++n) {
            char value[16] = {};
            bool isNull = false;
            cursor->GetFieldValue(n, record.data(), isNull, value);
            texts.push_back(isNull ? "NULL" : value);
        }
    EXPECT_EQ(texts, (std::vector<std::string>{"txt 1", "TXT 1", "NULL", "NULL"}));
}

// A text goes as stored only when writing it would store the same bytes: a
// text with trailing blanks, bytes after its terminator, a flag over no
// text or a NULL over leftover bytes (records written by other means than
// a field write) comes out as the field write leaves it.
TEST_F(TarnSqlSpeedInsertSelectCopy, StoredTextsCopiedOnlyInTheirWrittenForm)
{
    Run("CREATE TABLE X (ID INTEGER, T CHAR(10), PRIMARY KEY (ID))");
    struct TStored {
        uint8_t Flag;
        std::string Bytes; // the text area's leading bytes, the rest zero
    };
    const std::vector<TStored> stored = {
        {1, "plain"},
        {1, std::string("0123456789", 10)},
        {0, ""},
        {1, "blanks  "},
        {1, "          "},
        {1, std::string("cut\0left", 8)},
        {1, "ten chars!x"},
        {1, ""},
        {0, "left over"},
        {1, " lead"},
        {1, std::string("\0", 1) + "x"},
    };
    {
        auto cursor = Dbs.Db.Open("X");
        uint8_t bytes[FieldDescriptorSize];
        cursor->GetFieldDescriptor(2, bytes);
        const TFieldDescriptor text = TFieldDescriptor::FromBytes(bytes);
        ASSERT_GE(text.StoredSize, 11);
        std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
        for (size_t i = 0; i < stored.size(); ++i) {
            cursor->InitNewRecord(record.data());
            const int32_t id = static_cast<int32_t>(i) + 1;
            cursor->SetFieldValue(1, record.data(), false, false, &id);
            uint8_t* flag = record.data() + text.ValueOffset;
            *flag = stored[i].Flag;
            std::memcpy(flag + 1, stored[i].Bytes.data(), stored[i].Bytes.size());
            cursor->AppendRecord(record.data());
        }
    }
    const std::vector<std::string> targets[] = {
        {"CREATE TABLE D (ID INTEGER, T CHAR(10), PRIMARY KEY (ID))", "CREATE INDEX D_T ON D (T)"},
        {"CREATE TABLE D (ID INTEGER, T CHAR(10))"},
    };
    const std::vector<std::string> probes = {"SELECT ID FROM D WHERE T IS NULL", "SELECT ID, T FROM D WHERE T > 'a'",
                                             "SELECT ID FROM D WHERE T = 'blanks'"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.front());
        const std::string sql = "INSERT INTO D SELECT * FROM X";
        const TOutcome copied = Outcome(target, sql, TForm::Copy, probes);
        const TOutcome evaluated = Outcome(target, sql, TForm::Evaluate, probes);
        ASSERT_TRUE(copied.Error.empty()) << copied.Error;
        EXPECT_TRUE(copied.Copied);
        EXPECT_EQ(copied.Records.size(), stored.size());
        EXPECT_EQ(copied.Records, evaluated.Records);
        EXPECT_EQ(copied.Found, evaluated.Found);
        EXPECT_EQ(copied.RowsAffected, evaluated.RowsAffected);
    }
}

TEST_F(TarnSqlSpeedInsertSelectCopy, NumbersEqualSqlite)
{
    sqlite3_exec(Dbs.Oracle, "CREATE TABLE D (ID INTEGER, A INTEGER, N INTEGER, F REAL, W INTEGER)", nullptr, nullptr,
                 nullptr);
    const std::string sql = "INSERT INTO D SELECT S.ID, S.A, S.N, S.F, J.W FROM S LEFT OUTER JOIN J ON S.A = J.ID "
                            "WHERE S.N <> 1 OR S.N IS NULL";
    const TOutcome copied = Outcome({"CREATE TABLE D (ID INTEGER, A INTEGER, N SMALLINT, F FLOAT, W INTEGER)"}, sql,
                                    TForm::Copy, {});
    ASSERT_TRUE(copied.Error.empty()) << copied.Error;
    EXPECT_TRUE(copied.Copied);
    ASSERT_EQ(sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Dbs.Tarn("SELECT * FROM D"), Dbs.Sqlite("SELECT * FROM D"));
    EXPECT_EQ(Dbs.Tarn("SELECT * FROM D").size(), static_cast<size_t>(copied.RowsAffected));
}

} // namespace
} // namespace tarn::test::sqljoins
