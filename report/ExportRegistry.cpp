// The exporter registry, filled with the built-in exporters on first use so
// that no start-up order between translation units matters.
#include "report/ExportRegistry.h"

#include "report/BitmapExport.h"
#include "report/CsvExport.h"
#include "report/MarkupExport.h"
#include "report/MetafileExport.h"
#include "report/PdfExport.h"
#include "report/RtfExport.h"
#include "report/WorksheetExport.h"
#include "report/TextExport.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <map>

namespace tavix::report {
namespace {

// Keeps one record and one factory per exporter class name and hands out new exporters by that
// name. Registry builds the single shared table on its first call, so whichever public function
// runs first fills in the built-in exporters. Add is the one way in, for the built-in exporters
// and for RegisterExport alike, and it changes the record list and the factory map together. Both
// must name the same classes, since callers choose from the records and CreateExport looks in the
// map.
struct TRegistry {
    std::vector<TKVRRegisterExport> Records;
    std::map<QString, TKVRExportFactory> Classes;
};

// Removes an earlier entry of the same name before appending, so registering a class again
// replaces its factory and moves its record to the end of the list.
void Add(TRegistry& registry, const QString& className, TKVRExportFactory factory, const QString& extension,
         int descriptionId, const QString& description, int filterId, const QString& filter) {
    if (className.isEmpty())
        return;
    std::erase_if(registry.Records, [&](const TKVRRegisterExport& r) { return r.ClassName == className; });
    registry.Classes.erase(className);
    TKVRRegisterExport record{className, extension, descriptionId, description, filterId, filter, {}};
    // Only the made-up file name is matched, so no such file has to exist. The stored extension is
    // upper case and is lowered for the lookup: "TXT" is looked up as "kvr_ico.txt".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("kvr_ico.") + extension.toLower(),
                                                           QMimeDatabase::MatchExtension);
    record.SmallIconName = type.iconName();
    registry.Records.push_back(record);
    registry.Classes[className] = std::move(factory);
}

// Fits one exporter class to the common factory type; each call of the result makes a new object
// owned by the caller.
template <class T>
TKVRExportFactory Factory() {
    return [] { return std::make_unique<T>(); };
}

TRegistry& Registry() {
    // The initializer fills a local table through Add. Calling RegisterExport here instead would
    // enter Registry again while its static is still being initialized.
    static TRegistry registry = [] {
        TRegistry r;
        // The built-in exporters pass text ids and leave the description and filter texts empty.
        // The order of these calls is the order of the records.
        Add(r, QStringLiteral("TKVRExportToText"), Factory<TKVRExportToText>(), QStringLiteral("TXT"), 2170, {},
            2171, {});
        Add(r, QStringLiteral("TKVRExportToCSV"), Factory<TKVRExportToCSV>(), QStringLiteral("CSV"), 2172, {},
            2173, {});
        Add(r, QStringLiteral("TKVRExportToEMF"), Factory<TKVRExportToEMF>(), QStringLiteral("EMF"), 2174, {},
            2175, {});
        Add(r, QStringLiteral("TKVRExportToWMF"), Factory<TKVRExportToWMF>(), QStringLiteral("WMF"), 2176, {},
            2177, {});
        Add(r, QStringLiteral("TKVRExportToBMP"), Factory<TKVRExportToBMP>(), QStringLiteral("BMP"), 2192, {},
            2193, {});
        Add(r, QStringLiteral("TKVRExportToHTML"), Factory<TKVRExportToHTML>(), QStringLiteral("HTML"), 2178, {},
            2179, {});
        Add(r, QStringLiteral("TKVRExportToXML"), Factory<TKVRExportToXML>(), QStringLiteral("XML"), 2180, {},
            2181, {});
        Add(r, QStringLiteral("TKVRExportToExcel"), Factory<TKVRExportToExcel>(), QStringLiteral("XLS"), 2182, {},
            2183, {});
        Add(r, QStringLiteral("TKVRExportToLotus"), Factory<TKVRExportToLotus>(), QStringLiteral("WK1"), 2184, {},
            2185, {});
        Add(r, QStringLiteral("TKVRExportToQuattroPro"), Factory<TKVRExportToQuattroPro>(), QStringLiteral("WQ1"),
            2186, {}, 2187, {});
        Add(r, QStringLiteral("TKVRExportToRTF"), Factory<TKVRExportToRTF>(), QStringLiteral("RTF"), 2188, {},
            2189, {});
        Add(r, QStringLiteral("TKVRExportToPDF"), Factory<TKVRExportToPDF>(), QStringLiteral("PDF"), 2190, {},
            2191, {});
        Add(r, QStringLiteral("TKVRExportToTIFF"), Factory<TKVRExportToTIFF>(), QStringLiteral("TIFF"), 2194, {},
            2195, {});
        return r;
    }();
    return registry;
}

} // namespace

void RegisterExport(const QString& className, TKVRExportFactory factory, const QString& extension,
                    int descriptionId, const QString& description, int filterId, const QString& filter) {
    Add(Registry(), className, std::move(factory), extension, descriptionId, description, filterId, filter);
}

// A built-in exporter removed here stays away until it is registered again, because the initial
// filling runs only once.
void UnregisterExport(const QString& className) {
    TRegistry& registry = Registry();
    std::erase_if(registry.Records, [&](const TKVRRegisterExport& r) { return r.ClassName == className; });
    registry.Classes.erase(className);
}

// This is the live list, not a copy: registering or unregistering a class invalidates iterators
// and references into it.
const std::vector<TKVRRegisterExport>& RegisteredExports() { return Registry().Records; }

std::unique_ptr<TKVRExport> CreateExport(const QString& className) {
    const auto& classes = Registry().Classes;
    const auto found = classes.find(className);
    return found == classes.end() ? nullptr : found->second();
}

} // namespace tavix::report
