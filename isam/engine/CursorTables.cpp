// The cursor's table operations on files: the checks that guard maintenance,
// the checks of a table definition, creating, deleting, renaming, backing up
// and emptying a table, reading a closed table's data header, header info,
// descriptors of tables without files, and the sort of a result table. All
// checks run before anything is written, so a refused definition leaves no
// file behind.
#include "isam/engine/DataCursor.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringList.h"
#include "isam/base/StringUtils.h"
#include "isam/base/ValueValidators.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/base/EngineErrors.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/Record.h"
#include "isam/engine/TableLanguages.h"
#include "isam/engine/TablePassword.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tarn {

namespace {

// Origin names and origin database names are cut to this many characters in
// PrepareFieldDescriptors.
constexpr size_t MaxOriginTextLength = 100;
// The highest value a 16-bit ValueOffset can hold. Sums are kept in 32 bits and compared with it
// before they are narrowed.
constexpr int32_t LargestRecordOffset = 0xFFFF;

// Names are compared in this form throughout the definition checks, so " Name" and "NAME" count as
// the same name. Upper-casing goes byte by byte through code page 1252, so the length after
// trimming doesn't change.
std::string UpperTrimmed(const std::string& text)
{
    std::string result = TrimBlanks(text);
    for (char& c : result)
        c = static_cast<char>(UpperCaseChar1252(static_cast<uint8_t>(c)));
    return result;
}

// The codes a table stores; the others are the dataset components' own.
bool IsStorableType(TEngineDataType type)
{
    // Codes 1 to 15 and 18 pass; 0, 16, 17 and everything from 19 up are refused.
    const auto code = static_cast<uint8_t>(type);
    return (code >= 1 && code <= 15) || code == 18;
}

// The default text rules, the stop words ordered for the language: every
// statement's result table starts from them, so each language's list is
// ordered once rather than at every creation.
struct TDefaultTextRules {
    std::vector<std::string> StopWords;
    TCharSet SpaceChars, IncludeChars;
};

// Returns a reference into the static map that callers read after the lock is gone. This works
// because entries are never erased and are handed out as const. Don't add code that removes or
// reorders an entry's words.
const TDefaultTextRules& DefaultTextRules(uint16_t languageId, uint16_t sortId)
{
    static std::mutex lock;
    static std::map<std::pair<uint16_t, uint16_t>, TDefaultTextRules> rules;
    std::lock_guard guard(lock);
    // One call both looks up and inserts: made is true just for the first request of a language
    // and sort pair, and only then is the list loaded and sorted. The lock is held meanwhile, so a
    // second thread asking for the same pair waits for the filled entry.
    auto [it, made] = rules.try_emplace({languageId, sortId});
    if (made) {
        TStringList defaults;
        LoadDefaultTextIndexParams(defaults, it->second.SpaceChars, it->second.IncludeChars);
        std::vector<std::string> words;
        for (int i = 0; i < defaults.Count(); ++i)
            words.push_back(defaults.Strings(i));
        it->second.StopWords = SortedStopWords(std::move(words), languageId, sortId);
    }
    // Map nodes stay where they are as other languages join.
    return it->second;
}

} // namespace

// Tests the cursor's own Exclusive setting and nothing on disk, so it can be called before the
// table is open, as MakeTable does.
void TDataCursor::CheckExclusive()
{
    if (!Exclusive)
        RaiseCursorError(TARN_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable()
{
    if (ReadOnly)
        RaiseCursorError(TARN_OSEACCES);
}

// Checks the definition and also completes it in place: names are trimmed, sizes, offsets and key
// lengths are filled in. The creation must therefore use this same object afterwards, not the one
// the caller started from.
void TDataCursor::CheckTableDefinition(TTableDefinition& definition)
{
    if (definition.Encrypted) {
        // The length rule applies to the trimmed password, so one made of blanks counts as empty.
        // The trimmed copy is wiped before the error can be raised, since raising leaves the
        // function; definition.Password itself stays as given.
        std::string password = TrimBlanks(definition.Password);
        const bool valid = !password.empty() && password.size() <= MaxTablePasswordLength;
        WipeSecret(password.data(), password.size());
        if (!valid)
            RaiseCursorError(TARN_INVALIDPASSWORD);
    }
    // Language 0 skips both tests. Any other language must be known to the engine and its locale,
    // combined with the sort id, must be installed.
    if (definition.LanguageId != 0 && (LanguageIndexFromId(definition.LanguageId) < 0 ||
                                       !LocaleInstalled(MakeLocaleId(definition.LanguageId, definition.SortId))))
        RaiseCursorError(TARN_CANNOTLOADLDDRV);
    // -1 is the lowest last autoincrement value accepted. It shares the error code of the field
    // count limit.
    if (definition.Fields.size() > MaxFieldCount || definition.LastAutoInc < -1)
        RaiseCursorError(TARN_FLDLIMIT);
    if (definition.IndexCount > IndexSlotCount - 1)
        RaiseCursorError(TARN_INDEXLIMIT);
    if (definition.BlobBlockSize < MinBlobBlockSize)
        RaiseCursorError(TARN_BLOBLIMIT);
    // Fields come first: this call sets each StoredSize, and the index check adds those sizes up
    // to get the key lengths.
    CheckFieldDescriptors(definition.Fields, false, true);
    CheckIndexDescriptors(definition);
}

// Serves two callers. A table definition allows no computed fields and has its offsets assigned
// here; SetFieldDescriptors allows computed fields and keeps the offsets its descriptors bring.
// Each field is normalised before it is compared with the earlier ones, so the order of the loop
// matters.
void TDataCursor::CheckFieldDescriptors(std::vector<TFieldDescriptor>& fields, bool allowComputed,
                                        bool assignOffsets)
{
    int32_t offset = RecordHeaderSize;
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDescriptor& field = fields[i];
        // The name is cut to the limit before the duplicate test, so two long names that differ
        // only past MaxFieldNameLength are refused as duplicates.
        field.FieldName.Set(LeftCopy(TrimBlanks(field.FieldName.Get()), MaxFieldNameLength));
        const std::string name = field.FieldName.Get();
        const std::string upper = UpperTrimmed(name);
        if (upper.empty() || !IsIdentStartChar(static_cast<uint8_t>(upper[0])))
            RaiseCursorError(TARN_INVALIDFIELDNAME, name);
        for (size_t j = 0; j < i; ++j)
            if (UpperTrimmed(fields[j].FieldName.Get()) == upper)
                RaiseCursorError(TARN_INVALIDFIELDNAME, name);
        // Field numbers need not be consecutive, but they must be unique, because the index
        // descriptors refer to fields by number.
        for (size_t j = 0; j < i; ++j)
            if (fields[j].FieldNo == field.FieldNo)
                RaiseCursorError(TARN_INVALIDFLDTYPE, name);
        // A type no table stores would make a file no reader understands.
        if (!IsStorableType(field.DataType))
            RaiseCursorError(TARN_INVALIDFLDTYPE, name);
        if (HasDeclaredSize(field.DataType)) {
            if (field.DeclaredSize > MaxDeclaredFieldSize)
                RaiseCursorError(TARN_INVALIDFLDTYPE, name);
        } else {
            // Sizes declared for types that take none are cleared, as is the scale of anything but
            // a BCD further down, so that SetStoredSize and SetStoredScale work on cleaned values.
            field.DeclaredSize = 0;
        }
        // Default, minimum and maximum are kept as text, so each must be readable as a value of
        // the field's type.
        if (!IsValidValueText(field.DefaultValue.Get(), field.DataType) ||
            !IsValidValueText(field.MinValue.Get(), field.DataType) ||
            !IsValidValueText(field.MaxValue.Get(), field.DataType))
            RaiseCursorError(TARN_INVALIDVCHKSTRUCT, name);
        if (field.Computed && !allowComputed)
            RaiseCursorError(TARN_INVALIDFLDTYPE, name);
        if (field.DataType != TEngineDataType::edtBCD)
            field.DeclaredScale = 0;
        SetStoredSize(field);
        SetStoredScale(field);
        if (!assignOffsets || field.Computed)
            continue;
        // An autoincrement field takes no room of its own: it points at the record id in the
        // record header, and the running offset doesn't move.
        if (IsAutoIncField(field)) {
            field.ValueOffset = RecordIdOffset;
            continue;
        }
        // Counted in 32 bits: an offset past the 16-bit field is refused,
        // not wrapped onto the record's first bytes.
        if (offset + field.StoredSize + 1 > LargestRecordOffset)
            RaiseCursorError(TARN_RECTOOBIG, name);
        field.ValueOffset = static_cast<uint16_t>(offset);
        // Each field takes its stored size plus one leading byte, which is 0 when the value is
        // null. With stored sizes 4 and 2, the first field starts at RecordHeaderSize, the second
        // 5 bytes later, and a third would start 8 bytes after the first.
        offset += field.StoredSize + 1;
    }
}

// Checks the primary slot, the secondary slots and then the text index, and rewrites their
// descriptors for a new file. The fields must already have passed CheckFieldDescriptors, as their
// stored sizes are used here.
void TDataCursor::CheckIndexDescriptors(TTableDefinition& definition)
{
    if (definition.IndexCount > MaxSecondaryIndexes)
        RaiseCursorError(TARN_INDEXLIMIT);
    // Finds a field by its number, not by its position. Number 0 marks an unused key slot and
    // never matches, even if a field carried that number.
    auto fieldOf = [&definition](int16_t number) -> const TFieldDescriptor* {
        for (const TFieldDescriptor& field : definition.Fields)
            if (number != 0 && field.FieldNo == static_cast<uint16_t>(number))
                return &field;
        return nullptr;
    };
    // The bound is inclusive because the primary index has its own slot besides the IndexCount
    // secondary ones; with a count of 0 the loop still checks the primary index.
    for (int slot = 0; slot <= definition.IndexCount; ++slot) {
        TIndexDescriptor& index = definition.Indexes[slot];
        const bool primary = slot == PrimaryIndexSlot;
        if (primary) {
            // The primary index is nameless and always unique, whatever the caller set. Messages
            // use PrimaryIndexMessageName in its place.
            index.Name.Set("");
            index.Unique = 1;
        } else {
            index.Name.Set(TrimBlanks(index.Name.Get()));
            const std::string upper = UpperTrimmed(index.Name.Get());
            if (upper.empty() || !IsIdentStartChar(static_cast<uint8_t>(upper[0])))
                RaiseCursorError(TARN_INVALIDINDEXNAME, {}, index.Name.Get());
            // Starts at 1 to pass over the primary index, and compares only with earlier slots,
            // whose names are already trimmed.
            for (int other = 1; other < slot; ++other)
                if (UpperTrimmed(definition.Indexes[other].Name.Get()) == upper)
                    RaiseCursorError(TARN_INDEXEXISTS, {}, index.Name.Get());
        }
        const std::string errorName = primary ? PrimaryIndexMessageName : index.Name.Get();
        int32_t keyLength = 0;
        uint8_t fieldCount = 0;
        for (int i = 0; i < MaxIndexFields; ++i) {
            const int16_t number = index.KeyFieldNumbers[i];
            if (number == 0) {
                // The first zero ends the list, and a number directly after it is refused: {1, 0,
                // 3} raises an error instead of quietly becoming a key on field 1.
                if (i + 1 < MaxIndexFields && index.KeyFieldNumbers[i + 1] != 0)
                    RaiseCursorError(TARN_INVALIDIDXDESC, {}, errorName);
                break;
            }
            const TFieldDescriptor* field = fieldOf(number);
            if (!field) {
                // With AllowNoPrimaryKey, an unknown number just ends the primary key. If field 99
                // doesn't exist, {2, 99, 3} becomes a key on field 2 alone, and {99} becomes no
                // key at all. Other indexes are refused for it.
                if (primary && definition.AllowNoPrimaryKey)
                    break;
                RaiseCursorError(TARN_INVALIDIDXDESC, {}, errorName);
            }
            if (field->DataType == TEngineDataType::edtBlob)
                RaiseCursorError(TARN_SEARCHCOLREQD, field->FieldName.Get(), errorName);
            // Keys are built with each field's stored size (a BCD takes its
            // 34 bytes there too); a shorter length would let them overrun.
            keyLength += field->StoredSize + 1;
            ++fieldCount;
        }
        // The key fields end the list: numbers past an unknown primary key
        // field are not part of the key.
        for (int i = fieldCount; i < MaxIndexFields; ++i)
            index.KeyFieldNumbers[i] = 0;
        if (keyLength > MaxKeyFieldBytes)
            RaiseCursorError(TARN_INVALIDKEY, {}, errorName);
        // An index without fields is an error, except for a primary index that the definition
        // allows to be missing.
        if (keyLength == 0 && !(primary && definition.AllowNoPrimaryKey))
            RaiseCursorError(TARN_INVALIDKEY, {}, errorName);
        // A non-unique key carries the record id too, and every key must
        // fit the engine's 522-byte key buffers.
        if (!index.Unique && keyLength + RecordIdKeyLength > MaxKeyFieldBytes)
            RaiseCursorError(TARN_INVALIDKEY, {}, errorName);
        if (!index.Unique)
            keyLength += RecordIdKeyLength;
        index.IndexFieldCount = fieldCount;
        index.KeyLength = static_cast<uint16_t>(keyLength);
        // Page numbers belong to one particular file, so whatever the definition carries is
        // cleared: the new index file has no pages yet.
        index.RootPage = index.FreePage = index.ParameterPage = 0;
        index.Temporary = 0;
    }
    // The text index has its own slot and rules: it may have no fields at all, it takes only
    // strings and memos, and its key length is the constant TextKeyLength whatever fields it
    // covers.
    TIndexDescriptor& text = definition.Indexes[TextIndexSlot];
    uint8_t textFields = 0;
    for (int i = 0; i < MaxIndexFields; ++i) {
        const int16_t number = text.KeyFieldNumbers[i];
        if (number == 0) {
            if (i + 1 < MaxIndexFields && text.KeyFieldNumbers[i + 1] != 0)
                RaiseCursorError(TARN_INVALIDIDXDESC, {}, TextIndexName);
            break;
        }
        const TFieldDescriptor* field = fieldOf(number);
        if (!field)
            RaiseCursorError(TARN_INVALIDIDXDESC, {}, TextIndexName);
        const bool textual = field->DataType == TEngineDataType::edtString ||
                             (field->DataType == TEngineDataType::edtBlob && field->SubType == TEngineSubType::estMemo);
        if (!textual)
            RaiseCursorError(TARN_SEARCHCOLREQD, field->FieldName.Get(), TextIndexName);
        ++textFields;
    }
    text.IndexFieldCount = textFields;
    text.KeyLength = TextKeyLength;
    text.RootPage = text.FreePage = text.ParameterPage = 0;
}

void TDataCursor::CreateTable(TTableDefinition definition) { MakeTable(std::move(definition), false); }

// The cursor stays open only for an exclusive, unencrypted temporary result on a local table. A
// local table of any other kind ends closed, as after CreateTable.
void TDataCursor::CreateOpenTable(TTableDefinition definition) { MakeTable(std::move(definition), true); }

// Takes the definition by value because the check rewrites it. Everything before CreateTableFiles
// only tests; from there on files may exist, so each later local step that can fail closes the
// cursor before passing the exception on.
void TDataCursor::MakeTable(TTableDefinition definition, bool stayOpen)
{
    CheckClosed();
    CheckExclusive();
    CheckWritable();
    CheckTableDefinition(definition);
    // A name that is merely a placeholder doesn't count as an existing table, so creation may go
    // ahead without Overwrite.
    if (!definition.Overwrite && Directory.TableExists(TableName, InMemory) &&
        !Directory.IsTableNamePlaceholder(TableName, InMemory))
        RaiseCursorError(TARN_TABLEEXISTS);
    TDataTable* table = nullptr;
    const int32_t result =
        Directory.CreateTableFiles(TableName, definition, Exclusive, InMemory, TemporaryResult, table);
    // The directory calls report failure as a negated error code, so a result of -n raises error
    // n. Deleting, renaming and backing up below follow the same rule.
    if (result < 0)
        RaiseCursorError(static_cast<uint16_t>(-result));
    // Set before the text rules are prepared, so that CloseCursor in the handler below has an open
    // table to close.
    Table = table;
    Opened = true;
    if (IsRemote())
        return RemoteCreateTable(definition);
    try {
        const TDefaultTextRules& defaults = DefaultTextRules(definition.LanguageId, definition.SortId);
        SpaceChars = defaults.SpaceChars;
        IncludeChars = defaults.IncludeChars;
        StopWords = definition.StopWords
                        ? SortedStopWords(*definition.StopWords, definition.LanguageId, definition.SortId)
                        : defaults.StopWords;
        // An empty character set in the definition means "not given" and leaves the default; it
        // can't be used to ask for a set without characters.
        if (definition.SpaceChars != TCharSet{})
            SpaceChars = definition.SpaceChars;
        if (definition.IncludeChars != TCharSet{})
            IncludeChars = definition.IncludeChars;
        // WriteTextParams returns without doing anything unless this is set, so a new table would
        // otherwise get no parameter pages.
        TextParamsChanged = true;
    } catch (...) {
        CloseCursor(false);
        throw;
    }
    if (!stayOpen || !Exclusive || !TemporaryResult || definition.Encrypted) {
        CloseCursor(false);
        return;
    }
    // The cursor opens on the use the creation took, as a close and an
    // open would leave it: the text rules written (a close writes them),
    // the handlers and the rules' state dropped. The files are the
    // session's alone, so nothing on disk can have changed in between.
    TDataTable* created = Table;
    // Asked for ahead of the steps that can fail, so that it already applies if one of the
    // handlers below has to close the table.
    created->DeleteCreatedFilesAtClose();
    try {
        WriteTextParams();
    } catch (...) {
        CloseAfterFailedOpen();
        throw;
    }
    PasswordHandler = {};
    OptimizeProgressHandler = {};
    RestructureProgressHandler = {};
    DataLostHandler = {};
    // With both flags down, the next LoadTextParams reads the rules back from the parameter pages
    // just written, as it would after a real open.
    TextParamsLoaded = TextParamsChanged = false;
    created->MarkCreatedOpen();
    try {
        OpenLocal();
    } catch (...) {
        CloseAfterFailedOpen();
        throw;
    }
    // Its last close may leave it, emptied, to the next result of this
    // definition.
    Directory.NoteResultDefinition(created, definition);
}

// The cursor must be closed, though another cursor of the session may have the table open; what
// happens then is up to DeleteTableFiles.
void TDataCursor::DeleteTable()
{
    CheckClosed();
    // Called for its checks; the header itself is dropped. A table that can't be read, or an
    // encrypted one whose password isn't accepted, stops here before any file is touched.
    // RenameTable does the same.
    GetDataHeader();
    const int32_t result = Directory.DeleteTableFiles(TableName, InMemory);
    if (result < 0)
        RaiseCursorError(static_cast<uint16_t>(-result));
    if (IsRemote())
        RemoteDeleteTable(nullptr);
}

void TDataCursor::RenameTable(const std::string& newName)
{
    CheckClosed();
    GetDataHeader();
    const int32_t result = Directory.RenameTableFiles(TableName, newName, InMemory, false);
    if (result < 0)
        RaiseCursorError(static_cast<uint16_t>(-result));
    if (IsRemote())
        RemoteDeleteTable(&newName);
}

void TDataCursor::BackupTableFiles()
{
    CheckClosed();
    if (IsRemote())
        RaiseRemoteNotServed();
    // The same directory call as in RenameTable, but with one name given twice and the last flag
    // set.
    const int32_t result = Directory.RenameTableFiles(TableName, TableName, InMemory, true);
    if (result < 0)
        RaiseCursorError(static_cast<uint16_t>(-result));
}

void TDataCursor::EmptyTable()
{
    CheckExclusive();
    CheckWritable();
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOTINITIALIZED);
    if (IsRemote())
        return RemoteEmptyTable();
    // The cut files and the headers that describe them reach the disk
    // together; a write failing on the way puts back what was cut. A
    // temporary table's headers, which nothing reads back from disk, stay
    // due with its other changes: a statement run again empties its result
    // table without writing.
    Table->StartChangeJournal();
    // UndoChangeJournal must run before the exception leaves, and the cursor's own state below
    // changes only after FinishChangeJournal, so a failure leaves range, bitmaps and position as
    // they were.
    try {
        Table->EmptyFiles();
        if (!Table->Temporary)
            Table->WriteBuffers(false, true, false, true, true);
    } catch (...) {
        Table->UndoChangeJournal();
        throw;
    }
    Table->FinishChangeJournal();
    // The text rules are marked for writing again, since emptying the files also affects the index
    // file that holds them.
    TextParamsChanged = true;
    SaveChangeCounters();
    RangeActive = false;
    // A start of 1 with an end of 0 describes a range without records.
    RangeStartSequence = 1;
    RangeEndSequence = 0;
    // The two bitmaps and the count describe the same records and have to be reset together;
    // without bitmap navigation they aren't touched.
    if (BitmapNavigation) {
        VisibleRecords->SetSize(0);
        LiveRecords->SetSize(0);
        VisibleRecordCount = 0;
    }
    ClearPosition();
    Bof = true;
    Eof = false;
}

// Takes the header from the nearest source: this cursor's open table, then the server, then a
// table open elsewhere in the session, and last the file on disk. Only the first skips the
// password check, as it returns directly.
TDataFileHeader TDataCursor::GetDataHeader()
{
    if (Opened && Table)
        return Table->DataFile().GetHeader();
    TDataFileHeader header;
    // A table another cursor of the session holds open (perhaps exclusively)
    // answers from its open data file.
    TDataTable* open = Directory.FindTable(TableName, InMemory);
    if (IsRemote()) {
        header = RemoteGetDataHeader();
    } else if (open && open->FilesOpen()) {
        header = open->DataFile().GetHeader();
    } else {
        TFileHandler file;
        file.FileName = Directory.Path() + ReplaceFileExtension(TableName, DataFileExtension, DataFileExtension);
        file.InMemory = InMemory;
        file.Open();
        try {
            // A file shorter than a header is refused before the read, so the header is never
            // filled in part.
            if (file.GetSize() < DataHeaderSize)
                RaiseCursorError(TARN_HEADERCORRUPT);
            // The guard lives inside the try block, so it is released before file.Close() on both
            // paths: at the end of the block, or during unwinding before the handler runs.
            TFileAccessGuard access(file);
            file.Seek(0);
            file.Read(&header, DataHeaderSize);
        } catch (...) {
            file.Close();
            throw;
        }
        file.Close();
    }
    if (header.Encrypted == 1)
        RequireKnownPassword(header.TablePassword);
    return header;
}

void TDataCursor::BackupIndexFile()
{
    CheckExclusive();
    CheckWritable();
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOTINITIALIZED);
    if (IsRemote())
        RaiseRemoteNotServed();
    Table->BackupIndexFile();
}

void TDataCursor::FinishIndexBackup(bool keepNew, bool deleteBackup)
{
    CheckExclusive();
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOTINITIALIZED);
    if (IsRemote())
        RaiseRemoteNotServed();
    Table->FinishIndexBackup(keepNew, deleteBackup);
    SaveChangeCounters();
}

void TDataCursor::SetTableInfo(const std::string& password, const std::string& description,
                               uint16_t userMajorVersion, uint16_t userMinorVersion, int32_t lastAutoInc)
{
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOTINITIALIZED);
    if (IsRemote())
        RaiseRemoteNotServed();
    // The lock must be given back on both paths. The change counters are saved only once the
    // header has been written and the lock released.
    LockForWrite();
    try {
        Table->DataFile().SetHeaderInfo(password, description, lastAutoInc, userMajorVersion, userMinorVersion);
        Table->WriteBuffers(false, true, false, false, false);
    } catch (...) {
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
    SaveChangeCounters();
}

void TDataCursor::VerifyTableFiles() { Table->VerifyStructure(); }

void TDataCursor::CheckTableVersions() { Table->CheckVersions(); }

// Replaces the cursor's field list, for instance to add computed fields, without changing the
// table. The new list is checked as a copy first, so a refused one leaves Descriptors as it was.
void TDataCursor::SetFieldDescriptors(const std::vector<TFieldDescriptor>& descriptors)
{
    std::vector<TFieldDescriptor> fields = descriptors;
    CheckFieldDescriptors(fields, true, false);
    // Only the first call saves the table's own descriptors; a later call would otherwise
    // overwrite them with a list that was already replaced.
    if (TableFieldCopies.empty())
        TableFieldCopies = Descriptors;
    Descriptors = std::move(fields);
    FieldCount = static_cast<uint16_t>(Descriptors.size());
    HasComputedFields = false;
    // Computed values go behind the current record buffer, each with its leading byte. From a size
    // of 40, computed fields stored in 4 and 8 bytes land at 40 and 45, and the buffer grows to
    // 54.
    uint32_t size = RecordBufferSize;
    for (TFieldDescriptor& field : Descriptors) {
        if (!field.Computed)
            continue;
        HasComputedFields = true;
        if (size + field.StoredSize + 1 > LargestRecordOffset)
            RaiseCursorError(TARN_RECTOOBIG, field.FieldName.Get());
        field.ValueOffset = static_cast<uint16_t>(size);
        size += field.StoredSize + 1;
    }
    RecordBufferSize = size;
}

void TDataCursor::PrepareFieldDescriptors()
{
    // Computed values follow the stored record.
    uint32_t size = RecordHeaderSize;
    for (const TFieldDescriptor& field : Descriptors)
        if (!field.Computed && !IsAutoIncField(field))
            size = std::max<uint32_t>(size, field.ValueOffset + field.StoredSize + 1u);
    const bool serverMode = Directory.Session().ServerMode();
    const std::string database = serverMode ? Directory.GetDatabaseName() : Directory.Path();
    for (size_t i = 0; i < Descriptors.size(); ++i) {
        TFieldDescriptor& field = Descriptors[i];
        if (field.Computed) {
            if (size + field.StoredSize + 1 > LargestRecordOffset)
                RaiseCursorError(TARN_RECTOOBIG, field.FieldName.Get());
            field.ValueOffset = static_cast<uint16_t>(size);
            size += field.StoredSize + 1;
        }
        field.OriginName.Set(LeftCopy(TableName + "." + field.FieldName.Get(), MaxOriginTextLength));
        field.OriginFieldNo = static_cast<int16_t>(field.FieldNo);
        field.OriginDatabase.Set(LeftCopy(database, MaxOriginTextLength));
    }
    RecordBufferSize = size;
}

// Sorts the data file's records in place of building an index, so it applies only to a table with
// neither secondary indexes nor a primary key.
bool TDataCursor::SortToResult(uint16_t sortFieldCount, const TFieldDescriptor* sortFields, bool upperCase,
                               bool distinct, void* context, const TSortAggregate& aggregate,
                               const TSortFinalize& finalize, const TSortFilter& filter, int32_t limit,
                               const TSortProgress& progress)
{
    CheckExclusive();
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOTINITIALIZED);
    const TIndexFile& index = Table->IndexFile();
    // A table with any index returns true without being sorted, and the aggregate, filter and
    // limit aren't applied either. A true result therefore doesn't prove that a sort took place.
    if (index.GetSecondaryIndexCount() != 0 || !index.GetNoPrimaryKey())
        return true;
    return Table->DataFile().SortRecords(sortFieldCount, sortFields, upperCase, distinct, context, aggregate,
                                         finalize, filter, limit, progress);
}

} // namespace tarn
