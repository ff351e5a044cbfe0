// The BDE table writer: the exported rows go into a Paradox, dBase, FoxPro
// or ASCII table through the desktop tables of the BDE substitute, created
// from the columns unless rows are merged into an existing table.
#pragma once

#include "export/ExportDS.h"

#include <string>

namespace tavix::exporter {

// The table kinds of the BDE's table component.
enum class TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

class TKVExportToBDE : public TKVExportBaseComponent {
    Q_OBJECT
public:
    explicit TKVExportToBDE(QObject* parent = nullptr);
    using TKVExportBaseComponent::SetTableType;

    // Takes the place of the export target of that name in this class; the
    // target follows it, so a name without extension gets the table's own.
    TTableType TableType() const { return bdeTableType_; }
    void SetTableType(TTableType value);

    void GetDefaultExt(std::string& ext) override;
    void Assign(const TKVECustomBaseComponent& source) override;

protected:
    void ExportRecords() override;

private:
    TTableType bdeTableType_ = TTableType::ttDefault;
};

} // namespace tavix::exporter
