// The Quattro Pro importer: the sheets of a notebook through the Quattro Pro
// reader; every column is read as text.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromQuattro : public TKVImportFromCell {
public:
    TKVImportFromQuattro();

    std::string GetDefaultExt() const override { return ".WQ1"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
};

} // namespace tavix::importer
