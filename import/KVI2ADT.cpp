// The Advantage importer: a table through the Advantage reader, its columns
// built from the field descriptors.
#include "import/KVI2ADT.h"

#include "import/KVADT.h"

namespace tavix::importer {

// Supplies the Advantage-specific parts of a cell-source import: the file filter, the reader and
// the columns. The table type set in the constructor is what later makes the shared factory build
// an Advantage reader. Once that reader has loaded the table, its field descriptors become the
// import columns, one for each field and in the same order.
TKVImportFromAdvantage::TKVImportFromAdvantage()
{
    TableType = TTableTypeImport::teADT;
    InitSourceFileName();
}

std::string TKVImportFromAdvantage::GetFileFilter() const
{
    // Each filter entry is a description and a mask separated by a bar; the trailing bar lets the
    // inherited filter follow directly.
    return std::string("Advantage table (*.adt)|*.ADT|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromAdvantage::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

namespace {

TKVIDataType ADTColumnType(int type)
{
    switch (type) {
    case 1: return TKVIDataType::itBoolean;
    case 2:
    case 10:
    case 17: return TKVIDataType::itFloat;
    case 3:
    case 9: return TKVIDataType::itDate;
    case 5: return TKVIDataType::itMEMO;
    case 6:
    case 8:
    case 16: return TKVIDataType::itBLOB;
    case 7: return TKVIDataType::itGraphic;
    case 13: return TKVIDataType::itTime;
    case 14: return TKVIDataType::itDateTime;
    case 11:
    case 12:
    case 15: return TKVIDataType::itInteger;
    // Unlisted field types are imported as text rather than rejected.
    default: return TKVIDataType::itString;
    }
}

} // namespace

void TKVImportFromAdvantage::CreateColumns()
{
    // A null reader also fails the cast, so the inherited method handles both a closed source and
    // a reader of another kind.
    const auto* reader = dynamic_cast<const TADT*>(Reader());
    if (!reader) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TADTField& field : reader->Fields()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = field.Name;
        // The descriptor's length is taken as it stands, whatever data type the field maps to.
        column.Size = int32_t(field.Length);
        column.DataType = ADTColumnType(field.Type);
    }
}

} // namespace tavix::importer
