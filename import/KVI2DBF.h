// The dBase and FoxPro importer: a table through the dBase reader, its columns
// built from the field descriptors.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromDBF : public TKVImportFromCell {
public:
    TKVImportFromDBF();

    std::string GetDefaultExt() const override { return ".DBF"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One column per field of the table, typed by the field's type.
    void CreateColumns() override;
};

} // namespace tavix::importer
