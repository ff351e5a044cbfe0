// The availability tests and the small routines the automation writers
// share: column letters, the formula guard, measures in points, starting or
// attaching to a server.
#include "export/KVE2OLE.h"

#include "export/ExportAutomation.h"
#include "platform/sys/Automation.h"

#include <filesystem>

namespace tavix::exporter {

bool IsOleServerRegistered(const std::string& progId)
{
    RegisterExportAutomationHost();
    return tavix::sys::ProgIdRegistered(progId);
}

bool ExcelAvailable() { return IsOleServerRegistered("Excel.Application"); }
bool WordAvailable() { return IsOleServerRegistered("Word.Application"); }
bool DAOAvailable() { return IsOleServerRegistered("DAO.DBEngine.35") || IsOleServerRegistered("DAO.DBEngine.36"); }
bool ADOAvailable() { return IsOleServerRegistered("ADODB.Connection"); }

std::string ColumnLetters(int n)
{
    std::string letters;
    while (n > 0) {
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return letters;
}

bool IsFormulaText(const std::string& text)
{
    // The spreadsheet reads any of these first characters as the start of a
    // formula or a number, so a text of the data could run as a formula; the
    // name list of a formula guard would always miss some.
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

double MeasureToPoints(TKVEMeasure measure, double value)
{
    switch (measure) {
    case TKVEMeasure::emInch: return value * 72;
    case TKVEMeasure::emCentimeters: return value * 28.35;
    case TKVEMeasure::emPicas: return value * 12;
    case TKVEMeasure::emPoint: break;
    }
    return value;
}

int ExcelFileFormat(TMSExcelVersion version)
{
    switch (version) {
    case TMSExcelVersion::evExcelAuto: return 0;
    case TMSExcelVersion::evExcel2: return 16;
    case TMSExcelVersion::evExcel2FarEast: return 27;
    case TMSExcelVersion::evExcel3: return 29;
    case TMSExcelVersion::evExcel4: return 33;
    case TMSExcelVersion::evExcel5:
    case TMSExcelVersion::evExcel7: return 39;
    case TMSExcelVersion::evExcel9597: return 43;
    }
    return 0;
}

Variant TKVEAutomationWriter::StartServer(const std::string& progId, bool attach, bool& ownsApp)
{
    RegisterExportAutomationHost();
    if (attach) {
        try {
            Variant running = tavix::sys::GetActiveOleObject(progId);
            ownsApp = false;
            return running;
        } catch (const tavix::sys::EOleError&) {
            // None runs: a new one is started below.
        }
    }
    Variant created = tavix::sys::CreateOleObject(progId);
    ownsApp = true;
    return created;
}

Variant ByteArrayOf(const std::string& bytes)
{
    return Variant::FromBytes(tavix::sys::Bytes(bytes.begin(), bytes.end()));
}

bool FileFound(const std::string& name)
{
    std::error_code error;
    return !name.empty() && std::filesystem::exists(name, error);
}

} // namespace tavix::exporter
