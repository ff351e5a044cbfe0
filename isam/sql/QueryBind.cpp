// Binding a parsed SELECT: the source tables are opened, "*" expanded, every
// result column typed, named and tied to its table, the clauses checked
// against each other, and the callbacks through which the expression engine
// reaches column values handed over with the query as their owner.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ExpTypeClasses.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/StringUtils.h"
#include "isam/base/TypeChecker.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/FieldTypes.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SqlParser.h"
#include "isam/sql/SubSelectValues.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

// Checked once "*" has been expanded, and again for the columns of ORDER BY, GROUP BY and
// DISTINCT. The message in CheckClauseColumnCount spells the number out, so the two have to change
// together.
constexpr size_t MaxResultColumns = 1024;
// A longer name keeps its last 30 characters, the suffix that tells equal names apart included.
constexpr size_t MaxResultNameLength = 30;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

[[noreturn]] void RaiseInvalidColumn(const std::string& column, const std::string& table, const std::string& clause)
{
    RaiseSqlError("Invalid column name " + Quoted(column) + " or table correlation name " + Quoted(table) +
                  " specified in " + clause);
}

// The last n characters.
std::string LastChars(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

// The select list's argument is bound, HAVING's not yet: a column matches
// by name, with the correlation name only where HAVING gives one.
bool SameAggregateArgument(const TExpToken* bound, const TExpToken* written)
{
    // COUNT(*) is matched here too, its argument being a column named "*". A bound column carries
    // its table's correlation name, so HAVING SUM(o.Amount) meets a SUM(Amount) whose column was
    // found in the table called o.
    if (bound && written && bound->Kind == xkColumn && written->Kind == xkColumn)
        return SameAsciiText(bound->ColumnName, written->ColumnName) &&
               (written->TableName.empty() || SameAsciiText(bound->TableName, written->TableName));
    return ExpressionTreesEqual(bound, written);
}

[[noreturn]] void RaiseInvalidColumnNumber(int16_t number, const std::string& clause)
{
    RaiseSqlError("Invalid column number " + Quoted(std::to_string(number)) + " specified in " + clause);
}

void CheckClauseColumnCount(size_t count, const std::string& clause)
{
    if (count > MaxResultColumns)
        RaiseSqlError("Maximum number of columns (1024) in " + clause + " exceeded");
}

// An ORDER BY or GROUP BY item numbered by the select list.
const TResultField& NumberClauseColumn(const TDataQuery& query, TGroupByField& item, const std::string& clause)
{
    // Aggregates are left out of the match by column name: ORDER BY Amount does not find
    // SUM(Amount) through its argument, though the name that result column bears still finds it.
    const TResultField& field = query.ClauseColumn(item, clause, false);
    // An item given by name is from here on known by its position, as one given by number already
    // is.
    item.ColumnNumber = field.ResultNumber;
    return field;
}

// Gives the node a bound column's number, table and type.
void SetColumnType(TExpToken& node, uint16_t fieldNo, const std::string& tableName, TEngineDataType type,
                   TEngineSubType subType, int32_t size, uint8_t scale)
{
    node.FieldNo = fieldNo;
    node.TableName = tableName;
    node.DataType = type;
    node.SubType = subType;
    node.SetValueSize(size);
    node.Scale = scale;
}

} // namespace

// Returns the query's table of that name, adding it where there is none yet. A new table has no
// cursor until OpenAutoIncTables gives it one, and it stays out of SourceTables, so column names
// are not looked up in it. The query owns it; the pointer holds while the list grows, as the list
// keeps pointers and not the tables themselves.
TSourceTable* TDataQuery::AddFunctionTable(const std::string& tableName)
{
    // Every type check of the tree asks again: one table per name.
    for (const auto& existing : FunctionTables)
        if (SameAsciiText(existing->TableName, tableName) || SameAsciiText(existing->CorrelationName, tableName))
            return existing.get();
    auto table = std::make_unique<TSourceTable>(this);
    table->SetTableName(tableName);
    FunctionTables.push_back(std::move(table));
    return FunctionTables.back().get();
}

// A query that belongs to no statement counts as its own master.
bool TDataQuery::IsMaster() const { return !Statement || Statement->MasterQuery() == this; }

// Has to run before any column is bound, since BindSourceColumn and ExpandAllColumns read the
// field descriptors through the cursors opened here. A table that already has its cursor keeps it,
// but its join level is set anew.
void TDataQuery::OpenSourceTables()
{
    for (size_t i = 0; i < SourceTables.size(); ++i) {
        TSourceTable& table = *SourceTables[i];
        // Levels count from 1 in the order of the list: the first table is at level 1.
        table.JoinLevel = static_cast<uint16_t>(i + 1);
        if (!table.DataCursor)
            table.OpenCursor(RequestLive);
        if (i == 0) {
            // The first table lends the query its language and sort order unless these were given.
            // FindSubSelectValue later converts its probe by the same two settings.
            if (!LanguageGiven)
                LanguageId = table.DataCursor->GetLanguageId();
            if (!SortGiven)
                SortId = table.DataCursor->GetSortId();
        }
    }
}

// Can be called again after further tables were added: those already open are passed over. These
// cursors are never asked for as live, whatever the query itself requests.
void TDataQuery::OpenAutoIncTables()
{
    for (auto& table : FunctionTables)
        if (!table->DataCursor)
            table->OpenCursor(false);
}

// An empty name stands for the first table, and gives nullptr where the query has no tables.
// Otherwise the correlation name alone decides, compared without regard to ASCII case.
TSourceTable* TDataQuery::FindSourceTable(const std::string& correlationName) const
{
    if (correlationName.empty())
        return SourceTables.empty() ? nullptr : SourceTables.front().get();
    for (const auto& table : SourceTables)
        if (SameAsciiText(table->CorrelationName, correlationName))
            return table.get();
    return nullptr;
}

// Finds the table that a possibly qualified column belongs to. With an empty column name or "*"
// just the table is looked up and fieldNo stays as the caller set it, so callers start it at 0 and
// read 0 as "no column".
TSourceTable* TDataQuery::FindSourceColumn(const std::string& correlationName, const std::string& columnName,
                                           uint16_t& fieldNo) const
{
    const bool realColumn = !columnName.empty() && columnName != "*";
    if (!correlationName.empty()) {
        TSourceTable* table = FindSourceTable(correlationName);
        if (!table)
            return nullptr;
        if (realColumn) {
            fieldNo = table->GetFieldNumber(columnName);
            if (fieldNo == 0)
                return nullptr;
        }
        return table;
    }
    // An unqualified name goes to the earliest table in the list that has such a field; later
    // tables with the same field name are not looked at.
    if (realColumn) {
        for (const auto& table : SourceTables)
            if (const uint16_t number = table->GetFieldNumber(columnName)) {
                fieldNo = number;
                return table.get();
            }
        return nullptr;
    }
    return FindSourceTable(std::string());
}

// The first match in select list order wins, and resultNumber is written on a match alone. For
// SUM(Amount) named Total, "Total" finds the column whatever includeAggregates says, while
// "Amount" finds it only when that is true.
TResultField* TDataQuery::FindResultField(bool includeAggregates, const std::string& columnName,
                                          int16_t& resultNumber, const std::string& correlationName) const
{
    for (const auto& field : ResultFields) {
        const bool byColumn = includeAggregates || field->Aggregate == TAggregateKind::akNone;
        bool match = false;
        // With a correlation name the source column's name decides and result names are not
        // consulted, since a result name belongs to no table.
        if (!correlationName.empty()) {
            match = byColumn && SameAsciiText(field->TableName, correlationName) &&
                    SameAsciiText(field->ColumnName, columnName);
        } else {
            match = (byColumn && !field->IsExpression && SameAsciiText(field->ColumnName, columnName)) ||
                    SameAsciiText(field->ResultName, columnName);
        }
        if (match) {
            resultNumber = field->ResultNumber;
            return field.get();
        }
    }
    return nullptr;
}

// Binders and value providers.

bool TDataQuery::BindSourceColumn(TExpressionOwner* owner, TExpToken& node)
{
    // The owner is the query that handed itself to CheckExpressionTypes together with this
    // callback, which is what makes the cast valid.
    auto* query = static_cast<TDataQuery*>(owner);
    uint16_t fieldNo = 0;
    TSourceTable* table = query->FindSourceColumn(node.TableName, node.ColumnName, fieldNo);
    // An empty column name or "*" may find a table but leaves the number at 0, and such a node
    // cannot be bound.
    if (!table || fieldNo == 0)
        return false;
    const TFieldDescriptor field = table->DataCursor->TableField(fieldNo);
    // The node's table name becomes the correlation name even where the text had none, so
    // comparisons made after binding can rely on it.
    node.SourceTable = table;
    SetColumnType(node, fieldNo, table->CorrelationName, field.DataType, field.SubType, field.StoredSize,
                  field.StoredScale);
    return true;
}

// Binds a node to a column of the result instead of a source table, aggregates included. The
// node's field number becomes the result number, which GetResultColumnValue uses as a field number
// of the result table: the fields of that table must stand in the order of ResultFields.
bool TDataQuery::BindResultColumn(TExpressionOwner* owner, TExpToken& node)
{
    auto* query = static_cast<TDataQuery*>(owner);
    int16_t number = 0;
    TResultField* field = query->FindResultField(true, node.ColumnName, number, node.TableName);
    if (!field)
        return false;
    // The value comes from the result record handed to the provider, not from the current row of a
    // source table.
    node.SourceTable = nullptr;
    SetColumnType(node, static_cast<uint16_t>(field->ResultNumber), field->TableName, field->ResultDataType,
                  field->ResultSubType, field->ResultSize, field->ResultScale);
    return true;
}

namespace {

// One field of a record buffer into the node: strings by their length, a
// blob's whole content.
void ReadColumnValue(TDataCursor& cursor, uint16_t fieldNo, const uint8_t* record, bool nullRow, TExpToken& node)
{
    const TFieldDescriptor& field = cursor.TableField(fieldNo);
    const bool autoInc = field.DataType == edtInteger && field.SubType == TEngineSubType::estAutoInc;
    // For a table that has run out of rows, an auto-increment column is made NULL without looking
    // at the record. Other types go on below and take their null state from the record itself.
    if (nullRow && autoInc) {
        node.SetValueSize(4);
        std::memset(node.Value.data(), 0, 4);
        node.IsNull = 1;
        return;
    }
    if (field.DataType == edtBlob) {
        // A zero byte in front of the blob's field data marks it as NULL, and then it is not
        // opened at all.
        bool isNull = record[field.ValueOffset] == 0;
        if (!isNull) {
            // The blob calls want a writable record, while the value providers are handed a const
            // one.
            auto* writable = const_cast<uint8_t*>(record);
            int32_t size = 0;
            int16_t code = cursor.OpenBlob(fieldNo, writable, size, false, true, 1);
            if (code != 0)
                RaiseEngineError(static_cast<uint16_t>(code), EngineErrorContext{.Database = cursor.GetDatabaseName(), .Table = cursor.TableName,
                                                     .Field = field.FieldName.Get()});
            // A memo gets one byte more for a closing zero, so that it reads as a string: 5 bytes
            // of memo give a value size of 6, 5 bytes of any other blob a size of 5.
            const bool memo = IsMemoSubType(field.SubType);
            node.SetValueSize(size + (memo ? 1 : 0));
            int32_t count = 0;
            if (size > 0)
                cursor.GetBlob(fieldNo, writable, 0, node.Value.data(), size, count, true);
            if (memo)
                node.Value[static_cast<size_t>(size)] = 0;
            // Pairs with the OpenBlob above; the content has been copied into the node by now.
            cursor.FreeBlob(fieldNo, writable, true);
        } else {
            node.SetValueSize(0);
        }
        node.IsNull = isNull ? 1 : 0;
        return;
    }
    bool isNull = false;
    // One byte beyond the stored size leaves room for a string's closing zero, and 8 is the least
    // the buffer holds. Clearing it keeps bytes of an earlier value out of a shorter one.
    node.SetBufferSize(std::max<int32_t>(field.StoredSize + 1, 8));
    std::memset(node.Value.data(), 0, node.Value.size());
    cursor.GetTableFieldValue(fieldNo, record, isNull, node.Value.data());
    if (field.DataType == edtString) {
        // The search stops at the stored size, as a string that fills its field may have no zero
        // of its own. The value size counts the closing zero: "abc" gives 4, and a NULL gives 1.
        const size_t length = isNull ? 0 : strnlen(reinterpret_cast<const char*>(node.Value.data()), field.StoredSize);
        node.SetValueSize(static_cast<int32_t>(length + 1));
        node.Value[length] = 0;
    } else {
        node.SetValueSize(autoInc ? 4 : field.StoredSize);
    }
    node.IsNull = isNull ? 1 : 0;
}

} // namespace

// Reads the row its table stands on at the moment, so the record argument is not used. A table
// without a cursor or a record buffer gives NULL.
void TDataQuery::GetSourceColumnValue(TExpressionOwner*, const void*, TExpToken& node)
{
    TSourceTable* table = node.SourceTable;
    if (!table || !table->DataCursor || table->RecordBuffer.empty()) {
        node.IsNull = 1;
        return;
    }
    // AtEnd marks the row as a null row, as for the inner side of an outer join that found no
    // match.
    ReadColumnValue(*table->DataCursor, node.FieldNo, table->Row(), table->AtEnd, node);
}

// Here the record comes from the caller and belongs to the result table, so there is no null row
// to allow for.
void TDataQuery::GetResultColumnValue(TExpressionOwner* owner, const void* record, TExpToken& node)
{
    auto* query = static_cast<TDataQuery*>(owner);
    ReadColumnValue(*query->ResultTable, node.FieldNo, static_cast<const uint8_t*>(record), false, node);
}

// The sub-select side.

int32_t TDataQuery::ResultFieldCount() const { return static_cast<int32_t>(ResultFields.size()); }

TCursorServices* TDataQuery::ResultCursor() { return ResultTable; }

// Gives the node the number and type of the query's first result column, the one a sub-select is
// compared by. False where there is no such column or it cannot be bound.
bool TDataQuery::BindColumnToken(TExpToken& node)
{
    if (ResultFields.empty())
        return false;
    const TResultField& first = *ResultFields.front();
    // A live result has the source table's own records, so the number must be the field's number
    // there and not its place in the select list. The lookup goes through a token of its own,
    // which leaves the node's column name alone.
    if (LiveResult) {
        TExpToken probe;
        probe.TableName = node.TableName;
        probe.ColumnName = first.ColumnName;
        if (!BindSourceColumn(this, probe))
            return false;
        SetColumnType(node, probe.FieldNo, probe.TableName, probe.DataType, probe.SubType, probe.Size, probe.Scale);
        return true;
    }
    SetColumnType(node, static_cast<uint16_t>(first.ResultNumber), first.TableName, first.DataType, first.SubType,
                  first.Size, first.Scale);
    return true;
}

// Result columns.

std::string TDataQuery::MakeResultColumnName(const std::string& sourceName, const std::string& givenName,
                                             const TResultField& field, TAggregateKind kind) const
{
    // A name that was given wins over a made-up one and is cut from the front when too long.
    std::string base = LastChars(givenName, MaxResultNameLength);
    if (base.empty()) {
        // Indexed by the aggregate kind's value, so the order here must follow TAggregateKind.
        static const char* const prefixes[] = {"", "Sum Of ", "Running Sum Of ", "Min Of ", "Max Of ",
                                               "Average Of ", "Count Of "};
        const std::string prefix = prefixes[static_cast<size_t>(kind)];
        if (!sourceName.empty())
            base = prefix + sourceName;
        else
            base = kind == TAggregateKind::akNone ? "Expression" : prefix + "Expr";
        base = LastChars(base, MaxResultNameLength);
    }
    // Looks at later columns as well, which still bear the names they came with. Of two columns
    // called Name, the first therefore becomes Name_1, and the second, finding Name free by then,
    // keeps it.
    const auto taken = [&](const std::string& name) {
        for (const auto& other : ResultFields)
            if (other.get() != &field && SameAsciiText(other->ResultName, name))
                return true;
        return false;
    };
    std::string name = base;
    for (int n = 1; taken(name); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        // The base gives way to the suffix: a base of 30 characters keeps its last 28 before "_1".
        name = LastChars(base, MaxResultNameLength - suffix.size()) + suffix;
    }
    return name;
}

// Replaces each "*" of the select list by the visible columns of the table it names, or of all
// tables. The new fields look like columns written out by hand, so that TypeResultField and the
// naming treat both alike.
void TDataQuery::ExpandAllColumns()
{
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        TResultField& star = *ResultFields[i];
        // COUNT(*) stays one column: its star stands for rows, not for a list of fields.
        if (star.ColumnName != "*" || star.Aggregate != TAggregateKind::akNone)
            continue;
        // A "*" with a name of its own is refused, as one name cannot serve several columns.
        if (!star.DefaultName)
            RaiseSqlError("Invalid use of column correlation name " + Quoted(star.TableName) + " for " +
                          Quoted(star.ColumnName) + " specified in source columns");
        std::vector<TSourceTable*> tables;
        if (!star.TableName.empty()) {
            TSourceTable* table = FindSourceTable(star.TableName);
            if (!table)
                RaiseInvalidColumn("*", star.TableName, "source columns");
            tables.push_back(table);
        } else {
            // The columns come out by TableNumber, which need not be the order SourceTables stands
            // in, the one that sets the join levels.
            for (const auto& table : SourceTables)
                tables.push_back(table.get());
            std::stable_sort(tables.begin(), tables.end(),
                             [](const TSourceTable* a, const TSourceTable* b) { return a->TableNumber < b->TableNumber; });
        }
        std::vector<std::unique_ptr<TResultField>> columns;
        for (TSourceTable* table : tables) {
            TDataCursor& cursor = *table->DataCursor;
            for (uint16_t n = 1; n <= cursor.GetTableFieldCount(); ++n) {
                const TFieldDescriptor descriptor = cursor.TableField(n);
                if (descriptor.Hidden)
                    continue;
                auto field = std::make_unique<TResultField>();
                field->SourceTable = table;
                field->TableName = table->CorrelationName;
                field->ColumnName = descriptor.FieldName.Get();
                field->ResultName = field->ColumnName;
                field->FieldNumber = static_cast<int16_t>(n);
                field->SourceText = field->ColumnName;
                // Each field owns a column token of its own, qualified by its table. Without the
                // qualifier, a name found in two tables would be bound to the earlier one for
                // both.
                TExpToken* column = AllocExpToken();
                column->Kind = xkColumn;
                column->ColumnName = field->ColumnName;
                column->TableName = table->CorrelationName;
                column->Text = field->ColumnName;
                field->Expression.reset(column);
                columns.push_back(std::move(field));
            }
        }
        // The star's entry gives way to the new columns here, so the star reference must not be
        // used past this call.
        i = ReplaceEntry(ResultFields, i, std::move(columns));
    }
}

// Types a result column twice over: DataType and its companions describe the expression, the
// Result ones what the result holds. The two part where an aggregate widens its type or an
// auto-increment column is read.
void TDataQuery::TypeResultField(TResultField& field)
{
    if (!field.Expression)
        return;
    TExpToken* root = field.Expression.get();
    // COUNT(*) counts rows; its argument names no column to bind.
    const bool countAll = root->Operator == xoCount && root->Kind == xkFunction && root->GetArgument(0) &&
                          root->GetArgument(0)->Kind == xkColumn && root->GetArgument(0)->ColumnName == "*";
    if (countAll) {
        field.CountAll = true;
        field.DataType = edtInteger;
        field.SubType = TEngineSubType::estNone;
        field.Size = 4;
        field.Scale = 0;
    } else {
        const TCheckContext context{.ErrorCode = TARN_SQLPARSE, .Database = {}, .Table = {}, .ContextName = "source columns"};
        // Binds the tree's columns to the source tables on the way, so the root and its arguments
        // carry types and table names afterwards.
        CheckExpressionTypes(context, root, nullptr, this, &TDataQuery::BindSourceColumn, false, false);
        // The plain column behind the field: the expression itself, or the direct argument of an
        // aggregate.
        const TExpToken* column = root->Kind == xkColumn ? root : nullptr;
        if (!column && field.Aggregate != TAggregateKind::akNone && root->GetArgument(0) &&
            root->GetArgument(0)->Kind == xkColumn)
            column = root->GetArgument(0);
        // What turns out to be a bare column is no longer treated as an expression. This has to
        // happen before the naming: SUM(Amount) then becomes "Sum Of Amount" and not "Sum Of
        // Expr".
        if (field.IsExpression && column) {
            field.IsExpression = false;
            field.TableName = column->TableName;
            field.ColumnName = column->ColumnName;
            field.FieldNumber = static_cast<int16_t>(column->FieldNo);
            if (field.DefaultName && field.Aggregate == TAggregateKind::akNone)
                field.ResultName = column->ColumnName;
        }
        // An aggregate takes its argument's type, from which the widening below starts. A count
        // takes the type of the function itself, as counting texts gives a number.
        const TExpToken& typed = field.Aggregate != TAggregateKind::akNone && root->GetArgument(0) &&
                                         field.Aggregate != TAggregateKind::akCount
                                     ? *root->GetArgument(0)
                                     : *root;
        field.DataType = typed.DataType;
        field.SubType = typed.SubType;
        field.Scale = typed.Scale;
        // The size has to fit in a byte, so it is held at 251. The check on byte columns below
        // uses the expression's own size, or a column of 300 bytes would pass as one of 251.
        field.Size = static_cast<uint8_t>(std::clamp<int32_t>(typed.Size, 0, 251));
        // A bare NULL has no type, and a result table cannot hold a column
        // without one: the column becomes a one-character text, which every
        // row's NULL fits and which unites with a text column of a UNION.
        if (field.DataType == edtUnknown) {
            field.DataType = edtString;
            field.SubType = TEngineSubType::estNone;
            field.Scale = 0;
            field.Size = 2;
        }
        if ((field.DataType == edtBytes || field.DataType == edtVarBytes) && typed.Size > 250)
            RaiseSqlError("Column expression " + Quoted(field.SourceText) + " exceeds the maximum allowable field size");
    }
    field.ResultDataType = field.DataType;
    // The result holds the numbers an auto-increment column had as plain integers.
    field.ResultSubType = field.SubType == TEngineSubType::estAutoInc ? TEngineSubType::estNone : field.SubType;
    field.ResultSize = field.Size;
    field.ResultScale = field.Scale;
    // A sum, average or count may hold its values in a wider type.
    const TEngineDataType widened = AggregateResultType(field.Aggregate, field.DataType);
    if (widened != field.DataType) {
        // The size now follows from the wider type alone, and the scale and sub-type of the
        // argument no longer apply.
        field.ResultDataType = widened;
        field.ResultSubType = TEngineSubType::estNone;
        field.ResultScale = 0;
        field.ResultSize = StoredSizeOfType(widened, 0);
    }
    // IsExpression has been cleared for bare columns by now, so a blob read straight from a table
    // does not count as computed.
    if (field.ResultDataType == edtBlob) {
        HasBlobColumns = true;
        if (field.IsExpression)
            HasComputedBlob = true;
    }
}

// The order matters: "*" is expanded before the columns are counted, and all of them are typed
// before the first is named. HAVING, ORDER BY and GROUP BY are looked up among the names and
// numbers given here, so they are bound afterwards.
void TDataQuery::BindResultFields()
{
    ExpandAllColumns();
    if (ResultFields.size() > MaxResultColumns)
        RaiseSqlError("Maximum number of columns (" + std::to_string(MaxResultColumns) + ") in result set exceeded");
    for (auto& field : ResultFields)
        TypeResultField(*field);
    // Each column tied to its table, numbered and named.
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        TResultField& field = *ResultFields[i];
        uint16_t fieldNo = 0;
        // COUNT(*) has no column to look up: it is tied to the table it names, or to the first
        // one.
        if (field.CountAll) {
            TSourceTable* table = FindSourceTable(field.TableName);
            if (!table)
                RaiseInvalidColumn("*", field.TableName, "source columns");
            field.SourceTable = table;
            field.FieldNumber = 1;
        } else {
            // An expression is looked up without a column name, which ties it to a table but
            // leaves fieldNo at 0 and its field number as it was.
            const std::string column = field.IsExpression ? std::string() : field.ColumnName;
            TSourceTable* table = FindSourceColumn(field.TableName, column, fieldNo);
            if (!table)
                RaiseInvalidColumn(field.ColumnName, field.TableName, "source columns");
            field.SourceTable = table;
            if (fieldNo)
                field.FieldNumber = static_cast<int16_t>(fieldNo);
        }
        field.TableName = field.SourceTable->CorrelationName;
        field.ResultNumber = static_cast<int16_t>(i + 1);
        const std::string source = field.IsExpression ? std::string() : field.ColumnName;
        field.ResultName = MakeResultColumnName(source, field.ResultName, field, field.Aggregate);
    }
    // Aggregates beside plain columns need GROUP BY.
    bool aggregate = false, plain = false;
    // An expression without any column is the same for all rows and needs no grouping: SELECT
    // COUNT(*), 5 passes, SELECT COUNT(*), Name does not.
    for (const auto& field : ResultFields) {
        if (field->Aggregate != TAggregateKind::akNone)
            aggregate = true;
        else if (!field->IsExpression || HasColumn(field->Expression.get()))
            plain = true;
    }
    // Outside the master query, a sub-query is not held to this rule here, and another part is
    // excused where the master has a GROUP BY.
    const TDataQuery* master = Statement ? Statement->MasterQuery() : nullptr;
    if (aggregate && plain && !HasGroupBy && (IsMaster() || (!IsSubQuery && master && !master->HasGroupBy)))
        RaiseSqlError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    // The next UNION part gives as many columns, of the same types.
    if (!HasUnion || !NextUnionPart)
        return;
    // The next part must have been bound already, as its expanded columns and their types are
    // compared here. Looking one part ahead is enough, since a part with a successor of its own
    // makes the same comparison.
    const TDataQuery& next = *NextUnionPart;
    // The word this query's own UNION was written with.
    const std::string word = UnionAll ? "UNION ALL" : "UNION";
    if (next.ResultFields.size() != ResultFields.size())
        RaiseSqlError("The number of columns  in the " + word + " query must match the " +
                      " number of columns in the master query");
    for (size_t i = 0; i < ResultFields.size(); ++i)
        if (ResultFields[i]->ResultDataType != next.ResultFields[i]->ResultDataType)
            RaiseSqlError("Type mismatch between column expression " + Quoted(next.ResultFields[i]->SourceText) +
                          " in the " + word + " query and " + "column expression " +
                          Quoted(ResultFields[i]->SourceText) + " in the master query");
}

// Needs a HAVING tree and result columns already typed and named. An aggregate in the tree is
// exchanged for the result column that holds it: with SUM(Amount) selected, HAVING SUM(Amount) >
// 100 turns into a test of the column "Sum Of Amount".
void TDataQuery::BindHaving()
{
    const TCheckContext context{.ErrorCode = TARN_SQLPARSE, .Database = {}, .Table = {}, .ContextName = "HAVING clause"};
    // An aggregate of the select list is found by its argument; one that
    // is not there names first a column the result does not have.
    const auto raiseUnknownColumn = [&](const TExpToken* tree) {
        VisitTree(tree, [&](const TExpToken& node) {
            int16_t number = 0;
            if (node.Kind == xkColumn && node.ColumnName != "*" &&
                !FindResultField(true, node.ColumnName, number, node.TableName))
                RaiseInvalidColumn(node.ColumnName, node.TableName, "HAVING clause");
        });
    };
    // The aggregates are replaced first, so the checker meets columns of
    // the result only.
    const std::function<void(TExpToken*&)> replace = [&](TExpToken*& node) {
        if (!node)
            return;
        // The range test relies on the aggregate operators standing side by side in TExpOperator,
        // from xoSum to xoAvg.
        if (node->Kind == xkFunction && node->Operator >= xoSum && node->Operator <= xoAvg) {
            for (const auto& field : ResultFields) {
                if (field->Aggregate == TAggregateKind::akNone || !field->Expression)
                    continue;
                const TExpToken* root = field->Expression.get();
                if (root->Operator != node->Operator)
                    continue;
                if (!SameAggregateArgument(root->GetArgument(0), node->GetArgument(0)))
                    continue;
                // The new token has no table name, so that BindResultColumn finds it by its result
                // name; with one, result names would not be compared.
                TExpToken* column = AllocExpToken();
                column->Kind = xkColumn;
                column->ColumnName = field->ResultName;
                column->Text = field->ResultName;
                // The parent has to be taken over before the old subtree is freed. The node is a
                // reference to the place that held it, so the assignment below links the column
                // into the tree.
                column->Parent = node->Parent;
                FreeExpressionTree(node);
                node = column;
                return;
            }
            raiseUnknownColumn(node);
            RaiseSqlError("Expression in HAVING clause not found in source columns");
        }
        replace(node->Left);
        replace(node->Right);
        for (TExpToken*& argument : node->Arguments)
            replace(argument);
    };
    // The root may itself be an aggregate and be replaced, so it is worked on as a plain pointer.
    // On an error the tree goes back to its owner as it then stands, or it would leak.
    TExpToken* root = Having.release();
    try {
        replace(root);
    } catch (...) {
        Having.reset(root);
        throw;
    }
    Having.reset(root);
    CheckExpressionTypes(context, Having.get(), nullptr, this, &TDataQuery::BindResultColumn, false, false);
    if (Having->DataType != edtBoolean)
        RaiseSqlError("HAVING clause must be a boolean expression");
}

// Finds the result column a clause item means. Numbers count from 1, and 0 says that the item was
// given by name; a number outside the select list or an unknown name raises an error in the
// clause's name.
const TResultField& TDataQuery::ClauseColumn(const TGroupByField& item, const std::string& clause,
                                             bool includeAggregates) const
{
    int16_t number = item.ColumnNumber;
    if (number != 0) {
        if (number < 1 || static_cast<size_t>(number) > ResultFields.size())
            RaiseInvalidColumnNumber(number, clause);
    } else if (!FindResultField(includeAggregates, item.ColumnName, number, item.TableName)) {
        RaiseInvalidColumn(item.ColumnName, item.TableName, clause);
    }
    return *ResultFields[static_cast<size_t>(number - 1)];
}

void TDataQuery::BindOrderBy()
{
    CheckClauseColumnCount(OrderBy.size(), "ORDER BY clause");
    for (auto& item : OrderBy) {
        // A BLOB named by its number is no column to order by either.
        const bool numbered = item->ColumnNumber != 0;
        // The flag above is taken before this call, which fills in a number for a named item as
        // well.
        if (NumberClauseColumn(*this, *item, "ORDER BY clause").ResultDataType == edtBlob && numbered)
            RaiseInvalidColumnNumber(item->ColumnNumber, "ORDER BY clause");
    }
}

// The GROUP BY keys or, under DISTINCT, every result column: none a BLOB.
void TDataQuery::BindGrouping()
{
    // Without GROUP BY keys the query is taken to be DISTINCT, so this is to be called for one of
    // the two only: a plain query would have its BLOB columns refused.
    const bool grouped = !GroupBy.empty();
    const std::string clause = grouped ? "GROUP BY clause" : "DISTINCT clause";
    const size_t count = grouped ? GroupBy.size() : ResultFields.size();
    CheckClauseColumnCount(count, clause);
    for (size_t i = 0; i < count; ++i) {
        const TResultField& field = grouped ? NumberClauseColumn(*this, *GroupBy[i], clause) : *ResultFields[i];
        if (field.ResultDataType == edtBlob)
            RaiseSqlError("Invalid BLOB column " + Quoted(field.ResultName) + " specified in " + clause);
    }
}

// Serves WHERE and the join conditions alike; a missing tree is no error, as a link may have no
// condition. Columns are bound to the source tables, which must be open.
void TDataQuery::CheckWhereType(TExpToken* tree)
{
    if (!tree)
        return;
    const TCheckContext context{.ErrorCode = TARN_SQLPARSE, .Database = {}, .Table = {}, .ContextName = "WHERE or JOIN clause"};
    CheckExpressionTypes(context, tree, nullptr, this, &TDataQuery::BindSourceColumn, false, false);
    if (tree->DataType != edtBoolean)
        RaiseSqlError("WHERE or JOIN clause must be a boolean expression");
}

// FindSubSelectValue answers wherever the query has a result to narrow;
// without one there is nothing to filter.
void TDataQuery::ApplyFilterCondition(const TExpToken&) {}

// The return value says whether the question could be answered here, and found holds the answer.
// Without a result table or one of the operands it returns false and leaves found alone.
bool TDataQuery::FindSubSelectValue(const TExpToken& condition, bool& found)
{
    if (!ResultTable || !condition.Left || !condition.Right)
        return false;
    const TSubSelectValues& values = SubSelectSet(*condition.Right);
    // A whole number against whole numbers is decided on the number itself,
    // without the converted probe: one beyond the column's range equals none
    // of the values, as its conversion finds.
    const TExpToken& outer = *condition.Left;
    // HoldsNumber may decline, and the converted probe below then decides.
    if (IsWholeNumberType(outer.DataType) &&
        values.HoldsNumber(outer.DataType, outer.IsNull, ReadWholeNumber(outer), found))
        return true;
    // The left operand is brought to the form of the sub-select's values before it is looked up
    // among them. The probe belongs to this call and is freed with it.
    const TExpTreePtr probe(EvaluateConstantOperand(*condition.Right, *condition.Left, this,
                                                    &TDataQuery::GetResultColumnValue, TLanguageId{LanguageId},
                                                    TSortId{SortId}));
    found = values.Contains(*probe);
    return true;
}

} // namespace tarn
