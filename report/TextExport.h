// The plain text exporter: every text of the sheets placed on a grid of
// character cells (as wide as the sheets' fonts drew their characters on
// average), one value per column, each drawn line of a page on a line of its
// own (so a wrapped cell takes as many lines as it drew), lines ended by
// CR LF and a form feed after each page's last line, in UTF-8 under a UTF-8
// locale (else the exporter's 8-bit code page).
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
        long long Page;
        double Top, Height;  // page units, from the page's top
        double Left, Width;
        std::u32string Text;
        long long Line = 0;  // set when the texts are arranged
    };
    void PlaceText(const std::u32string& text, const emf::TRect32& bounds);
    double ColumnWidth() const;
    // Puts the gathered texts on their lines.
    void Arrange();

    std::vector<TPlaced> placed_;
    long long page_ = 0;
    std::vector<std::u32string> lines_;
};

} // namespace tavix::report
