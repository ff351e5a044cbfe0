// The export monitor's run: the selection value, the copies the setup window
// may change, their write-back order, and one writer per run, freed also when
// its Execute lets an exception pass.
#include "export/ExportMonitor.h"

#include "export/ExportWriters.h"
#include "export/KVEMonitor.h"

namespace tavix::exporter {

TExportFormatTypes DefaultExportFormats()
{
    TExportFormatTypes formats;
    for (int target = 0; target <= int(TTableTypeExport::teADO); ++target)
        formats.Include(TTableTypeExport(target));
    return formats;
}

TKVExportMonitor::TKVExportMonitor(QObject* parent) : TKVExportBaseComponent(parent)
{
    Formats = DefaultExportFormats();
    SetTableType(TTableTypeExport::teText);
    // The wizard encloses delimited texts, so a value holding the delimiter or
    // a line break reads back whole; a fixed layout takes no qualifier.
    TextQualifier = '"';
}

void TKVExportMonitor::Assign(const TKVECustomBaseComponent& source)
{
    TKVExportBaseComponent::Assign(source);
    if (auto* monitor = dynamic_cast<const TKVExportMonitor*>(&source))
        Formats = monitor->Formats;
}

void TKVExportMonitor::RunExport(bool showDialog)
{
    int selection = 0;
    if (ColumnSource == TColumnSource::csDataSet)
        selection = 2;
    else if (SelectedRecord)
        selection = IsWWGrid() ? 2 : 1;

    std::string fileName = FileName;
    std::string tableName = TableName;
    if (tableName.empty())
        GetDataSetTableName(GetSourceDataSet(), tableName);
    TTableTypeExport tableType = TableType();
    TCharacterSet characterSet = CharacterSet;
    char separator = Separator;
    bool addTitle = AddTitle;
    bool fixed = Fixed;
    bool blankIfZero = BlankIfZero;

    if (showDialog
        && !ShowExportSetup(*this, fileName, tableName, Formats, selection, blankIfZero, fixed, addTitle, separator,
                            characterSet, tableType))
        return;

    // The file name follows the target so that it is kept as chosen.
    SetTableType(tableType);
    FileName = fileName;
    TableName = tableName;
    CharacterSet = characterSet;
    Separator = separator;
    AddTitle = addTitle;
    Fixed = fixed;
    BlankIfZero = blankIfZero;
    SelectedRecord = selection > 0;

    std::unique_ptr<TKVExportBaseComponent> writer = CreateExportWriter(TableType(), this);
    writer->Assign(*this);
    PrepareExportWriter(TableType(), *writer);
    writer->Execute();
    Statistic.Assign(writer->Statistic);
}

} // namespace tavix::exporter
