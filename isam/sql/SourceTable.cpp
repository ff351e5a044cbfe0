// The table-name rule of source tables: from a name written in SQL to the
// database and table the binder opens.
#include "isam/sql/SourceTable.h"

#include "isam/base/PathUtils.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/JoinBatch.h"
#include "isam/sql/KeyCountJoin.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/SqlParser.h"

#include <algorithm>

namespace tarn {

namespace {

// The directory of the statement the query belongs to, when it has one.
TDataDirectory* StatementDirectory(const TDataQuery* query)
{
    return query && query->Statement ? query->Statement->Directory : nullptr;
}

} // namespace

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable()
{
    Joins.clear();
    if (DataCursor) {
        // A destructor raises nothing: a cursor that fails to close is freed anyway.
        try {
            DataCursor->CloseCursor(true);
        } catch (...) {
        }
        DataCursor.reset();
    }
    if (Directory)
        Directory->Session().CloseDirectory(Directory);
}

TCursorServices* TSourceTable::Cursor() { return DataCursor.get(); }

TCursorServices* SourceTableCursor(const TSourceTable* table) { return const_cast<TSourceTable*>(table)->Cursor(); }

namespace {

// Forwards a source table's password request to the statement.
bool AskStatementPassword(void* owner, TDataCursor&)
{
    auto* query = static_cast<TDataQuery*>(owner);
    return query && query->Statement && query->Statement->AskPassword();
}

} // namespace

void TSourceTable::OpenCursor(bool live)
{
    TDataDirectory* statementDirectory = StatementDirectory(Query);
    if (!statementDirectory)
        RaiseSqlError("No database for table '" + TableName + "'");
    TDataSession& session = statementDirectory->Session();
    if (!Directory)
        Directory = InMemory ? &session.OpenDirectory(MemoryDatabaseName, std::string())
                             : &session.OpenDirectory(std::string(), DatabaseName);
    DataCursor = std::make_unique<TDataCursor>(*Directory);
    DataCursor->SetTableName(TableName);
    DataCursor->SetReadOnly(!live);
    DataCursor->SetExclusive(false);
    DataCursor->SetInMemory(InMemory);
    DataCursor->SetQuerySource(true);
    DataCursor->SetPasswordHandler({Query, &AskStatementPassword});
    try {
        DataCursor->OpenCursor();
    } catch (...) {
        DataCursor->SetPasswordHandler({});
        DataCursor.reset();
        throw;
    }
    DataCursor->SetPasswordHandler({});
    RecordBufferSize = 0;
    RecordBuffer.clear();
}

uint16_t TSourceTable::GetFieldNumber(const std::string& name) const
{
    return DataCursor ? DataCursor->GetTableFieldNumber(name) : 0;
}

void TSourceTable::SizeRecordBuffer()
{
    // The cursor's buffers hold its computed values after the stored record.
    RecordBufferSize = static_cast<uint16_t>(std::max<uint32_t>(DataCursor->GetRecordSize(), DataCursor->RecordBufferSize));
    RecordBuffer.assign(RecordBufferSize, 0);
}

void TSourceTable::SetTableName(const std::string& tableName)
{
    if (Cursor())
        return;
    const std::string text = SlashesToBackslashes(tableName);
    if (text == TableName)
        return;
    TableName = TableNameFromFileName(text, DataFileExtension);
    const TDataDirectory* directory = StatementDirectory(Query);
    const bool serverMode = directory && directory->Session().ServerMode();
    if (InMemory) {
        DatabaseName = MemoryDatabaseName;
    } else if (text.find_first_of(":\\") != std::string::npos) {
        const std::string path = text.substr(0, text.find_last_of(":\\") + 1);
        // On a database server the path names a database, not a folder.
        DatabaseName = serverMode ? StripBackslashes(path) : StripTrailingBackslashes(path);
    } else if (directory) {
        DatabaseName = serverMode ? directory->Name() : directory->Path();
    } else {
        DatabaseName.clear();
    }
    if (CorrelationName.empty())
        CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name)
{
    if (!Cursor())
        CorrelationName = name;
}

} // namespace tarn
