// The importer factory: one importer class per source kind.

#include "import/KVI2ADO.h"
#include "import/KVI2ADT.h"
#include "import/KVI2Access.h"
#include "import/KVI2Clarion.h"
#include "import/KVI2DB.h"
#include "import/KVI2DBF.h"
#include "import/KVI2HTML.h"
#include "import/KVI2OLE.h"
#include "import/KVI2TXT.h"
#include "import/KVI2Tarn.h"
#include "import/KVI2WAB.h"
#include "import/KVI2WKS.h"
#include "import/KVI2WQ.h"
#include "import/KVI2XLS.h"
#include "import/KVI2XML.h"
#include "import/KVIWiz.h"

namespace tavix::importer {

// Maps a source kind to a newly made importer, which the caller owns through the base-class
// pointer. Most kinds come back just as their constructor leaves them, so the caller must still
// set up the source. The result can be null and has to be tested before use.
std::unique_ptr<TKVImportBaseComponent> CreateImporter(TTableTypeImport tableType, const std::string& tableName)
{
    // With no default label, a compiler that checks enum switches can warn when a new kind has no
    // case here.
    switch (tableType) {
    case TTableTypeImport::teParadox: return std::make_unique<TKVImportFromParadox>();
    case TTableTypeImport::teDBase: return std::make_unique<TKVImportFromDBF>();
    case TTableTypeImport::teText: return std::make_unique<TKVImportFromText>();
    case TTableTypeImport::teHTML: return std::make_unique<TKVImportFromHTML>();
    case TTableTypeImport::teXLS: return std::make_unique<TKVImportFromXLS>();
    case TTableTypeImport::teWKS: return std::make_unique<TKVImportFromWKS>();
    case TTableTypeImport::teQuattro: return std::make_unique<TKVImportFromQuattro>();
    case TTableTypeImport::teXML: return std::make_unique<TKVImportFromXML>();
    case TTableTypeImport::teAccess: {
        auto importer = std::make_unique<TKVImportFromAccess>();
        // Set while the concrete type is still at hand, since the caller gets only the base
        // pointer. "Orders" ends up here for teAccess, but is ignored for teDBase.
        importer->TableName = tableName;
        return importer;
    }
    case TTableTypeImport::teWord: return std::make_unique<TKVImportFromWord>();
    case TTableTypeImport::teADO: {
        auto importer = std::make_unique<TKVImportFromADO>();
        // The same argument serves as the SQL property here, passed on unchanged and unchecked,
        // even when empty.
        importer->SQL = tableName;
        return importer;
    }
    // This kind has no importer, so null is its regular answer.
    case TTableTypeImport::teSPSS: return nullptr;
    case TTableTypeImport::teADT: return std::make_unique<TKVImportFromAdvantage>();
    case TTableTypeImport::teTarn: return std::make_unique<TKVImportFromTarn>();
    case TTableTypeImport::teClarion: return std::make_unique<TKVImportFromClarion>();
    case TTableTypeImport::teClipboard: return std::make_unique<TKVImportFromClipboard>();
    case TTableTypeImport::teWAB: return std::make_unique<TKVImportFromWAB>();
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    return nullptr;
}

} // namespace tavix::importer
