// The Lotus 1-2-3 importer: the sheets of a worksheet file through the Lotus
// reader; every column is read as text.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

// Lotus and Quattro worksheets name no code page; their writers and readers
// take 8-bit text as the Lotus character set's default group, DOS page 850.
inline constexpr int kLotusDefaultCodePage = 850;

class TKVImportFromWKS : public TKVImportFromCell {
public:
    TKVImportFromWKS();

    std::string GetDefaultExt() const override { return ".WK1"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
};

} // namespace tavix::importer
