// SQLite's side of the comparison: one connection with the matched journal,
// synchronous and cache settings, and its prepared statements.
#pragma once

#include "BenchData.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarnbench {

// Owns the connection and the statements prepared on it. Queries and inserts go through Prepared,
// which compiles each SQL text once and hands the same statement back later, so repeated
// operations do not pay for parsing. SQLite errors raised while opening, preparing, inserting or
// executing surface as std::runtime_error. Copying is disabled because a copy would finalize and
// close the same handles twice.
class TSqliteSide {
public:
    TSqliteSide(const std::string& path, const TSettings& settings)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        // Beside a writer, readers wait for its commits instead of failing.
        sqlite3_busy_timeout(db_, 60000);
        Exec(std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + (settings.PowerSafe ? "FULL" : "OFF") +
             ";");
        // A negative cache_size is a size in KiB rather than a number of pages: 67,108,864 bytes
        // become -65536, which is 64 MiB.
        Exec("PRAGMA cache_size=-" + std::to_string(settings.CacheBytes / 1024) + ";");
        // The engine's filters compare text by its bytes; so does LIKE here,
        // which also lets a prefix pattern use the index.
        Exec("PRAGMA case_sensitive_like=ON;");
    }
    ~TSqliteSide()
    {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY and leaves
        // the connection open while a prepared statement remains.
        for (auto& [text, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    TSqliteSide(const TSqliteSide&) = delete;
    TSqliteSide& operator=(const TSqliteSide&) = delete;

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
            // The message is SQLite's own allocation, so it is copied before it is freed and the
            // exception carries the copy.
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }
    // The class keeps ownership of the returned statement, so callers must not finalize it. A
    // reset keeps earlier bindings, so callers bind every parameter again before stepping. The
    // search compares the whole SQL text: a different table name means a separate statement.
    sqlite3_stmt* Prepared(const std::string& sql)
    {
        for (auto& [text, statement] : statements_)
            if (text == sql) {
                sqlite3_reset(statement);
                return statement;
            }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        statements_.emplace_back(sql, statement);
        return statement;
    }

    // The id is not inserted; it only chooses the generated data. AUTOINCREMENT numbers the rows,
    // so a fresh table must be filled in id order from 1 for ids and data to correspond.
    void Append(const std::string& table, int32_t id, int32_t rows)
    {
        const TRowData data = Generate(id, rows);
        sqlite3_stmt* insert = Prepared("INSERT INTO " + table + "(I, F, D, S, S2) VALUES (?, ?, ?, ?, ?)");
        sqlite3_bind_int(insert, 1, data.I);
        sqlite3_bind_double(insert, 2, data.F);
        sqlite3_bind_int(insert, 3, data.D);
        sqlite3_bind_text(insert, 4, data.S.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, data.S2.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    void AppendMemo(const std::string& table, int32_t id)
    {
        const std::string text = Memo(id);
        sqlite3_stmt* insert = Prepared("INSERT INTO " + table + "(NOTE) VALUES (?)");
        // SQLITE_STATIC spares a copy of the memo. It requires the text to stay alive through the
        // step below, which the local string does; the next call binds a new text before stepping
        // again.
        sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // The memo digests of the query's rows (its first column), summed; -1
    // for no row.
    int64_t SumMemoDigests(const std::string& sql, const std::vector<int64_t>& ints)
    {
        sqlite3_stmt* statement = Prepared(sql);
        int bind = 1;
        for (int64_t value : ints)
            sqlite3_bind_int64(statement, bind++, value);
        int64_t sum = 0;
        bool any = false;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The bytes are taken as stored and the length is asked for afterwards. The pointer is
            // valid only until the next step, so the digest is computed within the loop.
            const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            sum += MemoDigest(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            any = true;
        }
        return any ? sum : -1;
    }

    // The first column of the query's rows, summed (-1 for no row when one
    // row is wanted).
    int64_t Sum(const std::string& sql, const std::vector<int64_t>& ints, const std::string* text = nullptr,
                bool single = false)
    {
        sqlite3_stmt* statement = Prepared(sql);
        int bind = 1;
        // The text, when given, takes the first parameter and the integers follow: with a text and
        // {5, 9}, the text is parameter 1, 5 is parameter 2 and 9 is parameter 3.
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
        // Without `single`, no rows sum to 0. With it they give -1, the same answer the engine's
        // FindById and IdAtPosition give for a missing row.
        return single && !any ? -1 : sum;
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
};

} // namespace tarnbench
