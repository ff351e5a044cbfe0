// The engine table importer: a table file read straight from disk, its columns
// built from the field descriptors.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromTarn : public TKVImportFromCell {
public:
    TKVImportFromTarn();

    std::string GetDefaultExt() const override { return ".DAT"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One column per field of the table, typed by the field's type.
    void CreateColumns() override;
};

} // namespace tavix::importer
