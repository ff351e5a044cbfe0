// An Access database file read through libmdb and libmdbsql, both loaded by
// their sonames on first use: the object catalog (tables with their flags,
// stored queries), a table's typed rows, a stored query's SQL text and, where
// the SQL library can run it, the query's rows.
#pragma once

#include "platform/sys/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

// The catalog's flag bits that mark a system object.
constexpr uint32_t MdbSystemObject = 0x80000002u;

struct TMdbObject {
    std::string Name;
    uint32_t Flags = 0;
    uint32_t Id = 0;
};

// A field typed by the DAO type numbers (1 Boolean .. 12 Memo, 15 GUID,
// 20 Decimal); Size is a text's length in characters, else the stored size.
struct TMdbField {
    std::string Name;
    int Type = 10;
    int Size = 0;
};

struct TMdbRows {
    std::vector<TMdbField> Fields;
    std::vector<std::vector<sys::Variant>> Rows;
};

// A table read row by row on a handle of its own: cursors on one file never
// share the library's page buffer. It does not depend on its database
// object's lifetime.
class TMdbTableCursor {
public:
    ~TMdbTableCursor();
    TMdbTableCursor(const TMdbTableCursor&) = delete;
    TMdbTableCursor& operator=(const TMdbTableCursor&) = delete;

    const std::vector<TMdbField>& Fields() const { return fields_; }
    // The row count the table's definition keeps.
    int RowCount() const { return rowCount_; }
    // The next row's values; false after the last row.
    bool Fetch(std::vector<sys::Variant>& row);
    // Back before the first row.
    void Rewind();

private:
    friend class TMdbDatabase;
    struct State;
    TMdbTableCursor(std::unique_ptr<State> state, std::vector<TMdbField> fields, int rowCount);

    std::unique_ptr<State> state_;
    std::vector<TMdbField> fields_;
    int rowCount_ = 0;
};

class TMdbDatabase {
public:
    // Opens the file and reads its catalog; raises EOleError with the cause
    // (library missing, file missing, not a readable database).
    explicit TMdbDatabase(const std::string& file);
    ~TMdbDatabase();
    TMdbDatabase(const TMdbDatabase&) = delete;
    TMdbDatabase& operator=(const TMdbDatabase&) = delete;

    // Every table, system ones included, in catalog order.
    const std::vector<TMdbObject>& Tables() const { return tables_; }
    const std::vector<TMdbObject>& Queries() const { return queries_; }

    // Select, crosstab, union and pass-through queries return records;
    // action and data-definition queries do not.
    static bool ReturnsRecords(const TMdbObject& query);

    // Raises when the name is no table of the catalog.
    std::unique_ptr<TMdbTableCursor> OpenTable(const std::string& name);
    TMdbRows ReadTable(const std::string& name);
    // The stored query's SQL as rebuilt from the query catalog.
    std::string QueryText(const std::string& name);
    // The stored query's rows through the SQL library; raises with the SQL
    // library's cause when it cannot run the query.
    TMdbRows RunQuery(const std::string& name);
    // A SELECT statement through the SQL library (read-only: the library
    // only selects); raises with the library's cause when it cannot run it.
    TMdbRows RunSql(const std::string& text);

private:
    struct Handle;
    std::string file_;
    std::unique_ptr<Handle> handle_;
    std::vector<TMdbObject> tables_, queries_;
};

} // namespace tavix::importer
