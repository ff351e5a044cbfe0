// The registry of page exporters the export dialog offers: one record per
// exporter class in registration order, and the classes themselves made by
// name (the dialog and the report find an exporter by its class name).
#pragma once

#include "report/KVRExport.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tavix::report {

using TKVRExportFactory = std::function<std::unique_ptr<TKVRExport>()>;

struct TKVRRegisterExport {
    QString ClassName;
    QString Extension;  // upper case, without the dot
    int DescriptionId = 0;
    QString Description;
    int FilterId = 0;
    QString Filter;
    // The desktop theme's icon name for files with the extension.
    QString SmallIconName;
};

// Unregisters the class first, then appends its record and makes the class
// creatable by name. An empty class name is ignored.
void RegisterExport(const QString& className, TKVRExportFactory factory, const QString& extension,
                    int descriptionId, const QString& description, int filterId, const QString& filter);
// Removes every record of the class and the class itself.
void UnregisterExport(const QString& className);

// The records in registration order; the built-in exporters are registered
// on first use.
const std::vector<TKVRRegisterExport>& RegisteredExports();
// A new exporter of a registered class, or nullptr for an unknown name.
std::unique_ptr<TKVRExport> CreateExport(const QString& className);

} // namespace tavix::report
