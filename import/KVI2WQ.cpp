// The Quattro Pro importer: the sheets of a notebook through the Quattro Pro
// reader; every column is read as text.
#include "import/KVI2WQ.h"
#include "import/KVI2WKS.h"

namespace tavix::importer {

TKVImportFromQuattro::TKVImportFromQuattro()
{
    TableType = TTableTypeImport::teQuattro;
    InitSourceFileName();
    // The file names no page; it is read as its writers write it.
    AnsiCodePage = kLotusDefaultCodePage;
}

std::string TKVImportFromQuattro::GetFileFilter() const
{
    return std::string("QuattroPro file (*.wq1)|*.WQ1|"
                       "QuattroPro file (*.wq2)|*.WQ2|"
                       "QuattroPro file (*.wkq)|*.WKQ|"
                       "QuattroPro for Windows 7.0 (*.wb3)|*.WB3|"
                       "QuattroPro Project File (*.qpw)|*.QPW|") +
           TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromQuattro::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

} // namespace tavix::importer
