// Helpers of the evaluation tests: a cursor double over an in-memory record
// list (binder, value provider, full-text and auto-increment answers), a
// statement double with sub-select queries and extra source tables, and
// shortcuts that run a filter text or an expression through parse, check,
// preparation and evaluation.
#pragma once

#include "isam/base/CursorServices.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/ExpParser.h"
#include "isam/base/ExpToken.h"
#include "isam/base/TypeChecker.h"
#include "isam/sql/QueryInterfaces.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarn::test::eval {

struct FakeField {
    std::string Name;
    TEngineDataType Type;
    TEngineSubType SubType;
    int32_t Size;
    uint8_t Scale;
};

// A field value in its storage form; no bytes means NULL.
using FakeCell = std::optional<std::vector<uint8_t>>;

FakeCell TextCell(const std::string& text);
FakeCell IntCell(int32_t value);
FakeCell SmallCell(int16_t value);
FakeCell WordCell(uint16_t value);
FakeCell LargeCell(int64_t value);
FakeCell FloatCell(double value);
FakeCell BoolCell(bool value);
FakeCell BcdCell(const std::string& decimalText, uint8_t scale);
FakeCell DateCell(const std::string& isoDate);
FakeCell TimeCell(const std::string& time);
FakeCell StampCell(const std::string& timestamp);

class FakeCursor : public TCursorServices {
public:
    std::vector<FakeField> Fields;
    std::vector<std::vector<FakeCell>> Records;
    int32_t LastAutoInc = 0;
    int32_t RecordCount = 0;
    // Column names in the order the provider was asked for them.
    std::vector<std::string> ColumnsRead;

    int32_t GetLastAutoIncValue() override { return LastAutoInc; }
    int32_t GetRecordCount() override { return RecordCount; }
    // Words are runs of letters and digits, compared ignoring case.
    bool MatchText(uint16_t fieldNo, const char* search, size_t searchLength, const char* text,
                   size_t textLength) override;
    int32_t CountTextOccurrences(uint16_t fieldNo, const char* search, size_t searchLength, const char* text,
                                 size_t textLength) override;
    bool BindFilterColumn(TExpToken& node) override;
    void GetFilterColumnValue(const void* record, TExpToken& node) override;
    void GetComputedColumnValue(const void* record, TExpToken& node) override { GetFilterColumnValue(record, node); }
};

// The table the filter tests run on: Name, City, Active, Qty, Price, Amount
// (BCD, 2 places), Born (date), At (time), Stamp, Notes (memo), Small,
// Big (largeint), Units (word); six records, each named by its Name or, where
// Name is NULL, by "#" and its position.
FakeCursor& ItemsTable();
std::string RecordLabel(const FakeCursor& cursor, size_t index);

struct FilterOptions {
    bool CaseInsensitive = false;
    bool NoPartialCompare = false;
    bool Prepared = true; // false: the checked tree evaluated as it is
    uint16_t Language = 0;
};

// Labels of the records that pass the filter text, joined by ",".
std::string PassingRecords(FakeCursor& cursor, const std::string& text, const FilterOptions& options = {});

// Parses and checks a filter text as the storage layer does; the caller
// frees the tree.
TExpToken* CheckedFilter(FakeCursor& cursor, const std::string& text);

// The extra text of the engine error the action raises, "" when none.
template <typename Action>
std::string EngineErrorText(Action action, int* code = nullptr)
{
    try {
        action();
    } catch (const ETarnEngineError& error) {
        if (code)
            *code = error.ErrorCode;
        return error.ErrorExtra;
    }
    return "";
}

// A value in a compact form: NULL, int:5, float:2.5, bcd:12.34, bool:1,
// str:'abc', memo:'abc', date:2004-03-07, time:10:30, stamp:2004-03-07 10:30.
std::string RenderValue(const TExpToken& node);

// Parses text as an SQL select-list expression (aggregates allowed), checks
// it without the Boolean rewrite, binding columns of the cursor, and
// evaluates it for one record (-1: no record and no provider).
std::string EvaluateText(FakeCursor& cursor, const std::string& text, int record = 0);

// The statement double: "?" parameters and sub-selects as the SQL engine
// registers them, a sub-select query whose result is a fixed list of
// integers, and extra source tables for LASTAUTOINC.
class FakeStatement;

class FakeSubQuery : public TDataQuery {
public:
    explicit FakeSubQuery(FakeStatement& statement) : Statement(statement) {}
    void ParseStatement(int subQuery, int reserved, TDataQuery* query) override;
    int32_t ResultFieldCount() const override { return FieldCount; }
    bool BindColumnToken(TExpToken& node) override;
    void ApplyFilterCondition(const TExpToken& condition) override;
    TCursorServices* ResultCursor() override { return &Result; }

    FakeStatement& Statement;
    int32_t FieldCount = 1;
    bool Bindable = true;
    std::vector<int32_t> Values;
    std::vector<int32_t> ConditionValues; // the outer value of each call
    FakeCursor Result;
};

class FakeSourceTable : public TSourceTable {
public:
    void SetTableName(const std::string& tableName) override { Name = tableName; }
    TCursorServices* Cursor() override { return &TableCursor; }
    std::string Name;
    FakeCursor TableCursor;
};

class FakeStatement : public TQueryStatement {
public:
    FakeStatement() : Parser(this) {}
    std::unique_ptr<TDataQuery> CreateQuery() override;
    void AddQuery(std::unique_ptr<TDataQuery> query) override { Queries.push_back(std::move(query)); }
    void AddParameter(TExpToken* node) override { Parameters.push_back(node); }
    TSourceTable* CreateExtraSourceTable(const std::string& tableName) override;

    TExpressionParser Parser;
    std::vector<std::unique_ptr<TDataQuery>> Queries;
    std::vector<TExpToken*> Parameters;
    std::vector<std::unique_ptr<FakeSourceTable>> ExtraTables;
    // Auto-increment values the extra tables answer, by table name.
    std::map<std::string, int32_t> AutoIncByTable;
    // What every new sub-query returns and how many columns it has.
    std::vector<int32_t> SubQueryValues;
    int32_t SubQueryFieldCount = 1;
    bool SubQueryBindable = true;
    FakeCursor* SourceCursor = nullptr; // binder and provider of columns
};

// Parses, checks (code 11949, "WHERE or JOIN clause", no Boolean rewrite)
// and evaluates an SQL condition with the statement as owner.
std::string EvaluateSql(FakeStatement& statement, const std::string& text, int record = 0);

} // namespace tarn::test::eval

