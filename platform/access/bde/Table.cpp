// The desktop table as a dataset: field definitions from the table file's
// fields, rows read in the chosen order, posts and deletes written to the
// file first; a server alias's table read through its binding.

#include "platform/access/bde/Table.h"

#include "platform/access/bde/FieldValues.h"
#include "platform/access/bde/FilterCondition.h"
#include "platform/access/core/SqlConnection.h"
#include "platform/access/core/SqlDialect.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"

#include <algorithm>

namespace tavix::access::bde {

namespace {

using tavix::db::DatabaseError;
using tavix::db::TFieldType;
using tavix::sys::Variant;

constexpr const char* SNoTableName = "No table name is given";
constexpr const char* SServerReadOnly = "Table '%s' of a server alias is shown read-only here";
constexpr const char* SRawField = "Field '%s' is kept in a form this layer does not edit";

} // namespace

TTable::TTable(TDatabase& database) : database_(database) {}

TTable::~TTable()
{
    // Closing here, while the TTable part still exists, lets virtual calls made by Close reach
    // this class; from the base destructor they would not. An exception leaving a destructor would
    // end the program.
    try {
        Close();
    } catch (...) {
        // A table that fails while closing dies with its owner.
    }
}

void TTable::SetTableName(const std::string& name)
{
    CheckInactive();
    tableName_ = name;
    // The definitions describe the former table's indexes. The chosen order itself is kept and
    // applies to the new table when it opens.
    IndexDefs().Clear();
}

void TTable::SetExclusive(bool value)
{
    CheckInactive();
    exclusive_ = value;
}

// On a closed table this does nothing, and a changed setting takes effect at the next Open. On an
// open one every row is read again and the row-to-record map is rebuilt.
void TTable::Reopen()
{
    if (!Active())
        return;
    Close();
    Open();
}

// While Filtered is off the text is stored unread and is checked when SetFiltered turns it on. The
// check comes before the base call, so a refused text is not stored.
void TTable::SetFilter(const std::string& text)
{
    if (Filtered())
        CheckFilterText(text, FilterOptions());
    TCachedDataSet::SetFilter(text);
    if (Filtered())
        ReopenForFilter();
}

void TTable::SetFiltered(bool value)
{
    // Compared before the base call, which changes what Filtered returns. Setting the value
    // already in force neither checks the text nor reopens the table.
    const bool changed = value != Filtered();
    if (changed && value)
        CheckFilterText(Filter(), FilterOptions());
    TCachedDataSet::SetFiltered(value);
    if (changed)
        ReopenForFilter();
}

void TTable::SetFilterOptions(tavix::db::TFilterOptions options)
{
    // The existing text is read under the new options before they are stored, since the reopen
    // below will read it with them.
    if (Filtered())
        CheckFilterText(Filter(), options);
    TCachedDataSet::SetFilterOptions(options);
    if (Filtered())
        ReopenForFilter();
}

// The filter is read as the desktop table's rows are: the table is shown
// again with the records that meet it. A server table's rows are read
// as they come.
void TTable::ReopenForFilter()
{
    if (Active() && !serverTable_)
        Reopen();
}

namespace {

// Tells the filter reader which fields hold numbers. Whatever is not listed, such as ftString or
// ftUnknown, is passed on as not numeric.
bool IsNumeric(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
    case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

// The filter text read as a condition on the fields; a text that cannot be
// read is refused with where reading stopped, as the user's own words and
// not a component's.
std::unique_ptr<TFilterCondition> ReadFilter(const std::string& text, tavix::db::TFilterOptions options,
                                             const std::vector<std::string>& names,
                                             const std::vector<TFieldType>& types)
{
    std::vector<TFilterField> fields;
    for (size_t i = 0; i < names.size(); ++i)
        fields.push_back({names[i], IsNumeric(types[i])});
    try {
        return std::make_unique<TFilterCondition>(text, fields,
                                                  options.Contains(tavix::db::TFilterOption::foCaseInsensitive),
                                                  options.Contains(tavix::db::TFilterOption::foNoPartialCompare));
    } catch (const EDbfError& e) {
        DatabaseError(e.what());
    }
    // DatabaseError raises, so this return only gives the function a value on every path.
    return nullptr;
}

} // namespace

// Read before the table closes for the new filter, so a condition that
// cannot be read leaves the rows shown and the filter in force as they were.
void TTable::CheckFilterText(const std::string& text, tavix::db::TFilterOptions options)
{
    // A closed table has no field types to check against; its text is read in OpenDesktop, where a
    // bad one makes the open fail. Server tables and empty texts have no condition to read.
    if (!Active() || !file_ || text.empty())
        return;
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    // FieldDefs lists an ftUnknown field as ftString. Both count as not numeric, so the text is
    // read here just as OpenDesktop will read it.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        names.push_back(FieldDefs()[i].Name);
        types.push_back(FieldDefs()[i].DataType);
    }
    (void)ReadFilter(text, options, names, types);
}

void TTable::SetIndexName(const std::string& name)
{
    // Must come before the reopen, while the current rows and their record numbers still exist.
    // Clearing the field list below leaves one order in force, since OpenDesktop hands both
    // settings to the file.
    if (Active())
        CheckBrowseMode();
    indexName_ = name;
    indexFieldNames_.clear();
    Reopen();
}

void TTable::SetIndexFieldNames(const std::string& names)
{
    if (Active())
        CheckBrowseMode();
    indexFieldNames_ = names;
    indexName_.clear();
    Reopen();
}

// The common gate to the file: callers use the reference without a null check because this raises
// for a closed table or a server table.
TTableFile& TTable::File()
{
    if (!file_ || !file_->Active())
        DatabaseError("Table '" + tableName_ + "' is not an open desktop table", Name());
    return *file_;
}

// Takes the indexes from the open file if there is one, else from a read-only probe that lives
// just for this call, else from the server's catalog. The list is cleared first, so repeated calls
// do not add duplicates.
void TTable::UpdateIndexDefs()
{
    if (tableName_.empty())
        DatabaseError(SNoTableName, Name());
    IndexDefs().Clear();
    std::vector<TIndexDef> defs;
    if (file_ && file_->Active()) {
        defs = file_->IndexDefs();
    } else if (database_.IsDesktop() || !database_.Connected()) {
        TTableFile probe(database_);
        probe.TableName = tableName_;
        probe.ReadOnly = true;
        probe.Open();
        defs = probe.IndexDefs();
    } else {
        // A server table: its catalog's indexes, the primary one marked.
        for (const TSqlRow& row : database_.Connection()->IndexColumns(tableName_)) {
            const std::string index = row.at(0).AsString(), column = row.at(1).AsString();
            // The catalog gives one row per index column. Rows (PK, A) and (PK, B) become one
            // definition with the fields "A;B", in the order the rows arrive; the options come
            // from the index's first row.
            if (int at = IndexDefs().IndexOf(index); at >= 0) {
                IndexDefs()[at].Fields += ";" + column;
                continue;
            }
            tavix::db::TIndexOptions options;
            if (row.at(3).AsBoolean())
                options.Include(tavix::db::TIndexOption::ixPrimary);
            if (row.at(2).AsBoolean() || row.at(3).AsBoolean())
                options.Include(tavix::db::TIndexOption::ixUnique);
            IndexDefs().Add(index, column, options);
        }
        return;
    }
    for (const TIndexDef& def : defs) {
        tavix::db::TIndexOptions options;
        // A Paradox table's .PX file is its primary key.
        const std::string& file = def.File;
        // The length test comes first because size() - 3 on a shorter name would wrap round, and
        // compare would then raise.
        if (file.size() > 3 && (file.compare(file.size() - 3, 3, ".PX") == 0 || file.compare(file.size() - 3, 3, ".px") == 0))
            options.Include(tavix::db::TIndexOption::ixPrimary);
        std::string fields = def.Fields;
        // A key written "A+B" becomes "A;B", the form SplitFieldNames takes apart in IsIndexField.
        for (char& c : fields)
            if (c == '+')
                c = ';';
        IndexDefs().Add(def.Name, fields, options);
    }
}

// Field names set directly take precedence over a named index. A named index is found only if
// IndexDefs has been filled, for instance by UpdateIndexDefs; until then no field counts as part
// of it.
bool TTable::IsIndexField(const tavix::db::TField* field)
{
    std::string names = indexFieldNames_;
    if (names.empty() && !indexName_.empty())
        if (int at = IndexDefs().IndexOf(indexName_); at >= 0)
            names = IndexDefs()[at].Fields;
    for (const std::string& name : tavix::db::SplitFieldNames(names))
        if (name == field->FieldName())
            return true;
    return false;
}

void TTable::InternalOpen()
{
    if (tableName_.empty())
        DatabaseError(SNoTableName, Name());
    // The database must be open before IsDesktop is asked: without a connection it answers true
    // even for a server alias.
    if (!database_.Connected())
        database_.Open();
    DiscardRows();
    records_.clear();
    readOnlyReason_.clear();
    serverTable_ = !database_.IsDesktop();
    if (serverTable_)
        OpenServer();
    else
        OpenDesktop();
}

// Works in two passes. The first reads and filters all records into memory, because text sizes are
// known only after the last one; the second defines the fields, opens the dataset and appends the
// rows. Until the file is handed to file_, it belongs to this function, and an exception destroys
// it.
void TTable::OpenDesktop()
{
    auto file = std::make_unique<TTableFile>(database_);
    file->TableName = tableName_;
    file->Exclusive = exclusive_;
    file->IndexName = indexName_;
    file->IndexFieldNames = indexFieldNames_;
    file->Open();
    const std::vector<uint32_t> order = file->Order();
    // Field definitions: the file's own types; text sized to the longest value held.
    std::vector<TFieldType> types;
    std::vector<std::string> names;
    std::vector<int> sizes;
    for (const TFileFieldDef& def : FileFieldDefs(*file)) {
        names.push_back(def.Name);
        types.push_back(def.Type);
        sizes.push_back(def.Size);
    }
    std::unique_ptr<TFilterCondition> condition;
    if (Filtered() && !Filter().empty())
        condition = ReadFilter(Filter(), FilterOptions(), names, types);
    std::vector<std::vector<TDbfValue>> cells;
    std::vector<uint32_t> records;
    for (uint32_t record : order) {
        // Deleted records can still stand in the file's order; skipping them keeps them out of the
        // rows, the sizes and the record map.
        if (file->IsDeleted(record))
            continue;
        std::vector<TDbfValue> row;
        for (size_t i = 0; i < names.size(); ++i)
            row.push_back(file->Value(record, names[i]));
        // The condition is tested on the file's own values, in the order of names, before they
        // become variants. A rejected record does not widen any text field.
        if (condition && !condition->Accepts(row))
            continue;
        // The defined size is the minimum: a field of size 10 whose longest shown value takes 14
        // bytes gets 14, and one with nothing longer stays at 10. Null values are passed over.
        for (size_t i = 0; i < names.size(); ++i)
            if (row[i] && (types[i] == TFieldType::ftString || types[i] == TFieldType::ftUnknown))
                sizes[i] = std::max(sizes[i], int(row[i]->size()));
        cells.push_back(std::move(row));
        records.push_back(record);
    }
    FieldDefs().Clear();
    for (size_t i = 0; i < names.size(); ++i) {
        const bool text = types[i] == TFieldType::ftString || types[i] == TFieldType::ftUnknown;
        // A field of unknown type is shown as text. The types vector keeps ftUnknown, which the
        // read-only step and ValueOf below still need.
        FieldDefs().Add(names[i], text ? TFieldType::ftString : types[i], text ? sizes[i] : 0);
    }
    readOnlyReason_ = file->ReadOnlyReason();
    // From here on the table owns the file. Everything that reads records has succeeded by now, so
    // a failed read does not leave a half-opened file in file_.
    file_ = std::move(file);
    TCachedDataSet::InternalOpen();
    // Can run only after the base open, when the fields can be found. A definition without a field
    // object is skipped.
    for (size_t i = 0; i < names.size(); ++i)
        if (types[i] == TFieldType::ftUnknown)
            if (tavix::db::TField* field = FindField(names[i]))
                field->SetReadOnly(true);
    for (size_t r = 0; r < cells.size(); ++r) {
        std::vector<Variant> values;
        for (size_t i = 0; i < names.size(); ++i)
            values.push_back(ValueOf(cells[r][i], types[i]));
        AppendFetchedRow(values);
        // LastRowId must be asked straight after the append, as it names the newest row. With the
        // order 7, 3, 5 and record 3 deleted, the two rows map to records 7 and 5. Posts, locks
        // and deletes find their record through this map.
        records_[LastRowId()] = records[r];
    }
}

// Leaves file_ null and sets a read-only reason, so GetCanModify is false and CheckWritable
// refuses with that reason. The rows get no entries in records_.
void TTable::OpenServer()
{
    TSqlConnection& connection = *database_.Connection();
    std::string text = "SELECT * FROM " + connection.Dialect().QuoteIdentifier(tableName_);
    std::string order;
    // The first field brings the keyword and later ones a comma: "A;B" gives ORDER BY A, B, each
    // name quoted by the server's dialect. With no fields the text stays empty and the server
    // chooses the order.
    for (const std::string& field : tavix::db::SplitFieldNames(indexFieldNames_))
        order += (order.empty() ? " ORDER BY " : ", ") + connection.Dialect().QuoteIdentifier(field);
    auto statement = connection.Prepare(text + order);
    FieldDefs().Clear();
    for (const TSqlColumn& column : statement->Columns())
        FieldDefs().Add(column.Name, column.DataType, column.Size);
    statement->Execute();
    std::vector<TSqlRow> rows;
    // The body is empty because the loop counts on Fetch adding each batch to the same vector; the
    // rows are appended to the dataset further down, once it is open.
    while (statement->Fetch(256, rows) > 0) {
    }
    readOnlyReason_ = tavix::db::Fmt(SServerReadOnly, {tableName_});
    TCachedDataSet::InternalOpen();
    for (const TSqlRow& row : rows)
        AppendFetchedRow(row);
}

// The map is cleared along with the file, because its row ids and record numbers hold only for the
// rows of this opening.
void TTable::InternalClose()
{
    TCachedDataSet::InternalClose();
    if (file_)
        file_->Close();
    file_.reset();
    records_.clear();
}

bool TTable::GetCanModify()
{
    // Both tests are needed: a table that was never opened has an empty reason but no file either.
    return readOnlyReason_.empty() && file_ != nullptr;
}

std::string TTable::GetReadOnlyReason()
{
    return readOnlyReason_;
}

void TTable::CheckWritable()
{
    // The reason is tested first, so a server table is refused as read-only and not with File's
    // message about an open desktop table. File is then called just for its check.
    if (!readOnlyReason_.empty())
        DatabaseError(readOnlyReason_, Name());
    File();
}

// The file is written before the base class takes the row. If the write raises, the base post has
// not run, so the dataset does not show a change the file lacks.
void TTable::InternalPost()
{
    CheckWritable();
    TTableFile& file = File();
    const bool editing = State() == tavix::db::TDataSetState::dsEdit;
    if (editing) {
        auto found = records_.find(ActiveRowId());
        if (found == records_.end())
            DatabaseError("The record is not in table '" + tableName_ + "'", Name());
        // Only the fields whose value changed are written, all in one step:
        // a value the file holds in a form the dataset cannot give back, or
        // with more digits than the dataset shows, stays untouched.
        std::vector<std::pair<std::string, TDbfValue>> changes;
        for (const auto& owned : Fields()) {
            const tavix::db::TField& field = *owned;
            if (field.FieldKind() != tavix::db::TFieldKind::fkData)
                continue;
            const TDbfValue text = FileText(field);
            // Both sides are brought to a comparable text for the field's type, so a mere
            // difference in notation is not taken for a change.
            if (text == ComparableText(file.Value(found->second, field.FieldName()), field.DataType()))
                continue;
            // Tested after the comparison on purpose: a read-only field with its old value does
            // not block a post that changes other fields.
            if (field.ReadOnly())
                DatabaseError(tavix::db::Fmt(SRawField, {field.FieldName()}), Name());
            changes.emplace_back(field.FieldName(), text);
        }
        if (!changes.empty())
            file.SetValues(found->second, changes);
        // Releases the lock taken in InternalEdit, also when nothing changed. If SetValues raises,
        // this is not reached and the record stays locked until a later post succeeds or the edit
        // is cancelled.
        file.UnlockRecord(found->second);
        TCachedDataSet::InternalPost();
        return;
    }
    std::vector<TDbfValue> values;
    // AppendRecord takes values by position, so the loop follows FieldDefs, which OpenDesktop
    // filled in the file's field order. A definition without a field object sends null to keep the
    // later values in place.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const tavix::db::TField* field = FindField(FieldDefs()[i].Name);
        values.push_back(field ? FileText(*field) : TDbfValue());
    }
    const uint32_t record = file.AppendRecord(values);
    TCachedDataSet::InternalPost();
    // Only after the base post does LastRowId stand for the new row. Without this entry, a later
    // edit or delete of it would be refused as not in the table.
    records_[LastRowId()] = record;
}

// The record is held from Edit to Post or Cancel, so two users never change
// it at once; one changed by another user since it was read is refused here,
// before anything is typed.
void TTable::InternalEdit()
{
    if (file_ && !serverTable_ && readOnlyReason_.empty()) {
        auto found = records_.find(ActiveRowId());
        // Locks before the base call, so a lock that is refused keeps the row from entering edit
        // mode.
        if (found != records_.end())
            file_->LockRecord(found->second);
    }
    TCachedDataSet::InternalEdit();
}

void TTable::InternalCancel()
{
    // Only an edit holds a lock; a cancelled insert has no record yet. State and row id are read
    // before the base call ends the edit.
    if (file_ && State() == tavix::db::TDataSetState::dsEdit) {
        auto found = records_.find(ActiveRowId());
        if (found != records_.end())
            file_->UnlockRecord(found->second);
    }
    TCachedDataSet::InternalCancel();
}

void TTable::InternalDelete()
{
    CheckWritable();
    TTableFile& file = File();
    auto found = records_.find(ActiveRowId());
    if (found == records_.end())
        DatabaseError("The record is not in table '" + tableName_ + "'", Name());
    const uint32_t record = found->second;
    // The file comes first: if it refuses the delete, both the map entry and the row remain. The
    // base call is last because ActiveRowId has to name the row until its record is found.
    file.DeleteRecord(record);
    records_.erase(found);
    TCachedDataSet::InternalDelete();
}

// Works through a file object of its own, so the dataset must be closed. It opens with the table's
// own exclusive setting and does not force one.
void TTable::EmptyTable()
{
    CheckInactive();
    TTableFile file(database_);
    file.TableName = tableName_;
    file.Exclusive = exclusive_;
    file.Open();
    file.EmptyTable();
    file.Close();
}

void TTable::DeleteTable()
{
    CheckInactive();
    // Which kind of database this is shows only after it is open, so the choice between DROP TABLE
    // and deleting the files has to wait for it.
    if (!database_.Connected())
        database_.Open();
    if (!database_.IsDesktop()) {
        database_.Connection()->ExecSQL("DROP TABLE " + database_.Connection()->Dialect().QuoteIdentifier(tableName_), {});
        return;
    }
    TTableFile file(database_);
    file.TableName = tableName_;
    file.DeleteTable();
}

void TTable::RenameTable(const std::string& newName)
{
    CheckInactive();
    if (!database_.Connected())
        database_.Open();
    if (!database_.IsDesktop()) {
        const TSqlDialect& dialect = database_.Connection()->Dialect();
        database_.Connection()->ExecSQL("ALTER TABLE " + dialect.QuoteIdentifier(tableName_) + " RENAME TO " +
                                            dialect.QuoteIdentifier(newName), {});
        tableName_ = newName;
        return;
    }
    TTableFile file(database_);
    file.TableName = tableName_;
    file.RenameTable(newName);
    // Takes the name back from the file object, so the table goes by the name under which the file
    // is now known, not simply the argument.
    tableName_ = file.TableName;
}

// Closes the dataset, packs through a separate exclusive file object and opens the dataset again,
// which reads all rows anew. Record numbers held from before the call must not be used afterwards,
// since packing can move records.
void TTable::PackTable()
{
    CheckActive();
    if (serverTable_ || !file_)
        DatabaseError("Table '" + tableName_ + "' is not a desktop table", Name());
    // Packing rewrites the files: it needs the table to itself.
    const bool wasExclusive = exclusive_;
    Close();
    exclusive_ = true;
    try {
        TTableFile file(database_);
        file.TableName = tableName_;
        file.Exclusive = true;
        file.Open();
        file.Pack();
        // The exclusive file has to be closed before the dataset opens the same table again below.
        file.Close();
    } catch (...) {
        // Unwinding has already destroyed the exclusive file when this runs. The old setting is
        // restored before Open, so the user sees the table as before, and the packing error is
        // then passed on.
        exclusive_ = wasExclusive;
        Open();
        throw;
    }
    exclusive_ = wasExclusive;
    Open();
}

} // namespace tavix::access::bde
