// The engine table importer: a table file read straight from disk, its columns
// built from the field descriptors.
#include "import/KVI2Tarn.h"

#include "import/KVTarn.h"

namespace tavix::importer {

// Feeds the shared cell importer with a reader made for this table type, then turns that reader's
// field descriptors into import columns, leaving column building to the base class when the reader
// is of another kind.
TKVImportFromTarn::TKVImportFromTarn()
{
    TableType = TTableTypeImport::teTarn;
    InitSourceFileName();
}

std::string TKVImportFromTarn::GetFileFilter() const
{
    return std::string("Tarn table (*.dat)|*.DAT|") + TKVImportBaseComponent::GetFileFilter();
}

std::unique_ptr<TSpreadSheetFile> TKVImportFromTarn::CreateReader()
{
    return CreateCellReader(TableType, SourceCodePage());
}

namespace {

TKVIDataType TarnColumnType(int type, int subType)
{
    // The subtype counts only for type 3, where an unlisted one becomes a plain BLOB. A type
    // without a case becomes text, so an unfamiliar field still gets a column.
    switch (type) {
    case 2: return TKVIDataType::itDate;
    case 3:
        if (subType == 22 || subType == 24 || subType == 33)
            return TKVIDataType::itMEMO;
        return subType == 26 ? TKVIDataType::itGraphic : TKVIDataType::itBLOB;
    case 4: return TKVIDataType::itBoolean;
    case 5:
    case 6:
    case 12:
    case 13:
    case 18:
    case 19: return TKVIDataType::itInteger;
    case 7:
    case 8:
    case 14: return TKVIDataType::itFloat;
    case 10: return TKVIDataType::itTime;
    case 11: return TKVIDataType::itDateTime;
    default: return TKVIDataType::itString;
    }
}

} // namespace

void TKVImportFromTarn::CreateColumns()
{
    const auto* reader = dynamic_cast<const TTarn*>(Reader());
    // The cast also gives null when there is no reader, so that case takes the base class's
    // columns too.
    if (!reader) {
        TKVImportFromCell::CreateColumns();
        return;
    }
    for (const TTarnField& field : reader->Fields()) {
        TKVIColumn& column = Columns().Add();
        column.FieldName = field.Name;
        column.Size = field.Size;
        column.DataType = TarnColumnType(field.Type, field.SubType);
    }
}

} // namespace tavix::importer
