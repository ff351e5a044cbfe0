// The dBase and FoxPro importer: a table through the dBase reader, its columns
// built from the field descriptors.
#include "import/KVI2DBF.h"

#include "import/KVDBF.h"

namespace tavix::importer {

// Describes the fields of a dBase or FoxPro table as import columns, with name, length, decimals
// and data type. The constructor's table type selects the reader in CreateReader, and
// CreateColumns needs that reader open. The table's version byte goes along with each field's type
// letter, because one letter can mean different things in the two families.
TKVImportFromDBF::TKVImportFromDBF()
{
    TableType = TTableTypeImport::teDBase;
    InitSourceFileName();
}

std::string TKVImportFromDBF::GetFileFilter() const
{
    return std::string("DBase file (*.dbf)|*.DBF|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromDBF::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

namespace {

// Letters are matched in upper case only, and any other character becomes itString. For "B",
// version byte 0x31 gives itFloat and 0x03 gives itBLOB.
TKVIDataType DBFColumnType(char type, uint8_t versionByte)
{
    switch (type) {
    case '+':
    case '2':
    case '4':
    case '8':
    case 'I': return TKVIDataType::itInteger;
    case 'B':
        // Visual FoxPro stores a double under "B"; dBase a binary memo.
        return versionByte >= 0x30 && versionByte <= 0x32 ? TKVIDataType::itFloat : TKVIDataType::itBLOB;
    case '0':
    case 'G': return TKVIDataType::itBLOB;
    case '@': return TKVIDataType::itDateTime;
    case 'D': return TKVIDataType::itDate;
    case 'F':
    case 'N':
    case 'O':
    case 'Y': return TKVIDataType::itFloat;
    case 'L': return TKVIDataType::itBoolean;
    case 'M': return TKVIDataType::itMEMO;
    case 'P': return TKVIDataType::itGraphic;
    case 'T': return TKVIDataType::itTime;
    default: return TKVIDataType::itString;
    }
}

} // namespace

void TKVImportFromDBF::CreateColumns()
{
    const auto* reader = dynamic_cast<const TDBF*>(Reader());
    if (!reader) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TDBFField& field : reader->Fields()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = field.Name;
        column.Size = int32_t(field.Length);
        // "N" and "F" fields become itFloat even with no decimals, so the number of decimals is
        // kept only here.
        column.Precision = int32_t(field.Decimals);
        column.DataType = DBFColumnType(field.Type, reader->VersionByte());
    }
}

} // namespace tavix::importer
