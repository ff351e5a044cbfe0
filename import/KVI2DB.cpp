// The Paradox importer: a table through the Paradox reader, its columns built
// from the field list.
#include "import/KVI2DB.h"

#include "import/KVParadox.h"

namespace tavix::importer {

// Builds typed import columns from the field list of a Paradox table, while the base class walks
// the rows. The table type set in the constructor is what CreateReader asks a reader for.
// CreateColumns works on the open reader and falls back to the base columns when that reader is
// not a Paradox one.
TKVImportFromParadox::TKVImportFromParadox()
{
    TableType = TTableTypeImport::teParadox;
    InitSourceFileName();
}

std::string TKVImportFromParadox::GetFileFilter() const
{
    return std::string("Paradox file (*.db)|*.DB|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromParadox::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

namespace {

// Type numbers without a case, such as 1, become itString, so an unlisted type still gets a
// column. Several numbers may share one result: 3, 4 and 22 all give itInteger.
TKVIDataType ParadoxColumnType(int type)
{
    switch (type) {
    case 2: return TKVIDataType::itDate;
    case 3:
    case 4:
    case 22: return TKVIDataType::itInteger;
    case 5:
    case 6: return TKVIDataType::itFloat;
    case 9: return TKVIDataType::itBoolean;
    case 12: return TKVIDataType::itMEMO;
    case 13:
    case 14:
    case 15:
    case 24: return TKVIDataType::itBLOB;
    case 16: return TKVIDataType::itGraphic;
    case 20: return TKVIDataType::itTime;
    case 21: return TKVIDataType::itDateTime;
    default: return TKVIDataType::itString;
    }
}

} // namespace

void TKVImportFromParadox::CreateColumns()
{
    const auto* reader = dynamic_cast<const TDBParadox*>(Reader());
    if (!reader) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TParadoxField& field : reader->Fields()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = field.Name;
        column.Size = field.Size;
        column.DataType = ParadoxColumnType(field.Type);
    }
}

} // namespace tavix::importer
