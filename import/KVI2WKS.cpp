// The Lotus 1-2-3 importer: the sheets of a worksheet file through the Lotus
// reader; every column is read as text.
#include "import/KVI2WKS.h"

namespace tavix::importer {

TKVImportFromWKS::TKVImportFromWKS()
{
    TableType = TTableTypeImport::teWKS;
    InitSourceFileName();
    // The file names no page; it is read as its writers write it.
    AnsiCodePage = kLotusDefaultCodePage;
}

std::string TKVImportFromWKS::GetFileFilter() const
{
    return std::string("Lotus 1-2-3 file (*.wk1)|*.WK1|"
                       "Lotus 1-2-3 file (*.wk2)|*.WK2|"
                       "Lotus Symphony file (*.wr1)|*.WR1|"
                       "Lotus 1-2-3/98 file (*.123)|*.123|"
                       "Lotus 1-2-3 file (*.wk3)|*.WK3|"
                       "Lotus 1-2-3 file (*.wk4)|*.WK4|") +
           TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromWKS::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

} // namespace tavix::importer
