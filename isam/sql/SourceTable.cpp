// The table-name rule of source tables: from a name written in SQL to the
// database and table the binder opens.
#include "isam/sql/SourceTable.h"

#include "isam/base/PathUtils.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/sql/QueryInterfaces.h"

namespace tarn {

namespace {

const std::string DataFileExtension = ".DAT";

// The directory of the statement the query belongs to, when it has one.
TDataDirectory* StatementDirectory(const TDataQuery* query)
{
    return query && query->Statement ? query->Statement->Directory : nullptr;
}

} // namespace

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
