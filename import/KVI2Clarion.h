// The Clarion importer: a data file through the Clarion reader, its columns
// built from the field descriptors.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromClarion : public TKVImportFromCell {
public:
    TKVImportFromClarion();

    std::string GetDefaultExt() const override { return ".DAT"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One column per field of the table, typed by the field's type.
    void CreateColumns() override;
};

} // namespace tavix::importer
