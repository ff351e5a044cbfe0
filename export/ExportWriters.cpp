// The table of writers per export target. The automation and database
// writers (Excel, Word, Access, ADO and the BDE tables) join it where this
// build has them; until then their targets are disabled and refuse to run.
#include "export/ExportWriters.h"

#include "export/ExCnst.h"
#include "export/KVE2CLP.h"
#include "export/KVE2DBF.h"
#include "export/KVE2DIF.h"
#include "export/KVE2HTML.h"
#include "export/KVE2LDIF.h"
#include "export/KVE2PDF.h"
#include "export/KVE2RTF.h"
#include "export/KVE2SPSS.h"
#include "export/KVE2SQL.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2TXT.h"
#include "export/KVE2WKS.h"
#include "export/KVE2XLS.h"
#include "export/KVE2XML.h"
#include "platform/sys/Exception.h"

#include <array>

namespace tavix::exporter {

namespace {

using TWriterMaker = std::unique_ptr<TKVExportBaseComponent> (*)(QObject* owner);

template <class Writer>
std::unique_ptr<TKVExportBaseComponent> Make(QObject* owner)
{
    return std::make_unique<Writer>(owner);
}

struct TWriterEntry {
    TWriterMaker Create = nullptr;
    bool (*Available)() = nullptr;  // nullptr: no server or engine needed
    void (*AfterAssign)(TKVExportBaseComponent& writer) = nullptr;
};

// In the order of TTableTypeExport.
const std::array<TWriterEntry, 20>& Writers()
{
    static const std::array<TWriterEntry, 20> table = {{
        {nullptr, nullptr},                      // teParadox
        {&Make<TKVExportToDBF>, nullptr},        // teDBase
        {&Make<TKVExportToText>, nullptr},       // teText
        {&Make<TKVExportToHTML>, nullptr},       // teHTML
        {&Make<TKVExportToXLS>, nullptr},        // teXLS
        {nullptr, nullptr},                      // teExcel
        {nullptr, nullptr},                      // teWord
        {&Make<TKVExportToSYLK>, nullptr},       // teSYLK
        {&Make<TKVExportToDIF>, nullptr},        // teDIF
        {&Make<TKVExportToWKS>, nullptr},        // teWKS
        {&Make<TKVExportToQuattro>, nullptr},    // teQuattro
        {&Make<TKVExportToSQL>, nullptr},        // teSQL
        {&Make<TKVExportToXML>, nullptr},        // teXML
        {nullptr, nullptr},                      // teAccess
        {&Make<TKVExportToClipboard>, nullptr},  // teClipboard
        {&Make<TKVExportToRTF>, nullptr},        // teRTF
        {&Make<TKVExportToSPSS>, nullptr},       // teSPSS
        {&Make<TKVExportToPDF>, nullptr},        // tePDF
        {&Make<TKVExportToLDIF>, nullptr},       // teLDIF
        {nullptr, nullptr},                      // teADO
    }};
    return table;
}

} // namespace

bool ExportWriterAvailable(TTableTypeExport target)
{
    const TWriterEntry& entry = Writers()[std::size_t(target)];
    return entry.Create && (!entry.Available || entry.Available());
}

std::unique_ptr<TKVExportBaseComponent> CreateExportWriter(TTableTypeExport target, QObject* owner)
{
    const TWriterEntry& entry = Writers()[std::size_t(target)];
    if (!entry.Create)
        throw tavix::sys::Exception("The export to " + TextOf(29 + int(target)) + " is not available.");
    return entry.Create(owner);
}

void PrepareExportWriter(TTableTypeExport target, TKVExportBaseComponent& writer)
{
    if (const TWriterEntry& entry = Writers()[std::size_t(target)]; entry.AfterAssign)
        entry.AfterAssign(writer);
}

} // namespace tavix::exporter
