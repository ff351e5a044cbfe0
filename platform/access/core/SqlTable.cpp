// The table dataset: its SELECT, order and filter, index definitions from
// the catalog, and edits written back by primary key.
#include "platform/access/core/SqlTable.h"

#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/sys/TextRoutines.h"

namespace tavix::access {

using tavix::db::DatabaseError;
using tavix::db::TField;

namespace {

constexpr const char* SNoTableName = "No table name is given";
constexpr const char* SNoPrimaryKey = "Table '%s' has no primary key, so its rows cannot be told apart: it is read-only";
constexpr const char* SRowChanged = "The row was changed or deleted by another user (%s rows matched its key)";

// A field's value to bind: BCD fields give their exact number (their
// variant is a Currency, which holds only four decimals and 15 digits).
Variant BindValue(const TField* field)
{
    if (field->DataType() == tavix::db::TFieldType::ftBCD && !field->IsNull())
        return Variant(field->AsBCD());
    return field->AsVariant();
}

} // namespace

TSqlTable::TSqlTable() = default;
TSqlTable::~TSqlTable() = default;

void TSqlTable::SetTableName(const std::string& name)
{
    CheckInactive();
    tableName_ = name;
    // Reset together with the list, so that OrderFields asks the catalog for the new table's
    // indexes instead of searching an emptied list.
    indexDefsRead_ = false;
    IndexDefs().Clear();
}

bool TSqlTable::CanStartBatch()
{
    const auto& connection = Connection();
    // A batch is offered only while no transaction is running, since CommitBatch and RollbackBatch
    // would otherwise end one that the batch did not start.
    return Active() && connection && connection->HasTransactions() && !connection->InTransaction();
}

void TSqlTable::StartBatch() { CheckConnection().StartTransaction(); }

void TSqlTable::CommitBatch() { CheckConnection().Commit(); }

void TSqlTable::RollbackBatch()
{
    CheckConnection().Rollback();
    // The rows the batch inserted are still in the fetched rows.
    Reopen();
}

// Empties the command text even when the table is closed; InternalOpen builds it again from the
// current name, order and filter. Whether to open again is decided from the state before the text
// is touched.
void TSqlTable::Reopen()
{
    bool wasActive = Active();
    SetCommandText({});
    if (wasActive) {
        Close();
        Open();
    }
}

void TSqlTable::SetIndexName(const std::string& name)
{
    // Runs before the order is stored, so an exception here leaves the old order in place.
    if (Active())
        CheckBrowseMode();
    indexName_ = name;
    indexFieldNames_.clear();
    Reopen();
}

void TSqlTable::SetIndexFieldNames(const std::string& names)
{
    if (Active())
        CheckBrowseMode();
    indexFieldNames_ = names;
    indexName_.clear();
    Reopen();
}

void TSqlTable::SetFilter(const std::string& text)
{
    // While filtering is off the text is only kept; nothing is checked or queried until
    // SetFiltered turns it on or the table opens with it.
    if (!Filtered()) {
        TSqlDataSet::SetFilter(text);
        return;
    }
    const std::string before = Filter();
    const bool wasActive = Active();
    // Must come before the new text is stored and the table closes: a refusal here leaves both the
    // old filter and the open rows untouched.
    CheckFilterText(text);
    TSqlDataSet::SetFilter(text);
    try {
        Reopen();
    } catch (...) {
        // The server refused what the reading let through: the rows shown
        // before come back, and the refusal says why.
        RestoreFilter(before, true, wasActive);
        throw;
    }
}

void TSqlTable::SetFiltered(bool value)
{
    bool changed = value != Filtered();
    if (!changed) {
        TSqlDataSet::SetFiltered(value);
        return;
    }
    const bool wasActive = Active();
    // Only turning the filter on needs the check; turning it off sends no condition.
    if (value)
        CheckFilterText(Filter());
    TSqlDataSet::SetFiltered(value);
    try {
        Reopen();
    } catch (...) {
        // The text did not change here, only the switch, and since value differed from the old
        // state, !value is that old state.
        RestoreFilter(Filter(), !value, wasActive);
        throw;
    }
}

void TSqlTable::CheckFilterText(const std::string& text)
{
    // Read before anything closes, so a text outside the filter language
    // leaves the open table as it was.
    if (!Active() || text.empty())
        return;
    // A closed table has returned above; its filter is read by SelectText at the next open,
    // against columns the server describes.
    std::vector<std::string> columns;
    for (int i = 0; i < FieldDefs().Count(); ++i)
        columns.push_back(FieldDefs()[i].Name);
    std::vector<Variant> values;
    // Called only for the exception it may raise: the condition and the values are dropped, so
    // names need no quoting.
    FilterToCondition(text, columns, [](const std::string& name) { return name; }, values);
}

// Uses the base class's setters, because this class's own would check the text and reopen the
// table again from within their error handling. The command text is emptied so that the next open
// builds it for the restored filter.
void TSqlTable::RestoreFilter(const std::string& text, bool filtered, bool reopen)
{
    TSqlDataSet::SetFilter(text);
    TSqlDataSet::SetFiltered(filtered);
    SetCommandText({});
    try {
        if (reopen && !Active())
            Open();
    } catch (...) {
        // The table stays closed; the first failure is the one to report.
    }
}

void TSqlTable::UpdateIndexDefs()
{
    if (tableName_.empty())
        DatabaseError(SNoTableName, Name());
    IndexDefs().Clear();
    auto rows = CheckConnection().IndexColumns(tableName_);
    for (const TSqlRow& row : rows) {
        std::string index = row.at(0).AsString(), column = row.at(1).AsString();
        bool unique = row.at(2).AsBoolean(), primary = row.at(3).AsBoolean();
        // The catalog gives one row per index column, in key order, so the rows (ix, a) and (ix,
        // b) become one definition with the fields "a;b". The options come from the index's first
        // row.
        if (int at = IndexDefs().IndexOf(index); at >= 0) {
            IndexDefs()[at].Fields += ";" + column;
            continue;
        }
        tavix::db::TIndexOptions options;
        if (primary)
            options.Include(tavix::db::TIndexOption::ixPrimary);
        // A primary key is marked unique even when the catalog's own flag does not say so.
        if (unique || primary)
            options.Include(tavix::db::TIndexOption::ixUnique);
        IndexDefs().Add(index, column, options);
    }
    // Set last, so a failed catalog read leaves it false and OrderFields tries again.
    indexDefsRead_ = true;
}

// Explicit fields win over an index name, and the primary key is the fallback. Once open, a table
// keyed by row id has that field in keyFields_, so without the useRowId_ test IsIndexField would
// report the hidden field as part of the order.
std::vector<std::string> TSqlTable::OrderFields()
{
    if (!indexFieldNames_.empty())
        return tavix::db::SplitFieldNames(indexFieldNames_);
    if (!indexName_.empty()) {
        if (!indexDefsRead_)
            UpdateIndexDefs();
        return tavix::db::SplitFieldNames(IndexDefs().Find(indexName_).Fields);
    }
    // The row id keys rows; it orders nothing.
    if (useRowId_)
        return {};
    return keyFields_;
}

bool TSqlTable::IsIndexField(const TField* field)
{
    for (const std::string& name : OrderFields())
        if (sys::SameText(name, field->FieldName()))
            return true;
    return false;
}

// Builds the whole SELECT and, as a side effect, fills filterValues_ for BindValues. It relies on
// keyFields_ and useRowId_ being set already. With double quotes, a table Orders keyed by ID and
// no filter gives: SELECT * FROM "Orders" ORDER BY "ID".
std::string TSqlTable::SelectText()
{
    const TSqlDialect& dialect = CheckConnection().Dialect();
    auto quote = [&dialect](const std::string& name) { return dialect.QuoteIdentifier(name); };
    const std::string table = quote(tableName_);
    // The row id is listed first because InternalOpen takes field 0 for it; the star is qualified
    // by the table since another column stands beside it.
    std::string text = useRowId_ ? "SELECT " + table + "." + dialect.RowIdColumn() + ", " + table + ".* FROM " + table
                                 : "SELECT * FROM " + table;
    // Cleared even when no filter applies, or BindValues would still hold the values of an earlier
    // one.
    filterValues_.clear();
    if (Filtered() && !Filter().empty()) {
        // The filter names columns; read them from a description of the table.
        auto probe = CheckConnection().Prepare(text);
        std::vector<std::string> columns;
        for (const TSqlColumn& column : probe->Columns())
            columns.push_back(column.Name);
        text += " WHERE " + FilterToCondition(Filter(), columns, quote, filterValues_);
    }
    std::string order;
    for (const std::string& field : OrderFields())
        order += (order.empty() ? " ORDER BY " : ", ") + quote(field);
    return text + order;
}

void TSqlTable::InternalOpen()
{
    if (tableName_.empty())
        DatabaseError(SNoTableName, Name());
    // The key is read before SelectText runs, because the default order and the choice of a row id
    // both depend on it.
    keyFields_ = CheckConnection().PrimaryKey(tableName_);
    useRowId_ = keyFields_.empty() && !CheckConnection().Dialect().RowIdColumn().empty();
    // A name kept from an earlier open would make PostUpdate and PostInsert leave out a real
    // column that bears it.
    rowIdField_.clear();
    // Prepared anew at each open: a server that describes a statement only
    // when preparing it would go on showing the columns the table had then,
    // without one another client has added since.
    ForgetStatement();
    SetCommandText(SelectText());
    TSqlDataSet::InternalOpen();
    if (useRowId_ && FieldCount() > 0) {
        // The row id comes first; it keys the edits and stays out of sight.
        TField* rowId = Fields()[0];
        rowId->SetVisible(false);
        // Taken from the opened field, since the result's column name need not equal the
        // expression in RowIdColumn; KeyCondition turns it back into that expression.
        rowIdField_ = rowId->FieldName();
        keyFields_ = {rowIdField_};
    }
}

// Values go to the parameters by position, in the order FilterToCondition appended them while
// writing the "?" markers.
void TSqlTable::BindValues(TSqlStatement& statement)
{
    for (size_t i = 0; i < filterValues_.size() && int(i) < statement.ParamCount(); ++i)
        statement.SetParam(int(i), filterValues_[i]);
}

std::string TSqlTable::GetReadOnlyReason()
{
    if (keyFields_.empty())
        return tavix::db::Fmt(SNoPrimaryKey, {tableName_});
    return {};
}

std::string TSqlTable::KeyCondition(std::vector<Variant>& values)
{
    const TSqlDialect& dialect = CheckConnection().Dialect();
    std::string text;
    for (const std::string& key : keyFields_) {
        TField* field = FieldByName(key);
        // The row id is written as the dialect gives it; quoted, it would be looked up as an
        // ordinary column of that name.
        const std::string column = key == rowIdField_ ? dialect.RowIdColumn() : dialect.QuoteIdentifier(key);
        text += (text.empty() ? " WHERE " : " AND ") + column + " = ?";
        // An edit may change the key itself, so the row is sought by its old value: changing ID
        // from 5 to 7 sends SET "ID" = 7 with WHERE "ID" = 5. In other states the current value is
        // used.
        values.push_back(State() == tavix::db::TDataSetState::dsEdit ? field->OldValue() : BindValue(field));
    }
    return text;
}

void TSqlTable::PostUpdate()
{
    const TSqlDialect& dialect = CheckConnection().Dialect();
    std::string text = "UPDATE " + dialect.QuoteIdentifier(tableName_) + " SET ";
    std::vector<Variant> values;
    bool first = true;
    for (const auto& owned : Fields()) {
        TField* field = owned.get();
        // Fields that are not stored columns, and the row id, cannot be assigned and are left out.
        // All other fields are sent, whether changed or not.
        if (field->FieldKind() != tavix::db::TFieldKind::fkData || field->FieldName() == rowIdField_)
            continue;
        text += (first ? "" : ", ") + dialect.QuoteIdentifier(field->FieldName()) + " = ?";
        values.push_back(BindValue(field));
        first = false;
    }
    // The key's values are appended after those of the SET list, matching the order of the "?"
    // markers in the text.
    text += KeyCondition(values);
    int64_t count = CheckConnection().ExecSQL(text, values);
    // Any count but 1 raises before InternalPost goes on to the base class.
    if (count != 1)
        DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(count)}));
}

void TSqlTable::PostInsert()
{
    TSqlConnection& connection = CheckConnection();
    const TSqlDialect& dialect = connection.Dialect();
    std::string columns, markers;
    std::vector<Variant> values;
    for (const auto& owned : Fields()) {
        TField* field = owned.get();
        // Null fields are left out rather than sent as NULL, so the server can apply its default
        // or assign a key. If all are null, columns and markers stay empty, which both ways of
        // inserting accept.
        if (field->FieldKind() != tavix::db::TFieldKind::fkData || field->IsNull() || field->FieldName() == rowIdField_)
            continue;
        columns += (columns.empty() ? "" : ", ") + dialect.QuoteIdentifier(field->FieldName());
        markers += markers.empty() ? "?" : ", ?";
        values.push_back(BindValue(field));
    }
    if (!dialect.CanReturnInsertedRow()) {
        PostPlainInsert(columns, markers, values);
        return;
    }
    // The stored row comes back, so keys and defaults the server chose are
    // known and the row can be edited afterwards.
    auto statement = connection.Prepare(
        dialect.InsertReturningSql(dialect.QuoteIdentifier(tableName_), columns, markers));
    for (size_t i = 0; i < values.size(); ++i)
        statement->SetParam(int(i), values[i]);
    statement->Execute();
    std::vector<TSqlRow> rows;
    // Fetching goes on until nothing more comes, so the count below covers the whole result.
    while (statement->Fetch(16, rows) > 0) {
    }
    if (rows.size() != 1)
        DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(rows.size())}));
    const std::vector<TSqlColumn>& stored = statement->Columns();
    // Values are matched to fields by column name, not position; a returned column without a data
    // field, such as a row id, is passed over.
    for (size_t i = 0; i < stored.size() && i < rows[0].size(); ++i)
        if (TField* field = FindField(stored[i].Name); field && field->FieldKind() == tavix::db::TFieldKind::fkData)
            field->SetAsVariant(rows[0][i]);
}

void TSqlTable::PostPlainInsert(const std::string& columns, const std::string& markers,
                                const std::vector<Variant>& values)
{
    TSqlConnection& connection = CheckConnection();
    const TSqlDialect& dialect = connection.Dialect();
    const std::string table = dialect.QuoteIdentifier(tableName_);
    // An empty column list needs the DEFAULT VALUES form, as there is nothing to put between the
    // parentheses.
    int64_t count = connection.ExecSQL(columns.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                                       : "INSERT INTO " + table + " (" + columns + ") VALUES ("
                                                             + markers + ")",
                                       values);
    if (count != 1)
        DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(count)}));
    // Without the stored row handed back, it is read again by its key when
    // the record gave every key value; defaults the server chose then show.
    std::vector<Variant> keyValues;
    std::string where;
    for (const std::string& key : keyFields_) {
        TField* field = FindField(key);
        // The insert has already succeeded, so a key value the record lacks, for instance a number
        // the server assigned, raises no error; the record just keeps the values it was given.
        if (!field || field->IsNull())
            return;
        where += (where.empty() ? " WHERE " : " AND ") + dialect.QuoteIdentifier(key) + " = ?";
        keyValues.push_back(BindValue(field));
    }
    // Without key fields there is no condition, and the SELECT below would read the whole table.
    if (where.empty())
        return;
    auto statement = connection.Prepare("SELECT * FROM " + table + where);
    for (size_t i = 0; i < keyValues.size(); ++i)
        statement->SetParam(int(i), keyValues[i]);
    statement->Execute();
    std::vector<TSqlRow> rows;
    while (statement->Fetch(16, rows) > 0) {
    }
    // Not finding exactly one row is no failure either, for the same reason: only the refresh of
    // the record is skipped.
    if (rows.size() != 1)
        return;
    const std::vector<TSqlColumn>& stored = statement->Columns();
    for (size_t i = 0; i < stored.size() && i < rows[0].size(); ++i)
        if (TField* field = FindField(stored[i].Name); field && field->FieldKind() == tavix::db::TFieldKind::fkData)
            field->SetAsVariant(rows[0][i]);
}

void TSqlTable::ReconnectIfLost()
{
    // Does nothing on a sound connection. When Reconnect gives none, the edit carries on with the
    // lost connection and meets its error there.
    if (!CheckConnection().Lost())
        return;
    std::shared_ptr<TSqlConnection> connection = Reconnect();
    if (!connection)
        return;
    // The rows read so far stay as they are; the rest of the old result
    // went with the old link.
    StopReading();
    // Comes after StopReading, so the old result is given up before the connection is exchanged.
    UseConnection(std::move(connection));
}

void TSqlTable::InternalPost()
{
    // Done before any statement is built, so the dialect, the key condition and the execution all
    // use the same connection.
    ReconnectIfLost();
    TDataSet::InternalPost();
    if (State() == tavix::db::TDataSetState::dsEdit)
        PostUpdate();
    else
        PostInsert();
    // The base class's step comes last: if the server refuses the row, the exception skips it, and
    // after an insert the fields already hold the values the server handed back.
    TSqlDataSet::InternalPost();
}

void TSqlTable::InternalDelete()
{
    ReconnectIfLost();
    std::vector<Variant> values;
    std::string text = "DELETE FROM " + CheckConnection().Dialect().QuoteIdentifier(tableName_) + KeyCondition(values);
    int64_t count = CheckConnection().ExecSQL(text, values);
    if (count != 1)
        DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(count)}));
    // Reached only when exactly one row was deleted on the server; otherwise the exception leaves
    // this step out.
    TSqlDataSet::InternalDelete();
}

} // namespace tavix::access
