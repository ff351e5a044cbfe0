// The engine's cursor layer beside SQLite's C library on the same generated
// rows, in the same run: bulk inserts, point lookups, range scans, counts,
// record-number jumps and full scans, at two matched durability settings and
// two cache sizes. Every workload first checks that both engines return the
// same rows or counts; a mismatch fails the run. --check runs every workload
// once on 10,000 rows and only compares; --rows=N picks the table size.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/engine/TableDefinition.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tarn::TDataCursor;
using tarn::TEngineDataType;
using Clock = std::chrono::steady_clock;

// The workload names spell this count out as "1,000", so changing it means changing those names
// too.
constexpr int kLookups = 1000;
constexpr int kAutocommitRows = 1000;
constexpr int kStringSize = 40;

// One row of the generated data; the key is the row's number, 1 to N.
struct TRowData {
    int32_t I;
    double F;
    int32_t D;
    std::string S;
    std::string S2;
};

// The lower bound of 1 keeps Generate from taking a remainder by zero when there are fewer than
// ten rows. 10,000 rows give 1,000 distinct strings.
int32_t Distinct(int32_t rows) { return std::max(1, rows / 10); }

// A small seeded generator, cheap enough to leave out of the picture.
struct TSplitMix {
    uint64_t State;
    uint64_t operator()()
    {
        // State advances by a fixed step and the mixing works on a copy, so the sequence depends
        // on the seed alone. Unsigned wraparound is part of the arithmetic.
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// The row depends on nothing but id and rows, so both engines get identical data without storing
// it, and a lookup can regenerate the S of a given id. The draws are taken in a fixed order, so
// adding or moving one changes the values after it.
TRowData Generate(int32_t id, int32_t rows)
{
    TSplitMix random{static_cast<uint64_t>(id)};
    TRowData row;
    row.I = static_cast<int32_t>(random() % 1000000);
    row.F = static_cast<double>(random() % 100000) / 7.0;
    row.D = 730000 + static_cast<int32_t>(random() % 20000);
    // About ten rows share each indexed string.
    row.S = "s" + std::to_string((static_cast<int64_t>(id) * 7919) % Distinct(rows));
    // S above comes from the id rather than a draw: id 3 of 10,000 rows gives 23757 % 1000,
    // "s757". The 64-bit product matters from id 271,182 on, where 32 bits would overflow.
    row.S2 = "t" + std::to_string(random() % 100000);
    return row;
}

// Callers fill this by position as {powerSafe, bigCaches}, so the order of the two flags matters.
struct TSettings {
    bool PowerSafe = false;  // Tarn ForceBufferFlush on, SQLite synchronous=FULL
    bool BigCaches = false;  // 8 MB on both sides
    // The label is also a key. main starts a new block of results when it changes and reads the
    // durability back from its "power" prefix, so new wording here must keep that working.
    std::string Label() const
    {
        return std::string(PowerSafe ? "power-safe" : "crash-safe") + (BigCaches ? "/8MB" : "/default-cache");
    }
    std::string Durability() const
    {
        return PowerSafe ? "Tarn ForceBufferFlush on ~ SQLite rollback journal, synchronous=FULL"
                         : "Tarn ForceBufferFlush off ~ SQLite rollback journal, synchronous=OFF";
    }
};

// Owns one temporary folder for the life of the object. The destructor deletes the folder with its
// contents, so whatever has files open in it must be destroyed first.
class TScratch {
public:
    TScratch()
    {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string that then becomes the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-vs-sqlite-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        path_ = pattern;
    }
    ~TScratch()
    {
        // With an error code remove_all reports a file error instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ---- Tarn -------------------------------------------------------------------------------

class TTarnSide {
public:
    // directory_ is initialized from session_, which works because session_ is declared before it.
    // The flush and cache settings follow at once, before any cursor exists.
    TTarnSide(const std::string& folder, const TSettings& settings)
        : directory_(session_.OpenDirectory("Bench", folder + "/"))
    {
        session_.SetForceBufferFlush(settings.PowerSafe);
        if (settings.BigCaches) {
            session_.RecordCacheBytes = 8 << 20;
            session_.IndexCacheBytes = 8 << 20;
            session_.BlobCacheBytes = 8 << 20;
        }
    }

    // The order of the add calls fixes the field numbers, ID = 1 to S2 = 6, that Append, the index
    // definitions and the summing methods use as plain numbers. Moving a field means changing them
    // all.
    void Create(const std::string& name)
    {
        tarn::TTableDefinition definition;
        const auto add = [&](const char* field, TEngineDataType type, uint8_t size,
                             tarn::TEngineSubType subType = tarn::TEngineSubType::estNone) {
            tarn::TFieldDescriptor descriptor;
            // Numbers start at 1: the first field is numbered while the list is still empty, so
            // the size must be read before push_back.
            descriptor.FieldNo = static_cast<uint16_t>(definition.Fields.size() + 1);
            descriptor.FieldName.Set(field);
            descriptor.DataType = type;
            descriptor.SubType = subType;
            descriptor.DeclaredSize = size;
            definition.Fields.push_back(descriptor);
        };
        add("ID", TEngineDataType::edtInteger, 0, tarn::TEngineSubType::estAutoInc);
        add("I", TEngineDataType::edtInteger, 0);
        add("F", TEngineDataType::edtFloat, 0);
        add("D", TEngineDataType::edtDate, 0);
        add("S", TEngineDataType::edtString, kStringSize);
        add("S2", TEngineDataType::edtString, kStringSize);
        definition.Indexes[tarn::PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
        // The count is raised first and its new value is the slot, so the new index does not land
        // in the slot the old count names. Key field 5 is S.
        tarn::TIndexDescriptor& byS = definition.Indexes[++definition.IndexCount];
        byS.Name.Set("BYS");
        byS.KeyFieldNumbers[0] = 5;
        // This exclusive cursor is local, so it is gone by the time Create returns and Open makes
        // its own.
        TDataCursor creator(directory_);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(std::move(definition));
    }

    // Must come before any method that uses cursor_. The two buffers take their size from the
    // opened table, so they are set up after OpenCursor.
    void Open(const std::string& name)
    {
        cursor_ = std::make_unique<TDataCursor>(directory_);
        cursor_->SetTableName(name);
        cursor_->OpenCursor();
        row_.assign(cursor_->GetRecordSize(), 0);
        probe_.assign(cursor_->GetRecordSize(), 0);
    }
    // Leaves cursor_ null, so nothing may read or append until the next Open.
    void Close() { cursor_.reset(); }

    // The id selects the generated data and is not stored: ID is an auto-increment field. Rows
    // therefore have to be appended to a new table as 1, 2, 3 and so on for ID to match the data.
    void Append(int32_t id, int32_t rows)
    {
        const TRowData data = Generate(id, rows);
        cursor_->InitNewRecord(row_.data());
        cursor_->SetFieldValue(2, row_.data(), false, false, &data.I);
        cursor_->SetFieldValue(3, row_.data(), false, false, &data.F);
        cursor_->SetFieldValue(4, row_.data(), false, false, &data.D);
        SetString(row_, 5, data.S);
        SetString(row_, 6, data.S2);
        cursor_->AppendRecord(row_.data());
    }

    void Begin() { directory_.BeginTransaction(); }
    void Commit() { directory_.CommitTransaction(true, false); }

    // An empty name selects the primary index. The id lookups, id ranges and record-number jumps
    // need that one; SumIdsWithS needs BYS.
    void UseIndex(const std::string& name) { cursor_->SetIndexName(name); }

    // The I column of the row with the id; -1 when there is none.
    int64_t FindById(int32_t id)
    {
        cursor_->InitNewRecord(probe_.data());
        // The key goes straight into the record as a 4-byte integer at the field's offset.
        // Descriptors counts from 0, so entry 0 is field number 1, the ID.
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &id, 4);
        if (!cursor_->FindKey(false, probe_.data(), nullptr, 1, false, 0))
            return -1;
        return CurrentI();
    }

    // Sum of the ids of the rows whose S is the value.
    int64_t SumIdsWithS(const std::string& value)
    {
        cursor_->InitNewRecord(probe_.data());
        SetString(probe_, 5, value);
        // The same probe serves as lower and upper bound, which narrows the cursor to the rows
        // with exactly this S. SumRange reads into row_, so the probe stays intact meanwhile.
        cursor_->SetRange(false, probe_.data(), 1, probe_.data(), 1);
        const int64_t sum = SumRange(1);
        // Without this the range would stay on the cursor and limit the next scan or jump.
        cursor_->ResetRange();
        return sum;
    }

    // Sum of column (1 id, 2 I) over the ids from..to on the primary index.
    int64_t SumIdRange(int32_t from, int32_t to, uint16_t column)
    {
        cursor_->InitNewRecord(probe_.data());
        // Both bounds are needed in the same call, so the upper one gets a buffer of its own
        // beside probe_.
        std::vector<uint8_t> end(probe_.size(), 0);
        cursor_->InitNewRecord(end.data());
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &from, 4);
        std::memcpy(end.data() + cursor_->Descriptors[0].ValueOffset, &to, 4);
        cursor_->SetRange(false, probe_.data(), 1, end.data(), 1);
        const int64_t sum = SumRange(column);
        cursor_->ResetRange();
        return sum;
    }

    int64_t CountIdRange(int32_t from, int32_t to)
    {
        cursor_->InitNewRecord(probe_.data());
        std::vector<uint8_t> end(probe_.size(), 0);
        cursor_->InitNewRecord(end.data());
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &from, 4);
        std::memcpy(end.data() + cursor_->Descriptors[0].ValueOffset, &to, 4);
        cursor_->SetRange(false, probe_.data(), 1, end.data(), 1);
        // The count comes from the cursor while the range is set, with no record read here, so
        // this times the engine's own counting.
        const int64_t count = cursor_->GetRecordCount();
        cursor_->ResetRange();
        return count;
    }

    // The id at a 1-based position of the primary order.
    int64_t IdAtPosition(int32_t position)
    {
        // With ids running from 1 without gaps, the row at position 5 has id 5, so the answer also
        // checks that the jump landed on the right row.
        if (!cursor_->SetToRecNo(position))
            return -1;
        return CurrentId();
    }

    int64_t SumAll(uint16_t column)
    {
        cursor_->SetToBegin();
        return SumRange(column);
    }

private:
    void SetString(std::vector<uint8_t>& buffer, uint16_t field, const std::string& value)
    {
        // The buffer is zeroed and one byte longer than the field, so the text always ends in a
        // zero; a longer value is cut to 40 bytes.
        char text[kStringSize + 1] = {};
        std::memcpy(text, value.data(), std::min<size_t>(value.size(), kStringSize));
        cursor_->SetFieldValue(field, buffer.data(), false, false, text);
    }
    // Decodes from row_, so a record must have been read into it first. The 4-byte target suits
    // the integer columns ID and I, not F or the strings.
    int64_t Column(uint16_t column)
    {
        bool isNull = false;
        int32_t value = 0;
        cursor_->GetFieldValue(column, row_.data(), isNull, &value);
        return value;
    }
    int64_t CurrentI()
    {
        cursor_->GetCurRecord(row_.data(), false);
        return Column(2);
    }
    int64_t CurrentId()
    {
        cursor_->GetCurRecord(row_.data(), false);
        return Column(1);
    }
    // Rewinds first, so it covers the whole current range, or the whole table when none is set.
    // Any nonzero result of GetNextRecord ends the loop. The sum is 64-bit because 100,000 values
    // of up to 999,999 exceed 32 bits.
    int64_t SumRange(uint16_t column)
    {
        int64_t sum = 0;
        cursor_->SetToBegin();
        while (cursor_->GetNextRecord(row_.data()) == 0)
            sum += Column(column);
        return sum;
    }

    // Declaration order matters twice: session_ must exist before directory_ is taken from it, and
    // cursor_ is destroyed before the session it works in.
    tarn::TDataSession session_;
    tarn::TDataDirectory& directory_;
    std::unique_ptr<TDataCursor> cursor_;
    std::vector<uint8_t> row_, probe_;
};

// ---- SQLite -----------------------------------------------------------------------------

class TSqliteSide {
public:
    TSqliteSide(const std::string& path, const TSettings& settings)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        // DELETE selects the rollback journal. FULL makes SQLite sync to disk at the critical
        // points of a commit, while OFF hands the writes to the system without waiting.
        Exec(std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + (settings.PowerSafe ? "FULL" : "OFF") +
             ";");
        // A negative cache_size counts KiB instead of pages: 8192 KiB is 8,388,608 bytes, the same
        // number as 8 << 20 on the Tarn side.
        if (settings.BigCaches)
            Exec("PRAGMA cache_size=-8192;");
    }
    ~TSqliteSide()
    {
        // Statements go before the connection, because sqlite3_close refuses to close one that
        // still has unfinalized statements.
        for (auto& [text, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    // A copy would finalize the same statements and close the same connection a second time.
    TSqliteSide(const TSqliteSide&) = delete;
    TSqliteSide& operator=(const TSqliteSide&) = delete;

    // Mirrors the Tarn table: the same columns, an auto-increment key and one secondary index on
    // S. An identifier cannot be bound as a parameter, so the name is pasted into the SQL.
    void Create(const std::string& name)
    {
        Exec("CREATE TABLE " + name +
             "(ID INTEGER PRIMARY KEY AUTOINCREMENT, I INTEGER, F REAL, D INTEGER, S TEXT, S2 TEXT);"
             "CREATE INDEX " + name + "_BYS ON " + name + "(S);");
    }
    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is copied before it is freed, since the exception still needs the text.
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }
    // Keeps one compiled statement per SQL text, so values belong in parameters: putting them in
    // the text would compile and store a new statement each time. The object owns the result;
    // callers must not finalize it.
    sqlite3_stmt* Prepared(const std::string& sql)
    {
        for (auto& [text, statement] : statements_)
            if (text == sql) {
                // A reset rewinds the statement but keeps its old bindings, so each caller has to
                // bind every parameter again.
                sqlite3_reset(statement);
                return statement;
            }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        statements_.emplace_back(sql, statement);
        return statement;
    }

    void Append(const std::string& table, int32_t id, int32_t rows)
    {
        const TRowData data = Generate(id, rows);
        // ID is left out so that AUTOINCREMENT assigns it, as on the Tarn side. Outside a BEGIN
        // each insert commits on its own when the step completes.
        sqlite3_stmt* insert = Prepared("INSERT INTO " + table + "(I, F, D, S, S2) VALUES (?, ?, ?, ?, ?)");
        sqlite3_bind_int(insert, 1, data.I);
        sqlite3_bind_double(insert, 2, data.F);
        sqlite3_bind_int(insert, 3, data.D);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound text does not depend on
        // data, which dies with this call while the statement lives on.
        sqlite3_bind_text(insert, 4, data.S.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, data.S2.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // The first column of the query's rows, summed (-1 for no row when one
    // row is wanted).
    int64_t Sum(const std::string& sql, const std::vector<int64_t>& ints, const std::string* text = nullptr,
                bool single = false)
    {
        sqlite3_stmt* statement = Prepared(sql);
        int bind = 1;
        // The text is bound before the integers, so a query using both must have its text
        // placeholder first.
        if (text)
            sqlite3_bind_text(statement, bind++, text->c_str(), -1, SQLITE_TRANSIENT);
        for (int64_t value : ints)
            sqlite3_bind_int64(statement, bind++, value);
        int64_t sum = 0;
        bool any = false;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += sqlite3_column_int64(statement, 0);
            any = true;
        }
        // The -1 matches what FindById and IdAtPosition return for a missing row, so a miss counts
        // the same on both sides. Without single, an empty result sums to 0.
        return single && !any ? -1 : sum;
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
};

// ---- workloads --------------------------------------------------------------------------

struct TWorld {
    TWorld(int32_t rows, const TSettings& settings)
        : Rows(rows), Settings(settings), Tarn(Scratch.Path(), settings),
          Sqlite(Scratch.Path() + "/bench.db", settings)
    {
    }
    // Members are built in this order and destroyed in reverse: Scratch must exist before the
    // engines use its path, and both engines must close before the folder is deleted.
    int32_t Rows;
    TSettings Settings;
    TScratch Scratch;
    TTarnSide Tarn;
    TSqliteSide Sqlite;
};

// One side's run: its answer (rows or counts folded into one number) and
// the times of single operations, when it has them.
struct TRun {
    int64_t Answer = 0;
    // In seconds. The lookup workloads fill it; for the others it stays empty and main leaves out
    // the percentiles.
    std::vector<double> Latencies;
};

// Both functions get the same world and must fold their results into Answer the same way, because
// RunPair compares nothing else.
struct TWorkload {
    std::string Name;
    int64_t Operations;  // for throughput
    std::function<TRun(TWorld&)> Tarn;
    std::function<TRun(TWorld&)> Sqlite;
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A fixed seed gives both sides the same probes in the same order. Values run from 1 to rows, may
// repeat, and need rows above zero.
std::vector<int32_t> Probes(int32_t rows, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int32_t> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(rows)));
    return probes;
}

// The order is part of the contract. Entry 0 builds BULK, entry 1 uses its own table SINGLE, and
// the entries from 2 on read BULK. Both callers reopen BULK at index 2, so inserting a workload
// before that means changing them as well.
std::vector<TWorkload> Workloads(int32_t rows)
{
    std::vector<TWorkload> list;
    list.push_back({"bulk insert, one transaction", rows,
                    [](TWorld& w) {
                        w.Tarn.Create("BULK");
                        w.Tarn.Open("BULK");
                        w.Tarn.Begin();
                        for (int32_t id = 1; id <= w.Rows; ++id)
                            w.Tarn.Append(id, w.Rows);
                        w.Tarn.Commit();
                        // Reading the sum back yields the answer to compare. It falls inside
                        // RunPair's timing on both sides, as does creating the table.
                        TRun run{w.Tarn.SumAll(2), {}};
                        w.Tarn.Close();
                        return run;
                    },
                    [](TWorld& w) {
                        w.Sqlite.Create("BULK");
                        w.Sqlite.Exec("BEGIN");
                        for (int32_t id = 1; id <= w.Rows; ++id)
                            w.Sqlite.Append("BULK", id, w.Rows);
                        w.Sqlite.Exec("COMMIT");
                        return TRun{w.Sqlite.Sum("SELECT I FROM BULK", {}), {}};
                    }});
    list.push_back({"insert, a commit per row (1,000 rows)", kAutocommitRows,
                    [](TWorld& w) {
                        w.Tarn.Create("SINGLE");
                        w.Tarn.Open("SINGLE");
                        // No transaction is begun here, so each append stands on its own, matching
                        // SQLite's commit per statement.
                        for (int32_t id = 1; id <= kAutocommitRows; ++id)
                            w.Tarn.Append(id, w.Rows);
                        TRun run{w.Tarn.SumAll(2), {}};
                        w.Tarn.Close();
                        return run;
                    },
                    [](TWorld& w) {
                        w.Sqlite.Create("SINGLE");
                        for (int32_t id = 1; id <= kAutocommitRows; ++id)
                            w.Sqlite.Append("SINGLE", id, w.Rows);
                        return TRun{w.Sqlite.Sum("SELECT I FROM SINGLE", {}), {}};
                    }});
    // Builds the primary and the secondary variant from one body. The inner lambdas capture the
    // flag by value because they run long after this call has returned.
    const auto lookups = [](bool primary) {
        return TWorkload{
            primary ? "1,000 lookups on the primary key" : "1,000 lookups on the secondary key", kLookups,
            [primary](TWorld& w) {
                TRun run;
                w.Tarn.UseIndex(primary ? "" : "BYS");
                for (int32_t id : Probes(w.Rows, kLookups, 7)) {
                    const auto start = Clock::now();
                    // The searched string is generated inside the timed span here and in the
                    // SQLite version, so both carry the same extra cost.
                    run.Answer += primary ? w.Tarn.FindById(id) : w.Tarn.SumIdsWithS(Generate(id, w.Rows).S);
                    run.Latencies.push_back(Since(start));
                }
                // Back to the primary index, which the range scans, the count and the jumps after
                // this rely on.
                w.Tarn.UseIndex("");
                return run;
            },
            [primary](TWorld& w) {
                TRun run;
                for (int32_t id : Probes(w.Rows, kLookups, 7)) {
                    const auto start = Clock::now();
                    if (primary) {
                        run.Answer += w.Sqlite.Sum("SELECT I FROM BULK WHERE ID = ?", {id}, nullptr, true);
                    } else {
                        const std::string s = Generate(id, w.Rows).S;
                        run.Answer += w.Sqlite.Sum("SELECT ID FROM BULK WHERE S = ?", {}, &s);
                    }
                    run.Latencies.push_back(Since(start));
                }
                return run;
            }};
    };
    list.push_back(lookups(true));
    list.push_back(lookups(false));
    for (double percent : {0.1, 1.0, 10.0, 50.0}) {
        // Rounded down but at least one row. Both ends of the range are included, hence the minus
        // one: 1% of 100,000 rows is 1,000 rows, ids 25000 to 25999.
        const auto length = std::max<int32_t>(1, static_cast<int32_t>(rows * percent / 100));
        const int32_t from = rows / 4, to = from + length - 1;
        char name[64];
        std::snprintf(name, sizeof name, "range scan %g%%", percent);
        list.push_back({name, length, [=](TWorld& w) { return TRun{w.Tarn.SumIdRange(from, to, 2), {}}; },
                        [=](TWorld& w) {
                            return TRun{w.Sqlite.Sum("SELECT I FROM BULK WHERE ID BETWEEN ? AND ?", {from, to}), {}};
                        }});
    }
    {
        // Both ends count here too, so the range holds rows / 10 + 1 ids: with 10,000 rows 3333 to
        // 4333, which is 1,001.
        const int32_t from = rows / 3, to = from + rows / 10;
        list.push_back({"count of a 10% range", 1, [=](TWorld& w) { return TRun{w.Tarn.CountIdRange(from, to), {}}; },
                        [=](TWorld& w) {
                            return TRun{w.Sqlite.Sum("SELECT COUNT(*) FROM BULK WHERE ID BETWEEN ? AND ?", {from, to}),
                                        {}};
                        }});
    }
    list.push_back({"1,000 jumps to a record number", kLookups,
                    [](TWorld& w) {
                        TRun run;
                        for (int32_t position : Probes(w.Rows, kLookups, 11))
                            run.Answer += w.Tarn.IdAtPosition(position);
                        return run;
                    },
                    [](TWorld& w) {
                        TRun run;
                        // OFFSET is the number of rows to skip, so the 1-based position 5 becomes
                        // 4. SQLite steps over the skipped rows, so its cost grows with the
                        // position.
                        for (int32_t position : Probes(w.Rows, kLookups, 11))
                            run.Answer += w.Sqlite.Sum("SELECT ID FROM BULK ORDER BY ID LIMIT 1 OFFSET ?",
                                                       {position - 1}, nullptr, true);
                        return run;
                    }});
    list.push_back({"full scan in key order", rows, [](TWorld& w) { return TRun{w.Tarn.SumAll(2), {}}; },
                    [](TWorld& w) { return TRun{w.Sqlite.Sum("SELECT I FROM BULK ORDER BY ID", {}), {}}; }});
    return list;
}

// Takes the values by copy because it sorts them and the caller's list should keep its order.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Picks an existing value without interpolating: for 1,000 values, 0.5 gives index 500 and
    // 0.99 gives 990. The minimum keeps a fraction of 1 inside the list.
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

struct TResult {
    std::string Settings, Workload;
    double TarnSeconds = 0, SqliteSeconds = 0;
    TRun TarnRun, SqliteRun;
    bool Equal = true;
};

// Filled by the benchmark bodies in the order they run and read by main once they have finished.
std::vector<TResult>& Results()
{
    static std::vector<TResult> results;
    return results;
}

// Runs one workload on both sides, checking their answers; the bulk
// insert runs first in every world and builds the table the rest read.
TResult RunPair(TWorld& world, const TWorkload& workload)
{
    TResult result;
    result.Settings = world.Settings.Label();
    result.Workload = workload.Name;
    auto start = Clock::now();
    result.TarnRun = workload.Tarn(world);
    result.TarnSeconds = Since(start);
    start = Clock::now();
    result.SqliteRun = workload.Sqlite(world);
    result.SqliteSeconds = Since(start);
    result.Equal = result.TarnRun.Answer == result.SqliteRun.Answer;
    return result;
}

// Both insert workloads close their Tarn cursor, so the reading ones need this first. It is called
// outside RunPair, which keeps the opening out of the measured times.
void OpenBulk(TWorld& world)
{
    world.Tarn.Open("BULK");
}

int RunCheck()
{
    int failures = 0;
    for (bool powerSafe : {false, true}) {
        TSettings settings{powerSafe, false};
        // A new world per durability setting, destroyed at the end of the pass. The row count is
        // fixed here, so --rows has no effect on a check.
        TWorld world(10000, settings);
        const std::vector<TWorkload> workloads = Workloads(world.Rows);
        for (size_t i = 0; i < workloads.size(); ++i) {
            if (i == 2)
                OpenBulk(world);
            const TResult result = RunPair(world, workloads[i]);
            std::printf("%-14s %-40s Tarn %lld  SQLite %lld  %s\n", result.Settings.c_str(),
                        result.Workload.c_str(), static_cast<long long>(result.TarnRun.Answer),
                        static_cast<long long>(result.SqliteRun.Answer), result.Equal ? "equal" : "DIFFERENT");
            failures += result.Equal ? 0 : 1;
        }
    }
    std::printf("%s\n", failures == 0 ? "all workloads agree" : "some workloads differ");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int32_t rows = 100000;
    bool check = false;
    std::vector<char*> rest;
    // Starts at 0 so the program name stays first in rest, where the benchmark library expects it.
    // Arguments not handled here are passed on to that library.
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--check")
            check = true;
        else if (argument.rfind("--rows=", 0) == 0)
            rows = std::stoi(argument.substr(7));
        else
            rest.push_back(argv[i]);
    }
    // Comes before the first TWorld in either mode, since building a world opens a Tarn session.
    tarn::StartEngine();
    if (check)
        return RunCheck();
    int restCount = static_cast<int>(rest.size());
    // The library may remove the flags it recognizes and lower the count. A filter on benchmark
    // names must keep a world's bulk insert and its first lookup, which create and open the table
    // for the rest.
    benchmark::Initialize(&restCount, rest.data());
    // Each setting gets its world; its bulk insert builds the table the
    // later workloads of that world read, so they run in order, once each.
    for (bool powerSafe : {false, true}) {
        for (bool bigCaches : {false, true}) {
            const TSettings settings{powerSafe, bigCaches};
            // The benchmarks run after this loop has ended, so their lambdas share ownership of
            // the world. All four worlds therefore exist before the first benchmark starts.
            auto world = std::make_shared<TWorld>(rows, settings);
            const std::vector<TWorkload> workloads = Workloads(rows);
            for (size_t i = 0; i < workloads.size(); ++i) {
                // Copied for the capture, because the list dies at the end of this pass.
                const TWorkload workload = workloads[i];
                benchmark::RegisterBenchmark(
                    (settings.Label() + "/" + workload.Name).c_str(),
                    [world, workload, i](benchmark::State& state) {
                        // The body runs once because of Iterations(1) below. A second pass of an
                        // insert workload would fail on creating a table that already exists.
                        for (auto _ : state) {
                            if (i == 2)
                                OpenBulk(*world);
                            TResult result = RunPair(*world, workload);
                            // This marks the benchmark as failed, but the body goes on, so the
                            // result is still recorded and main can turn it into the exit status.
                            if (!result.Equal)
                                state.SkipWithError("Tarn and SQLite answer differently");
                            const auto ops = static_cast<double>(workload.Operations);
                            state.counters["tarn_ms"] = result.TarnSeconds * 1000;
                            state.counters["sqlite_ms"] = result.SqliteSeconds * 1000;
                            state.counters["tarn_ops_s"] = ops / result.TarnSeconds;
                            state.counters["sqlite_ops_s"] = ops / result.SqliteSeconds;
                            // Time over time, inverted so that higher favours Tarn: 20 ms for
                            // SQLite against 10 ms for Tarn gives 2.0.
                            state.counters["ratio"] = result.SqliteSeconds / result.TarnSeconds;
                            if (!result.TarnRun.Latencies.empty()) {
                                state.counters["tarn_p50_us"] = Percentile(result.TarnRun.Latencies, 0.5) * 1e6;
                                state.counters["tarn_p99_us"] = Percentile(result.TarnRun.Latencies, 0.99) * 1e6;
                                state.counters["sqlite_p50_us"] = Percentile(result.SqliteRun.Latencies, 0.5) * 1e6;
                                state.counters["sqlite_p99_us"] = Percentile(result.SqliteRun.Latencies, 0.99) * 1e6;
                            }
                            // Must stay last, since the move empties the result the counters above
                            // read from.
                            Results().push_back(std::move(result));
                        }
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = 0;
    std::printf("\n%d rows. Ratio = Tarn throughput / SQLite throughput (1.0 or more: Tarn as fast or faster).\n",
                rows);
    std::string settings;
    for (const TResult& result : Results()) {
        // Results arrive grouped by setting, so a change of label is enough to start a new
        // heading.
        if (result.Settings != settings) {
            settings = result.Settings;
            std::printf("\n%s: %s\n", settings.c_str(),
                        TSettings{settings.rfind("power", 0) == 0, false}.Durability().c_str());
        }
        std::printf("  %-40s Tarn %11.3f ms  SQLite %11.3f ms  ratio %8.3f%s\n", result.Workload.c_str(),
                    result.TarnSeconds * 1000, result.SqliteSeconds * 1000,
                    result.SqliteSeconds / result.TarnSeconds, result.Equal ? "" : "  (answers differ)");
        // One differing answer makes the whole run exit with 1, after the remaining results have
        // been printed.
        if (!result.Equal)
            status = 1;
    }
    return status;
}
