// The Excel workbook importer: the sheets of a workbook through the Excel reader,
// with column types guessed from the first data row.
#include "import/KVI2XLS.h"

namespace tavix::importer {

TKVImportFromXLS::TKVImportFromXLS()
{
    TableType = TTableTypeImport::teXLS;
    InitSourceFileName();
}

std::string TKVImportFromXLS::GetFileFilter() const
{
    return std::string("Excel spreadsheet (*.xls)|*.XLS|"
                       "Excel file (*.xls)|*.XLS|") +
           TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromXLS::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

} // namespace tavix::importer
