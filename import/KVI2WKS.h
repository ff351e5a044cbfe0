// The Lotus 1-2-3 importer: the sheets of a worksheet file through the Lotus
// reader; every column is read as text.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromWKS : public TKVImportFromCell {
public:
    TKVImportFromWKS();

    std::string GetDefaultExt() const override { return ".WK1"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
};

} // namespace tavix::importer
