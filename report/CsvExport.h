// The CSV exporter: the arranged cells row by row, ";" between the cells of
// a row and CR LF between rows, in the exporter's 8-bit code page.
#pragma once

#include "report/ExportAttributes.h"

namespace tavix::report {

class TKVRExportToCSV : public TKVRExportAttributes {
public:
    void Save(const std::string& fileName) override;
};

// A cell as a CSV field: a text holding ";", a quote or a line break is
// quoted with its quotes doubled, so that it reads back as one field; any
// other text stands as it is.
std::string CsvField(const std::string& text);

} // namespace tavix::report
