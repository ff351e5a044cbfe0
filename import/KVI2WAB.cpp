// The address-book importer: the contacts of an address book through the
// address-book reader, one column per entry of the property table.
#include "import/KVI2WAB.h"

#include "import/KVIWAB.h"

namespace tavix::importer {

TKVImportFromWAB::TKVImportFromWAB()
{
    TableType = TTableTypeImport::teWAB;
    InitSourceFileName();
}

std::string TKVImportFromWAB::GetFileFilter() const
{
    return std::string("Windows Address Book (*.wab)|*.WAB|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromWAB::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

void TKVImportFromWAB::CreateColumns()
{
    if (!dynamic_cast<const TKVIWAB*>(Reader())) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TWABPropertyEntry& entry : WABPropertyTable()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = entry.Name;
        column.Caption = entry.Caption;
        column.DataType = TKVIDataType::itString;
    }
}

} // namespace tavix::importer
