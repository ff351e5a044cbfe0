// The Excel workbook importer: the sheets of a workbook through the Excel reader,
// with column types guessed from the first data row.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromXLS : public TKVImportFromCell {
public:
    TKVImportFromXLS();

    std::string GetDefaultExt() const override { return ".XLS"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    bool DetectColumnTypes() const override { return true; }
};

} // namespace tavix::importer
