// The datasets take their connection's connection as they open; the rowset
// dataset serves the rows it was handed.
#include "platform/access/ado/DataSets.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/db/DBError.h"

#include <algorithm>

namespace tavix::access::ado {

// Ties the table and query classes to a shared connection and serves schema rowsets from memory.
// Tables and queries fetch the connection through their link each time they open or execute, so
// they pick up one made anew. An open table takes a new order only while its connection is up and
// the route allows it.
void TADOTable::CheckReorder()
{
    if (Active() && (!Connection() || !Connection()->Connected() || !Connection()->Route().ReordersOpenTable))
        tavix::db::DatabaseError(msgObjectOpen);
}

void TADOTable::SetIndexName(const std::string& name)
{
    // Checked before the base class is told, so a refusal leaves the current order in place.
    CheckReorder();
    TSqlTable::SetIndexName(name);
}

void TADOTable::SetIndexFieldNames(const std::string& names)
{
    CheckReorder();
    TSqlTable::SetIndexFieldNames(names);
}

void TADOTable::InternalOpen()
{
    // The base class opens on the connection given here, so this comes first.
    UseConnection(link_.Connect());
    TSqlTable::InternalOpen();
}

void TADOQuery::InternalOpen()
{
    UseConnection(link_.Connect());
    TSqlQuery::InternalOpen();
}

void TADOQuery::ExecSQL()
{
    UseConnection(link_.Connect());
    TSqlQuery::ExecSQL();
}

TADODataSet::TADODataSet()
{
    SetReadOnly(true);
}

void TADODataSet::SetRowset(TSchemaRowset rowset)
{
    Close();
    FieldDefs().Clear();
    for (size_t i = 0; i < rowset.Columns.size(); ++i) {
        const TSchemaColumn& column = rowset.Columns[i];
        int size = 0;
        if (column.DataType == tavix::db::TFieldType::ftString) {
            // Sized to the longest value, so none is refused.
            size = 1;
            // Values of 3 and 7 bytes give size 7; a column of nulls or empty strings keeps 1.
            for (const auto& row : rowset.Rows)
                if (!row[i].IsClear())
                    size = std::max(size, int(row[i].AsString().size()));
        }
        FieldDefs().Add(column.Name, column.DataType, size);
    }
    // Moved last, as the loop above still reads the columns and rows.
    rowset_ = std::move(rowset);
}

void TADODataSet::InternalOpen()
{
    // rowset_ is kept after serving, so a reopened dataset starts empty and is filled from it
    // again.
    DiscardRows();
    pending_ = true;
    TCachedDataSet::InternalOpen();
}

bool TADODataSet::FetchMoreRows()
{
    if (!pending_)
        return false;
    // All rows go over in one batch; later calls find nothing pending.
    pending_ = false;
    for (const auto& row : rowset_.Rows)
        AppendFetchedRow(row);
    return !rowset_.Rows.empty();
}

} // namespace tavix::access::ado
