// The Clarion importer: a data file through the Clarion reader, its columns
// built from the field descriptors.
#include "import/KVI2Clarion.h"

#include "import/KVClarion.h"

namespace tavix::importer {

// Turns the field list of a Clarion table into typed import columns and leaves the reading of rows
// to the cell importer base. The constructor sets the table type that CreateReader later passes
// on. CreateColumns takes names, lengths and type numbers from the reader, so the source has to be
// open by then.
TKVImportFromClarion::TKVImportFromClarion()
{
    TableType = TTableTypeImport::teClarion;
    InitSourceFileName();
}

std::string TKVImportFromClarion::GetFileFilter() const
{
    return std::string("Clarion table (*.dat)|*.DAT|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromClarion::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

namespace {

TKVIDataType ClarionColumnType(int type)
{
    switch (type) {
    case 1:
    case 5:
    case 6: return TKVIDataType::itInteger;
    case 2:
    case 8: return TKVIDataType::itFloat;
    case 9: return TKVIDataType::itMEMO;
    default: return TKVIDataType::itString;
    }
}

} // namespace

void TKVImportFromClarion::CreateColumns()
{
    const auto* reader = dynamic_cast<const TClarion*>(Reader());
    // The cast gives null when no reader is open or it is of another class.
    if (!reader) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TClarionField& field : reader->Fields()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = field.Name;
        column.Size = int32_t(field.Length);
        column.DataType = ClarionColumnType(field.Type);
    }
}

} // namespace tavix::importer
