// The Paradox importer: a table through the Paradox reader, its columns built
// from the field list.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromParadox : public TKVImportFromCell {
public:
    TKVImportFromParadox();

    std::string GetDefaultExt() const override { return ".DB"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One column per field of the table, typed by the field's type.
    void CreateColumns() override;
};

} // namespace tavix::importer
