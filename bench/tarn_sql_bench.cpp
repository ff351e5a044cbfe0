// The engine's SQL beside SQLite on the same rows (TARN_SQL_ROWS, 100,000
// unless set; and a 1,000-row table to join): INSERT ... SELECT, UPDATE of
// every row, DELETE of half, point SELECT by key through a parameter, an
// indexed range COUNT(*), GROUP BY, ORDER BY with TOP, a join on a key
// indexed on both sides, one on a column of T no index serves, and one with
// no index on either side; and LIKE on an indexed text column (a prefix in
// the other case, and a wildcard after a prefix; SQLite's index ignores
// case as its LIKE does, so both sides can use one); and IN with a
// sub-select over a 10,000-row table H with an index on its column, whole
// and narrowed by a condition no index serves. Statements of other
// shapes follow: string functions in WHERE and in an UPDATE's SET, IF (CASE
// in SQLite) inside SUM, arithmetic of two columns, AND and OR over indexed
// and unindexed columns, a date range, DISTINCT, GROUP BY a text column
// with HAVING, and ORDER BY an unindexed column with TOP; the dates and
// cities live in a third table E of as many rows. Then INSERT ... SELECT of
// half of N with string functions and arithmetic in the select list, and
// LIKE with a leading wildcard, an ORDER BY of every row of T on columns no
// index serves, and a SELECT of half of T read back row by row. Both run from files in a scratch folder,
// SQLite with its default page cache (about 2 MB); every workload runs twice,
// Tarn first with a 2 MB record cache per table (RecordCacheBytes, its
// records not limited by count) and then with the session's default, the
// cache a user gets; each run prints its summary, the last line is the worst
// ratio of the default run. --cache=2mb or --cache=default (or
// TARN_SQL_CACHE) runs one of the two only.
// Durability is matched: by default Tarn writes at each commit without
// forcing the buffers to disk and SQLite runs with
// synchronous=OFF and its rollback journal in memory (which a killed process
// can leave half-applied, where Tarn's commit journal cannot: the changing
// statements therefore also run on a second SQLite peer, a copy of the same
// rows whose rollback journal is a file, journal_mode=DELETE, still
// synchronous=OFF, and a second summary gives those ratios); with --durable Tarn
// forces every commit to disk (ForceBufferFlush) and SQLite runs
// synchronous=FULL with its journal on disk, and only UPDATE and DELETE
// are timed. Tarn's UPDATE, DELETE and INSERT ... SELECT commit
// every 327 rows of T's 100-byte records (their own transaction), SQLite's
// once per statement. Results are compared first; a summary prints both
// times and the ratio of throughputs (SQLite's time over Tarn's: 1 or more
// means Tarn is as fast or faster), every reading workload timed on the
// table as loaded, before the changes (the median of runs repeated over at
// least 0.1 s: a single run of a statement of a few microseconds measures
// the machine's moment more than the statement), then the worst ratio. --check runs
// 2,000 rows and compares the answers of every workload, timing nothing.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/base/ValueStorage.h"
#include "isam/sql/QueryStatement.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tarn::TDataCursor;
using tarn::TEngineDataType;
using tarn::TLocalQueryStatement;
using tarn::TStatementParameter;

constexpr int kJoinRows = 1000;
constexpr int kSubSelectRows = 10000;
constexpr int kProbes = 1000;
constexpr int kCheckRows = 2000;
constexpr int32_t kCacheBytes = 2 * 1024 * 1024;

// Tarn's record cache per table for this run; 0 leaves the session's default.
int32_t tarnCacheBytes = 0;

bool durable = false;
bool checkOnly = false;

// The rows of T: TARN_SQL_ROWS, else 100,000; the check mode's few.
int kRows = 100000;

// Row i of T: K spreads the keys over 0..9999, G is one of 100 groups, P the
// parity, D the joined row.
int KOf(int i) { return static_cast<int>((int64_t{i} * 7919) % 10000); }
int GOf(int i) { return i % 100; }
int VOf(int i) { return i % 1000; }
// Row i of H: FID spread over the first 30,000 keys of T, HV one of 100.
int FidOf(int i) { return static_cast<int>((int64_t{i} * 7919) % 30000) + 1; }
int HvOf(int i) { return i % 100; }
// Row i of N: a name whose digits are i's.
std::string NameOf(int i) { return "Key" + std::to_string(i); }
// Row i of E: a day of 2020 to 2022 (serial 43831 is 2020-01-01), one of 50
// cities, an amount.
int DayOf(int i) { return i * 37 % 1000; }
std::string CityOf(int i) { return "City" + std::to_string(i * 13 % 50); }
int AmountOf(int i) { return i * 7 % 500; }

TStatementParameter Integer(int32_t value)
{
    TStatementParameter parameter;
    parameter.DataType = TEngineDataType::edtInteger;
    parameter.Size = 4;
    parameter.IsNull = false;
    parameter.Value.resize(4);
    std::memcpy(parameter.Value.data(), &value, 4);
    return parameter;
}

// The first column of the first row of a result as a whole number.
int64_t FirstValue(TDataCursor* result)
{
    if (!result)
        return -1;
    std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
    result->SetToBegin();
    if (result->GetNextRecord(record.data()) != 0)
        return -1;
    uint8_t descriptor[tarn::FieldDescriptorSize];
    result->GetFieldDescriptor(1, descriptor);
    const TEngineDataType type = tarn::TFieldDescriptor::FromBytes(descriptor).DataType;
    uint8_t value[64] = {};
    bool isNull = false;
    result->GetFieldValue(1, record.data(), isNull, value);
    if (isNull)
        return 0;
    if (type == TEngineDataType::edtLargeInt) {
        int64_t number = 0;
        std::memcpy(&number, value, 8);
        return number;
    }
    if (type == TEngineDataType::edtFloat) {
        double number = 0;
        std::memcpy(&number, value, 8);
        return static_cast<int64_t>(number);
    }
    int32_t number = 0;
    std::memcpy(&number, value, 4);
    return number;
}

// A checksum of every row a result gives: the sum of its first columns.
// The columns' types are read once, as a client reads its field
// definitions when it opens a result, not once a value.
int64_t RowsSum(TDataCursor* result, int columns)
{
    std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
    std::vector<TEngineDataType> types;
    for (int c = 1; c <= columns; ++c) {
        uint8_t descriptor[tarn::FieldDescriptorSize];
        result->GetFieldDescriptor(static_cast<uint16_t>(c), descriptor);
        types.push_back(tarn::TFieldDescriptor::FromBytes(descriptor).DataType);
    }
    int64_t sum = 0;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0)
        for (int c = 1; c <= columns; ++c) {
            const TEngineDataType type = types[static_cast<size_t>(c - 1)];
            uint8_t value[64] = {};
            bool isNull = false;
            result->GetFieldValue(static_cast<uint16_t>(c), record.data(), isNull, value);
            int64_t number = 0;
            if (type == TEngineDataType::edtString) {
                // A text adds nothing, as sqlite3_column_int64 reads it.
            } else if (type == TEngineDataType::edtLargeInt) {
                std::memcpy(&number, value, 8);
            } else if (type == TEngineDataType::edtFloat) {
                double real = 0;
                std::memcpy(&real, value, 8);
                number = static_cast<int64_t>(real);
            } else {
                int32_t small = 0;
                std::memcpy(&small, value, 4);
                number = small;
            }
            sum += isNull ? 0 : number;
        }
    return sum;
}

struct TFixture {
    TFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-sql-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        tarn::StartEngine();
        session = std::make_unique<tarn::TDataSession>();
        session->SetPrivateDirectory(folder);
        if (tarnCacheBytes > 0) {
            session->RecordCacheBytes = tarnCacheBytes;
            session->RecordCacheLimit = tarnCacheBytes;
        }
        directory = &session->OpenDirectory("Bench", folder);
        Tarn("CREATE TABLE T (ID INTEGER, K INTEGER, G INTEGER, P INTEGER, V INTEGER, D INTEGER, PAD CHAR(59), "
             "PRIMARY KEY (ID))");
        Tarn("CREATE INDEX BYK ON T (K)");
        Tarn("CREATE INDEX BYD ON T (D)");
        Tarn("CREATE TABLE T2 (ID INTEGER, K INTEGER, G INTEGER, P INTEGER, V INTEGER, D INTEGER, PAD CHAR(59), "
             "PRIMARY KEY (ID))");
        Tarn("CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Tarn("CREATE TABLE N (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Tarn("CREATE INDEX BYNAME ON N (NAME)");
        Tarn("CREATE TABLE H (FID INTEGER, HV INTEGER)");
        Tarn("CREATE INDEX BYFID ON H (FID)");
        Tarn("CREATE TABLE E (ID INTEGER, DAY DATE, CITY CHAR(10), AMOUNT INTEGER, PRIMARY KEY (ID))");
        Tarn("CREATE TABLE M (ID INTEGER, LABEL CHAR(24), Q INTEGER, PRIMARY KEY (ID))");
        LoadTarn("T", kRows, [](TDataCursor& cursor, uint8_t* record, int i) {
            const int32_t values[] = {i, KOf(i), GOf(i), i % 2, VOf(i), i % kJoinRows + 1};
            for (uint16_t f = 0; f < 6; ++f)
                cursor.SetFieldValue(static_cast<uint16_t>(f + 1), record, false, false, &values[f]);
            cursor.SetFieldValue(7, record, false, false, "padding");
        });
        LoadTarn("J", kJoinRows, [](TDataCursor& cursor, uint8_t* record, int i) {
            const int32_t w = i * 3;
            cursor.SetFieldValue(1, record, false, false, &i);
            cursor.SetFieldValue(2, record, false, false, &w);
        });
        LoadTarn("N", kRows, [](TDataCursor& cursor, uint8_t* record, int i) {
            cursor.SetFieldValue(1, record, false, false, &i);
            cursor.SetFieldValue(2, record, false, false, NameOf(i).c_str());
        });
        LoadTarn("H", kSubSelectRows, [](TDataCursor& cursor, uint8_t* record, int i) {
            const int32_t values[] = {FidOf(i), HvOf(i)};
            cursor.SetFieldValue(1, record, false, false, &values[0]);
            cursor.SetFieldValue(2, record, false, false, &values[1]);
        });
        LoadTarn("E", kRows, [](TDataCursor& cursor, uint8_t* record, int i) {
            const int32_t day = tarn::DateTimeToDayNumber(tavix::sys::TDateTime(43831 + DayOf(i)));
            const int32_t amount = AmountOf(i);
            cursor.SetFieldValue(1, record, false, false, &i);
            cursor.SetFieldValue(2, record, false, false, &day);
            cursor.SetFieldValue(3, record, false, false, CityOf(i).c_str());
            cursor.SetFieldValue(4, record, false, false, &amount);
        });
        // Loaded as fast as both allow; the measured statements then run
        // with the durability asked for.
        session->SetForceBufferFlush(durable);

        sqlite3_open((folder + "/bench.db").c_str(), &sqlite);
        Sqlite(durable ? "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                       : "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
        Sqlite("CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, G INTEGER, P INTEGER, V INTEGER, D INTEGER, "
               "PAD TEXT); CREATE INDEX BYK ON T (K); CREATE INDEX BYD ON T (D);"
               "CREATE TABLE T2 (ID INTEGER PRIMARY KEY, K INTEGER, G INTEGER, P INTEGER, V INTEGER, D INTEGER, "
               "PAD TEXT); CREATE TABLE J (ID INTEGER PRIMARY KEY, W INTEGER);"
               "CREATE TABLE N (ID INTEGER PRIMARY KEY, NAME TEXT); CREATE INDEX BYNAME ON N (NAME COLLATE NOCASE);"
               "CREATE TABLE H (FID INTEGER, HV INTEGER); CREATE INDEX BYFID ON H (FID);"
               "CREATE TABLE E (ID INTEGER PRIMARY KEY, DAY TEXT, CITY TEXT, AMOUNT INTEGER);"
               "CREATE TABLE M (ID INTEGER PRIMARY KEY, LABEL TEXT, Q INTEGER);"
               "BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sqlite, "INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, 'padding')", -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            const int values[] = {i, KOf(i), GOf(i), i % 2, VOf(i), i % kJoinRows + 1};
            for (int f = 0; f < 6; ++f)
                sqlite3_bind_int(insert, f + 1, values[f]);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(sqlite, "INSERT INTO J VALUES (?, ?)", -1, &insert, nullptr);
        for (int i = 1; i <= kJoinRows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i * 3);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(sqlite, "INSERT INTO N VALUES (?, ?)", -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, NameOf(i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(sqlite, "INSERT INTO H VALUES (?, ?)", -1, &insert, nullptr);
        for (int i = 1; i <= kSubSelectRows; ++i) {
            sqlite3_bind_int(insert, 1, FidOf(i));
            sqlite3_bind_int(insert, 2, HvOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(sqlite, "INSERT INTO E VALUES (?, date('2020-01-01', ? || ' days'), ?, ?)", -1, &insert,
                           nullptr);
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, ("+" + std::to_string(DayOf(i))).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, CityOf(i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, AmountOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Sqlite("COMMIT; ANALYZE;");
        // The second peer of the changing statements: the same rows in a
        // copy whose rollback journal is a file (synchronous=OFF, as Tarn
        // forces nothing to disk), which a killed process cannot leave
        // half-applied, as Tarn's commit journal cannot; the journal in
        // memory of the first peer can.
        if (!durable) {
            Sqlite(("VACUUM INTO '" + folder + "/journal.db';").c_str());
            sqlite3_open((folder + "/journal.db").c_str(), &fileJournal);
            sqlite3_exec(fileJournal, "PRAGMA synchronous=OFF; PRAGMA journal_mode=DELETE;", nullptr, nullptr,
                         nullptr);
        }
    }
    ~TFixture()
    {
        session->CloseDirectory(directory);
        session.reset();
        sqlite3_close(sqlite);
        sqlite3_close(fileJournal);
        std::filesystem::remove_all(folder);
    }

    void LoadTarn(const char* table, int rows, const std::function<void(TDataCursor&, uint8_t*, int)>& fill)
    {
        TDataCursor cursor(*directory);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        std::vector<uint8_t> record(cursor.RecordBufferSize);
        for (int i = 1; i <= rows; ++i) {
            cursor.InitNewRecord(record.data());
            fill(cursor, record.data(), i);
            cursor.AppendRecord(record.data());
        }
        cursor.CloseCursor();
    }

    // Runs a Tarn statement: the rows it changed, or its first value.
    int64_t Tarn(const std::string& sql)
    {
        TLocalQueryStatement statement(*directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        return statement.StatementKind == tarn::TStatementKind::skSelect ? FirstValue(result)
                                                                         : statement.RowsAffected;
    }

    int64_t TarnRows(const std::string& sql, int columns)
    {
        TLocalQueryStatement statement(*directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        return RowsSum(statement.Execute(), columns);
    }

    void Sqlite(const char* sql) { sqlite3_exec(sqlite, sql, nullptr, nullptr, nullptr); }

    int64_t SqliteChanges(const char* sql)
    {
        Sqlite(sql);
        return sqlite3_changes(sqlite);
    }

    int64_t SqliteValue(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(sqlite, sql, -1, &statement, nullptr);
        const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

    int64_t SqliteRows(const char* sql, int columns)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(sqlite, sql, -1, &statement, nullptr);
        int64_t sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int c = 0; c < columns; ++c)
                sum += sqlite3_column_int64(statement, c);
        sqlite3_finalize(statement);
        return sum;
    }

    std::string folder;
    std::unique_ptr<tarn::TDataSession> session;
    tarn::TDataDirectory* directory = nullptr;
    sqlite3* sqlite = nullptr;
    // The copy with the file journal; the peer's statements run on it while
    // it stands in for sqlite (WithFileJournal).
    sqlite3* fileJournal = nullptr;

    int64_t WithFileJournal(const std::function<int64_t()>& work)
    {
        std::swap(sqlite, fileJournal);
        int64_t result = 0;
        try {
            result = work();
        } catch (...) {
            std::swap(sqlite, fileJournal);
            throw;
        }
        std::swap(sqlite, fileJournal);
        return result;
    }
};

// One fixture per cache setting: the changing workloads leave their tables
// changed, so the next run loads the rows afresh.
std::unique_ptr<TFixture>& FixtureSlot()
{
    static std::unique_ptr<TFixture> fixture;
    return fixture;
}

TFixture& Fixture()
{
    std::unique_ptr<TFixture>& fixture = FixtureSlot();
    if (!fixture)
        fixture = std::make_unique<TFixture>();
    return *fixture;
}

std::vector<int> Probes()
{
    std::mt19937 random(42);
    std::vector<int> numbers(kProbes);
    for (int& n : numbers)
        n = static_cast<int>(random() % static_cast<unsigned>(kRows)) + 1;
    return numbers;
}

int64_t TarnPointSelect()
{
    TLocalQueryStatement statement(*Fixture().directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT V FROM T WHERE ID = ?");
    int64_t sum = 0;
    for (int n : Probes())
        sum += FirstValue(statement.Execute({Integer(n)}));
    return sum;
}

int64_t SqlitePointSelect()
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Fixture().sqlite, "SELECT V FROM T WHERE ID = ?", -1, &statement, nullptr);
    int64_t sum = 0;
    for (int n : Probes()) {
        sqlite3_bind_int(statement, 1, n);
        if (sqlite3_step(statement) == SQLITE_ROW)
            sum += sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return sum;
}

// The changing statements, each followed by a checksum of the changed table
// (outside the time) so that the two sides can be compared.
struct TWork {
    const char* Title;
    bool Changes;
    std::function<int64_t()> Tarn;
    std::function<int64_t()> Sqlite;
    std::function<int64_t()> TarnCheck;
    std::function<int64_t()> SqliteCheck;
    double TarnSeconds = 0;
    double SqliteSeconds = 0;
    int64_t TarnResult = 0;
    int64_t SqliteResult = 0;
    // The changing statements on the peer with its journal in a file.
    double FileJournalSeconds = 0;
    int64_t FileJournalResult = 0;
};

enum class TSide { Tarn, Sqlite, SqliteFileJournal };

const char* const kCheckT = "SELECT COUNT(*), SUM(V), SUM(ID) FROM T";
const char* const kCheckT2 = "SELECT COUNT(*), SUM(V), SUM(ID) FROM T2";
const char* const kThreeTableJoin = "SELECT J.W, COUNT(*) AS N, SUM(H.HV) AS S FROM H JOIN T ON H.FID = T.ID "
                                    "JOIN J ON T.D = J.ID GROUP BY J.W";
const char* const kThreeTableJoinReversed = "SELECT J.W, COUNT(*) AS N, SUM(H.HV) AS S FROM J JOIN T ON J.ID = T.D "
                                            "JOIN H ON T.ID = H.FID GROUP BY J.W";
const char* const kLeftJoinUnmatched =
    "SELECT COUNT(*), SUM(T.V) FROM T LEFT JOIN H ON T.ID = H.FID WHERE H.FID IS NULL";
const char* const kCheckN = "SELECT COUNT(*), SUM(ID) FROM N WHERE SUBSTRING(NAME FROM 1 FOR 3) = 'key'";
const char* const kCheckNSqlite = "SELECT COUNT(*), SUM(ID) FROM N WHERE substr(NAME, 1, 3) = 'key'";
// The copied labels all begin KEY- (no lower case for SQLite's LIKE to fold).
const char* const kCheckM = "SELECT COUNT(*), SUM(Q), SUM(ID) FROM M WHERE LABEL LIKE 'KEY-1%'";

std::vector<TWork>& Works()
{
    static std::vector<TWork> works = {
        {"1,000 point SELECTs by key (parameter)", false, TarnPointSelect, SqlitePointSelect, {}, {}},
        {"indexed range COUNT(*)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM T WHERE K BETWEEN 2000 AND 2999"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM T WHERE K BETWEEN 2000 AND 2999"); }, {}, {}},
        {"GROUP BY of 100 groups", false,
         [] { return Fixture().TarnRows("SELECT G, COUNT(*) AS N, SUM(V) AS S FROM T GROUP BY G", 3); },
         [] { return Fixture().SqliteRows("SELECT G, COUNT(*) AS N, SUM(V) AS S FROM T GROUP BY G", 3); }, {}, {}},
        {"ORDER BY ... TOP 5", false,
         [] { return Fixture().TarnRows("SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", 2); },
         [] { return Fixture().SqliteRows("SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 5", 2); }, {}, {}},
        {"join of T x 1,000 on a key", false,
         [] { return Fixture().Tarn("SELECT SUM(J.W) FROM T, J WHERE T.D = J.ID"); },
         [] { return Fixture().SqliteValue("SELECT SUM(J.W) FROM T, J WHERE T.D = J.ID"); }, {}, {}},
        {"LIKE prefix COUNT(*)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM N WHERE NAME LIKE 'KEY123%'"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM N WHERE NAME LIKE 'KEY123%'"); }, {}, {}},
        {"LIKE prefix%suffix COUNT(*)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM N WHERE NAME LIKE 'key12%9'"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM N WHERE NAME LIKE 'key12%9'"); }, {}, {}},
        // T.V has no index: the smaller J drives, and T is searched by a
        // column no index serves.
        {"join of T x 1,000, T's side unindexed", false,
         [] { return Fixture().Tarn("SELECT SUM(J.W) FROM T, J WHERE T.V = J.ID"); },
         [] { return Fixture().SqliteValue("SELECT SUM(J.W) FROM T, J WHERE T.V = J.ID"); }, {}, {}},
        {"join of T x 1,000, neither side indexed", false,
         [] { return Fixture().Tarn("SELECT SUM(J.W) FROM T, J WHERE T.V = J.W"); },
         [] { return Fixture().SqliteValue("SELECT SUM(J.W) FROM T, J WHERE T.V = J.W"); }, {}, {}},
        {"IN (sub-select of 10,000)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM T WHERE ID IN (SELECT FID FROM H)"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM T WHERE ID IN (SELECT FID FROM H)"); }, {}, {}},
        {"IN (sub-select narrowed to 100)", false,
         [] { return Fixture().Tarn("SELECT SUM(V) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 7)"); },
         [] { return Fixture().SqliteValue("SELECT SUM(V) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 7)"); },
         {}, {}},
        {"NOT IN (sub-select of 10,000)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM T WHERE ID NOT IN (SELECT FID FROM H)"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM T WHERE ID NOT IN (SELECT FID FROM H)"); }, {}, {}},
        {"string functions in WHERE", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM N WHERE UPPER(SUBSTRING(NAME FROM 4 FOR 2)) = '12'"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM N WHERE upper(substr(NAME, 4, 2)) = '12'"); }, {},
         {}},
        {"IF inside SUM", false, [] { return Fixture().Tarn("SELECT SUM(IF(P = 0 THEN V ELSE K)) FROM T"); },
         [] { return Fixture().SqliteValue("SELECT SUM(CASE WHEN P = 0 THEN V ELSE K END) FROM T"); }, {}, {}},
        {"two-column arithmetic COUNT(*)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM T WHERE K + G * 2 > V * 3"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM T WHERE K + G * 2 > V * 3"); }, {}, {}},
        {"AND/OR, indexed and not, COUNT(*)", false,
         [] { return Fixture().Tarn("SELECT COUNT(*) FROM T WHERE (K < 500 OR V = 7) AND G <> 3"); },
         [] { return Fixture().SqliteValue("SELECT COUNT(*) FROM T WHERE (K < 500 OR V = 7) AND G <> 3"); }, {},
         {}},
        {"date range SUM", false,
         [] { return Fixture().Tarn("SELECT SUM(AMOUNT) FROM E WHERE DAY BETWEEN '2020-03-01' AND '2020-05-31'"); },
         [] {
             return Fixture().SqliteValue("SELECT SUM(AMOUNT) FROM E WHERE DAY BETWEEN '2020-03-01' AND '2020-05-31'");
         },
         {}, {}},
        {"DISTINCT of two columns", false, [] { return Fixture().TarnRows("SELECT DISTINCT G, P FROM T", 2); },
         [] { return Fixture().SqliteRows("SELECT DISTINCT G, P FROM T", 2); }, {}, {}},
        {"GROUP BY text with HAVING", false,
         [] {
             return Fixture().TarnRows(
                 "SELECT CITY, COUNT(*) AS N, SUM(AMOUNT) AS S FROM E GROUP BY CITY HAVING SUM(AMOUNT) > 5000", 3);
         },
         [] {
             return Fixture().SqliteRows(
                 "SELECT CITY, COUNT(*) AS N, SUM(AMOUNT) AS S FROM E GROUP BY CITY HAVING SUM(AMOUNT) > 5000", 3);
         },
         {}, {}},
        {"ORDER BY unindexed ... TOP 10", false,
         [] { return Fixture().TarnRows("SELECT ID, V FROM T ORDER BY V DESC, ID TOP 10", 2); },
         [] { return Fixture().SqliteRows("SELECT ID, V FROM T ORDER BY V DESC, ID LIMIT 10", 2); }, {}, {}},
        {"UPDATE through string functions", true,
         [] {
             return Fixture().Tarn("UPDATE N SET NAME = LOWER(SUBSTRING(NAME FROM 1 FOR 3)) + SUBSTRING(NAME FROM 4) "
                                   "WHERE POS('9' IN NAME) > 0");
         },
         [] {
             return Fixture().SqliteChanges(
                 "UPDATE N SET NAME = lower(substr(NAME, 1, 3)) || substr(NAME, 4) WHERE instr(NAME, '9') > 0");
         },
         [] { return Fixture().TarnRows(kCheckN, 2); }, [] { return Fixture().SqliteRows(kCheckNSqlite, 2); }},
        {"INSERT ... SELECT of every row", true,
         [] { return Fixture().Tarn("INSERT INTO T2 SELECT * FROM T"); },
         [] { return Fixture().SqliteChanges("INSERT INTO T2 SELECT * FROM T"); },
         [] { return Fixture().TarnRows(kCheckT2, 3); }, [] { return Fixture().SqliteRows(kCheckT2, 3); }},
        {"UPDATE of every row", true, [] { return Fixture().Tarn("UPDATE T SET V = V + 1"); },
         [] { return Fixture().SqliteChanges("UPDATE T SET V = V + 1"); },
         [] { return Fixture().TarnRows(kCheckT, 3); }, [] { return Fixture().SqliteRows(kCheckT, 3); }},
        {"DELETE of half the rows", true, [] { return Fixture().Tarn("DELETE FROM T WHERE P = 0"); },
         [] { return Fixture().SqliteChanges("DELETE FROM T WHERE P = 0"); },
         [] { return Fixture().TarnRows(kCheckT, 3); }, [] { return Fixture().SqliteRows(kCheckT, 3); }},
        // Half of N copied with its text cut, upper-cased and joined, and
        // arithmetic on the key; after the string UPDATE above, so both
        // sides copy the names as it left them.
        {"INSERT ... SELECT of half, string functions", true,
         [] {
             return Fixture().Tarn("INSERT INTO M SELECT ID, UPPER(SUBSTRING(NAME FROM 1 FOR 3)) + '-' + "
                                   "SUBSTRING(NAME FROM 4), ID * 3 + 7 FROM N WHERE ID > " +
                                   std::to_string(kRows / 2));
         },
         [] {
             return Fixture().SqliteChanges(("INSERT INTO M SELECT ID, upper(substr(NAME, 1, 3)) || '-' || "
                                             "substr(NAME, 4), ID * 3 + 7 FROM N WHERE ID > " +
                                             std::to_string(kRows / 2))
                                                .c_str());
         },
         [] { return Fixture().TarnRows(kCheckM, 3); }, [] { return Fixture().SqliteRows(kCheckM, 3); }},
        {"LIKE leading wildcard COUNT(*)", false,
         [] { return Fixture().TarnRows("SELECT COUNT(*), SUM(ID) FROM N WHERE NAME LIKE '%99%'", 2); },
         [] { return Fixture().SqliteRows("SELECT COUNT(*), SUM(ID) FROM N WHERE NAME LIKE '%99%'", 2); }, {}, {}},
        // Grouping: hashed keys, one fold, and a heap of n for TOP.
        {"DISTINCT of a text column", false, [] { return Fixture().TarnRows("SELECT DISTINCT CITY FROM E", 1); },
         [] { return Fixture().SqliteRows("SELECT DISTINCT CITY FROM E ORDER BY CITY", 1); }, {}, {}},
        {"ORDER BY unindexed column TOP 100", false,
         [] { return Fixture().TarnRows("SELECT ID, V, G FROM T ORDER BY V, ID TOP 100", 3); },
         [] { return Fixture().SqliteRows("SELECT ID, V, G FROM T ORDER BY V, ID LIMIT 100", 3); }, {}, {}},
        // Every row through the record sort: two keys in mixed directions.
        {"ORDER BY unindexed columns, every row", false,
         [] { return Fixture().TarnRows("SELECT ID, V, G FROM T ORDER BY G DESC, V, ID", 3); },
         [] { return Fixture().SqliteRows("SELECT ID, V, G FROM T ORDER BY G DESC, V, ID", 3); }, {}, {}},
        {"aggregates of arithmetic, equality filter", false,
         [] { return Fixture().TarnRows("SELECT SUM(V * 2 + K), MIN(V - K), MAX(K * 3), COUNT(*) FROM T WHERE G = 7", 4); },
         [] {
             return Fixture().SqliteRows("SELECT SUM(V * 2 + K), MIN(V - K), MAX(K * 3), COUNT(*) FROM T WHERE G = 7",
                                         4);
         },
         {}, {}},
        // Half of T's rows read back through the result, as a user's
        // browse of a filtered table reads them.
        {"SELECT of half the rows, read back", false,
         [] { return Fixture().TarnRows("SELECT ID, K, V FROM T WHERE G < 50", 3); },
         [] { return Fixture().SqliteRows("SELECT ID, K, V FROM T WHERE G < 50", 3); }, {}, {}},
        {"GROUP BY two columns", false,
         [] { return Fixture().TarnRows("SELECT G, P, COUNT(*) AS N, SUM(V) AS S FROM T GROUP BY G, P", 4); },
         [] {
             return Fixture().SqliteRows("SELECT G, P, COUNT(*) AS N, SUM(V) AS S FROM T GROUP BY G, P ORDER BY G, P",
                                         4);
         },
         {}, {}},
        // Changes of a share of a table picked by an unindexed column: a
        // tenth by a date range, a text column of a third.
        {"DELETE of a tenth by a date range", true,
         [] { return Fixture().Tarn("DELETE FROM E WHERE DAY BETWEEN '2020-01-01' AND '2020-04-09'"); },
         [] { return Fixture().SqliteChanges("DELETE FROM E WHERE DAY BETWEEN '2020-01-01' AND '2020-04-09'"); },
         [] { return Fixture().TarnRows("SELECT COUNT(*), SUM(AMOUNT), SUM(ID) FROM E", 3); },
         [] { return Fixture().SqliteRows("SELECT COUNT(*), SUM(AMOUNT), SUM(ID) FROM E", 3); }},
        {"UPDATE of a text column of a third", true,
         [] { return Fixture().Tarn("UPDATE T SET PAD = 'changed' WHERE G < 33"); },
         [] { return Fixture().SqliteChanges("UPDATE T SET PAD = 'changed' WHERE G < 33"); },
         [] { return Fixture().TarnRows("SELECT COUNT(*), SUM(ID) FROM T WHERE PAD = 'changed'", 2); },
         [] { return Fixture().SqliteRows("SELECT COUNT(*), SUM(ID) FROM T WHERE PAD = 'changed'", 2); }},
        // Joins of three tables and an outer join: H (10,000 rows) should
        // drive whatever order FROM names the tables in, T and J each
        // reached by their keys; the outer join's inner side is probed once
        // per row of T.
        {"3-table join, small table drives, GROUP BY", false,
         [] { return Fixture().TarnRows(kThreeTableJoin, 3); },
         [] { return Fixture().SqliteRows(kThreeTableJoin, 3); }, {}, {}},
        {"3-table join written large table first", false,
         [] { return Fixture().TarnRows(kThreeTableJoinReversed, 3); },
         [] { return Fixture().SqliteRows(kThreeTableJoinReversed, 3); }, {}, {}},
        {"LEFT JOIN ... WHERE right IS NULL", false, [] { return Fixture().TarnRows(kLeftJoinUnmatched, 2); },
         [] { return Fixture().SqliteRows(kLeftJoinUnmatched, 2); }, {}, {}},
        // IN (SELECT ...) narrowing the rows an UPDATE and a DELETE change,
        // through the key and through a secondary index.
        {"UPDATE ... WHERE ID IN (sub-select)", true,
         [] { return Fixture().Tarn("UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H WHERE HV < 10)"); },
         [] {
             return Fixture().SqliteChanges("UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H WHERE HV < 10)");
         },
         [] { return Fixture().TarnRows(kCheckT, 3); }, [] { return Fixture().SqliteRows(kCheckT, 3); }},
        {"DELETE ... WHERE K IN (sub-select)", true,
         [] { return Fixture().Tarn("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV < 10)"); },
         [] { return Fixture().SqliteChanges("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV < 10)"); },
         [] { return Fixture().TarnRows(kCheckT, 3); }, [] { return Fixture().SqliteRows(kCheckT, 3); }},
    };
    return works;
}

double Seconds(const std::function<int64_t()>& work, int64_t& result)
{
    const auto start = std::chrono::steady_clock::now();
    result = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A reading workload's time for the summary: the median of at least three
// runs, repeated until 0.1 s has passed.
double MedianSeconds(const std::function<int64_t()>& work)
{
    std::vector<double> runs;
    double spent = 0;
    int64_t ignored = 0;
    while (runs.size() < 3 || spent < 0.1) {
        runs.push_back(Seconds(work, ignored));
        spent += runs.back();
    }
    std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

// A reading workload runs as often as the library likes; a changing one
// once, in order, its time kept for the summary.
void Run(benchmark::State& state, TWork& work, TSide side)
{
    for (auto _ : state) {
        int64_t result = 0;
        if (side == TSide::SqliteFileJournal) {
            double seconds = 0;
            int64_t check = 0;
            Fixture().WithFileJournal([&] {
                seconds = Seconds(work.Sqlite, result);
                check = work.SqliteCheck();
                return int64_t{0};
            });
            state.SetIterationTime(seconds);
            work.FileJournalSeconds = seconds;
            work.FileJournalResult = result + check;
            continue;
        }
        const bool tarnSide = side == TSide::Tarn;
        const double seconds = Seconds(tarnSide ? work.Tarn : work.Sqlite, result);
        if (work.Changes) {
            state.SetIterationTime(seconds);
            (tarnSide ? work.TarnSeconds : work.SqliteSeconds) = seconds;
            (tarnSide ? work.TarnResult : work.SqliteResult) = result + (tarnSide ? work.TarnCheck : work.SqliteCheck)();
        }
        benchmark::DoNotOptimize(result);
    }
}

// The rows asked for through TARN_SQL_ROWS; 64-bit, so that 10^6 and more
// read right, and at least the join table's size.
int RowsFromEnvironment()
{
    const char* text = std::getenv("TARN_SQL_ROWS");
    if (!text || !*text)
        return 100000;
    const long long rows = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(rows, kJoinRows, 100000000));
}

// Runs every workload once on both sides, in order, and compares answers.
int Check()
{
    int status = 0;
    for (TWork& work : Works()) {
        work.TarnResult = work.Tarn() + (work.Changes ? work.TarnCheck() : 0);
        work.SqliteResult = work.Sqlite() + (work.Changes ? work.SqliteCheck() : 0);
        const bool same = work.TarnResult == work.SqliteResult;
        std::printf("  %-44s %s (Tarn %lld, SQLite %lld)\n", work.Title, same ? "same" : "differ",
                    static_cast<long long>(work.TarnResult), static_cast<long long>(work.SqliteResult));
        if (!same)
            status = 1;
    }
    return status;
}

// One of the cache settings Tarn runs with.
struct TCache {
    const char* Name;
    int32_t Bytes; // 0: the session's default
};

const TCache kCaches[] = {{"2 MB", kCacheBytes}, {"default", 0}};

// The settings asked for by --cache=NAME or TARN_SQL_CACHE (2mb or
// default); both unless one is named.
std::vector<TCache> CachesAsked(const char* asked)
{
    if (!asked || !*asked)
        return {std::begin(kCaches), std::end(kCaches)};
    const std::string name = asked;
    if (name == "2mb")
        return {kCaches[0]};
    if (name == "default")
        return {kCaches[1]};
    std::fprintf(stderr, "unknown cache '%s': 2mb or default\n", asked);
    std::exit(2);
}

struct TWorst {
    double Ratio = 0;
    std::string Title;
};

// Every workload at one cache setting: answers compared, then timed, then
// the summary of this setting. Returns the worst ratio of the run.
TWorst RunAtCache(const TCache& cache, int& status)
{
    tarnCacheBytes = cache.Bytes;
    for (TWork& work : Works()) {
        work.TarnSeconds = work.SqliteSeconds = work.FileJournalSeconds = 0;
        work.TarnResult = work.SqliteResult = work.FileJournalResult = 0;
    }
    Fixture();
    // Results first: the reading workloads must agree before they are timed.
    for (TWork& work : Works())
        if (!work.Changes) {
            work.TarnResult = work.Tarn();
            work.SqliteResult = work.Sqlite();
            if (work.TarnResult != work.SqliteResult) {
                std::printf("results differ: %s (Tarn %lld, SQLite %lld)\n", work.Title,
                            static_cast<long long>(work.TarnResult), static_cast<long long>(work.SqliteResult));
                status = 1;
            }
            // The summary's times of a reading workload are taken here, on
            // the table as loaded, before any change runs.
            work.TarnSeconds = MedianSeconds(work.Tarn);
            work.SqliteSeconds = MedianSeconds(work.Sqlite);
        }
    const std::string prefix = std::string("cache ") + cache.Name + "/";
    for (TWork& work : Works()) {
        auto* tarn = benchmark::RegisterBenchmark((prefix + "Tarn/" + work.Title).c_str(),
                                                  [&work](benchmark::State& s) { Run(s, work, TSide::Tarn); });
        auto* sqlite = benchmark::RegisterBenchmark((prefix + "SQLite/" + work.Title).c_str(),
                                                    [&work](benchmark::State& s) { Run(s, work, TSide::Sqlite); });
        std::vector<benchmark::internal::Benchmark*> sides{tarn, sqlite};
        if (work.Changes && Fixture().fileJournal)
            sides.push_back(benchmark::RegisterBenchmark(
                (prefix + "SQLite file journal/" + work.Title).c_str(),
                [&work](benchmark::State& s) { Run(s, work, TSide::SqliteFileJournal); }));
        for (auto* bench : sides) {
            bench->Unit(benchmark::kMillisecond);
            if (work.Changes)
                bench->Iterations(1)->UseManualTime();
            else
                bench->MinTime(0.2);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    FixtureSlot().reset();

    const std::string tarnCache = cache.Bytes > 0 ? "RecordCacheBytes=" + std::to_string(cache.Bytes) + " per table"
                                                  : "the session's default record cache per table";
    std::printf("%d rows (join: %d); cache: Tarn %s, SQLite its default page cache; durability: %s\n", kRows,
                kJoinRows, tarnCache.c_str(),
                durable ? "Tarn ForceBufferFlush on, SQLite synchronous=FULL journal_mode=DELETE"
                        : "Tarn ForceBufferFlush off, SQLite synchronous=OFF journal_mode=MEMORY");
    TWorst worst;
    for (TWork& work : Works()) {
        const bool same = work.TarnResult == work.SqliteResult;
        if (!same)
            status = 1;
        // Throughput ratio: Tarn's work per second over SQLite's. A change
        // the benchmark filter left out has no time and no ratio.
        const double ratio = work.SqliteSeconds / std::max(work.TarnSeconds, 1e-9);
        if (work.TarnSeconds > 0 && (worst.Title.empty() || ratio < worst.Ratio))
            worst = {ratio, work.Title};
        std::printf("  %-44s Tarn %10.3f ms  SQLite %10.3f ms  ratio %7.3f%s\n", work.Title, work.TarnSeconds * 1000,
                    work.SqliteSeconds * 1000, ratio, same ? "" : "  (results differ)");
    }
    // The changing statements against the peer of equal kill-safety: its
    // rollback journal a file, as Tarn's commit journal is.
    TWorst worstJournalled;
    for (TWork& work : Works()) {
        if (work.FileJournalSeconds <= 0 || work.TarnSeconds <= 0)
            continue;
        const bool same = work.TarnResult == work.FileJournalResult;
        if (!same)
            status = 1;
        const double ratio = work.FileJournalSeconds / std::max(work.TarnSeconds, 1e-9);
        if (worstJournalled.Title.empty() || ratio < worstJournalled.Ratio)
            worstJournalled = {ratio, work.Title};
        std::printf("  %-44s Tarn %10.3f ms  SQLite file journal %10.3f ms  ratio %7.3f%s\n", work.Title,
                    work.TarnSeconds * 1000, work.FileJournalSeconds * 1000, ratio,
                    same ? "" : "  (results differ)");
    }
    if (!worstJournalled.Title.empty())
        std::printf("worst ratio at cache %s against SQLite journal_mode=DELETE synchronous=OFF: %.3f (%s)\n",
                    cache.Name, worstJournalled.Ratio, worstJournalled.Title.c_str());
    std::printf("worst ratio at cache %s: %.3f (%s)\n\n", cache.Name, worst.Ratio, worst.Title.c_str());
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    const char* cacheAsked = std::getenv("TARN_SQL_CACHE");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--durable")
            durable = true;
        if (arg == "--check")
            checkOnly = true;
        if (arg.starts_with("--cache="))
            cacheAsked = argv[i] + std::strlen("--cache=");
    }
    const std::vector<TCache> caches = CachesAsked(cacheAsked);
    kRows = checkOnly ? kCheckRows : RowsFromEnvironment();
    benchmark::Initialize(&argc, argv);
    // Forced flushes also reach every row a SELECT writes into its result
    // table (INSERT ... SELECT's too): the durable run measures UPDATE and
    // DELETE only.
    if (durable)
        std::erase_if(Works(), [](const TWork& work) {
            return !work.Changes || std::string(work.Title).starts_with("INSERT");
        });
    int status = 0;
    if (checkOnly) {
        for (const TCache& cache : caches) {
            std::printf("cache %s:\n", cache.Name);
            tarnCacheBytes = cache.Bytes;
            status |= Check();
            FixtureSlot().reset();
        }
        return status;
    }
    // Each cache setting in a process of its own: the benchmark library runs
    // its registered benchmarks once per process. The last run closes with
    // the worst ratio: the default cache, what a user gets, when both run.
    for (size_t i = 0; i < caches.size(); ++i) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            int childStatus = 0;
            const TWorst worst = RunAtCache(caches[i], childStatus);
            if (i + 1 == caches.size())
                std::printf("worst ratio: %.3f (%s)\n", worst.Ratio, worst.Title.c_str());
            std::fflush(stdout);
            benchmark::Shutdown();
            std::exit(childStatus);
        }
        int waited = 0;
        if (waitpid(child, &waited, 0) != child || !WIFEXITED(waited) || WEXITSTATUS(waited) != 0)
            status = 1;
    }
    benchmark::Shutdown();
    return status;
}
