// The engine's table component beside SQLite on the same 100,000 rows:
// reading every record (Next against sqlite3_step), jumping to record
// numbers (RecNo against LIMIT 1 OFFSET) and finding records with Locate on
// each of its paths (current index, lookup cursor on another index,
// temporary filter) against WHERE on the same columns, SQLite having indexes
// where Tarn has them. Both run from files in a scratch folder with
// synchronous writes off; a summary prints both times and the ratio.
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/Field.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using tarn::TTarnTable;
using tavix::db::TFieldType;
using tavix::db::TIndexOption;
using tavix::sys::Variant;

constexpr int kRows = 100000;

// 7919 shares no factor with kRows, so the 100,000 names are all distinct and a find by name has
// one possible answer. The largest product, 791,900,000, fits an int; with kRows above 271,181 it
// would overflow.
std::string NameOf(int i) { return "name" + std::to_string((i * 7919) % kRows); }
// Each city occurs on 20 rows, so a find by city has several matches and both sides must return
// the one with the lowest ID for their sums to agree.
std::string CityOf(int i) { return "city" + std::to_string(i % 5000); }

struct TFixture {
    // Builds both tables from the same rows in one loop. The engine's table is filled under
    // exclusive use, then closed and reopened shared for the workloads.
    TFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        database = std::make_unique<tarn::TTarnDatabase>(&owner);
        // The table finds its database by this name, so the string must equal the one given to the
        // table below.
        database->SetDatabaseName("dbBench");
        database->SetDirectory(folder);
        table = std::make_unique<TTarnTable>(&owner);
        table->SetDatabaseName("dbBench");
        table->SetTableName("T");
        table->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table->FieldDefs().Add("CITY", TFieldType::ftString, 20);
        // The primary index has no name; BYNAME is the second index, and CITY gets none. The
        // SQLite schema below mirrors this, which keeps each pair of finds comparable.
        table->IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table->IndexDefs().Add("BYNAME", "NAME", {});
        table->CreateTable();
        table->SetExclusive(true);
        table->Open();
        sqlite3_open((folder + "/bench.db").c_str(), &sqlite);
        // The index exists before the rows, so SQLite maintains it during the inserts as the
        // engine does. BEGIN stays open until the COMMIT after the loop.
        Exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;"
             "CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT); CREATE INDEX BYNAME ON T(NAME);"
             "BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sqlite, "INSERT INTO T VALUES(?,?,?)", -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            table->AppendRecord({Variant(i), Variant(NameOf(i)), Variant(CityOf(i))});
            const std::string name = NameOf(i), city = CityOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, city.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT;");
        // Exclusive use is changed while the table is closed, so it takes effect with the Open
        // that follows.
        table->Close();
        table->SetExclusive(false);
        table->Open();
    }
    ~TFixture()
    {
        // The table goes before the database it uses, and the folder is removed last, once both
        // sides have closed their files.
        table.reset();
        database.reset();
        sqlite3_close(sqlite);
        std::filesystem::remove_all(folder);
    }
    void Exec(const char* sql) { sqlite3_exec(sqlite, sql, nullptr, nullptr, nullptr); }

    // One value of the first row a statement gives for an integer argument.
    int64_t SqliteFirst(sqlite3_stmt* statement, const std::function<void(sqlite3_stmt*)>& bind)
    {
        bind(statement);
        // The value has to be read before the reset, which ends the row. -1 stands for no row and
        // cannot be mistaken for an ID, since those start at 1.
        int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_reset(statement);
        return value;
    }

    std::string folder;
    // Declared before the database and table that are constructed with its address, so it is
    // destroyed after them.
    tarn::TTarnComponentOwner owner;
    std::unique_ptr<tarn::TTarnDatabase> database;
    std::unique_ptr<TTarnTable> table;
    sqlite3* sqlite = nullptr;
};

TFixture& Fixture()
{
    // Built on the first call. main makes that call before registering anything, so filling the
    // tables is not part of a measurement.
    static TFixture fixture;
    return fixture;
}

// --- The workloads, each once per call ---

int64_t TarnScan()
{
    // The sum of the IDs serves as the check that both sides visited the same records. A full scan
    // gives 5,000,050,000, too large for 32 bits.
    TTarnTable& table = *Fixture().table;
    int64_t sum = 0;
    for (table.First(); !table.Eof(); table.Next())
        sum += table.Fields()[0]->AsInteger();
    return sum;
}

int64_t SqliteScan()
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Fixture().sqlite, "SELECT ID, NAME, CITY FROM T ORDER BY ID", -1, &statement, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        sum += sqlite3_column_int(statement, 0);
        // SQLite decodes a column when it is asked for, so reading the name makes the scan do more
        // than step through the keys.
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
    }
    sqlite3_finalize(statement);
    return sum;
}

constexpr int kProbes = 1000;

// The fixed seed returns the same numbers on each call, so both sides and all repetitions look up
// the same records. Values run from 1 to kRows and may repeat.
std::vector<int> Probes()
{
    std::mt19937 random(42);
    std::vector<int> numbers(kProbes);
    for (int& n : numbers)
        n = int(random() % kRows) + 1;
    return numbers;
}

int64_t TarnRecNo()
{
    TTarnTable& table = *Fixture().table;
    int64_t sum = 0;
    for (int n : Probes()) {
        // Record numbers start at 1 and the IDs have no gaps, so record n in primary order has ID
        // n. SqliteOffset binds n - 1 for the same row, because OFFSET counts the rows to skip.
        table.SetRecNo(n);
        sum += table.Fields()[0]->AsInteger();
    }
    return sum;
}

int64_t SqliteOffset()
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Fixture().sqlite, "SELECT ID FROM T ORDER BY ID LIMIT 1 OFFSET ?", -1, &statement, nullptr);
    int64_t sum = 0;
    for (int n : Probes())
        sum += Fixture().SqliteFirst(statement, [n](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, n - 1); });
    sqlite3_finalize(statement);
    return sum;
}

int64_t TarnLocate(const char* field, const std::function<std::string(int)>& value, int probes)
{
    TTarnTable& table = *Fixture().table;
    int64_t sum = 0;
    std::vector<int> numbers = Probes();
    // Keeps the first numbers of the common list. probes must not exceed kProbes, as growing the
    // vector would add zeros, which match no ID.
    numbers.resize(size_t(probes));
    for (int n : numbers) {
        // ID is an integer field and is searched with the number itself; value is used for the
        // string fields alone.
        const bool found = std::string(field) == "ID" ? table.Locate(field, Variant(n), {})
                                                      : table.Locate(field, Variant(value(n)), {});
        if (found)
            sum += table.Fields()[0]->AsInteger();
    }
    return sum;
}

int64_t SqliteWhere(const char* sql, const std::function<std::string(int)>& value, int probes, bool integer)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Fixture().sqlite, sql, -1, &statement, nullptr);
    int64_t sum = 0;
    std::vector<int> numbers = Probes();
    numbers.resize(size_t(probes));
    for (int n : numbers)
        sum += Fixture().SqliteFirst(statement, [&](sqlite3_stmt* s) {
            // The text comes from a temporary string that is gone before the statement is stepped,
            // so SQLite has to take its own copy.
            if (integer)
                sqlite3_bind_int(s, 1, n);
            else
                sqlite3_bind_text(s, 1, value(n).c_str(), -1, SQLITE_TRANSIENT);
        });
    sqlite3_finalize(statement);
    return sum;
}

// Fills the value parameter for searches on ID, where both sides use the number and do not call
// it.
const auto kId = [](int n) { return std::to_string(n); };
// Fewer probes because nothing but a scan finds a city. On the SQLite side probe 12345 looks for
// "city2345" and reads 2,345 rows in ID order before its first match.
constexpr int kScanProbes = 20;

// Both functions do the same work and return the sum of the IDs they reached, so equal results
// mean agreement.
struct TPair {
    const char* Title;
    std::function<int64_t()> Tarn;
    std::function<int64_t()> Sqlite;
};

const std::vector<TPair>& Pairs()
{
    // Static, because the registered benchmarks hold references to these elements and run after
    // the registering loop is over.
    static const std::vector<TPair> pairs = {
        {"read every record", TarnScan, SqliteScan},
        {"1,000 record-number jumps", TarnRecNo, SqliteOffset},
        {"1,000 finds on the current index", [] { return TarnLocate("ID", kId, kProbes); },
         [] { return SqliteWhere("SELECT ID FROM T WHERE ID = ?", kId, kProbes, true); }},
        {"1,000 finds on another index", [] { return TarnLocate("NAME", NameOf, kProbes); },
         [] { return SqliteWhere("SELECT ID FROM T WHERE NAME = ? ORDER BY ID LIMIT 1", NameOf, kProbes, false); }},
        {"20 finds without an index", [] { return TarnLocate("CITY", CityOf, kScanProbes); },
         [] { return SqliteWhere("SELECT ID FROM T WHERE CITY = ? ORDER BY ID LIMIT 1", CityOf, kScanProbes, false); }},
    };
    return pairs;
}

void Run(benchmark::State& state, const std::function<int64_t()>& work)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(work());
}

double Seconds(const std::function<int64_t()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Fixture();
    for (const TPair& pair : Pairs()) {
        // Capturing the reference is valid since pair names an element of the static vector and
        // not a copy local to the loop.
        benchmark::RegisterBenchmark((std::string("Tarn/") + pair.Title).c_str(),
                                     [&pair](benchmark::State& s) { Run(s, pair.Tarn); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("SQLite/") + pair.Title).c_str(),
                                     [&pair](benchmark::State& s) { Run(s, pair.Sqlite); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    int status = 0;
    std::printf("%d rows; Tarn table component against SQLite (one run each):\n", kRows);
    for (const TPair& pair : Pairs()) {
        // Both sides must find the same records.
        const int64_t tarnSum = pair.Tarn(), sqliteSum = pair.Sqlite();
        // The workloads have just run once for their sums, so both sides are timed with warm
        // caches.
        const double tarn = Seconds(pair.Tarn), sqlite = Seconds(pair.Sqlite);
        // The ratio is Tarn's time over SQLite's, so below 1 Tarn is faster: 5 ms against 10 ms
        // prints 0.50.
        std::printf("  %-34s Tarn %9.3f ms  SQLite %9.3f ms  ratio %6.2f%s\n", pair.Title, tarn * 1000,
                    sqlite * 1000, tarn / sqlite, tarnSum == sqliteSum ? "" : "  (results differ)");
        // A mismatch makes the exit status 1, but the remaining pairs are still run and printed.
        if (tarnSum != sqliteSum)
            status = 1;
    }
    benchmark::Shutdown();
    return status;
}
