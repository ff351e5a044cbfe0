// CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX and DROP INDEX: the
// statement's column and index items become the engine's descriptors, and
// the table operations of the target table's cursor do the work.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SqlParser.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// Builds field and index descriptors from a statement's items and carries them out through the
// target table's cursor, which DefinitionCursor hands to each Execute method with its open modes
// set. CREATE INDEX, DROP INDEX and ALTER TABLE open that cursor through a guard that closes it on
// failure too; CREATE TABLE and DROP TABLE use it without opening it here. ALTER TABLE copies the
// old definition while the cursor is open, edits the copies after closing it, and only then
// restructures. Names are matched by locale comparison, and index columns are stored by field
// number, so descriptors must exist before the indexes over them.
bool SameName(const std::string& a, const std::string& b)
{
    return CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), 0, true) == TCompareResult::cmpEqual;
}

TFieldCharCase CaseOf(TCharCase value)
{
    switch (value) {
    case TCharCase::ccLower: return TFieldCharCase::fccLower;
    case TCharCase::ccUpper: return TFieldCharCase::fccUpper;
    default: return TFieldCharCase::fccUnchanged;
    }
}

// Type, size and scale of a column item into its descriptor.
void SetFieldType(TFieldDescriptor& field, const TCreateField& item)
{
    field.DataType = item.DataType;
    field.SubType = item.SubType;
    // Size and scale are cleared first because ALTER TABLE calls this on an existing descriptor: a
    // string of 20 changed to an integer must not keep the 20.
    field.DeclaredSize = 0;
    field.DeclaredScale = 0;
    switch (item.DataType) {
    case TEngineDataType::edtString:
    case TEngineDataType::edtBytes:
    case TEngineDataType::edtVarBytes: field.DeclaredSize = item.Size; break;
    // Only the scale is taken for BCD; the size stays 0, whatever the item says.
    case TEngineDataType::edtBCD: field.DeclaredScale = item.Scale; break;
    default: break;
    }
}

// The caller picks the number: CREATE TABLE counts from 1, ALTER TABLE goes on past the highest
// number in the table.
TFieldDescriptor NewField(const TCreateField& item, uint16_t fieldNo)
{
    TFieldDescriptor field;
    field.FieldNo = fieldNo;
    field.FieldName.Set(item.Name);
    SetFieldType(field, item);
    field.FieldDescription.Set(item.Description);
    field.Required = item.Required ? 1 : 0;
    field.CharCase = CaseOf(item.CharCase);
    field.MinValue.Set(item.MinValue);
    field.MaxValue.Set(item.MaxValue);
    field.DefaultValue.Set(item.DefaultValue);
    return field;
}

// Gives the field's own number, not its place in the list; the two differ once ALTER TABLE has
// moved or dropped columns. Numbers start at 1, which leaves 0 free to mean not found.
int16_t FieldNumberByName(const std::vector<TFieldDescriptor>& fields, const std::string& name)
{
    for (const TFieldDescriptor& field : fields)
        if (SameName(field.FieldName.Get(), name))
            return static_cast<int16_t>(field.FieldNo);
    return 0;
}

// The item's columns as key field numbers; the packed array of the
// descriptor is written by a byte copy.
void SetKeyFields(TIndexDescriptor& index, const TCreateIndex& item, const std::vector<TFieldDescriptor>& fields,
                  const std::string& indexText)
{
    // Zeroed, because the whole array is copied below and entries past the count must not carry
    // stack garbage into the descriptor.
    int16_t numbers[16] = {};
    size_t count = 0;
    for (const std::string& column : item.ChainColumnNames()) {
        const int16_t number = FieldNumberByName(fields, column);
        if (number == 0)
            RaiseSqlError("Invalid field name '" + column + "' specified for " + indexText);
        if (count < 16)
            numbers[count++] = number;
    }
    index.IndexFieldCount = static_cast<uint8_t>(count);
    std::memcpy(index.KeyFieldNumbers, numbers, sizeof numbers);
}

// One index item over the fields: name, flags and key field numbers.
TIndexDescriptor IndexOf(const TCreateIndex& item, const std::vector<TFieldDescriptor>& fields, bool keyDirections)
{
    TIndexDescriptor index;
    index.Name.Set(item.Name);
    index.Unique = item.Unique ? 1 : 0;
    index.Descending = item.Descending ? 1 : 0;
    index.CaseInsensitive = item.NoCase ? 1 : 0;
    index.Compression = static_cast<uint8_t>(item.Compression);
    // Spreads the item's single direction over each key field's own flag. ALTER TABLE passes
    // false, since it puts back the directions the primary key had.
    if (keyDirections)
        std::memset(index.FieldDescending, item.Descending ? 1 : 0, sizeof index.FieldDescending);
    SetKeyFields(index, item, fields, "index '" + item.Name + "'");
    return index;
}

// Takes only the columns from the item; its name and flags are not used, as the text index has a
// fixed name and compression.
TIndexDescriptor TextIndexOf(const TCreateIndex& item, const std::vector<TFieldDescriptor>& fields)
{
    TIndexDescriptor index;
    index.Name.Set(TextIndexName);
    index.Compression = 3;
    SetKeyFields(index, item, fields, "text index");
    return index;
}

std::vector<TFieldDescriptor> CursorFields(TDataCursor& cursor)
{
    std::vector<TFieldDescriptor> fields;
    for (uint16_t n = 1; n <= cursor.GetTableFieldCount(); ++n) {
        uint8_t bytes[FieldDescriptorSize];
        cursor.CopyFieldDescriptor(n, bytes);
        fields.push_back(TFieldDescriptor::FromBytes(bytes));
    }
    return fields;
}

// Slots past the table's secondary index count may still hold the
// descriptors of indexes deleted before.
bool HasSecondaryIndex(TDataCursor& cursor, const std::string& name)
{
    // Reads the open table's index file, so the cursor must be open; both callers open it first.
    const uint8_t count = cursor.Table->IndexFile().GetSecondaryIndexCount();
    for (uint8_t slot = 1; slot <= count; ++slot)
        if (SameName(cursor.IndexDescriptor(slot).Name.Get(), name))
            return true;
    return false;
}

// Closes the statement's table cursor however the work ends.
struct TOpenDefinitionCursor {
    TDataCursor& Cursor;
    explicit TOpenDefinitionCursor(TDataCursor& cursor) : Cursor(cursor) { Cursor.OpenCursor(); }
    // Covers the paths that leave by an exception. A close error is swallowed here, because an
    // exception escaping a destructor would end the program.
    ~TOpenDefinitionCursor()
    {
        if (!Cursor.Opened)
            return;
        try {
            Cursor.CloseCursor();
        } catch (...) {
        }
    }
    // Called at the end of the normal path, so that an error in closing reaches the caller instead
    // of being swallowed by the destructor.
    void Close() { Cursor.CloseCursor(); }
};

// What the ALTER TABLE restructure may lose: values of the columns the
// statement drops. Any other loss stops it, the table left as it was.
struct TAlterLosses {
    // Names as they stood in the field list when the DROP item was reached.
    std::vector<std::string> DroppedColumns;
    TDataLossKind Kind = TDataLossKind::dlkEngineError;
    std::string Text;
    std::exception_ptr Failure;

    // Static, with the object passed as a plain pointer, to fit the cursor's handler. Returning
    // early leaves continueRun as it came, which accepts the loss: with DROP Notes, lost values of
    // Notes pass, while a failed conversion in Price stops the run and is kept for Raise.
    static void Offer(void* owner, TDataLossKind kind, const std::string& text, bool& continueRun, bool&)
    {
        auto& losses = *static_cast<TAlterLosses*>(owner);
        if (kind == TDataLossKind::dlkDroppedField &&
            std::any_of(losses.DroppedColumns.begin(), losses.DroppedColumns.end(),
                        [&](const std::string& name) { return SameName(name, text); }))
            return;
        continueRun = false;
        losses.Kind = kind;
        losses.Text = text;
        // A lost record is offered while its engine error is being handled.
        losses.Failure = std::current_exception();
    }

    [[noreturn]] void Raise() const
    {
        // The engine's own error goes first, as it says more than the texts below. Failure is null
        // when no exception was being handled as the loss was offered.
        if (Failure)
            std::rethrow_exception(Failure);
        if (Kind == TDataLossKind::dlkConversion)
            RaiseSqlError("Values of column " + Text + " cannot be converted");
        RaiseSqlError("Values of column " + Text + " would be lost");
    }
};

// The text index's word rules the statement gives: stop words only where
// it names them.
void TakeTextRules(const TDataQuery& query, TTableDefinition& definition)
{
    definition.SpaceChars = query.SpaceChars;
    definition.IncludeChars = query.IncludeChars;
    if (!query.StopWordsGiven)
        return;
    // Creates the list even if no words follow, so an empty list that was given stays distinct
    // from none given.
    std::vector<std::string>& list = definition.StopWords.emplace();
    for (int i = 0; i < query.StopWords.Count(); ++i)
        list.push_back(query.StopWords.Strings(i));
}

// The statement's target table's cursor, set for the definition work; the
// statement changes no rows.
TDataCursor& DefinitionCursor(TDataQuery& query)
{
    query.RowsAffected = 0;
    // Dereferenced without a check, so the target cursor must have been set up by the prepare
    // step.
    TDataCursor& cursor = *query.ResultTable;
    cursor.SetExclusive(true);
    cursor.SetInMemory(query.InMemory);
    cursor.SetTemporary(false);
    cursor.SetResultCursor(false);
    return cursor;
}

} // namespace

void TDataQuery::ExecuteCreateTable()
{
    TTableDefinition definition;
    // Columns are numbered in statement order, so three columns get 1, 2 and 3, and the index
    // items below refer to them by these numbers.
    int16_t k = 1;
    for (const auto& item : CreateFields) {
        item->FillFromToken(k);
        definition.Fields.push_back(NewField(*item, static_cast<uint16_t>(k)));
        ++k;
    }
    for (size_t i = 0; i < CreateIndexes.size() && i < IndexSlotCount - 1; ++i)
        definition.Indexes[i] = IndexOf(*CreateIndexes[i], definition.Fields, true);
    // The first item is not counted: three items give 2. The test for an empty list matters, as 0
    // - 1 would wrap to 255 in a byte.
    definition.IndexCount = static_cast<uint8_t>(CreateIndexes.empty() ? 0 : CreateIndexes.size() - 1);
    if (TextIndex)
        definition.Indexes[TextIndexSlot] = TextIndexOf(*TextIndex, definition.Fields);
    TDataCursor& cursor = DefinitionCursor(*this);
    // Comes after the descriptors are built, so an index over an unknown column raises an error
    // even when the table already exists.
    if (IfNotExists && ResultDirectory->TableExists(cursor.TableName, InMemory))
        return;
    definition.LanguageId = LanguageId;
    definition.SortId = SortId;
    definition.Overwrite = false;
    TakeTextRules(*this, definition);
    definition.AllowNoPrimaryKey = true;
    definition.Encrypted = Encrypted;
    definition.Password = GivenPassword();
    definition.Description = Description;
    definition.BlobBlockSize = BlobBlockSize;
    definition.UserMajorVersion = static_cast<uint16_t>(UserMajorVersion);
    definition.UserMinorVersion = static_cast<uint16_t>(UserMinorVersion);
    cursor.CreateTable(definition);
}

void TDataQuery::ExecuteCreateIndex()
{
    TDataCursor& cursor = DefinitionCursor(*this);
    TOpenDefinitionCursor open(cursor);
    const TCreateIndex& item = *CreateIndexes.front();
    // Built before the IF NOT EXISTS test, so a wrong column name is reported even if the index is
    // there.
    const TIndexDescriptor index = IndexOf(item, CursorFields(cursor), true);
    if (!(IfNotExists && HasSecondaryIndex(cursor, item.Name)))
        cursor.AddSecondaryIndex(index);
    open.Close();
}

void TDataQuery::ExecuteDropTable()
{
    TDataCursor& cursor = DefinitionCursor(*this);
    if (IfExists && !ResultDirectory->TableExists(cursor.TableName, InMemory))
        return;
    cursor.DeleteTable();
}

void TDataQuery::ExecuteDropIndex()
{
    TDataCursor& cursor = DefinitionCursor(*this);
    TOpenDefinitionCursor open(cursor);
    const bool primary = SameName(TargetIndex, "PRIMARY");
    // Without IF EXISTS the delete is tried unchecked and the engine answers for a missing index.
    // With it, a primary key counts as present when it has at least one field.
    if (!IfExists || (primary ? cursor.IndexDescriptor(PrimaryIndexSlot).IndexFieldCount > 0
                              : HasSecondaryIndex(cursor, TargetIndex)))
        cursor.DeleteIndex(primary ? std::string() : TargetIndex, true);
    open.Close();
}

void TDataQuery::ExecuteAlterTable()
{
    TDataCursor& cursor = DefinitionCursor(*this);
    TTableDefinition definition;
    std::vector<TFieldDescriptor> fields;
    std::array<TIndexDescriptor, IndexSlotCount> indexes{};
    uint8_t indexCount = 0;
    {
        // This block limits how long the cursor is open: what is needed from the old table is
        // copied out, and the cursor is closed before the restructure.
        TOpenDefinitionCursor open(cursor);
        const TDataFileHeader header = cursor.GetDataHeader();
        // The stored password cannot be read back: an encrypted table keeps
        // its encryption only when the statement gives the password again.
        if (!EncryptionGiven && cursor.IsEncrypted())
            RaiseSqlError("The password of the encrypted table '" + cursor.TableName +
                          "' must be given with ENCRYPTED WITH");
        definition.Encrypted = Encrypted;
        definition.Password = GivenPassword();
        // From here each property follows its Given flag: a value the statement names wins,
        // otherwise the open table's value is carried over, so altering a column does not reset
        // the locale or the versions.
        definition.LanguageId = LanguageGiven ? LanguageId : cursor.GetLanguageId();
        definition.SortId = SortGiven ? SortId : cursor.GetSortId();
        definition.BlobBlockSize = BlobBlockSizeGiven ? BlobBlockSize : static_cast<uint16_t>(cursor.GetBlobBlockSize());
        definition.Description = DescriptionGiven ? Description : header.TableDescription.Get();
        definition.UserMajorVersion =
            MajorVersionGiven ? static_cast<uint16_t>(UserMajorVersion) : cursor.GetUserMajorVersion();
        definition.UserMinorVersion =
            MinorVersionGiven ? static_cast<uint16_t>(UserMinorVersion) : cursor.GetUserMinorVersion();
        fields = CursorFields(cursor);
        for (uint8_t slot = 0; slot < IndexSlotCount; ++slot)
            indexes[slot] = cursor.IndexDescriptor(slot);
        // Passed on unchanged, since the items handled below touch only the primary key and the
        // text index.
        indexCount = cursor.Table->IndexFile().GetSecondaryIndexCount();
        open.Close();
    }
    // Taken before any column is dropped, so numbers are not reused within the statement: with
    // fields 1, 2 and 5, dropping 5 and adding one gives 6. Index descriptors hold field numbers,
    // and a reused one would point an old key at the new column.
    uint16_t highest = 0;
    for (const TFieldDescriptor& field : fields)
        highest = std::max(highest, field.FieldNo);
    TAlterLosses losses;
    // AT n places the column n-th; a place past the end is the end.
    const auto place = [&fields](const TFieldDescriptor& field, int16_t position) {
        // With four fields, place 2 inserts before the second one, and place 5 appends. Zero or a
        // negative place appends too.
        if (position >= 1 && static_cast<size_t>(position) <= fields.size())
            fields.insert(fields.begin() + position - 1, field);
        else
            fields.push_back(field);
    };
    for (const auto& item : CreateFields) {
        item->FillFromToken(0);
        if (item->IsAdd) {
            place(NewField(*item, ++highest), item->Position);
            continue;
        }
        const auto named = [&](const TFieldDescriptor& field) { return SameName(field.FieldName.Get(), item->Name); };
        // Searches the list as edited so far, so an item sees the additions, renames and drops of
        // the items before it.
        auto found = std::find_if(fields.begin(), fields.end(), named);
        if (found == fields.end())
            RaiseSqlError("Column " + item->Name + " not found");
        if (item->IsDrop) {
            // The name must be saved before the erase, which invalidates found.
            losses.DroppedColumns.push_back(found->FieldName.Get());
            fields.erase(found);
            continue;
        }
        // Edited as a copy, because a move erases the original before inserting it again.
        TFieldDescriptor field = *found;
        // An unknown type means the item gave none, and the column keeps its type, size and scale.
        if (item->DataType != TEngineDataType::edtUnknown)
            SetFieldType(field, *item);
        if (!item->NewName.empty())
            field.FieldName.Set(item->NewName);
        if (item->DescriptionGiven)
            field.FieldDescription.Set(item->Description);
        if (item->RequiredGiven)
            field.Required = item->Required ? 1 : 0;
        if (item->CharCaseGiven)
            field.CharCase = CaseOf(item->CharCase);
        if (item->DefaultGiven)
            field.DefaultValue.Set(item->DefaultValue);
        if (item->MinGiven)
            field.MinValue.Set(item->MinValue);
        if (item->MaxGiven)
            field.MaxValue.Set(item->MaxValue);
        if (item->Position >= 1) {
            // Erased first, so the place counts among the other columns: moving A to 3 in A, B, C,
            // D leaves B, C, D and then gives B, C, A, D.
            fields.erase(found);
            place(field, item->Position);
        } else {
            *found = field;
        }
    }
    bool primaryDropped = false;
    for (const auto& item : CreateIndexes) {
        if (item->IsDrop) {
            indexes[PrimaryIndexSlot] = TIndexDescriptor{};
            primaryDropped = true;
            continue;
        }
        // ADD needs a table without a primary key, or a DROP item earlier in the same statement.
        // An item without ADD replaces the existing key unasked.
        if (item->IsAdd && indexes[PrimaryIndexSlot].IndexFieldCount > 0 && !primaryDropped)
            RaiseSqlError("Cannot REDEFINE the primary key using the ADD keyword");
        const uint8_t* directions = indexes[PrimaryIndexSlot].FieldDescending;
        uint8_t kept[16];
        // A real copy is needed, since directions points into the descriptor that the next
        // assignment overwrites.
        std::memcpy(kept, directions, sizeof kept);
        indexes[PrimaryIndexSlot] = IndexOf(*item, fields, false);
        std::memcpy(indexes[PrimaryIndexSlot].FieldDescending, kept, sizeof kept);
    }
    // Resolved against the edited list, so it can name columns added or renamed by this statement.
    // Without a text item the descriptor read from the table stays.
    if (TextIndex)
        indexes[TextIndexSlot] = TextIndexOf(*TextIndex, fields);
    definition.Fields = fields;
    definition.Indexes = indexes;
    definition.IndexCount = indexCount;
    definition.AllowNoPrimaryKey = true;
    TakeTextRules(*this, definition);
    definition.LastAutoInc = LastAutoInc;
    // The handler holds a pointer to the local losses, so it is removed on both the failing and
    // the normal path before this method ends.
    cursor.SetDataLostHandler({&losses, &TAlterLosses::Offer});
    TRestructureReport report;
    try {
        report = cursor.RestructureTable(definition, NoBackup);
    } catch (...) {
        cursor.SetDataLostHandler({});
        throw;
    }
    cursor.SetDataLostHandler({});
    // A stopped run is reported by the flag rather than an exception, so the loss recorded by
    // Offer is turned into the statement's error here.
    if (report.Stopped)
        losses.Raise();
}

} // namespace tarn
