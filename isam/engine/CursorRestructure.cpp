// Giving a table a new definition the cheapest way that serves it: rewriting
// its descriptors, rebuilding its indexes in place (the index file backed up
// for the run), or copying every record into a new table with its values
// converted; and counting and offering the data each way loses.
#include "isam/engine/DataCursor.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/LanguageStringList.h"
#include "isam/base/StringUtils.h"
#include "isam/base/ValueConversion.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/TableReplacement.h"
#include "isam/engine/WorkTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tarn {

// What one restructure run carries from step to step: the table as it was, the text rules it is to
// have, and the report returned at the end. RestructureTable fills it once the cursor is open; the
// ways of rebuilding read it and add losses and progress.
struct TDataCursor::TRestructureRun {
    explicit TRestructureRun(TTableDefinition& definition) : Definition(definition) {}

    // The caller's own object, held by reference: what a run changes in it, such as LastAutoInc,
    // is seen by the caller afterwards.
    TTableDefinition& Definition;
    // Old fields in position order, so the field at position p is element p - 1.
    std::vector<TFieldDescriptor> OldFields;
    std::array<TIndexDescriptor, IndexSlotCount> OldIndexes{};
    uint8_t OldIndexCount = 0;
    bool OldNoPrimaryKey = false;
    // The text-index rules the table is to have, and whether they differ
    // from the ones it has.
    std::vector<std::string> StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
    bool TextRulesDiffer = false;
    // Full rebuild: the new position of each old field's values (0: none),
    // and whether the new table numbers its records by a field of its own.
    std::vector<uint16_t> NewPositionOf;
    bool NewHasAutoInc = false;
    // Set from the loss handler's answer. Later losses are still counted in the report, but no
    // longer offered, and the run goes on.
    bool StopAsking = false;
    int32_t Step = 0;
    // The percentage last handed to the progress handler; the next report waits until it has grown
    // by at least Step.
    int32_t ReportedPercent = 0;
    TRestructureReport Report;
};

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, since std::equal is given no end for b and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative values, which a plain char above 127 can be;
               // hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool NumbersRecords(const TFieldDescriptor& field)
{
    return field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc;
}

// The text index as the index file stores it: its fixed name, key length
// and compression, the definition's fields.
TIndexDescriptor StoredTextIndex(TIndexDescriptor text)
{
    // Key length and compression are forced to the stored values, so whatever a caller put there
    // can neither reach the index file nor make the text index look changed.
    text.Name.Set(TextIndexName);
    text.KeyLength = TextKeyLength;
    text.Compression = static_cast<uint8_t>(TKeyCompression::kcBoth);
    text.Temporary = 0;
    return text;
}

// Looks a field up by its FieldNo, not by its position, as the two differ while a definition moves
// or drops fields. The result points into the vector and is null when no field has the number.
const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& fields, int32_t number)
{
    for (const TFieldDescriptor& field : fields)
        if (field.FieldNo == number)
            return &field;
    return nullptr;
}

// A string or byte value longer than the new field holds loses its end,
// which the conversion itself accepts without a word.
bool ValueWouldBeCut(const TFieldDescriptor& oldField, const TFieldDescriptor& newField, const TValueBuffer& value)
{
    // Only a field that keeps its type and gets smaller is judged here; a change of type is left
    // to the result of ConvertFieldValue.
    if (oldField.DataType != newField.DataType || newField.DeclaredSize >= oldField.DeclaredSize)
        return false;
    switch (oldField.DataType) {
    case TEngineDataType::edtString:
        // strnlen stops at the old declared size, so a string that fills its field without a
        // terminator is not read past. Going from 20 to 10, a text of 5 characters is kept whole
        // and one of 12 counts as cut.
        return strnlen(reinterpret_cast<const char*>(value.data()), oldField.DeclaredSize) > newField.DeclaredSize;
    case TEngineDataType::edtBytes:
    case TEngineDataType::edtVarBytes:
        // Zero bytes beyond the new size are taken as padding: only a nonzero byte in the part
        // that falls away counts as a loss.
        return std::any_of(value.begin() + newField.StoredSize, value.begin() + oldField.StoredSize,
                           [](uint8_t byte) { return byte != 0; });
    default:
        return false;
    }
}

// Sorts an engine error into a kind of loss and sets the text it is grouped under: the index for a
// key violation, the field for a constraint. Other errors get an empty text, so they share a
// single entry in the report.
TDataLossKind LossKindOf(const ETarnEngineError& error, std::string& text)
{
    switch (error.ErrorCode) {
    case TARN_KEYVIOL:
        text = error.ErrorIndex;
        return TDataLossKind::dlkKeyViolation;
    case TARN_MINVALERR:
    case TARN_MAXVALERR:
    case TARN_REQDERR:
        text = error.ErrorField;
        return TDataLossKind::dlkConstraint;
    default:
        text.clear();
        return TDataLossKind::dlkEngineError;
    }
}

// A password the session lacks is known for the run only.
class TRunPassword {
public:
    TRunPassword(TDataSession& session, const TTableDefinition& definition) : session_(session)
    {
        password_ = TrimBlanks(definition.Password);
        // Remembers whether this object added the password, so that the destructor leaves alone
        // one the session already had.
        added_ = definition.Encrypted && !session_.HasPassword(password_);
        if (added_)
            session_.AddPassword(password_);
    }
    ~TRunPassword()
    {
        if (added_)
            session_.RemovePassword(password_);
        std::fill(password_.begin(), password_.end(), '\0');
    }
    // A copy would take the password out of the session when the first of the two objects died,
    // while the other still relied on it.
    TRunPassword(const TRunPassword&) = delete;
    TRunPassword& operator=(const TRunPassword&) = delete;

private:
    TDataSession& session_;
    std::string password_;
    bool added_ = false;
};

} // namespace

void TDataCursor::DoRestructureProgress(int32_t percent)
{
    if (RestructureProgressHandler.Code)
        RestructureProgressHandler.Code(RestructureProgressHandler.Owner, percent);
}

void TDataCursor::DoDataLost(TDataLossKind kind, const std::string& text, bool& continueRun, bool& stopAsking)
{
    if (DataLostHandler.Code)
        DataLostHandler.Code(DataLostHandler.Owner, kind, text, continueRun, stopAsking);
}

// Wraps the handler as a callable for code outside the cursor. Without a handler the result is
// empty, so the receiver can tell that nobody is there to ask. The callable captures this and must
// not outlive the cursor.
TDataLostQuestion TDataCursor::DataLostQuestion()
{
    if (!DataLostHandler.Code)
        return {};
    return [this](TDataLossKind kind, const std::string& text, bool& continueRun, bool& stopAsking) {
        DoDataLost(kind, text, continueRun, stopAsking);
    };
}

// Tells whether stored values would have to be rewritten or checked again. The field's name is not
// compared, so a mere rename can be served by rewriting descriptors. Default, minimum and maximum
// are compared without regard to case.
bool TDataCursor::FieldDiffers(const TFieldDescriptor& oldField, const TFieldDescriptor& newField)
{
    return oldField.FieldNo != newField.FieldNo || oldField.DataType != newField.DataType ||
           oldField.SubType != newField.SubType || oldField.StoredSize != newField.StoredSize ||
           oldField.StoredScale != newField.StoredScale || oldField.Required != newField.Required ||
           oldField.CharCase != newField.CharCase ||
           !SameTextIgnoringCase(oldField.DefaultValue.Get(), newField.DefaultValue.Get()) ||
           !SameTextIgnoringCase(oldField.MinValue.Get(), newField.MinValue.Get()) ||
           !SameTextIgnoringCase(oldField.MaxValue.Get(), newField.MaxValue.Get());
}

// Tells whether the keys of an index would come out differently. Names are not compared. A key
// field whose own definition changed makes the index differ even when its number is the same, and
// a key field number that the new definition lacks raises an error.
bool TDataCursor::IndexDiffers(const TIndexDescriptor& oldIndex, const TIndexDescriptor& newIndex,
                               const std::vector<TFieldDescriptor>& oldFields,
                               const std::vector<TFieldDescriptor>& newFields) const
{
    if (oldIndex.KeyLength != newIndex.KeyLength || oldIndex.IndexFieldCount != newIndex.IndexFieldCount ||
        oldIndex.Descending != newIndex.Descending || oldIndex.CaseInsensitive != newIndex.CaseInsensitive ||
        oldIndex.Unique != newIndex.Unique || oldIndex.Compression != newIndex.Compression)
        return true;
    for (int i = 0; i < newIndex.IndexFieldCount && i < MaxIndexFields; ++i) {
        const int16_t number = newIndex.KeyFieldNumbers[i];
        const TFieldDescriptor* newField = FieldNumbered(newFields, number);
        if (!newField)
            RaiseCursorError(TARN_OUTOFRANGE, std::to_string(number));
        if (number != oldIndex.KeyFieldNumbers[i])
            return true;
        const TFieldDescriptor* oldField = FieldNumbered(oldFields, oldIndex.KeyFieldNumbers[i]);
        if (!oldField || FieldDiffers(*oldField, *newField))
            return true;
    }
    return false;
}

// Turns the field numbers in a descriptor into positions. With fields numbered 3, 1, 2 in that
// order, the key fields 1, 3 become 2, 1. It must run once per descriptor: a second pass would
// take those positions for numbers and give 3, 2. Numbers with no matching field stay as they are.
void TDataCursor::MapIndexFieldNumbers(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields)
{
    // By element, not by reference: the descriptor is packed and its
    // numbers need not be aligned.
    for (int i = 0; i < MaxIndexFields && index.KeyFieldNumbers[i] != 0; ++i) {
        for (size_t position = 0; position < fields.size(); ++position)
            if (fields[position].FieldNo == index.KeyFieldNumbers[i]) {
                index.KeyFieldNumbers[i] = static_cast<int16_t>(position + 1);
                // Without leaving here, the rewritten number would be compared with the fields
                // that follow and could be mapped again: 1 becomes 2, and a next field numbered 2
                // would turn it into 3.
                break;
            }
    }
}

void TDataCursor::RenumberFields(TTableDefinition& definition)
{
    // The indexes are mapped before the fields are renumbered, since the mapping needs the fields'
    // former numbers. The text index lies outside the counted slots and is mapped separately.
    for (int slot = 0; slot <= definition.IndexCount; ++slot)
        MapIndexFieldNumbers(definition.Indexes[static_cast<size_t>(slot)], definition.Fields);
    MapIndexFieldNumbers(definition.Indexes[TextIndexSlot], definition.Fields);
    for (size_t position = 0; position < definition.Fields.size(); ++position)
        definition.Fields[position].FieldNo = static_cast<uint16_t>(position + 1);
}

// Counts a loss and, if there is a handler that still wants to be asked, lets it decide; false
// means the run is to stop. Losses of the same kind and text share one entry. The loss is counted
// before the question, so the one that stops a run is in the report too.
bool TDataCursor::OfferLoss(TRestructureRun& run, TDataLossKind kind, const std::string& text)
{
    auto known = std::find_if(run.Report.Losses.begin(), run.Report.Losses.end(),
                              [&](const TDataLoss& loss) { return loss.Kind == kind && loss.Text == text; });
    if (known == run.Report.Losses.end())
        run.Report.Losses.push_back({kind, text, 1});
    else
        ++known->Count;
    // With no handler the answer is to go on; callers that must not lose a record silently check
    // for the handler themselves and rethrow.
    if (!DataLostHandler.Code || run.StopAsking)
        return true;
    bool continueRun = true;
    bool stopAsking = false;
    DoDataLost(kind, text, continueRun, stopAsking);
    run.StopAsking = stopAsking;
    return continueRun;
}

void TDataCursor::ReportRestructureProgress(TRestructureRun& run, int32_t done, int32_t total)
{
    if (total <= 0)
        return;
    // Widened to 64 bits because done * 100 overflows 32 bits from about 21.5 million records on.
    const auto percent = static_cast<int32_t>(int64_t{done} * 100 / total);
    // With a step of 10 and 250 records, record 24 gives 9 percent and is passed over, while
    // record 25 gives 10 and is reported.
    if (percent >= run.ReportedPercent + run.Step) {
        DoRestructureProgress(percent);
        run.ReportedPercent = percent;
    }
}

// Reads every physical record, so it costs a full pass over the data file. Deleted records do not
// count, and a table without live ones gives 0.
int32_t TDataCursor::HighestLiveRecordId()
{
    TDataFile& data = Table->DataFile();
    int32_t highest = 0;
    for (int32_t n = 1; n <= GetPhysicalRecordCount(); ++n) {
        TRecord* record = nullptr;
        if (!data.GetRecord(this, n, true, false, 1, record) || !record)
            RaiseCursorError(TARN_INDEXCORRUPT);
        if (record->GetStatus() == RecordLive)
            highest = std::max(highest, record->GetRecordId());
        data.ReleaseRecord(record);
    }
    return highest;
}

// Runs the whole change on a cursor that must be closed, exclusive and writable: it opens the
// table, records its present state, picks the way, carries it out and closes again. A run that the
// loss handler stops returns normally with Stopped set in the report; failures are thrown.
TRestructureReport TDataCursor::RestructureTable(TTableDefinition& definition, bool noBackup)
{
    CheckClosed();
    CheckExclusive();
    CheckWritable();
    CheckTableDefinition(definition);
    if (IsRemote())
        return RemoteRestructureTable(definition, noBackup);
    // Closing the cursor lets go of its handlers; the run needs them to its end.
    const TProgressHandler progress = RestructureProgressHandler;
    const TDataLostHandler lost = DataLostHandler;
    const auto restoreHandlers = [&] {
        RestructureProgressHandler = progress;
        DataLostHandler = lost;
    };
    TRestructureRun run(definition);
    run.Step = GetProgressStepPercent();
    OpenCursor();
    try {
        TDataFile& data = Table->DataFile();
        TIndexFile& index = Table->IndexFile();
        for (uint16_t position = 1; position <= data.GetFieldCount(); ++position)
            run.OldFields.push_back(data.GetDescriptor(position));
        for (uint8_t slot = 0; slot < IndexSlotCount; ++slot)
            run.OldIndexes[slot] = index.GetDescriptor(slot);
        run.OldIndexCount = index.GetSecondaryIndexCount();
        run.OldNoPrimaryKey = index.GetNoPrimaryKey();
        // -1 asks to keep the table's last value. It is replaced here, before any of the three
        // ways reads it.
        if (definition.LastAutoInc == -1)
            definition.LastAutoInc = GetLastAutoIncValue();
        // Loads the table's present text rules, which the lines below both compare with and fall
        // back on when the definition gives none.
        LoadTextParams();
        // Sorted before the comparison below, which pairs the two lists position by position and
        // would otherwise see a mere difference in order as a change.
        run.StopWords = SortedStopWords(definition.StopWords ? *definition.StopWords : StopWords,
                                        definition.LanguageId, definition.SortId);
        run.SpaceChars = definition.SpaceChars == TCharSet{} ? SpaceChars : definition.SpaceChars;
        run.IncludeChars = definition.IncludeChars == TCharSet{} ? IncludeChars : definition.IncludeChars;
        const bool sameStopWords =
            run.StopWords.size() == StopWords.size() &&
            std::equal(run.StopWords.begin(), run.StopWords.end(), StopWords.begin(),
                       [&](const std::string& a, const std::string& b) {
                           return CompareLanguageStrings(definition.LanguageId, definition.SortId, a, b) == 0;
                       });
        run.TextRulesDiffer = !sameStopWords || run.SpaceChars != SpaceChars || run.IncludeChars != IncludeChars;
        run.Report.Way = ChooseRestructureWay(run);
        switch (run.Report.Way) {
        case TRestructureWay::rwFullRebuild:
            RebuildTable(run, noBackup);
            break;
        case TRestructureWay::rwIndexes:
            RebuildIndexes(run, noBackup);
            // A stopped run has put the old index file back, so the new descriptors must not be
            // written over it.
            if (!run.Report.Stopped)
                RewriteDescriptors(run);
            break;
        case TRestructureWay::rwDescriptors:
            RewriteDescriptors(run);
            break;
        }
        // A full rebuild that ran to its end has already closed the cursor in order to replace the
        // files; a stopped one, like the other two ways, leaves it open until here.
        CloseCursor();
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
            // The run's own failure is the one reported.
        }
        restoreHandlers();
        throw;
    }
    restoreHandlers();
    // Steps need not land on 100: with a step of 30 the last report is 90, and this one completes
    // it. Stopped runs and descriptor rewrites do not report completion.
    if (run.Report.Way != TRestructureWay::rwDescriptors && !run.Report.Stopped && run.ReportedPercent != 100)
        DoRestructureProgress(100);
    return run.Report;
}

// Tests from the dearest way to the cheapest and returns at the first difference that needs it. By
// the time indexes are compared the fields are known to be equal, so only the indexes' own
// definitions can still differ.
TRestructureWay TDataCursor::ChooseRestructureWay(const TRestructureRun& run)
{
    const TTableDefinition& definition = run.Definition;
    TDataFile& data = Table->DataFile();
    // These settings shape how the records and blobs themselves are stored or ordered, so a change
    // in one of them cannot be met by new indexes alone.
    if (definition.Encrypted != data.IsEncrypted() || definition.BlobBlockSize != data.GetBlobBlockSize() ||
        definition.LanguageId != data.GetLanguageId() || definition.SortId != data.GetSortId() ||
        definition.Fields.size() != run.OldFields.size())
        return TRestructureWay::rwFullRebuild;
    // Fields are compared position by position: a moved field is a changed one.
    for (size_t position = 0; position < run.OldFields.size(); ++position)
        if (FieldDiffers(run.OldFields[position], definition.Fields[position]))
            return TRestructureWay::rwFullRebuild;
    const bool newNoPrimaryKey = definition.Indexes[PrimaryIndexSlot].IndexFieldCount == 0;
    if (definition.IndexCount != run.OldIndexCount || (run.OldNoPrimaryKey && !newNoPrimaryKey) ||
        run.TextRulesDiffer)
        return TRestructureWay::rwIndexes;
    // The primary slot is skipped when the table has no primary key; the test above has already
    // dealt with one being added. Dropping a primary key shows up here as a changed field count.
    for (uint8_t slot = run.OldNoPrimaryKey ? 1 : 0; slot <= definition.IndexCount; ++slot)
        if (IndexDiffers(run.OldIndexes[slot], definition.Indexes[slot], run.OldFields, definition.Fields))
            return TRestructureWay::rwIndexes;
    // The old key length is set to the fixed one so that it cannot count as a difference.
    TIndexDescriptor oldText = run.OldIndexes[TextIndexSlot];
    oldText.KeyLength = TextKeyLength;
    if (IndexDiffers(oldText, StoredTextIndex(definition.Indexes[TextIndexSlot]), run.OldFields, definition.Fields))
        return TRestructureWay::rwIndexes;
    return TRestructureWay::rwDescriptors;
}

// Full rebuild.

void TDataCursor::RebuildTable(TRestructureRun& run, bool noBackup)
{
    // The new table is made with its fields numbered by position from the
    // start, so that its keys are built from the right fields while records
    // are appended; each position remembers the old field it receives.
    TTableDefinition target = run.Definition;
    // Indexed by old position from 1, with element 0 unused. Old fields numbered 1, 2, 3 and new
    // ones numbered 3, 1 give 2, 0, 1 for positions 1 to 3: the first field moves to position 2,
    // the second is dropped, the third comes first.
    run.NewPositionOf.assign(run.OldFields.size() + 1, 0);
    for (size_t position = 0; position < target.Fields.size(); ++position) {
        for (size_t old = 0; old < run.OldFields.size(); ++old)
            if (run.OldFields[old].FieldNo == target.Fields[position].FieldNo)
                run.NewPositionOf[old + 1] = static_cast<uint16_t>(position + 1);
        if (NumbersRecords(target.Fields[position]))
            run.NewHasAutoInc = true;
    }
    // Must follow the loop above, which matches old and new fields by the numbers overwritten
    // here. Only the copy is renumbered; the caller's definition keeps its numbers.
    RenumberFields(target);
    target.StopWords = run.StopWords;
    target.SpaceChars = run.SpaceChars;
    target.IncludeChars = run.IncludeChars;
    target.AllowNoPrimaryKey = true;
    target.Overwrite = true;
    // Held back while the copy is created and filled, then applied once the ids of the appended
    // records are known.
    const int32_t lastAutoInc = target.LastAutoInc;
    target.LastAutoInc = 0;
    // Declared before the copy so that it is destroyed after it: the password stays known to the
    // session as long as the copy exists.
    TRunPassword password(Directory.Session(), target);
    std::unique_ptr<TDataCursor> copy;
    std::optional<TWorkTableName> workName;
    try {
        workName.emplace(Directory, InMemory);
        copy = std::make_unique<TDataCursor>(Directory);
        copy->SetTableName(workName->Name());
        copy->SetExclusive(true);
        copy->SetInMemory(InMemory);
        copy->RestructureTarget = true;
        copy->CreateTable(target);
        copy->OpenCursor();
        copy->SetSuppressAutoInc(true);
        copy->SetIndexNumber(RecordOrderIndex);
        TDataFile& data = Table->DataFile();
        std::vector<uint8_t> source(RecordBufferSize);
        std::vector<uint8_t> built(copy->RecordBufferSize);
        const int32_t total = GetPhysicalRecordCount();
        for (int32_t n = 1; n <= total && !run.Report.Stopped; ++n) {
            TRecord* record = nullptr;
            if (!data.GetRecord(this, n, true, false, 1, record) || !record)
                RaiseCursorError(TARN_INDEXCORRUPT);
            const bool live = record->GetStatus() == RecordLive;
            if (live) {
                // Cleared first because the record's bytes need not fill the buffer, and remains
                // of the previous record could otherwise stay behind them.
                ClearRecordBuffer(source.data());
                std::memcpy(source.data(), record->Data(), data.GetRecordSize());
            }
            // The bytes are in source by now, so the file's record is let go before the
            // conversion, which may call the loss handler.
            data.ReleaseRecord(record);
            if (live)
                CopyRecordConverted(run, *copy, source.data(), built.data());
            ReportRestructureProgress(run, n, total);
        }
        // The original table has not been changed, so stopping only means throwing the copy away.
        if (run.Report.Stopped) {
            DiscardOptimizeCopy(copy.get());
            return;
        }
        // A requested value of 50 with records up to 120 gives 120, so the next append cannot
        // repeat an id already copied.
        copy->SetLastAutoIncValue(std::max(lastAutoInc, copy->GetLastAutoIncValue()));
        copy->FlushBuffers(true, false, true, true, true);
        copy->SetSuppressAutoInc(false);
        copy->CloseCursor();
        // The copy's files are synced to disk before the original gives way to them; a table in
        // memory has no files to sync.
        if (!InMemory)
            SyncTableFiles(Directory.Path(), copy->TableName);
        CloseCursor();
    } catch (...) {
        DiscardOptimizeCopy(copy.get());
        throw;
    }
    ReplaceWithCopy(*copy, noBackup || InMemory);
}

// Builds one new record from an old one, field by field, and appends it. New fields that receive
// no value keep what InitNewRecord gave them. A refused loss sets Stopped and returns before the
// append.
void TDataCursor::CopyRecordConverted(TRestructureRun& run, TDataCursor& copy, uint8_t* source, uint8_t* target)
{
    TDataFile& newData = copy.Table->DataFile();
    copy.InitNewRecord(target);
    for (uint16_t oldPosition = 1; oldPosition <= run.OldFields.size(); ++oldPosition) {
        const TFieldDescriptor& oldField = run.OldFields[oldPosition - 1u];
        const uint16_t newPosition = run.NewPositionOf[oldPosition];
        // The loss is offered without looking at the value, so nulls count too: dropping one field
        // from a table with 100 live records reports it 100 times in a single entry.
        if (newPosition == 0) {
            if (!OfferLoss(run, TDataLossKind::dlkDroppedField, oldField.FieldName.Get())) {
                run.Report.Stopped = true;
                return;
            }
            continue;
        }
        const TFieldDescriptor newField = newData.GetDescriptor(newPosition);
        TValueBuffer value{};
        bool isNull = true;
        GetTableFieldValue(oldPosition, source, isNull, value.data());
        if (isNull)
            continue;
        const bool newIsBlob = newField.DataType == TEngineDataType::edtBlob;
        bool carried = true;
        if (oldField.DataType == TEngineDataType::edtBlob) {
            if (newIsBlob)
                CopyBlobField(oldPosition, source, copy, newPosition, target);
            else
                carried = false;
        } else if (newIsBlob) {
            // A blob field holds a reference, which no other value converts to.
            carried = false;
        } else {
            // The cut is tested first because the conversion changes value in place, after which
            // the original length could no longer be seen.
            carried = !ValueWouldBeCut(oldField, newField, value) &&
                      ConvertFieldValue(oldField.DataType, oldField.StoredSize, oldField.StoredScale,
                                        newField.DataType, newField.StoredSize, newField.StoredScale, value);
            copy.SetTableFieldValue(newPosition, target, false, value.data());
        }
        if (!carried && !OfferLoss(run, TDataLossKind::dlkConversion, oldField.FieldName.Get())) {
            run.Report.Stopped = true;
            return;
        }
    }
    // The old record id is carried over unless the new table has a numbering field of its own.
    if (!run.NewHasAutoInc)
        SetBufferRecordId(target, GetBufferRecordId(source));
    try {
        copy.AppendRecord(target);
    } catch (const ETarnEngineError& error) {
        // The blobs opened for this record are freed on both cursors whether the append works or
        // not, so that they do not pile up over the run.
        FreeAllBlobs(true);
        copy.FreeAllBlobs(true);
        std::string text;
        const TDataLossKind kind = LossKindOf(error, text);
        const bool continueRun = OfferLoss(run, kind, text);
        // Unasked, a lost record stops the run with its own error.
        if (!DataLostHandler.Code)
            throw;
        run.Report.Stopped = !continueRun;
        return;
    }
    FreeAllBlobs(true);
    copy.FreeAllBlobs(true);
}

// Index-only rebuild.

void TDataCursor::RebuildIndexes(TRestructureRun& run, bool noBackup)
{
    TTableDefinition& definition = run.Definition;
    TIndexFile& index = Table->IndexFile();
    // Must come before the first change to the index file, as this backup is what a stopped or
    // failed run returns to.
    BackupIndexFile();
    // Gives a tree's pages back and clears its root, so that the slot starts again as an empty
    // tree. A root of 0 means there is nothing to free.
    const auto emptySlot = [&](uint8_t slot) {
        const int32_t root = index.GetRootPageNumber(slot);
        if (root != 0) {
            Keys.TreeOf(slot).FreeIndexPages(root);
            index.SetRootPageNumber(slot, 0);
        }
    };
    try {
        // Surplus slots go from the highest down: from 5 secondary indexes to 3, slot 5 is removed
        // and then slot 4, and the slots still to be visited keep their numbers.
        for (uint8_t slot = run.OldIndexCount; slot > definition.IndexCount; --slot) {
            emptySlot(slot);
            index.RemoveIndex(slot, true);
        }
        if (definition.IndexCount > run.OldIndexCount)
            index.SetSecondaryIndexCount(definition.IndexCount);
        const bool newNoPrimaryKey = definition.Indexes[PrimaryIndexSlot].IndexFieldCount == 0;
        std::vector<uint8_t> marked;
        for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot) {
            TIndexDescriptor& wanted = definition.Indexes[slot];
            // A slot beyond the old count has no old index to be compared with, so it is built in
            // any case.
            bool differs = slot > run.OldIndexCount;
            if (!differs && !(slot == PrimaryIndexSlot && run.OldNoPrimaryKey && newNoPrimaryKey))
                differs = IndexDiffers(run.OldIndexes[slot], wanted, run.OldFields, definition.Fields);
            // Set even when the slot is unchanged, and before RebuildMarkedIndexes, which asks the
            // index file whether the primary slot takes keys.
            if (slot == PrimaryIndexSlot)
                index.SetNoPrimaryKey(newNoPrimaryKey);
            if (!differs)
                continue;
            emptySlot(slot);
            // Mapped on a copy: RewriteDescriptors later maps the definition's own numbers again,
            // which works only if they are still field numbers and not positions.
            TIndexDescriptor stored = wanted;
            MapIndexFieldNumbers(stored, definition.Fields);
            index.ReplaceDescriptor(slot, stored);
            wanted.Reserved94 = 1;
            marked.push_back(slot);
        }
        TIndexDescriptor oldText = run.OldIndexes[TextIndexSlot];
        oldText.KeyLength = TextKeyLength;
        TIndexDescriptor newText = StoredTextIndex(definition.Indexes[TextIndexSlot]);
        const bool textMarked =
            run.TextRulesDiffer || IndexDiffers(oldText, newText, run.OldFields, definition.Fields);
        if (textMarked) {
            emptySlot(TextIndexSlot);
            MapIndexFieldNumbers(newText, definition.Fields);
            index.ReplaceDescriptor(TextIndexSlot, newText);
            definition.Indexes[TextIndexSlot].Reserved94 = 1;
            // The new rules must be in force before the records' words are added below, or the
            // index would be filled by the old ones.
            SetTextParams(&run.StopWords, run.SpaceChars, run.IncludeChars);
        }
        RebuildMarkedIndexes(run, marked, textMarked);
        if (!run.Report.Stopped) {
            Table->WriteBuffers(false, true, false, true, true);
            WriteTextParams();
        }
    } catch (...) {
        // The old index file comes back; the records were not touched.
        TextParamsChanged = TextParamsLoaded = false;
        try {
            FinishIndexBackup(false, true);
        } catch (...) {
            // The run's own failure is the one reported.
        }
        throw;
    }
    if (run.Report.Stopped) {
        // The new text rules are forgotten together with the new index file, so that the cursor
        // does not go on with rules the restored file does not have.
        TextParamsChanged = TextParamsLoaded = false;
        FinishIndexBackup(false, true);
        return;
    }
    FinishIndexBackup(true, noBackup);
}

// Fills all the emptied indexes in a single pass over the data file, in physical order. Of two
// records with the same unique key the earlier stays: if records 3 and 7 collide, 7 is the one
// offered as lost.
void TDataCursor::RebuildMarkedIndexes(TRestructureRun& run, const std::vector<uint8_t>& marked, bool textMarked)
{
    TDataFile& data = Table->DataFile();
    TIndexFile& index = Table->IndexFile();
    std::vector<uint8_t> keyed;
    // A primary slot marked because its key was dropped has been emptied already and gets no keys.
    for (uint8_t slot : marked)
        if (slot != PrimaryIndexSlot || !index.GetNoPrimaryKey())
            keyed.push_back(slot);
    if (keyed.empty() && !textMarked)
        return;
    // Records whose keys repeat a unique key go only once the run is done:
    // a run stopped later restores the old index file, which still holds
    // them, and the data file must still match it.
    std::vector<std::pair<int32_t, uint8_t>> discarded;
    std::vector<uint8_t> key(KeyBufferSize + 8);
    const int32_t total = GetPhysicalRecordCount();
    for (int32_t n = 1; n <= total; ++n) {
        TRecord* record = nullptr;
        if (!data.GetRecord(this, n, true, false, 1, record) || !record)
            RaiseCursorError(TARN_INDEXCORRUPT);
        if (record->GetStatus() != RecordLive) {
            data.ReleaseRecord(record);
            ReportRestructureProgress(run, n, total);
            continue;
        }
        try {
            // The index a key violation names is the one its record goes for.
            for (uint8_t slot : keyed) {
                SelectIndexSlot(slot);
                Keys.Build(record->Data(), slot, key.data());
                if (Keys.IsDuplicate(slot, key.data()))
                    Keys.RaiseViolation(slot);
            }
            // Keys go in only after every rebuilt index has passed the check, so a duplicate found
            // in the last one leaves no keys of its record in the others. They are built again
            // because the buffer holds just the last key.
            for (uint8_t slot : keyed) {
                SelectIndexSlot(slot);
                Keys.Build(record->Data(), slot, key.data());
                Keys.Insert(slot, key.data(), n);
            }
            if (textMarked && !Words.TextIndexedFields().empty()) {
                SelectIndexSlot(TextIndexSlot);
                Words.AddRecordWords(record->Data(), n);
            }
        } catch (const ETarnEngineError& error) {
            // Released before the handler is asked, as both the rethrow and the stop below leave
            // the method.
            data.ReleaseRecord(record);
            std::string text;
            const TDataLossKind kind = LossKindOf(error, text);
            const bool continueRun = OfferLoss(run, kind, text);
            if (!DataLostHandler.Code)
                throw;
            if (!continueRun) {
                run.Report.Stopped = true;
                return;
            }
            // Only noted here, with the slot that was selected when the violation was raised;
            // DiscardRecord takes the record out after the pass.
            if (kind == TDataLossKind::dlkKeyViolation)
                discarded.emplace_back(n, IndexNumber);
            ReportRestructureProgress(run, n, total);
            continue;
        }
        data.ReleaseRecord(record);
        ReportRestructureProgress(run, n, total);
    }
    for (const auto& [number, slot] : discarded) {
        TRecord* record = nullptr;
        if (!data.GetRecord(this, number, false, false, 1, record) || !record)
            RaiseCursorError(TARN_INDEXCORRUPT);
        try {
            DiscardRecord(*record, slot);
        } catch (...) {
            data.ReleaseRecord(record);
            throw;
        }
        data.ReleaseRecord(record);
    }
}

// Takes a live record out of the table: its keys, its words, its place among the live records, the
// record count, its blobs and at last the record itself. Keys and words are worked out from the
// record's data, so they must go before the blobs are emptied and the record deleted.
void TDataCursor::DiscardRecord(TRecord& record, uint8_t indexNumber)
{
    // A rebuilt index may not hold the record's key yet; an index that was
    // not rebuilt does.
    Keys.DropAll(record.Data(), indexNumber);
    Words.DropRecordWords(record.Data());
    std::vector<uint8_t> liveKey(DeletedKeyLength), deletedKey(DeletedKeyLength);
    // The key in this index is made of status and record id. Swapping the live key for the deleted
    // one moves the record from one group to the other under the same id.
    BuildDeletedKey(RecordLive, record.GetRecordId(), liveKey.data());
    BuildDeletedKey(RecordDeleted, record.GetRecordId(), deletedKey.data());
    Keys.Replace(DeletedIndexSlot, liveKey.data(), deletedKey.data(), record.RecordNo);
    Table->IndexFile().DecRecordCount();
    const bool blobsWritten = EmptyRecordBlobs(record.Data());
    Table->DataFile().DeleteRecord(&record);
    FlushBuffers(true, false, true, true, blobsWritten);
}

// Descriptors only.

void TDataCursor::RewriteDescriptors(TRestructureRun& run)
{
    TTableDefinition& definition = run.Definition;
    TDataFile& data = Table->DataFile();
    TIndexFile& index = Table->IndexFile();
    for (uint16_t position = 1; position <= definition.Fields.size(); ++position)
        data.UpdateDescriptor(position, definition.Fields[position - 1u]);
    // Names may change in place; the keys' definitions are the ones the
    // indexes were built (or rebuilt) with.
    for (uint8_t slot = 1; slot <= definition.IndexCount; ++slot) {
        // A copy again, so that the caller's definition keeps its field numbers rather than
        // positions.
        TIndexDescriptor stored = definition.Indexes[slot];
        MapIndexFieldNumbers(stored, definition.Fields);
        index.SetNameAndFields(slot, stored);
    }
    Table->WriteBuffers(false, true, false, false, true);
    // The last value never falls below a record id in use: the next append
    // would repeat it.
    int32_t lastAutoInc = definition.LastAutoInc;
    // The records are searched only when the value is being lowered, as that needs a full pass.
    // With a present value of 50 and a highest live id of 30, a request for 10 gives 30 and one
    // for 40 stays 40.
    if (lastAutoInc < GetLastAutoIncValue())
        lastAutoInc = std::max(lastAutoInc, HighestLiveRecordId());
    SetTableInfo(definition.Password, definition.Description, definition.UserMajorVersion,
                 definition.UserMinorVersion, lastAutoInc);
}

} // namespace tarn
