// Rewriting a table into fresh files in the order of one of its indexes: no
// deleted records and no free space are carried over, and the new files take
// the place of the old ones, which are kept as backups unless told not to.
#include "isam/engine/DataCursor.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/TableReplacement.h"
#include "isam/engine/WorkTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace tarn {

namespace {

constexpr size_t FieldValueSize = 251;

// Everything the open table was made with, for a new table just like it.
TTableDefinition DefinitionOf(TDataCursor& cursor)
{
    TDataTable& table = *cursor.Table;
    TDataFile& data = table.DataFile();
    TIndexFile& index = table.IndexFile();
    TTableDefinition definition;
    definition.LanguageId = data.GetLanguageId();
    definition.SortId = data.GetSortId();
    definition.UserMajorVersion = data.GetUserMajorVersion();
    definition.UserMinorVersion = data.GetUserMinorVersion();
    definition.Encrypted = data.IsEncrypted();
    definition.Password = data.GetPassword();
    definition.Description = data.GetDescription();
    definition.BlobBlockSize = data.GetBlobBlockSize();
    for (uint16_t position = 1; position <= data.GetFieldCount(); ++position)
        definition.Fields.push_back(data.GetDescriptor(position));
    definition.IndexCount = index.Header().SecondaryIndexCount;
    auto copyIndex = [&](uint8_t slot) {
        TIndexDescriptor descriptor = index.GetDescriptor(slot);
        descriptor.RootPage = descriptor.FreePage = descriptor.ParameterPage = 0;
        definition.Indexes[slot] = descriptor;
    };
    for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot)
        copyIndex(slot);
    copyIndex(TextIndexSlot);
    definition.StopWords = cursor.StopWords;
    definition.SpaceChars = cursor.SpaceChars;
    definition.IncludeChars = cursor.IncludeChars;
    definition.AllowNoPrimaryKey = true;
    definition.Overwrite = true;
    return definition;
}

} // namespace

void TDataCursor::DoOptimizeProgress(int32_t percent)
{
    if (OptimizeProgressHandler.Code)
        OptimizeProgressHandler.Code(OptimizeProgressHandler.Owner, percent);
}

void TDataCursor::CopyBlobField(uint16_t position, uint8_t* source, TDataCursor& copy, uint16_t targetPosition,
                                uint8_t* target)
{
    int32_t size = 0;
    int16_t result = OpenBlob(position, source, size, false, true, 1);
    if (result != 0)
        RaiseCursorError(static_cast<uint16_t>(result));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t count = 0;
    result = GetBlob(position, source, 0, bytes.data(), size, count, true);
    if (result != 0)
        RaiseCursorError(static_cast<uint16_t>(result));
    int32_t targetSize = 0;
    result = copy.OpenBlob(targetPosition, target, targetSize, true, true, 2);
    if (result == 0)
        result = copy.PutBlob(targetPosition, target, 0, size, bytes.data(), true);
    if (result != 0)
        copy.RaiseCursorError(static_cast<uint16_t>(result));
}

void TDataCursor::CopyRecordsInIndexOrder(TDataCursor& copy)
{
    const TDataFile& data = Table->DataFile();
    std::vector<uint8_t> source(RecordBufferSize);
    std::vector<uint8_t> target(copy.RecordBufferSize);
    const int64_t total = GetRecordCount();
    const int32_t step = GetProgressStepPercent();
    int64_t copied = 0;
    SetToBegin();
    while (GetNextRecord(source.data()) == 0) {
        copy.InitNewRecord(target.data());
        for (uint16_t position = 1; position <= data.GetFieldCount(); ++position) {
            const TFieldDescriptor field = data.GetDescriptor(position);
            if (field.Computed)
                continue;
            uint8_t value[FieldValueSize] = {};
            bool isNull = true;
            GetTableFieldValue(position, source.data(), isNull, value);
            if (isNull)
                continue;
            if (field.DataType == TEngineDataType::edtBlob)
                CopyBlobField(position, source.data(), copy, position, target.data());
            else
                copy.SetTableFieldValue(position, target.data(), false, value);
        }
        SetBufferRecordId(target.data(), GetBufferRecordId(source.data()));
        copy.AppendRecord(target.data());
        FreeAllBlobs(true);
        copy.FreeAllBlobs(true);
        ++copied;
        const auto percent = static_cast<int32_t>(copied * 100 / total);
        if (percent >= OptimizeReportedPercent + step) {
            DoOptimizeProgress(percent);
            OptimizeReportedPercent = percent;
        }
    }
}

void TDataCursor::OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted)
{
    CheckClosed();
    CheckExclusive();
    CheckWritable();
    if (IsRemote())
        return RemoteOptimizeTable(indexName, noBackup, progressWanted);
    OptimizeReportedPercent = 0;
    // Closing the cursor lets go of its handlers; the final report comes
    // after the source is closed and replaced.
    const TProgressHandler progress = OptimizeProgressHandler;
    OpenCursor();
    // The copy is made in the table's own folder (or the in-memory
    // database), under a hidden work name held by this process, so the
    // final rename never crosses file systems, no table list shows the
    // copy, and a failure can leave only the source behind.
    std::unique_ptr<TDataCursor> copy;
    std::optional<TWorkTableName> workName;
    try {
        SetIndexName(indexName);
        LoadTextParams();
        TTableDefinition definition = DefinitionOf(*this);
        workName.emplace(Directory, InMemory);
        copy = std::make_unique<TDataCursor>(Directory);
        copy->SetTableName(workName->Name());
        copy->SetExclusive(true);
        copy->SetInMemory(InMemory);
        copy->CreateTable(std::move(definition));
        copy->OpenCursor();
        copy->SetSuppressAutoInc(true);
        copy->SetIndexNumber(RecordOrderIndex);
        CopyRecordsInIndexOrder(*copy);
        copy->SetLastAutoIncValue(GetLastAutoIncValue());
        copy->FlushBuffers(true, false, true, true, true);
        copy->SetSuppressAutoInc(false);
        copy->CloseCursor();
        if (!InMemory)
            SyncTableFiles(Directory.Path(), copy->TableName);
        CloseCursor();
    } catch (...) {
        DiscardOptimizeCopy(copy.get());
        try {
            CloseCursor();
        } catch (...) {
        }
        OptimizeProgressHandler = progress;
        throw;
    }
    ReplaceWithCopy(*copy, noBackup);
    OptimizeProgressHandler = progress;
    if (OptimizeReportedPercent != 100)
        DoOptimizeProgress(100);
}

void TDataCursor::ReplaceWithCopy(TDataCursor& copy, bool noBackup)
{
    if (InMemory) {
        if (noBackup)
            DeleteTable();
        else
            BackupTableFiles();
        copy.RenameTable(TableName);
        return;
    }
    KeepTableFileModes(Directory.Path(), TableName, copy.TableName);
    // From here the copy, not the source, is the table: a process ending
    // before the moves are done leaves the mark, and the next opener
    // finishes them.
    TReplacementMark mark(Directory.Path(), TableName, copy.TableName, noBackup);
    if (noBackup)
        DeleteTable();
    else
        BackupTableFiles();
    copy.RenameTable(TableName);
    mark.Finish();
}

void TDataCursor::DiscardOptimizeCopy(TDataCursor* copy)
{
    if (!copy || copy->TableName.empty())
        return;
    // The partial copy goes whatever state the failure left it in; the
    // failure itself is what the caller hears about.
    try {
        copy->CloseCursor(true);
    } catch (...) {
    }
    try {
        Directory.DeleteTableFiles(copy->TableName, InMemory);
    } catch (...) {
    }
    if (!InMemory) {
        // A name taken but never made into a table is an empty .DAT alone.
        unlink(NativeFileName(Directory.Path() + copy->TableName + DataFileExtension).c_str());
    }
}

} // namespace tarn
