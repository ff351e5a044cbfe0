// The Advantage importer: a table through the Advantage reader, its columns
// built from the field descriptors.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromAdvantage : public TKVImportFromCell {
public:
    TKVImportFromAdvantage();

    std::string GetDefaultExt() const override { return ".ADT"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One column per field of the table, typed by the field's type.
    void CreateColumns() override;
};

} // namespace tavix::importer
