// The wizard's previews of the automation sources: the first table of a Word
// document, and an Access table or query or an ADO table or SELECT result.
// Rows go to a callback with their variant values, one per preview column.
#pragma once

#include "import/KVIBase.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tavix::importer {

// A preview row: the owner, the number of columns, the row number (from 1),
// the caller's flag and one value per column.
using TKVIOlePreviewRow =
    std::function<void(QObject* owner, int columnCount, int row, bool flag, const std::vector<Variant>& values)>;

// Rows firstRow.. of the document's first table, at most previewCount and
// not past lastRow. The columns are those of columnNames (cut at ";") or,
// when it is empty, "Field" k, or the title row's titles when titleRow > 0;
// with a title row a column's values come from the table column of that
// title. A document that cannot be opened raises its cause.
void PreviewWordFile(QObject* owner, const std::string& columnNames, const std::string& fileName, int firstRow,
                     int lastRow, int previewCount, int titleRow, bool flag, std::vector<std::string>& columns,
                     const TKVIOlePreviewRow& onRow);

// The first previewCount records of an Access table or query (source: the
// database file) or, with ado, of an ADO table or SELECT (source: the
// connection string). The columns are those of columnNames or, when it is
// empty, the recordset's fields; a column without a field keeps the value
// of the row before. A source that cannot be opened raises its cause.
void PreviewRecordset(QObject* owner, const std::string& columnNames, const std::string& source,
                      const std::string& tableName, int previewCount, bool ado, bool flag,
                      std::vector<std::string>& columns, const TKVIOlePreviewRow& onRow);

} // namespace tavix::importer
