// UPDATE row by row: a change that leaves an index's fields alone builds no
// keys for it, the walk's record is locked and changed as the walk read it
// while nothing can have changed it since, and each value is evaluated into
// a node kept from row to row. The rows and every index's order stay
// sqlite3's, or what a SELECT of the same expression gives.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test::sqljoins {
namespace {

constexpr int kCaseRows = 240;

// Row i: K spread out of ID order, G one of four, V from 0 to 9.
void FillTable(TJoinDatabases& dbs, bool indexed)
{
    dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, G INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= kCaseRows; ++i)
        dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string((i * 53) % 97) + ", " +
                 std::to_string(i % 4) + ", " + std::to_string(i % 10) + ")");
    if (indexed) {
        dbs.Both("CREATE INDEX T_K ON T (K)");
        // Two fields: a change of the second alone moves the key.
        dbs.Both("CREATE INDEX T_GV ON T (G, V)");
    }
}

TEST(TarnSqlSpeedUpdateRows, ChangedRowsAndIndexesHoldSqlitesRows)
{
    const char* const statements[] = {
        "UPDATE T SET V = V + 1",
        // Every value written back as it was: no key moves.
        "UPDATE T SET V = V, K = K",
        "UPDATE T SET V = V * 2 WHERE G = 1",
        "UPDATE T SET V = 7 WHERE V + 0 = 3",
        // The key the WHERE uses moves out of the range it walks.
        "UPDATE T SET K = K + 500 WHERE K > 50",
        "UPDATE T SET K = K - 1 WHERE K BETWEEN 10 AND 30",
        // Keys to NULL and back.
        "UPDATE T SET K = NULL WHERE ID BETWEEN 10 AND 40",
        "UPDATE T SET V = NULL, G = NULL WHERE ID + 0 > 200",
        "UPDATE T SET ID = ID + 1000 WHERE ID + 0 > 150",
    };
    // Each on the whole table, on one whose every fourth row is deleted (the
    // changed records lie between deleted ones), and on one whose indexed
    // fields hold NULLs first.
    const char* const preludes[] = {nullptr, "DELETE FROM T WHERE G = 2",
                                    "UPDATE T SET K = NULL, V = NULL WHERE G = 3"};
    const char* const checks[] = {
        "SELECT ID, K, G, V FROM T",
        "SELECT ID, K FROM T WHERE K BETWEEN 20 AND 80",
        "SELECT ID, G, V FROM T WHERE G = 1 AND V > 4",
        "SELECT COUNT(*) FROM T WHERE K IS NULL",
        "SELECT ID FROM T WHERE ID > 1100",
    };
    for (const bool indexed : {true, false})
        for (const char* sql : statements)
            for (const char* prelude : preludes) {
                SCOPED_TRACE(std::string(sql) + (indexed ? " (indexed)" : "") +
                             (prelude ? std::string(" after ") + prelude : std::string()));
                TJoinDatabases dbs;
                FillTable(dbs, indexed);
                for (const char* step : {prelude, sql, "UPDATE T SET K = ID WHERE K IS NULL"}) {
                    if (!step)
                        continue;
                    dbs.Both(step);
                    for (const char* check : checks)
                        EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << step << " then " << check;
                }
            }
}

// A change of a single stored byte of an indexed column (or of its null
// flag alone) moves that index's key, wherever in the field the byte lies:
// the first or last byte of a word, the bytes after the last whole word,
// each byte of a text. The rows found through every index, and those of a
// whole walk, stay sqlite3's.
TEST(TarnSqlSpeedUpdateRows, AChangeOfAnyOneByteOfAKeyFieldMovesItsKey)
{
    struct TCase {
        std::string Column, From, To;
    };
    std::vector<TCase> cases;
    // Numbers one apart in each byte of their stored width.
    const std::pair<const char*, int> widths[] = {{"SI", 16}, {"I", 32}, {"L", 64}};
    for (const auto& [column, bits] : widths) {
        for (int shift = 0; shift < bits; shift += 8)
            cases.push_back({column, "1", std::to_string(1 + (int64_t{1} << shift))});
        cases.push_back({column, "1", "-1"});
        cases.push_back({column, "NULL", "0"});
        cases.push_back({column, "0", "NULL"});
    }
    // A text changed at each of its characters, and at its end.
    const std::string text(20, 'a');
    for (size_t at = 0; at < text.size(); ++at) {
        std::string to = text;
        to[at] = 'b';
        cases.push_back({"C", "'" + text + "'", "'" + to + "'"});
    }
    cases.push_back({"C", "'" + text + "'", "'" + text.substr(0, 19) + "'"});
    cases.push_back({"C", "'" + text + "'", "NULL"});
    TJoinDatabases dbs;
    dbs.Both("CREATE TABLE T (ID INTEGER, SI SMALLINT, I INTEGER, L LARGEINT, C CHAR(20), PRIMARY KEY (ID))");
    for (const char* column : {"SI", "I", "L", "C"})
        dbs.Both(std::string("CREATE INDEX T_") + column + " ON T (" + column + ")");
    for (size_t i = 0; i < cases.size(); ++i)
        dbs.Both("INSERT INTO T (ID, " + cases[i].Column + ") VALUES (" + std::to_string(i + 1) + ", " +
                 cases[i].From + ")");
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Column + " " + c.From + " to " + c.To);
        dbs.Both("UPDATE T SET " + c.Column + " = " + c.To + " WHERE ID = " + std::to_string(i + 1));
        for (const std::string& value : {c.From, c.To}) {
            const std::string check = "SELECT ID FROM T WHERE " + c.Column +
                                      (value == "NULL" ? std::string(" IS NULL") : " = " + value);
            EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        }
    }
    const char* const checks[] = {"SELECT ID, SI, I, L FROM T",
                                  "SELECT ID FROM T WHERE SI > 1",
                                  "SELECT ID FROM T WHERE I < 1",
                                  "SELECT ID FROM T WHERE L > 1",
                                  "SELECT ID FROM T WHERE C > 'aaaaaaaaaaaaaaaaaaaa'",
                                  "SELECT COUNT(*) FROM T WHERE C IS NULL"};
    for (const char* check : checks)
        EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
}

TEST(TarnSqlSpeedUpdateRows, TheWalkedRecordIsNotReadAgainFromTheDisk)
{
    constexpr int32_t rows = 6000;
    TJoinDatabases dbs;
    // One commit interval holds the statement: only the reads are counted.
    dbs.Db.Session.RecordCacheBytes = 1 << 20;
    dbs.Create({"T", {"ID", "V"}, {}}, false);
    {
        auto cursor = dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= rows; ++i) {
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(1, record.data(), false, false, &i);
            cursor->SetFieldValue(2, record.data(), false, false, &i);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
    }
    // Opened beside the statement, as a browsing window would be: the table
    // is shared, its cache empty, and each row is read again under its lock.
    auto holder = dbs.Db.Open("T");
    const uint64_t before = DiskCallCounts().Reads;
    TLocalQueryStatement statement(dbs.Db.Directory);
    statement.Prepare("UPDATE T SET V = V + 1");
    statement.Execute();
    const uint64_t reads = DiskCallCounts().Reads - before;
    EXPECT_EQ(statement.RowsAffected, rows);
    // The walk reads the records in transfers of many; a read per row would
    // be thousands.
    EXPECT_LT(reads, uint64_t{rows} / 20);
    EXPECT_EQ(dbs.Tarn("SELECT COUNT(*), SUM(V) FROM T"),
              TRows{std::to_string(rows) + "\t" + std::to_string(int64_t{rows} * (rows + 1) / 2 + rows)});
}

// A row refused midway (its new key taken by a later row not yet changed):
// the statement's own transaction keeps the intervals it committed and
// rolls back the rest; inside the application's transaction the statement
// undoes its own rows, and the transaction's COMMIT or ROLLBACK finds none. The table then holds what
// sqlite3 holds after the same rows, and takes changes again.
TEST(TarnSqlSpeedUpdateRows, ARefusedRowKeepsTheCommittedIntervals)
{
    constexpr int kRows = 120;
    struct TCase {
        int Refused;          // the row (in record order) whose key is taken
        std::string Interval; // the statement's COMMIT INTERVAL clause
        const char* Ending;   // the application's transaction end, or none
        int Kept;             // rows left changed
    };
    const std::vector<TCase> cases = {
        // The default interval is larger than the table: nothing commits.
        {50, "", nullptr, 0},
        {95, " COMMIT INTERVAL 9", nullptr, 90},
        {91, " COMMIT INTERVAL 9", nullptr, 90},
        {90, " COMMIT INTERVAL 9", nullptr, 81},
        {57, " COMMIT INTERVAL 1", nullptr, 56},
        {1, " COMMIT INTERVAL 1", nullptr, 0},
        {50, "", "COMMIT", 0},
        {50, "", "ROLLBACK", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.Refused) + c.Interval + " " + (c.Ending ? c.Ending : "alone"));
        TJoinDatabases dbs;
        dbs.Both("CREATE TABLE T (ID INTEGER, U INTEGER, V INTEGER, PRIMARY KEY (ID))");
        dbs.Both("CREATE UNIQUE INDEX T_U ON T (U)");
        // U = 2 * ID, but the row after the refused one holds the odd value
        // the refused row moves to.
        for (int i = 1; i <= kRows; ++i) {
            const int u = i == c.Refused + 1 ? 2 * c.Refused + 1 : 2 * i;
            dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(u) + ", " +
                     std::to_string(i % 7) + ")");
        }
        if (c.Ending)
            dbs.Run("START TRANSACTION");
        const TRows refused = dbs.Tarn("UPDATE T SET U = U + 1, V = V + 10" + c.Interval);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused.front().rfind("ERROR " + std::to_string(TARN_KEYVIOL) + " ", 0), 0u) << refused.front();
        if (c.Ending)
            dbs.Run(c.Ending);
        // sqlite3 changes the rows the engine is to have kept.
        const std::string kept = "UPDATE T SET U = U + 1, V = V + 10 WHERE ID <= " + std::to_string(c.Kept);
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, kept.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        for (const char* check : {"SELECT ID, U, V FROM T", "SELECT ID, U FROM T WHERE U BETWEEN 80 AND 200",
                                  "SELECT COUNT(*) FROM T WHERE V >= 10"})
            EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        // The table takes changes again.
        dbs.Both("UPDATE T SET V = V + 100 WHERE ID = " + std::to_string(kRows));
        EXPECT_EQ(dbs.Tarn("SELECT ID, V FROM T WHERE ID = " + std::to_string(kRows)),
                  dbs.Sqlite("SELECT ID, V FROM T WHERE ID = " + std::to_string(kRows)));
    }
}

// Row i of TV, every type, each column NULL on rows of its own period: the
// kept value of a SET expression goes from NULL to a value and back.
std::string TypedRow(int i)
{
    const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
    char date[16], time[16], stamp[32], text[16], numeric[32];
    std::snprintf(date, sizeof date, "'2026-%02d-%02d'", i % 12 + 1, i * 7 % 28 + 1);
    std::snprintf(time, sizeof time, "'%02d:%02d:%02d'", i % 24, i * 7 % 60, i * 11 % 60);
    std::snprintf(stamp, sizeof stamp, "'2025-%02d-%02d %02d:%02d:00'", i * 5 % 12 + 1, i % 28 + 1, i * 3 % 24,
                  i % 60);
    std::snprintf(text, sizeof text, "'%c%c%d'", 'a' + i * 7 % 26, 'a' + i % 26, i % 10);
    std::snprintf(numeric, sizeof numeric, "%d.%02d", i * 37 % 1000 - 500, i * 13 % 100);
    return "INSERT INTO TV VALUES (" + std::to_string(i) + ", " + value(4, std::to_string(i % 7)) + ", " +
           value(5, date) + ", " + value(6, time) + ", " + value(7, stamp) + ", " +
           value(8, i % 3 == 0 ? "TRUE" : "FALSE") + ", " + value(9, text) + ", " + value(10, numeric) + ", " +
           value(11, std::to_string(i * 37 % 200 - 100)) + ", " +
           value(12, std::to_string((i * 104729LL % 1000) * 10000000000LL)) + ", " +
           value(13, std::to_string((i * 31 % 400 - 200) / 4.0)) + ", " + value(3, text) + ")";
}

// A statement's rows, sorted, every value as the bytes the engine holds for
// it (a text or memo as its text), so that a value written differently shows even
// where its printed form would not; a failure is one line "ERROR code".
TRows StoredRows(TJoinDatabases& dbs, const std::string& sql)
{
    try {
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        if (!result)
            return {};
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        TRows rows;
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            std::string row;
            for (uint16_t n = 1; n <= result->FieldCount; ++n) {
                const TFieldDescriptor& field = result->Descriptors[n - 1];
                row += n > 1 ? "\t" : "";
                if (field.DataType == TEngineDataType::edtBlob) {
                    int32_t size = 0, count = 0;
                    if (result->OpenBlob(n, record.data(), size, true, false, 1) != 0) {
                        row += "NULL";
                        continue;
                    }
                    std::string text(static_cast<size_t>(size), '\0');
                    result->GetBlob(n, record.data(), 0, text.data(), size, count, false);
                    row += "'" + text.substr(0, static_cast<size_t>(count)) + "'";
                    continue;
                }
                uint8_t value[256] = {};
                bool isNull = false;
                result->GetFieldValue(n, record.data(), isNull, value);
                if (isNull) {
                    row += "NULL";
                    continue;
                }
                if (field.DataType == TEngineDataType::edtString) {
                    row += "'" + std::string(reinterpret_cast<const char*>(value)) + "'";
                    continue;
                }
                char hex[3];
                for (uint8_t i = 0; i < field.StoredSize; ++i) {
                    std::snprintf(hex, sizeof hex, "%02x", value[i]);
                    row += hex;
                }
            }
            rows.push_back(row);
        }
        result->FreeAllBlobs(true);
        std::sort(rows.begin(), rows.end());
        return rows;
    } catch (const ETarnEngineError& error) {
        return {"ERROR " + std::to_string(error.ErrorCode)};
    }
}

void FillTypedTable(TJoinDatabases& dbs, int rows)
{
    dbs.Run("CREATE TABLE TV (ID INTEGER, I INTEGER, D DATE, T TIME, TS TIMESTAMP, B BOOLEAN, S CHAR(12), "
            "N NUMERIC(10,2), SI SMALLINT, L LARGEINT, F FLOAT, M MEMO, PRIMARY KEY (ID))");
    dbs.Run("CREATE INDEX TV_I ON TV (I)");
    dbs.Run("CREATE INDEX TV_SD ON TV (S, D)");
    dbs.Run("START TRANSACTION");
    for (int i = 1; i <= rows; ++i)
        dbs.Run(TypedRow(i));
    dbs.Run("COMMIT");
}

// Each SET expression's value, row by row, is what a SELECT of the same
// expression gives for the row before the change; the indexed columns are
// then found through their indexes. A value that fails on a row fails the
// statement, whose own transaction leaves the table as it was.
TEST(TarnSqlSpeedUpdateRows, EveryTypeTakesTheValueOfItsExpression)
{
    constexpr int kRows = 90;
    struct TCase {
        const char* Column;
        const char* Expression;
        const char* Where;    // or none
        const char* Selected = nullptr; // what a SELECT writes for the expression, when not the same
    };
    const std::vector<TCase> cases = {
        {"I", "I * 3 - ID", nullptr},
        {"I", "COALESCE(I, 0) + ID", "ID > 20"},
        {"I", "NULL", "ID + 0 < 30", "CAST(NULL AS INTEGER)"},
        {"SI", "SI + 1", nullptr, "CAST(SI + 1 AS SMALLINT)"},
        {"L", "L + ID", nullptr},
        {"F", "F / 4", nullptr},
        {"N", "N * 2", nullptr},
        {"N", "N + F", nullptr, "CAST(N + F AS NUMERIC(10,2))"},
        {"D", "D", nullptr},
        {"T", "T", "I = 2"},
        {"TS", "TS", nullptr},
        {"B", "NOT B", nullptr},
        {"S", "UPPER(S)", nullptr},
        {"S", "S + S", nullptr},
        {"S", "SUBSTRING(S FROM 2)", "ID + 0 > 10"},
        {"M", "M", nullptr},
        {"M", "S", "S IS NOT NULL"},
    };
    for (const TCase& c : cases) {
        const std::string where = c.Where ? std::string(" WHERE ") + c.Where : std::string();
        SCOPED_TRACE(std::string(c.Column) + " = " + c.Expression + where);
        TJoinDatabases dbs;
        FillTypedTable(dbs, kRows);
        const TRows expected =
            StoredRows(dbs, std::string("SELECT ID, ") + (c.Selected ? c.Selected : c.Expression) + " FROM TV" + where);
        const TRows others = StoredRows(dbs, std::string("SELECT ID, ") + c.Column + " FROM TV" +
                                      (c.Where ? std::string(" WHERE NOT (") + c.Where + ")" : " WHERE ID < 0"));
        ASSERT_EQ(expected.size(), c.Where ? expected.size() : size_t{kRows});
        const TRows changed = StoredRows(dbs, std::string("UPDATE TV SET ") + c.Column + " = " + c.Expression + where);
        ASSERT_TRUE(changed.empty() || changed.front().rfind("ERROR", 0) != 0) << changed.front();
        EXPECT_EQ(StoredRows(dbs, std::string("SELECT ID, ") + c.Column + " FROM TV" + where), expected);
        EXPECT_EQ(StoredRows(dbs, std::string("SELECT ID, ") + c.Column + " FROM TV" +
                           (c.Where ? std::string(" WHERE NOT (") + c.Where + ")" : " WHERE ID < 0")),
                  others);
        for (const char* check : {"SELECT ID, I FROM TV WHERE I BETWEEN 1 AND 150", "SELECT ID, S, D FROM TV "
                                                                                     "WHERE S >= 'M'"})
            EXPECT_EQ(StoredRows(dbs, check), StoredRows(dbs, std::string(check) + " AND ID + 0 > 0")) << check;
    }
    // Values that fail on a row after the rows before it were changed: the
    // first rows' texts convert, the later ones' do not.
    const std::vector<std::pair<const char*, const char*>> failing = {
        {"UPDATE TV SET S = '2026-03-04' WHERE ID + 0 <= 40", "UPDATE TV SET D = S"},
        {"UPDATE TV SET S = '17' WHERE ID + 0 <= 40", "UPDATE TV SET I = S, SI = SI + 1"},
        {"UPDATE TV SET S = '-3' WHERE ID + 0 <= 40", "UPDATE TV SET L = ID, I = S WHERE ID + 0 > 20"},
    };
    for (const auto& [prelude, sql] : failing) {
        SCOPED_TRACE(sql);
        TJoinDatabases dbs;
        FillTypedTable(dbs, kRows);
        dbs.Run(prelude);
        const TRows before = StoredRows(dbs, "SELECT * FROM TV");
        const TRows failed = StoredRows(dbs, sql);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed.front().rfind("ERROR", 0), 0u) << failed.front();
        EXPECT_EQ(StoredRows(dbs, "SELECT * FROM TV"), before);
        // And the table takes the next statement.
        dbs.Run("UPDATE TV SET I = ID");
        EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM TV WHERE I = ID"), TRows{std::to_string(kRows)});
    }
}

// Rows another session changes between two statements of this one, while
// this session keeps the table open (its cache and change counters from
// before the other's change): every UPDATE and DELETE here sees them, as
// sqlite3 sees the same steps on its one table.
TEST(TarnSqlSpeedUpdateRows, RowsChangedByAnotherSessionAreSeen)
{
    struct TStep {
        bool Other; // run by the other session
        const char* Sql;
    };
    const std::vector<std::vector<TStep>> scripts = {
        {{false, "UPDATE T SET V = V + 1"}, {true, "UPDATE T SET V = V * 10 WHERE G = 1"},
         {false, "UPDATE T SET V = V + 1"}},
        {{false, "UPDATE T SET K = K + 1 WHERE G = 2"}, {true, "UPDATE T SET K = 1000 + ID WHERE G = 2"},
         {false, "UPDATE T SET K = K + 1 WHERE K > 1000"}},
        {{false, "UPDATE T SET V = 1"}, {true, "DELETE FROM T WHERE G = 3"}, {false, "UPDATE T SET V = V + ID"}},
        {{true, "UPDATE T SET G = 0 WHERE ID + 0 < 100"}, {false, "DELETE FROM T WHERE G = 0"},
         {true, "UPDATE T SET V = 5 WHERE G = 1"}, {false, "UPDATE T SET V = V + 1 WHERE G = 1"}},
        {{false, "START TRANSACTION"}, {false, "UPDATE T SET V = V + 1"}, {false, "COMMIT"},
         {true, "UPDATE T SET V = 0 WHERE G = 0"}, {false, "START TRANSACTION"},
         {false, "UPDATE T SET V = V + 2"}, {false, "COMMIT"}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE("script " + std::to_string(s));
        TJoinDatabases dbs;
        FillTable(dbs, true);
        TDatabase other(dbs.Tables.Path());
        other.Session.SetPrivateDirectory(dbs.Results.Path());
        // Held open here, so the table and its cache outlive each statement.
        auto holder = dbs.Db.Open("T");
        for (const TStep& step : scripts[s]) {
            SCOPED_TRACE(step.Sql);
            const std::string sql = step.Sql;
            if (step.Other) {
                TLocalQueryStatement statement(other.Directory);
                statement.Prepare(sql);
                statement.Execute();
            } else {
                dbs.Run(sql);
            }
            if (sql != "START TRANSACTION" && sql != "COMMIT") {
                ASSERT_EQ(sqlite3_exec(dbs.Oracle, ForSqlite(sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
            if (sql == "START TRANSACTION")
                continue;
            for (const char* check : {"SELECT ID, K, G, V FROM T", "SELECT ID, K FROM T WHERE K > 1000"})
                EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        }
    }
}

// A row another cursor of this process changes after the walk has read it
// (here from the statement's first progress report, before any row is
// locked): the change is found when the row is locked, as it always was,
// and the statement fails without writing over it.
TEST(TarnSqlSpeedUpdateRows, ARowChangedAfterTheWalkReadItIsRefused)
{
    TJoinDatabases dbs;
    dbs.Both("CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= 10; ++i)
        dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
    auto other = dbs.Db.Open("T");
    std::vector<uint8_t> record(other->RecordBufferSize);
    bool changed = false;
    TLocalQueryStatement statement(dbs.Db.Directory);
    statement.ProgressHandler = [&](int32_t, bool&) {
        if (changed)
            return;
        changed = true;
        other->SetToBegin();
        ASSERT_EQ(other->GetNextRecord(record.data()), 0);
        ASSERT_EQ(other->GetCurRecord(record.data(), true), 0);
        const int32_t value = 1000;
        other->SetFieldValue(2, record.data(), false, false, &value);
        other->ModifyRecord(record.data());
    };
    statement.Prepare("UPDATE T SET V = V + 1");
    try {
        statement.Execute();
        ADD_FAILURE() << "the changed row was written over";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, TARN_KEYORRECDELETED);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM T WHERE V = ID"), TRows{"10"});
}

// A statement's outcome: the rows it changed, or its error code and text.
std::string ChangeOutcome(TJoinDatabases& dbs, const std::string& sql)
{
    try {
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
        return std::to_string(statement.RowsAffected);
    } catch (const ETarnEngineError& error) {
        return "ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra + " " + error.what();
    }
}

// A row another cursor of this process holds locked (its locked read, not
// released) is not taken by the statement, inside the application's
// transaction or in the statement's own: the statement fails on it, and
// the rows it changed before go back with the failure or the ROLLBACK.
// One that cursor has released inside the transaction is the statement's.
TEST(TarnSqlSpeedUpdateRows, ARowAnotherCursorHoldsIsNotTaken)
{
    struct TCase {
        bool Transaction; // the application's
        bool Released;    // the other cursor lets the row go first
    };
    for (const TCase& c : {TCase{false, false}, TCase{true, false}, TCase{true, true}}) {
        SCOPED_TRACE(std::string(c.Transaction ? "in a transaction" : "alone") + (c.Released ? ", released" : ""));
        TJoinDatabases dbs;
        dbs.Both("CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
        for (int i = 1; i <= 40; ++i)
            dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
        if (c.Transaction)
            dbs.Run("START TRANSACTION");
        auto other = dbs.Db.Open("T");
        std::vector<uint8_t> record(other->RecordBufferSize);
        other->SetToBegin();
        for (int i = 1; i <= 25; ++i)
            ASSERT_EQ(other->GetNextRecord(record.data()), 0);
        ASSERT_EQ(other->GetCurRecord(record.data(), true), 0);
        if (c.Released)
            other->UnlockRecord(0);
        const std::string outcome = ChangeOutcome(dbs, "UPDATE T SET V = V + 1");
        if (c.Released) {
            EXPECT_EQ(outcome, "40");
        } else {
            EXPECT_EQ(outcome.rfind("ERROR " + std::to_string(TARN_RECLOCKFAILED) + " ", 0), 0u) << outcome;
        }
        if (c.Transaction)
            dbs.Run(c.Released ? "COMMIT" : "ROLLBACK");
        other->CloseCursor();
        EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM T WHERE V = ID" + std::string(c.Released ? " + 1" : "")),
                  TRows{"40"});
    }
}


// How many rows a cursor reads with V one past ID, the changed ones, which
// must all come before the unchanged ones (V = ID) in record order; -1 when
// any row is neither or a changed one follows an unchanged one.
int32_t ChangedPrefix(TDataCursor& cursor)
{
    std::vector<uint8_t> record(cursor.RecordBufferSize);
    int32_t changed = 0;
    bool unchangedSeen = false;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        int32_t id = 0, v = 0;
        bool idNull = false, vNull = false;
        cursor.GetFieldValue(1, record.data(), idNull, &id);
        cursor.GetFieldValue(3, record.data(), vNull, &v);
        if (idNull || vNull || (v != id && v != id + 1) || (v == id + 1 && unchangedSeen))
            return -1;
        if (v == id)
            unchangedSeen = true;
        else
            ++changed;
    }
    return changed;
}

// The rows an UPDATE changes, read while it runs (at each progress report)
// and after it by another cursor of its session and by another opener of
// the table: each reads the rows changed so far as changed and the rest as
// they were, never less than it read before, the session's cursor at least
// what the other opener reads (which sees what was committed), and both
// the same table after the statement, whether it went through or failed on
// a row midway.
TEST(TarnSqlSpeedUpdateRows, ChangedRowsReadByOtherCursorsDuringAndAfter)
{
    constexpr int32_t kRows = 2000;
    constexpr int32_t kClash = 1400; // the row whose new K the next row holds
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing midway" : "every row");
        TJoinDatabases dbs;
        dbs.Run("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        dbs.Run("CREATE UNIQUE INDEX T_K ON T (K)");
        {
            auto cursor = dbs.Db.Open("T");
            std::vector<uint8_t> record(cursor->RecordBufferSize);
            for (int32_t i = 1; i <= kRows; ++i) {
                const int32_t k = fails && i == kClash + 1 ? 2 * kClash + 1 : 2 * i;
                cursor->InitNewRecord(record.data());
                cursor->SetFieldValue(1, record.data(), false, false, &i);
                cursor->SetFieldValue(2, record.data(), false, false, &k);
                cursor->SetFieldValue(3, record.data(), false, false, &i);
                cursor->AppendRecord(record.data());
            }
        }
        auto mine = dbs.Db.Open("T");
        TDatabase other(dbs.Tables.Path());
        other.Session.SetPrivateDirectory(dbs.Results.Path());
        auto theirs = other.Open("T");
        int32_t reports = 0, lastMine = 0, lastTheirs = 0;
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.ProgressHandler = [&](int32_t, bool&) {
            ++reports;
            const int32_t seen = ChangedPrefix(*mine), committed = ChangedPrefix(*theirs);
            EXPECT_GE(seen, lastMine);
            EXPECT_GE(committed, lastTheirs);
            EXPECT_GE(seen, committed);
            lastMine = seen;
            lastTheirs = committed;
        };
        statement.Prepare("UPDATE T SET V = V + 1, K = K + 1");
        int error = 0;
        try {
            statement.Execute();
        } catch (const ETarnEngineError& e) {
            error = e.ErrorCode;
        }
        EXPECT_GT(reports, 2);
        EXPECT_GT(lastMine, 0);
        const int32_t seen = ChangedPrefix(*mine), committed = ChangedPrefix(*theirs);
        EXPECT_EQ(seen, committed);
        if (fails) {
            EXPECT_EQ(error, TARN_KEYVIOL);
            // The committed intervals stay; the row that failed and those
            // after it are as they were.
            EXPECT_GE(seen, lastTheirs);
            EXPECT_LT(seen, kClash);
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(seen, kRows);
        }
        EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM T WHERE K = 2 * ID + 1 AND V = ID + 1"),
                  TRows{std::to_string(seen)});
        theirs->CloseCursor();
        mine->CloseCursor();
    }
}

// Whole numbers at the limits of their width (the least of each set by
// arithmetic, as no literal of it is whole), NULLs and floats, in TW and
// its twin TX. Indexes on I and L: a value that wraps moves its key.
void FillLimitTables(TJoinDatabases& dbs)
{
    const char* const rows[] = {
        "1, 2147483647, 9223372036854775807, 32767, 1.5, 12.34",
        "2, 0, 0, -32768, -0.5, -7.5",
        "3, 1, -1, -1, NULL, NULL",
        "4, -1, 1, 0, 1e300, 0",
        "5, NULL, NULL, NULL, 0, 99999999.99",
        "6, 2147483646, 2147483647, 1, -2.25, 1",
        "7, 65535, 4294967295, 255, 3, -1",
        "8, 123456, 10000000000, -300, 7.75, 0.01",
    };
    for (const char* table : {"TW", "TX"}) {
        const std::string name = table;
        dbs.Run("CREATE TABLE " + name +
                " (ID INTEGER, I INTEGER, L LARGEINT, SI SMALLINT, F FLOAT, N NUMERIC(10,2), PRIMARY KEY (ID))");
        dbs.Run("CREATE INDEX " + name + "_I ON " + name + " (I)");
        dbs.Run("CREATE INDEX " + name + "_L ON " + name + " (L)");
        for (const char* row : rows)
            dbs.Run("INSERT INTO " + name + " VALUES (" + row + ")");
        dbs.Run("UPDATE " + name + " SET I = -2147483647 - 1, L = -9223372036854775807 - 1 WHERE ID = 2");
    }
    ASSERT_EQ(dbs.Tarn("SELECT COUNT(*) FROM TW WHERE I < -2147483647 AND L < -9223372036854775807"),
              TRows{"1"});
    ASSERT_EQ(dbs.Tarn("SELECT COUNT(*) FROM TW WHERE I = 2147483647 AND L = 9223372036854775807"), TRows{"1"});
}

// A SET value of a column and a whole-number constant is stored as the
// evaluator's arithmetic gives it: wrapped at the result's width, NULL from
// a NULL column, converted (or refused) where the result's type is not the
// column's. Each statement runs on TW as written, and on TX with every
// value wrapped in "(...) + 0", which the evaluator works out step by step.
TEST(TarnSqlSpeedUpdateRows, AColumnStepStoresTheEvaluatorsValue)
{
    struct TCase {
        const char* Set; // column = expression pairs, each expression in "{}"
        const char* Where = "";
    };
    const std::vector<TCase> cases = {
        {"I = {I + 1}"},
        {"I = {I - 1}"},
        {"I = {1 + I}"},
        {"I = {5 - I}"},
        {"I = {I * 3}"},
        {"I = {I * 65536}"},
        {"I = {I * -1}"},
        {"I = {I + 2147483647}"},
        {"I = {I - 2147483647}"},
        {"I = {SI + 1}"},
        {"I = {SI * 70000}"},
        {"I = {I + 10000000000}"},
        {"I = {I + 1.5}"},
        {"I = {I + SI}"},
        {"I = {L + 1}"},
        {"I = {I + 1}", " WHERE ID + 0 > 3"},
        {"L = {L + 1}"},
        {"L = {L - 1}"},
        {"L = {2 - L}"},
        {"L = {L * 2}"},
        {"L = {L + 10000000000}"},
        {"L = {L * 4294967296}"},
        {"L = {I + 10000000000}"},
        {"L = {I + 1}"},
        {"L = {SI - 1}"},
        {"L = {L + 0.5}"},
        // The second value reads the first's column as the first left it.
        {"I = {I + 1}, L = {I * 2}"},
        {"L = {L + 1}, I = {I - 1}"},
        {"SI = {SI + 1}"},
        {"SI = {SI - 1}", " WHERE ID + 0 <> 2"},
        {"F = {F + 1}"},
        {"F = {F * 2}"},
        {"N = {N + 1}"},
        {"N = {N * 3}", " WHERE ID + 0 <> 5"},
    };
    // The statement, and the values it names, each as written.
    const auto statement = [](const std::string& table, std::string set, bool wrapped, const char* where,
                              std::vector<std::string>* values = nullptr) {
        for (size_t open; (open = set.find('{')) != std::string::npos;) {
            const size_t close = set.find('}', open);
            const std::string value = set.substr(open + 1, close - open - 1);
            set.replace(open, close - open + 1, wrapped ? "(" + value + ") + 0" : value);
            if (values)
                values->push_back(value);
        }
        return "UPDATE " + table + " SET " + set + where;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Set) + c.Where);
        TJoinDatabases dbs;
        FillLimitTables(dbs);
        const std::string direct = ChangeOutcome(dbs, statement("TW", c.Set, false, c.Where));
        std::vector<std::string> values;
        std::string stepwise = ChangeOutcome(dbs, statement("TX", c.Set, true, c.Where, &values));
        // An error names the value as written.
        for (const std::string& value : values)
            for (size_t at; (at = stepwise.find("(" + value + ") + 0")) != std::string::npos;)
                stepwise.replace(at, value.size() + 6, value);
        EXPECT_EQ(direct, stepwise);
        EXPECT_EQ(StoredRows(dbs, "SELECT * FROM TW"), StoredRows(dbs, "SELECT * FROM TX"));
        for (const char* check : {"SELECT ID, I FROM # WHERE I > -5", "SELECT ID, L FROM # WHERE L < 5"}) {
            std::string sql = check;
            const size_t at = sql.find('#');
            EXPECT_EQ(StoredRows(dbs, sql.replace(at, 1, "TW")), StoredRows(dbs, sql.replace(at, 2, "TX"))) << check;
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins
