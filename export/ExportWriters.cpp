// The table of writers per export target. The automation and database
// writers answer whether their server or engine is there; the BDE table
// writer of the Paradox target writes Paradox tables.
#include "export/ExportWriters.h"

#include "export/KVE2ADO.h"
#include "export/KVE2BDE.h"
#include "export/KVE2CLP.h"
#include "export/KVE2DBF.h"
#include "export/KVE2DIF.h"
#include "export/KVE2HTML.h"
#include "export/KVE2LDIF.h"
#include "export/KVE2OLE.h"
#include "export/KVE2PDF.h"
#include "export/KVE2RTF.h"
#include "export/KVE2SPSS.h"
#include "export/KVE2SQL.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2TXT.h"
#include "export/KVE2WKS.h"
#include "export/KVE2XLS.h"
#include "export/KVE2XML.h"

#include <algorithm>
#include <array>

namespace tavix::exporter {

namespace {

using TWriterMaker = std::unique_ptr<TKVExportBaseComponent> (*)(QObject* owner);

// Turns a constructor call into a plain function, so that its address fits the Create column of
// the table. Writer must derive from TKVExportBaseComponent and take a QObject* in its
// constructor.
template <class Writer>
std::unique_ptr<TKVExportBaseComponent> Make(QObject* owner)
{
    return std::make_unique<Writer>(owner);
}

// One row of the table. Create is called without a null check, so each row must fill it; the two
// hooks after it may stay null and are tested before use.
struct TWriterEntry {
    TWriterMaker Create = nullptr;
    bool (*Available)() = nullptr;  // nullptr: no server or engine needed
    void (*AfterAssign)(TKVExportBaseComponent& writer) = nullptr;
};

void AsParadox(TKVExportBaseComponent& writer)
{
    if (auto* bde = qobject_cast<TKVExportToBDE*>(&writer))
        bde->SetTableType(TTableType::ttParadox);
}

// The one copy of the setting, handed out by reference so that the getter, the setter and
// WithAccessVersion share it. It starts at 0.
int& AccessVersion()
{
    static int version = 0;
    return version;
}

// Reads the setting when the writer is prepared, so a later change does not reach a writer that
// has already been through here.
void WithAccessVersion(TKVExportBaseComponent& writer)
{
    if (auto* access = qobject_cast<TKVExportToAccess*>(&writer))
        access->MSAccessVersion = TMSAccessVersion(AccessVersion());
}

// In the order of TTableTypeExport.
const std::array<TWriterEntry, 20>& Writers()
{
    // A row is found by the numeric value of its target, so a new target needs its row at the same
    // place here and a larger array size. A missing row would leave a null Create.
    static const std::array<TWriterEntry, 20> table = {{
        {&Make<TKVExportToBDE>, nullptr, &AsParadox},  // teParadox
        {&Make<TKVExportToDBF>, nullptr},        // teDBase
        {&Make<TKVExportToText>, nullptr},       // teText
        {&Make<TKVExportToHTML>, nullptr},       // teHTML
        {&Make<TKVExportToXLS>, nullptr},        // teXLS
        {&Make<TKVExportToExcel>, &ExcelAvailable},  // teExcel
        {&Make<TKVExportToWord>, &WordAvailable},    // teWord
        {&Make<TKVExportToSYLK>, nullptr},       // teSYLK
        {&Make<TKVExportToDIF>, nullptr},        // teDIF
        {&Make<TKVExportToWKS>, nullptr},        // teWKS
        {&Make<TKVExportToQuattro>, nullptr},    // teQuattro
        {&Make<TKVExportToSQL>, nullptr},        // teSQL
        {&Make<TKVExportToXML>, nullptr},        // teXML
        {&Make<TKVExportToAccess>, &DAOAvailable, &WithAccessVersion},  // teAccess
        {&Make<TKVExportToClipboard>, nullptr},  // teClipboard
        {&Make<TKVExportToRTF>, nullptr},        // teRTF
        {&Make<TKVExportToSPSS>, nullptr},       // teSPSS
        {&Make<TKVExportToPDF>, nullptr},        // tePDF
        {&Make<TKVExportToLDIF>, nullptr},       // teLDIF
        {&Make<TKVExportToADO>, &ADOAvailable},      // teADO
    }};
    return table;
}

} // namespace

bool ExportWriterAvailable(TTableTypeExport target)
{
    const TWriterEntry& entry = Writers()[std::size_t(target)];
    return !entry.Available || entry.Available();
}

std::unique_ptr<TKVExportBaseComponent> CreateExportWriter(TTableTypeExport target, QObject* owner)
{
    return Writers()[std::size_t(target)].Create(owner);
}

int ExportAccessVersion() { return AccessVersion(); }

// Clamping keeps the later cast to TMSAccessVersion in range: -1 is stored as 0 and 5 as 2.
void SetExportAccessVersion(int version) { AccessVersion() = std::clamp(version, 0, 2); }

// Call this after settings have been copied into the writer. TKVExportToBDE::Assign copies the
// table type too, so a hook that ran earlier would be overwritten.
void PrepareExportWriter(TTableTypeExport target, TKVExportBaseComponent& writer)
{
    if (const TWriterEntry& entry = Writers()[std::size_t(target)]; entry.AfterAssign)
        entry.AfterAssign(writer);
}

} // namespace tavix::exporter
