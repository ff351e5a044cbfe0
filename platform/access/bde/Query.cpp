// The query dataset: classify, then run once; result columns typed by the
// values they hold (local SQL hands every value over as text). A live
// result's columns that show a table's fields take those fields' types and
// the values the file holds, as the table dataset shows them.

#include "platform/access/bde/Query.h"

#include "platform/access/bde/FieldValues.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tavix::access::bde {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

constexpr const char* SNoResult = "The statement returns no result set";
constexpr const char* SNotLive = "The result of the query is read-only: %s";

// Ten characters are enough for 2147483647 and too few to overflow strtoll, so the range test can
// decide the rest: "3000000000" passes the length check, fails the range and is not an integer.
// Text left over after the digits, as in "12a", fails too.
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
    // Read-only until InternalOpen finds that the result can be live.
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
    // Closed first, because the rows, and the record numbers kept for them, belong to the old
    // statement.
    Close();
    sql_ = text;
}

void TQuery::SetRequestLive(bool value)
{
    Close();
    requestLive_ = value;
}

void TQuery::InternalOpen()
{
    // A fresh runner each time: the folder's tables as they are now.
    TStatementRunner runner(database_);
    runner.SQL = sql_;
    // Asked before the runner opens anything, so a statement without a result set is refused here
    // instead of being run.
    if (!runner.ReturnsRows())
        tavix::db::DatabaseError(SNoResult, Name());
    const bool live = requestLive_ && database_.IsDesktop();
    const TLocalSqlResult& result = runner.Open(live);
    notLiveReason_.clear();
    std::unique_ptr<TTableFile> file;
    // The table is opened a second time, as the file that edits will go to. If it turns out to be
    // read-only, its reason is kept and the file dropped, and the rows are then loaded as those of
    // a plain result.
    if (live && !result.LiveTable.empty()) {
        file = std::make_unique<TTableFile>(database_);
        file->TableName = result.LiveTable;
        file->Open();
        if (!file->ReadOnlyReason().empty()) {
            notLiveReason_ = file->ReadOnlyReason();
            file.reset();
        }
    } else if (requestLive_) {
        notLiveReason_ = live ? result.NotLiveReason : "the database is not a folder of desktop tables";
    }
    LoadResult(result, file.get());
    // Handed over after the rows are loaded: if loading throws, the local pointer closes the file
    // and liveFile_ is left as it was.
    liveFile_ = std::move(file);
    SetReadOnly(!liveFile_);
    rowsAffected_ = -1;
}

void TQuery::LoadResult(const TLocalSqlResult& result, TTableFile* file)
{
    DiscardRows();
    records_.clear();
    FieldDefs().Clear();
    columnFields_.clear();
    const size_t columns = result.Columns.size();
    std::vector<TFieldType> types(columns, TFieldType::ftInteger);
    std::vector<int> sizes(columns, 1);
    std::vector<std::string> fields(columns);
    // A non-empty entry in `fields` marks a column backed by the table, and the rest of the load
    // goes by that mark. A column whose field has type ftUnknown stays unmarked and is treated
    // like a computed one.
    if (file) {
        const std::vector<TFileFieldDef> defs = FileFieldDefs(*file);
        for (size_t c = 0; c < columns; ++c)
            for (const TFileFieldDef& def : defs)
                if (def.Name == result.ColumnFields[c] && def.Type != TFieldType::ftUnknown) {
                    fields[c] = def.Name;
                    types[c] = def.Type;
                    sizes[c] = def.Size;
                }
    }
    // A live row shows its record as the file holds it now.
    std::vector<std::vector<TDbfValue>> cells = result.Rows;
    for (size_t r = 0; file && r < cells.size(); ++r)
        for (size_t c = 0; c < columns; ++c)
            if (!fields[c].empty())
                cells[r][c] = file->Value(result.Records[r], fields[c]);
    for (size_t c = 0; c < columns; ++c) {
        // The table's own type stands for a backed column; a string's size still grows to the
        // longest value found, in bytes, so that no cell is longer than its field.
        if (!fields[c].empty()) {
            if (types[c] == TFieldType::ftString)
                for (const auto& row : cells)
                    if (row[c])
                        sizes[c] = std::max(sizes[c], int(row[c]->size()));
            continue;
        }
        // The type only widens, from integer to float to string, and both tests run on the same
        // cell. With "12", "3.5" and "abc" the column is an integer, then a float, then a string.
        // Earlier cells need no second look, since integer text is also a number. An empty text
        // fails both tests and makes the column a string; a null cell has no say.
        bool any = false;
        for (const auto& row : cells) {
            if (!row[c])
                continue;
            any = true;
            sizes[c] = std::max(sizes[c], int(row[c]->size()));
            if (types[c] == TFieldType::ftInteger && !IsInteger(*row[c]))
                types[c] = TFieldType::ftFloat;
            if (types[c] == TFieldType::ftFloat && !IsNumber(*row[c]))
                types[c] = TFieldType::ftString;
        }
        // With no rows, or nothing but nulls, there is no value to judge by, so the column becomes
        // a string of size 1.
        if (!any)
            types[c] = TFieldType::ftString;
    }
    for (size_t c = 0; c < columns; ++c) {
        // Result columns may share a name ("A", "A"); the framework's fields may not.
        std::string name = result.Columns[c].empty() ? "COLUMN" + std::to_string(c + 1) : result.Columns[c];
        // Counts up until the name is free: three columns "A" become "A", "A_1" and "A_2".
        for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n)
            name = result.Columns[c] + "_" + std::to_string(n);
        const bool sized = types[c] == TFieldType::ftString;
        FieldDefs().Add(name, types[c], sized ? sizes[c] : 0);
        columnFields_.push_back(fields[c]);
    }
    // Runs once the definitions are complete and before the fields are looked up by name and the
    // rows appended.
    TCachedDataSet::InternalOpen();
    if (file)
        for (size_t c = 0; c < columns; ++c)
            if (fields[c].empty())
                if (tavix::db::TField* field = FindField(FieldDefs()[int(c)].Name))
                    field->SetReadOnly(true);
    for (size_t r = 0; r < cells.size(); ++r) {
        std::vector<Variant> values;
        for (size_t c = 0; c < columns; ++c) {
            const TDbfValue& cell = cells[r][c];
            if (!fields[c].empty())
                values.push_back(ValueOf(cell, types[c]));
            else if (!cell)
                values.push_back(Variant::Null());
            else if (types[c] == TFieldType::ftInteger)
                values.push_back(Variant::FromInteger(int32_t(std::strtol(cell->c_str(), nullptr, 10))));
            else if (types[c] == TFieldType::ftFloat)
                values.push_back(Variant::FromDouble(std::strtod(cell->c_str(), nullptr)));
            else
                values.push_back(Variant(*cell));
        }
        AppendFetchedRow(values);
        // Ties the cached row just appended to its record number in the table; posting and
        // deleting find the record through this map.
        if (file)
            records_[LastRowId()] = result.Records[r];
    }
}

void TQuery::InternalClose()
{
    TCachedDataSet::InternalClose();
    liveFile_.reset();
    records_.clear();
}

bool TQuery::GetCanModify()
{
    // The live file is the one sign that the result can be changed; InternalOpen sets it and
    // InternalClose drops it.
    return liveFile_ != nullptr;
}

std::string TQuery::GetReadOnlyReason()
{
    if (liveFile_)
        return {};
    return requestLive_ && !notLiveReason_.empty() ? tavix::db::Fmt(SNotLive, {notLiveReason_})
                                                   : TCachedDataSet::GetReadOnlyReason();
}

TTableFile& TQuery::LiveFile()
{
    if (!liveFile_)
        tavix::db::DatabaseError(GetReadOnlyReason().empty() ? "The query's result is read-only"
                                                             : GetReadOnlyReason(),
                                 Name());
    return *liveFile_;
}

void TQuery::InternalPost()
{
    // Throws with the read-only reason when there is no live file, before anything is touched.
    TTableFile& file = LiveFile();
    const bool editing = State() == tavix::db::TDataSetState::dsEdit;
    uint32_t record = 0;
    if (editing) {
        auto found = records_.find(ActiveRowId());
        if (found == records_.end())
            tavix::db::DatabaseError("The record is not in table '" + file.TableName + "'", Name());
        record = found->second;
    }
    std::vector<std::pair<std::string, TDbfValue>> changes;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const tavix::db::TField* field = FindField(FieldDefs()[i].Name);
        if (!field)
            continue;
        const TDbfValue text = FileText(*field);
        if (columnFields_[size_t(i)].empty())
            continue;   // computed by the query: a read-only field, never set
        // Compared with what the file holds now, not with what was loaded, so an edit writes just
        // the fields that differ. If none do, the file is not written at all.
        if (editing && text == ComparableText(file.Value(record, columnFields_[size_t(i)]), field->DataType()))
            continue;
        changes.emplace_back(columnFields_[size_t(i)], text);
    }
    if (editing) {
        if (!changes.empty())
            file.SetValues(record, changes);
        // The file is written first: if that throws, the cached row is not posted.
        TCachedDataSet::InternalPost();
        return;
    }
    // A new row: the table's fields it does not show are left empty.
    std::vector<TDbfValue> values;
    // AppendRecord is given one value for each field definition, in the table's order and not the
    // query's.
    for (const TFileFieldDef& def : FileFieldDefs(file)) {
        TDbfValue value;
        for (const auto& [name, text] : changes)
            if (name == def.Name)
                value = text;
        values.push_back(value);
    }
    record = file.AppendRecord(values);
    TCachedDataSet::InternalPost();
    // The new row's id is read after the base class has posted it, so that later edits and deletes
    // find its record.
    records_[LastRowId()] = record;
}

void TQuery::InternalDelete()
{
    TTableFile& file = LiveFile();
    auto found = records_.find(ActiveRowId());
    if (found == records_.end())
        tavix::db::DatabaseError("The record is not in table '" + file.TableName + "'", Name());
    const uint32_t record = found->second;
    // The record goes from the table first; if that fails, the map entry and the cached row both
    // stay.
    file.DeleteRecord(record);
    records_.erase(found);
    TCachedDataSet::InternalDelete();
}

int TQuery::ExecSQL()
{
    CheckInactive();
    TStatementRunner runner(database_);
    runner.SQL = sql_;
    // The count is kept until the next successful open sets it back to -1.
    rowsAffected_ = runner.ExecSQL();
    return rowsAffected_;
}

} // namespace tavix::access::bde
