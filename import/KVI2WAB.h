// The address-book importer: the contacts of an address book through the
// address-book reader, one column per entry of the property table.
#pragma once

#include "import/KVI2Cell.h"

namespace tavix::importer {

class TKVImportFromWAB : public TKVImportFromCell {
public:
    TKVImportFromWAB();

    std::string GetDefaultExt() const override { return ".WAB"; }
    std::string GetFileFilter() const override;

protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override;
    // One text column per entry of the property table, captioned.
    void CreateColumns() override;
};

} // namespace tavix::importer
