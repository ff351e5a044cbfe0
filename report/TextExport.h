// The plain text exporter: every text of the sheets placed on a grid of
// character cells (6.5 page units wide, 16 high), lines ended by CR LF and a
// form feed between pages, in UTF-8 under a UTF-8 locale (else the
// exporter's 8-bit code page).
#pragma once

#include "report/KVRExport.h"

#include <string>
#include <vector>

namespace tavix::report {

class TKVRExportToText : public TKVRExport {
public:
    void StartExport() override;
    void EndExport() override;
    void NewPage(int pageIndex, int barIndex) override;
    bool ProcessRecord(const emf::TMetafileRecord& record) override;
    void Save(const std::string& fileName) override;

    // The lines in characters, so that columns count characters, not bytes.
    const std::vector<std::u32string>& Lines() const { return lines_; }

    // Beyond these a text is passed by: a hostile sheet's coordinates must
    // not make the lines take the memory.
    static constexpr long long kMaxLines = 1 << 20;
    static constexpr long long kMaxColumn = 1 << 16;

private:
    void PlaceText(const std::u32string& text, const emf::TRect32& bounds);

    std::vector<std::u32string> lines_;
};

} // namespace tavix::report
