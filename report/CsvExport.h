// The CSV exporter: the arranged cells row by row, ";" between the cells of
// a row and CR LF between rows, in UTF-8 under a UTF-8 locale (else the
// exporter's 8-bit code page). Where the sheets rule their columns with
// vertical lines (a table report's grid), the columns are the spaces between
// those lines: each text goes to the one its middle lies in, one value per
// column, whatever its alignment.
#pragma once

#include "report/ExportAttributes.h"

#include <cstdint>
#include <set>
#include <vector>

namespace tavix::report {

class TKVRExportToCSV : public TKVRExportAttributes {
public:
    void StartExport() override;
    bool ProcessRecord(const emf::TMetafileRecord& record) override;
    void Save(const std::string& fileName) override;

private:
    // The texts as drawn, one per text record: the arranged cells join
    // neighbours that touch, also across a column's line.
    struct TDrawn {
        std::int64_t Left, Top, Middle;
        QString Text;
    };
    // The rows of the drawn texts with a field per ruled column; false when
    // fewer than two vertical lines rule the sheets.
    bool RuledRows(std::string& bytes);

    std::set<int> rules_;  // the x of every vertical line, on the output surface
    std::vector<TDrawn> drawn_;
    int lineX_ = 0, lineY_ = 0;
};

// A cell as a CSV field: a text holding ";", a quote or a line break is
// quoted with its quotes doubled, so that it reads back as one field; any
// other text stands as it is.
std::string CsvField(const std::string& text);

} // namespace tavix::report
