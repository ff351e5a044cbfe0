// The table component: names and index selection, opening through the
// database's directory, field and index definitions (also of a closed
// table), the master link, the lookup cursor and the maintenance operations.
#include "isam/dataset/TarnTable.h"

#include "isam/base/PathUtils.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TypeMaps.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSource.h"
#include "platform/sys/CodePages.h"

#include <cstring>
#include <strings.h>

namespace tarn {

using namespace tavix::db;

namespace {

// Turns table component calls into work on engine cursors. An open table runs on the cursor that
// CreateEngineCursor built, while a closed one borrows a temporary cursor inside WithDatabaseUse
// for the length of one operation. Index definitions are the state most methods share: they are
// marked stale by a property change or an open, and reread by UpdateIndexDefs before an index is
// resolved, a lookup index searched or master and detail fields paired. The master link calls back
// into the table, which narrows or lifts its key range. Changes to the name or the open mode need
// a closed table.
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Cuts at semicolons, trims spaces and drops empty parts, so "a; b;;c" gives a, b and c. The loop
// also runs with start equal to the size, which lets a trailing semicolon or an empty string end
// in an empty part that is dropped.
std::vector<std::string> SplitNames(const std::string& names)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        std::string part = names.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

} // namespace

// The link's callbacks capture this without owning it; that holds because the table owns the link,
// so the link cannot outlive it.
TTarnTable::TTarnTable(TTarnComponentOwner* owner)
    : TTarnDBDataSet(owner), masterLink_(std::make_unique<TMasterDataLink>(this))
{
    masterLink_->OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    masterLink_->OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

TTarnTable::~TTarnTable()
{
    // Closing has to happen here, while the overrides of this class can still be called: once this
    // destructor has finished, virtual calls reach only the base class and the lookup cursor would
    // not be released through FreeEngineCursor. Exceptions from Close are swallowed because one
    // leaving a destructor ends the program.
    BeginDestroy();
    try {
        Close();
    } catch (...) {
    }
    masterLink_->SetDataSource(nullptr);
}

std::string TTarnTable::EngineVersion() const { return texts::EngineVersionText; }

void TTarnTable::SetExclusive(bool value)
{
    // An unchanged value returns before the inactive check, so setting the same value again is
    // allowed on an open table.
    if (value == exclusive_)
        return;
    CheckInactive();
    exclusive_ = value;
}

void TTarnTable::SetReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    CheckInactive();
    readOnly_ = value;
}

// The memory database is recognised by its name, compared without regard to case. ConfigureCursor
// and CreateTable pass the flag on to the engine.
void TTarnTable::DatabaseNameChanged() { inMemory_ = SameText(DatabaseName(), texts::MemoryDatabase); }

// Accepts a bare name or a path. For "C:/data/orders" the slashes are turned first, then
// "C:\data\" becomes the database name and "orders" the table name. A colon also ends the folder
// part, so "C:orders" splits into "C:" and "orders".
void TTarnTable::SetTableName(const std::string& name)
{
    const std::string value = SlashesToBackslashes(name);
    if (value == tableName_)
        return;
    CheckInactive();
    if (NameHasPath(value)) {
        const size_t slash = value.find_last_of("\\:");
        const std::string folder = slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
        // An in-memory table keeps its database and just loses the folder part of the name. The
        // database is set before tableName_, so an exception here leaves the old table name in
        // place.
        if (!inMemory_ && !value.empty())
            SetDatabaseName(folder);
        tableName_ = slash == std::string::npos ? value : value.substr(slash + 1);
    } else {
        tableName_ = value;
    }
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TTarnTable::DataEvent(TDataEvent event, intptr_t info)
{
    // Index definitions belong to the table they were read from, so a property change such as a
    // new table name makes them stale before the base class passes the event on.
    if (event == TDataEvent::dePropertyChange)
        IndexDefs().SetUpdated(false);
    TTarnDBDataSet::DataEvent(event, info);
}

void TTarnTable::SetMasterSource(TDataSource* source)
{
    // A source that already depends on this table would make the two follow each other without
    // end. A null source skips the check and simply unlinks.
    if (source && IsLinkedTo(source))
        DatabaseError(texts::SCircularDataLink, Name());
    masterLink_->SetDataSource(source);
}

bool TTarnTable::GetCanModify() { return TTarnDBDataSet::GetCanModify() && !readOnly_; }

// --- Cursors ---

void TTarnTable::ConfigureCursor(TDataCursor& cursor, bool exclusive)
{
    cursor.SetTableName(tableName_);
    cursor.SetExclusive(exclusive);
    cursor.SetReadOnly(readOnly_);
    cursor.SetInMemory(inMemory_);
    TPasswordHandler handler;
    handler.Owner = DatabaseSession();
    handler.Code = &TTarnSession::PasswordHandler;
    cursor.SetPasswordHandler(handler);
}

// With open false the cursor is only configured, which is what deleting, renaming, optimising and
// reading the language or sort id start from. The caller owns the result.
std::unique_ptr<TDataCursor> TTarnTable::OpenTempCursor(bool open, bool exclusive)
{
    auto cursor = std::make_unique<TDataCursor>(DatabaseDirectory());
    ConfigureCursor(*cursor, exclusive);
    if (open)
        cursor->OpenCursor();
    return cursor;
}

// Builds the cursor in a local owner and hands it to ownedCursor_ as the last step, so an
// exception from opening or from choosing the index destroys it again. The returned pointer is
// borrowed; ownedCursor_ keeps the object alive.
TDataCursor* TTarnTable::CreateEngineCursor()
{
    if (tableName_.empty())
        DatabaseError(texts::SNoTableName, Name());
    IndexDefs().SetUpdated(false);
    auto cursor = std::make_unique<TDataCursor>(DatabaseDirectory());
    ConfigureCursor(*cursor, exclusive_);
    cursor->OpenCursor();
    // The property takes over the mode the cursor really got, and GetCanModify then answers from
    // it.
    readOnly_ = cursor->ReadOnly;
    const std::string index = ResolveIndexName(indexText_, indexByFields_);
    if (!index.empty())
        cursor->SetIndexName(index);
    ownedCursor_ = std::move(cursor);
    return ownedCursor_.get();
}

void TTarnTable::FreeEngineCursor()
{
    // The lookup cursor is a clone of the main cursor, so it goes first, while its origin still
    // exists.
    FreeLookupCursor();
    TTarnDBDataSet::FreeEngineCursor();
}

void TTarnTable::InternalRefresh()
{
    TTarnDBDataSet::InternalRefresh();
    // The clone keeps its own position and view of the data, so it has to be refreshed along with
    // the main cursor.
    if (lookupCursor_)
        lookupCursor_->Resync();
}

// --- Definitions ---

void TTarnTable::InternalInitFieldDefs()
{
    // An open table lets the base class read from the live cursor. A closed one opens a shared
    // temporary cursor, and its language sets the code page before the definitions are loaded.
    if (Cursor()) {
        TTarnDBDataSet::InternalInitFieldDefs();
        return;
    }
    WithDatabaseUse(UseFieldDefs, [&] {
        if (tableName_.empty())
            DatabaseError(texts::SNoTableName, Name());
        std::unique_ptr<TDataCursor> temp = OpenTempCursor(true, false);
        UseCodePageOf(temp->LanguageId);
        FieldDefs().Clear();
        LoadFieldDefsFrom(*temp);
        temp->CloseCursor(true);
    });
}

// Rebuilds the definitions from the engine's index slots: slot 0 is the primary index and slots 1
// to count are the secondary ones. With two secondary indexes, slots 0, 1 and 2 are read, or just
// 1 and 2 when the table has no primary key. The Updated flag makes repeated calls cheap until
// something clears it.
void TTarnTable::UpdateIndexDefs()
{
    if (IndexDefs().Updated())
        return;
    WithDatabaseUse(UseIndexDefs, [&] {
        // Field definitions must come first, since the key field numbers below are translated into
        // names through them.
        if (!FieldDefs().Updated())
            InitFieldDefs();
        std::unique_ptr<TDataCursor> temp;
        TDataCursor* cursor = Cursor();
        if (!cursor) {
            temp = OpenTempCursor(true, false);
            cursor = temp.get();
        }
        IndexDefs().Clear();
        const int count = cursor->Table ? cursor->Table->IndexFile().GetSecondaryIndexCount() : 0;
        const bool noPrimaryKey = !cursor->Table || cursor->Table->IndexFile().GetNoPrimaryKey();
        for (int slot = 0; slot <= count; ++slot) {
            if (slot == 0 && noPrimaryKey)
                continue;
            const TIndexDescriptor descriptor = cursor->IndexDescriptor(uint8_t(slot));
            TIndexOptions options;
            if (slot == 0)
                options.Include(TIndexOption::ixPrimary);
            if (descriptor.Descending)
                options.Include(TIndexOption::ixDescending);
            if (descriptor.CaseInsensitive)
                options.Include(TIndexOption::ixCaseInsensitive);
            if (descriptor.Unique)
                options.Include(TIndexOption::ixUnique);
            // Names are joined in key order, not in field order: key numbers 3 and 1 give the name
            // of field 3, a semicolon, then the name of field 1. The outer loop over the key parts
            // is what keeps that order.
            std::string fields;
            for (int i = 0; i < descriptor.IndexFieldCount; ++i)
                for (int d = 0; d < FieldDefs().Count(); ++d)
                    if (FieldDefs()[d].FieldNo == descriptor.KeyFieldNumbers[i])
                        fields += (fields.empty() ? "" : ";") + FieldDefs()[d].Name;
            IndexDefs().Add(FromTableText(descriptor.Name.Get()), fields, options);
        }
        IndexDefs().SetUpdated(true);
        if (temp)
            temp->CloseCursor(true);
    });
}

// Gives the index name for either kind of setting. Empty text returns at once without reading
// definitions; a name is passed back unchecked, and a field list is looked up among the
// definitions.
std::string TTarnTable::ResolveIndexName(const std::string& text, bool byFields)
{
    if (text.empty())
        return {};
    IndexDefs().Update();
    if (!byFields)
        return text;
    return IndexDefs().FindIndexForFields(text).Name;
}

void TTarnTable::SetIndex(const std::string& text, bool byFields)
{
    if (Active())
        CheckBrowseMode();
    if (text == indexText_ && byFields == indexByFields_)
        return;
    if (Active()) {
        // The switch comes before the two members are stored, so if it throws, the properties
        // still describe the index in use. The master range is then set again, because its values
        // apply to the key fields of the new index.
        SwitchToIndex(ResolveIndexName(text, byFields));
        ApplyMasterLink();
    }
    indexText_ = text;
    indexByFields_ = byFields;
    if (Active())
        Resync({});
}

// --- Master/detail ---

void TTarnTable::ApplyMasterRange()
{
    // The result is not needed here; the call is made to bring the index definitions up to date
    // when an index is chosen.
    ResolveIndexName(indexText_, indexByFields_);
    ApplyMasterLink();
}

void TTarnTable::ApplyMasterLink()
{
    // Without an active link or any linked fields the range is left as it is and the table shows
    // all its records.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        SetKeyRangeFromValues(masterLink_->Fields());
        ApplyKeyRange();
    }
}

// Runs when the master moves to another record. Its field values become the new key range, and the
// table goes to the first detail record only if ApplyKeyRange reports true.
void TTarnTable::MasterChanged()
{
    CheckBrowseMode();
    SetKeyRangeFromValues(masterLink_->Fields());
    CheckBrowseMode();
    if (ApplyKeyRange())
        First();
}

void TTarnTable::MasterDisabled()
{
    CheckBrowseMode();
    // The cursor is put on the current record before the range is lifted, so that Resync can
    // rebuild the buffers around that record.
    UpdateCursorPos();
    if (ResetKeyRange())
        Resync({});
}

// Copies the master's values into the index key fields by position, first to first, so that a new
// detail record falls inside the range that shows it.
void TTarnTable::PrepareNewRecordValues()
{
    if (!masterLink_->Active())
        return;
    const std::vector<TField*>& fields = masterLink_->Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        AssignIndexKeyField(int(i), fields[i]);
}

// The two lists pair up by position. The detail side comes from the index in use: by name, else by
// field list, else the primary index. Both lists stay empty without a source, its dataset or
// master fields, and the detail list can be longer than the master list when the index has more
// fields.
void TTarnTable::ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
    TDataSource* source = masterLink_->DataSource();
    if (!source || !source->DataSet() || MasterFields().empty())
        return;
    masterFields = source->DataSet()->GetFieldList(MasterFields());
    IndexDefs().Update();
    TIndexDef* index = nullptr;
    if (!IndexName().empty()) {
        index = &IndexDefs().Find(IndexName());
    } else if (!IndexFieldNames().empty()) {
        index = &IndexDefs().FindIndexForFields(IndexFieldNames());
    } else {
        for (int i = 0; i < IndexDefs().Count() && !index; ++i)
            if (IndexDefs()[i].Options.Contains(TIndexOption::ixPrimary))
                index = &IndexDefs()[i];
    }
    if (index)
        detailFields = GetFieldList(index->Fields);
}

// --- The lookup cursor ---

void TTarnTable::FreeLookupCursor()
{
    if (lookupCursor_) {
        if (lookupCursor_->Opened)
            lookupCursor_->CloseCursor(true);
        lookupCursor_.reset();
    }
    lookupFields_.clear();
    lookupAsked_ = false;
}

// Searches twice: first for an index with exactly the wanted fields, then for a longer one that
// starts with them. For "City", an index on "City" wins over an earlier one on "City;Name", which
// is taken only if no exact one fits. Order counts, so "Name;City" does not match. The result
// points into the index definitions and lasts only until they are rebuilt.
TIndexDef* TTarnTable::FindLookupIndex(const std::string& fieldNames, bool caseInsensitive)
{
    IndexDefs().Update();
    const std::vector<std::string> wanted = SplitNames(fieldNames);
    const auto fits = [&](TIndexDef& index) {
        if (index.Options.Contains(TIndexOption::ixDescending) || index.Options.Contains(TIndexOption::ixExpression))
            return false;
        for (const std::string& name : SplitNames(index.Fields)) {
            TFieldDef* def = FieldDefs().FindDef(name);
            if (!def)
                DatabaseErrorFmt(texts::SFieldNotFound, {name}, Name());
            const bool text = def->DataType == TFieldType::ftString || def->DataType == TFieldType::ftFixedChar;
            // Case handling matters only for text: an index on an integer field serves both kinds
            // of search, while one text field with the other case rule rules the index out.
            if (text && index.Options.Contains(TIndexOption::ixCaseInsensitive) != caseInsensitive)
                return false;
        }
        return true;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            TIndexDef& index = IndexDefs()[i];
            const std::vector<std::string> fields = SplitNames(index.Fields);
            if (fields.size() < wanted.size() || (pass == 0 && fields.size() != wanted.size()))
                continue;
            bool same = true;
            for (size_t k = 0; k < wanted.size() && same; ++k)
                same = SameText(fields[k], wanted[k]);
            if (same && fits(index))
                return &index;
        }
    return nullptr;
}

TDataCursor* TTarnTable::GetLookupCursor(const std::string& fieldNames, bool caseInsensitive)
{
    // The answer is remembered even when it is null, so repeated searches on fields without a
    // fitting index do not scan the definitions again.
    if (lookupAsked_ && fieldNames == lookupFields_ && caseInsensitive == lookupCaseInsensitive_)
        return lookupCursor_.get();
    FreeLookupCursor();
    // Under a range no lookup cursor is given, and this refusal is not remembered, so the next
    // call asks afresh.
    if (AppliedRangeSet())
        return nullptr;
    TIndexDef* index = FindLookupIndex(fieldNames, caseInsensitive);
    if (index && Cursor()) {
        // Working on a clone lets the search use another index without moving the main cursor or
        // changing its order.
        lookupCursor_ = Cursor()->CloneCursor();
        lookupCursor_->SetIndexName(index->Name);
    }
    lookupFields_ = fieldNames;
    lookupCaseInsensitive_ = caseInsensitive;
    lookupAsked_ = true;
    return lookupCursor_.get();
}

// --- Maintenance ---

void TTarnTable::RemoveTable()
{
    CheckInactive();
    WithDatabaseUse(UseMaintenance, [&] { OpenTempCursor(false, true)->DeleteTable(); });
}

void TTarnTable::ClearTable()
{
    // An open table is emptied through its own cursor, after which the buffered records are
    // dropped and linked controls are told. A closed one needs an exclusive temporary cursor.
    WithDatabaseUse(UseMaintenance, [&] {
        if (Active()) {
            CheckBrowseMode();
            Cursor()->EmptyTable();
            ClearBuffers();
            TTarnDBDataSet::DataEvent(TDataEvent::deDataSetChange, 0);
            return;
        }
        std::unique_ptr<TDataCursor> temp = OpenTempCursor(true, true);
        temp->EmptyTable();
        temp->CloseCursor(true);
    });
}

void TTarnTable::ChangeTableName(const std::string& newName)
{
    CheckInactive();
    WithDatabaseUse(UseMaintenance, [&] {
        std::unique_ptr<TDataCursor> temp = OpenTempCursor(false, true);
        // The old name is kept so that the code below can tell whether the rename updated the
        // cursor. tableName_ changes only after RenameTable has returned, so a failed rename
        // leaves it alone.
        const std::string before = temp->TableName;
        temp->RenameTable(newName);
        // The cursor's name, when the rename gave it the new one; else the
        // new name as given (without a path).
        if (temp->TableName != before) {
            tableName_ = temp->TableName;
        } else {
            const std::string value = SlashesToBackslashes(newName);
            const size_t slash = value.find_last_of("\\:");
            tableName_ = slash == std::string::npos ? value : value.substr(slash + 1);
        }
    });
}

// Static because the engine calls back through a plain function pointer; the owner pointer set in
// CompactTable brings back the table.
void TTarnTable::TableProgressHandler(void* owner, int32_t percent)
{
    auto* table = static_cast<TTarnTable*>(owner);
    if (table->OnOptimizeProgress)
        table->OnOptimizeProgress(*table, uint16_t(percent));
}

void TTarnTable::CompactTable(const std::string& indexName, bool noBackup)
{
    CheckInactive();
    WithDatabaseUse(UseMaintenance, [&] {
        std::unique_ptr<TDataCursor> temp = OpenTempCursor(false, true);
        TProgressHandler handler;
        handler.Owner = this;
        handler.Code = &TTarnTable::TableProgressHandler;
        temp->SetOptimizeProgressHandler(handler);
        // The last argument tells the engine whether a progress event is assigned.
        temp->OptimizeTable(indexName, noBackup, static_cast<bool>(OnOptimizeProgress));
    });
}

uint16_t TTarnTable::ReadLanguageId()
{
    if (Cursor())
        return Cursor()->GetLanguageId();
    return WithDatabaseUse(UseMaintenance, [&] { return OpenTempCursor(false, false)->GetLanguageId(); });
}

uint16_t TTarnTable::ReadSortId()
{
    if (Cursor())
        return Cursor()->GetSortId();
    return WithDatabaseUse(UseMaintenance, [&] { return OpenTempCursor(false, false)->GetSortId(); });
}

// An open table answers true without asking the engine. An empty name, a missing database or one
// without a handle counts as not existing.
bool TTarnTable::CheckTableExists()
{
    if (Active())
        return true;
    if (tableName_.empty())
        return false;
    return WithDatabaseUse(UseMaintenance, [&] {
        TTarnDatabase* database = Database();
        return database && database->Handle() ? database->Handle()->TableExists(tableName_, inMemory_) : false;
    });
}

void TTarnTable::CreateTable()
{
    CheckInactive();
    // Explicit field definitions take precedence. Only when there are none are they derived from
    // the field objects, leaving out calculated and lookup fields, which are not stored.
    if (FieldDefs().Count() == 0)
        for (const auto& field : Fields())
            if (field->FieldKind() == TFieldKind::fkData) {
                TFieldDef& def = FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
                (void)def;
            }
    WithDatabaseUse(UseMaintenance, [&] {
        // A new table has language 0, whose text is kept in Windows-1252.
        const tavix::sys::CodePageConverter names(1252);
        TTableDefinition definition;
        definition.UserMajorVersion = 1;
        definition.UserMinorVersion = 0;
        definition.BlobBlockSize = 512;
        definition.AllowNoPrimaryKey = true;
        // An existing table of that name is not to be replaced.
        definition.Overwrite = false;
        for (int i = 0; i < FieldDefs().Count(); ++i) {
            const TFieldDef& def = FieldDefs()[i];
            TFieldDescriptor field;
            field.FieldName.Set(names.FromUtf8(def.Name));
            field.DataType = TEngineDataType(EngineTypeOf(def.DataType));
            field.SubType = TEngineSubType(EngineSubTypeOf(def.DataType));
            // Size means different things by type: a length for strings and bytes, but the number
            // of decimals for BCD, which goes into the scale. Other types have a fixed size and
            // declare neither.
            switch (def.DataType) {
            case TFieldType::ftString:
            case TFieldType::ftBytes:
            case TFieldType::ftVarBytes:
            case TFieldType::ftFixedChar: field.DeclaredSize = uint8_t(def.Size); break;
            case TFieldType::ftBCD: field.DeclaredScale = uint8_t(def.Size); break;
            default: break;
            }
            // Field numbers start at 1, so definition 0 becomes field 1; the key field numbers
            // below add 1 for the same reason.
            field.FieldNo = uint16_t(i + 1);
            field.Required = def.Required ? 1 : 0;
            definition.Fields.push_back(field);
        }
        // The primary index goes first; without one the table keeps its
        // records in record-number order.
        std::vector<const TIndexDef*> indexes;
        // Only the first index marked primary is moved to the front. Definitions ByCity, Key,
        // ByDate with Key primary become Key, ByCity, ByDate.
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (IndexDefs()[i].Options.Contains(TIndexOption::ixPrimary) && indexes.empty())
                indexes.push_back(&IndexDefs()[i]);
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (indexes.empty() || &IndexDefs()[i] != indexes.front())
                indexes.push_back(&IndexDefs()[i]);
        const bool hasPrimary = !indexes.empty() && indexes.front()->Options.Contains(TIndexOption::ixPrimary);
        // Slot 0 is reserved for the primary index. In the example above slots 0, 1 and 2 are
        // filled; without a primary index filling starts at 1 and slot 0 stays unused.
        uint8_t slot = hasPrimary ? 0 : 1;
        for (const TIndexDef* def : indexes) {
            TIndexDescriptor& index = definition.Indexes[slot++];
            index.Name.Set(names.FromUtf8(def->Name));
            const bool descending = def->Options.Contains(TIndexOption::ixDescending);
            index.Descending = descending ? 1 : 0;
            std::memset(index.FieldDescending, descending ? 1 : 0, sizeof index.FieldDescending);
            index.CaseInsensitive = def->Options.Contains(TIndexOption::ixCaseInsensitive) ? 1 : 0;
            index.Unique = def->Options.Contains(TIndexOption::ixUnique) ? 1 : 0;
            index.Compression = 0;
            int count = 0;
            for (const std::string& name : SplitNames(def->Fields)) {
                const int position = FieldDefs().IndexOf(name);
                if (position < 0)
                    DatabaseErrorFmt(texts::SFieldNotFound, {name}, Name());
                // A key holds at most 16 fields. Names beyond that are still checked for existence
                // but do not enter the key.
                if (count < 16)
                    index.KeyFieldNumbers[count++] = int16_t(position + 1);
            }
            index.IndexFieldCount = uint8_t(count);
        }
        // The count covers secondary indexes only, matching what UpdateIndexDefs reads back: three
        // indexes with a primary give 2, three without give 3.
        definition.IndexCount = uint8_t(hasPrimary ? indexes.size() - 1 : indexes.size());
        auto cursor = std::make_unique<TDataCursor>(DatabaseDirectory());
        cursor->SetTableName(tableName_);
        cursor->SetInMemory(inMemory_);
        cursor->SetReadOnly(false);
        cursor->SetExclusive(true);
        cursor->CreateTable(std::move(definition));
    });
}

} // namespace tarn
