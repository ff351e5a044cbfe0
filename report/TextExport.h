// The plain text exporter: every text of the sheets placed on a grid of
// character cells (as wide as the sheets' fonts drew their characters on
// average, 16 page units high), one value per column, lines ended by CR LF
// and a form feed between pages, in UTF-8 under a UTF-8 locale (else the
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

    // The lines in characters, so that columns count characters, not
    // bytes; filled when the file is saved.
    const std::vector<std::u32string>& Lines() const { return lines_; }

    // Beyond these a text is passed by: a hostile sheet's coordinates must
    // not make the lines take the memory.
    static constexpr long long kMaxLines = 1 << 20;
    static constexpr long long kMaxColumn = 1 << 16;

private:
    struct TPlaced {
        long long Line;
        double Left, Width;  // page units
        std::u32string Text;
    };
    void PlaceText(const std::u32string& text, const emf::TRect32& bounds);
    double ColumnWidth() const;
    // Puts the gathered texts on their lines.
    void Arrange();

    std::vector<TPlaced> placed_;
    std::vector<long long> feeds_;  // lines a form feed ends
    std::vector<std::u32string> lines_;
};

} // namespace tavix::report
