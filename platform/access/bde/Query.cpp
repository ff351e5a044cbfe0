// The query dataset: classify, then run once; result columns typed by the
// values they hold (local SQL hands every value over as text).

#include "platform/access/bde/Query.h"

#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tavix::access::bde {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

constexpr const char* SNoResult = "The statement returns no result set";

bool IsInteger(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return *end == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

bool IsNumber(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == 0;
}

} // namespace

TQuery::TQuery(TDatabase& database) : database_(database)
{
    SetReadOnly(true);
}

TQuery::~TQuery()
{
    try {
        Close();
    } catch (...) {
        // A query that fails while closing dies with its owner.
    }
}

void TQuery::SetSQL(const std::string& text)
{
    Close();
    sql_ = text;
}

void TQuery::InternalOpen()
{
    // A fresh runner each time: the folder's tables as they are now.
    TStatementRunner runner(database_);
    runner.SQL = sql_;
    if (!runner.ReturnsRows())
        tavix::db::DatabaseError(SNoResult, Name());
    const TLocalSqlResult& result = runner.Open();
    DiscardRows();
    FieldDefs().Clear();
    const size_t columns = result.Columns.size();
    std::vector<TFieldType> types(columns, TFieldType::ftInteger);
    std::vector<int> sizes(columns, 1);
    for (size_t c = 0; c < columns; ++c) {
        bool any = false;
        for (const auto& row : result.Rows) {
            if (!row[c])
                continue;
            any = true;
            sizes[c] = std::max(sizes[c], int(row[c]->size()));
            if (types[c] == TFieldType::ftInteger && !IsInteger(*row[c]))
                types[c] = TFieldType::ftFloat;
            if (types[c] == TFieldType::ftFloat && !IsNumber(*row[c]))
                types[c] = TFieldType::ftString;
        }
        if (!any)
            types[c] = TFieldType::ftString;
        // Result columns may share a name ("A", "A"); the framework's fields may not.
        std::string name = result.Columns[c].empty() ? "COLUMN" + std::to_string(c + 1) : result.Columns[c];
        for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n)
            name = result.Columns[c] + "_" + std::to_string(n);
        FieldDefs().Add(name, types[c], types[c] == TFieldType::ftString ? sizes[c] : 0);
    }
    TCachedDataSet::InternalOpen();
    for (const auto& row : result.Rows) {
        std::vector<Variant> values;
        for (size_t c = 0; c < columns; ++c) {
            if (!row[c])
                values.push_back(Variant::Null());
            else if (types[c] == TFieldType::ftInteger)
                values.push_back(Variant::FromInteger(int32_t(std::strtol(row[c]->c_str(), nullptr, 10))));
            else if (types[c] == TFieldType::ftFloat)
                values.push_back(Variant::FromDouble(std::strtod(row[c]->c_str(), nullptr)));
            else
                values.push_back(Variant(*row[c]));
        }
        AppendFetchedRow(values);
    }
    rowsAffected_ = -1;
}

int TQuery::ExecSQL()
{
    CheckInactive();
    TStatementRunner runner(database_);
    runner.SQL = sql_;
    rowsAffected_ = runner.ExecSQL();
    return rowsAffected_;
}

} // namespace tavix::access::bde
